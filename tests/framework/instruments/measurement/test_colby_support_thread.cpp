// The delay-line worker against the scripted instrument: each job's lines and completion
// code on the GUI thread, one job at a time, the command and its "*OPC?" as one exchange,
// and what happens when the slot stays taken, "*OPC?" never completes, nothing listens or
// the thread stops.
// Before any Qt header: the wait set has a member named like a Qt keyword.
#include "framework/instruments/measurement/ColbySupportThread.h"
#include "framework/instruments/measurement/VisaDelayLineBase.h"

#include "DelayLineTestSupport.h"
#include "framework/core/Thread.h"
#include "framework/core/core_test_support.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_colby_support_thread {

using namespace InstrumentTest;
using namespace TestSupport;
using DelayLineTest::CodeOf;
using DelayLineTest::CompletionSink;
using Vyr::ColbySupportThread;
using Vyr::Loopback::Operation;
using Vyr::Loopback::Reply;
using Vyr::Loopback::ScriptedInstrument;

/// The least delay-line driver that owns a worker.
class Owner : public Vyr::VisaDelayLineBase
{
public:
    explicit Owner(int slotWaitMs = ColbySupportThread::DefaultSlotWaitMs)
        : worker(*this, slotWaitMs)
    {
    }
    ~Owner() override { worker.StopWhenIdle(); }

    std::string GetError() override { return {}; }
    void StartSelfCalibration() override {}
    void StartSelfTest() override {}
    void SetFineMode(bool) override {}
    bool IsFineMode() override { return false; }
    double SetDelay(double s, bool) override { return s; }
    double GetDelay() override { return 0; }
    void SetOffset(double) override {}
    double GetOffset() override { return 0; }
    double GetStep() override { return 0; }
    double GetMinDelay() override { return 0; }
    double GetMaxDelay() override { return 0; }

    /// With probeLock: whether another thread found the I/O lock held as "*OPC?" began
    /// (1 held, 0 free, -1 not probed).
    bool WaitOperationComplete() override
    {
        if (probeLock) {
            std::thread probe([this] { lockHeldAtOpc = ioMutex.IsLocked() ? 1 : 0; });
            probe.join();
        }
        return VisaDelayLineBase::WaitOperationComplete();
    }

    std::atomic<bool> probeLock{false};
    std::atomic<int> lockHeldAtOpc{-1};
    ColbySupportThread worker;
};

/// The code of a job without a result, as a row's result.
const double kNoResult = ColbySupportThread::NoResultCode;

/// A query job: its completion code.
auto QueryJob(const char* text)
{
    return CodeOf([text](Owner& o) { EXPECT_NE(0u, o.worker.PostQuery(text)); });
}

/// A command job: its completion code.
auto CommandJob(const char* text)
{
    return CodeOf([text](Owner& o) { EXPECT_NE(0u, o.worker.PostCommand(text)); });
}

/// Each job's lines and its code, raised on the GUI thread; the slot is free again after.
const std::vector<DriverRow<Owner>> kJobs = {
    {"self-test passed", QueryJob("*TST?"), {{"*TST?", "0"}}, 0.0},
    {"self-test failed", QueryJob("*TST?"), {{"*TST?", "1"}}, 1.0},
    // No result is never "passed" (0).
    {"self-test with an empty reply", QueryJob("*TST?"), {{"*TST?", ""}}, kNoResult},
    {"calibration", QueryJob("*CAL?"), {{"*CAL?", "5"}}, 5.0},
    {"hexadecimal reply", QueryJob("*CAL?"), {{"*CAL?", "0x10"}}, 16.0},
    {"no integer", QueryJob("*CAL?"), {{"*CAL?", "busy"}}, kNoResult},
    {"command and its operation-complete query",
     CommandJob("DEL 6.250000e-10"),
     {"DEL 6.250000e-10", "*OPC?"},
     0.0},
    // A check that gave no reply never reads as the instrument's "passed".
    {"a query without a reply",
     QueryJob("*TST?"),
     {{"*TST?", NoReply()}},
     kNoResult,
     [](Owner& o) { o.SetTimeout(300); }},
    // Between the command and its "*OPC?" no other thread could take the I/O lock.
    {"the command and its operation-complete query are one exchange",
     Get([](Owner& o) {
         o.probeLock = true;
         DelayLineTest::CompletionOf(o, [&] { o.worker.PostCommand("DEL 1"); });
         o.probeLock = false;
         return o.lockHeldAtOpc.exchange(-1);
     }),
     {"DEL 1", "*OPC?"},
     1.0},
};

