// The capture control end to end on the offscreen platform, against the simulated
// amplifier on its manual clock: Start's checks and set-up lines, every record mode in text
// and binary transfer, the Async and Sync records read back through libgetdata, the
// settings copy beside them, the plotting program's command line, Stop part-way, the
// faults of a dropped or late reply, a short dump and an amplifier that goes, and the page's
// smaller slots.
#include "AppTestSupport.h"
#include "CaptureTestSupport.h"
#include "app/KstPlot.h"
#include "app/MainWindow.h"
#include "app/forms/MainWindowForm.h"
#include "framework/instruments/sr7265/SR7265Threads.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace test_capture_control {

using AppTest::WaitFor;
using AppTest::Workspace;
using capture_test::readField;
using capture_test::TempFolder;
using capture_test::WorkingFolder;

namespace {

/// While alive, answers every modal box with `answer` (or its only button) and notes its
/// text; a file dialog gets `file` chosen (cancelled when empty) and its start folder noted.
class Answerer
{
public:
    // The answers come from a 10 ms timer because a modal box holds its caller in a nested event
    // loop. The timer still fires inside that loop, so a test can click a button that opens a box,
    // and the click returns once the box has been answered.
    Answerer()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            // Message boxes and file dialogs are tried before the plain QDialog branch, because
            // both derive from QDialog and would otherwise just be accepted there, with neither
            // their text nor their folder noted.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen.push_back(box->text().toStdString());
                // button() gives null when the box lacks that standard button. A plain notice with
                // Ok alone is therefore still closed by the second try, and a box with neither
                // button is rejected, so that the test does not hang in it.
                QAbstractButton* button = box->button(answer);
                if (button == nullptr)
                    button = box->button(QMessageBox::Ok);
                if (button != nullptr)
                    button->click();
                else
                    box->reject();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                // A file dialog can stay open for several ticks after its name has been given.
                // Without this check each tick would answer it again. The pointer is a QPointer,
                // so it becomes null when the dialog is destroyed and a later dialog at the same
                // address is still answered.
                if (handled == dialog)
                    return; // its answer is on its way
                handled = dialog;
                // The folder is read before any name is given, while the dialog still shows the
                // place it was opened at.
                startFolder = dialog->directory().absolutePath().toStdString();
                // The first name filter is cut at its spaces into single patterns. value(0) gives
                // an empty string when the dialog has no filter, and the list is then empty.
                patterns =
                    dialog->nameFilters().value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (file.empty()) {
                    dialog->reject();
                    return;
                }
                if (!AppTest::AcceptFileDialog(dialog, file))
                    ADD_FAILURE() << "the file dialog has no name field";
            } else if (auto* other = qobject_cast<QDialog*>(modal)) {
                other->accept();
            }
        });
        timer.start();
    }
    // Compares whole texts, unlike LogHas, which accepts a part of a line. A box whose text holds
    // a variable reason has to be searched through `seen` instead.
    bool Saw(const std::string& text) const
    {
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    }

    // With the default Yes, a question about overwriting a record is agreed to unless the test
    // sets another answer first.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::string file;
    std::string startFolder;
    QStringList patterns;
    std::vector<std::string> seen;

private:
    QTimer timer;
    QPointer<QFileDialog> handled;
};

// Splits the event log's text at its line ends. An empty log gives one empty line rather than no
// lines, which matters to a caller that counts lines without a search text.
std::vector<std::string> LogLines(const MainWindow& window)
{
    std::vector<std::string> lines;
    for (const QString& p : window.form->EventLog->toPlainText().split('\n'))
        lines.push_back(p.toStdString());
    return lines;
}

bool LogHas(const MainWindow& window, const std::string& part)
{
    for (const std::string& line : LogLines(window))
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Counts lines, not occurrences: a line that holds the part twice counts once. As the log is split
// at line ends first, a part that itself contains a line end matches nothing.
size_t LogCount(const MainWindow& window, const std::string& part)
{
    const std::vector<std::string> lines = LogLines(window);
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

// Takes the status bar's first direct child label, so labels nested deeper are not mistaken for
// it. The text keeps its "Status: " prefix, which the expected strings must include, and a bar
// without such a label gives an empty string.
std::string StatusText(const MainWindow& window)
{
    const auto* label =
        window.form->statusBar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return label ? label->text().trimmed().toStdString() : std::string();
}

/// The lines of a settings file that begin with one of the keys, in file order.
std::vector<std::string> KeyLines(const std::string& text, const std::vector<std::string>& keys)
{
    // Keys are prefixes: "Harmonic" takes in a line such as "HarmonicField0=4", while "Frequency="
    // with its equals sign takes that one entry alone. A line is added once for each key it
    // matches, so no key in a list should be the beginning of another.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        for (const std::string& key : keys)
            if (line.rfind(key, 0) == 0)
                lines.push_back(line);
    return lines;
}

// Removes each trailing slash, so that a folder given with or without one compares equal. The text
// "/" becomes empty.
std::string WithoutSlash(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The length is tested first because the subtraction is unsigned: with a shorter text it would
    // wrap round to a huge position, and compare() would throw.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Returned from a function so that the fixture's server member can be built with these options in
// its own initializer. With manual time the simulated points come from the tests' StepTime and
// TriggerInput calls, not from the passing of real time.
Vyr::Sim7265::Simulator::Options ManualClock()
{
    Vyr::Sim7265::Simulator::Options options;
    options.manualTime = true;
    return options;
}

/// A window opened on a simulated amplifier with a manual clock, records written below a
/// temporary working folder and a stand-in plotting program that logs its arguments.
class CaptureTest : public ::testing::Test
{
protected:
    // Milliseconds, as typed into the interval field. StepTime takes seconds, so IntervalMs /
    // 1000.0 is one whole interval (0.01 s) and IntervalMs / 4000.0 a quarter of one (0.0025 s);
    // the divisors are doubles so that the division is not truncated to zero.
    static constexpr int IntervalMs = 10;

    void SetUp() override
    {
        ASSERT_TRUE(lia.StartHislip());
        workspace.ListResources({lia.HislipResourceName()});
        // A tone of 0.3 V at 30 degrees to the reference. ModeCapture turns its second channel by
        // the same 30 degrees, which is why X2 then reads 0.3 V and Y2 zero.
        Vyr::Sim7265::Signal signal = Vyr::Sim7265::Signal::Loopback(0.3, 30.0);
        signal.noiseDensity = 0.02;
        // The first value, 0.5 V, is a steady mark in the records: an Adc1 reading that is zero,
        // or that belongs to another query, shows up at once against it.
        signal.adc = {0.5, -0.25, 3.0};
        lia.Instrument().SetSignal(signal);
        capture_test::writeStub(stub, stubLog, 0);

        window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile());
        MainWindowForm& f = *window->form;
        ASSERT_TRUE(
            WaitFor([&] { return window->io->driver->IsOpen() && f.CaptureTab->isEnabled(); }));
        // The open's read of the whole state ends before the capture's lines begin.
        ASSERT_TRUE(WaitFor([&] { return f.ModelLabel->text() == "7265"; }, 60000));
        f.MainTab->setCurrentWidget(f.CaptureTab); // no polling on this page
        f.CaptureXCheckBox->setChecked(true);
        f.CapturePhaseCheckBox->setChecked(true);
        f.CaptureAdc1CheckBox->setChecked(true);
        // The record length behind the percentages in the tests: three delivered points give 3 *
        // 100 / 8 = 37 in whole numbers, five give 62 and eight give 100.
        f.CaptureRecordLengthEdit->setText("8");
        f.CaptureRecordIntervalEdit->setText(QString::number(IntervalMs));
        f.KstEdit->setText(QString::fromStdString(stub));
        f.PlotGroupBox->setChecked(true);
        f.CaptureRecordModeComboBox->setCurrentIndex(0);
    }

    Vyr::Sim7265::Simulator& Sim() { return lia.Instrument(); }
    MainWindowForm& Form() { return *window->form; }

    // Counts the points handed to the Async record, taken from its first series. Before a capture
    // has set up its series the list is empty, and the count is then 0. The live graph can be
    // ahead of this number, because points are shown before their batch is written.
    size_t Delivered() const
    {
        const auto& series = window->asyncDataset.series.series;
        return series.empty() ? 0 : series[0].count;
    }

    /// Lets the amplifier store one point at a time (a trigger in single-sample mode, else
    /// a little simulated time at a go), each delivered before the next is stored, until the
    /// window holds `points` of this capture.
    bool StoreAndDeliver(size_t points, bool byTrigger = false)
    {
        // `points` is a total for the present capture, not an increment: StoreAndDeliver(3)
        // followed by StoreAndDeliver(8) stores five more. The live reading asks for the present
        // values, so a second point stored before the first was delivered could make it miss one.
        while (Delivered() < points) {
            const size_t before = Delivered();
            // Quarter-interval steps keep the loop from passing over two points in one go. Forty
            // of them make 0.1 s of simulated time, ten intervals, so an acquisition that no
            // longer stores anything ends the loop instead of hanging the test.
            for (int step = 0; step < 40 && size_t(Sim().StoredPoints()) <= before; ++step) {
                if (byTrigger)
                    Sim().TriggerInput();
                else
                    Sim().StepTime(IntervalMs / 4000.0);
            }
            // Two ways to fail: the amplifier stored nothing new, or it did and the window did not
            // take the point in time. The caller sees false in both cases.
            if (size_t(Sim().StoredPoints()) <= before ||
                !WaitFor([&] { return Delivered() > before; }))
                return false;
        }
        // Equality, not "at least": a capture that already holds more points than asked for gives
        // false, so a point delivered twice does not pass unnoticed.
        return Delivered() == points;
    }

    /// Start, then waits until the amplifier acquires (or waits for its trigger).
    void Start()
    {
        // The click returns only after any box it raised has been answered by the Answerer. The
        // wait then covers the set-up lines that go to the amplifier before its start command, and
        // on return that command has taken effect.
        Form().CaptureRecordStartButton->click();
        ASSERT_TRUE(WaitFor([&] { return Sim().AcquisitionState() != 0; }));
    }

    /// Starts a capture whose first `points` live reads go unanswered, and stores them one
    /// at a time, each said in the log; none is delivered.
    void StartWithUnansweredPoints(int points)
    {
        // The time-out and the dropped replies are set before Start, so that the first live read
        // already meets them. Waiting for each point's log line before the next point is stored
        // keeps one unanswered read to one point. A failed ASSERT ends this helper alone, so
        // callers check HasFatalFailure().
        ShortenReplyTimeout();
        Sim().DropReplies("?", points);
        Start();
        for (int stored = 1; stored <= points; ++stored) {
            for (int step = 0; step < 40 && Sim().StoredPoints() < stored; ++step)
                Sim().StepTime(IntervalMs / 4000.0);
            ASSERT_EQ(Sim().StoredPoints(), stored);
            const std::string said = "Point " + std::to_string(stored) + ": no reply to \"?\"";
            ASSERT_TRUE(WaitFor([&] { return LogHas(*window, said); }, 60000)) << stored;
        }
    }

    /// Whether the amplifier received no line since its log was cleared: a marker line sent
    /// now is the first it gets.
    bool SentNothingBefore()
    {
        // The caller must have cleared the simulator's log before the action under test. The
        // marker goes out through the window's own driver, and anything sent earlier would stand
        // before it in the list, so comparing with exactly one line catches it.
        window->io->driver->Send("MSK 0");
        return WaitFor([&] { return !Sim().ReceivedLines().empty(); }) &&
               Sim().ReceivedLines() == std::vector<std::string>{"MSK 0"};
    }

    // Builds the path of a record of the experiment "Test": index 0 with "Async/" gives
    // Data/Test000/Async/ below the temporary folder. An empty `sub` gives the capture's own
    // folder. Records under another experiment name need their path written out.
    std::string Record(int index, const std::string& sub) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "Data/Test%03d/", index);
        return data / (name + sub);
    }

    bool Exists(const std::string& path) const { return Poco::File(path).exists(); }

    /// The capture starts a linear frequency sweep from 100 to 200 Hz in steps of 20 Hz,
    /// 0.2 s each.
    void SweepDuringTheCapture()
    {
        MainWindowForm& f = Form();
        f.SweepFreqStartEdit->setText("100");
        f.SweepFreqStopEdit->setText("200");
        f.SweepFreqStepEdit->setText("20");
        f.SweepFreqRadixComboBox->setCurrentIndex(1);
        f.SweepStepComboBox->setCurrentIndex(0);
        f.SweepStepRateEdit->setText("0.2");
        // Ties the sweep to the capture's Start button; the fields above merely describe it.
        // Stored points and sweep steps then both run on the simulated clock.
        f.CaptureSweepCheckBox->setChecked(true);
    }

    /// For a test that only needs a dropped reply to time out: 1 s instead of the open's
    /// 2 s (a reply missing at the capture's read costs two of them).
    void ShortenReplyTimeout() { SetReplyTimeout(1000); }

    // The time-out belongs to the session that the driver's jobs are using at the same time, so it
    // is changed under the driver's I/O lock. Tests that hold a reply back set the time-out first,
    // before a job can be waiting inside its exchange.
    void SetReplyTimeout(int ms)
    {
        Vyr::SR7265& driver = *window->io->driver;
        const Vyr::ScpiBase::IoLock io(driver);
        driver.SetTimeout(ms);
    }

    /// Points the amplifier stored since the start, as "M" counts them: in a continuous
    /// acquisition whole sweeps of the ring and the points of the present one.
    size_t StoredSoFar()
    {
        // Asks the simulator directly rather than through the window, so nothing is added to the
        // window's own traffic. With a curve length of 8 in state 2, two sweeps and 4 points give
        // 2 * 8 + 4 = 20; in the other states the sweeps are left out. A reply that does not parse
        // gives 0.
        const std::string reply = Sim().Execute("M").data;
        int state = 0, sweeps = 0, status = 0, points = 0;
        if (std::sscanf(reply.c_str(), "%d,%d,%d,%d", &state, &sweeps, &status, &points) != 4)
            return 0;
        const int length = Sim().GetSettings().curveLength;
        return size_t(state == 2 ? sweeps * length : 0) + size_t(points);
    }

    /// After a fault: once the capture has ended on its own, a whole capture.
    void ExpectAFollowingCaptureWorks()
    {
        // Needs the fixture's set-up in the fields: X ticked, a length of 8 and a mode that ends
        // by itself without a trigger. A test that changed one of these puts it back before
        // calling this.
        ASSERT_TRUE(WaitFor([&] {
            return Form().CaptureRecordStartButton->isEnabled() &&
                   !Form().CaptureRecordStopButton->isEnabled();
        }));
        // The index is read before Start because the spin box moves on to the next number when the
        // capture ends, while the records stay under the number it began with.
        const int index = Form().ExperimentIndexSpinBox->value();
        Start();
        ASSERT_TRUE(StoreAndDeliver(8));
        ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
        EXPECT_EQ(readField(Record(index, "Async/"), "X_(Volts)").size(), 8u);
        EXPECT_EQ(readField(Record(index, "Sync/"), "X_(Volts)").size(), 8u);
    }

    // The order of these members is also the order of their life. The window is declared last and
    // so is destroyed first, while the Answerer, the simulated amplifier, the workspace and the
    // temporary folder still exist for anything it does on closing.
    TempFolder data;
    // Makes the temporary folder the working folder, so the relative paths that the window uses
    // and logs, such as Data/Test000/, lie inside it and vanish with it.
    WorkingFolder here{data.path};
    Workspace workspace;
    Vyr::Sim7265::SimServer lia{ManualClock()};
    const std::string stub = data / "bin/kst2";
    const std::string stubLog = data / "kst.log";
    // Stands before the window so that boxes raised while the window is being built or destroyed
    // are answered too.
    Answerer answerer;
    std::unique_ptr<MainWindow> window;
};

