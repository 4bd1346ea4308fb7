/*
 * Checks how the plotter program is found, started and ended. The launching tests point kstPath at
 * a stub script, start it through KstPlot and wait for its log, which tells the arguments and the
 * process id of each run. With the ids they ask the system whether a program still exists, so an
 * ended child that was not waited for would be noticed. PATH and kstPath hold for the whole
 * process, and the fixture puts both back after each test.
 */
#include "app/KstPlot.h"

#include "CaptureTestSupport.h"

#include <Poco/Environment.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace test_kst_plot {

using namespace capture_test;

namespace {

/// A plotter whose failures are kept, as a recorder would pass them on.
class RecordingPlot : public KstPlot
{
public:
    std::vector<std::string> errors;

protected:
    void reportPlotterError(const std::string& text) override { errors.push_back(text); }
};

} // namespace

class KstPlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept for TearDown, which also runs when an assertion ends a test early.
        savedPath = Poco::Environment::get("PATH", "");
        savedKst = kstPath;
        Poco::File(folder / "bin").createDirectories();
        writeStub(folder / "bin/kst2", log, 30);
    }

    void TearDown() override
    {
        Poco::Environment::set("PATH", savedPath);
        kstPath = savedKst;
    }

    TempFolder folder;
    // Built from folder, so it has to be declared after it.
    const std::string log = folder / "args.log";
    std::string savedPath;
    std::string savedKst;
};

TEST_F(KstPlotTest, AcceptsOnlyAnExistingExecutableNamedKst2)
{
    writeStub(folder / "KST2.EXE", log, 0);
    writeStub(folder / "kst.exe", log, 0);
    writeStub(folder / "kst2.exe.old", log, 0);
    Poco::File(folder / "plain").createDirectories();
    {
        // Written without execute permission, so the name is right and only the permission is
        // missing. The block closes the stream before the checks.
        std::ofstream(folder / "plain/kst2") << "#!/bin/sh\n";
    }
    Poco::File(folder / "dir/kst2").createDirectories();

    // With a full path the case of the name does not matter, so KST2.EXE passes. A missing 2 or a
    // further suffix after .exe is refused.
    const struct
    {
        std::string path;
        bool accepted;
    } cases[] = {
        {folder / "bin/kst2", true},
        {folder / "KST2.EXE", true},
        {folder / "kst.exe", false},
        {folder / "kst2.exe.old", false},
        {folder / "missing/kst2", false},
        {folder / "plain/kst2", false}, // not executable
        {folder / "dir/kst2", false},   // a folder
        {"", false},
    };
    for (const auto& c : cases) {
        kstPath = c.path;
        EXPECT_EQ(KstPlot::isAvailable(), c.accepted) << c.path;
        EXPECT_EQ(KstPlot::program(), c.accepted ? c.path : std::string()) << c.path;
    }
}

TEST_F(KstPlotTest, BareNameIsLookedUpOnPath)
{
    // The first entry does not exist and has to be passed over.
    Poco::Environment::set("PATH", folder / "nowhere" + ":" + folder / "bin");
    const std::string expected = folder / "bin/kst2";
    // Only bin/kst2 exists, so "kst2.exe" has to be found without its suffix.
    for (const char* name : {"kst2", "kst2.exe"}) {
        kstPath = name;
        EXPECT_EQ(KstPlot::program(), expected) << name;
    }
    kstPath = "KST2.exe"; // file names on PATH are matched exactly: there is no KST2
    EXPECT_EQ(KstPlot::program(), "");
    kstPath = "kst";
    EXPECT_EQ(KstPlot::program(), "");
    Poco::Environment::set("PATH", folder / "nowhere");
    kstPath = "kst2.exe";
    EXPECT_FALSE(KstPlot::isAvailable());
}