/// Closed, a job sends nothing and has no result.
const std::vector<DriverRow<Owner>> kClosedJobs = {
    {"command", CommandJob("DEL 1"), {}, kNoResult},
    {"self-test", QueryJob("*TST?"), {}, kNoResult},
    {"calibration", QueryJob("*CAL?"), {}, kNoResult},
};

TEST(ColbySupportThreadJobs, EachJobSendsItsLinesAndRaisesItsCodeOnTheGuiThread)
{
    DriverBench<Owner> bench("PDL 10A");
    bench.BeforeEach([](Owner& o) { o.SetTimeout(10000); });
    bench.Run(kJobs);
    EXPECT_EQ(0, bench.driver.worker.BusyJob());
}

TEST(ColbySupportThreadJobs, OnAClosedSessionJobsHaveNoResultAndSendNothing)
{
    Owner owner;
    RunClosed(owner, CasesOf(kClosedJobs, owner));
    // What waiting for the first job (its ticket 1, the command) tells is its code too.
    int code = 0;
    EXPECT_TRUE(owner.worker.WaitFinished(1, 10000, &code));
    EXPECT_EQ(ColbySupportThread::NoResultCode, code);
}

class ColbySupportThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(unit.StartHislip());
        unit.SetIdentity("Colby Instruments", "PDL 10A", "S1", "1.0");
        Open(owner);
    }

    void Open(Owner& o)
    {
        o.SetResources({Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "PDL 10A")});
        o.SetTimeout(10000);
        o.Open();
        ASSERT_TRUE(o.IsOpen());
        o.completionOutput.Connect(&sink, &CompletionSink::On);
    }

    bool Delivered(std::size_t count) { return sink.Came(count); }

    static bool Has(const std::vector<std::string>& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    ScriptedInstrument unit;
    Owner owner;
    CompletionSink sink;
};

TEST_F(ColbySupportThreadTest, APostWaitsUntilTheRunningJobHasEnded)
{
    TestSupport::ExchangeCheck check(unit);
    unit.SetOperation("DEL 1", Operation::Held());
    unit.On("*TST?", "1");
    const std::uint64_t first = owner.worker.PostCommand("DEL 1");
    ASSERT_TRUE(unit.Transport().WaitForText("line *OPC?", 10000));
    EXPECT_EQ(ColbySupportThread::CommandJobId, owner.worker.BusyJob());
    std::vector<std::string> logAtReturn;
    std::uint64_t second = 0;
    std::thread poster([&] {
        second = owner.worker.PostQuery("*TST?");
        logAtReturn = unit.Transport().LogText();
    });
    ASSERT_TRUE(unit.Release());
    poster.join();
    // The post returned only once the held command's "*OPC?" had been answered.
    EXPECT_TRUE(Has(logAtReturn, "reply 1\\n"));
    EXPECT_LT(first, second);
    ASSERT_TRUE(Delivered(2));
    EXPECT_EQ((std::vector<int>{0, 1}), sink.codes);
    EXPECT_TRUE(owner.worker.WaitFinished(second, 10000));
    EXPECT_TRUE(
        check.Logged({"line DEL 1", "line *OPC?", "reply 1\\n", "line *TST?", "reply 1\\n"}));
}

// Completions delivered directly, on the worker's own thread: the job's slot is free by the
// time its completion is raised, so a target that posts the next job has it taken at once
// (not after the post's whole wait, as a busy slot), and the completions come in job order.
// A wait there for that job does not hold the worker up: it fails at once.
TEST_F(ColbySupportThreadTest, ATargetOnTheWorkersThreadMayPostTheNextJobAtOnce)
{
    struct Chain
    {
        explicit Chain(Owner& owner) : owner(&owner) {}
        Owner* owner;
        std::mutex lock;
        std::vector<int> codes;
        std::vector<std::thread::id> threads;
        std::uint64_t nextTicket = 0;
        int waited = -1; // what a wait for the next job gave: 1 finished, 0 not
        void On(const Vyr::ProcessCompletionEvent& e)
        {
            bool first;
            {
                std::lock_guard<std::mutex> l(lock);
                codes.push_back(e.code);
                threads.push_back(std::this_thread::get_id());
                first = codes.size() == 1;
            }
            if (first) {
                const std::uint64_t ticket = owner->worker.PostQuery("*TST?");
                // Longer than the test's deadline: only a wait that fails at once lets the
                // worker run the job in time.
                const bool finished = owner->worker.WaitFinished(ticket, 60000);
                std::lock_guard<std::mutex> l(lock);
                nextTicket = ticket;
                waited = finished ? 1 : 0;
            }
        }
        std::vector<int> Codes()
        {
            std::lock_guard<std::mutex> l(lock);
            return codes;
        }
    } chain(owner);
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return owner.Query(q); });
    unit.On("*CAL?", "2");
    unit.On("*TST?", "1");
    owner.completionOutput.SetDirectDelivery();
    owner.completionOutput.Connect(&chain, &Chain::On);
    ASSERT_NE(0u, owner.worker.PostQuery("*CAL?"));
    ASSERT_TRUE(PumpUntil([&] { return chain.Codes().size() >= 2; }, 20000));
    EXPECT_EQ((std::vector<int>{2, 1}), chain.Codes());
    {
        std::lock_guard<std::mutex> l(chain.lock);
        EXPECT_NE(0u, chain.nextTicket);
        EXPECT_EQ(0, chain.waited);
        EXPECT_NE(std::this_thread::get_id(), chain.threads[0]);
        EXPECT_EQ(chain.threads[0], chain.threads[1]);
    }
    EXPECT_TRUE(owner.worker.WaitFinished(2, 10000));
    EXPECT_TRUE(check.Received({"*CAL?", "*TST?"}));
    owner.completionOutput.Disconnect();
}

