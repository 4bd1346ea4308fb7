// What viClose and viUninstallHandler of our VISA layer wait for while exception handlers
// run on other threads: a close fails a handler's pending I/O at once, an uninstall waits
// for runs of its own handler only and none of it runs once it has returned, and two
// handlers that close each other's sessions both end.
#include "TransportTestSupport.h"
#include "support/Apart.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_handler_waits {

using namespace VisaTest;
using TestSupport::Apart;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

/// How long anything here may take on a loaded machine; what ends in time takes none of it.
constexpr int kDeadlineMs = 20000;

/// A flag that threads wait for.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool WaitOpen(int ms = kDeadlineMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return open_; });
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

ViStatus Fail(ViSession vi)
{
    return viFlush(vi, 0); // VI_ERROR_INV_MASK, at once
}

// Two sessions whose handlers, each on its own failing call's thread and both running,
// close each other's session: both closes return, both handlers end, and no later handler
// of either chain runs.
TEST(HandlerWaits, TwoHandlersThatCloseEachOthersSessionsBothEnd)
{
    Server server{Instrument};
    ASSERT_TRUE(server.StartHislip());
    ViSession rm = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    // Shared with the failing threads, which a deadlock keeps for good.
    struct Side
    {
        ViSession own = 0, other = 0;
        Gate inside;
        Gate* both = nullptr; // the other side's
        std::atomic<ViStatus> closed{1};
        std::atomic<int> later{0};
    };
    struct Sides
    {
        Side a, b;
    };
    auto sides = std::make_shared<Sides>();
    sides->a.both = &sides->b.inside;
    sides->b.both = &sides->a.inside;
    auto closing = [](ViSession, ViEventType, ViEvent, ViAddr user) -> ViStatus {
        auto* side = static_cast<Side*>(user);
        side->inside.Open();
        if (side->both->WaitOpen())
            side->closed = viClose(side->other);
        return VI_SUCCESS;
    };
    auto later = [](ViSession, ViEventType, ViEvent, ViAddr user) -> ViStatus {
        ++static_cast<Side*>(user)->later;
        return VI_SUCCESS;
    };
    for (Side* side : {&sides->a, &sides->b}) {
        ASSERT_EQ(VI_SUCCESS,
                  viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 2000, &side->own));
        ASSERT_EQ(VI_SUCCESS, viInstallHandler(side->own, VI_EVENT_EXCEPTION, later, side));
        ASSERT_EQ(VI_SUCCESS, viInstallHandler(side->own, VI_EVENT_EXCEPTION, closing, side));
        ASSERT_EQ(VI_SUCCESS, viEnableEvent(side->own, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL));
    }
    sides->a.other = sides->b.own;
    sides->b.other = sides->a.own;

    Apart a([sides] { Fail(sides->a.own); });
    Apart b([sides] { Fail(sides->b.own); });
    const bool ended = a.EndsWithin(kDeadlineMs) && b.EndsWithin(kDeadlineMs);
    ASSERT_TRUE(ended) << "the two closes wait for each other's handler";
    for (Side* side : {&sides->a, &sides->b}) {
        EXPECT_EQ(VI_SUCCESS, side->closed.load());
        EXPECT_EQ(0, side->later.load());
        EXPECT_EQ(VI_ERROR_INV_OBJECT, Fail(side->own));
    }
    viClose(rm);
}

/// A handler that holds the run on the first thread that reaches it until released, and
/// lets every other run through; and one that counts its runs.
struct Holder
{
    std::atomic<std::thread::id> held{};
    std::atomic<int> passed{0};
    Gate holding, release, returned;

    static ViStatus Hold(ViSession, ViEventType, ViEvent, ViAddr user)
    {
        auto* self = static_cast<Holder*>(user);
        ++self->passed;
        std::thread::id none;
        if (!self->held.compare_exchange_strong(none, std::this_thread::get_id()))
            return VI_SUCCESS;
        self->holding.Open();
        // Longer than the tests wait for anything, so that they see a wait for it first.
        EXPECT_TRUE(self->release.WaitOpen(3 * kDeadlineMs));
        self->returned.Open();
        return VI_SUCCESS;
    }
};

struct Counter
{
    std::atomic<int> runs{0};
    std::atomic<bool> uninstalled{false};
    std::atomic<int> late{0}; // runs begun once its uninstall had returned

    static ViStatus Count(ViSession, ViEventType, ViEvent, ViAddr user)
    {
        auto* self = static_cast<Counter*>(user);
        if (self->uninstalled)
            ++self->late;
        ++self->runs;
        return VI_SUCCESS;
    }
};

class HandlerWaitsOnASession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.StartHislip());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 2000, &vi));
        // Called last, then first.
        ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_EXCEPTION, &Counter::Count, &counter));
        ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_EXCEPTION, &Holder::Hold, &holder));
        ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL));
    }
    void TearDown() override
    {
        holder.release.Open();
        viClose(rm);
    }

    Server server{Instrument};
    ViSession rm = 0;
    ViSession vi = 0;
    Holder holder;
    Counter counter;
};