// The fields of the fixture's three ticked boxes. The order is relied on: the tolerance arrays run
// parallel to it, and index 2 is Adc1. The sensitivity, which the amplifier stores along with X,
// has no field here.
const std::vector<std::string> Fields = {"X_(Volts)", "Phase_(Degrees)", "Adc1_(Volts)"};

// ---- every record mode, text and binary --------------------------------------------

struct ModeCase
{
    const char* name;
    // The index in the mode list: 0 until the buffer is full, 1 a complete set after one trigger,
    // 2 one point per trigger, 3 continuous until Stop. It also picks the expected start command
    // from the test's `starts` list.
    int mode;
    bool binary;
    int stopAfter; // 0: the capture runs to its end
};

// GoogleTest finds this by its name and prints the case by it in failure messages, instead of the
// bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureModes : public CaptureTest, public ::testing::WithParamInterface<ModeCase>
{
};

// Follows one capture through its whole life: the set-up lines, the delivered points, the index
// moving on, the live record, the plotting runs and last the dumped curves compared with the live
// ones. Which of the later steps apply depends on whether the capture ends with a dump.
TEST_P(CaptureModes, RecordsEveryPointAndTheCurvesThenPlotsThem)
{
    const ModeCase c = GetParam();
    Form().CaptureRecordModeComboBox->setCurrentIndex(c.mode);
    Form().CaptureBinaryCheckBox->setChecked(c.binary);
    // Cleared after the boxes are set and just before Start, so the lines looked at below are
    // those of this capture's set-up.
    Sim().ClearLog();
    Start();
    // The set-up in order, before the start command of the mode.
    const std::vector<std::string> starts = {"TD", "TDT 0", "TDT 1", "TDC"};
    const auto lines = Sim().ReceivedLines();
    // Gives the position of a line, or the number of lines when it is missing. That number is
    // larger than any position, so a missing line fails where it should come first. The start
    // command is asserted to be present, which makes the chain below prove that the others are
    // there too.
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    ASSERT_LT(at(starts[size_t(c.mode)]), long(lines.size()));
    EXPECT_LT(at("LEN 8"), at("STR 10"));
    EXPECT_LT(at("STR 10"), at("NC"));
    // 57 is 1 + 8 + 16 + 32: bit 0 for X, bit 3 for Phase, bit 4 for the sensitivity that X brings
    // along and bit 5 for Adc1.
    EXPECT_LT(at("NC"), at("CBD 57")); // X, Sensitivity, Phase, Adc1
    EXPECT_LT(at("CBD 57"), at(starts[size_t(c.mode)]));
    EXPECT_FALSE(Form().CaptureRecordStartButton->isEnabled());
    EXPECT_TRUE(Form().CaptureRecordStopButton->isEnabled());

    if (c.mode == 1)
        Sim().TriggerInput(); // a complete set starts at the trigger
    const size_t points = c.stopAfter > 0 ? size_t(c.stopAfter) : 8u;
    // In mode 2 the clock alone stores nothing, as each point needs its own trigger; hence the
    // second argument.
    ASSERT_TRUE(StoreAndDeliver(points, c.mode == 2));
    EXPECT_EQ(Form().CaptureProgressBar->value(), int(points * 100 / 8));
    // Three graphs for four stored curves: the sensitivity goes into the mask but is not drawn.
    ASSERT_EQ(Form().Plot->graphCount(), 3);
    EXPECT_EQ(size_t(Form().Plot->graph(0)->dataCount()), points);

    // A stopped continuous capture still records the buffer the amplifier holds.
    const bool dumps = c.stopAfter == 0 || c.mode == 3;
    if (c.stopAfter > 0)
        Form().CaptureRecordStopButton->click();
    // The index moves from 0 to 1 when the capture has ended with something to keep. From here on
    // the records are looked for under 0, the number the capture was started with.
    ASSERT_TRUE(WaitFor([&] { return Form().ExperimentIndexSpinBox->value() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_FALSE(Form().CaptureRecordStopButton->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));

    const std::string async = Record(0, "Async/");
    std::vector<std::vector<float>> live;
    for (const std::string& field : Fields) {
        live.push_back(readField(async, field));
        EXPECT_EQ(live.back().size(), points) << field;
    }
    // The live values of Adc1, which sits at index 2 of Fields, must be the 0.5 V the fixture put
    // on that input.
    for (float adc : live[2])
        EXPECT_NEAR(adc, 0.5f, 1e-3f);

    // The plotting programs of the two records start close together: their runs may log
    // in either order.
    const size_t runs = dumps ? 2 : 1;
    std::vector<std::string> plotted;
    for (const auto& run : capture_test::loggedRuns(capture_test::waitForRuns(stubLog, runs))) {
        ASSERT_EQ(run.size(), 1u);
        plotted.push_back(WithoutSlash(run[0]));
    }
    ASSERT_EQ(plotted.size(), runs);
    // Compares the end of the path, so that it does not matter whether the program was given an
    // absolute or a relative folder.
    const auto plottedRecord = [&](const std::string& record) {
        return std::any_of(plotted.begin(), plotted.end(),
                           [&](const std::string& p) { return EndsWith(p, record); });
    };
    EXPECT_TRUE(plottedRecord("Data/Test000/Async"));

    const std::string sync = Record(0, "Sync/");
    if (!dumps) {
        EXPECT_FALSE(Exists(sync + "format")); // a halted capture dumps nothing
        return;
    }
    EXPECT_TRUE(plottedRecord("Data/Test000/Sync"));
    // Each live point is the point the amplifier stored, so the dumped curves in physical
    // units match them to the dump's resolution.
    const float tolerance[] = {2e-4f, 0.011f, 2e-4f};
    for (size_t i = 0; i < Fields.size(); ++i) {
        const std::vector<float> curve = readField(sync, Fields[i]);
        // The sizes are asserted before the loop because the same index is then used in the live
        // values, which hold `points` entries.
        ASSERT_EQ(curve.size(), points) << Fields[i];
        for (size_t k = 0; k < curve.size(); ++k)
            EXPECT_NEAR(curve[k], live[i][k], tolerance[i]) << Fields[i] << " point " << k;
    }
}

// The first three modes run to a full buffer, in text and in binary. The last two cases are
// stopped, after 5 and after 3 points: the continuous one still dumps and leaves two records to
// plot, the other leaves the Async record alone.
INSTANTIATE_TEST_SUITE_P(, CaptureModes,
                         ::testing::Values(ModeCase{"UntilFullText", 0, false, 0},
                                           ModeCase{"UntilFullBinary", 0, true, 0},
                                           ModeCase{"CompleteSetText", 1, false, 0},
                                           ModeCase{"CompleteSetBinary", 1, true, 0},
                                           ModeCase{"SingleSampleText", 2, false, 0},
                                           ModeCase{"SingleSampleBinary", 2, true, 0},
                                           ModeCase{"ContinuousStopped", 3, true, 5},
                                           ModeCase{"UntilFullStoppedPartWay", 0, false, 3}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             return std::string(info.param.name);
                         });

// Checks the order on the wire: the acquisition is started first and the oscillator is set up and
// set going afterwards, so that the record covers the sweep from its first step.
TEST_F(CaptureTest, WithSweepTheCaptureStartsTheOscillatorSweepAfterItsStartCommand)
{
    MainWindowForm& f = Form();
    SweepDuringTheCapture();
    Sim().ClearLog();
    Start();
    // Start() returns as soon as the amplifier acquires, and the sweep's lines can still be on
    // their way then. The last of them is waited for before the order is read from a fresh copy of
    // the log.
    ASSERT_TRUE(WaitFor([&] {
        const auto lines = Sim().ReceivedLines();
        return std::find(lines.begin(), lines.end(), "SWEEP 1") != lines.end();
    }));
    const auto lines = Sim().ReceivedLines();
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("TD"), at("FSTART. 100"));
    EXPECT_LT(at("FSTART. 100"), at("FSTOP. 200"));
    EXPECT_LT(at("FSTEP. 20 1"), at("SRATE. 0.2"));
    EXPECT_LT(at("SRATE. 0.2"), at("SWEEP 1"));
    // The sweep started by the capture counts as running for the sweep page too, so its Stop is
    // available and a second Start is not.
    EXPECT_FALSE(f.SweepStartButton->isEnabled());
    EXPECT_TRUE(f.SweepStopButton->isEnabled());

    // The capture runs and records as without the sweep.
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return f.CaptureRecordStartButton->isEnabled(); }));
    EXPECT_EQ(readField(Record(0, "Async/"), "X_(Volts)").size(), 8u);
    EXPECT_EQ(readField(Record(0, "Sync/"), "X_(Volts)").size(), 8u);
}

// One record that cannot be made must not stop the capture, but its message has to outlive the
// routine status texts of two jobs that start after it and of the capture's own end.
TEST_F(CaptureTest, ARecordNotMadeStaysInTheStatusLineWhileItsCaptureAndSweepRun)
{
    MainWindowForm& f = Form();
    SweepDuringTheCapture();
    // The Async record's format file cannot be made: a link to nowhere stands in its place.
    Poco::File(Record(0, "Async/")).createDirectories();
    // Creating a file through a link whose target folder does not exist fails for the superuser as
    // well, so this works under any account, where a mere permission change would not.
    ASSERT_EQ(symlink("/nonexistent/format", Record(0, "Async/format").c_str()), 0);
    Sim().ClearLog();
    Start();
    const std::string said = StatusText(*window);
    // rfind with position 0 finds a match at the very start or none, so this asks whether the text
    // begins so. The reason that follows comes from the system and is left open.
    ASSERT_EQ(said.rfind("Status: The capture record Data/Test000/Async/ was not made: ", 0), 0u)
        << said;
    // The capture's and the sweep's jobs have begun, and said so, once the amplifier has
    // their first queries; what they said is delivered before a call queued now.
    ASSERT_TRUE(WaitFor([&] {
        const auto lines = Sim().ReceivedLines();
        return std::find(lines.begin(), lines.end(), "M") != lines.end() &&
               std::find(lines.begin(), lines.end(), "SWEEP") != lines.end();
    }));
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    EXPECT_EQ(StatusText(*window), said);
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return f.CaptureRecordStartButton->isEnabled(); }));
    EXPECT_EQ(StatusText(*window), said) << "the capture's routine end leaves it";
}

// ---- faults ----------------------------------------------------------------------------

