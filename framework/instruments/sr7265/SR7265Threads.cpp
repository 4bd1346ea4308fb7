// The driver's worker threads: the wait for a job, its dispatch to the driver's job
// functions, the reset of its event when it returns, and cancelling with a bounded wait.
#include "framework/instruments/sr7265/SR7265Threads.h"

#include "framework/instruments/sr7265/SR7265.h"

#include <exception>

namespace Vyr {

// ---- SR7265WorkerThread ----

SR7265WorkerThread::SR7265WorkerThread(SR7265* owner) : Thread(""), owner(owner) {}

bool SR7265WorkerThread::IsCurrentThread() const
{
    return threadId.load() != 0 && threadId.load() == Thread::CurrentThreadId();
}

void SR7265WorkerThread::Setup(Event* const* jobs, int count, unsigned priority)
{
    AddStopEvents(jobWaitSet);
    for (int i = 0; i < count; ++i)
        jobWaitSet.Add(jobs[i], FirstJobId + i);
    SetPriority(priority);
}

void SR7265WorkerThread::WaitIdle()
{
    for (int i = 0; i < CancelSteps && currentJobId.load() != 0; ++i)
        Thread::Sleep(CancelStepMs);
}

void SR7265WorkerThread::Execute()
{
    threadId.store(Thread::CurrentThreadId());
    while (!IsStopRequested()) {
        currentJobId.store(0);
        const int id = jobWaitSet.WaitAny(-1);
        currentJobId.store(id == -1 ? StopEventId : id);
        if (id == -1)
            break; // an invalid set can never wake again
        Event* job = JobEvent(id);
        if (job == nullptr)
            continue; // the stop: the loop ends, the id stays 1000
        // Cancelled before the id was set: the cancel may have found the thread idle.
        if (!job->IsSignalled())
            continue;
        try {
            RunJob(id);
        } catch (const std::exception& e) {
            owner->RaiseLog(std::string("Instrument job failed: ") + e.what());
        } catch (...) {
            owner->RaiseLog("Instrument job failed");
        }
        const bool stillRequested = job->IsSignalled();
        job->Reset();
        AfterJob(id, stillRequested && !IsStopRequested());
    }
    currentJobId.store(StopEventId);
}

// ---- SR7265SingleJobThread ----

SR7265SingleJobThread::SR7265SingleJobThread(SR7265* owner, Job job)
    : SR7265WorkerThread(owner), job(job)
{
    Event* jobs[] = {&jobEvent};
    Setup(jobs, 1, 0);
}

void SR7265SingleJobThread::Cancel()
{
    jobEvent.Reset();
    WaitIdle();
}

bool SR7265SingleJobThread::IsActive()
{
    return !IsStopRequested() && jobEvent.IsSignalled();
}

void SR7265SingleJobThread::Shutdown()
{
    Cancel();
    Stop(true);
}

void SR7265SingleJobThread::RunJob(int id)
{
    if (id == JobId)
        (owner->*job)();
}

// ---- SR7265CaptureThread, SR7265PollThread ----

SR7265CaptureThread::SR7265CaptureThread(SR7265* owner)
    : SR7265SingleJobThread(owner, &SR7265::CaptureJob)
{
    Start();
}

SR7265CaptureThread::~SR7265CaptureThread()
{
    Stop(true);
}

void SR7265CaptureThread::AfterJob(int id, bool stillRequested)
{
    (void)stillRequested;
    // After the reset: a capture its target requests is not cleared with this one's.
    if (id == CaptureJobId)
        owner->captureEndOutput.Fire(Plexcast::NotifyEvent());
}

SR7265PollThread::SR7265PollThread(SR7265* owner) : SR7265SingleJobThread(owner, &SR7265::PollLoop)
{
    Start();
}

SR7265PollThread::~SR7265PollThread()
{
    Stop(true);
}

// ---- SR7265SupportThread ----

SR7265SupportThread::SR7265SupportThread(SR7265* owner) : SR7265WorkerThread(owner)
{
    Event* jobs[] = {&frequencySweepEvent, &amplitudeSweepEvent, &interrogateEvent,
                     &loadConfigurationEvent, &applicationJobEvent};
    Setup(jobs, 5, 1);
    Start();
}

SR7265SupportThread::~SR7265SupportThread()
{
    Stop(true);
}

void SR7265SupportThread::CancelAll()
{
    ClearAll();
    if (IsCurrentThread()) // a job cancelling its own thread ends at its next test
        return;
    // The application's work may run for a whole read of the state: a job it runs within
    // tests its request once the work has returned, and ends then.
    for (int i = 0; i < CancelSteps; ++i) {
        const int job = currentJobId.load();
        if (job == 0 || job == ApplicationJobId || servingApplication.load())
            return;
        Thread::Sleep(CancelStepMs);
    }
}

void SR7265SupportThread::ClearAll()
{
    frequencySweepEvent.Reset();
    amplitudeSweepEvent.Reset();
    interrogateEvent.Reset();
    loadConfigurationEvent.Reset();
}

void SR7265SupportThread::AwaitApplicationJob()
{
    if (IsCurrentThread())
        return;
    for (int i = 0; i < CancelSteps; ++i) {
        if (currentJobId.load() != ApplicationJobId && !servingApplication.load())
            return;
        Thread::Sleep(CancelStepMs);
    }
}

void SR7265SupportThread::ServeApplicationJob()
{
    if (!applicationJobEvent.IsSignalled())
        return;
    // Cleared before the work: a request made while it runs is seen by the next test, or
    // set again once the job returns (AfterJob).
    applicationJobEvent.Reset();
    servingApplication.store(true);
    try {
        owner->ApplicationJob();
    } catch (...) {
        servingApplication.store(false);
        throw;
    }
    servingApplication.store(false);
}

bool SR7265SupportThread::IsActive()
{
    return !IsStopRequested() && RequestedJobs() != 0;
}

unsigned SR7265SupportThread::RequestedJobs()
{
    return (frequencySweepEvent.IsSignalled() ? 1u : 0u) |
           (amplitudeSweepEvent.IsSignalled() ? 2u : 0u) |
           (interrogateEvent.IsSignalled() ? 4u : 0u) |
           (loadConfigurationEvent.IsSignalled() ? 8u : 0u);
}

void SR7265SupportThread::Shutdown()
{
    Stop(true);
}

Event* SR7265SupportThread::JobEvent(int id)
{
    switch (id) {
    case FrequencySweepJobId:
        return &frequencySweepEvent;
    case AmplitudeSweepJobId:
        return &amplitudeSweepEvent;
    case InterrogateJobId:
        return &interrogateEvent;
    case LoadConfigurationJobId:
        return &loadConfigurationEvent;
    case ApplicationJobId:
        return &applicationJobEvent;
    default:
        return nullptr;
    }
}

void SR7265SupportThread::AfterJob(int id, bool stillRequested)
{
    // A slow command queued while the interrogation finished would otherwise lose its
    // request with the reset.
    if (id == InterrogateJobId && stillRequested && owner->ShouldRepeatInterrogation())
        interrogateEvent.Set();
    // Asked for again while the work ran (its request was cleared before it began).
    if (id == ApplicationJobId && stillRequested)
        applicationJobEvent.Set();
}

void SR7265SupportThread::RunJob(int id)
{
    switch (id) {
    case FrequencySweepJobId:
        owner->FrequencySweepJob();
        break;
    case AmplitudeSweepJobId:
        owner->AmplitudeSweepJob();
        break;
    case InterrogateJobId:
        owner->InterrogateJob();
        break;
    case LoadConfigurationJobId:
        owner->LoadConfigurationJob();
        break;
    case ApplicationJobId:
        ServeApplicationJob();
        break;
    default:
        break;
    }
}

} // namespace Vyr
