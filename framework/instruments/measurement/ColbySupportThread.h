// The worker thread of a programmable delay-line driver: it runs the driver's slow
// exchanges one at a time (a query whose integer reply is the result, or a command
// followed by its operation-complete query) and reports the end of each as a
// ProcessCompletionEvent on the owner's completionOutput.
//
//     Vyr::ColbySupportThread worker(driver);    // a member of the driver; starts at once
//     worker.PostQuery("*TST?");                 // completion: the reply as an integer
//     auto ticket = worker.PostCommand("DEL 6.250000e-10");  // completion: 0
//     worker.WaitFinished(ticket, 20000);        // the command and its "*OPC?" are done
//     worker.StopWhenIdle();                     // before the driver goes
//
// One job slot: a post waits up to 10 s for the slot, takes it, stores the text and wakes
// the worker; the slot is freed once the job has ended, just before its completion is
// raised, so that a target on the worker's own thread (completionOutput switched to
// direct delivery) may post the next job at once; the completions still come in job
// order. A post that finds the slot still taken after the wait runs nothing, leaves the
// running job alone, traces it and raises SlotBusyCode. A command whose "*OPC?" gives no
// completion on an open session raises NoCompletionCode. A job on a closed session sends
// nothing and a query without a reply that reads as an integer has no result: both raise
// NoResultCode, never a code the instrument could have given. The command and its "*OPC?"
// are one exchange under the owner's I/O lock. Stopping raises one last completion with
// code 0, unless the owner has silenced the worker (Silence, first in its destructor):
// from then on nothing is raised, not even the end of a job still running.
//
// Waiting (posts, WaitIdle, WaitFinished) needs nothing of the GUI thread, so it may run
// there: the worker only queues its completions for the GUI thread. The owner (not owned)
// outlives the thread and stops it (StopWhenIdle) before any part of it is destroyed; its
// destructor first ends the waits of its callers (EndWaits), which return at once. A
// target of a direct completion may destroy the owner, and this thread with it, on the
// worker's own thread: the worker then touches nothing of either once the target has
// returned, and its OS thread ends by itself (Thread::Lifeline); a job posted meanwhile
// is not run.
#pragma once

#include "framework/core/MultipleObjects.h"
#include "framework/core/SyncObjects.h"
#include "framework/core/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace Vyr {

class VisaDelayLineBase;

class ColbySupportThread : public Thread
{
public:
    static constexpr int QueryJobId = 1001;
    static constexpr int CommandJobId = 1002;
    /// How long a post waits for the slot (1000 tests of 10 ms).
    static constexpr int DefaultSlotWaitMs = 10000;
    /// A post found the slot taken for the whole wait; its job was not run.
    static constexpr int SlotBusyCode = -1;
    /// A command's "*OPC?" on an open session timed out or did not report completion
    /// (ScpiBase::WaitOperationComplete's rule).
    static constexpr int NoCompletionCode = -2;
    /// Nothing was sent (the session was closed), or a query's reply was missing or no
    /// integer.
    static constexpr int NoResultCode = -3;

    /// Starts the thread at the lowest priority; slotWaitMs bounds each post's wait.
    explicit ColbySupportThread(VisaDelayLineBase& owner, int slotWaitMs = DefaultSlotWaitMs);
    /// Stops and joins the thread when the owner has not.
    ~ColbySupportThread() override;

    /// The job's ticket, or 0 when it was not posted (slot busy, thread stopped).
    std::uint64_t PostQuery(const std::string& text);
    std::uint64_t PostCommand(const std::string& text);
    /// Waits until the job of the ticket has ended and its completion has been raised
    /// (delivered, or queued for the GUI thread); false when it had not within timeoutMs,
    /// the thread has stopped first or the waits were ended (EndWaits). On the worker's own thread
    /// (a target of a direct completion) it does not wait, as the worker runs no job meanwhile:
    /// false at once for a job not yet finished. With code, the job's completion code (of one of
    /// the last few jobs) is stored there.
    bool WaitFinished(std::uint64_t ticket, int timeoutMs, int* code = nullptr);
    /// Whether the caller runs on the worker's thread.
    bool IsWorkerThread() const;
    /// Waits up to the slot wait for the slot to be free; false when it was not. On the
    /// worker's own thread it does not wait, as no job runs meanwhile.
    bool WaitIdle();
    /// WaitIdle, then stop and join.
    void StopWhenIdle();
    /// From now on no completion is raised (nor the stop's); one the worker is raising is
    /// waited out, unless this is the worker. For the owner's destructor, before anything
    /// of it goes.
    void Silence();
    /// From now on a post runs nothing (0, traced) and WaitFinished returns at once (true
    /// only for a job already finished); a caller waiting in either returns now. WaitIdle
    /// and the stop still wait for the running job. For the owner's destructor.
    void EndWaits();
    /// Whether EndWaits has been called.
    bool WaitsEnded();
    /// The job id holding the slot; 0 when it is free.
    int BusyJob();

protected:
    void Execute() override;

private:
    std::uint64_t Post(int id, Event& event, const std::string& text);
    void End();
    /// On the worker: raises the completion unless silenced; false when its target
    /// destroyed the owner (and this), so the body returns at once.
    bool Raise(int code);

    VisaDelayLineBase& owner;
    const int slotWaitMs;
    Event queryEvent{true, false};
    Event commandEvent{true, false};
    // After the events: destroyed first, it leaves them registered with nothing.
    MultipleObjects jobWaitSet;

    std::mutex slotLock; // below
    std::condition_variable slotChanged;
    int busyJob = 0;
    std::string jobText;
    std::uint64_t jobTicket = 0;
    std::uint64_t lastTicket = 0;
    std::uint64_t finishedTicket = 0;
    /// The tickets and codes of the last jobs, newest last.
    std::deque<std::pair<std::uint64_t, int>> finishedCodes;
    bool ended = false;
    bool waitsEnded = false;

    // A raise of the worker in progress is waited out by Silence (from another thread).
    std::mutex raiseLock; // below
    std::condition_variable raiseDone;
    bool silenced = false;
    bool workerRaising = false;
    std::atomic<std::thread::id> workerThread{};
};

} // namespace Vyr
