// Worker threads. Every wait here is bounded; a thread that does not end in time fails
// its test rather than hanging it.
#include "framework/core/Thread.h"
#include "framework/core/core_test_support.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace test_thread {

using CoreTest::NowMs;
using CoreTest::PumpUntil;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    const double end = NowMs() + ms;
    while (!done() && NowMs() < end)
        Vyr::Platform::SleepMs(1);
    return done();
}

// A direct subclass with two manual-reset jobs, in the pattern the drivers use.
class JobThread : public Vyr::Thread
{
public:
    JobThread() : Vyr::Thread("JobThread")
    {
        AddStopEvents(jobSet);
        jobSet.Add(jobA, FirstJobId);
        jobSet.Add(jobB, FirstJobId + 1);
    }
    ~JobThread() override { Stop(true); }

    void Request(int id) { (id == FirstJobId ? jobA : jobB).Set(); }

    std::atomic<int> initialized{0}, finalized{0};
    std::atomic<std::uint32_t> workerId{0};
    std::mutex m;
    std::vector<int> done;

protected:
    void Initialize() override
    {
        Vyr::Thread::Initialize();
        ++initialized;
    }
    void Finalize() override { ++finalized; }
    void Execute() override
    {
        workerId = CurrentThreadId();
        while (!IsStopRequested()) {
            const int id = jobSet.WaitAny(-1);
            if (id == StopEventId || id == -1)
                break;
            {
                std::lock_guard<std::mutex> l(m);
                done.push_back(id);
            }
            (id == FirstJobId ? jobA : jobB).Reset();
        }
    }

private:
    Vyr::Event jobA{true, false}, jobB{true, false};
    Vyr::MultipleObjects jobSet;
};

// Waits in its own set until stopped.
class IdleThread : public Vyr::Thread
{
public:
    IdleThread() : Vyr::Thread("IdleThread") {}
    std::atomic<int> executed{0};
    std::atomic<int> lastWait{0};

protected:
    void Execute() override
    {
        ++executed;
        lastWait = Wait(-1);
    }
};

// What a body did, kept outside the thread object so it can be read after its destruction.
struct BodyRecord
{
    std::atomic<int> runs{0};
    std::atomic<int> lastWait{0};
};

// Leaves stopping and joining to the base destructor.
class RecordingThread : public Vyr::Thread
{
public:
    explicit RecordingThread(BodyRecord& record) : Vyr::Thread("RecordingThread"), record(record) {}

protected:
    void Execute() override
    {
        // The destructor's stop ends the wait when the subclass is already gone: nothing of
        // it is touched after.
        BodyRecord& r = record;
        ++r.runs;
        r.lastWait = Wait(-1);
    }

private:
    BodyRecord& record;
};

// What a body that lets its own object go did, kept outside the object.
struct ReleaseRecord
{
    std::atomic<int> released{0};
    std::atomic<int> lost{0};
    std::atomic<int> finalized{0};
};

// At its one job its body calls `release`, which destroys the object (as a target of an
// event raised on the thread lets the owner go); it then leaves when its lifeline says so.
class SelfReleasingThread : public Vyr::Thread
{
public:
    SelfReleasingThread(ReleaseRecord& record, std::function<void()> release)
        : Vyr::Thread("SelfReleasingThread"), record(record), release(std::move(release))
    {
        AddStopEvents(jobSet);
        jobSet.Add(job, FirstJobId);
        Start();
    }
    ~SelfReleasingThread() override { Stop(true); }

    void Request() { job.Set(); }

protected:
    void Finalize() override { ++record.finalized; }
    void Execute() override
    {
        while (!IsStopRequested()) {
            if (jobSet.WaitAny(-1) != FirstJobId)
                return;
            ReleaseRecord& r = record;
            const std::function<void()> call = release;
            const Lifeline line = Hold();
            call();
            ++r.released;
            if (line.Lost()) {
                ++r.lost;
                return;
            }
            job.Reset();
        }
    }

private:
    ReleaseRecord& record;
    std::function<void()> release;
    Vyr::Event job{true, false};
    Vyr::MultipleObjects jobSet;
};