// While one thread's run is held in a handler and another thread keeps failing, an
// uninstall of the other handler returns: it waits for runs of that handler only. It is
// final: the held run, once let go, skips the handler, and so do the other thread's runs.
// An uninstall of the held handler waits for its run.
TEST_F(HandlerWaitsOnASession, AnUninstallWaitsForRunsOfItsOwnHandlerOnlyAndIsFinal)
{
    std::atomic<bool> stop{false};
    std::thread held([&] { EXPECT_EQ(VI_ERROR_INV_MASK, Fail(vi)); });
    ASSERT_TRUE(holder.holding.WaitOpen());
    std::thread failing([&] {
        while (!stop)
            EXPECT_EQ(VI_ERROR_INV_MASK, Fail(vi));
    });
    ASSERT_TRUE(Eventually([&] { return counter.runs > 0; }, kDeadlineMs));

    ViStatus uninstalled = 1;
    Apart uninstall([&] {
        uninstalled = viUninstallHandler(vi, VI_EVENT_EXCEPTION, &Counter::Count, &counter);
        counter.uninstalled = true;
    });
    const bool returned = uninstall.EndsWithin(kDeadlineMs);
    EXPECT_TRUE(returned) << "the uninstall waits for a run of another handler";
    holder.release.Open();
    ASSERT_TRUE(uninstall.EndsWithin(kDeadlineMs));
    EXPECT_EQ(VI_SUCCESS, uninstalled);
    held.join();
    const int passed = holder.passed;
    EXPECT_TRUE(Eventually([&] { return holder.passed > passed + 20; }, kDeadlineMs));
    stop = true;
    failing.join();
    EXPECT_EQ(0, counter.late.load());
}

// An uninstall of a handler that runs on another thread returns once that run has left it.
TEST_F(HandlerWaitsOnASession, AnUninstallOfARunningHandlerWaitsForItsRun)
{
    TraceLog trace;
    std::thread held([&] { EXPECT_EQ(VI_ERROR_INV_MASK, Fail(vi)); });
    ASSERT_TRUE(holder.holding.WaitOpen());
    ViStatus uninstalled = 1;
    bool returnedFirst = false;
    Apart uninstall([&] {
        uninstalled = viUninstallHandler(vi, VI_EVENT_EXCEPTION, &Holder::Hold, &holder);
        returnedFirst = holder.returned.IsOpen();
    });
    EXPECT_TRUE(
        Eventually([&] { return trace.Has(WaitTrace("viUninstallHandler", vi)); }, kDeadlineMs));
    EXPECT_FALSE(uninstall.EndsWithin(0));
    holder.release.Open();
    ASSERT_TRUE(uninstall.EndsWithin(kDeadlineMs));
    held.join();
    EXPECT_EQ(VI_SUCCESS, uninstalled);
    EXPECT_TRUE(returnedFirst) << "the uninstall returned while its handler ran";
    // The counter, later in the chain, still runs; the uninstalled handler does not.
    const int passed = holder.passed;
    EXPECT_EQ(VI_ERROR_INV_MASK, Fail(vi));
    EXPECT_EQ(passed, holder.passed.load());
    EXPECT_EQ(2, counter.runs.load());
}

/// A read of a reply that never comes, made once (its own failure runs the handler again);
/// the session's reads have no time-out.
struct HeldRead
{
    ViSession vi = 0;
    bool started = false;
    std::atomic<ViStatus> status{1};
    std::atomic<ViStatus> closed{1};

    static ViStatus Read(ViSession, ViEventType, ViEvent, ViAddr user)
    {
        auto* self = static_cast<HeldRead*>(user);
        if (!std::exchange(self->started, true) && Write(self->vi, "HELD?\n") == VI_SUCCESS)
            self->status = VisaTest::Read(self->vi).status;
        return VI_SUCCESS;
    }
};

// A close fails at once a read that a handler of the session has pending on the failing
// call's thread, as it does a plain pending read: it does not wait for the read to end.
TEST(HandlerWaits, ACloseFailsAPendingReadAtOnceAlsoWhenAHandlerMakesIt)
{
    for (const bool inHandler : {false, true}) {
        SCOPED_TRACE(inHandler ? "read in a handler" : "plain read");
        Server server{[](const std::string& line) {
            return line == "HELD?" ? Reply::None() : Instrument(line);
        }};
        ASSERT_TRUE(server.StartVxi11({"inst0"}));
        ResourceFile file({server.Vxi11ResourceLine("inst0")});
        // Shared with the threads, which a close that waits for the read keeps.
        auto read = std::make_shared<HeldRead>();
        ViSession rm = 0;
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS,
                  viOpen(rm, server.Vxi11ResourceName("inst0").c_str(), VI_NULL, 2000, &read->vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(read->vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE));
        ASSERT_EQ(VI_SUCCESS,
                  viInstallHandler(read->vi, VI_EVENT_EXCEPTION, &HeldRead::Read, read.get()));
        ASSERT_EQ(VI_SUCCESS, viEnableEvent(read->vi, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL));
        Apart reader([read, inHandler] {
            if (inHandler)
                Fail(read->vi);
            else
                HeldRead::Read(read->vi, VI_EVENT_EXCEPTION, 0, read.get());
        });
        EXPECT_TRUE(server.WaitForPendingRead(kDeadlineMs));
        Apart close([read] { read->closed = viClose(read->vi); });
        EXPECT_TRUE(close.EndsWithin(kDeadlineMs)) << "the close waits for the read";
        EXPECT_TRUE(reader.EndsWithin(kDeadlineMs));
        EXPECT_EQ(VI_SUCCESS, read->closed.load());
        EXPECT_EQ(VI_ERROR_ABORT, read->status.load());
        viClose(rm); // a read still pending ends with the server, after this
    }
}

} // namespace

} // namespace test_handler_waits