TEST_F(CaptureTest, ADroppedStatusReplyEndsTheCaptureKeepingItsPoints)
{
    // A lost reply to the status query "M" ends the capture as a failure: the points taken so far
    // stay in the Async record, the index moves on, and there is no dump and so no Sync record.
    ShortenReplyTimeout();
    Start();
    ASSERT_TRUE(StoreAndDeliver(3));
    Sim().DropReplies("M", 1);
    // A whole interval, so the amplifier may store a fourth point around the moment the status
    // reply is lost.
    Sim().StepTime(IntervalMs / 1000.0);
    ASSERT_TRUE(
        WaitFor([&] { return LogHas(*window, "Capture stopped: no valid reply to \"M\""); }));
    ASSERT_TRUE(WaitFor([&] { return Form().ExperimentIndexSpinBox->value() == 1; }));
    EXPECT_TRUE(LogHas(*window, "Timeout error"));
    // Whether that fourth point was still delivered depends on timing. The number is therefore
    // read after the end and compared with the file, instead of being taken as 3.
    const size_t kept = Delivered();
    EXPECT_GE(kept, 3u);
    for (const std::string& field : Fields)
        EXPECT_EQ(readField(Record(0, "Async/"), field).size(), kept) << field;
    // Written once the amplifier's state is read.
    EXPECT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
    EXPECT_FALSE(Exists(Record(0, "Sync/format")));
    ExpectAFollowingCaptureWorks();
}

// The same failure seen from the page: Start and Stop must change over by themselves, without a
// click on Stop, and the reason must remain in the status line afterwards.
TEST_F(CaptureTest, ACaptureEndedByAFailureFreesStartAndStopAndKeepsTheFailureSaid)
{
    ShortenReplyTimeout();
    Start();
    ASSERT_TRUE(StoreAndDeliver(2));
    EXPECT_FALSE(Form().CaptureRecordStartButton->isEnabled());
    EXPECT_TRUE(Form().CaptureRecordStopButton->isEnabled());
    Sim().DropReplies("M", 1);
    Sim().StepTime(IntervalMs / 1000.0);
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }, 60000));
    EXPECT_FALSE(Form().CaptureRecordStopButton->isEnabled());
    // Lets everything already queued for the window arrive first. The status is then checked a
    // last time, so a routine message coming after the failure would be caught.
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    EXPECT_EQ(StatusText(*window), "Status: Capture stopped: no valid reply to \"M\"");
    EXPECT_TRUE(Form().CaptureRecordStartButton->isEnabled());
    EXPECT_FALSE(Form().CaptureRecordStopButton->isEnabled());
    // Halted, the amplifier takes the next capture's set-up.
    EXPECT_EQ(Sim().AcquisitionState(), 0);
}

// Stop before the buffer is full: the record has to hold as many points as the window counted, and
// the halted acquisition gives no Sync record.
TEST_F(CaptureTest, AStoppedCaptureKeepsEveryDeliveredPointInItsRecord)
{
    Start();
    ASSERT_TRUE(StoreAndDeliver(5));
    Form().CaptureRecordStopButton->click();
    ASSERT_TRUE(WaitFor([&] { return Form().ExperimentIndexSpinBox->value() == 1; }));
    const size_t kept = Delivered();
    EXPECT_GE(kept, 5u);
    for (const std::string& field : Fields)
        EXPECT_EQ(readField(Record(0, "Async/"), field).size(), kept) << field;
    EXPECT_FALSE(Exists(Record(0, "Sync/format")));
}

// The graph takes a point at once, the record takes points in batches. Closing the window between
// the two must still write what the user has already seen.
TEST_F(CaptureTest, ClosingTheWindowMidCaptureKeepsEveryShownPointInItsRecord)
{
    Start();
    const auto shown = [&] {
        // Counts the points in the graph's series, as Delivered() does for the record's. The two
        // together tell whether a point is shown but still unwritten.
        const auto& series = window->liveGraph.series.series;
        return series.empty() ? size_t(0) : series[0].count;
    };
    // Points shown but not yet written: the batch is due later.
    for (size_t want = 1; want <= 5 && Delivered() == shown(); ++want) {
        Sim().StepTime(IntervalMs / 1000.0);
        ASSERT_TRUE(WaitFor([&] { return shown() >= want; }));
    }
    const size_t kept = shown();
    ASSERT_GT(kept, Delivered()) << "every point was written before the close";
    // `kept` was copied before this because both counters live in the window. Destroying it is the
    // step under test, and the files are read afterwards.
    window.reset();
    for (const std::string& field : Fields)
        EXPECT_EQ(readField(Record(0, "Async/"), field).size(), kept) << field;
}

// The third point's reply comes after the driver has given up waiting. It must still be used for
// that point and not be taken for the answer to a later query, which would shift or spoil the
// values that follow.
TEST_F(CaptureTest, ALatePointReplyIsStillThatPointsAndTheCaptureStaysInStep)
{
    Start();
    ASSERT_TRUE(StoreAndDeliver(2));
    Sim().DelayReplies("?", 2500, 1); // past the 2 s time-out
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_TRUE(LogHas(*window, "Timeout error"));
    const std::vector<float> adc = readField(Record(0, "Async/"), "Adc1_(Volts)");
    ASSERT_EQ(adc.size(), 8u);
    for (float v : adc)
        EXPECT_NEAR(v, 0.5f, 1e-3f); // neither zeros nor another query's reply
    // Live and dumped phase are compared index by index, so a live record that had slipped by one
    // place would be held against the wrong stored points. 0.011 degrees allows for the step of
    // the dumped value.
    const std::vector<float> live = readField(Record(0, "Async/"), "Phase_(Degrees)");
    const std::vector<float> dumped = readField(Record(0, "Sync/"), "Phase_(Degrees)");
    ASSERT_EQ(dumped.size(), 8u);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(dumped[k], live[k], 0.011f) << k;
    ExpectAFollowingCaptureWorks();
}

// A reply that never comes, unlike a late one, costs the point its place in the live record: seven
// live points remain, while the dump still has all eight.
TEST_F(CaptureTest, APointWithoutAReplyIsLoggedAndLeftOut)
{
    ShortenReplyTimeout();
    Start();
    ASSERT_TRUE(StoreAndDeliver(2));
    Sim().DropReplies("?", 1);
    // One point at a time; the third gets no reply and is not delivered.
    for (int stored = 3; stored <= 8; ++stored) {
        for (int step = 0; step < 40 && Sim().StoredPoints() < stored; ++step)
            Sim().StepTime(IntervalMs / 4000.0);
        ASSERT_EQ(Sim().StoredPoints(), stored);
        // From the third point on, the delivered count runs one behind the stored one: with 4
        // stored it must be 3, with 8 stored 7. StoreAndDeliver cannot be used here, since it
        // expects the two to keep level.
        ASSERT_TRUE(WaitFor([&] { return Delivered() == size_t(stored - 1); }, 60000)) << stored;
    }
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_TRUE(LogHas(*window, "Point 3: no reply to \"?\"; not recorded"));
    const std::vector<float> adc = readField(Record(0, "Async/"), "Adc1_(Volts)");
    ASSERT_EQ(adc.size(), 7u);
    for (float v : adc)
        EXPECT_NEAR(v, 0.5f, 1e-3f);
    EXPECT_EQ(readField(Record(0, "Sync/"), "Adc1_(Volts)").size(), 8u);
    ExpectAFollowingCaptureWorks();
}

// None of the three live reads is answered, so the Async record stays empty. Whether the capture
// is kept is then decided by its dump, which is complete, and the index has to move on like after
// any other capture.
TEST_F(CaptureTest, ACaptureWhosePointsAreAllInItsDumpIsKeptUnderItsOwnIndex)
{
    Form().CaptureRecordLengthEdit->setText("3");
    StartWithUnansweredPoints(3);
    // The ASSERTs inside the helper leave the helper and not this test, so the failure has to be
    // asked for here before going on.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }, 60000));
    EXPECT_EQ(Delivered(), 0u);
    // The dump holds every point: the capture is kept, with its settings copy.
    for (const std::string& field : Fields)
        EXPECT_EQ(readField(Record(0, "Sync/"), field).size(), 3u) << field;
    EXPECT_TRUE(Exists(Record(0, "Async/format")));
    EXPECT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
    EXPECT_FALSE(LogHas(*window, "Nothing was captured"));
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 1);

    // The next capture is given a folder of its own: nothing is overwritten or asked.
    Form().CaptureRecordLengthEdit->setText("8");
    ExpectAFollowingCaptureWorks();
    // Read again after the next capture, to show that the three dumped points of the first were
    // neither overwritten nor mixed with the eight new ones.
    EXPECT_EQ(readField(Record(0, "Sync/"), "X_(Volts)").size(), 3u);
    EXPECT_TRUE(std::none_of(answerer.seen.begin(), answerer.seen.end(), [](const std::string& t) {
        return t.find("already holds a record") != std::string::npos;
    }));
}

// The reply does arrive, but one value in it is no number. That value becomes NaN while the point
// keeps its place, so the record still has eight entries and the other fields are unaffected.
TEST_F(CaptureTest, APointsReadingWithoutANumberIsRecordedAsNaNNeverAsZero)
{
    Form().CaptureNoiseCheckBox->setChecked(true);
    Start();
    ASSERT_TRUE(StoreAndDeliver(2));
    Sim().GarbleReplies("NN", "#?x"); // the third point's noise reading
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Sync/format")); }));
    const std::string said = "1 of 8 live points held a value the amplifier gave no number for: "
                             "1 value is recorded as NaN";
    EXPECT_EQ(LogCount(*window, said), 1u);
    EXPECT_EQ(StatusText(*window), "Status: " + said);
    const std::vector<float> noise = readField(Record(0, "Async/"), "Noise_(Volts)");
    ASSERT_EQ(noise.size(), 8u);
    // Index 2 is the third point, the first one read after the garbling was set. The others must
    // be real noise readings, greater than zero.
    for (size_t k = 0; k < noise.size(); ++k) {
        if (k == 2)
            EXPECT_TRUE(std::isnan(noise[k])) << noise[k];
        else
            EXPECT_GT(noise[k], 0.0f) << k;
    }
    // The point's other values are its own; the dump holds the amplifier's noise curve.
    for (float v : readField(Record(0, "Async/"), "Adc1_(Volts)"))
        EXPECT_NEAR(v, 0.5f, 1e-3f);
    for (float v : readField(Record(0, "Sync/"), "Noise_(Volts)"))
        EXPECT_GT(v, 0.0f);
}

// With every live point affected, the notice has to come once per capture with totals, however the
// capture ends: by its full buffer, by Stop with nothing to dump, or by Stop with a dump.
TEST_F(CaptureTest, ACaptureWhoseLivePointsAllCameWithoutANumberSaysSoOnceWithTheCounts)
{
    const struct
    {
        const char* what;
        int mode;
        std::size_t points; // taken before it ends
        bool stopped;       // ended by Stop, else by its full buffer
        bool dumped;
    } cases[] = {
        {"until buffer full", 0, 8, false, true},
        {"stopped part-way", 0, 4, true, false},
        {"continuously, until Stop", 3, 8, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round leaves its own folder, so the index it starts with is kept for its paths.
        // Clearing the log makes the counts below belong to this round alone.
        const int index = Form().ExperimentIndexSpinBox->value();
        Form().EventLog->clear();
        Form().CaptureRecordModeComboBox->setCurrentIndex(c.mode);
        Sim().GarbleReplies("?", "#?x", 0); // every live point: X, Phase, Adc1 without a number
        Start();
        ASSERT_TRUE(StoreAndDeliver(c.points));
        if (c.stopped)
            Form().CaptureRecordStopButton->click();
        ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
        // The job has ended, and everything it raised is shown.
        ASSERT_TRUE(WaitFor([&] {
            // The Start button can be free before the capture's job is quite over. The job has
            // ended when its request bit is cleared and the capture thread reports job 0; what it
            // raised until then is delivered by the call that follows.
            Vyr::SR7265& d = *window->io->driver;
            return (d.JobRequests() & Vyr::SR7265::CaptureRequest) == 0 &&
                   d.GetCaptureThread().CurrentJobId() == 0;
        }));
        ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
        // The garbling was set with a count of 0 and goes on until it is cleared. It would
        // otherwise still be in force for whatever runs after this round.
        Sim().ClearReplyFaults();
        const std::string n = std::to_string(c.points);
        // Three values per point, for X, Phase and Adc1: 8 points give "8 of 8" and 24 values, 4
        // points give "4 of 4" and 12.
        const std::string said = n + " of " + n +
                                 " live points held a value the amplifier gave no number for: " +
                                 std::to_string(3 * c.points) + " values are recorded as NaN";
        EXPECT_EQ(StatusText(*window), "Status: " + said);
        EXPECT_EQ(LogCount(*window, said), 1u);
        EXPECT_EQ(LogCount(*window, "Point "), 0u); // not a line a point
        const std::vector<float> x = readField(Record(index, "Async/"), "X_(Volts)");
        ASSERT_EQ(x.size(), c.points);
        EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return std::isnan(v); }));
        // The dump holds the amplifier's curves.
        EXPECT_EQ(Exists(Record(index, "Sync/format")), c.dumped);
        for (float v : readField(Record(index, "Sync/"), "Adc1_(Volts)"))
            EXPECT_NEAR(v, 0.5f, 1e-3f);
    }
}

