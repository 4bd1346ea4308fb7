/*
 * Checks the event, semaphore and mutex wrappers by what a wait returns, what a count reads
 * afterwards and what a second thread sees. Many cases stay on one thread and use a zero wait,
 * which turns Wait into a poll that cannot hang. Where a thread waits without limit (-1), the test
 * has to signal the object before it joins, so a lost wake-up shows as a hang in join and not as a
 * failed expectation. NowMs supplies the clock for the timed checks.
 */
#include "framework/core/SyncObjects.h"
#include "platform/os.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace test_syncobjects {

using Vyr::Event;
using Vyr::Mutex;
using Vyr::Semaphore;

namespace {

// Multiplies as double before dividing, so fractions of a millisecond survive: 25,000 ticks at
// 10,000,000 per second give 2.5. Only differences between two calls are used.
double NowMs()
{
    return double(Vyr::Platform::PerformanceCounter()) * 1000.0 /
           double(Vyr::Platform::PerformanceFrequency());
}

} // namespace

TEST(Event, AutomaticResetReportsASignalOnceHoweverOftenItWasSet)
{
    Event e(false, false);
    e.Set();
    // The state is a flag, not a counter: this second Set adds nothing, and the first Wait below
    // clears the event for both.
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    EXPECT_FALSE(e.IsSignalled());
}

TEST(Event, ManualResetStaysSignalledThroughWaitsUntilReset)
{
    Event e(true, false);
    e.Set();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Test());
    e.Reset();
    EXPECT_FALSE(e.Test());
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, InitiallySignalledEvents)
{
    // secondWait is the result of a second zero wait: true for a manual event, which stays
    // signalled, false for an automatic one, whose only signal the first wait took.
    struct Case
    {
        bool manual;
        bool secondWait;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        Event e(c.manual, true);
        // Asking must not consume the signal, or the Wait after it would fail for the automatic
        // event.
        EXPECT_TRUE(e.IsSignalled()) << c.manual;
        EXPECT_TRUE(e.Wait(0)) << c.manual;
        EXPECT_EQ(c.secondWait, e.Wait(0)) << c.manual;
    }
}

TEST(Event, ZeroWaitOnlyLooksAndATimedWaitLastsItsFullTime)
{
    Event e(false, false);
    double t0 = NowMs();
    EXPECT_FALSE(e.Wait(0));
    EXPECT_LT(NowMs() - t0, 500.0); // returns at once: any bound shows it does not block
    t0 = NowMs();
    EXPECT_FALSE(e.Wait(50));
    const double took = NowMs() - t0;
    // The 0.1 ms below the requested 50 absorbs small differences between the wait's timing and
    // this clock.
    EXPECT_GE(took, 49.9);
    EXPECT_LT(took, 1000.0);
}

TEST(Event, UnlimitedWaitReturnsOnlyAfterSetFromAnotherThread)
{
    Event e(false, false);
    std::atomic<bool> setDone{false};
    std::atomic<bool> sawSetDone{false};
    std::thread waiter([&] {
        EXPECT_TRUE(e.Wait(-1));
        sawSetDone = setDone.load();
    });
    Vyr::Platform::SleepMs(30);
    // Stored before Set, so a waiter released by that Set must read true. A Wait that came back
    // during the sleep would have copied false.
    setDone = true;
    e.Set();
    waiter.join();
    EXPECT_TRUE(sawSetDone);
}

// A waiter that wakes must never re-signal an event that was reset meanwhile.
TEST(Event, AResetRacingWakingWaitersIsNeverUndone)
{
    Event e(true, false);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] { e.Wait(-1); });
        Vyr::Platform::SleepMs(1);
        e.Set();
        // Follows Set at once, so waiters may still be on their way out of Wait when the event
        // goes down.
        e.Reset();
        Vyr::Platform::SleepMs(2);
        EXPECT_FALSE(e.IsSignalled()) << "round " << round;
        EXPECT_FALSE(e.Wait(0)) << "round " << round;
        // A waiter that missed the short Set above is still blocked, and its join would never
        // return.
        e.Set(); // lets every waiter out
        for (auto& t : waiters)
            t.join();
        // Only after the joins: an earlier reset could catch a waiter that has not yet seen the
        // signal.
        e.Reset();
    }
}

