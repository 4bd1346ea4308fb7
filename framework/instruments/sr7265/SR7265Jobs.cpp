// Job requests of the driver: the slow-command queue and its interrogation, the triggers
// and cancels of the worker threads, the poll loop, and the wait for the command-done bit.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/instruments/sr7265/SR7265Threads.h"

#include <algorithm>
#include <chrono>

namespace Vyr {

namespace {

constexpr int CommandDoneBit = 0x01;
constexpr int DoneProgressStep = 4;
// Intermediate progress stays below 100: 100 means the job has ended.
constexpr int DoneProgressCeiling = 99;
constexpr int DoneCheckPeriodMs = 250;
// Beyond the done wait itself, what a channel command waits for a reference-mode change
// whose job has yet to start.
constexpr int ReferenceWaitMarginMs = 2000;
constexpr int ReferenceWaitStepMs = 2;

std::string MnemonicOf(const std::string& command)
{
    return command.substr(0, command.find(' '));
}

bool IsReferenceModeCommand(const std::string& command)
{
    return MnemonicOf(command) == "REFMODE";
}

long long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

} // namespace

void SR7265::Interrogate(const std::string& command)
{
    // A line break would let one pending text carry further commands.
    if (!IsSingleLine(command)) {
        RaiseLog("Command refused: it holds a line break");
        return;
    }
    bool runNow = false;
    if (!command.empty()) {
        const std::string mnemonic = MnemonicOf(command);
        MutexLock lock(pendingLock);
        for (auto it = slowQueue.begin(); it != slowQueue.end();) {
            if (MnemonicOf(*it) == mnemonic) {
                if (IsReferenceModeCommand(*it))
                    --referenceChanges;
                it = slowQueue.erase(it);
            } else {
                ++it;
            }
        }
        slowQueue.push_back(command);
        if (IsReferenceModeCommand(command)) {
            ++referenceChanges;
            // On the support thread (a configuration load writing every setting) the job
            // that would send it cannot run before the load ends: the change, and what
            // was queued before it, goes out now, before any later channel command.
            runNow = supportThread && supportThread->IsCurrentThread();
        }
    }
    if (runNow) {
        MutexLock io(ioMutex);
        int progress = 0;
        std::string failed;
        if (RunSlowCommands(progress, failed) == DoneWait::TimedOut)
            ReportNotDone(failed);
    }
    supportThread->TriggerInterrogate();
}

std::string SR7265::PendingCommand()
{
    MutexLock lock(pendingLock);
    return slowQueue.empty() ? std::string() : slowQueue.back();
}

std::vector<std::string> SR7265::PendingCommands()
{
    MutexLock lock(pendingLock);
    return std::vector<std::string>(slowQueue.begin(), slowQueue.end());
}

bool SR7265::ShouldRepeatInterrogation()
{
    if (interrogationFailed.load())
        return false;
    MutexLock lock(pendingLock);
    return !slowQueue.empty();
}

void SR7265::SetCommandDoneTimeout(int ms)
{
    commandDoneTimeoutMs.store(std::max(0, ms));
}

unsigned SR7265::JobRequests() const
{
    unsigned bits = supportThread->RequestedJobs() & SupportRequests;
    if (pollThread->IsActive())
        bits |= PollRequest;
    if (captureThread->IsActive())
        bits |= CaptureRequest;
    return bits;
}

void SR7265::LoadConfiguration()
{
    supportThread->TriggerLoadConfiguration();
}

void SR7265::SetFrequencySweepMonitor(bool on)
{
    if (on)
        supportThread->TriggerFrequencySweep();
    else
        supportThread->CancelAll();
}

void SR7265::SetAmplitudeSweepMonitor(bool on)
{
    if (on)
        supportThread->TriggerAmplitudeSweep();
    else
        supportThread->CancelAll();
}

void SR7265::SetPolling(bool on)
{
    if (on)
        pollThread->Trigger();
    else
        pollThread->Cancel();
}

void SR7265::SetCapturing(bool on)
{
    if (on)
        captureThread->Trigger();
    else
        captureThread->Cancel();
}

void SR7265::CancelSupportJobs()
{
    supportThread->CancelAll();
}

void SR7265::StopThreads()
{
    supportThread->CancelAll();
    pollThread->Cancel();
    captureThread->Cancel();
}

void SR7265::AwaitReferenceMode() const
{
    if (referenceChanges.load() <= 0 || !supportThread || supportThread->IsCurrentThread())
        return;
    // With no session nothing reaches the instrument, so there is no mode to wait for. A
    // change queued while closed (the window loading its stored mode) cannot complete:
    // its job waits for a done bit that never comes, and a caller waiting here, on the
    // GUI thread, would hang until that wait times out.
    if (!sessionOpen.load())
        return;
    const auto start = std::chrono::steady_clock::now();
    const long long limit = commandDoneTimeoutMs.load() + ReferenceWaitMarginMs;
    while (referenceChanges.load() > 0 && ElapsedMs(start) < limit) {
        // Only a change the support thread is about to send, or sends, is waited for: a
        // cancelled one, or one behind a running sweep, would hold the caller for nothing.
        const int job = supportThread->CurrentJobId();
        const bool coming = (supportThread->RequestedJobs() & InterrogateRequest) != 0 &&
                            (job == 0 || job == SR7265SupportThread::InterrogateJobId ||
                             job == SR7265SupportThread::LoadConfigurationJobId);
        if (!coming)
            return;
        Thread::Sleep(ReferenceWaitStepMs);
    }
}

void SR7265::PollLoop()
{
    while (pollThread->IsActive()) {
        pollTickOutput.Fire(Plexcast::NotifyEvent());
        CheckStatus();
        for (int slept = 0; slept < PollPeriodMs && pollThread->IsActive(); slept += 10)
            Thread::Sleep(10);
    }
}

SR7265::DoneWait SR7265::WaitForCommandDone(int& progress)
{
    const auto start = std::chrono::steady_clock::now();
    const long long limit = commandDoneTimeoutMs.load();
    while (supportThread->IsActive()) {
        if (ReadStatusByte() & CommandDoneBit)
            return DoneWait::Done;
        const long long elapsed = ElapsedMs(start);
        if (elapsed >= limit)
            return DoneWait::TimedOut;
        RaiseProgress(progress);
        progress = std::min(progress + DoneProgressStep, DoneProgressCeiling);
        Thread::Sleep(int(std::min<long long>(DoneCheckPeriodMs, limit - elapsed)));
    }
    return DoneWait::Cancelled;
}

SR7265::DoneWait SR7265::RunSlowCommands(int& progress, std::string& failed)
{
    for (bool first = true;; first = false) {
        std::string command;
        bool have = false;
        {
            MutexLock lock(pendingLock);
            if (!slowQueue.empty()) {
                command = slowQueue.front();
                slowQueue.pop_front();
                have = true;
            }
        }
        if (!have && !first)
            return DoneWait::Done;
        if (have)
            Send(command);
        const DoneWait result = WaitForCommandDone(progress);
        if (have && IsReferenceModeCommand(command))
            --referenceChanges;
        if (result != DoneWait::Done) {
            failed = command;
            return result;
        }
    }
}

void SR7265::ReportNotDone(const std::string& command)
{
    const std::string what = command.empty() ? "The instrument" : "\"" + command + "\"";
    const std::string text =
        what + " did not report done within " + std::to_string(commandDoneTimeoutMs.load()) + " ms";
    RaiseLog(text);
    RaiseStatus(text);
}

void SR7265::InterrogateJob()
{
    RaiseStatus("Interrogating LIA...");
    int progress = 0;
    std::string failed;
    DoneWait result;
    {
        MutexLock io(ioMutex);
        result = RunSlowCommands(progress, failed);
    }
    if (result == DoneWait::Cancelled || !supportThread->IsActive())
        return;
    if (result == DoneWait::TimedOut) {
        // Commands queued behind the one that hung wait for the next request.
        interrogationFailed.store(true);
        ReportNotDone(failed);
        RaiseProgress(100);
        return;
    }
    interrogationFailed.store(false);
    interrogationDoneOutput.Fire(Plexcast::NotifyEvent());
    RaiseProgress(100);
    RaiseStatus("ok");
}

void SR7265::LoadConfigurationJob()
{
    RaiseStatus("Loading configuration...");
    MutexLock io(ioMutex);
    loadConfigurationOutput.Fire(Plexcast::NotifyEvent());
    RaiseStatus("ok");
}

} // namespace Vyr
