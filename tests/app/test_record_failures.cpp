// A capture record that fails while the capture runs (a full disk, a file that takes no
// more): the window says once, in a box, the status line and the log, which record
// failed, why and from which point on nothing was saved; the record's files are closed at
// once and its fields cut to one length, what all of them hold. The failures are the
// system's own: a file-size limit on the process mid-capture (writes fail with "File too
// large"), and a field's file that is the full device (writes fail with "No space left on
// device").
#include "AppTestSupport.h"
#include "CaptureTestSupport.h"
#include "app/MainWindow.h"
#include "app/forms/MainWindowForm.h"

#include <QLabel>
#include <QStatusBar>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace test_record_failures {

using AppTest::WaitFor;
using AppTest::Workspace;
using capture_test::readField;
using capture_test::storedSamples;

/// Files written from now on may grow to limit bytes, until the object goes; a write past it
/// fails with EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        rlimit next = previous;
        next.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &next);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, signalBefore);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*signalBefore)(int) = SIG_DFL;
};

class RecordFailureTest : public ::testing::Test
{
protected:
    static constexpr int IntervalMs = 10;

    void SetUp() override
    {
        ASSERT_TRUE(lia.StartHislip());
        workspace.ListResources({lia.HislipResourceName()});
        lia.Instrument().SetSignal(Vyr::Sim7265::Signal::Loopback(0.3, 30.0));
        window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile());
        MainWindowForm& f = *window->form;
        ASSERT_TRUE(WaitFor([&] { return f.ModelLabel->text() == "7265"; }, 60000));
        f.MainTab->setCurrentWidget(f.CaptureTab); // no polling on this page
        f.CaptureXCheckBox->setChecked(true);
        f.CapturePhaseCheckBox->setChecked(true);
        f.CaptureRecordIntervalEdit->setText(QString::number(IntervalMs));
        f.PlotGroupBox->setChecked(false);
        f.CaptureRecordModeComboBox->setCurrentIndex(0);
    }

    MainWindowForm& Form() { return *window->form; }
    Vyr::Sim7265::Simulator& Sim() { return lia.Instrument(); }

    void Start(int length)
    {
        Form().CaptureRecordLengthEdit->setText(QString::number(length));
        Form().CaptureRecordStartButton->click();
        ASSERT_TRUE(WaitFor([&] { return Sim().AcquisitionState() != 0; }));
    }

    size_t Delivered() const
    {
        const auto& series = window->asyncDataset.series.series;
        return series.empty() ? 0 : series[0].count;
    }

    /// Lets the amplifier store points, each delivered before the next is stored, until the
    /// window holds `points`.
    bool StoreAndDeliver(size_t points)
    {
        while (Delivered() < points) {
            const size_t before = Delivered();
            for (int step = 0; step < 40 && size_t(Sim().StoredPoints()) <= before; ++step)
                Sim().StepTime(IntervalMs / 4000.0);
            if (size_t(Sim().StoredPoints()) <= before ||
                !WaitFor([&] { return Delivered() > before; }))
                return false;
        }
        return true;
    }

    std::string Folder(const std::string& sub) const { return data / ("Data/Test000/" + sub); }

    /// Whether the process holds a file of the folder open.
    static bool HoldsFileIn(const std::string& folder)
    {
        const Poco::Path dir = Poco::Path(folder).absolute();
        Poco::File fds("/proc/self/fd");
        std::vector<std::string> names;
        fds.list(names);
        for (const std::string& fd : names) {
            char target[4096] = {};
            const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, size_t(n)).rfind(dir.toString(), 0) == 0)
                return true;
        }
        return false;
    }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        for (const QString& line : window->form->EventLog->toPlainText().split('\n'))
            lines.push_back(line.toStdString());
        return lines;
    }
    /// The one log line that begins with start ("" when there is none, or more than one).
    std::string OnlyLineStarting(const std::string& start) const
    {
        std::string found;
        int count = 0;
        for (const std::string& line : LogLines())
            if (line.rfind(start, 0) == 0) {
                found = line;
                ++count;
            }
        return count == 1 ? found : std::string();
    }
    std::string StatusLine() const
    {
        const auto* label =
            window->form->statusBar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        return label == nullptr ? std::string() : label->text().toStdString();
    }
    size_t Boxes(const std::string& text) const
    {
        return size_t(std::count(closer.seen.begin(), closer.seen.end(), "|" + text));
    }

    capture_test::TempFolder data;
    capture_test::WorkingFolder here{data.path};
    Workspace workspace;
    Vyr::Sim7265::SimServer lia{[] {
        Vyr::Sim7265::Simulator::Options options;
        options.manualTime = true;
        return options;
    }()};
    AppTest::ModalCloser closer;
    std::unique_ptr<MainWindow> window;
};

