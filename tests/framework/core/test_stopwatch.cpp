/*
 * Checks a stopwatch that keeps a stack of start times: Start pushes, Stop pops the latest one and
 * returns the seconds since then, and Elapsed reads that interval without ending it. The tests
 * sleep for known times and compare mostly against lower bounds, since a busy machine can only
 * lengthen a wait.
 */
#include "framework/core/StopWatch.h"
#include "framework/core/Thread.h"
#include "framework/core/core_test_support.h"

#include <gtest/gtest.h>

namespace test_stopwatch {

using CoreTest::NowMs;
using Vyr::StopWatch;

TEST(StopWatch, NeverStartedReadsZero)
{
    StopWatch w;
    EXPECT_EQ(0.0, w.Stop());
    EXPECT_EQ(0.0, w.Elapsed());
}

TEST(StopWatch, NestedIntervalsStopInnerFirst)
{
    StopWatch w;
    w.Start();
    Vyr::Platform::SleepMs(20);
    w.Start();
    Vyr::Platform::SleepMs(10);
    const double peek = w.Elapsed();
    const double inner = w.Stop();
    const double outer = w.Stop();
    // The lower bounds sit 0.1 ms under the nominal sleeps of 10 ms and 30 ms, which leaves room
    // for timer rounding.
    EXPECT_GE(peek, 0.0099);
    EXPECT_GE(inner, peek);
    EXPECT_GE(inner, 0.0099);
    EXPECT_LT(inner, outer);
    EXPECT_GE(outer, 0.0299);
    // Both starts have been used up, so a further Stop returns zero, as on a new stopwatch.
    EXPECT_EQ(0.0, w.Stop());
}

TEST(StopWatch, ReadingsAreSecondsOfTheCounter)
{
    StopWatch w;
    EXPECT_GT(w.TicksPerMicrosecond(), 0.0);
    const double a = w.Now();
    Vyr::Platform::SleepMs(5);
    const double b = w.Now();
    EXPECT_GT(b - a, 0.0049);
    EXPECT_LT(b - a, 1.0);
    std::uint64_t f = 0;
    StopWatch::QueryFrequency(f);
    EXPECT_EQ(std::uint64_t(Vyr::Platform::PerformanceFrequency()), f);
}

TEST(StopWatch, AssignmentKeepsTheStartStack)
{
    StopWatch w, other;
    w.Start();
    // The source was never started, so copying its empty stack would make Stop return zero.
    w = other;
    EXPECT_GT(w.Stop(), 0.0);
}

TEST(StopWatch, DelaySpinsForTheGivenMicroseconds)
{
    StopWatch w;
    // A negative delay must return promptly like zero, and not wrap into a huge wait.
    const struct
    {
        int us;
        double minMs, maxMs;
    } cases[] = {{0, 0.0, 500.0}, {-100, 0.0, 500.0}, {2000, 1.99, 1000.0}};
    for (const auto& c : cases) {
        const double t0 = NowMs();
        w.Delay(c.us);
        const double took = NowMs() - t0;
        EXPECT_GE(took, c.minMs) << c.us;
        EXPECT_LT(took, c.maxMs) << c.us;
    }
    const double t0 = NowMs();
    Vyr::DelayMicroseconds(1500);
    EXPECT_GE(NowMs() - t0, 1.49);
}

} // namespace test_stopwatch
