#include "framework/instruments/spectrum/HP9010.h"

#include "framework/core/StringUtil.h"
#include "framework/core/Thread.h"

#include <chrono>

namespace Vyr {

namespace {

SpectrumDriver::SweepProfile SweepOfN9010()
{
    using S = CompletionStep;
    SpectrumDriver::SweepProfile p;
    p.traceQuery = &HP9010::TraceQuery;
    p.startQuery = ":SENSe:FREQuency:STARt?";
    p.stopQuery = ":SENSe:FREQuency:STOP?";
    p.stopForOneSegment = true;
    p.continuousBeforeEvent = false;
    p.serviceRequestCycle = CompletionVariant{
        {S::WaitOperationComplete, S::ReadEventStatus, S::AssignEventStatusEnable,
         S::EnableServiceRequest},
        {S(S::Send, ":INIT:IMM"), S::OperationComplete},
        {S::DisableServiceRequest, S::ReadEventStatus},
    };
    return p;
}

/// The trigger forms; line (3) has none here, and it and every other code send "IMM".
const CodeMnemonic kTriggers[] = {{ScpiBase::TriggerExternal, "EXT"},
                                  {SpectrumDriver::TriggerVideo, "VID"}};
/// The trigger replies in the order they are searched; line triggering has no code here
/// and reads immediate, as a known reply. One that names none reads immediate and is said.
const CodeMnemonic kTriggerReplies[] = {{ScpiBase::TriggerExternal, "EXT"},
                                        {ScpiBase::TriggerImmediate, "IMM"},
                                        {SpectrumDriver::TriggerVideo, "VID"},
                                        {ScpiBase::TriggerImmediate, "LINE"}};

/// The status byte's event summary bit, which the N9320B's poll looks for.
constexpr int EventSummaryBit = 0x20;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

HP9010::HP9010() : SpectrumDriver(SweepOfN9010()) {}

HP9010::~HP9010()
{
    StopCallbacks();
}

std::string HP9010::TraceQuery(int trace)
{
    return ":TRACe? TRACE" + std::to_string(static_cast<long long>(trace) + 1);
}

void HP9010::SetTriggerSource(int source)
{
    SendCode(":TRIGger:SEQuence:SOURce ", source, kTriggers, "IMM");
}

int HP9010::GetTriggerSource()
{
    return QueryNamedCode(":TRIGger:SEQuence:SOURce?", kTriggerReplies, TriggerImmediate,
                          "trigger source");
}

void HP9010::SetStartFrequency(double hz)
{
    SendNumber(":SENSe:FREQuency:STARt ", hz, FrequencyNumber);
}

double HP9010::GetStartFrequency()
{
    return QueryNumber(":SENSe:FREQuency:STARt?");
}

void HP9010::SetStopFrequency(double hz)
{
    SendNumber(":SENSe:FREQuency:STOP ", hz, FrequencyNumber);
}

double HP9010::GetStopFrequency()
{
    return QueryNumber(":SENSe:FREQuency:STOP?");
}

void HP9010::SetCenterFrequency(double hz)
{
    SendNumber(":SENSe:FREQuency:CENTer ", hz, FrequencyNumber);
}

double HP9010::GetCenterFrequency()
{
    // The query is spelt "CENter", the setter "CENTer"; both go out so.
    return QueryNumber(":SENSe:FREQuency:CENter?");
}

void HP9010::SetFullSpan()
{
    Send(":SENSe:FREQuency:SPAN:FULL");
}

void HP9010::SetSpan(double hz)
{
    SendNumber(":SENSe:FREQuency:SPAN ", hz, FrequencyNumber);
}

double HP9010::GetSpan()
{
    return QueryNumber(":SENSe:FREQuency:SPAN?");
}

void HP9010::SetAttenuationAuto()
{
    Send(":SENSe:POWer:RF:ATTenuation:AUTO ON");
}

void HP9010::SetAttenuation(double db)
{
    SendNumber(":SENSe:POWer:RF:ATTenuation ", db, CommandNumber);
}

double HP9010::GetAttenuation()
{
    IoLock lock(*this);
    Send(":SENSe:POWer:RF:ATTenuation:AUTO OFF");
    return QueryNumber(":SENSe:POWer:RF:ATTenuation?");
}

void HP9010::SetReferenceLevel(double level)
{
    SendNumber(":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel ", level, CommandNumber);
}

double HP9010::GetReferenceLevel()
{
    return QueryNumber(":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel?");
}

void HP9010::SetPreamp(bool on)
{
    SendSwitch(":SENSe:POWer:RF:GAIN:STATe ", on);
}

bool HP9010::GetPreamp()
{
    return QueryInteger(":SENSe:POWer:RF:GAIN:STATe?") != 0;
}

void HP9010::SetResolutionBandwidthAuto()
{
    Send(":SENSe:BANDwidth:RESolution:AUTO ON");
}

void HP9010::SetResolutionBandwidth(double hz)
{
    SendNumber(":SENSe:BANDwidth:RESolution ", hz, CommandNumber);
}

double HP9010::GetResolutionBandwidth()
{
    return QueryNumber(":SENSe:BANDwidth:RESolution?");
}

void HP9010::SetVideoBandwidthAuto()
{
    Send(":SENSe:BANDwidth:VIDeo:AUTO ON");
}

void HP9010::SetVideoBandwidth(double hz)
{
    SendNumber(":SENSe:BANDwidth:VIDeo ", hz, CommandNumber);
}

double HP9010::GetVideoBandwidth()
{
    return QueryNumber(":SENSe:BANDwidth:VIDeo?");
}

void HP9010::SetAveraging(int count)
{
    IoLock lock(*this);
    SendSwitch(":SENSe:AVERage:STATe ", count != 0);
    SendInteger(":SENSe:AVERage:COUNt ", count);
}

int HP9010::GetAverageCount()
{
    return QueryInteger(":SENSe:AVERage:COUNt?");
}

void HP9010::SetSweepTimeAuto()
{
    Send(":SENSe:SWEep:TIME:AUTO ON");
}

void HP9010::SetSweepTime(double ms)
{
    // Refused before automatic sweep time goes off.
    RequireFinite(ms, ":SENSe:SWEep:TIME ");
    IoLock lock(*this);
    Send(":SENSe:SWEep:TIME:AUTO OFF");
    SendNumber(":SENSe:SWEep:TIME ", ms / 1000.0, CommandNumber);
}

double HP9010::GetSweepTime()
{
    return QueryNumber(":SENSe:SWEep:TIME?") * 1000.0;
}

void HP9010::SetPowerUnit(int code)
{
    SendCode(":UNIT:POW ", code, PowerUnits(), "");
}

int HP9010::GetPowerUnit()
{
    // The names are read before the query's events are raised.
    IoLock lock(*this);
    return PowerUnitCode(Query(":UNIT:POW?"));
}

void HP9010::SetContinuous(bool on)
{
    SendSwitch(":INITiate:CONTinuous ", on);
}

bool HP9010::IsContinuous()
{
    return QuerySwitch(":INITiate:CONTinuous?", "1");
}

int HP9010::GetTracePoints()
{
    return 1001;
}

void HP9010::SetLogScale(bool log)
{
    SendSwitch(":DISPlay:WINDow:TRACe:Y:SPACing ", log, "LOG", "LIN");
}

bool HP9010::IsLogScale()
{
    return Contains(Trim(ToUpper(Query(":DISPlay:WINDow:TRACe:Y:SPACing?"))), "LOG");
}

// ---- N9320B ----------------------------------------------------------------------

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
    IoLock step(*this);
    pollTimer->SetEnabled(false);
    currentTrace = trace;
    if (!IsOpen()) {
        // No poll would ever see this sweep's end.
        SweepNotStarted("the session is closed");
        return;
    }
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
    IoLock step(*this);
    if (!IsOpen() || OpenCount() != sweepConnection.load()) {
        // The connection of this sweep is gone; its end would never be seen.
        pollTimer->SetEnabled(false);
        GetTrace().Log("N9320B: sweep of a closed connection, polling stopped");
        return;
    }
    if (IsConnectionLost()) {
        pollTimer->SetEnabled(false);
        if (!IsAcquiring()) {
            // Ended already (a close that found the loss itself, and says it).
            GetTrace().Log("N9320B: connection lost after the acquisition ended");
            return;
        }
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
