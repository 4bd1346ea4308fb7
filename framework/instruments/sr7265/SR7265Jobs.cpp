// Job requests of the driver: the slow-command queue and its interrogation, the triggers
// and cancels of the worker threads, the poll loop, and the wait for the command-done bit.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/instruments/sr7265/SR7265Threads.h"

#include "framework/core/Exception.h"
#include "framework/core/NumberText.h"
#include "framework/core/TextNumber.h"

#include <algorithm>
#include <chrono>

namespace Vyr {

namespace {

constexpr int CommandDoneBit = 0x01;
constexpr int DoneProgressStep = 4;
// Intermediate progress stays below 100: 100 means the job has ended.
constexpr int DoneProgressCeiling = 99;
constexpr int DoneCheckPeriodMs = 250;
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
    InterrogateWith(command, -1);
}

void SR7265::InterrogateWith(const std::string& command, int mode)
{
    // A line break would let one pending text carry further commands.
    if (!IsSingleLine(command)) {
        RaiseLog("Command refused: it holds a line break");
        return;
    }
    if (!command.empty())
        Enqueue(command, mode);
    ++interrogationRequests;
    // On the support thread (a configuration load writing every setting) the job that
    // would send a mode change cannot run before the load ends: the change, and what was
    // queued before it, goes out now, before any later channel command.
    if (IsReferenceModeCommand(command) && supportThread && supportThread->IsCurrentThread()) {
        IoLock io(*this);
        int progress = 0;
        RunSlowCommands(progress);
    }
    supportThread->TriggerInterrogate();
}

void SR7265::Enqueue(const std::string& command, int mode)
{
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
        // Cache and count change together: a mode read meanwhile cannot replace it.
        if (mode >= 0)
            referenceMode.store(mode);
        ++referenceChanges;
    }
}

void SR7265::StoreReadReferenceMode(int mode)
{
    MutexLock lock(pendingLock);
    instrumentMode.store(mode);
    if (referenceChanges.load() == 0)
        referenceMode.store(mode);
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
    // A request made once the state was being read (an open's read-back) is not covered
    // by that read.
    if (interrogationRequests.load() != requestsAtReadBack.load())
        return true;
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

void SR7265::RequestApplicationJob()
{
    supportThread->TriggerApplicationJob();
}

void SR7265::ApplicationJob()
{
    applicationJobOutput.Fire(Plexcast::NotifyEvent());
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
    supportThread->AwaitApplicationJob();
}

void SR7265::CancelThreads()
{
    supportThread->ClearAll();
    pollThread->Clear();
    captureThread->Clear();
}

void SR7265::AwaitReferenceMode(const std::string& mnemonic, int channel) const
{
    if (referenceChanges.load() <= 0 || !supportThread || supportThread->IsCurrentThread())
        return;
    // With no session nothing reaches the instrument, so there is no mode to wait for. A
    // change queued while closed (the window loading its stored mode) goes out with the
    // interrogation of the next open.
    if (!sessionOpen.load())
        return;
    const auto start = std::chrono::steady_clock::now();
    while (referenceChanges.load() > 0) {
        // Only a change the support thread is about to send, or sends, is waited for: a
        // cancelled one, or one behind a running sweep, would hold the caller for nothing.
        const int job = supportThread->CurrentJobId();
        const bool coming = (supportThread->RequestedJobs() & InterrogateRequest) != 0 &&
                            (job == 0 || job == SR7265SupportThread::InterrogateJobId ||
                             job == SR7265SupportThread::LoadConfigurationJobId);
        // The caller may be the GUI thread: a change that hangs must not hold it.
        if (!coming || ElapsedMs(start) >= ReferenceWaitMs) {
            TextStream s;
            s << '"' << mnemonic << "\" for channel " << channel + 1
              << " not sent: the reference-mode change has not finished";
            throw Exception(s.str());
        }
        Thread::Sleep(ReferenceWaitStepMs);
    }
}

void SR7265::PollLoop()
{
    while (pollThread->IsActive()) {
        const StatusRead status = CheckStatus();
        if (status == StatusRead::Read || status == StatusRead::Closed)
            pollTickOutput.Fire(Plexcast::NotifyEvent());
        for (int slept = 0; slept < PollPeriodMs && pollThread->IsActive(); slept += 10)
            Thread::Sleep(10);
    }
}

SR7265::DoneWait SR7265::WaitForCommandDone(int& progress)
{
    const auto start = std::chrono::steady_clock::now();
    const long long limit = commandDoneTimeoutMs.load();
    while (supportThread->IsActive()) {
        int byte = 0;
        const StatusRead read = ReadStatus(byte);
        if (read == StatusRead::Read && (byte & CommandDoneBit))
            return DoneWait::Done;
        if (read == StatusRead::Closed || read == StatusRead::Lost)
            return DoneWait::Unreadable;
        const long long elapsed = ElapsedMs(start);
        if (elapsed >= limit)
            return DoneWait::TimedOut;
        RaiseProgress(progress);
        progress = std::min(progress + DoneProgressStep, DoneProgressCeiling);
        Thread::Sleep(int(std::min<long long>(DoneCheckPeriodMs, limit - elapsed)));
    }
    return DoneWait::Cancelled;
}

SR7265::DoneWait SR7265::RunSlowCommands(int& progress)
{
    // Without a session the queue waits for the interrogation of the next open.
    if (!IsOpen())
        return DoneWait::Unreadable;
    DoneWait outcome = DoneWait::Done;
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
            return outcome;
        if (have) {
            Send(command);
            if (IsReferenceModeCommand(command))
                instrumentMode.store(ToIntAutoBase(command.substr(command.find(' ') + 1), 0));
        }
        const DoneWait result = WaitForCommandDone(progress);
        if (have && IsReferenceModeCommand(command))
            --referenceChanges;
        if (result == DoneWait::Cancelled)
            return result;
        if (result != DoneWait::Done) {
            // The commands behind it still go: a mode change left unsent would leave every
            // channel command built for a mode the instrument does not have.
            ReportNotDone(command, result);
            outcome = result;
        }
        if (!have)
            return outcome;
    }
}

void SR7265::ReportNotDone(const std::string& command, DoneWait why)
{
    const std::string what = command.empty() ? "The instrument" : "\"" + command + "\"";
    const std::string text =
        why == DoneWait::Unreadable
            ? what + " is not confirmed done: the instrument's status cannot be read"
            : what + " did not report done within " + std::to_string(commandDoneTimeoutMs.load()) +
                  " ms";
    RaiseLog(text);
    RaiseStatus(text);
}

void SR7265::InterrogateJob()
{
    RaiseStatus("Interrogating LIA...");
    int progress = 0;
    DoneWait result;
    {
        IoLock io(*this);
        result = RunSlowCommands(progress);
    }
    if (result == DoneWait::Cancelled || !supportThread->IsActive())
        return;
    if (result != DoneWait::Done) {
        // Reported; commands queued after the job ended wait for the next request.
        interrogationFailed.store(true);
        RaiseProgress(100);
        return;
    }
    interrogationFailed.store(false);
    requestsAtReadBack.store(interrogationRequests.load());
    interrogationDoneOutput.Fire(Plexcast::NotifyEvent());
    RaiseProgress(100);
    RaiseStatus("ok");
}

void SR7265::LoadConfigurationJob()
{
    RaiseStatus("Loading configuration...");
    IoLock io(*this);
    loadConfigurationOutput.Fire(Plexcast::NotifyEvent());
    RaiseStatus("ok");
}

} // namespace Vyr
