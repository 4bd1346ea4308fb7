/*
 * Checks the platform layer's thread ids, its sleep against the performance counter, and the
 * replaceable sink for debug output.
 */
#include "platform/os.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace test_os {

using namespace Vyr::Platform;

TEST(PlatformOs, ThreadIdsDifferBetweenThreadsAndStayFixedWithinOne)
{
    const auto main = CurrentThreadId();
    EXPECT_EQ(main, CurrentThreadId());
    std::uint32_t other = 0;
    std::thread t([&] { other = CurrentThreadId(); });
    // The join comes before other is read, so the write in the thread has finished and the two do
    // not race.
    t.join();
    EXPECT_NE(0u, other);
    EXPECT_NE(main, other);
}

TEST(PlatformOs, SleepLastsAtLeastTheAskedTimeOnTheCounter)
{
    const auto f = PerformanceFrequency();
    ASSERT_GT(f, 0);
    const auto t0 = PerformanceCounter();
    SleepMs(20);
    const double ms = double(PerformanceCounter() - t0) * 1000.0 / double(f);
    EXPECT_GE(ms, 19.5);
    EXPECT_LT(ms, 2000.0);
}

TEST(PlatformOs, DebugOutputGoesToTheInstalledSinkUntilRestored)
{
    std::vector<std::string> seen;
    auto old = SetDebugSink([&](const std::string& s) { seen.push_back(s); });
    DebugOutput("alpha");
    DebugOutput("beta | gamma");
    // The sink captures seen by reference, so it is taken out before seen goes away; what follows
    // must not reach the vector.
    auto mine = SetDebugSink(old);
    EXPECT_TRUE(static_cast<bool>(mine));
    DebugOutput("to stderr");
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("alpha", seen[0]);
    EXPECT_EQ("beta | gamma", seen[1]);
}

} // namespace test_os
