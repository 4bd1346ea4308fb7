// Hand-off of events to the GUI thread, with the GUI thread's event loop running.
#include "framework/core/EventThunker.h"
#include "framework/core/Exception.h"
#include "framework/core/core_test_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace test_eventthunker {

using CoreTest::NowMs;
using CoreTest::PumpFor;
using CoreTest::PumpUntil;
using Plexcast::SynchronizedEventHandler;
using Plexcast::ThunkedEventHandler;
using Vyr::ProcessCompletionEvent;

namespace {

// Records what arrives and on which thread; guarded because synchronous tests read it
// from the raising worker.
struct Listener
{
    std::mutex m;
    std::vector<int> codes;
    std::vector<std::uint32_t> threads;

    void OnCode(const ProcessCompletionEvent& e)
    {
        std::lock_guard<std::mutex> l(m);
        codes.push_back(e.code);
        threads.push_back(Vyr::Platform::CurrentThreadId());
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> l(m);
        return codes.size();
    }
    // Returns a copy made under the lock, so the caller can go through it while deliveries
    // continue.
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> l(m);
        return codes;
    }
    // True for an empty list as well, so it proves something only together with a check that
    // events arrived.
    bool AllOnGuiThread()
    {
        std::lock_guard<std::mutex> l(m);
        for (auto t : threads)
            if (t != Plexcast::SingletonService::MainThreadId())
                return false;
        return true;
    }
};

// Records the code before throwing, so failed deliveries are counted too. Code 2 throws a standard
// exception and code 3 a plain int, which a handler for std::exception would miss.
struct ThrowingListener
{
    std::vector<int> codes;
    void OnCode(const ProcessCompletionEvent& e)
    {
        codes.push_back(e.code);
        if (e.code == 2)
            throw std::runtime_error("listener failed");
        if (e.code == 3)
            throw 3;
    }
};

} // namespace

TEST(SingletonService, RecordsTheGuiThreadBeforeMain)
{
    EXPECT_NE(0u, Plexcast::SingletonService::MainThreadId());
    EXPECT_TRUE(Plexcast::SingletonService::IsMainThread());
    // Starts as true so that the check fails unless the worker really stored false.
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = Plexcast::SingletonService::IsMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST(SingletonService, DestroyAllDeletesNewestFirst)
{
    // Static because a member of a local class cannot use the enclosing function's automatic
    // variables. It therefore outlives the test and is cleared before use.
    static std::vector<char> order;
    struct Service : Plexcast::SingletonService
    {
        explicit Service(char n) : name(n) {}
        ~Service() override { order.push_back(name); }
        char name;
    };
    order.clear();
    // The pointers are dropped on purpose: the base class keeps track of the objects and
    // DestroyAll deletes them. Newest first means a service can still use an older one in its
    // destructor.
    new Service('P');
    new Service('Q');
    Plexcast::SingletonService::DestroyAll();
    EXPECT_EQ((std::vector<char>{'Q', 'P'}), order);
    Plexcast::SingletonService::InitRegistry(); // the list exists again for later users
}

TEST(EventThunker, WorkerBurstArrivesCompleteAndInOrderOnTheGuiThread)
{
    Listener l;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            out.Fire(ProcessCompletionEvent(i));
    });
    worker.join(); // nothing can arrive before the GUI loop runs
    EXPECT_EQ(0u, l.Count());
    // A fatal check, because the loop below indexes all 1000 entries.
    ASSERT_TRUE(PumpUntil([&] { return l.Count() == 1000; }));
    const auto codes = l.Codes();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(i, codes[i]);
    EXPECT_TRUE(l.AllOnGuiThread());
}

TEST(EventThunker, WorkerRaisingWhileTheGuiThreadDrainsLosesNothing)
{
    Listener l;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    const int n = 20000;
    std::thread worker([&] {
        for (int i = 0; i < n; ++i)
            out.Fire(ProcessCompletionEvent(i));
    });
    // The result is stored and checked only after the join. A fatal assertion returns from the
    // test, and destroying a thread that is still joinable ends the whole process.
    const bool all = PumpUntil([&] { return l.Count() == std::size_t(n); }, 30000);
    worker.join();
    ASSERT_TRUE(all) << l.Count();
    const auto codes = l.Codes();
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(i, codes[i]);
}

