#include "framework/instruments/spectrum/HP8560.h"

#include "framework/core/TextNumber.h"

namespace Vyr {

namespace {

SpectrumDriver::SweepProfile SweepOf8560()
{
    using S = CompletionStep;
    SpectrumDriver::SweepProfile p;
    p.traceQuery = &HP8560::TraceQuery;
    p.startQuery = "FA?";
    p.stopQuery = "FB?";
    p.stopForOneSegment = false;
    p.continuousBeforeEvent = false;
    // The analyser's own mask: bit value 4 requests service at the end of the sweep, and
    // only a request carrying it ends the sweep.
    p.serviceRequestCycle = CompletionVariant{
        {S(S::Send, "TDF P;"), S::ReadStatusByte},
        {S(S::Send, "TS;RQS 4;")},
        {S(S::Send, "RQS 0;")},
        0x04,
    };
    return p;
}

std::string Valued(const char* command, double value)
{
    return command + SpectrumDriver::CommandNumber(value) + ";";
}

std::string Frequency(const char* command, double hz)
{
    return command + SpectrumDriver::FrequencyNumber(hz) + ";";
}

} // namespace

HP8560::HP8560() : SpectrumDriver(SweepOf8560()) {}

HP8560::~HP8560()
{
    StopCallbacks();
}

std::string HP8560::TraceQuery(int trace)
{
    return trace == 0 ? "TRA?" : "TRB?";
}

void HP8560::PresetStatus()
{
    Send("IP;");
}

void HP8560::SetTriggerSource(int source)
{
    const char* form = source == TriggerLine       ? "LINE"
                       : source == TriggerVideo    ? "VID"
                       : source == TriggerExternal ? "EXT"
                                                   : "FREE";
    Send(std::string("TM ") + form + ";");
}

int HP8560::GetTriggerSource()
{
    return TriggerOfReply(Query("TM?"));
}

void HP8560::SetStartFrequency(double hz)
{
    Send(Frequency("FA ", hz));
}

double HP8560::GetStartFrequency()
{
    return QueryNumber("FA?");
}

void HP8560::SetStopFrequency(double hz)
{
    Send(Frequency("FB ", hz));
}

double HP8560::GetStopFrequency()
{
    return QueryNumber("FB?");
}

void HP8560::SetCenterFrequency(double hz)
{
    Send(Frequency("CF ", hz));
}

double HP8560::GetCenterFrequency()
{
    return QueryNumber("CF?");
}

void HP8560::SetFullSpan()
{
    Send("SP FULL;");
}

void HP8560::SetSpan(double hz)
{
    Send(Frequency("SP ", hz));
}

double HP8560::GetSpan()
{
    return QueryNumber("SP?");
}

void HP8560::SetAttenuationAuto()
{
    Send("AT AUTO;");
}

void HP8560::SetAttenuation(double db)
{
    Send(Valued("AT ", db));
}

double HP8560::GetAttenuation()
{
    return QueryInteger("AT?");
}

void HP8560::SetReferenceLevel(double level)
{
    Send(Valued("RL ", level));
}

double HP8560::GetReferenceLevel()
{
    return QueryNumber("RL?");
}

void HP8560::SetPreamp(bool) {}

bool HP8560::GetPreamp()
{
    return false;
}

void HP8560::SetResolutionBandwidthAuto()
{
    Send("RB AUTO;");
}

void HP8560::SetResolutionBandwidth(double hz)
{
    Send(Valued("RB ", hz));
}

double HP8560::GetResolutionBandwidth()
{
    return QueryNumber("RB?");
}

void HP8560::SetVideoBandwidthAuto()
{
    Send("VB AUTO;");
}

void HP8560::SetVideoBandwidth(double hz)
{
    Send(Valued("VB ", hz));
}

double HP8560::GetVideoBandwidth()
{
    return QueryNumber("VB?");
}

void HP8560::SetAveraging(int count)
{
    Send(count != 0 ? "VAVG " + std::to_string(count) + ";" : std::string("VAVG OFF;"));
}

int HP8560::GetAverageCount()
{
    return QueryInteger("VAVG?");
}

void HP8560::SetSweepTimeAuto()
{
    Send("ST AUTO;");
}

void HP8560::SetSweepTime(double seconds)
{
    SendNumber("ST ", seconds, CommandNumber, "S;");
}

double HP8560::GetSweepTime()
{
    return QueryNumber("ST?");
}

void HP8560::SetPowerUnit(int code)
{
    Send("AUNITS " + PowerUnitName(code));
}

int HP8560::GetPowerUnit()
{
    return PowerUnitCode(Query("AUNITS?"));
}

void HP8560::SetContinuous(bool on)
{
    Send(on ? "CONTS;" : "SNGLS;");
}

bool HP8560::IsContinuous()
{
    return Contains(SendThenRead("MEAS?"), "CONTS");
}

int HP8560::GetTracePoints()
{
    return 601;
}

void HP8560::SetLogScale(int dbPerDivision)
{
    Send(dbPerDivision != 0 ? "LG  " + std::to_string(dbPerDivision) + ";" : std::string("LN;"));
}

int HP8560::GetLogScale()
{
    return QueryInteger("LG?");
}

void HP8560::PeakSearch()
{
    Send("MKPK");
}

} // namespace Vyr
