// What the status line shows, where the user sees it on every page: settings of the start
// and entries of a loaded file that could not be used, an open that failed, every refusal
// and error the window says in a box or the log (beside an overload that lasts), and no
// progress of an operation the user did not start.
#include "CaptureTestSupport.h"
#include "FrontPanelTestSupport.h"

#include <QCheckBox>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace test_status_line {

using AppTest::WaitFor;

class StatusLineTest : public front_panel_test::FrontPanelTest
{
};

TEST_F(StatusLineTest, ALoadedFilesUnusableEntriesAreNamedInTheLogAndShownInTheStatusLine)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = workspace.PathOf("junk.ini");
    std::ofstream(path) << "Frequency=abc\nNoSuchSetting=1\nAmplitude=0.25\n";
    window->loadConfiguration(path);
    const std::string said =
        "Status: Some entries of " + path + " could not be used; the log names them.";
    EXPECT_EQ(StatusLine(), said);
    // The load's own job ("Loading configuration...", the read back, "ok") leaves it.
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().oscAmplitudeMicro == 250000; }));
    Settle(500);
    EXPECT_EQ(StatusLine(), said);
    const QString log = Form().EventLog->toPlainText();
    EXPECT_TRUE(log.contains(
        QString::fromStdString(path + ": Oscillator frequency: \"abc\" is not a number")))
        << log.toStdString();
    EXPECT_TRUE(log.contains("NoSuchSetting"));
}

TEST_F(StatusLineTest, AFileLoadedWholeReplacesWhatTheStatusLineSaidOfTheLastOne)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string bad = workspace.PathOf("junk.ini");
    const std::string good = workspace.PathOf("good.ini");
    std::ofstream(bad) << "Frequency=abc\nAmplitude=0.25\n";
    std::ofstream(good) << "Amplitude=0.5\n";
    window->loadConfiguration(bad);
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().oscAmplitudeMicro == 250000; }));
    Settle(300);
    ASSERT_EQ(StatusLine(),
              "Status: Some entries of " + bad + " could not be used; the log names them.");
    window->loadConfiguration(good);
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().oscAmplitudeMicro == 500000; }));
    Settle(300);
    EXPECT_EQ(StatusLine(), "Status: ok");
}

TEST_F(StatusLineTest, UnusableStartUpSettingsStayInTheStatusLineOverTheOpensStateRead)
{
    Open(0, "CaptureRecordMode=9\n");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(StatusLine(), "Status: some settings could not be used (see the log)");
}

TEST_F(StatusLineTest, AnOpenThatFailsSaysWhyInTheStatusLine)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    Form().CloseButton->click();
    const std::string resource = lia.server.HislipResourceName();
    lia.server.Stop();
    Form().OpenButton->click();
    EXPECT_EQ(StatusLine(), "Status: Could not open " + resource +
                                ": VI_ERROR_RSRC_NFOUND: The resource is not present.");
}

TEST_F(StatusLineTest, TheStateReadAfterAnOpenShowsNoProgress)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    // The window shows the amplifier's state, and no operation the user did not start.
    EXPECT_EQ(Form().MainTab->currentWidget(), Form().ConfigureTab);
    EXPECT_EQ(Form().ConfigureProgressBar->value(), 0);
    // An operation of the user's shows its progress as before, and its end empties the bar.
    lia.Sim().SetStuckStatus(0); // the command is not reported done until the bar has moved
    Form().ReferencePhaseAutoButton->click();
    ASSERT_TRUE(WaitFor([&] { return Form().ConfigureProgressBar->value() > 0; }));
    lia.Sim().SetStuckStatus(-1);
    ASSERT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
    EXPECT_EQ(Form().ConfigureProgressBar->value(), 0);
}

TEST_F(StatusLineTest, FaultsAndTimeOutsAreShownInTheStatusLine)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    window->guarded("a slot", [] { throw std::runtime_error("boom"); });
    EXPECT_EQ(StatusLine(), "Status: Error in a slot: boom");
    // A fault on a worker thread reaches it through the controller.
    std::thread worker([&] { window->io->ReportFault("the poll", "boom"); });
    worker.join();
    EXPECT_TRUE(WaitFor([&] { return StatusLine() == "Status: Error in the poll: boom"; }));
    window->io->OnTimeout(Vyr::ProcessStatusEvent("X."));
    EXPECT_EQ(StatusLine(), "Status: Timeout error: no reply to \"X.\"");
}