TEST_F(ColbySupportThreadTest, WithNoListenerJobsStillRunAndNothingIsDeliveredLater)
{
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return owner.Query(q); });
    owner.completionOutput.Disconnect();
    unit.On("*TST?", "1");
    unit.On("*CAL?", "2");
    const std::uint64_t t = owner.worker.PostQuery("*TST?");
    ASSERT_TRUE(owner.worker.WaitFinished(t, 10000));
    EXPECT_TRUE(check.Received({"*TST?"}));
    owner.completionOutput.Connect(&sink, &CompletionSink::On);
    owner.worker.PostQuery("*CAL?");
    ASSERT_TRUE(Delivered(1));
    EXPECT_EQ((std::vector<int>{2}), sink.codes); // nothing of the first job came first
    EXPECT_TRUE(check.Received({"*CAL?"}));
}

TEST_F(ColbySupportThreadTest, StoppingRaisesOneLastCompletionAndLaterPostsRunNothing)
{
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return owner.Query(q); });
    // Stopped right after a job: the loop meets the stop between jobs, not in its wait.
    unit.On("*TST?", "1");
    ASSERT_TRUE(owner.worker.WaitFinished(owner.worker.PostQuery("*TST?"), 10000));
    owner.worker.StopWhenIdle();
    ASSERT_TRUE(Delivered(2));
    EXPECT_EQ((std::vector<int>{1, 0}), sink.codes);
    EXPECT_EQ(0u, owner.worker.PostQuery("*TST?"));
    EXPECT_EQ(0u, owner.worker.PostCommand("DEL 1"));
    EXPECT_TRUE(owner.worker.WaitIdle());
    EXPECT_TRUE(check.Received({"*TST?"}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(2u, sink.codes.size());
}

TEST_F(ColbySupportThreadTest, APostThatFindsTheSlotTakenAfterItsWaitRunsNothingAndSaysSo)
{
    Owner quick(200);
    CompletionSink quickSink;
    Open(quick);
    quick.completionOutput.Connect(&quickSink, &CompletionSink::On);
    TestSupport::ExchangeCheck check(unit);
    unit.SetOperation("DEL 1", Operation::Held());
    ASSERT_NE(0u, quick.worker.PostCommand("DEL 1"));
    ASSERT_TRUE(unit.Transport().WaitForText("line *OPC?", 10000));
    // Posted on the GUI thread: its failure is delivered within the raise.
    EXPECT_EQ(0u, quick.worker.PostQuery("*TST?"));
    EXPECT_EQ((std::vector<int>{ColbySupportThread::SlotBusyCode}), quickSink.codes);
    EXPECT_EQ(ColbySupportThread::CommandJobId, quick.worker.BusyJob());
    EXPECT_FALSE(quick.worker.WaitIdle());
    ASSERT_TRUE(unit.Release());
    ASSERT_TRUE(PumpUntil([&] { return quickSink.codes.size() == 2; }, 20000));
    EXPECT_EQ((std::vector<int>{ColbySupportThread::SlotBusyCode, 0}), quickSink.codes);
    EXPECT_TRUE(quick.worker.WaitIdle());
    EXPECT_TRUE(check.Logged({"line DEL 1", "line *OPC?", "reply 1\\n"}));
}

TEST_F(ColbySupportThreadTest, ACommandWithoutCompletionRaisesANegativeCodeAndFreesTheSlot)
{
    owner.SetTimeout(300);
    unit.SetOperation("DEL 2", Operation::Held());
    unit.SetOperation("DEL 3", Operation::Immediate());
    const std::uint64_t t = owner.worker.PostCommand("DEL 2");
    ASSERT_TRUE(Delivered(1));
    EXPECT_EQ((std::vector<int>{ColbySupportThread::NoCompletionCode}), sink.codes);
    EXPECT_TRUE(owner.worker.WaitFinished(t, 10000));
    EXPECT_EQ(0, owner.worker.BusyJob());

    // The unanswered "*OPC?" is cleared away; the next job runs as usual.
    owner.Clear();
    ASSERT_TRUE(unit.Release());
    owner.SetTimeout(10000);
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return owner.Query(q); });
    owner.worker.PostCommand("DEL 3");
    ASSERT_TRUE(Delivered(2));
    EXPECT_EQ(0, sink.codes.back());
    EXPECT_TRUE(check.Received({"DEL 3", "*OPC?"}));
}

