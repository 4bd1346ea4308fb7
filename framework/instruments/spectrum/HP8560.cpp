/*
 * Translates the spectrum interface into the analyser's own mnemonics, one short line for each
 * call. The sweep profile given to the base constructor makes the segmented acquisition use the
 * analyser's request mask instead of the IEEE 488.2 registers. The closing ";" is not added
 * centrally: each call supplies it as a suffix, in its fixed text or in its table of names, so a
 * new command has to bring its own. This class keeps no settings, and getters ask the instrument
 * except for the fixed point count.
 */
#include "framework/instruments/spectrum/HP8560.h"

namespace Vyr {

namespace {

// Leaves afterSingleSweep unset, as the point count is not programmed here. The trace format is
// chosen before the sweep starts, so the later trace query is answered in it. The sweep and its
// request mask go out in one line, and the mask is cleared at the request.
SpectrumDriver::SweepProfile SweepOf8560()
{
    using S = CompletionStep;
    SpectrumDriver::SweepProfile p;
    p.traceQuery = &HP8560::TraceQuery;
    p.startQuery = "FA?";
    p.stopQuery = "FB?";
    p.stopForOneSegment = false;
    // The event comes before "CONTS;", so a listener runs while the analyser is still in single
    // sweep.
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

/// The trigger forms, each with the ";" that closes the line.
const CodeMnemonic kTriggers[] = {{ScpiBase::TriggerExternal, "EXT;"},
                                  {SpectrumDriver::TriggerLine, "LINE;"},
                                  {SpectrumDriver::TriggerVideo, "VID;"}};

} // namespace

HP8560::HP8560() : SpectrumDriver(SweepOf8560()) {}

// Stopping the callbacks is enough here: this class binds no connection targets and sends nothing
// of its own on closing.
HP8560::~HP8560()
{
    StopCallbacks();
}

// There is no range check: 0 reads trace A, while 1, 7 or -1 all read trace B.
std::string HP8560::TraceQuery(int trace)
{
    return trace == 0 ? "TRA?" : "TRB?";
}

void HP8560::PresetStatus()
{
    Send("IP;");
}

// The names carry the ";" themselves, so 3 gives "TM LINE;" and an unlisted code "TM FREE;".
void HP8560::SetTriggerSource(int source)
{
    SendCode("TM ", source, kTriggers, "FREE;");
}

int HP8560::GetTriggerSource()
{
    return QueryNamedCode("TM?", TriggerReplies(), TriggerImmediate, "trigger source");
}

void HP8560::SetStartFrequency(double hz)
{
    SendNumber("FA ", hz, FrequencyNumber, ";");
}

double HP8560::GetStartFrequency()
{
    return QueryNumber("FA?");
}

void HP8560::SetStopFrequency(double hz)
{
    SendNumber("FB ", hz, FrequencyNumber, ";");
}

double HP8560::GetStopFrequency()
{
    return QueryNumber("FB?");
}

void HP8560::SetCenterFrequency(double hz)
{
    SendNumber("CF ", hz, FrequencyNumber, ";");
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
    SendNumber("SP ", hz, FrequencyNumber, ";");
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
    SendNumber("AT ", db, CommandNumber, ";");
}

// The reply is parsed as an integer and widened to the double of the interface, although the
// setter accepts fractions.
double HP8560::GetAttenuation()
{
    return QueryInteger("AT?");
}

void HP8560::SetReferenceLevel(double level)
{
    SendNumber("RL ", level, CommandNumber, ";");
}

double HP8560::GetReferenceLevel()
{
    return QueryNumber("RL?");
}

void HP8560::SetResolutionBandwidthAuto()
{
    Send("RB AUTO;");
}

void HP8560::SetResolutionBandwidth(double hz)
{
    SendNumber("RB ", hz, CommandNumber, ";");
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
    SendNumber("VB ", hz, CommandNumber, ";");
}

double HP8560::GetVideoBandwidth()
{
    return QueryNumber("VB?");
}

// The last argument closes only the counted form: 16 gives "VAVG 16;", while the text for 0
// already has its own ";".
void HP8560::SetAveraging(int count)
{
    SendCount("VAVG ", count, "VAVG OFF;", ";");
}

int HP8560::GetAverageCount()
{
    return QueryInteger("VAVG?");
}

void HP8560::SetSweepTimeAuto()
{
    Send("ST AUTO;");
}

// The suffix joins unit and terminator: 0.5 gives "ST 0.5S;".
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
    SendCode("AUNITS ", code, PowerUnits(), "");
}

int HP8560::GetPowerUnit()
{
    // The names are read before the query's events are raised.
    IoLock lock(*this);
    return PowerUnitCode(Query("AUNITS?"));
}

// The two states are separate commands, not one command with ON or OFF, hence the empty prefix.
void HP8560::SetContinuous(bool on)
{
    SendSwitch("", on, "CONTS;", "SNGLS;");
}

bool HP8560::IsContinuous()
{
    return QuerySwitch("MEAS?", "CONTS");
}

// A constant that callers may use to size a trace; a different count set at the instrument would
// not show here.
int HP8560::GetTracePoints()
{
    return 601;
}

// 10 gives "LG  10;" and 0 gives "LN;", each closed exactly once.
void HP8560::SetLogScale(int dbPerDivision)
{
    SendCount("LG  ", dbPerDivision, "LN;", ";");
}

int HP8560::GetLogScale()
{
    return QueryInteger("LG?");
}

// Only moves the marker; nothing is read back.
void HP8560::PeakSearch()
{
    Send("MKPK");
}

} // namespace Vyr