TEST(Semaphore, EachWaitTakesOneUnit)
{
    Semaphore s(0, 0xFFFFFFFFu);
    EXPECT_FALSE(s.IsSignalled());
    s.Release(3);
    for (unsigned left : {2u, 1u, 0u}) {
        EXPECT_TRUE(s.Wait(0));
        EXPECT_EQ(left, s.GetCount());
    }
    EXPECT_FALSE(s.Wait(0));
    EXPECT_EQ(0u, s.GetCount());
}

TEST(Semaphore, CountStaysWithinItsBounds)
{
    // The releases are applied in order to a semaphore built from initial and max. The limit also
    // holds for the constructor: initial 7 with max 3 starts at 3.
    struct Case
    {
        unsigned initial, max;
        std::vector<unsigned> releases;
        unsigned expected;
    };
    const Case cases[] = {
        {0, 2, {5}, 2},
        {7, 3, {}, 3},
        {0, 0xFFFFFFFFu, {0xFFFFFFF0u, 0x100u}, 0xFFFFFFFFu}, // would wrap to 0xF0
    };
    for (const auto& c : cases) {
        Semaphore s(c.initial, c.max);
        for (unsigned n : c.releases)
            s.Release(n);
        EXPECT_EQ(c.expected, s.GetCount()) << c.initial << "/" << c.max;
    }
}

TEST(Semaphore, ResetEmptiesIt)
{
    Semaphore s(4, 10);
    EXPECT_TRUE(s.Reset());
    EXPECT_EQ(0u, s.GetCount());
    EXPECT_FALSE(s.Wait(0));
}

TEST(Semaphore, ConcurrentWaitersTakeExactlyTheReleasedUnits)
{
    Semaphore s(0, 0xFFFFFFFFu);
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // The 5 ms limit brings each waiter back to look at done; an unlimited wait could
            // leave it blocked once the units run out.
            while (!done) {
                if (s.Wait(5))
                    ++taken;
            }
            while (s.Wait(0))
                ++taken;
        });
    for (int i = 0; i < 500; ++i)
        s.Release(i % 3 == 0 ? 2 : 1);
    const double t0 = NowMs();
    // Gives up after 5 s so that a stuck count fails the test. A count of zero does not yet mean
    // that taken is complete, since a waiter takes its unit before it adds to taken; hence the
    // joins come before the comparison.
    while (s.GetCount() != 0 && NowMs() - t0 < 5000)
        Vyr::Platform::SleepMs(1);
    done = true;
    for (auto& t : waiters)
        t.join();
    int released = 0;
    for (int i = 0; i < 500; ++i)
        released += i % 3 == 0 ? 2 : 1;
    // 167 of the 500 releases give two units and 333 give one, 667 in total.
    EXPECT_EQ(released, taken.load());
    EXPECT_EQ(0u, s.GetCount());
}

TEST(Semaphore, UnlimitedWaitIsWokenByRelease)
{
    Semaphore s(0, 10);
    std::thread waiter([&] { EXPECT_TRUE(s.Wait(-1)); });
    Vyr::Platform::SleepMs(10);
    s.Release(1);
    waiter.join();
    EXPECT_EQ(0u, s.GetCount());
}

TEST(Mutex, IsRecursiveAndLockedOnlyForOtherThreads)
{
    Mutex m;
    m.Lock();
    m.Lock();
    // The owning thread is told false, so the held state has to be probed from another thread.
    // Each probe is joined at once, which makes the plain bool fine to share.
    EXPECT_FALSE(m.IsLocked());
    bool seenByOther = false;
    std::thread([&] { seenByOther = m.IsLocked(); }).join();
    EXPECT_TRUE(seenByOther);
    m.Unlock();
    std::thread([&] { seenByOther = m.IsLocked(); }).join();
    // One Unlock against two Locks leaves the mutex held.
    EXPECT_TRUE(seenByOther);
    m.Unlock();
    std::thread([&] { seenByOther = m.IsLocked(); }).join();
    EXPECT_FALSE(seenByOther);
}

} // namespace test_syncobjects