// Each raise finds the queue just drained: every one must wake the GUI thread again.
TEST(EventThunker, RaiseAfterEachDrainWakesTheGuiThreadAgain)
{
    Listener l;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    const int rounds = 100;
    std::atomic<bool> stalled{false};
    std::thread worker([&] {
        for (int i = 0; i < rounds && !stalled; ++i) {
            out.Fire(ProcessCompletionEvent(i));
            const double t0 = NowMs();
            // Waits until the listener has recorded event i, that is until the count reaches i +
            // 1, so the next raise follows a completed delivery. After ten seconds the worker
            // gives up and sets the flag, which also ends the pump.
            while (l.Count() <= std::size_t(i) && !stalled) {
                if (NowMs() - t0 > 10000)
                    stalled = true;
                std::this_thread::yield();
            }
        }
    });
    const bool all = PumpUntil([&] { return l.Count() == rounds || stalled; }, 60000);
    // Releases a worker that is still waiting after the pump timed out, so the join cannot hang.
    // The pump also succeeds on a stall, which is why the count is checked separately below.
    stalled = true;
    worker.join();
    ASSERT_TRUE(all);
    ASSERT_EQ(std::size_t(rounds), l.Count());
    const auto codes = l.Codes();
    for (int i = 0; i < rounds; ++i)
        ASSERT_EQ(i, codes[i]);
}

TEST(EventThunker, ARunOfWorkerRaisesPostsOneWakeUp)
{
    Listener l;
    // Declared before the output that points to it, so it is destroyed after that output.
    Vyr::EventThunker thunker;
    Plexcast::StdEventHandler<ProcessCompletionEvent> out(&thunker);
    out.Connect(&l, &Listener::OnCode);
    Vyr::Dispatcher* d = static_cast<Vyr::Thunker*>(thunker.GetThunker())->GetDispatcher();
    std::atomic<int> posts{0};
    // The direct connection counts in the raising thread, during Fire. A queued one would need the
    // event loop, and the count would still be 0 at the first check. The counter is atomic because
    // the worker increments it.
    QObject::connect(
        d, &Vyr::Dispatcher::send, d, [&] { ++posts; }, Qt::DirectConnection);
    std::thread([&] {
        for (int i = 0; i < 50; ++i)
            out.Fire(ProcessCompletionEvent(i));
    }).join();
    // The first raise finds nothing pending and posts the wake-up; the other 49 join the same
    // queue and rely on it.
    EXPECT_EQ(1, posts.load());
    ASSERT_TRUE(PumpUntil([&] { return l.Count() == 50; }));
    // Drained: the next run wakes the GUI thread once more.
    std::thread([&] { out.Fire(ProcessCompletionEvent(50)); }).join();
    EXPECT_EQ(2, posts.load());
    ASSERT_TRUE(PumpUntil([&] { return l.Count() == 51; }));
}

// A listener raising on the GUI thread drains the rest of the run first: the order
// stays first raised, first delivered.
TEST(EventThunker, RaiseInsideAListenerKeepsTheOrder)
{
    std::vector<int> codes;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    struct Reraiser
    {
        std::vector<int>* codes;
        ThunkedEventHandler<ProcessCompletionEvent>* out;
        void OnCode(const ProcessCompletionEvent& e)
        {
            // The code must be stored before the raise, because the inner Fire calls this method
            // again for 2, 3 and 100 before it returns. Stored afterwards, 1 would come last.
            codes->push_back(e.code);
            if (e.code == 1)
                out->Fire(ProcessCompletionEvent(100));
        }
    } r{&codes, &out};
    out.Connect(&r, &Reraiser::OnCode);
    std::thread([&] {
        for (int i = 1; i <= 3; ++i)
            out.Fire(ProcessCompletionEvent(i));
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return codes.size() == 4; }));
    // Keeps the loop running a little longer so that a duplicate or late delivery would show up in
    // the list.
    PumpFor(20);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 100}), codes);
}