TEST_F(StatusLineTest, EveryRefusalAndErrorIsInTheLogAndTheStatusLineAndItsBoxIfItHasOne)
{
    capture_test::TempFolder data;
    capture_test::WorkingFolder here{data.path};
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    f.MainTab->setCurrentWidget(f.CaptureTab);
    const auto channels = [&](std::initializer_list<QCheckBox*> on) {
        for (QCheckBox* box : f.SourcesGroupBox->findChildren<QCheckBox*>())
            box->setChecked(false);
        for (QCheckBox* box : on)
            box->setChecked(true);
    };
    const auto name = [&](const std::string& text) {
        f.ExperimentEdit->setText(QString::fromStdString(text));
        emit f.ExperimentEdit->editingFinished();
    };
    const auto start = [&] { f.CaptureRecordStartButton->click(); };
    struct Problem
    {
        const char* what;
        std::function<void()> act;
        std::string said; // the whole text, or its start (then a box says it whole)
        bool boxed;
    };
    const Problem problems[] = {
        {"Start without channels", [&] { channels({}), start(); },
         "Must select some channels first", true},
        {"Start with a ratio but no X", [&] { channels({f.CaptureRatioCheckBox}), start(); },
         "Must enable X channel if capturing Ratio", true},
        {"Start with a length past the buffer",
         [&] {
             channels({f.CaptureXCheckBox});
             f.CaptureRecordLengthEdit->setText("99999");
             start();
         },
         "Capture limited to 16384 samples.", true},
        {"Start with a name too long for a folder", [&] { name(std::string(300, 'n')), start(); },
         "The experiment name \"", true},
        {"Start with a file where the records' folder goes",
         [&] {
             name("Test");
             std::ofstream(data / "Data") << "not a folder";
             start();
         },
         "Cannot make the capture records in \"Data/", true},
        {"a configuration that cannot be written",
         [&] { AppTest::SaveConfiguration(*window, data / "missing/Setup.ini"); },
         "Could not write the configuration file " + (data / "missing/Setup.ini") + ": " +
             std::strerror(ENOENT) + ".",
         true},
        {"a state read the amplifier does not answer",
         [&] {
             lia.Sim().DropReplies("VER");
             window->io->driver->Interrogate("");
             WaitFor([&] { return StatusLine().find("did not answer") != std::string::npos; },
                     60000);
         },
         "The instrument did not answer while its state was read: the last known state is "
         "kept.",
         false},
        {"Start with no instrument open (the slot: its page is disabled while closed)",
         [&] {
             f.CloseButton->click();
             window->on_CaptureRecordStartButton_clicked();
         },
         "No instrument is open: open one on the Connect page first.", true},
    };
    for (const Problem& p : problems) {
        SCOPED_TRACE(p.what);
        AppTest::ModalCloser closer;
        window->setStatus("ok");
        p.act();
        std::string said = p.said;
        if (p.boxed) {
            ASSERT_EQ(closer.seen.size(), 1u);
            said = closer.seen[0].substr(closer.seen[0].find('|') + 1);
            EXPECT_EQ(said.rfind(p.said, 0), 0u) << said;
        } else {
            EXPECT_TRUE(closer.seen.empty());
        }
        EXPECT_EQ(StatusLine(), "Status: " + said);
        EXPECT_EQ(Form().EventLog->toPlainText().count(QString::fromStdString(said)), 1);
        // The job's own "ok" after it leaves it standing.
        Settle(300);
        EXPECT_EQ(StatusLine(), "Status: " + said);
    }
}

TEST_F(StatusLineTest, ARefusalOrAnErrorStaysReadableWhileAnOverloadLasts)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const auto lastLog = [&] { return f.EventLog->toPlainText().split('\n').last().toStdString(); };
    const std::string overload = "Ch 1 overload";
    lia.Sim().SetForcedOverload(0x02);
    f.DisplayGroupBox->setChecked(true);
    emit f.DisplayGroupBox->clicked(true);
    ASSERT_TRUE(WaitFor([&] { return StatusLine() == "Status: " + overload; })) << StatusLine();

    // A refusal made meanwhile is shown beside it.
    lia.Sim().RefuseSettings("DAC");
    front_panel_test::Finish(f.AuxDac1Edit, "1.5");
    const std::string refused = lastLog();
    ASSERT_EQ(refused.rfind("DAC 1: the amplifier refused 1.500", 0), 0u) << refused;
    EXPECT_EQ(StatusLine(), "Status: " + refused + " | " + overload);
    // The overload ends, and comes again: the poll's news of it leaves the refusal.
    lia.Sim().SetForcedOverload(0);
    EXPECT_TRUE(WaitFor([&] { return StatusLine() == "Status: " + refused; })) << StatusLine();
    lia.Sim().SetForcedOverload(0x02);
    EXPECT_TRUE(WaitFor([&] { return StatusLine() == "Status: " + refused + " | " + overload; }))
        << StatusLine();

    // An error, and the driver's routine texts over it.
    window->guarded("a slot", [] { throw std::runtime_error("boom"); });
    EXPECT_EQ(StatusLine(), "Status: Error in a slot: boom | " + overload);
    window->setStatus("Interrogating LIA...");
    window->setStatus("ok");
    EXPECT_EQ(StatusLine(), "Status: Error in a slot: boom | " + overload);
    // A valid entry takes the error away; the overload, which lasts, stays.
    front_panel_test::Finish(f.AuxDac1Edit, "1.5");
    EXPECT_EQ(StatusLine(), "Status: " + overload);
    window->setStatus("Interrogating LIA...");
    EXPECT_EQ(StatusLine(), "Status: Interrogating LIA... | " + overload);
    window->setStatus("ok");
    EXPECT_EQ(StatusLine(), "Status: " + overload);

    lia.Sim().SetForcedOverload(0);
    EXPECT_TRUE(WaitFor([&] { return StatusLine() == "Status: ok"; })) << StatusLine();
}

TEST_F(StatusLineTest, AValidCaptureLengthTakesTheRefusalOfTheLastOneAway)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    QLineEdit* length = Form().CaptureRecordLengthEdit;
    front_panel_test::Finish(length, "letters");
    EXPECT_EQ(StatusLine(), "Status: Capture length: \"letters\" is not a number; kept 150.");
    front_panel_test::Finish(length, "100");
    EXPECT_EQ(StatusLine(), "Status: ok");
}

} // namespace test_status_line
