#include "framework/instruments/spectrum/HP9320.h"

#include "framework/core/Thread.h"

#include <chrono>

namespace Vyr {

namespace {

constexpr int EventSummaryBit = 0x20;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

HP9320::HP9320() : pollTimer(std::make_unique<SoftwareTimer>(false))
{
    // No service-request cycle: a request reaches no driver code.
    DropServiceRequestCycle();
    pollTimer->SetInterval(PollIntervalMs);
    pollTimer->OnTimer.Connect(this, &HP9320::OnPollTimer);
    // Ticks run on the timer thread itself, not on the GUI thread.
    pollTimer->OnTimer.SetDirectDelivery();
}

HP9320::~HP9320()
{
    // Stops and joins the timer thread while the timer is still there for a tick in
    // progress: no tick runs once the driver starts to go.
    pollTimer->Stop(true);
    pollTimer.reset();
    StopCallbacks();
}

int HP9320::GetTracePoints()
{
    return 461;
}

void HP9320::StartSweep(int trace)
{
    IoLock lock(*this);
    pollTimer->SetEnabled(false);
    currentTrace = trace;
    WaitOperationComplete();
    ReadEventStatus();
    eventStatusEnable.Assign(1);
    Send(":INIT:IMM");
    OperationComplete();
    sweepConnection = OpenCount();
    sweepStartedMs = NowMs();
    pollTimer->SetEnabled(true);
}

void HP9320::DisarmSweep()
{
    pollTimer->SetEnabled(false);
}

bool HP9320::IsPolling()
{
    return pollTimer->IsEnabled();
}

void HP9320::OnPollTimer(const Plexcast::NotifyEvent&)
{
    IoLock lock(*this);
    if (!IsOpen() || OpenCount() != sweepConnection.load()) {
        // The connection of this sweep is gone; its end would never be seen.
        pollTimer->SetEnabled(false);
        GetTrace().Log("N9320B: sweep of a closed connection, polling stopped");
        return;
    }
    if (IsConnectionLost()) {
        pollTimer->SetEnabled(false);
        const std::string text = "N9320B: connection lost; the sweep's end will never be seen";
        GetTrace().Log(text);
        visaErrorOutput.Fire(ProcessStatusEvent(text));
        EndLostAcquisition();
        return;
    }
    const int status = ReadStatusByte();
    if ((status & EventSummaryBit) == 0 || !pollTimer->IsEnabled() || !WaitOperationComplete()) {
        const int deadline = GetSweepDeadline();
        if (deadline > 0 && pollTimer->IsEnabled() && NowMs() - sweepStartedMs.load() >= deadline) {
            pollTimer->SetEnabled(false);
            ExpireSweep();
        }
        return;
    }
    ReadEventStatus();
    pollTimer->SetEnabled(false);
    CompleteSweep();
}

} // namespace Vyr
