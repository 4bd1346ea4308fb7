// Job requests of the driver: the pending slow command and the request bits that the
// worker threads run their jobs from (a request stays set while its job is wanted).
#include "framework/instruments/sr7265/SR7265.h"

namespace Vyr {

void SR7265::Request(unsigned bits, bool on)
{
    if (on)
        jobRequests.fetch_or(bits);
    else
        jobRequests.fetch_and(~bits);
}

void SR7265::Interrogate(const std::string& command)
{
    // A line break would let one pending text carry further commands.
    if (!IsSingleLine(command)) {
        RaiseLog("Command refused: it holds a line break");
        return;
    }
    {
        MutexLock lock(pendingLock);
        pendingCommand = command;
    }
    Request(InterrogateRequest, true);
}

std::string SR7265::PendingCommand()
{
    MutexLock lock(pendingLock);
    return pendingCommand;
}

void SR7265::LoadConfiguration()
{
    Request(LoadConfigurationRequest, true);
}

void SR7265::SetFrequencySweepMonitor(bool on)
{
    if (on)
        Request(FrequencySweepRequest, true);
    else
        CancelSupportJobs();
}

void SR7265::SetAmplitudeSweepMonitor(bool on)
{
    if (on)
        Request(AmplitudeSweepRequest, true);
    else
        CancelSupportJobs();
}

void SR7265::SetPolling(bool on)
{
    Request(PollRequest, on);
}

void SR7265::SetCapturing(bool on)
{
    Request(CaptureRequest, on);
}

void SR7265::CancelSupportJobs()
{
    Request(SupportRequests, false);
}

void SR7265::StopThreads()
{
    CancelSupportJobs();
    SetPolling(false);
    SetCapturing(false);
}

} // namespace Vyr