// A dump that ends early must not be padded or refused: the curve it belongs to is written with
// the points that came, and the curves after it are read as usual.
TEST_F(CaptureTest, AShortDumpIsLoggedAndWrittenAsReceived)
{
    // Without X the first binary dump is Phase's, not the sensitivity's.
    Form().CaptureXCheckBox->setChecked(false);
    Form().CaptureBinaryCheckBox->setChecked(true);
    Start();
    // Four bytes are two 16-bit points, so one dump brings 6 of 8. The message below calls the
    // curve by its bit in the mask, and Phase is bit 3.
    Sim().ShortenDumps(4, 1); // two points short
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_TRUE(LogHas(*window, "Curve 3: 6 of 8 points received"));
    EXPECT_EQ(readField(Record(0, "Sync/"), "Phase_(Degrees)").size(), 6u);
    EXPECT_EQ(readField(Record(0, "Sync/"), "Adc1_(Volts)").size(), 8u);
    EXPECT_EQ(readField(Record(0, "Async/"), "Phase_(Degrees)").size(), 8u);
    // The capture that follows is checked through its X field, so the box has to be ticked again.
    Form().CaptureXCheckBox->setChecked(true);
    ExpectAFollowingCaptureWorks();
}

// When read-outs time out, the status line must say so and tell a record with no curves at all
// from one that lacks some. The curve numbers in the texts are mask bits: 0 is X, 3 is Phase and 5
// is Adc1.
TEST_F(CaptureTest, CurvesWhoseReadOutTimesOutAreSaidInTheStatusLine)
{
    // The open's time-out: a shorter one would cut the live reads of a loaded machine too.
    Form().PlotGroupBox->setChecked(false);
    const struct
    {
        const char* what;
        int lost; // of the three curves' read-outs (X, Phase, ADC1), the first ones time out
        const char* said;
        std::size_t phase; // Phase's points in the Sync record
    } cases[] = {
        {"every read-out", 3,
         "The curves were not read at the capture's end: the Sync record Data/Test000/Sync/ "
         "holds none of their points (Curve 0: 0 of 8 points received; Curve 3: 0 of 8 points "
         "received; Curve 5: 0 of 8 points received).",
         0},
        {"the first read-out", 1,
         "Some curves were not read whole at the capture's end: the Sync record "
         "Data/Test001/Sync/ lacks points of them (Curve 0: 0 of 8 points received).",
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int index = Form().ExperimentIndexSpinBox->value();
        const std::string timeout = "Timeout error: no reply to \"DC. ";
        // The log is not cleared between the rounds, so the time-outs are counted as a difference.
        // The message itself names the record's folder, which differs from round to round, and can
        // be counted outright.
        const std::size_t timeouts = LogCount(*window, timeout);
        Start();
        // May be set after Start, because the curves are asked for with "DC" only once the
        // acquisition has ended.
        Sim().DropReplies("DC", c.lost);
        ASSERT_TRUE(StoreAndDeliver(8));
        ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
        ASSERT_TRUE(WaitFor([&] { return Exists(Record(index, "Sync/format")); }));
        // The job's last word, its status, is raised before the job ends, and comes to the
        // window before what is queued after the end; the time-outs of the read-outs, and
        // the curves, come on their own queues, in either order with it.
        Vyr::SR7265& d = *window->io->driver;
        // Waits until the capture job is no longer the current one, and not for an idle thread:
        // another job may already have taken its place.
        ASSERT_TRUE(WaitFor([&] {
            return (d.JobRequests() & Vyr::SR7265::CaptureRequest) == 0 &&
                   d.GetCaptureThread().CurrentJobId() != Vyr::SR7265CaptureThread::CaptureJobId;
        }));
        ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
        EXPECT_EQ(LogCount(*window, c.said), 1u);
        EXPECT_EQ(StatusText(*window), std::string("Status: ") + c.said);
        EXPECT_EQ(LogCount(*window, timeout) - timeouts, std::size_t(c.lost));
        // X is read out first and is lost in both rounds. Phase tells them apart: it is lost along
        // with X in the first round and whole in the second. The live record is complete in both.
        EXPECT_EQ(readField(Record(index, "Sync/"), "X_(Volts)").size(), 0u);
        EXPECT_EQ(readField(Record(index, "Sync/"), "Phase_(Degrees)").size(), c.phase);
        EXPECT_EQ(readField(Record(index, "Async/"), "X_(Volts)").size(), 8u);
    }
    ExpectAFollowingCaptureWorks();
}

// ---- Start's refusals and the mended checks ------------------------------------------

TEST_F(CaptureTest, StartRefusesWhatCannotBeCapturedAndSendsNothing)
{
    // One thing Start must refuse: the change that brings it about, the text of the box it raises
    // (empty where the text is not compared) and what the length field shows afterwards.
    struct Refusal
    {
        std::function<void(MainWindowForm&)> set;
        std::string warning;
        std::string lengthAfter;
    };
    // The limit of 8192 is 32768 divided among four stored curves: X, its sensitivity, Phase and
    // Adc1. The kept values 150 and 50 are those in the settings, because the fixture's setText
    // alone does not store the 8 and the 10 it shows.
    const Refusal refusals[] = {
        {[](MainWindowForm& f) { f.CaptureRecordLengthEdit->setText("9000"); },
         "Capture limited to 8192 samples.", "8192"},
        // Refused texts: the stored length (the settings' 150) is shown again.
        {[](MainWindowForm& f) { f.CaptureRecordLengthEdit->setText("-1"); },
         "Capture length must be at least 1 sample; kept 150. The capture was not started.", "150"},
        {[](MainWindowForm& f) { f.CaptureRecordLengthEdit->setText("letters"); },
         "Capture length: \"letters\" is not a number; kept 150. The capture was not started.",
         "150"},
        {[](MainWindowForm& f) { f.CaptureRecordLengthEdit->setText("0x10"); },
         "Capture length: \"0x10\" is hexadecimal: only decimal numbers are taken; kept 150. "
         "The capture was not started.",
         "150"},
        {[](MainWindowForm& f) { f.CaptureRecordIntervalEdit->setText("2"); },
         "Capture interval: 2 is outside 5 to 1000000000; kept 50. The capture was not started.",
         "8"},
        {[](MainWindowForm& f) { f.CaptureRecordIntervalEdit->setText("1e3"); },
         "Capture interval: \"1e3\" is not a whole number in digits (1000); kept 50. The "
         "capture was not started.",
         "8"},
        {[](MainWindowForm& f) {
             for (QCheckBox* box : f.SourcesGroupBox->findChildren<QCheckBox*>())
                 box->setChecked(false);
         },
         "Must select some channels first", "8"},
        {[](MainWindowForm& f) {
             f.CaptureXCheckBox->setChecked(false);
             f.CaptureLogRatioCheckBox->setChecked(true);
         },
         "Must enable X channel if capturing Ratio", "8"},
        {[](MainWindowForm& f) { f.ExperimentEdit->setText("../elsewhere"); }, "", "8"},
    };
    for (const Refusal& r : refusals) {
        r.set(Form());
        // setText does not raise this signal, so it is emitted by hand to have the name taken as
        // if the user had left the field. A box that this step raises is cleared away before Start
        // is pressed, and the count below is Start's own.
        emit Form().ExperimentEdit->editingFinished();
        answerer.seen.clear();
        Sim().ClearLog();
        Form().CaptureRecordStartButton->click();
        // Exactly one box: the refusal must neither be silent nor be followed by a second
        // complaint.
        EXPECT_EQ(answerer.seen.size(), 1u) << r.warning;
        if (!r.warning.empty()) {
            EXPECT_TRUE(answerer.Saw(r.warning)) << r.warning;
        }
        EXPECT_EQ(Form().CaptureRecordLengthEdit->text().toStdString(), r.lengthAfter);
        EXPECT_TRUE(SentNothingBefore()) << r.warning;
        EXPECT_TRUE(Form().CaptureRecordStartButton->isEnabled());
        EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 0);
        // A refused Start must not leave a record folder behind, nor even the Data folder above
        // it.
        EXPECT_FALSE(Exists(data / "Data"));
        // Back to the fixture's capture.
        for (QCheckBox* box : Form().SourcesGroupBox->findChildren<QCheckBox*>())
            box->setChecked(false);
        for (QCheckBox* box :
             {Form().CaptureXCheckBox, Form().CapturePhaseCheckBox, Form().CaptureAdc1CheckBox})
            box->setChecked(true);
        Form().CaptureRecordLengthEdit->setText("8");
        Form().CaptureRecordIntervalEdit->setText(QString::number(IntervalMs));
        Form().ExperimentEdit->setText("Test");
        emit Form().ExperimentEdit->editingFinished();
    }
    // After all the refusals an ordinary capture must still start, which shows that none of them
    // left the page or the driver in a half-started state.
    Start(); // and then a capture starts
    EXPECT_TRUE(StoreAndDeliver(1));
}

// Leading zeros must not turn the numbers octal: "010" has to go out as 10 and not 8, and "020",
// with spaces round it, as 20 and not 16. The settings must hold the same numbers as were sent.
TEST_F(CaptureTest, TheLengthAndIntervalSentAreTheDecimalNumbersShown)
{
    Form().CaptureRecordLengthEdit->setText("010");
    Form().CaptureRecordIntervalEdit->setText(" 020 ");
    Sim().ClearLog();
    Start();
    const auto lines = Sim().ReceivedLines();
    for (const char* line : {"LEN 10", "STR 20"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_TRUE(answerer.seen.empty());
    // The settings are shared with the driver's jobs, so the test reads them under their lock; the
    // guard holds it until the end of the scope.
    const auto guard = window->io->settings.Lock();
    EXPECT_EQ(window->io->settings.CaptureRecordLength, 10);
    EXPECT_EQ(window->io->settings.CaptureRecordInterval, 20);
}

// Loading settings would change the amplifier in the middle of a record. The refusal is checked on
// all sides: the message, the page that stays in front, the record's settings copy, the lines
// sent, the simulator's oscillator and the settings in memory.
TEST_F(CaptureTest, ALoadWhileACaptureRunsIsRefusedAndTheRecordKeepsTheSetUpItBeganWith)
{
    Form().PlotGroupBox->setChecked(false);
    const std::string path = data / "Other.ini";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is loaded. 1900 differs from the 1000 Hz in use, which makes any trace of the load
    // visible.
    std::ofstream(path) << "Frequency=1900\n";
    Start();
    ASSERT_TRUE(StoreAndDeliver(3));
    Sim().ClearLog();
    window->loadConfiguration(path);
    const std::string said = "A capture is running: " + path +
                             " was not loaded, and nothing was changed or sent; load it once "
                             "the capture has ended.";
    EXPECT_EQ(StatusText(*window), "Status: " + said);
    EXPECT_EQ(LogCount(*window, said), 1u);
    EXPECT_EQ(Form().MainTab->currentWidget(), Form().CaptureTab);
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
    EXPECT_EQ(KeyLines(capture_test::readFile(Record(0, "Config.ini")), {"Frequency="}),
              std::vector<std::string>{"Frequency=1000"});
    // "OF. " is the line that would set the oscillator. The simulator's log was cleared just
    // before the load, so this covers everything sent from then to the end of the capture.
    for (const std::string& line : Sim().ReceivedLines())
        EXPECT_NE(line.rfind("OF. ", 0), 0u) << line;
    EXPECT_EQ(Sim().GetSettings().oscFrequencyMilli, 1000000);
    const auto guard = window->io->settings.Lock();
    EXPECT_FLOAT_EQ(window->io->settings.Frequency, 1000.0f);
}

TEST_F(CaptureTest, AnExistingRecordIsOverwrittenOnlyWhenTheUserAgrees)
{
    Start();
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    const std::vector<float> first = readField(Record(0, "Async/"), "X_(Volts)");
    ASSERT_EQ(first.size(), 8u);
    // A Start made before its settings copy is written would follow the copy.
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));

    // Points the page back at the folder just recorded. The length of 4 makes an overwritten
    // record tell itself from the first one by its size alone.
    Form().ExperimentIndexSpinBox->setValue(0);
    Form().CaptureRecordLengthEdit->setText("4");
    answerer.answer = QMessageBox::No;
    answerer.seen.clear();
    Sim().ClearLog();
    // Clicked directly and not through Start(), which would wait for an acquisition that must not
    // begin here.
    Form().CaptureRecordStartButton->click();
    ASSERT_EQ(answerer.seen.size(), 1u) << Form().EventLog->toPlainText().toStdString();
    EXPECT_NE(answerer.seen[0].find("Data/Test000/"), std::string::npos) << answerer.seen[0];
    EXPECT_TRUE(SentNothingBefore());
    // Compares the whole list of values with the first reading: after a No the old record must be
    // unchanged, not merely still there.
    EXPECT_EQ(readField(Record(0, "Async/"), "X_(Volts)"), first);
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 0);

    answerer.answer = QMessageBox::Yes;
    Start();
    ASSERT_TRUE(StoreAndDeliver(4));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_EQ(readField(Record(0, "Async/"), "X_(Volts)").size(), 4u);
    EXPECT_EQ(readField(Record(0, "Sync/"), "X_(Volts)").size(), 4u);
}