TEST_F(RecordFailureTest, AFullDiskMidCaptureEndsTheRecordAtOneLengthAndSaysSoOnce)
{
    Start(80);
    ASSERT_TRUE(StoreAndDeliver(40));
    const std::string async = Folder("Async/");
    // The batches reach the disk within their period.
    ASSERT_TRUE(WaitFor([&] { return storedSamples(async, "Phase_(Degrees)") == 40; }));
    // Not a whole sample: the write that fails leaves part of one behind.
    std::unique_ptr<FileSizeLimit> full(new FileSizeLimit(4 * (40 + 10) + 2));
    ASSERT_TRUE(StoreAndDeliver(80));

    const std::string said = OnlyLineStarting("The capture record Data/Test000/Async/ failed: ");
    ASSERT_FALSE(said.empty()) << "said once in the log";
    EXPECT_NE(said.find(": the field X_(Volts) could not be written (File too large). The points "
                        "from sample "),
              std::string::npos)
        << said;
    // Every field holds what all of them hold, and the message says how much that is.
    const size_t held = storedSamples(async, "Phase_(Degrees)");
    EXPECT_GE(held, 40u);
    EXPECT_LE(held, 50u);
    for (const char* field : {"X_(Volts)", "Phase_(Degrees)"})
        EXPECT_EQ(Poco::File(async + field).getSize(), 4 * held) << field;
    EXPECT_NE(said.find("from sample " + std::to_string(held) +
                        " on were not saved; each of its "
                        "fields holds samples 0 to " +
                        std::to_string(held - 1) + "."),
              std::string::npos)
        << said;
    EXPECT_EQ(readField(async, "X_(Volts)").size(), held);
    EXPECT_EQ(said.find("(null)"), std::string::npos);
    EXPECT_FALSE(HoldsFileIn(async)) << "every file of the failed record is closed at once";
    ASSERT_TRUE(WaitFor([&] { return Boxes(said) == 1; }));

    // The capture ends; its Sync record finds the disk full as well, already for its format
    // file, which the library leaves unnamed.
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }, 60000));
    const std::string sync = Folder("Sync/");
    const std::string syncSaid =
        OnlyLineStarting("The capture record Data/Test000/Sync/ was not made: ");
    ASSERT_FALSE(syncSaid.empty()) << Form().EventLog->toPlainText().toStdString();
    EXPECT_NE(syncSaid.find("\"Data/Test000/Sync/format\": File too large."), std::string::npos)
        << syncSaid;
    EXPECT_EQ(syncSaid.find("(null)"), std::string::npos) << syncSaid;
    EXPECT_NE(syncSaid.find("The dumped curves were not saved."), std::string::npos) << syncSaid;
    EXPECT_EQ(storedSamples(sync, "X_(Volts)"), storedSamples(sync, "Phase_(Degrees)"));
    EXPECT_FALSE(HoldsFileIn(sync));
    ASSERT_TRUE(WaitFor([&] { return Boxes(syncSaid) == 1; }));
    EXPECT_EQ(Boxes(said), 1u);
    // The experiment's settings copy, written once the amplifier's state is read (off the
    // GUI thread, beside the dump), finds it full too: the status line holds the later.
    const std::string copySaid =
        "Could not write the configuration file Data/Test000/Config.ini: File too large.";
    ASSERT_TRUE(WaitFor([&] { return Boxes(copySaid) == 1; }));
    const QString log = Form().EventLog->toPlainText();
    const bool copyLast = log.lastIndexOf(QString::fromStdString(copySaid)) >
                          log.lastIndexOf(QString::fromStdString(syncSaid));
    EXPECT_EQ(StatusLine(), "Status: " + (copyLast ? copySaid : syncSaid));
    full.reset();
}

TEST_F(RecordFailureTest, AFieldOnAFullDeviceIsNamedWithTheSystemsReason)
{
    Start(20);
    // The Sync record's phase field will be the full device.
    ASSERT_EQ(symlink("/dev/full", Folder("Sync/Phase_(Degrees)").c_str()), 0);
    ASSERT_TRUE(StoreAndDeliver(20));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }, 60000));
    const std::string said =
        "The capture record Data/Test000/Sync/ failed: the field Phase_(Degrees) could not be "
        "written (No space left on device). None of its points was saved.";
    EXPECT_EQ(OnlyLineStarting("The capture record Data/Test000/Sync/"), said);
    ASSERT_TRUE(WaitFor([&] { return Boxes(said) == 1; }));
    EXPECT_EQ(StatusLine(), "Status: " + said);
    EXPECT_EQ(storedSamples(Folder("Sync/"), "X_(Volts)"), 0u) << "cut to what all fields hold";
    // The Async record is whole.
    EXPECT_EQ(readField(Folder("Async/"), "X_(Volts)").size(), 20u);
    EXPECT_EQ(readField(Folder("Async/"), "Phase_(Degrees)").size(), 20u);
}

} // namespace test_record_failures
