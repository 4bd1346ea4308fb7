// The window answers while it talks to the amplifier at length: File > Save's read of the
// state, the read for a capture's "Config.ini", the lines of a Sweep capture's sweep and a
// Close pressed while the state is read. Each read is held at a reply of the simulated
// amplifier (the sweep's lines behind a bus that another exchange holds) while the test
// checks that the event loop runs: a timer fires and the click on a tab that it makes is
// handled. Then what was asked for follows: the file with the amplifier's state, the lines
// in their order, a closed session on the page it was on.
#include "CaptureTestSupport.h"
#include "FrontPanelTestSupport.h"
#include "framework/instruments/sr7265/SR7265Threads.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>
#include <memory>

namespace test_window_answers {

using AppTest::WaitFor;
using front_panel_test::Lines;

class WindowAnswersTest : public front_panel_test::FrontPanelTest
{
protected:
    /// A timer fires and, from it, a click on another tab of MainTab (the Connect or the
    /// Experiment page: neither polls, so no line goes out) is handled.
    void ExpectTheWindowAnswers()
    {
        QTabWidget* tabs = Form().MainTab;
        const int other = tabs->currentIndex() == 2 ? 0 : 2;
        const auto fired = std::make_shared<bool>(false);
        QTimer::singleShot(0, tabs, [tabs, other, fired] {
            *fired = true;
            tabs->setCurrentIndex(other);
        });
        EXPECT_TRUE(WaitFor([&] { return *fired && tabs->currentIndex() == other; }));
    }

    /// The Capture page set for a capture of X until its buffer is full, long enough to be
    /// stopped part-way (no dump follows, so no line but the state read's).
    MainWindowForm& LongCapture()
    {
        MainWindowForm& f = Form();
        f.MainTab->setCurrentWidget(f.CaptureTab);
        f.PlotGroupBox->setChecked(false);
        f.CaptureXCheckBox->setChecked(true);
        f.CaptureRecordModeComboBox->setCurrentIndex(0);
        f.CaptureRecordLengthEdit->setText("4000");
        f.CaptureRecordIntervalEdit->setText("5");
        return f;
    }

    /// Holds the next reply to mnemonic; HoldsIt waits until it is held.
    void Hold(const char* mnemonic)
    {
        held = lia.server.HeldReplies();
        lia.Sim().HoldReplies(mnemonic);
    }
    bool HoldsIt()
    {
        return WaitFor([&] { return lia.server.WaitForHeldReplies(held + 1, 0); }, 60000);
    }

    /// The busy box over the window's instrument work, while it is shown: its text.
    std::string WorkShown()
    {
        const QPointer<QProgressDialog>& box = window->workDialog;
        return box && box->isVisible() ? box->labelText().toStdString() : std::string();
    }

    bool Exists(const std::string& path) const { return Poco::File(path).exists(); }

    /// While alive, the Store File dialog gets path typed in and accepted.
    class SaveAnswer
    {
    public:
        explicit SaveAnswer(const std::string& path)
        {
            timer.setInterval(10);
            QObject::connect(&timer, &QTimer::timeout, [path] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr)
                    return;
                if (!AppTest::AcceptFileDialog(dialog, path))
                    ADD_FAILURE() << "the file dialog has no name field";
            });
            timer.start();
        }

    private:
        QTimer timer;
    };

    capture_test::TempFolder data;
    capture_test::WorkingFolder here{data.path};
    std::size_t held = 0;
};

TEST_F(WindowAnswersTest, SaveReadsTheStateWhileTheWindowAnswersAndWritesTheFileOnceItIsRead)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    // Changed beside the window: the file holds it only when the amplifier is read.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].harmonic = 3; });
    const std::string path = data / "Saved.ini";
    Hold("LTS"); // the last query of the read
    {
        SaveAnswer answer(path);
        Form().actionSave_Configuration->trigger();
    }
    ASSERT_TRUE(HoldsIt());
    EXPECT_EQ(WorkShown(), "Reading the amplifier's state for " + path + "...");
    ExpectTheWindowAnswers();
    EXPECT_FALSE(Exists(path)) << "written before the state was read";

    ASSERT_TRUE(lia.server.ReleaseHeldReply());
    ASSERT_TRUE(WaitFor([&] { return Exists(path); }));
    const std::string text = capture_test::readFile(path);
    EXPECT_NE(text.find("\nHarmonicField0=3\n"), std::string::npos) << text;
    EXPECT_TRUE(WaitFor([&] { return WorkShown().empty(); }));
    EXPECT_EQ(Form().EventLog->toPlainText().indexOf("did not answer"), -1);
}

