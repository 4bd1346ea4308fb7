// The three worker threads of the 726x driver. Each sleeps on a wait set of its stop
// event (1000) and one manual-reset event per job (1001 upwards): a job is requested by
// setting its event, stays requested while it runs, and is cancelled by resetting it; the
// job's loop re-tests IsActive and ends. The thread resets the event when the job returns.
// A job cancelled before it began is not run: once a cancel has seen the thread idle, the
// job it cancelled raises nothing more.
// The capture and poll threads are one single-job worker under two names, each given the
// driver's job function it runs.
//
// Owned by `Vyr::SR7265`, which creates them idle and shuts them down (stop and join)
// before deleting them.
#pragma once

#include "framework/core/MultipleObjects.h"
#include "framework/core/SyncObjects.h"
#include "framework/core/Thread.h"

#include <atomic>

namespace Vyr {

class SR7265;

/// What the three threads share: the owner, the wait set, the running job's id and the
/// wait for idle of a cancel.
class SR7265WorkerThread : public Thread
{
public:
    /// Idle waits of a cancel: at most this many steps of CancelStepMs.
    static constexpr int CancelSteps = 500;
    static constexpr int CancelStepMs = 10;

    /// 0 while the thread waits; the id of the job it runs; 1000 once it has stopped.
    int CurrentJobId() const { return currentJobId.load(); }
    /// True when called on this worker's own thread.
    bool IsCurrentThread() const;

protected:
    explicit SR7265WorkerThread(SR7265* owner);

    /// Adds the stop event and the job events (ids from 1001, in order) and sets the
    /// priority; the most derived constructor then starts the thread.
    void Setup(Event* const* jobs, int count, unsigned priority);
    /// Sleeps in 10 ms steps, at most 500 of them, while a job runs.
    void WaitIdle();
    void Execute() override;
    /// Runs the job of id and returns; the caller resets its event.
    virtual void RunJob(int id) = 0;
    virtual Event* JobEvent(int id) = 0;
    /// After a job's event was reset; stillRequested: it was not cancelled.
    virtual void AfterJob(int id, bool stillRequested)
    {
        (void)id;
        (void)stillRequested;
    }

    SR7265* owner;
    MultipleObjects jobWaitSet;
    std::atomic<int> currentJobId{0};
    std::atomic<unsigned> threadId{0};
};

/// A worker with one job (id 1001) that runs one job function of the owner: the capture
/// and the poll. Its names below start it in their constructors and join it in their
/// destructors, so that its body never runs on an object that is only partly built or
/// partly destroyed.
class SR7265SingleJobThread : public SR7265WorkerThread
{
public:
    static constexpr int JobId = FirstJobId;
    /// The driver's job function the thread runs.
    using Job = void (SR7265::*)();

    void Trigger() { jobEvent.Set(); }
    /// Resets the request, then waits for idle.
    void Cancel();
    /// Resets the request and returns: the running job ends at its next check.
    void Clear() { jobEvent.Reset(); }
    /// The job is requested and no stop was.
    bool IsActive();
    /// Cancel, then stop and join.
    void Shutdown();

protected:
    /// Priority 0; not started yet.
    SR7265SingleJobThread(SR7265* owner, Job job);

    void RunJob(int id) override;
    Event* JobEvent(int id) override { return id == JobId ? &jobEvent : nullptr; }

private:
    const Job job;
    Event jobEvent{true, false};
};

/// Runs the curve-buffer capture (SR7265::CaptureJob, job 1001), and raises the owner's
/// captureEndOutput after each run, its request cleared.
class SR7265CaptureThread final : public SR7265SingleJobThread
{
public:
    static constexpr int CaptureJobId = JobId;

    explicit SR7265CaptureThread(SR7265* owner);
    ~SR7265CaptureThread() override;

protected:
    void AfterJob(int id, bool stillRequested) override;
};

/// Runs the 250 ms status poll (SR7265::PollLoop, job 1001).
class SR7265PollThread final : public SR7265SingleJobThread
{
public:
    static constexpr int PollJobId = JobId;

    explicit SR7265PollThread(SR7265* owner);
    ~SR7265PollThread() override;
};

/// Runs the sweep monitors, the slow commands with their interrogation, the
/// configuration load and the application's work (job 1005), one at a time, the lowest
/// requested id first. A sweep monitor runs the application's work between its checks
/// (ServeApplicationJob), so that work does not wait for a sweep's end. The application's
/// work is not one of the four support jobs: CancelAll neither clears its request nor
/// waits for it (its owner ends it), AwaitApplicationJob does.
class SR7265SupportThread : public SR7265WorkerThread
{
public:
    static constexpr int FrequencySweepJobId = 1001;
    static constexpr int AmplitudeSweepJobId = 1002;
    static constexpr int InterrogateJobId = 1003;
    static constexpr int LoadConfigurationJobId = 1004;
    static constexpr int ApplicationJobId = 1005;

    explicit SR7265SupportThread(SR7265* owner);
    ~SR7265SupportThread() override;

    void TriggerFrequencySweep() { frequencySweepEvent.Set(); }
    void TriggerAmplitudeSweep() { amplitudeSweepEvent.Set(); }
    void TriggerInterrogate() { interrogateEvent.Set(); }
    void TriggerLoadConfiguration() { loadConfigurationEvent.Set(); }
    void TriggerApplicationJob() { applicationJobEvent.Set(); }
    /// Resets all four job events, then waits until none of them runs (the application's
    /// work, running as job 1005 or within a sweep monitor, is not waited for).
    void CancelAll();
    /// Resets all four job events and returns: the running one ends at its next check.
    void ClearAll();
    /// Waits, at most 500 x 10 ms, until no application work runs.
    void AwaitApplicationJob();
    /// On this thread: when the application job is requested, clears the request and runs
    /// it (the owner's ApplicationJob); a request made meanwhile stays for the next run.
    void ServeApplicationJob();
    /// Any of the four jobs requested, and no stop.
    bool IsActive();
    /// Which job events are set: bit 0 frequency sweep .. bit 3 configuration load.
    unsigned RequestedJobs();
    void Shutdown();

protected:
    void RunJob(int id) override;
    Event* JobEvent(int id) override;
    void AfterJob(int id, bool stillRequested) override;

private:
    Event frequencySweepEvent{true, false};
    Event amplitudeSweepEvent{true, false};
    Event interrogateEvent{true, false};
    Event loadConfigurationEvent{true, false};
    Event applicationJobEvent{true, false};
    /// True while the application's work runs, as its job or within another.
    std::atomic<bool> servingApplication{false};
};

} // namespace Vyr