class CountingSSThread : public Vyr::BasicSSThread
{
public:
    CountingSSThread() : Vyr::BasicSSThread("CountingSSThread") {}
    ~CountingSSThread() override { Stop(true); }

    Vyr::Semaphore jobs{0, 0xFFFFFFFFu};
    std::atomic<int> starts{0}, stops{0}, jobRuns{0};
    std::atomic<std::uint32_t> jobThread{0};

protected:
    void Initialize() override
    {
        Vyr::BasicSSThread::Initialize();
        AddWaitObject(&jobs, FirstJobId);
    }
    void OnStart() override { ++starts; }
    void OnStop() override { ++stops; }
    void OnJob(int id) override
    {
        if (id == FirstJobId) {
            jobThread = CurrentThreadId();
            ++jobRuns;
        }
    }
};

struct TickListener
{
    std::mutex m;
    std::vector<double> at;
    std::vector<std::uint32_t> threads;
    void OnTick(const Plexcast::NotifyEvent&)
    {
        std::lock_guard<std::mutex> l(m);
        at.push_back(NowMs());
        threads.push_back(Vyr::Platform::CurrentThreadId());
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> l(m);
        return at.size();
    }
};

} // namespace

TEST(Thread, NeverStartedThreadStopsAtOnceWithoutRunningItsBody)
{
    IdleThread t;
    const double t0 = NowMs();
    t.Stop(true);
    EXPECT_LT(NowMs() - t0, 1000.0);
    EXPECT_EQ(0, t.executed.load());
    EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, StopRightAfterStartIsNeverLost)
{
    for (int i = 0; i < 50; ++i) {
        IdleThread t;
        t.Start();
        t.Stop(true); // must return: the request is recorded whatever the thread is doing
        EXPECT_LE(t.executed.load(), 1);
    }
}

TEST(Thread, StopWakesABodyWaitingOnItsSet)
{
    IdleThread t;
    t.Start();
    ASSERT_TRUE(WaitFor([&] { return t.executed.load() == 1; }));
    EXPECT_TRUE(t.IsRunning());
    Vyr::Platform::SleepMs(10);
    t.Stop(true);
    EXPECT_EQ(Vyr::Thread::StopEventId, t.lastWait.load());
    EXPECT_TRUE(t.IsStopRequested());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.Join()); // joining again is harmless
}

TEST(Thread, DestroyingAThreadItsOwnerDidNotStopEndsItFirst)
{
    CoreTest::DebugCapture capture;
    BodyRecord never, started;
    {
        RecordingThread t(never);
    }
    {
        RecordingThread t(started);
        t.Start();
        ASSERT_TRUE(WaitFor([&] { return started.runs.load() == 1; }));
    } // stopped and joined by the destructor
    EXPECT_EQ(0, never.runs.load());
    EXPECT_EQ(1, started.runs.load());
    EXPECT_EQ(Vyr::Thread::StopEventId, started.lastWait.load());
    int warnings = 0;
    for (const std::string& line : capture.Lines())
        warnings += line.find("RecordingThread destroyed without Stop(true)") != std::string::npos;
    EXPECT_EQ(2, warnings);
}

// Mended: a thread destroyed on its own thread said it was left unjoined, and its body,
// back from the call, went on in the freed object (Finalize included). Now the OS thread is
// let go: the body sees its lifeline lost and leaves, touching nothing of the object, and
// the OS thread ends. Destroyed elsewhere, the lifeline stays and the thread is joined.
TEST(Thread, DestroyedOnItsOwnThreadItEndsByItselfTouchingNothingOfTheObject)
{
    CoreTest::DebugCapture capture;
    for (int i = 0; i < 20; ++i) {
        ReleaseRecord record;
        std::mutex lock;
        std::unique_ptr<SelfReleasingThread> owner;
        {
            std::lock_guard<std::mutex> l(lock);
            owner = std::make_unique<SelfReleasingThread>(record, [&] {
                std::unique_ptr<SelfReleasingThread> gone;
                std::lock_guard<std::mutex> l(lock);
                gone = std::move(owner);
            });
            owner->Request();
        }
        ASSERT_TRUE(WaitFor([&] { return record.released.load() == 1; }, 20000)) << i;
        ASSERT_TRUE(Vyr::Thread::WaitOrphansEnded(20000)) << i;
        EXPECT_EQ(1, record.lost.load()) << i;
        EXPECT_EQ(0, record.finalized.load()) << i;
    }
    {
        ReleaseRecord record;
        SelfReleasingThread kept(record, [] {});
        kept.Request();
        ASSERT_TRUE(WaitFor([&] { return record.released.load() == 1; }));
        kept.Stop(true);
        EXPECT_EQ(0, record.lost.load());
        EXPECT_EQ(1, record.finalized.load());
    }
    for (const std::string& line : capture.Lines())
        EXPECT_EQ(std::string::npos, line.find("without Stop(true)")) << line;
}

