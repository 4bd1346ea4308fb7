/*
 * Checks waiting on several events and semaphores through one MultipleObjects set. Objects are
 * registered with an id, and WaitAny returns the id of the first registered object that is
 * signalled, 0 on time-out, or -1 when the set is empty or has lost an object. Several tests
 * signal or destroy objects from another thread, so they cover the notification that wakes a
 * waiter as well as the scan of object states. Time limits are loose at the top, since a busy
 * machine may delay any thread.
 */
#include "framework/core/MultipleObjects.h"
#include "platform/os.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace test_multipleobjects {

using Vyr::Event;
using Vyr::MultipleObjects;
using Vyr::Semaphore;

namespace {

// The starting point of the counter is arbitrary, so only differences between two calls mean
// anything.
double NowMs()
{
    return double(Vyr::Platform::PerformanceCounter()) * 1000.0 /
           double(Vyr::Platform::PerformanceFrequency());
}

} // namespace

TEST(MultipleObjects, EmptySetIsInvalidAndDoesNotWait)
{
    MultipleObjects set;
    const double t0 = NowMs();
    EXPECT_EQ(-1, set.WaitAny(-1));
    EXPECT_LT(NowMs() - t0, 500.0); // returns at once: any bound shows it does not block
    // The refused null leaves the set empty, which is why the next wait is still invalid instead
    // of timing out.
    EXPECT_FALSE(set.Add(nullptr, 1000));
    EXPECT_EQ(-1, set.WaitAny(0));
}

TEST(MultipleObjects, FirstRegisteredWinsNotTheLowestId)
{
    struct Case
    {
        bool firstManual;
        int firstId, secondId;
        int expectSecondWait;
    };
    const Case cases[] = {
        {false, 1000, 1001, 1001}, // automatic reset: consumed by the first wait
        {true, 1000, 1001, 1000},  // manual reset: still set, wins again
        {false, 1001, 1000, 1000}, // registration order, not id order
    };
    for (const auto& c : cases) {
        Event first(c.firstManual, false), second(false, false);
        MultipleObjects set;
        set.Add(first, c.firstId);
        set.Add(second, c.secondId);
        // Both are signalled before the first wait, so the result depends on registration alone
        // and not on timing.
        first.Set();
        second.Set();
        EXPECT_EQ(c.firstId, set.WaitAny(-1));
        EXPECT_EQ(c.expectSecondWait, set.WaitAny(-1));
    }
}

TEST(MultipleObjects, ObjectSignalledBeforeItWasAddedIsFound)
{
    Event e(false, true);
    MultipleObjects set;
    // The event was signalled before the set knew it, so no notification can have arrived; WaitAny
    // has to look at the state itself.
    set.Add(&e, 7);
    EXPECT_EQ(7, set.WaitAny(0));
    // A successful wait consumes an automatic-reset event even with a time-out of 0.
    EXPECT_FALSE(e.IsSignalled());
}

TEST(MultipleObjects, TimeOutReturnsZeroAfterTheFullTime)
{
    Event e(false, false);
    MultipleObjects set;
    set.Add(e, 1000);
    const double t0 = NowMs();
    EXPECT_EQ(0, set.WaitAny(50));
    const double took = NowMs() - t0;
    // The lower bound leaves 0.1 ms for clock differences; returning clearly early would be an
    // error.
    EXPECT_GE(took, 49.9);
    EXPECT_LT(took, 1000.0);
}

TEST(MultipleObjects, SpareUnitOfAnEventSetTwiceIsSwallowedWithinTheTimeOut)
{
    Event e(false, false);
    MultipleObjects set;
    set.Add(e, 3);
    e.Set();
    // The second Set adds a notification but no second signal. The next wait must find nothing to
    // take and carry on until its 30 ms are over, neither returning id 3 nor hanging.
    e.Set();
    EXPECT_EQ(3, set.WaitAny(-1));
    const double t0 = NowMs();
    EXPECT_EQ(0, set.WaitAny(30));
    EXPECT_LT(NowMs() - t0, 1000.0);
}

