// Worker threads. A Vyr::Thread is a named POCO thread that starts at once but holds
// still until Start; its body (Execute) waits through wait sets in which the stop
// request is id 1000, registered first so it wins over every job.
//
// Writing a worker (direct subclass): create manual-reset job events and a job wait set
// in the constructor, call AddStopEvents(jobSet) first, add the jobs as 1001, 1002...,
// then Start(). Execute loops while !IsStopRequested(): id = jobSet.WaitAny(-1), run the
// job for id, reset its event. The owner calls Stop(true) before destroying the thread.
//
// A stop request is always recorded, also before Start. A stop requested before the body
// began (Start and Stop(false) in a row, or a stop before Start) keeps the body from
// running at all, and a thread that was never started leaves at once when stopped.
// Fallback for an owner that did not join: the destructor stops and joins the thread, and
// a body that had not begun never begins. A body that had begun is still running on the
// subclass while it is destroyed, so owners join (Stop(true)) before that.
//
// Destroyed on its own thread (a target of an event the body raises directly lets the
// owner go), a thread cannot be joined: its OS thread is let go and ends by itself. The
// body takes a Lifeline before such a raise and returns at once, touching nothing of the
// object, when it is lost; WaitOrphansEnded waits for those OS threads to end.
#pragma once

#include "framework/core/EventThunker.h"
#include "framework/core/Events.h"
#include "framework/core/MultipleObjects.h"
#include "framework/core/SyncObjects.h"
#include "framework/core/Trace.h"

#include <Poco/Runnable.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Poco {
class Thread;
}

namespace Vyr {

class Thread : public Poco::Runnable, private Noncopyable
{
public:
    static constexpr int StopEventId = 1000;
    static constexpr int FirstJobId = 1001;

    /// Creates and starts the OS thread, which waits for Start (or a stop).
    explicit Thread(const std::string& name);
    ~Thread() override;

    /// The POCO entry: waits for Start, then Initialize, Execute, Finalize.
    void run() override;

    /// Lets the body run.
    virtual void Start();
    /// Records the stop request; with wait, also joins (not from the thread itself).
    void Stop(bool wait);
    void RequestStop();
    /// Joins the OS thread once it can end (started or stop requested); false when it
    /// could not (never started and no stop requested, or called on the thread itself).
    bool Join();
    bool IsStopRequested() { return stop.IsSignalled(); }
    /// True from the start of the body until the thread is joined.
    bool IsRunning() const { return running.load(); }

    /// WaitAny of the thread's own set; an invalid set reads as the stop (1000).
    int Wait(int ms);
    bool AddWaitObject(SyncObject* object, int id);

    /// 0..4 also set the OS priority (2 normal); larger values are only stored.
    void SetPriority(unsigned priority);
    unsigned GetPriority() const { return priority.load(); }
    std::string GetName() const;

    virtual void AddStopEvents(MultipleObjects& set);
    virtual int GetResult() { return 0; }

    static unsigned CurrentThreadId();
    static void Sleep(int ms);
    /// Waits until every OS thread whose object was destroyed on that thread itself has
    /// ended; false when one had not within ms.
    static bool WaitOrphansEnded(int ms);

protected:
    /// Taken by the body before a call that may destroy this object on its own thread;
    /// Lost() after the call says it was, and the body then returns without touching it.
    class Lifeline
    {
    public:
        bool Lost() const { return lost->load(); }

    private:
        friend class Thread;
        explicit Lifeline(std::shared_ptr<std::atomic<bool>> lost) : lost(std::move(lost)) {}
        std::shared_ptr<std::atomic<bool>> lost;
    };
    Lifeline Hold() const { return Lifeline(lost); }

    /// Registers the stop as 1000 in the own wait set; subclasses extend it.
    virtual void Initialize();
    virtual void Finalize() {}
    virtual void Execute() = 0;

    Trace& GetTrace() { return trace; }
    MultipleObjects& Waits() { return waits; }

private:
    static void Entry(void* self);
    bool IsOwnThread() const;

    Event stop{true, false};
    Event start{true, false};
    MultipleObjects waits;
    Trace trace{true, 5};
    std::atomic<unsigned> priority{2};
    std::unique_ptr<Poco::Thread> osThread;
    std::atomic<bool> running{false};
    std::atomic<std::uint32_t> osThreadId{0};
    std::mutex joinLock;
    bool joined = false;
    /// Set when the object is destroyed on its own thread.
    std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
};

/// A worker that can be set running and idle many times. Idle, it waits for run (1001)
/// or the stop (1000); running, it calls Step repeatedly; StopRunning wakes a Step that
/// waits through stopRequest (1002).
class StartStopThread : public Thread
{
public:
    static constexpr int RunEventId = 1001;
    static constexpr int StopRequestEventId = 1002;

    explicit StartStopThread(const char* name);

    void StartRunning();
    void StopRunning();
    /// Waits until the thread has left the running state.
    void WaitStopped();
    /// Waits until the thread is idle (after OnStop), then for stopped.
    void WaitIdle();
    bool IsIdle() { return idle.IsSignalled(); }
    bool IsStopped() { return stopped.IsSignalled(); }

    void AddStopEvents(MultipleObjects& set) override;

protected:
    /// Subclasses call it first, then add their job objects from 1003 on.
    void Initialize() override;
    void Execute() override;
    virtual void OnStart() {}
    virtual void OnStop() {}
    virtual void Step() = 0;

private:
    MultipleObjects idleSet;
    Event run{true, false};
    Event stopRequest{true, false};
    Event stopped{true, false};
    Event idle{true, false};
};

/// A start/stop thread whose Step waits for a job and passes its id (from 1003) to OnJob.
class BasicSSThread : public StartStopThread
{
public:
    static constexpr int FirstJobId = 1003;

    explicit BasicSSThread(const char* name) : StartStopThread(name) {}

protected:
    void Initialize() override { StartStopThread::Initialize(); }
    void Step() override;
    virtual void OnJob(int id) { (void)id; }
};

/// A thread named "SoftwareTimer" that raises OnTimer once per interval while enabled.
/// OnTimer is thunked (the handler runs on the GUI thread) unless switched to direct
/// delivery. Made on the GUI thread; runs from construction to destruction.
class SoftwareTimer : public Thread
{
public:
    /// skipFirstTick: the first period that ends while enabled raises nothing.
    explicit SoftwareTimer(bool skipFirstTick = false);
    ~SoftwareTimer() override;

    void SetInterval(int ms);
    int GetInterval();
    void SetEnabled(bool on);
    bool IsEnabled();

    Plexcast::ThunkedEventHandler<Plexcast::NotifyEvent> OnTimer;

protected:
    void Execute() override;

private:
    std::atomic<int> interval{1000};
    std::atomic<bool> enabled{false};
    Mutex lock;
    std::atomic<bool> skipNext;
};

/// Busy-waits the given microseconds on the performance counter.
void DelayMicroseconds(int microseconds);

} // namespace Vyr
