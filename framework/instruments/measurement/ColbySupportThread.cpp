#include "framework/instruments/measurement/ColbySupportThread.h"

#include "framework/core/NumberText.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/measurement/VisaDelayLineBase.h"

#include <chrono>
#include <thread>

namespace Vyr {

ColbySupportThread::ColbySupportThread(VisaDelayLineBase& owner, int slotWaitMs)
    : Thread(""), owner(owner), slotWaitMs(slotWaitMs)
{
    AddStopEvents(jobWaitSet);
    jobWaitSet.Add(queryEvent, QueryJobId);
    jobWaitSet.Add(commandEvent, CommandJobId);
    SetPriority(0);
    Start();
}

ColbySupportThread::~ColbySupportThread()
{
    Stop(true);
    End();
}

std::uint64_t ColbySupportThread::PostQuery(const std::string& text)
{
    return Post(QueryJobId, queryEvent, text);
}

std::uint64_t ColbySupportThread::PostCommand(const std::string& text)
{
    return Post(CommandJobId, commandEvent, text);
}

std::uint64_t ColbySupportThread::Post(int id, Event& event, const std::string& text)
{
    std::unique_lock<std::mutex> lock(slotLock);
    const bool free = slotChanged.wait_for(lock, std::chrono::milliseconds(slotWaitMs),
                                           [this] { return busyJob == 0 || ended || waitsEnded; });
    if (ended || waitsEnded) {
        const char* why = waitsEnded ? "the driver is being destroyed" : "the worker has stopped";
        lock.unlock();
        GetTrace().Log("Delay-line job \"" + text + "\" not run: " + why);
        return 0;
    }
    if (!free) {
        const std::string running = jobText;
        lock.unlock();
        GetTrace().Log("Delay-line job \"" + text + "\" not run: \"" + running +
                       "\" still holds the job slot");
        // On the poster's thread, within its call: last, its target may let the owner go.
        bool silent;
        {
            std::lock_guard<std::mutex> quiet(raiseLock);
            silent = silenced;
        }
        if (!silent)
            owner.completionOutput.Fire(ProcessCompletionEvent(SlotBusyCode));
        return 0;
    }
    busyJob = id;
    jobText = text;
    jobTicket = ++lastTicket;
    const std::uint64_t ticket = jobTicket;
    lock.unlock();
    event.Set();
    return ticket;
}

bool ColbySupportThread::WaitFinished(std::uint64_t ticket, int timeoutMs, int* code)
{
    // The worker cannot run the job while it waits here for it.
    const bool worker = IsWorkerThread();
    std::unique_lock<std::mutex> lock(slotLock);
    const bool finished =
        slotChanged.wait_for(lock, std::chrono::milliseconds(worker ? 0 : timeoutMs),
                             [&] { return finishedTicket >= ticket || ended || waitsEnded; }) &&
        finishedTicket >= ticket;
    if (!finished && worker)
        GetTrace().Log("Delay-line job " + UInt64ToText(ticket) +
                       " not waited for: the wait is on the worker's own thread");
    if (finished && code) {
        for (const auto& entry : finishedCodes)
            if (entry.first == ticket)
                *code = entry.second;
    }
    return finished;
}

bool ColbySupportThread::IsWorkerThread() const
{
    return std::this_thread::get_id() == workerThread.load();
}

bool ColbySupportThread::WaitIdle()
{
    // On the worker (a target of its direct completion) no job runs meanwhile.
    const int ms = IsWorkerThread() ? 0 : slotWaitMs;
    std::unique_lock<std::mutex> lock(slotLock);
    return slotChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return busyJob == 0 || ended;
    }) && busyJob == 0;
}

void ColbySupportThread::StopWhenIdle()
{
    WaitIdle();
    Stop(true);
    End();
}

int ColbySupportThread::BusyJob()
{
    std::lock_guard<std::mutex> lock(slotLock);
    return busyJob;
}