// Silenced (its owner's destructor does it first), the worker raises nothing more: not the
// end of the job running at the time, which ends only after the silence, nor the stop's
// last completion; delivered directly on the worker or on the GUI thread.
TEST_F(ColbySupportThreadTest, ASilencedWorkerRaisesNotTheEndOfItsRunningJobNorItsStop)
{
    struct Late
    {
        std::atomic<int> raised{0};
        void On(const Vyr::ProcessCompletionEvent&) { ++raised; }
    };
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "delivered directly" : "delivered on the GUI thread");
        Owner o;
        Open(o);
        Late late;
        o.completionOutput.Disconnect();
        if (direct)
            o.completionOutput.SetDirectDelivery();
        o.completionOutput.Connect(&late, &Late::On);
        unit.SetOperation("DEL 1", Operation::Held());
        unit.Transport().ClearLog();
        ASSERT_NE(0u, o.worker.PostCommand("DEL 1"));
        ASSERT_TRUE(unit.Transport().WaitForText("line *OPC?", 10000));
        o.worker.Silence();
        // The job ends now, after the silence.
        ASSERT_TRUE(unit.Release());
        o.worker.StopWhenIdle();
        EXPECT_TRUE(Has(unit.Transport().LogText(), "reply 1\\n"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(0, late.raised.load());
        o.completionOutput.Disconnect();
    }
}

// A target of a direct completion, on the worker's own thread, that posts the next job and
// then lets the owner go: the worker cannot run that job any more, so the owner's stop
// does not wait for the slot (a wait longer than the test's deadline here). The job is said
// not run, nothing is touched of the owner once the target has returned, and the worker's
// OS thread ends by itself.
TEST_F(ColbySupportThreadTest, ATargetOnTheWorkerMayPostAJobAndThenReleaseTheOwner)
{
    struct Releaser
    {
        std::mutex lock; // below
        std::condition_variable changed;
        std::unique_ptr<Owner> owner;
        std::uint64_t posted = 0;
        bool released = false;
        void On(const Vyr::ProcessCompletionEvent&)
        {
            std::unique_ptr<Owner> gone;
            {
                std::lock_guard<std::mutex> l(lock);
                gone = std::move(owner);
            }
            if (gone == nullptr)
                return;
            const std::uint64_t ticket = gone->worker.PostQuery("*TST?");
            gone.reset();
            std::lock_guard<std::mutex> l(lock);
            posted = ticket;
            released = true;
            changed.notify_all();
        }
    } releaser;
    CoreTest::DebugCapture trace;
    auto o = std::make_unique<Owner>(120000);
    Open(*o);
    o->completionOutput.Disconnect();
    o->completionOutput.SetDirectDelivery();
    o->completionOutput.Connect(&releaser, &Releaser::On);
    unit.On("*CAL?", "2");
    unit.On("*TST?", "1");
    Owner& worker = *o;
    {
        std::lock_guard<std::mutex> l(releaser.lock);
        releaser.owner = std::move(o);
    }
    ASSERT_NE(0u, worker.worker.PostQuery("*CAL?"));
    {
        std::unique_lock<std::mutex> l(releaser.lock);
        ASSERT_TRUE(releaser.changed.wait_for(l, std::chrono::seconds(30),
                                              [&] { return releaser.released; }));
        EXPECT_NE(0u, releaser.posted);
    }
    ASSERT_TRUE(Vyr::Thread::WaitOrphansEnded(30000));
    PumpFor(100);
    EXPECT_FALSE(Has(unit.Transport().LogText(), "line *TST?"));
    const std::vector<std::string> lines = trace.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Delay-line job \"*TST?\" not run: the worker stopped first") !=
               std::string::npos;
    }));
    for (const std::string& line : lines)
        EXPECT_EQ(std::string::npos, line.find("without Stop(true)")) << line;
}

} // namespace test_colby_support_thread