TEST(EventThunker, RaiseOnTheGuiThreadIsDeliveredInsideFire)
{
    Listener l;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    // The event loop is never run here, so the delivery has to happen within this call.
    out.Fire(ProcessCompletionEvent(7));
    EXPECT_EQ(std::vector<int>{7}, l.Codes());
}

TEST(EventThunker, EachOutputKeepsItsOwnOrder)
{
    Listener a, b;
    ThunkedEventHandler<ProcessCompletionEvent> outA, outB;
    outA.Connect(&a, &Listener::OnCode);
    outB.Connect(&b, &Listener::OnCode);
    std::thread([&] {
        // Raises alternate between the outputs, with negated codes to tell them apart. The order
        // is checked within each output, not between the two.
        for (int i = 0; i < 200; ++i) {
            outA.Fire(ProcessCompletionEvent(i));
            outB.Fire(ProcessCompletionEvent(-i));
        }
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return a.Count() == 200 && b.Count() == 200; }));
    const auto ca = a.Codes(), cb = b.Codes();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(i, ca[i]);
        ASSERT_EQ(-i, cb[i]);
    }
}

TEST(EventThunker, DisconnectBeforeDeliveryDropsTheQueuedEvent)
{
    Listener l;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    std::thread([&] { out.Fire(ProcessCompletionEvent(1)); }).join();
    // The worker has been joined and the loop has not run, so the event is certainly still queued
    // here. The listener is looked up at delivery, not when the event is raised.
    out.Disconnect();
    PumpFor(50);
    EXPECT_EQ(0u, l.Count());
}

TEST(EventThunker, DestroyingAnOutputWithDeliveriesPendingDeliversNothing)
{
    Listener l;
    auto out = std::make_unique<ThunkedEventHandler<ProcessCompletionEvent>>();
    out->Connect(&l, &Listener::OnCode);
    std::thread([&] {
        for (int i = 0; i < 10; ++i)
            out->Fire(ProcessCompletionEvent(i));
    }).join();
    // The ten queued records refer to this output, so destroying it must also withdraw them.
    // Otherwise the pump below would call into freed memory.
    out.reset();
    PumpFor(50);
    EXPECT_EQ(0u, l.Count());
}

TEST(EventThunker, ListenerExceptionIsTracedAndLaterDeliveriesStillRun)
{
    CoreTest::DebugCapture capture(0); // traced at any level
    ThrowingListener l;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &ThrowingListener::OnCode);
    std::thread([&] {
        for (int i = 1; i <= 4; ++i)
            out.Fire(ProcessCompletionEvent(i));
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return l.codes.size() == 4; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), l.codes);
    // On the GUI thread the exception does not leave Fire either.
    EXPECT_NO_THROW(out.Fire(ProcessCompletionEvent(2)));
    const auto lines = capture.Lines();
    // One line for each throwing delivery: codes 2 and 3 from the worker, then code 2 raised on
    // the GUI thread. The second line has no message text because an int was thrown.
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("listener failed"));
    EXPECT_NE(std::string::npos, lines[1].find("unknown exception"));
}

TEST(EventThunker, HandlerCopiedOnAWorkerStillDeliversOnTheGuiThread)
{
    Listener l;
    ThunkedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    std::atomic<bool> delivered{false};
    std::thread worker([&] {
        ThunkedEventHandler<ProcessCompletionEvent> copy(out);
        copy.Fire(ProcessCompletionEvent(21));
        const double t0 = NowMs();
        // Keeps the copy alive until its event has arrived, since destroying an output drops what
        // it still has queued. The time limit lets the worker end even if nothing is delivered.
        while (!delivered && NowMs() - t0 < 30000)
            Vyr::Platform::SleepMs(1);
        // the copy dies here, on the worker
    });
    EXPECT_TRUE(PumpUntil([&] { return l.Count() == 1; }));
    delivered = true;
    worker.join();
    // Ending a handler on a worker can leave objects waiting for deletion on the GUI thread. Plain
    // event processing may pass over such requests, so they are carried out here explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(std::vector<int>{21}, l.Codes());
    EXPECT_TRUE(l.AllOnGuiThread());
}