void ColbySupportThread::Silence()
{
    std::unique_lock<std::mutex> lock(raiseLock);
    silenced = true;
    // On the worker itself (its target lets the owner go) there is no other raise to wait for.
    if (!IsWorkerThread())
        raiseDone.wait(lock, [this] { return !workerRaising; });
}

void ColbySupportThread::EndWaits()
{
    {
        std::lock_guard<std::mutex> lock(slotLock);
        waitsEnded = true;
    }
    slotChanged.notify_all();
}

bool ColbySupportThread::WaitsEnded()
{
    std::lock_guard<std::mutex> lock(slotLock);
    return waitsEnded;
}

bool ColbySupportThread::Raise(int code)
{
    {
        std::lock_guard<std::mutex> lock(raiseLock);
        if (silenced)
            return true;
        workerRaising = true;
    }
    // Not under the lock: a target may post, wait or call back in. The owner's destructor
    // waits in Silence until this is over, unless a target on this thread destroys the
    // owner, and this with it: then nothing of either is touched after.
    const Lifeline line = Hold();
    owner.completionOutput.Fire(ProcessCompletionEvent(code));
    if (line.Lost())
        return false;
    {
        std::lock_guard<std::mutex> lock(raiseLock);
        workerRaising = false;
    }
    raiseDone.notify_all();
    return true;
}

void ColbySupportThread::End()
{
    std::string stranded;
    {
        std::lock_guard<std::mutex> lock(slotLock);
        if (ended)
            return;
        ended = true;
        if (busyJob != 0)
            stranded = jobText;
    }
    slotChanged.notify_all();
    if (!stranded.empty())
        GetTrace().Log("Delay-line job \"" + stranded + "\" not run: the worker stopped first");
}

void ColbySupportThread::Execute()
{
    workerThread = std::this_thread::get_id();
    while (!IsStopRequested()) {
        const int id = jobWaitSet.WaitAny(-1);
        if (id != QueryJobId && id != CommandJobId) {
            if (id != StopEventId)
                GetTrace().Log("Delay-line worker ends: its wait set is not valid");
            break;
        }
        std::string text;
        std::uint64_t ticket;
        {
            std::lock_guard<std::mutex> lock(slotLock);
            text = jobText;
            ticket = jobTicket;
        }
        int code = 0;
        if (id == QueryJobId) {
            bool open;
            std::string reply;
            {
                ScpiBase::IoLock io(owner);
                open = owner.IsOpen();
                reply = owner.Query(text);
            }
            queryEvent.Reset();
            bool ok = !reply.empty();
            code = ParseIntAutoBase(reply, &ok);
            if (!open || !ok) {
                // An empty or unreadable reply is no result, least of all "passed" (0).
                GetTrace().Log("Delay-line query \"" + text + "\": " +
                               (open ? "no integer reply \"" + reply + "\""
                                     : std::string("the session is closed")));
                code = NoResultCode;
            }
        } else {
            bool open;
            bool complete;
            {
                ScpiBase::IoLock io(owner);
                open = owner.IsOpen();
                owner.Send(text);
                complete = owner.WaitOperationComplete();
            }
            commandEvent.Reset();
            if (!open) {
                GetTrace().Log("Delay-line command \"" + text +
                               "\" not sent: the session is closed");
                code = NoResultCode;
            } else if (!complete) {
                GetTrace().Log("Delay-line command \"" + text +
                               "\": no operation complete within the reply time-out");
                code = NoCompletionCode;
            }
        }
        // The slot first: a target on this thread may post the next job. The job counts
        // as finished once its completion is raised, so a listener connected after
        // WaitFinished never gets it.
        {
            std::lock_guard<std::mutex> lock(slotLock);
            busyJob = 0;
        }
        slotChanged.notify_all();
        if (!Raise(code))
            return;
        {
            std::lock_guard<std::mutex> lock(slotLock);
            finishedTicket = ticket;
            finishedCodes.emplace_back(ticket, code);
            if (finishedCodes.size() > 8)
                finishedCodes.pop_front();
        }
        slotChanged.notify_all();
    }
    // One last completion however the stop met the loop (while waiting or between jobs).
    if (Raise(0))
        End();
}

} // namespace Vyr
