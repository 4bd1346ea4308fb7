// The three worker threads of the 726x driver. Each sleeps on a wait set of its stop
// event (1000) and one manual-reset event per job (1001 upwards): a job is requested by
// setting its event, stays requested while it runs, and is cancelled by resetting it; the
// job's loop re-tests IsActive and ends. The thread resets the event when the job returns.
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

    /// Adds the stop event and the job events (ids from 1001, in order), sets the
    /// priority and starts the thread.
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

/// Runs the curve-buffer capture (job 1001).
class SR7265CaptureThread : public SR7265WorkerThread
{
public:
    static constexpr int CaptureJobId = 1001;

    explicit SR7265CaptureThread(SR7265* owner);
    ~SR7265CaptureThread() override;

    void Trigger() { jobEvent.Set(); }
    void Cancel();
    bool IsActive();
    void Shutdown();

protected:
    void RunJob(int id) override;
    Event* JobEvent(int id) override { return id == CaptureJobId ? &jobEvent : nullptr; }

private:
    Event jobEvent{true, false};
};

/// Runs the 250 ms status poll (job 1001).
class SR7265PollThread : public SR7265WorkerThread
{
public:
    static constexpr int PollJobId = 1001;

    explicit SR7265PollThread(SR7265* owner);
    ~SR7265PollThread() override;

    void Trigger() { jobEvent.Set(); }
    void Cancel();
    bool IsActive();
    void Shutdown();

protected:
    void RunJob(int id) override;
    Event* JobEvent(int id) override { return id == PollJobId ? &jobEvent : nullptr; }

private:
    Event jobEvent{true, false};
};

/// Runs the sweep monitors, the slow commands with their interrogation and the
/// configuration load, one at a time, the lowest requested id first.
class SR7265SupportThread : public SR7265WorkerThread
{
public:
    static constexpr int FrequencySweepJobId = 1001;
    static constexpr int AmplitudeSweepJobId = 1002;
    static constexpr int InterrogateJobId = 1003;
    static constexpr int LoadConfigurationJobId = 1004;

    explicit SR7265SupportThread(SR7265* owner);
    ~SR7265SupportThread() override;

    void TriggerFrequencySweep() { frequencySweepEvent.Set(); }
    void TriggerAmplitudeSweep() { amplitudeSweepEvent.Set(); }
    void TriggerInterrogate() { interrogateEvent.Set(); }
    void TriggerLoadConfiguration() { loadConfigurationEvent.Set(); }
    /// Resets all four job events, then waits for idle.
    void CancelAll();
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
};

} // namespace Vyr