TEST(Dispatcher, IgnoresIdsOtherThanItsOwn)
{
    Listener l;
    Vyr::EventThunker thunker;
    Plexcast::StdEventHandler<ProcessCompletionEvent> out(&thunker);
    out.Connect(&l, &Listener::OnCode);
    // Queued by a worker; the loop does not run, so it stays pending.
    std::thread([&] { out.Fire(ProcessCompletionEvent(4)); }).join();
    EXPECT_EQ(1u, thunker.PendingCount());
    Vyr::Dispatcher* d = static_cast<Vyr::Thunker*>(thunker.GetThunker())->GetDispatcher();
    // A foreign id must leave the queue untouched. With its own id, receive drains the queue
    // before it returns, so no event loop is needed for the checks below.
    d->receive(d->Id() + 1);
    EXPECT_EQ(1u, thunker.PendingCount());
    EXPECT_EQ(0u, l.Count());
    d->receive(d->Id());
    EXPECT_EQ(0u, thunker.PendingCount());
    EXPECT_EQ(std::vector<int>{4}, l.Codes());
}

TEST(EventSynchronizer, WorkerRaiseReturnsOnlyAfterTheGuiThreadRanTheListener)
{
    Listener l;
    SynchronizedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    std::atomic<bool> returned{false};
    std::size_t countAtReturn = 0;
    std::thread worker([&] {
        out.Fire(ProcessCompletionEvent(13));
        // Taken straight after Fire, so a count of 1 proves that the raise waited for the
        // listener. The variable needs no lock because it is read after the join.
        countAtReturn = l.Count();
        returned = true;
    });
    // Without the GUI loop the raiser keeps waiting.
    Vyr::Platform::SleepMs(50);
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(1u, countAtReturn);
    EXPECT_TRUE(l.AllOnGuiThread());
}

TEST(EventSynchronizer, RaiseOnTheGuiThreadRunsAtOnce)
{
    Listener l;
    SynchronizedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    // Waiting for the GUI thread from the GUI thread would never end, so the listener has to be
    // called directly.
    out.Fire(ProcessCompletionEvent(1));
    EXPECT_EQ(std::vector<int>{1}, l.Codes());
}

// A raise on the GUI thread leaves a "done" behind; a later worker raise must still
// wait for its own delivery.
TEST(EventSynchronizer, StaleCompletionDoesNotReleaseALaterWorkerRaise)
{
    Listener l;
    SynchronizedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    out.Fire(ProcessCompletionEvent(1));
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        out.Fire(ProcessCompletionEvent(2));
        returned = true;
    });
    // The loop stands still during this pause, so the second event cannot be delivered. If the
    // worker returned now, it would have taken the first raise's completion for its own.
    Vyr::Platform::SleepMs(60);
    EXPECT_FALSE(returned.load()) << "returned before its delivery ran";
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ((std::vector<int>{1, 2}), l.Codes());
}

TEST(EventSynchronizer, SeveralWorkersRaisingAtOnceAllReturnAfterTheirDelivery)
{
    Listener l;
    SynchronizedEventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    std::atomic<int> returned{0};
    std::atomic<bool> early{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                // Gives every raise its own code, from 0 to 19 for the first worker up to 200 to
                // 219 for the third.
                const int code = w * 100 + i;
                out.Fire(ProcessCompletionEvent(code));
                const auto codes = l.Codes();
                // Looks for the worker's own code anywhere in the list, because deliveries of the
                // other workers may come in between in any order.
                if (std::find(codes.begin(), codes.end(), code) == codes.end())
                    early = true;
            }
            ++returned;
        });
    EXPECT_TRUE(PumpUntil([&] { return returned.load() == 3; }, 10000));
    for (auto& t : workers)
        t.join();
    EXPECT_FALSE(early.load());
    EXPECT_EQ(60u, l.Count());
}

