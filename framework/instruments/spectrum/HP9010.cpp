#include "framework/instruments/spectrum/HP9010.h"

#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

namespace Vyr {

namespace {

SpectrumDriver::SweepProfile SweepOfN9010()
{
    using S = CompletionStep;
    SpectrumDriver::SweepProfile p;
    p.traceQuery = &HP9010::TraceQuery;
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
    const char* form = source == TriggerExternal ? "EXT" : source == TriggerVideo ? "VID" : "IMM";
    Send(std::string(":TRIGger:SEQuence:SOURce ") + form);
}

int HP9010::GetTriggerSource()
{
    const std::string reply = Query(":TRIGger:SEQuence:SOURce?");
    if (Contains(reply, "EXT"))
        return TriggerExternal;
    if (Contains(reply, "IMM"))
        return TriggerImmediate;
    if (Contains(reply, "VID"))
        return TriggerVideo;
    return TriggerImmediate;
}

void HP9010::SetStartFrequency(double hz)
{
    Send(":SENSe:FREQuency:STARt " + FrequencyNumber(hz));
}

double HP9010::GetStartFrequency()
{
    return ToDouble(Query(":SENSe:FREQuency:STARt?"), 0.0);
}

void HP9010::SetStopFrequency(double hz)
{
    Send(":SENSe:FREQuency:STOP " + FrequencyNumber(hz));
}

double HP9010::GetStopFrequency()
{
    return ToDouble(Query(":SENSe:FREQuency:STOP?"), 0.0);
}

void HP9010::SetCenterFrequency(double hz)
{
    Send(":SENSe:FREQuency:CENTer " + FrequencyNumber(hz));
}

double HP9010::GetCenterFrequency()
{
    // The query is spelt "CENter", the setter "CENTer"; both go out so.
    return ToDouble(Query(":SENSe:FREQuency:CENter?"), 0.0);
}

void HP9010::SetFullSpan()
{
    Send(":SENSe:FREQuency:SPAN:FULL");
}

void HP9010::SetSpan(double hz)
{
    Send(":SENSe:FREQuency:SPAN " + FrequencyNumber(hz));
}

double HP9010::GetSpan()
{
    return ToDouble(Query(":SENSe:FREQuency:SPAN?"), 0.0);
}

void HP9010::SetAttenuationAuto()
{
    Send(":SENSe:POWer:RF:ATTenuation:AUTO ON");
}

void HP9010::SetAttenuation(double db)
{
    Send(":SENSe:POWer:RF:ATTenuation " + CommandNumber(db));
}

double HP9010::GetAttenuation()
{
    IoLock lock(*this);
    Send(":SENSe:POWer:RF:ATTenuation:AUTO OFF");
    return ToDouble(Query(":SENSe:POWer:RF:ATTenuation?"), 0.0);
}

void HP9010::SetReferenceLevel(double level)
{
    Send(":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel " + CommandNumber(level));
}

double HP9010::GetReferenceLevel()
{
    return ToDouble(Query(":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel?"), 0.0);
}

void HP9010::SetPreamp(bool on)
{
    Send(std::string(":SENSe:POWer:RF:GAIN:STATe ") + OnOff(on));
}

bool HP9010::GetPreamp()
{
    return ToIntAutoBase(Query(":SENSe:POWer:RF:GAIN:STATe?"), 0) != 0;
}

void HP9010::SetResolutionBandwidthAuto()
{
    Send(":SENSe:BANDwidth:RESolution:AUTO ON");
}

void HP9010::SetResolutionBandwidth(double hz)
{
    Send(":SENSe:BANDwidth:RESolution " + CommandNumber(hz));
}

double HP9010::GetResolutionBandwidth()
{
    return ToDouble(Query(":SENSe:BANDwidth:RESolution?"), 0.0);
}

void HP9010::SetVideoBandwidthAuto()
{
    Send(":SENSe:BANDwidth:VIDeo:AUTO ON");
}

void HP9010::SetVideoBandwidth(double hz)
{
    Send(":SENSe:BANDwidth:VIDeo " + CommandNumber(hz));
}

double HP9010::GetVideoBandwidth()
{
    return ToDouble(Query(":SENSe:BANDwidth:VIDeo?"), 0.0);
}

void HP9010::SetAveraging(int count)
{
    IoLock lock(*this);
    Send(std::string(":SENSe:AVERage:STATe ") + OnOff(count != 0));
    Send(":SENSe:AVERage:COUNt " + std::to_string(count));
}

int HP9010::GetAverageCount()
{
    return ToIntAutoBase(Query(":SENSe:AVERage:COUNt?"), 0);
}

void HP9010::SetSweepTimeAuto()
{
    Send(":SENSe:SWEep:TIME:AUTO ON");
}

void HP9010::SetSweepTime(double ms)
{
    IoLock lock(*this);
    Send(":SENSe:SWEep:TIME:AUTO OFF");
    Send(":SENSe:SWEep:TIME " + CommandNumber(ms / 1000.0));
}

double HP9010::GetSweepTime()
{
    return ToDouble(Query(":SENSe:SWEep:TIME?"), 0.0) * 1000.0;
}

void HP9010::SetPowerUnit(int code)
{
    Send(":UNIT:POW " + PowerUnitName(code));
}

int HP9010::GetPowerUnit()
{
    return PowerUnitCode(Query(":UNIT:POW?"));
}

void HP9010::SetContinuous(bool on)
{
    Send(std::string(":INITiate:CONTinuous ") + OnOff(on));
}

bool HP9010::IsContinuous()
{
    return Contains(SendThenRead(":INITiate:CONTinuous?"), "1");
}

int HP9010::GetTracePoints()
{
    return 1001;
}

void HP9010::SetLogScale(bool log)
{
    Send(std::string(":DISPlay:WINDow:TRACe:Y:SPACing ") + (log ? "LOG" : "LIN"));
}

bool HP9010::IsLogScale()
{
    return Contains(Trim(ToUpper(Query(":DISPlay:WINDow:TRACe:Y:SPACing?"))), "LOG");
}

} // namespace Vyr
