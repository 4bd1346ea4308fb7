#include "framework/core/Thread.h"

#include "framework/core/StopWatch.h"
#include "platform/os.h"

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <chrono>
#include <condition_variable>

namespace Vyr {

namespace {

// The OS threads whose object was destroyed on them and that have not ended yet. Never
// freed: such a thread may still end while the process exits.
struct Orphans
{
    std::mutex lock; // below
    std::condition_variable ended;
    int running = 0;
};

Orphans& TheOrphans()
{
    static Orphans* orphans = new Orphans;
    return *orphans;
}

} // namespace

// ---- Thread ----

Thread::Thread(const std::string& name) : osThread(std::make_unique<Poco::Thread>(name))
{
    // A plain function, not this object as the runnable: the new thread must not make a
    // virtual call while the subclasses are still being constructed.
    osThread->start(&Thread::Entry, this);
}

Thread::~Thread()
{
    if (IsOwnThread()) {
        // The body let the owner go from within a call on this thread: the OS thread
        // cannot join itself. It is let go (the POCO thread's end detaches it) and ends once
        // the body, told by its lifeline, has returned.
        Orphans& orphans = TheOrphans();
        std::lock_guard<std::mutex> l(orphans.lock);
        ++orphans.running;
        lost->store(true);
        return;
    }
    bool wasJoined;
    {
        std::lock_guard<std::mutex> l(joinLock);
        wasJoined = joined;
    }
    if (!wasJoined) {
        trace.Log("Thread " + GetName() + " destroyed without Stop(true)");
        stop.Set();
        // Never free the events under a thread that still waits on them.
        osThread->join();
        std::lock_guard<std::mutex> l(joinLock);
        joined = true;
    }
}

void Thread::Entry(void* self)
{
    Thread* thread = static_cast<Thread*>(self);
    const Lifeline line = thread->Hold();
    thread->Thread::run();
    if (!line.Lost())
        return;
    Orphans& orphans = TheOrphans();
    {
        std::lock_guard<std::mutex> l(orphans.lock);
        --orphans.running;
    }
    orphans.ended.notify_all();
}

bool Thread::WaitOrphansEnded(int ms)
{
    Orphans& orphans = TheOrphans();
    std::unique_lock<std::mutex> l(orphans.lock);
    return orphans.ended.wait_for(l, std::chrono::milliseconds(ms),
                                  [&] { return orphans.running == 0; });
}

void Thread::run()
{
    osThreadId.store(Platform::CurrentThreadId());
    {
        // Start, or a stop before any start: a stop never leaves the thread waiting.
        MultipleObjects gate;
        gate.Add(start, 1);
        gate.Add(stop, StopEventId);
        if (gate.WaitAny(-1) != 1)
            return;
    }
    // Start and a stop may both be set by the time the gate opens: a stop requested before
    // the body began keeps it from running, since the owner may already be destroying the
    // subclass whose body this is (the destructor's own stop included).
    if (stop.IsSignalled())
        return;
    running.store(true);
    const Lifeline line = Hold();
    Initialize();
    Execute();
    if (line.Lost())
        return; // destroyed on this thread: nothing of it is left
    Finalize();
}

void Thread::Start()
{
    start.Set();
}

void Thread::Stop(bool wait)
{
    stop.Set();
    if (wait)
        Join();
}

void Thread::RequestStop()
{
    stop.Set();
}

bool Thread::IsOwnThread() const
{
    return osThreadId.load() == Platform::CurrentThreadId();
}

bool Thread::Join()
{
    if (IsOwnThread())
        return false;
    std::lock_guard<std::mutex> l(joinLock);
    if (joined)
        return true;
    if (!start.IsSignalled() && !stop.IsSignalled())
        return false; // would wait for ever
    osThread->join();
    joined = true;
    running.store(false);
    return true;
}

int Thread::Wait(int ms)
{
    const int id = waits.WaitAny(ms);
    return id == -1 ? StopEventId : id;
}

bool Thread::AddWaitObject(SyncObject* object, int id)
{
    return waits.Add(object, id);
}

void Thread::SetPriority(unsigned value)
{
    priority.store(value);
    if (value > 4)
        return;
    try {
        osThread->setPriority(static_cast<Poco::Thread::Priority>(value));
    } catch (const Poco::Exception& e) {
        trace.Log("Thread " + GetName() + ": cannot set priority: " + e.displayText());
    }
}

std::string Thread::GetName() const
{
    return osThread->getName();
}

void Thread::AddStopEvents(MultipleObjects& set)
{
    set.Add(stop, StopEventId);
}

void Thread::Initialize()
{
    waits.Add(stop, StopEventId);
}

unsigned Thread::CurrentThreadId()
{
    return Platform::CurrentThreadId();
}

void Thread::Sleep(int ms)
{
    Platform::SleepMs(ms < 0 ? 0u : unsigned(ms));
}

void DelayMicroseconds(int microseconds)
{
    StopWatch watch;
    watch.Delay(microseconds);
}

// ---- StartStopThread ----

StartStopThread::StartStopThread(const char* name) : Thread(name)
{
    run.Reset();
    stopRequest.Set();
    idle.Set();
}

void StartStopThread::StartRunning()
{
    stopRequest.Reset();
    run.Set();
}

void StartStopThread::StopRunning()
{
    if (!run.IsSignalled())
        return;
    // A thread still idle has not left the stopped state; it stays there.
    if (!idle.IsSignalled())
        stopped.Reset();
    run.Reset();
    stopRequest.Set();
}

void StartStopThread::WaitStopped()
{
    stopped.Wait(-1);
}

void StartStopThread::WaitIdle()
{
    idle.Wait(-1);
    stopped.Wait(-1);
}

void StartStopThread::AddStopEvents(MultipleObjects& set)
{
    Thread::AddStopEvents(set);
    set.Add(stopRequest, StopRequestEventId);
}

void StartStopThread::Initialize()
{
    Thread::Initialize();
    Thread::AddStopEvents(idleSet);
    idleSet.Add(run, RunEventId);
    AddWaitObject(&stopRequest, StopRequestEventId);
}

void StartStopThread::Execute()
{
    bool first = true;
    while (!IsStopRequested()) {
        if (run.IsSignalled()) {
            if (first) {
                idle.Reset();
                OnStart();
            }
            first = false;
            Step();
            continue;
        }
        stopped.Set();
        if (!first)
            OnStop();
        idle.Set();
        for (;;) {
            const int id = idleSet.WaitAny(-1);
            if (id == StopEventId || id == -1)
                return;
            if (run.IsSignalled())
                break; // else a run already taken back: stay idle
        }
        idle.Reset();
        OnStart();
        first = false;
        Step();
    }
}

// ---- BasicSSThread ----

void BasicSSThread::Step()
{
    const int id = Wait(-1);
    if (id == StopEventId || id == StopRequestEventId)
        return;
    OnJob(id);
}

// ---- SoftwareTimer ----

SoftwareTimer::SoftwareTimer(bool skipFirstTick) : Thread("SoftwareTimer"), skipNext(skipFirstTick)
{
    Start();
}

SoftwareTimer::~SoftwareTimer()
{
    Stop(true);
}

void SoftwareTimer::SetInterval(int ms)
{
    MutexLock l(lock);
    interval.store(ms);
}

int SoftwareTimer::GetInterval()
{
    MutexLock l(lock);
    return interval.load();
}

void SoftwareTimer::SetEnabled(bool on)
{
    MutexLock l(lock);
    enabled.store(on);
}

bool SoftwareTimer::IsEnabled()
{
    MutexLock l(lock);
    return enabled.load();
}

void SoftwareTimer::Execute()
{
    while (!IsStopRequested()) {
        const int ms = enabled.load() ? interval.load() : 1;
        if (Wait(ms) != 0)
            continue; // the stop
        bool on;
        {
            MutexLock l(lock);
            on = enabled.load();
        }
        if (!on)
            continue;
        if (skipNext.exchange(false))
            continue;
        OnTimer.Fire(Plexcast::NotifyEvent());
    }
}

} // namespace Vyr