TEST(MultipleObjects, DestroyingAnObjectInvalidatesTheSetAndWakesTheWaiter)
{
    auto e = std::make_unique<Event>(false, false);
    Event other(false, false);
    MultipleObjects set;
    set.Add(*e, 1);
    set.Add(other, 2);
    std::atomic<int> result{0};
    std::thread waiter([&] { result = set.WaitAny(-1); });
    // The pause gives the waiter time to block. Should it start late, it finds the set already
    // invalid and still returns -1.
    Vyr::Platform::SleepMs(20);
    e.reset();
    waiter.join();
    EXPECT_EQ(-1, result.load());
    // One lost object invalidates the set for good, even when another member is signalled.
    other.Set();
    EXPECT_EQ(-1, set.WaitAny(0));
}

TEST(MultipleObjects, ObjectUnderTwoIdsOfOneSetCanBeDestroyedSafely)
{
    auto e = std::make_unique<Event>(true, false);
    {
        MultipleObjects set;
        set.Add(*e, 1);
        set.Add(*e, 2);
        e->Set();
        EXPECT_EQ(1, set.WaitAny(0));
        // The event is registered twice, so its destruction has to detach both entries.
        e.reset();
        EXPECT_EQ(-1, set.WaitAny(0));
    } // the set's destructor must not touch the destroyed event
}

TEST(MultipleObjects, EverySetSharingAnObjectIsNotified)
{
    Event shared(true, false);
    std::vector<std::unique_ptr<MultipleObjects>> sets;
    for (int i = 0; i < 200; ++i) {
        // Each set lives on the heap, so growth of the vector moves pointers and not the sets that
        // the event refers to.
        sets.push_back(std::make_unique<MultipleObjects>());
        sets.back()->Add(shared, i + 1);
    }
    // The join makes sure that Set has finished, so every zero-time wait below must succeed.
    // Manual reset is needed, as the first wait would otherwise consume the signal for the rest.
    std::thread([&] { shared.Set(); }).join();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(i + 1, sets[i]->WaitAny(0)) << i;
    // A destroyed set no longer hears the object; the others still do.
    sets[5].reset();
    shared.Set();
    EXPECT_EQ(7, sets[6]->WaitAny(0));
}

TEST(MultipleObjects, SemaphoreReleasedSeveralUnitsIsReturnedOncePerUnit)
{
    Semaphore jobs(0, 0xFFFFFFFFu);
    Event stop(true, false);
    MultipleObjects set;
    set.Add(stop, 1000);
    set.Add(jobs, 1003);
    jobs.Release(3);
    // Each wait takes one unit, so three units give three results and the fourth wait times out
    // with a count of 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1003, set.WaitAny(100)) << i;
    EXPECT_EQ(0, set.WaitAny(20));
    EXPECT_EQ(0u, jobs.GetCount());
}

// A job cancelled (reset) between its notification and the waiter's scan must not leave
// the waiter blocked on the job: a later stop request still gets through.
TEST(MultipleObjects, CancelledJobNeverLeavesTheWaiterDeafToStop)
{
    Event stop(true, false);
    Event job(true, false);
    MultipleObjects set;
    // The stop event is registered first so that it wins whenever both are set.
    set.Add(stop, 1000);
    set.Add(job, 1001);
    std::atomic<int> last{0};
    std::atomic<int> jobsSeen{0};
    std::thread worker([&] {
        for (;;) {
            const int id = set.WaitAny(-1);
            last = id;
            // Leaving on -1 as well prevents an endless loop should the set become invalid.
            if (id == 1000 || id == -1)
                return;
            ++jobsSeen;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // Set and Reset follow each other directly so that over many rounds some resets land
        // between the wake-up and the scan.
        job.Set();
        job.Reset();
    }
    stop.Set();
    const double t0 = NowMs();
    // Polling with a limit replaces a plain join, which would hang the test run if the worker
    // stayed blocked.
    while (last.load() != 1000 && NowMs() - t0 < 3000)
        Vyr::Platform::SleepMs(1);
    // The outcome is fixed before the job is set again, because a freed worker would then see the
    // stop and hide the failure.
    const bool heard = last.load() == 1000;
    if (!heard)
        job.Set(); // frees a worker stuck on the job, so the test ends
    worker.join();
    EXPECT_TRUE(heard) << "worker did not hear the stop";
}

} // namespace test_multipleobjects