// The settings copy fails after a good capture. The user is warned in a box and in the log, and
// the record itself stays complete.
TEST_F(CaptureTest, AConfigurationCopyThatCannotBeWrittenIsWarnedAboutAndLogged)
{
    Poco::File(Record(0, "Config.ini/")).createDirectories(); // a folder in its place
    Start(); // the folder counts as a record: the answerer agrees to overwrite
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    // The reason is taken from strerror for EISDIR, the error of opening a folder for writing, so
    // that the expected text follows the system's own wording.
    const std::string text = "Could not write the configuration file Data/Test000/Config.ini: " +
                             std::string(std::strerror(EISDIR)) + ".";
    EXPECT_TRUE(WaitFor([&] { return answerer.Saw(text); }));
    EXPECT_TRUE(LogHas(*window, text));
    EXPECT_EQ(readField(Record(0, "Sync/"), "X_(Volts)").size(), 8u);
}

// The copy joins two moments: the page's choices as they were when Start was pressed, and the
// amplifier's own state at the end of the acquisition. Changes made in between separate the two.
TEST_F(CaptureTest, TheSettingsCopyDescribesTheCaptureAsStarted)
{
    Form().CaptureAdc1CheckBox->setChecked(true);
    Start();
    // Changed while the capture runs: not what it captures.
    Form().CaptureYCheckBox->setChecked(true);
    Form().CaptureRecordLengthEdit->setText("99");
    // Changed on the amplifier itself: the copy has it as the acquisition ended with it.
    lia.Instrument().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].harmonic = 4; });
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
    const std::string copy = capture_test::readFile(Record(0, "Config.ini"));
    // The line ends on both sides pin down the whole entry, so "CaptureRecordLength=8" is not
    // found inside "CaptureRecordLength=80". ExpIndex must be 0, the index of this record,
    // although the page has moved on to 1 by then.
    for (const char* entry :
         {"\nCaptureX=1\n", "\nCapturePhase=1\n", "\nCaptureY=0\n", "\nCaptureRecordLength=8\n",
          "\nCaptureRecordInterval=10\n", "\nPlotEnabled=1\n", "\nCaptureAdcField0=1\n",
          "\nExpIndex=0\n", "\nHarmonicField0=4\n"})
        EXPECT_NE(copy.find(entry), std::string::npos) << entry;
}

TEST_F(CaptureTest, StartRefusesAnExperimentWhoseFoldersCannotBeMade)
{
    struct Unusable
    {
        const char* what;
        std::string name;
        // Brings about the obstacle and tells whether it really holds. Where it does not, the loop
        // undoes it and goes on without judging the case.
        std::function<bool()> set; // false: the case cannot be made here
    };
    const Unusable cases[] = {
        {"a file in the way of Data/", "Test",
         [&] { return bool(std::ofstream(data / "Data") << "not a folder"); }},
        {"a read-only Data/", "Test",
         [&] {
             Poco::File(data / "Data").createDirectories();
             chmod((data / "Data").c_str(), 0555);
             // Permission bits do not bind the superuser, so under that account the folder stays
             // writable and the case is passed over.
             return geteuid() != 0; // the superuser writes there all the same
         }},
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.set()) {
            chmod((data / "Data").c_str(), 0755);
            Poco::File(data / "Data").remove(true);
            continue;
        }
        Form().ExperimentEdit->setText(QString::fromStdString(c.name));
        emit Form().ExperimentEdit->editingFinished();
        answerer.seen.clear();
        Sim().ClearLog();
        Form().CaptureRecordStartButton->click();
        ASSERT_EQ(answerer.seen.size(), 1u);
        const std::string& warning = answerer.seen[0];
        EXPECT_EQ(warning.rfind("Cannot make the capture records in \"Data/", 0), 0u) << warning;
        // The reason follows the folder.
        const size_t reason = warning.find("\": ");
        ASSERT_NE(reason, std::string::npos) << warning;
        EXPECT_GT(warning.size(), reason + 3 + std::string(". Nothing was started.").size());
        EXPECT_TRUE(LogHas(*window, warning));
        EXPECT_TRUE(SentNothingBefore());
        EXPECT_TRUE(Form().CaptureRecordStartButton->isEnabled());
        EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 0);
        // The folder is made writable again before it is removed, so that the next case and the
        // closing capture begin without a Data folder.
        chmod((data / "Data").c_str(), 0755);
        Poco::File(data / "Data").remove(true);
    }
    Form().ExperimentEdit->setText("Test");
    emit Form().ExperimentEdit->editingFinished();
    ExpectAFollowingCaptureWorks();
}

// The obstacles appear only after Start has made its checks, so both records fail while the
// capture runs. The capture still goes to its end, and each failure is logged once.
TEST_F(CaptureTest, ARecordThatFailsWhileRunningSaysItsDataWereNotSaved)
{
    Start();
    // The records' folders go, and a file stands where the Sync record would be made.
    Poco::File(Record(0, "")).remove(true);
    // The capture's folder comes back empty, without the Async folder whose files the live points
    // go to. The file written next then occupies the name that the Sync record needs as a folder.
    Poco::File(Record(0, "")).createDirectories();
    std::ofstream(WithoutSlash(Record(0, "Sync/"))) << "not a folder";
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    ASSERT_TRUE(WaitFor(
        [&] { return LogHas(*window, "The capture record Data/Test000/Sync/ was not made: "); }));
    EXPECT_EQ(LogCount(*window, "The dumped curves were not saved."), 1u);
    EXPECT_EQ(LogCount(*window, "The capture record Data/Test000/Async/ failed: the field "), 1u)
        << "once per record";
}

// The connection goes while points are being taken. The three delivered ones must be kept, the
// index must move on, and the page must be ready for a new open.
TEST_F(CaptureTest, AnAmplifierLostMidCaptureEndsItAndClosesTheSession)
{
    Form().PlotGroupBox->setChecked(false);
    Start();
    ASSERT_TRUE(StoreAndDeliver(3));
    lia.Stop();
    ASSERT_TRUE(WaitFor([&] { return !window->io->driver->IsOpen(); }, 60000));
    EXPECT_TRUE(LogHas(*window, "Connection to the instrument lost."));
    EXPECT_FALSE(Form().CaptureTab->isEnabled());
    EXPECT_TRUE(Form().OpenButton->isEnabled());
    // The capture is over: Start is free again for the next open.
    EXPECT_TRUE(Form().CaptureRecordStartButton->isEnabledTo(Form().CaptureTab));
    EXPECT_FALSE(Form().CaptureRecordStopButton->isEnabledTo(Form().CaptureTab));
    ASSERT_TRUE(WaitFor([&] { return Form().ExperimentIndexSpinBox->value() == 1; }));
    EXPECT_EQ(readField(Record(0, "Async/"), "X_(Volts)").size(), 3u);
    EXPECT_FALSE(Exists(Record(0, "Sync/format")));
}

// The folder is settled at Start. A name typed while the capture runs restarts the index for the
// next one, but the Sync record and the settings copy still go beside the Async record of Test000.
TEST_F(CaptureTest, ANameEditedDuringTheCaptureLeavesItsRecordsTogether)
{
    Start();
    ASSERT_TRUE(StoreAndDeliver(4));
    Form().ExperimentEdit->setText("Other");
    emit Form().ExperimentEdit->editingFinished();
    // The new name has been taken, which sets the index to 0. It was 0 already, so the proof that
    // the capture is not moved lies in the folders checked below.
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 0);
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
    EXPECT_EQ(readField(Record(0, "Sync/"), "X_(Volts)").size(), 8u);
    EXPECT_FALSE(Exists(data / "Data/Other000"));
}

TEST_F(CaptureTest, ASecondChannelCurveAloneIsRecordedLiveAndGivesASyncRecordWithoutFields)
{
    // X2 is stored with its sensitivity; the driver dumps neither, but the live points hold X2.
    for (QCheckBox* box : Form().SourcesGroupBox->findChildren<QCheckBox*>())
        box->setChecked(false);
    Form().CaptureX2CheckBox->setChecked(true);
    Sim().ClearLog();
    Start();
    const auto lines = Sim().ReceivedLines();
    // 1114112 is 0x110000: one bit for X2 and one for the second channel's sensitivity.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CBD 1114112"), lines.end());
    ASSERT_EQ(Form().Plot->graphCount(), 1);
    EXPECT_EQ(Form().Plot->graph(0)->name(), "X2");
    for (int k = 1; k <= 8; ++k) {
        for (int step = 0; step < 40 && Sim().StoredPoints() < k; ++step)
            Sim().StepTime(IntervalMs / 4000.0);
        // The bar shows that a live point has been taken in, by whole-number steps: 12 after the
        // first point, 25 after the second, 37 after the third and 100 after the last.
        ASSERT_TRUE(WaitFor([&] { return Form().CaptureProgressBar->value() == k * 100 / 8; }));
    }
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 1);
    EXPECT_EQ(readField(Record(0, "Async/"), "X2_(Volts)").size(), 8u);
    // The Sync record exists but has no X2 field, so a reader finds a record with nothing in it
    // and not a missing folder.
    EXPECT_TRUE(Exists(Record(0, "Sync/format")));
    EXPECT_FALSE(Exists(Record(0, "Sync/X2_(Volts)")));
    EXPECT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
}

// ---- the dual modes, and a line slower than the amplifier ---------------------------

/// The window opened on the amplifier in a reference mode (0 single, 1 dual harmonic, 2
/// dual reference) that the settings it starts with name too, so the open sends none; the
/// second channel sees the tone in phase (X2 0.3 V, Y2 0).
class ModeCapture : public CaptureTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        // The settings file and the simulator's mode must be in place before the fixture's own
        // SetUp, because that builds the window, which reads the one and opens the other.
        const int mode = GetParam();
        workspace.WriteSettings("Mask=2\nReferenceMode=" + std::to_string(mode) + "\n");
        lia.Instrument().ModifySettings([mode](Vyr::Sim7265::Settings& s) {
            s.referenceMode = mode;
            // 30000 thousandths of a degree, the same 30 degrees as the signal's phase. The second
            // channel is thereby in phase with the tone.
            s.channel[1].phaseMilli = 30000;
        });
        CaptureTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the next line could go through a window that was never made.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Form().RefModeComboBox->currentIndex(), mode);
    }

    // Takes the boxes as pointers to members, so that callers can list them without having a form
    // at hand. Being enabled is asserted first because setChecked also works on a disabled box,
    // which no user could tick.
    void TickSecondChannel(std::initializer_list<QCheckBox * MainWindowForm::*> boxes)
    {
        for (QCheckBox* MainWindowForm::*box : boxes) {
            ASSERT_TRUE((Form().*box)->isEnabled());
            (Form().*box)->setChecked(true);
        }
    }

    /// Once the capture's job has ended and everything it raised is shown.
    void WaitForTheCapturesEnd()
    {
        ASSERT_TRUE(WaitFor([&] {
            Vyr::SR7265& d = *window->io->driver;
            return Form().CaptureRecordStartButton->isEnabled() &&
                   (d.JobRequests() & Vyr::SR7265::CaptureRequest) == 0 &&
                   d.GetCaptureThread().CurrentJobId() == 0;
        }));
        ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    }
};

// The parameter is the reference mode itself and serves as the index here, so the list must have
// an entry for each value the suites are given: 0, 1 and 2.
std::string ModeName(const ::testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"SingleReference", "DualHarmonic", "DualReference"};
    return names[info.param];
}

class DualModeCapture : public ModeCapture
{
};

const char* const SecondChannelSaid =
    "The second channel's curves (X2, Y2, Mag2 and Phase2) are recorded live only, in the "
    "Async record: the amplifier does not store them, so the Sync record cannot hold them.";