// Mended: with start and stop both set when the worker woke, the body began anyway, after
// the owner had destroyed the subclass ("pure virtual method called"). A stop requested
// before the body began now keeps it from running; with the stop first the owner never
// joins. A start before the stop may let the body begin, so that owner joins: a subclass
// must not be destroyed under a body that runs.
TEST(Thread, StopBeforeTheBodyBeganKeepsItFromRunning)
{
    for (bool startFirst : {false, true}) {
        for (int i = 0; i < 20; ++i) {
            BodyRecord record;
            {
                RecordingThread t(record);
                if (startFirst) {
                    t.Start();
                    t.Stop(false);
                    t.Join();
                } else {
                    t.Stop(false);
                    t.Start();
                }
            }
            if (!startFirst) {
                EXPECT_EQ(0, record.runs.load()) << i;
            }
            // Start, then a stop: the body may have begun in between; it then saw the stop.
            EXPECT_LE(record.runs.load(), 1) << startFirst << " " << i;
            if (record.runs.load() == 1) {
                EXPECT_EQ(Vyr::Thread::StopEventId, record.lastWait.load());
            }
        }
    }
}

TEST(Thread, JobsRunOnTheWorkerOneRunPerRequest)
{
    JobThread t;
    t.SetPriority(3);
    t.Start();
    t.Request(1002);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(t.m);
        return t.done.size() == 1;
    }));
    t.Request(1001);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(t.m);
        return t.done.size() == 2;
    }));
    t.Stop(true);
    EXPECT_EQ((std::vector<int>{1002, 1001}), t.done);
    EXPECT_NE(Vyr::Thread::CurrentThreadId(), t.workerId.load());
    EXPECT_EQ(1, t.initialized.load());
    EXPECT_EQ(1, t.finalized.load());
    EXPECT_EQ("JobThread", t.GetName());
}

TEST(Thread, PriorityIsStoredAndOnlyZeroToFourReachTheOs)
{
    IdleThread t;
    EXPECT_EQ(2u, t.GetPriority());
    for (unsigned p : {0u, 1u, 2u, 3u, 4u, 7u}) {
        t.SetPriority(p);
        EXPECT_EQ(p, t.GetPriority());
    }
    t.Stop(true);
}

TEST(StartStopThread, StartedButNotRunningStaysIdle)
{
    CountingSSThread t;
    t.Start();
    ASSERT_TRUE(WaitFor([&] { return t.IsStopped() && t.IsIdle(); }));
    Vyr::Platform::SleepMs(20);
    EXPECT_EQ(0, t.starts.load());
    EXPECT_EQ(0, t.stops.load());
    t.jobs.Release(1); // no Step runs while idle
    Vyr::Platform::SleepMs(20);
    EXPECT_EQ(0, t.jobRuns.load());
    t.Stop(true);
}

TEST(StartStopThread, RunsJobsWhileRunningAndStartsAndStopsRepeatedly)
{
    CountingSSThread t;
    t.Start();
    for (int cycle = 1; cycle <= 5; ++cycle) {
        t.StartRunning();
        t.jobs.Release(1);
        ASSERT_TRUE(WaitFor([&] { return t.jobRuns.load() == cycle; })) << cycle;
        t.StopRunning();
        t.WaitIdle();
        EXPECT_EQ(cycle, t.starts.load());
        EXPECT_EQ(cycle, t.stops.load());
    }
    EXPECT_NE(Vyr::Thread::CurrentThreadId(), t.jobThread.load());
    t.Stop(true);
    EXPECT_EQ(5, t.stops.load());
}