TEST_F(KstPlotTest, LaunchPassesAnArgumentVectorWithoutShell)
{
    kstPath = folder / "bin/kst2";
    const std::string marker = folder / "injected";
    RecordingPlot plot;
    // A shell would run the touch command and split the path at its space. The marker must
    // therefore not appear, and each text has to arrive as one argument, with the record path
    // last.
    ASSERT_TRUE(plot.launch("Data/My Test000/Async", {"-x Time_(s)", "$(touch " + marker + ")"}));
    const std::string text = waitForRuns(log, 1);
    EXPECT_EQ(loggedArguments(text, 0),
              (std::vector<std::string>{"-x Time_(s)", "$(touch " + marker + ")",
                                        "Data/My Test000/Async"}));
    EXPECT_FALSE(Poco::File(marker).exists());
    EXPECT_TRUE(plot.isRunning());
    EXPECT_TRUE(plot.errors.empty());
}

TEST_F(KstPlotTest, UnavailableProgramStartsNothing)
{
    // No such file exists and its name is not accepted either. The launch returns false without
    // reporting an error.
    kstPath = folder / "kst.exe";
    RecordingPlot plot;
    EXPECT_FALSE(plot.launch("Data/Test000/Async", {}));
    EXPECT_FALSE(plot.isRunning());
    EXPECT_TRUE(plot.errors.empty());
}

TEST_F(KstPlotTest, AtMostOneProgramPerRecorder)
{
    kstPath = folder / "bin/kst2";
    RecordingPlot plot;
    plot.launch("first", {});
    // at() throws when the log holds no process id, which fails the test instead of reading past
    // the end.
    long first = loggedPids(waitForRuns(log, 1)).at(0);
    EXPECT_EQ(plot.runningProcessId(), first);

    plot.launch("second", {});
    // Process ids come in the order of the runs, so pids[1] is the second program.
    const std::vector<long> pids = loggedPids(waitForRuns(log, 2));
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_FALSE(processExists(first)) << "the first was terminated and reaped";
    EXPECT_TRUE(processAlive(pids[1]));
    EXPECT_EQ(plot.runningProcessId(), pids[1]);

    plot.closeOldest();
    EXPECT_FALSE(processExists(pids[1]));
    EXPECT_FALSE(plot.isRunning());
    plot.closeOldest(); // nothing left: no effect
    EXPECT_TRUE(plot.errors.empty());
}

TEST_F(KstPlotTest, DestroyingTheRecorderTerminatesItsProgram)
{
    kstPath = folder / "bin/kst2";
    long pid = 0;
    {
        KstPlot plot;
        plot.launch("record", {});
        pid = loggedPids(waitForRuns(log, 1)).at(0);
        EXPECT_TRUE(processAlive(pid));
    }
    EXPECT_FALSE(processExists(pid));
}

TEST_F(KstPlotTest, FinishedProgramIsReapedAndForgotten)
{
    // This stub ends by itself. It has its own folder because the file has to keep the name kst2
    // to be accepted.
    writeStub(folder / "quick/kst2", log, 0);
    kstPath = folder / "quick/kst2";
    RecordingPlot plot;
    plot.launch("record", {});
    const long pid = loggedPids(waitForRuns(log, 1)).at(0);
    bool running = true;
    // Polls up to 500 times with 10 ms between, about five seconds. Once isRunning gives false,
    // the child must also have been waited for, as the next check shows.
    for (int i = 0; i < 500 && running; ++i) {
        running = plot.isRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(running);
    EXPECT_FALSE(processExists(pid)) << "no zombie is left behind";
    plot.closeOldest();
    EXPECT_TRUE(plot.errors.empty());
}

TEST_F(KstPlotTest, ProgramReapedElsewhereIsNeverSignalled)
{
    // With SIGCHLD ignored the system reaps children itself, so waiting for one fails; the
    // recorder must take that as finished instead of throwing or killing a reused id.
    writeStub(folder / "quick/kst2", log, 0);
    kstPath = folder / "quick/kst2";
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &previous);
    {
        RecordingPlot plot;
        plot.launch("record", {});
        const long pid = loggedPids(waitForRuns(log, 1)).at(0);
        // Only when the system has removed the process is its id free for reuse, which is the
        // state closeOldest has to cope with.
        EXPECT_TRUE(waitGone(pid));
        EXPECT_NO_THROW(plot.closeOldest());
        EXPECT_FALSE(plot.isRunning());
        EXPECT_TRUE(plot.errors.empty());
    }
    // Put back after the block, so the destructor of plot also ran while the signal was ignored.
    sigaction(SIGCHLD, &previous, nullptr);
}

} // namespace test_kst_plot
