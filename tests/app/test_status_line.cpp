// What the status line shows, where the user sees it on every page: settings of the start
// and entries of a loaded file that could not be used, an open that failed, and no progress
// of an operation the user did not start.
#include "FrontPanelTestSupport.h"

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
    // An operation of the user's shows its progress as before.
    Form().ReferencePhaseAutoButton->click();
    ASSERT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
    EXPECT_EQ(Form().ConfigureProgressBar->value(), 100);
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
    window->io->OnTimeout(Plexcast::NotifyEvent());
    EXPECT_EQ(StatusLine(), "Status: Timeout error");
}

} // namespace test_status_line