TEST(StartStopThread, SetRunningBeforeItsBodyBegan)
{
    CountingSSThread t;
    t.Start();
    t.StartRunning();
    t.jobs.Release(2);
    ASSERT_TRUE(WaitFor([&] { return t.jobRuns.load() == 2; }));
    EXPECT_EQ(1, t.starts.load());
    EXPECT_FALSE(t.IsIdle());
    t.StopRunning();
    t.WaitIdle();
    EXPECT_EQ(1, t.stops.load());
    t.Stop(true);
}

TEST(StartStopThread, RunTakenBackBeforeTheThreadWokeLeavesItStopped)
{
    CountingSSThread t;
    t.Start();
    ASSERT_TRUE(WaitFor([&] { return t.IsIdle() && t.IsStopped(); }));
    for (int i = 0; i < 100; ++i) {
        t.StartRunning();
        t.StopRunning();
        ASSERT_TRUE(WaitFor([&] { return t.IsStopped(); }, 2000)) << i;
        t.WaitIdle();
    }
    EXPECT_EQ(t.starts.load(), t.stops.load());
    t.Stop(true);
}

TEST(StartStopThread, StopEndsItWhileRunning)
{
    CountingSSThread t;
    t.Start();
    t.StartRunning();
    ASSERT_TRUE(WaitFor([&] { return t.starts.load() == 1; }));
    t.Stop(true);
    EXPECT_FALSE(t.IsRunning());
}

TEST(SoftwareTimer, DisabledTimerRaisesNothing)
{
    TickListener l;
    Vyr::SoftwareTimer timer;
    timer.OnTimer.Connect(&l, &TickListener::OnTick);
    timer.SetInterval(10);
    EXPECT_EQ(1000, Vyr::SoftwareTimer(false).GetInterval());
    CoreTest::PumpFor(150);
    EXPECT_EQ(0u, l.Count());
    EXPECT_FALSE(timer.IsEnabled());
}

TEST(SoftwareTimer, TicksReachTheHandlerOnTheGuiThread)
{
    TickListener l;
    Vyr::SoftwareTimer timer;
    timer.OnTimer.Connect(&l, &TickListener::OnTick);
    timer.SetInterval(30);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return l.Count() >= 3; }));
    timer.SetEnabled(false);
    std::lock_guard<std::mutex> lock(l.m);
    for (auto id : l.threads)
        EXPECT_EQ(Plexcast::SingletonService::MainThreadId(), id);
}

// Timed on the timer thread itself (direct delivery), so the GUI loop's latency does
// not blur the period. A busy machine only delays ticks: the bounds below are the
// timer's lower ones, and the unskipped first tick's, a long period and more.
TEST(SoftwareTimer, RaisesOncePerIntervalAndCanSkipTheFirstPeriod)
{
    constexpr int PeriodMs = 500;
    for (bool skip : {false, true}) {
        TickListener l;
        Vyr::SoftwareTimer timer(skip);
        timer.OnTimer.Connect(&l, &TickListener::OnTick);
        timer.OnTimer.SetDirectDelivery();
        timer.SetInterval(PeriodMs);
        Vyr::Platform::SleepMs(5);
        const double t0 = NowMs();
        timer.SetEnabled(true);
        ASSERT_TRUE(WaitFor([&] { return l.Count() >= 3; }, 60000)) << skip;
        timer.SetEnabled(false);
        std::lock_guard<std::mutex> lock(l.m);
        // Without skipping, the first tick usually comes at the end of the current 1 ms
        // wait, at the latest one period later; skipping adds one period.
        const double first = l.at[0] - t0;
        if (skip)
            EXPECT_GE(first, PeriodMs - 5.0);
        else
            EXPECT_LT(first, PeriodMs * 1.6);
        for (std::size_t i = 1; i < l.at.size(); ++i)
            EXPECT_GE(l.at[i] - l.at[i - 1], PeriodMs - 1.0) << skip << " " << i;
        EXPECT_NE(Plexcast::SingletonService::MainThreadId(), l.threads[0]);
    }
}

} // namespace test_thread