TEST(EventSynchronizer, CancelAbortsAWaitingRaiserWithoutTheGuiThread)
{
    Listener l;
    Vyr::EventSynchronizer sync;
    Plexcast::StdEventHandler<ProcessCompletionEvent> out(&sync);
    out.Connect(&l, &Listener::OnCode);
    std::string caught;
    std::thread worker([&] {
        // The exception has to be caught inside the thread function, since one that leaves it
        // would end the process.
        try {
            out.Fire(ProcessCompletionEvent(5));
        } catch (const Vyr::Exception& e) {
            caught = e.what();
        }
    });
    const double t0 = NowMs();
    // Waits until the raiser has really entered the rendezvous, so that the cancel meets a waiting
    // thread. The limit of five seconds keeps the test from hanging if it never gets there.
    while (sync.Rendezvous().IsIdle() && NowMs() - t0 < 5000)
        Vyr::Platform::SleepMs(1);
    // Nothing runs the event loop in this test, so it is the cancel that releases the worker, by
    // an exception out of Fire instead of a normal return.
    sync.Rendezvous().Cancel(true);
    worker.join();
    EXPECT_EQ("class Vyr::Synchronizer::BeginSynchronize", caught);
    EXPECT_EQ(0u, l.Count());
    // The record stays queued until the next drain.
    EXPECT_EQ(1u, sync.PendingCount());
}

namespace {

// An event source whose listener may let it go from inside a delivery (a client that
// releases a driver from its result handler).
struct Source
{
    ThunkedEventHandler<ProcessCompletionEvent> output;
};

struct Releaser
{
    // Points to the test's own smart pointer, so the reset destroys the source and also leaves a
    // null the test can check. The Releaser lives outside the source and survives this.
    std::unique_ptr<Source>* source = nullptr;
    std::vector<int> codes;
    int releaseAt = 0;
    void OnCode(const ProcessCompletionEvent& e)
    {
        // Stored before the reset, which destroys the very output that is making this call.
        codes.push_back(e.code);
        if (e.code == releaseAt)
            source->reset();
    }
};

} // namespace

TEST(EventThunker, AListenerThatDestroysItsSourceEndsTheDrainSafely)
{
    const struct
    {
        const char* name;
        bool fromWorker;
    } cases[] = {{"raised by a worker, drained by the event loop", true},
                 {"raised on the GUI thread, delivered within the raise", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<Source>();
        Releaser releaser;
        releaser.source = &source;
        releaser.releaseAt = 2;
        source->output.Connect(&releaser, &Releaser::OnCode);
        if (c.fromWorker) {
            // Three records pending in one drain; the second one's listener ends the source.
            Source* raw = source.get();
            // Takes the plain pointer, so the thread does not touch the smart pointer that the
            // listener later resets. It is joined before the pump, so all three records are
            // waiting when the drain begins.
            std::thread raiser([raw] {
                for (int code = 1; code <= 3; ++code)
                    raw->output.Fire(ProcessCompletionEvent(code));
            });
            raiser.join();
            ASSERT_TRUE(PumpUntil([&] { return source == nullptr; }, 10000));
            // Gives the third record a chance to arrive if it had wrongly outlived the source.
            PumpFor(50);
            // The record after the release went with the source.
            EXPECT_EQ((std::vector<int>{1, 2}), releaser.codes);
        } else {
            source->output.Fire(ProcessCompletionEvent(1));
            // The output is destroyed during its own Fire, which must return without using its
            // members again. There is no third raise because the source is gone.
            source->output.Fire(ProcessCompletionEvent(2));
            EXPECT_EQ(nullptr, source);
            EXPECT_EQ((std::vector<int>{1, 2}), releaser.codes);
        }
    }
}

} // namespace test_eventthunker