// In the dual modes the second channel's values exist in the live points alone. The test checks
// that they are recorded there, that they are missing from the Sync record, and that the log says
// so a single time.
TEST_P(DualModeCapture, TheTickedSecondChannelCurvesAreRecordedLiveAndTheSyncRecordsLackIsSaid)
{
    TickSecondChannel({&MainWindowForm::CaptureX2CheckBox, &MainWindowForm::CaptureY2CheckBox,
                       &MainWindowForm::CaptureMag2CheckBox,
                       &MainWindowForm::CapturePhase2CheckBox});
    ASSERT_FALSE(HasFatalFailure());
    Sim().ClearLog();
    Start();
    const auto lines = Sim().ReceivedLines();
    // X, Phase, Adc1, the four of the second channel and both sensitivities.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CBD 2031673"), lines.end());
    EXPECT_EQ(LogCount(*window, SecondChannelSaid), 1u);
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Sync/format")); }));
    WaitForTheCapturesEnd();
    ASSERT_FALSE(HasFatalFailure());

    // The graphs come in this order: the first channel and the ADC, then the second channel. Each
    // must hold all eight points, and neither of the two sensitivities gets a graph.
    const std::vector<std::string> names = {"X", "Phase", "Adc1", "X2", "Y2", "Mag2", "Phase2"};
    ASSERT_EQ(Form().Plot->graphCount(), int(names.size()));
    for (int g = 0; g < Form().Plot->graphCount(); ++g) {
        EXPECT_EQ(Form().Plot->graph(g)->name().toStdString(), names[size_t(g)]);
        EXPECT_EQ(Form().Plot->graph(g)->dataCount(), 8);
    }
    EXPECT_TRUE(capture_test::holdsEveryShownValue(*Form().Plot));
    const struct
    {
        const char* field;
        float value, tolerance;
    } second[] = {{"X2_(Volts)", 0.3f, 2e-4f},
                  {"Y2_(Volts)", 0.0f, 2e-4f},
                  {"Mag2_(Volts)", 0.3f, 2e-4f},
                  {"Phase2_(Degrees)", 0.0f, 0.02f}};
    for (const auto& c : second) {
        SCOPED_TRACE(c.field);
        const std::vector<float> live = readField(Record(0, "Async/"), c.field);
        ASSERT_EQ(live.size(), 8u);
        for (float v : live)
            EXPECT_NEAR(v, c.value, c.tolerance);
        EXPECT_FALSE(Exists(Record(0, "Sync/") + c.field));
    }
    for (const std::string& field : Fields) {
        EXPECT_EQ(readField(Record(0, "Async/"), field).size(), 8u) << field;
        EXPECT_EQ(readField(Record(0, "Sync/"), field).size(), 8u) << field;
    }
    // Said once, at the start.
    EXPECT_EQ(LogCount(*window, SecondChannelSaid), 1u);
}

// A change of mode would alter what the running capture records, so the list is locked until the
// job has ended. Both ways of ending are tried, since each has to give the list back.
TEST_P(DualModeCapture, TheReferenceModeCannotBeChangedWhileACaptureRuns)
{
    const int mode = GetParam();
    QComboBox* list = Form().RefModeComboBox;
    // Kept so that the comparison after the capture shows the added explanation gone and the
    // form's own text restored.
    const QString formTip = list->toolTip();
    const struct
    {
        const char* how;
        bool stopped;
    } cases[] = {{"to its end", false}, {"stopped part-way", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int index = Form().ExperimentIndexSpinBox->value();
        Sim().ClearLog();
        Start();
        ASSERT_TRUE(StoreAndDeliver(3));
        EXPECT_FALSE(list->isEnabled());
        EXPECT_TRUE(list->toolTip().startsWith(formTip + "\n")) << list->toolTip().toStdString();
        EXPECT_TRUE(list->toolTip().contains("cannot be changed while a capture runs"));
        // Single Reference (from dual harmonic) or Dual Harmonic (from dual reference).
        QTest::keyClick(list, Qt::Key_Up);
        // The key press aimed at the disabled list must not have moved it. Both modes tested have
        // an entry above them, so an accepted key would show as a different index.
        EXPECT_EQ(list->currentIndex(), mode);
        if (c.stopped)
            Form().CaptureRecordStopButton->click();
        else
            ASSERT_TRUE(StoreAndDeliver(8));
        WaitForTheCapturesEnd();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(list->isEnabled());
        EXPECT_EQ(list->toolTip(), formTip);
        // Nothing the list could have queued is still to go.
        ASSERT_TRUE(WaitFor([&] { return window->io->driver->JobRequests() == 0; }));
        // Looks through everything received since the log was cleared before Start, and only after
        // the driver has no requests left, so a change queued during the capture would be found
        // here.
        for (const std::string& line : Sim().ReceivedLines())
            EXPECT_NE(line.rfind("REFMODE ", 0), 0u) << line;
        // The record's copy of the settings names the mode it was captured in (written once
        // the amplifier's state is read).
        ASSERT_TRUE(WaitFor([&] { return Exists(Record(index, "Config.ini")); }));
        EXPECT_EQ(KeyLines(capture_test::readFile(Record(index, "Config.ini")), {"ReferenceMode="}),
                  std::vector<std::string>{"ReferenceMode=" + std::to_string(mode)});
    }
}

INSTANTIATE_TEST_SUITE_P(, DualModeCapture, ::testing::Values(1, 2), ModeName);

class SlowLineCapture : public ModeCapture
{
};

// The buffer fills while the first live read is still unanswered. The live loop then gets two
// points, and the other six must be filled in from the dump, or with NaN for curves the amplifier
// does not store.
TEST_P(SlowLineCapture, PointsTheLiveReadingDidNotReachComeFromTheDumpAndTheLogSaysHowMany)
{
    const int mode = GetParam();
    std::string said = "2 of 8 points were read live; the last 6 come from the curves read at "
                       "the end";
    if (mode != 0) {
        TickSecondChannel({&MainWindowForm::CaptureX2CheckBox, &MainWindowForm::CaptureY2CheckBox});
        ASSERT_FALSE(HasFatalFailure());
        said += ", without X2 and Y2 (NaN in those points: the amplifier does not store them)";
    }
    // The held reply is released, never waited out.
    SetReplyTimeout(60000);
    // The first live point's reply comes once every point is stored and the acquisition has
    // ended; the live loop reads one more as it sees the end.
    Sim().HoldReplies("?");
    Start();
    ASSERT_TRUE(WaitFor([&] { return lia.WaitForHeldReplies(1, 0); }, 60000));
    // One simulated second is far more than the 8 * 10 ms the buffer needs, so the acquisition
    // ends while the window still waits for its first reply.
    Sim().StepTime(1.0);
    ASSERT_EQ(Sim().AcquisitionState(), 0);
    ASSERT_EQ(Sim().StoredPoints(), 8);
    ASSERT_TRUE(lia.ReleaseHeldReply());
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Sync/format")); }));
    WaitForTheCapturesEnd();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(LogCount(*window, said), 1u);
    for (const std::string& field : Fields) {
        const std::vector<float> live = readField(Record(0, "Async/"), field);
        const std::vector<float> dumped = readField(Record(0, "Sync/"), field);
        ASSERT_EQ(live.size(), 8u) << field;
        ASSERT_EQ(dumped.size(), 8u) << field;
        // Compared for equality and without a tolerance: from the third point on, the live record
        // holds the very values of the dump. The first two were read live and are left out.
        for (size_t k = 2; k < 8; ++k)
            EXPECT_EQ(live[k], dumped[k]) << field << " point " << k;
    }
    if (mode != 0) {
        for (const char* field : {"X2_(Volts)", "Y2_(Volts)"}) {
            const std::vector<float> live = readField(Record(0, "Async/"), field);
            ASSERT_EQ(live.size(), 8u) << field;
            // Real numbers at 0 and 1, NaN from 2 on. Both directions are tested at once, so
            // neither a lost live value nor an invented one passes.
            for (size_t k = 0; k < 8; ++k)
                EXPECT_EQ(std::isnan(live[k]), k >= 2) << field << " point " << k;
        }
    }
    EXPECT_TRUE(capture_test::holdsEveryShownValue(*Form().Plot));
}

INSTANTIATE_TEST_SUITE_P(, SlowLineCapture, ::testing::Values(0, 1, 2), ModeName);

// ---- continuous captures, Stop, curve values, the plotting program ------------------

TEST_F(CaptureTest, AContinuousCaptureRecordsEveryPointUntilStopAndTheBufferItHolds)
{
    // Runs past the size of the ring. The Async record must hold all 20 points taken, the Sync
    // record the last 8 that the ring still has.
    Form().CaptureRecordModeComboBox->setCurrentIndex(3);
    Start();
    const size_t points = 20; // two and a half sweeps of the 8-point ring
    while (Delivered() < points) {
        const size_t before = Delivered();
        // StoredSoFar is compared here and not the simulator's StoredPoints, which StoreAndDeliver
        // uses: beyond the first sweep the total has to include the completed sweeps, or it would
        // fall behind the delivered count.
        for (int step = 0; step < 40 && StoredSoFar() <= before; ++step)
            Sim().StepTime(IntervalMs / 4000.0);
        ASSERT_GT(StoredSoFar(), before);
        ASSERT_TRUE(WaitFor([&] { return Delivered() > before; })) << before;
    }
    EXPECT_EQ(Delivered(), points);
    EXPECT_EQ(Form().CaptureProgressBar->value(), 100); // the buffer is full
    EXPECT_EQ(StatusText(*window), "Status: Capturing data...");
    Form().CaptureRecordStopButton->click();
    ASSERT_TRUE(WaitFor([&] { return Form().ExperimentIndexSpinBox->value() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Sync/format")); }));
    ASSERT_TRUE(WaitFor([&] { return StatusText(*window) == "Status: ok"; }));
    EXPECT_EQ(Form().CaptureProgressBar->value(), 0);
    const float tolerance[] = {2e-4f, 0.011f, 2e-4f};
    for (size_t i = 0; i < Fields.size(); ++i) {
        const std::vector<float> live = readField(Record(0, "Async/"), Fields[i]);
        ASSERT_EQ(live.size(), points) << Fields[i];
        // The Sync record holds the ring as the amplifier has it, oldest point first: the
        // last eight points taken.
        const std::vector<float> ring = readField(Record(0, "Sync/"), Fields[i]);
        ASSERT_EQ(ring.size(), 8u) << Fields[i];
        // The ring's first value belongs to live point 12 (20 - 8 + 0) and its last to point 19.
        // An unrotated ring would start at another point and fail against the live values.
        for (size_t k = 0; k < ring.size(); ++k)
            EXPECT_NEAR(ring[k], live[points - 8 + k], tolerance[i]) << Fields[i] << " " << k;
    }
}

// A capture whose live reads all went unanswered is judged by its dump, which here
// outlasts Stop's wait for the capture job: its curves belong to the stopped capture's
// folder, and Start gives no new folder until they are written.
TEST_F(CaptureTest, StartWaitsUntilTheStoppedCapturesCurvesAreWritten)
{
    // Continuous mode is used because its Stop is followed by a dump. With no live point
    // delivered, the window cannot know before that dump ends whether the folder is to be kept.
    Form().CaptureRecordModeComboBox->setCurrentIndex(3);
    StartWithUnansweredPoints(3);
    ASSERT_FALSE(HasFatalFailure());
    SetReplyTimeout(60000);
    // The first curve's dump comes only once the second Start has been refused.
    Sim().HoldReplies("DC");
    Form().CaptureRecordStopButton->click(); // waits for the job, and gives up before it ends
    ASSERT_TRUE(Form().CaptureRecordStartButton->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return lia.WaitForHeldReplies(1, 0); }, 60000));
    ASSERT_TRUE(AppTest::DeliverQueued(window.get())); // the end of acquisition
    answerer.seen.clear();
    // Start is enabled again, so the click gets through and the refusal has to come from Start
    // itself: one box, and no folder for index 1.
    Form().CaptureRecordStartButton->click();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_NE(answerer.seen[0].find("The last capture is still ending"), std::string::npos)
        << answerer.seen[0];
    EXPECT_TRUE(Exists(Record(0, "Async/format")));
    EXPECT_FALSE(Exists(Record(1, "")));

    // Lets the dump go on. The curves must land in folder 0, and only then may the index move to
    // 1.
    ASSERT_TRUE(lia.ReleaseHeldReply());
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Sync/format")); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return Form().ExperimentIndexSpinBox->value() == 1; }));
    EXPECT_EQ(readField(Record(0, "Sync/"), "X_(Volts)").size(), 3u);
    EXPECT_FALSE(LogHas(*window, "Nothing was captured"));
    // Stop freed the buttons already: the job's end is what the next Start waits for.
    ASSERT_TRUE(WaitFor([&] {
        Vyr::SR7265& d = *window->io->driver;
        return (d.JobRequests() & Vyr::SR7265::CaptureRequest) == 0 &&
               d.GetCaptureThread().CurrentJobId() == 0;
    }));
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    // Back to 2 s, the time-out the session was opened with, and to the mode that ends by itself,
    // as the following capture needs.
    SetReplyTimeout(2000);
    Form().CaptureRecordModeComboBox->setCurrentIndex(0);
    ExpectAFollowingCaptureWorks();
    EXPECT_EQ(readField(Record(0, "Sync/"), "X_(Volts)").size(), 3u);
}

// Stop's events, and the stopped capture's end, are still queued when Start is pressed:
// the new capture begins after them, in a folder of its own.
TEST_F(CaptureTest, AStartPressedRightAfterStopBeginsOnceTheStoppedCaptureHasEnded)
{
    Start();
    ASSERT_TRUE(StoreAndDeliver(3));
    Form().CaptureRecordStopButton->click();
    answerer.seen.clear();
    // Nothing is waited for between Stop and this Start, so the first capture's closing events may
    // still be queued. Start has to work through them before it picks the folder.
    Start();
    // The text after << is evaluated only if the expectation fails, and `seen` then has a first
    // entry; with an empty list front() is not called.
    EXPECT_TRUE(answerer.seen.empty()) << answerer.seen.front();
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 1);
    // Delivered() now counts the new capture from zero. Checking the buttons in mid-run shows that
    // the stopped capture's late end has not freed them for a capture still running.
    ASSERT_TRUE(StoreAndDeliver(5));
    EXPECT_FALSE(Form().CaptureRecordStartButton->isEnabled());
    EXPECT_TRUE(Form().CaptureRecordStopButton->isEnabled());
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    EXPECT_EQ(readField(Record(0, "Async/"), "X_(Volts)").size(), 3u);
    EXPECT_FALSE(Exists(Record(0, "Sync/format")));
    EXPECT_EQ(readField(Record(1, "Async/"), "X_(Volts)").size(), 8u);
    EXPECT_EQ(readField(Record(1, "Sync/"), "X_(Volts)").size(), 8u);
}

// Stop must bring back the idle look, "ok" and empty bars, for a capture and then for a sweep.
// After a capture that fills its buffer the bar stays at 100 instead.
TEST_F(CaptureTest, StopResetsTheStatusAndTheProgress)
{
    Start();
    ASSERT_TRUE(StoreAndDeliver(3));
    ASSERT_TRUE(WaitFor([&] { return StatusText(*window) == "Status: Capturing data..."; }));
    EXPECT_EQ(Form().CaptureProgressBar->value(), 37);
    Form().CaptureRecordStopButton->click();
    EXPECT_TRUE(WaitFor([&] {
        return StatusText(*window) == "Status: ok" && Form().CaptureProgressBar->value() == 0 &&
               Form().ConfigureProgressBar->value() == 0;
    }));

    // A sweep stopped part-way.
    MainWindowForm& f = Form();
    f.SweepFreqStartEdit->setText("100");
    f.SweepFreqStopEdit->setText("200");
    f.SweepFreqStepEdit->setText("10");
    f.SweepFreqRadixComboBox->setCurrentIndex(1);
    f.SweepStepComboBox->setCurrentIndex(0);
    f.SweepStepRateEdit->setText("0.2");
    f.SweepStartButton->click();
    ASSERT_TRUE(WaitFor([&] {
        // The condition itself moves the clock on at each poll. The sweep's steps run on simulated
        // time, so without this it would stay at its first step and the wait would run out.
        Sim().StepTime(0.1);
        return StatusText(*window) == "Status: Sweeping..." && f.ConfigureProgressBar->value() > 0;
    }));
    f.SweepStopButton->click();
    EXPECT_TRUE(WaitFor([&] {
        return StatusText(*window) == "Status: ok" && f.ConfigureProgressBar->value() == 0;
    }));
}

// Follows the buttons and the bar through three states: a finished capture, one that waits for its
// trigger, and one cut off by the loss of the amplifier.
TEST_F(CaptureTest, StopAndTheBarShowOnlyACaptureThatRuns)
{
    MainWindowForm& f = Form();
    EXPECT_TRUE(f.CaptureRecordStartButton->isEnabled());
    EXPECT_FALSE(f.CaptureRecordStopButton->isEnabled()) << "no capture runs at start";
    Start();
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return f.CaptureRecordStartButton->isEnabled(); }));
    EXPECT_EQ(f.CaptureProgressBar->value(), 100);

    // A complete set waiting for its trigger has taken nothing yet.
    f.CaptureRecordModeComboBox->setCurrentIndex(1);
    Start();
    // The capture counts as running although no trigger has come, so the status says so while the
    // bar stays at 0.
    ASSERT_TRUE(WaitFor([&] { return StatusText(*window) == "Status: Capturing data..."; }));
    EXPECT_EQ(f.CaptureProgressBar->value(), 0);
    Sim().TriggerInput();
    ASSERT_TRUE(StoreAndDeliver(3));
    EXPECT_EQ(f.CaptureProgressBar->value(), 37);

    // The amplifier goes: nothing runs any more, and the bar says so.
    lia.Stop();
    ASSERT_TRUE(WaitFor([&] { return !window->io->driver->IsOpen(); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return f.CaptureProgressBar->value() == 0; }));
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    EXPECT_EQ(f.CaptureProgressBar->value(), 0);
    EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
    // The bars are reset as after a Stop, but the status must not be: "ok" would hide the message
    // about the lost connection.
    EXPECT_NE(StatusText(*window), "Status: ok") << "the loss stays said";
}

