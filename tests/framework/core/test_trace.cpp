/*
 * Checks the tracer, its scope helpers and the exception class that traces its own message. A test
 * typically creates a DebugCapture with a global level first, then logs through a tracer and
 * compares the captured lines exactly. Text gets through when the tracer is enabled and its
 * current level is not above the global one. The global level is shared by the tracers of all
 * threads, while prefix, newline setting and level stack belong to the single tracer.
 */
#include "framework/core/Exception.h"
#include "framework/core/Trace.h"
#include "framework/core/core_test_support.h"

#include <Poco/FileChannel.h>
#include <Poco/Logger.h>
#include <QCoreApplication>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace test_trace {

using CoreTest::DebugCapture;
using Lines = std::vector<std::string>;

TEST(Trace, WritesOnlyWhileTheGlobalLevelReachesTheTracersLevel)
{
    struct Case
    {
        int global;
        int tracerLevel;
        bool written;
    };
    // Equal levels are enough: 5 against 5 writes, 6 against 5 does not. A global level of -1
    // holds nothing back here, not even level 11.
    const Case cases[] = {
        {0, 5, false}, {5, 5, true}, {5, 6, false}, {10, 6, true}, {-1, 10, true}, {-1, 11, true},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so that a row is compared with its own lines only.
        DebugCapture capture(c.global);
        Vyr::Trace trace(true, c.tracerLevel);
        trace.Log("hello");
        EXPECT_EQ(c.written ? Lines{"hello"} : Lines{}, capture.Lines())
            << c.global << " " << c.tracerLevel;
    }
}

TEST(Trace, DisabledTracerWritesNothing)
{
    DebugCapture capture(10);
    Vyr::Trace trace(false, 5);
    trace.Log("x");
    trace.LogValue("n", 3);
    EXPECT_TRUE(capture.Lines().empty());
    // Text logged while disabled is dropped, not held back: only "y" appears afterwards.
    trace.SetEnabled(true);
    trace.Log("y");
    EXPECT_EQ(Lines{"y"}, capture.Lines());
}

TEST(Trace, PrefixStandsBeforeTheTextWithASeparator)
{
    DebugCapture capture(5);
    Vyr::Trace trace;
    trace.Log("plain");
    trace.SetPrefix("Scan");
    trace.Log("done");
    trace.SetAppendNewline(true);
    trace.Log("end");
    EXPECT_EQ((Lines{"plain", "Scan | done", "Scan | end\n"}), capture.Lines());
}

TEST(Trace, LevelStackSilencesAndPoppingRestoresTheDefault)
{
    DebugCapture capture(5);
    Vyr::Trace trace(true, 5);
    // Level 9 is above the global 5, so the tracer falls silent until the pop brings back the 5
    // given to its constructor.
    trace.PushLevel(9);
    EXPECT_EQ(9u, trace.CurrentLevel());
    trace.Log("silenced");
    trace.PopLevel();
    EXPECT_EQ(5u, trace.CurrentLevel());
    trace.PopLevel(); // empty stack: no change
    EXPECT_EQ(5u, trace.CurrentLevel());
    trace.Log("back");
    EXPECT_EQ(Lines{"back"}, capture.Lines());
}

TEST(Trace, LevelsMapToMessagePriorities)
{
    // Only 1, 2, 7 and 10 have priorities of their own; the other levels tried, including 0 and
    // 11, fall back to 6.
    const std::pair<unsigned, int> table[] = {{0, 6}, {1, 2}, {2, 4},  {3, 6}, {6, 6},
                                              {7, 7}, {8, 6}, {10, 8}, {11, 6}};
    for (auto [level, priority] : table)
        EXPECT_EQ(priority, Vyr::Trace::LevelToPriority(level)) << level;
}