TEST_F(WindowAnswersTest, ACapturesConfigIniIsReadWhileTheWindowAnswersAndWrittenOnceItIsRead)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = LongCapture();
    f.CaptureRecordStartButton->click();
    ASSERT_TRUE(WaitFor([&] {
        const auto& live = window->asyncDataset.series.series;
        return !live.empty() && live[0].count >= 2;
    }));
    const std::string copy = window->io->DataFolder("") + "Config.ini";
    // Changed on the amplifier during the capture: the copy has it as the acquisition ends.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].harmonic = 4; });
    Hold("LTS");
    f.CaptureRecordStopButton->click();
    ASSERT_TRUE(HoldsIt());
    EXPECT_EQ(WorkShown(), "Reading the amplifier's state for " + copy + "...");
    ExpectTheWindowAnswers();
    EXPECT_FALSE(Exists(copy)) << "written before the state was read";
    // A Start meanwhile waits for the copy: written after its set-up, it would describe it.
    lia.Sim().ClearLog();
    f.CaptureRecordStartButton->click();
    EXPECT_EQ(Received(), Lines{});

    ASSERT_TRUE(lia.server.ReleaseHeldReply());
    ASSERT_TRUE(WaitFor([&] { return Exists(copy); }));
    const std::string text = capture_test::readFile(copy);
    EXPECT_NE(text.find("\nHarmonicField0=4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCaptureRecordLength=4000\n"), std::string::npos) << text;
    // Then the Start pressed meanwhile: the next capture, in a folder of its own.
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().AcquisitionState() != 0; }));
    EXPECT_TRUE(WaitFor([&] { return WorkShown().empty(); }));
    f.CaptureRecordStopButton->click();
    EXPECT_EQ(Form().EventLog->toPlainText().indexOf("did not answer"), -1);
}

TEST_F(WindowAnswersTest, ASweepCapturesSweepLinesGoOutWhileTheWindowAnswers)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = LongCapture();
    f.SweepFreqStartEdit->setText("100");
    f.SweepFreqStopEdit->setText("200");
    f.SweepFreqStepEdit->setText("20");
    f.SweepFreqRadixComboBox->setCurrentIndex(1);
    f.SweepStepComboBox->setCurrentIndex(0);
    f.SweepStepRateEdit->setText("0.2");
    f.CaptureSweepCheckBox->setChecked(true);
    const auto has = [&](const char* line) {
        const Lines lines = Received();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    {
        // Another exchange holds the bus (this thread's own lines still go): the sweep's
        // lines wait for it, as they wait for a slow line's replies.
        Vyr::SR7265& driver = *window->io->driver;
        const Vyr::ScpiBase::IoLock bus(driver);
        f.CaptureRecordStartButton->click();
        EXPECT_TRUE(WaitFor([&] { return has("TD"); }));
        EXPECT_EQ(WorkShown(), "Setting up the sweep, please wait...");
        ExpectTheWindowAnswers();
        EXPECT_FALSE(has("FSTART. 100")) << "sent before the bus was free";
        EXPECT_FALSE(f.SweepStartButton->isEnabled());
        EXPECT_TRUE(f.SweepStopButton->isEnabled());
    }
    ASSERT_TRUE(WaitFor([&] { return has("SWEEP 1"); }));
    const Lines lines = Received();
    const auto at = [&](const char* line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("TD"), at("FSTART. 100"));
    EXPECT_LT(at("FSTART. 100"), at("FSTOP. 200"));
    EXPECT_LT(at("FSTOP. 200"), at("FSTEP. 20 1"));
    EXPECT_LT(at("FSTEP. 20 1"), at("SRATE. 0.2"));
    EXPECT_LT(at("SRATE. 0.2"), at("SWEEP 1"));
    EXPECT_TRUE(WaitFor([&] { return WorkShown().empty(); }));
    EXPECT_TRUE(WaitFor([&] { return lia.Sim().SweepState() == 1; }));
    f.CaptureRecordStopButton->click();
}

TEST_F(WindowAnswersTest, CloseDuringAStateReadEndsItAndTheWindowStaysOnItsPage)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Auto Phase, then the read of the state after it, which waits for its last reply.
    Hold("LTS");
    f.ReferencePhaseAutoButton->click();
    ASSERT_TRUE(HoldsIt());
    ExpectTheWindowAnswers();
    f.MainTab->setCurrentWidget(f.ConnectTab);
    const QString model = f.ModelLabel->text();
    lia.Sim().ClearLog();

    // Closed at once: the read ends, and nothing of it is shown.
    f.CloseButton->click();
    EXPECT_FALSE(window->io->driver->IsOpen());
    EXPECT_TRUE(f.OpenButton->isEnabled());
    Vyr::SR7265& d = *window->io->driver;
    ASSERT_TRUE(WaitFor([&] { return d.GetSupportThread().CurrentJobId() == 0; }));
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    EXPECT_EQ(Received(), Lines{});
    EXPECT_EQ(f.MainTab->currentWidget(), f.ConnectTab) << "moved by the read's end";
    const QString log = f.EventLog->toPlainText();
    EXPECT_EQ(log.indexOf("did not answer"), -1) << log.toStdString();
    EXPECT_TRUE(log.endsWith("Instrument disconnected.")) << log.toStdString();
    EXPECT_EQ(f.ModelLabel->text(), model);
    ExpectTheWindowAnswers();
}

} // namespace test_window_answers