// A capture stopped before its first point leaves nothing behind: its folder is removed, the index
// stays, and no plotting program is started for it.
TEST_F(CaptureTest, ATriggeredCaptureStoppedBeforeItBeganIsNotPlotted)
{
    capture_test::writeStub(stub, stubLog, 30); // a plotting program that stays
    Form().CaptureRecordModeComboBox->setCurrentIndex(1);
    Start();
    // The capture job runs, waiting for the trigger that never comes.
    ASSERT_TRUE(WaitFor([&] { return StatusText(*window) == "Status: Capturing data..."; }));
    Form().CaptureRecordStopButton->click();
    // Nothing of it is kept: no folder, and the next capture takes the same index.
    ASSERT_TRUE(WaitFor([&] {
        return LogHas(*window, "Nothing was captured: the empty record folder Data/Test000/ is "
                               "removed.");
    }));
    EXPECT_FALSE(Exists(Record(0, "")));
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 0);
    EXPECT_EQ(window->asyncDataset.runningProcessId(), 0);
    EXPECT_EQ(window->syncDataset.runningProcessId(), 0);
    EXPECT_TRUE(capture_test::readFile(stubLog).empty());
}

// After the loss the amplifier can no longer be asked. The record's copy and the settings file
// written at exit must both hold the values last read, not defaults or blanks.
TEST_F(CaptureTest, AnAmplifierLostMidCaptureLeavesItsLastKnownStateInTheCopies)
{
    Form().PlotGroupBox->setChecked(false);
    // Entries that describe the amplifier and not the page. Those without an equals sign stand for
    // a group of entries with that beginning, which is why at least as many lines as keys are
    // expected.
    const std::vector<std::string> keys = {
        "Harmonic",   "Sensitivity", "TimeConstant", "Slope",        "ReferencePhase",
        "Amplitude=", "Frequency=",  "Dac",          "AcGain=",      "Adc3Time=",
        "Channel",    "Model=",      "Firmware=",    "VoltageMode=", "SweepStepRate="};
    Start();
    // The state as the amplifier holds it, read while it answers.
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, data / "known.ini", false));
    const std::vector<std::string> known =
        KeyLines(capture_test::readFile(data / "known.ini"), keys);
    ASSERT_GE(known.size(), keys.size());
    ASSERT_TRUE(StoreAndDeliver(3));
    lia.Stop();
    ASSERT_TRUE(WaitFor([&] { return !window->io->driver->IsOpen(); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
    EXPECT_EQ(KeyLines(capture_test::readFile(Record(0, "Config.ini")), keys), known);
    {
        // The braces end the lock before the window is destroyed: closing it writes these same
        // settings, and the guard must not outlive the object it locks.
        const auto guard = window->io->settings.Lock();
        EXPECT_EQ(window->io->settings.Harmonic[0], 1);
        EXPECT_EQ(window->io->settings.Model, "7265");
    }
    window.reset(); // Exit writes the settings file
    EXPECT_EQ(KeyLines(workspace.ReadSettings(), keys), known);
}

struct GoingCase
{
    const char* name;
    bool closes; // else it falls silent: no reply, and no serial poll answered
    const char* loss;
};

void PrintTo(const GoingCase& c, std::ostream* os)
{
    *os << c.name;
}

class AmplifierGoing : public CaptureTest, public ::testing::WithParamInterface<GoingCase>
{
};

// The amplifier goes while the capture waits for a reply to "M". In one case the connection is
// cut, in the other it merely stops answering. Both must end the capture with its three points
// kept, and each gives its own reason in the log.
TEST_P(AmplifierGoing, WhileTheCaptureWaitsForItEndsTheCaptureAndClosesTheSession)
{
    const GoingCase c = GetParam();
    Form().PlotGroupBox->setChecked(false);
    Start();
    ASSERT_TRUE(StoreAndDeliver(3));
    // A read that waits for the held reply ends only when the connection goes; the silent
    // amplifier's reads each wait out a time-out.
    SetReplyTimeout(c.closes ? 60000 : 1000);
    if (!c.closes)
        lia.Transport().WithholdStatus(true);
    Sim().HoldReplies("M");
    // Once the simulator holds a reply to "M", the capture is known to be waiting inside that
    // read, and the amplifier can be taken away at that point.
    ASSERT_TRUE(WaitFor([&] { return lia.WaitForHeldReplies(1, 0); }, 60000));
    if (c.closes)
        lia.Transport().ShutHislipSynchronousChannels(); // its serial poll still answered
    else
        lia.Transport().WithholdReplies(true); // the held reply too, at the next line
    // The long limit is for the silent amplifier: it counts as gone only after three unanswered
    // status reads, and each must first run into its time-out.
    ASSERT_TRUE(WaitFor([&] { return !window->io->driver->IsOpen(); }, 60000));
    EXPECT_TRUE(WaitFor([&] { return LogHas(*window, std::string(c.loss) + "."); }));
    EXPECT_TRUE(LogHas(*window, "Capture stopped: no valid reply to \"M\""));
    EXPECT_TRUE(Form().OpenButton->isEnabled());
    EXPECT_TRUE(Form().CaptureRecordStartButton->isEnabledTo(Form().CaptureTab));
    // The points recorded before are kept; the settings copy is written once the
    // amplifier's state is read.
    ASSERT_TRUE(WaitFor([&] { return Form().ExperimentIndexSpinBox->value() == 1; }));
    EXPECT_EQ(readField(Record(0, "Async/"), "X_(Volts)").size(), 3u);
    EXPECT_TRUE(WaitFor([&] { return Exists(Record(0, "Config.ini")); }));
    EXPECT_FALSE(Exists(Record(0, "Sync/format")));
    // Status answers are given again before the fixture is taken down. In the case that closes the
    // connection they were not withheld, and this changes nothing.
    lia.Transport().WithholdStatus(false);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AmplifierGoing,
    ::testing::Values(GoingCase{"Closes", true, "Connection to the instrument lost"},
                      GoingCase{"FallsSilent", false,
                                "The instrument did not answer 3 status reads in a row"}),
    [](const ::testing::TestParamInfo<GoingCase>& info) { return std::string(info.param.name); });

struct CurveKind
{
    QCheckBox* MainWindowForm::*box;
    const char* field;
    const char* reading; // the amplifier's query
    float tolerance;     // a step of the curve's word
};

// The parameter chooses the transfer of the curves: true for binary, false for text. Both must
// give the same physical values.
class CurveValues : public CaptureTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUpCurves()
    {
        Vyr::Sim7265::Signal signal = Sim().GetSignal();
        // The third input is given a count and not a voltage. It is read with "ADC 3" as a whole
        // number, hence its tolerance of 0.5 in the table.
        signal.adc = {1.0, -2.5, 1234.0};
        Sim().SetSignal(signal);
        Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            // In millivolts: the DAC curves must come out as 1.5 V and -0.75 V. The negative value
            // also shows whether the sign survives the conversion.
            s.dacMilli = {1500, -750, 0, 0};
            s.eventMarker = 7;
        });
        for (const CurveKind& kind : Kinds)
            (Form().*kind.box)->setChecked(true);
        Form().CaptureBinaryCheckBox->setChecked(GetParam());
    }

    static const std::vector<CurveKind> Kinds;
};

using F = MainWindowForm;
// The tolerances follow the coarseness of each curve's stored word: 1.1e-3 where a step is a
// millivolt, 0.011 for degrees. The event marker is a whole number and must match exactly.
const std::vector<CurveKind> CurveValues::Kinds = {
    {&F::CaptureXCheckBox, "X_(Volts)", "X.", 2e-4f},
    {&F::CaptureYCheckBox, "Y_(Volts)", "Y.", 2e-4f},
    {&F::CaptureMagCheckBox, "Mag_(Volts)", "MAG.", 2e-4f},
    {&F::CapturePhaseCheckBox, "Phase_(Degrees)", "PHA.", 0.011f},
    {&F::CaptureAdc1CheckBox, "Adc1_(Volts)", "ADC. 1", 1.1e-3f},
    {&F::CaptureAdc2CheckBox, "Adc2_(Volts)", "ADC. 2", 1.1e-3f},
    {&F::CaptureAdc3CheckBox, "Adc3_(Volts)", "ADC 3", 0.5f},
    {&F::CaptureDac1CheckBox, "Dac1_(Volts)", "DAC. 1", 1.1e-3f},
    {&F::CaptureDac2CheckBox, "Dac2_(Volts)", "DAC. 2", 1.1e-3f},
    {&F::CaptureNoiseCheckBox, "Noise_(Volts)", "NN.", 2e-4f},
    {&F::CaptureRatioCheckBox, "Ratio_(X_Adc1)", "RT.", 2e-4f},
    {&F::CaptureLogRatioCheckBox, "LogRatio_(LogX_Adc1)", "LR.", 4e-4f},
    {&F::CaptureEventCheckBox, "Event_(Event)", "EVENT", 0.0f},
    {&F::CaptureRefOscCheckBox, "Ref_(Hz)", "FRQ.", 2e-3f},
};