TEST(Trace, LogValueFormatsNameAndValue)
{
    DebugCapture capture(5);
    Vyr::Trace t;
    // The third argument is the base and also picks the prefix: 0x for 16, a single 0 for 8, none
    // for 10.
    t.LogValue("n", 255, 16);
    t.LogValue("n", 8, 8);
    t.LogValue("n", 8, 10);
    // In hex a negative value shows the bits of its own type, so -1 has eight f digits as an int
    // and sixteen as a 64-bit integer.
    t.LogValue("n", -1, 16);
    t.LogValue("n", -8, 10);
    t.LogValue("n", std::int64_t(-1), 16);
    t.LogValue("n", std::uint64_t(1) << 40, 16);
    t.LogValue("b", true);
    t.LogValue("b", false);
    t.LogValue("s", std::string("text"));
    // A char pointer converts to bool more readily than to std::string, so without handling of its
    // own this would print "s true".
    t.LogValue("s", "chars");
    t.LogValue("f", 1.0f / 3.0f);
    t.LogValue("d", 1.0 / 3.0);
    EXPECT_EQ((Lines{"n [0xff]", "n [010]", "n [8]", "n [0xffffffff]", "n [-8]",
                     "n [0xffffffffffffffff]", "n [0x10000000000]", "b true", "b false", "s text",
                     "s chars", "f [0.3333333]", "d [0.33333333333333]"}),
              capture.Lines());
}

TEST(Trace, ScopesLogEntryAndExit)
{
    DebugCapture capture(5);
    Vyr::Trace t;
    {
        // The scopes end in reverse order of construction, so Read leaves before Open. The first
        // one holds a pointer to t, which therefore has to outlive it; the second is given no
        // tracer.
        Vyr::TraceScope scope("Open", &t);
        Vyr::OwnedTraceScope owned("Read");
    }
    EXPECT_EQ((Lines{"+Open", "+Read", "-Read", "-Open"}), capture.Lines());
}

TEST(Trace, TracersOnSeveralThreadsWriteWholeLinesWhileTheLevelChanges)
{
    DebugCapture capture(5);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i] {
            Vyr::Trace t;
            for (int k = 0; k < 100; ++k)
                t.Log("thread " + std::to_string(i));
        });
    // Switches between 5 and 6. Both let a default tracer through, so none of the 4 x 100 lines
    // may go missing.
    threads.emplace_back([] {
        for (int k = 0; k < 100; ++k)
            Vyr::Trace::SetGlobalLevel(5 + k % 2);
    });
    for (auto& t : threads)
        t.join();
    const auto lines = capture.Lines();
    EXPECT_EQ(400u, lines.size());
    // Searching backwards from position 0 can match only at the very start, so this gives 0 just
    // when the line begins with "thread ".
    for (const auto& l : lines)
        EXPECT_EQ(0u, l.rfind("thread ", 0)) << l;
}

TEST(Exception, MessageIsTracedWhenMadeAndAgainWhenCopied)
{
    DebugCapture capture(5);
    const Vyr::Exception e("No Arbs detected");
    EXPECT_STREQ("No Arbs detected", e.what());
    // Copying traces the message a second time, which accounts for the repeated first line in the
    // list below. Calling what() adds none.
    const Vyr::Exception copy(e);
    EXPECT_STREQ("No Arbs detected", copy.what());
    EXPECT_STREQ("Unknown exception", Vyr::Exception().what());
    EXPECT_STREQ("from string", Vyr::Exception(std::string("from string")).what());
    EXPECT_EQ((Lines{"No Arbs detected", "No Arbs detected", "Unknown exception", "from string"}),
              capture.Lines());
}

TEST(Exception, TracesNothingAtTheStartLevelAndIsCaughtAsStdException)
{
    DebugCapture capture(0);
    try {
        throw Vyr::Exception("Invalid Arb specified");
    } catch (const std::exception& e) {
        // Caught by reference, so what() still reaches the derived class; a catch by value would
        // slice the message off.
        EXPECT_STREQ("Invalid Arb specified", e.what());
    }
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(Trace, LogFileChannelLiesBesideTheExecutable)
{
    Vyr::OpenTraceLogFile();
    // The cast gives null when the root logger has no channel or one of another type, and the
    // assertion then stops the test before the pointer is used. The raw pointer stays valid
    // because the logger holds its own reference to the channel.
    auto* channel = dynamic_cast<Poco::FileChannel*>(Poco::Logger::root().getChannel().get());
    ASSERT_NE(nullptr, channel);
    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    EXPECT_EQ(dir + "/log.txt", channel->getProperty(Poco::FileChannel::PROP_PATH));
}

} // namespace test_trace