// Compares both records with the amplifier's own reading of the quantity, so a wrong scale or a
// mixed-up column shows whichever of the two it is in.
TEST_P(CurveValues, EveryCurveKindIsRecordedAsTheAmplifierReadsIt)
{
    SetUpCurves();
    Start();
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Sync/format")); }));
    for (const CurveKind& kind : Kinds) {
        // Asked of the simulator after the capture. The settings and the input levels have not
        // changed since, so one reading serves for all eight points.
        const std::string reply = Sim().Execute(kind.reading).data;
        const float reading = std::stof(reply);
        for (const char* record : {"Async/", "Sync/"}) {
            const std::vector<float> values = readField(Record(0, record), kind.field);
            ASSERT_EQ(values.size(), 8u) << kind.field << " " << record;
            for (float v : values)
                EXPECT_NEAR(v, reading, kind.tolerance) << kind.field << " " << record;
        }
    }
    EXPECT_FALSE(LogHas(*window, "clipped"));
}

// 40 V is 40000 mV, above the 32767 that a signed 16-bit word can hold, so the dumped points stand
// at 32.767 V. The log must name the curve and its number of points in one line.
TEST_P(CurveValues, AClippedCurveIsReportedOnce)
{
    SetUpCurves();
    Vyr::Sim7265::Signal signal = Sim().GetSignal();
    signal.adc[0] = 40.0; // beyond what a word of millivolts holds
    Sim().SetSignal(signal);
    Start();
    ASSERT_TRUE(StoreAndDeliver(8));
    ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return Exists(Record(0, "Sync/format")); }));
    EXPECT_EQ(LogCount(*window, "Curves clipped at the limit of the instrument's 16-bit word: "
                                "Adc1 (8 of 8 points)"),
              1u);
    // Counts every line with the word, so a second report, or one for a curve that was not
    // clipped, would fail here.
    EXPECT_EQ(LogCount(*window, "clipped"), 1u);
    for (float v : readField(Record(0, "Sync/"), "Adc1_(Volts)"))
        EXPECT_NEAR(v, 32.767f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(, CurveValues, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

// Three ways for the program to be unusable: a path that does not exist, a bare name that the
// search path lacks, and a file that is something else. In each the capture runs and is recorded
// as usual.
TEST_F(CaptureTest, APlottingProgramThatCannotBeFoundIsLoggedAndShownOncePerCapture)
{
    std::ofstream(data / "notes.txt") << "not a program";
    const std::pair<std::string, std::string> cases[] = {
        {data / "missing/kst2", "\" does not exist: the record is not plotted."},
        {"no-such-kst2", "\" was not found on the search path: the record is not plotted."},
        {data / "notes.txt", "\" is not the plotting program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Form().KstEdit->setText(QString::fromStdString(c.first));
        const int index = Form().ExperimentIndexSpinBox->value();
        Start();
        ASSERT_TRUE(StoreAndDeliver(8));
        ASSERT_TRUE(WaitFor([&] { return Form().CaptureRecordStartButton->isEnabled(); }));
        ASSERT_TRUE(WaitFor([&] { return Exists(Record(index, "Sync/format")); }));
        // The second half of each case begins with the closing quote, so this gives the name in
        // quotes followed by the reason. Two records are made per capture, yet the line must
        // appear once.
        const std::string text = "\"" + c.first + c.second;
        EXPECT_EQ(LogCount(*window, text), 1u);
        // In the status line, where the user is.
        EXPECT_EQ(StatusText(*window).rfind("Status: ", 0), 0u) << StatusText(*window);
        EXPECT_NE(StatusText(*window).find(text), std::string::npos) << StatusText(*window);
    }
    EXPECT_TRUE(capture_test::readFile(stubLog).empty());
}

// ---- the page's smaller slots ----------------------------------------------------------

/// A window without an amplifier: the page's slots need none.
class CapturePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile());
        // The box that reports the missing amplifier is waited for and then forgotten, so that it
        // cannot turn up later in a test that counts boxes.
        ASSERT_TRUE(WaitFor([&] { return answerer.Saw("Instrument disconnected."); }));
        answerer.seen.clear();
    }
    MainWindowForm& Form() { return *window->form; }

    Workspace workspace;
    Answerer answerer;
    std::unique_ptr<MainWindow> window;
};

// Ticks each set of boxes from a clean slate and checks the mask, the limit and the title of the
// length group together, since all three are derived from the same boxes.
TEST_F(CapturePageTest, TheMaskAndTheLengthLimitFollowTheChannelBoxes)
{
    struct MaskCase
    {
        std::vector<QCheckBox * MainWindowForm::*> boxes;
        unsigned mask;
        unsigned max;
    };
    using F = MainWindowForm;
    // The limit is 32768 divided by the number of bits in the mask, rounded down. 0x1B has four
    // bits and gives 8192; 0x417 has five and gives 6553. X, Y, Mag and Noise bring the
    // sensitivity bit 0x10 along, while Phase needs none.
    const MaskCase cases[] = {
        {{&F::CaptureXCheckBox}, 0x11, 16384},
        {{&F::CaptureXCheckBox, &F::CaptureYCheckBox, &F::CapturePhaseCheckBox}, 0x1B, 8192},
        {{&F::CaptureRefOscCheckBox}, 0xC000, 16384},
        {{&F::CaptureXCheckBox, &F::CaptureYCheckBox, &F::CaptureMagCheckBox,
          &F::CaptureNoiseCheckBox},
         0x417,
         6553},
        {{&F::CapturePhaseCheckBox}, 0x8, 32768},
        {{&F::CaptureNoiseCheckBox}, 0x410, 16384},
        {{&F::CaptureX2CheckBox}, 0x110000, 16384},
        {{&F::CapturePhase2CheckBox}, 0x80000, 32768},
        {{&F::CaptureMag2CheckBox, &F::CaptureAdc3CheckBox, &F::CaptureEventCheckBox},
         0x142080,
         8192},
        {{&F::CaptureAdc1CheckBox, &F::CaptureAdc2CheckBox, &F::CaptureDac1CheckBox,
          &F::CaptureDac2CheckBox, &F::CaptureRatioCheckBox, &F::CaptureLogRatioCheckBox,
          &F::CaptureY2CheckBox},
         0x121B60,
         4096},
    };
    for (const MaskCase& c : cases) {
        for (QCheckBox* box : Form().SourcesGroupBox->findChildren<QCheckBox*>())
            box->setChecked(false);
        for (auto member : c.boxes)
            (Form().*member)->setChecked(true);
        EXPECT_EQ(window->captureChannelMask(), c.mask);
        EXPECT_EQ(window->maxCaptureSamples(), c.max) << std::hex << c.mask;
        EXPECT_EQ(Form().CaptureRecordLengthGroupBox->title().toStdString(),
                  "Length (" + std::to_string(c.max) + " max)");
    }
}

// A number that is too large is cut to the limit with a box, while a text that is no usable length
// is replaced by the stored one and explained in the status line without a box.
TEST_F(CapturePageTest, LeavingTheLengthEditLimitsItToTheBuffer)
{
    Form().CaptureXCheckBox->setChecked(true); // 16384 at most
    // "040000" must be read as forty thousand and cut; taken as octal it would be exactly 16384
    // and pass. The refused texts go back to 150 even after 16384 was accepted, so leaving the
    // field does not change the stored length.
    const struct
    {
        const char* text;
        const char* after;
        bool limited;
        const char* refusal; // in the status line; null when taken
    } cases[] = {
        {"16384", "16384", false, nullptr},
        {"016384", "016384", false, nullptr},
        {"16385", "16384", true, "Capture limited to 16384 samples."},
        {"040000", "16384", true, "Capture limited to 16384 samples."},
        {"-1", "150", false, "Capture length must be at least 1 sample; kept 150."},
        {"0", "150", false, "Capture length must be at least 1 sample; kept 150."},
        {"0x4000", "150", false,
         "Capture length: \"0x4000\" is hexadecimal: only decimal numbers are taken; kept 150."},
        {"letters", "150", false, "Capture length: \"letters\" is not a number; kept 150."},
        {"12 samples", "150", false,
         "Capture length: \"12 samples\" is not a number (\" samples\" after 12); kept 150."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        answerer.seen.clear();
        // Puts a known text in the status line first, so a refusal left from the round before is
        // not taken for this round's.
        window->setStatus("ok");
        Form().CaptureRecordLengthEdit->setText(c.text);
        emit Form().CaptureRecordLengthEdit->editingFinished();
        EXPECT_EQ(Form().CaptureRecordLengthEdit->text().toStdString(), c.after);
        EXPECT_EQ(answerer.Saw("Capture limited to 16384 samples."), c.limited);
        EXPECT_EQ(answerer.seen.size(), c.limited ? 1u : 0u);
        const QLabel* status =
            Form().statusBar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text().toStdString(),
                  std::string("Status: ") + (c.refusal != nullptr ? c.refusal : "ok"));
    }
    // A later change of channels only retitles the group.
    Form().CaptureRecordLengthEdit->setText("16384");
    // Y adds a third curve beside X and the sensitivity, so the limit falls to 32768 / 3 = 10922.
    // The 16384 already typed is left alone at this point.
    Form().CaptureYCheckBox->setChecked(true);
    EXPECT_EQ(Form().CaptureRecordLengthEdit->text().toStdString(), "16384");
    EXPECT_EQ(Form().CaptureRecordLengthGroupBox->title().toStdString(), "Length (10922 max)");
}

// Leaving the name field without a change must keep the index; a different name starts again at 0.
// The stored name is the yardstick, not whether the signal was raised.
TEST_F(CapturePageTest, ANewExperimentNameRestartsTheIndex)
{
    Form().ExperimentEdit->setText("Test");
    Form().ExperimentIndexSpinBox->setValue(7);
    emit Form().ExperimentEdit->editingFinished(); // the stored name
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 7);
    Form().ExperimentEdit->setText("Run");
    emit Form().ExperimentEdit->editingFinished();
    EXPECT_EQ(Form().ExperimentIndexSpinBox->value(), 0);
    const auto guard = window->io->settings.Lock();
    EXPECT_EQ(window->io->settings.ExpName, "Run");
}

// Tab 0 must leave the plot as it is, which the label "before" and the range 0 to 1 serve to show.
// Tab 2 then sets the label and fits both axes to the data.
TEST_F(CapturePageTest, DoubleClickingATabOtherThanConnectRescalesThePlot)
{
    QCustomPlot& plot = *Form().Plot;
    plot.clearGraphs();
    plot.yAxis->setLabel("before");
    plot.xAxis->setRange(0, 1);
    QCPGraph* graph = plot.addGraph();
    // The graph is hidden and still has to be counted in the new ranges: 10 to 20 and -3 to 5 can
    // come from nowhere else.
    graph->setVisible(false);
    graph->addData(QVector<double>{10, 20}, QVector<double>{-3, 5});
    emit Form().MainTab->tabBarDoubleClicked(0);
    EXPECT_EQ(plot.yAxis->label().toStdString(), "before");
    EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, 1.0);
    emit Form().MainTab->tabBarDoubleClicked(2);
    EXPECT_EQ(plot.yAxis->label().toStdString(), "Amplitude");
    EXPECT_DOUBLE_EQ(plot.xAxis->range().lower, 10.0);
    EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, 20.0);
    EXPECT_DOUBLE_EQ(plot.yAxis->range().lower, -3.0);
    EXPECT_DOUBLE_EQ(plot.yAxis->range().upper, 5.0);
}

// A cancelled dialog must leave the field untouched; a chosen file goes into the field and into
// the settings.
TEST_F(CapturePageTest, BrowsingSetsThePlottingProgramOnlyWhenAFileIsChosen)
{
    TempFolder folder;
    const std::string program = folder / "tools/kst2.exe";
    capture_test::writeStub(program, folder / "log", 0);
    Form().KstEdit->setText(QString::fromStdString(folder / "tools/old.exe"));

    // The Answerer's `file` is still empty, so it cancels. It has by then noted the folder the
    // dialog opened in, which must be that of the program named in the field, and the dialog's
    // name patterns.
    emit Form().BrowseKstButton->clicked(false); // cancelled
    EXPECT_EQ(WithoutSlash(answerer.startFolder), WithoutSlash(folder / "tools"));
    EXPECT_EQ(Form().KstEdit->text().toStdString(), folder / "tools/old.exe");
    // The installed program has no ".exe"; the dialog must still list it.
    EXPECT_TRUE(QDir::match(answerer.patterns, QStringLiteral("kst2")));
    EXPECT_TRUE(QDir::match(answerer.patterns, QStringLiteral("kst2.exe")));

    answerer.file = program;
    emit Form().BrowseKstButton->clicked(false);
    EXPECT_EQ(Form().KstEdit->text().toStdString(), program);
    const auto guard = window->io->settings.Lock();
    EXPECT_EQ(window->io->settings.Kst, program);
}

} // namespace

} // namespace test_capture_control
