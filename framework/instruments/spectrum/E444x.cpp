/*
 * Translates the spectrum interface into SCPI lines for two related analyser families. A free
 * function builds the sweep profile, which goes to the SpectrumDriver constructor and tells its
 * segmented acquisition which lines to send. The setters and getters pass a command text and a
 * format to the shared send and query helpers. The screen mode follows the session through two
 * connection targets and is virtual, so each destructor has to close the session while its own
 * override is still in force.
 */
#include "framework/instruments/spectrum/E444x.h"

#include <cstdint>

namespace Vyr {

namespace {

// Built by a free function because the base class takes the profile before any E444x member
// exists. TraceQuery can be stored in it as a plain function pointer since it is static.
SpectrumDriver::SweepProfile SweepOfE444x()
{
    using S = CompletionStep;
    SpectrumDriver::SweepProfile p;
    p.traceQuery = &E444x::TraceQuery;
    p.startQuery = "FREQ:STAR?";
    p.stopQuery = "FREQ:STOP?";
    // Gives "SWE:POIN 2048". GetTracePoints returns the same constant without asking, so both must
    // keep using TracePoints.
    p.afterSingleSweep = "SWE:POIN " + std::to_string(E444x::TracePoints);
    p.stopForOneSegment = false;
    // Continuous sweep is restored before the event, so a listener that reads or changes the sweep
    // mode is not overruled afterwards.
    p.continuousBeforeEvent = true;
    // Three stages: arm, start, clean up. Reading the event status register clears it, so an old
    // completion bit cannot pass for the end of the new sweep. "*OPC" must follow the restart: it
    // sets bit 0 of that register once the sweep is done, and the two enables turn that bit into a
    // service request. The last stage withdraws the enable and clears the register for the next
    // segment.
    p.serviceRequestCycle = CompletionVariant{
        {S::ReadStatusByte, S::ReadEventStatus, S::EnableOperationComplete, S::EnableServiceRequest,
         S::WaitOperationComplete},
        {S(S::Send, "INIT:RESTart"), S::OperationComplete},
        {S::DisableServiceRequest, S::ReadEventStatus},
    };
    return p;
}

// Builds the common start of the marker commands: 2 gives "CALCulate:MARK2", and -1 wraps to
// "CALCulate:MARK4294967295", as no range is checked here.
std::string Marker(int marker)
{
    // Marker numbers go out as unsigned 32-bit numbers, unchanged otherwise.
    return "CALCulate:MARK" + std::to_string(static_cast<std::uint32_t>(marker));
}

// The single quotes are part of the SCPI string argument. Store, read and delete share this name
// so that they act on the same file.
const char* const ScreenFile = "'R:SCREEN.GIF'";

/// The trigger forms; immediate ("IMM") for any other code.
const CodeMnemonic kTriggers[] = {{ScpiBase::TriggerExternal, "EXT1"},
                                  {SpectrumDriver::TriggerLine, "LINE"},
                                  {SpectrumDriver::TriggerVideo, "VID"}};

} // namespace

E444x::E444x() : SpectrumDriver(SweepOfE444x())
{
    connectedOutput.Connect(this, &E444x::OnConnected);
    disconnectingOutput.Connect(this, &E444x::OnDisconnecting);
}

// For an E440x this runs after that class's own destructor has done the same. The targets are
// unbound by then, so this second pass cannot send the E4440 screen command.
E444x::~E444x()
{
    StopCallbacks();
    CloseWhole();
}

// The order matters: closing raises the disconnecting event, whose handler sends the screen mode
// off. Unbinding first would leave the screen mode on.
void E444x::CloseWhole()
{
    Close(); // OnDisconnecting reaches the screen mode of the whole driver
    connectedOutput.Disconnect();
    disconnectingOutput.Disconnect();
}

// The call is virtual, so an E440x sends its menu command here instead of "DISP:FSCR ON".
void E444x::OnConnected(const Plexcast::NotifyEvent&)
{
    SetScreenMode(true);
}

void E444x::OnDisconnecting(const Plexcast::NotifyEvent&)
{
    SetScreenMode(false);
}

std::string E444x::TraceQuery(int trace)
{
    return "TRAC:DATA? TRACE" + std::to_string(trace);
}

void E444x::PresetStatus()
{
    // Keeps a thread that shares the session from placing an exchange between the preset and the
    // screen mode.
    IoLock lock(*this);
    Send("SYST:PRES");
    SetScreenMode(true);
}

// Extends the base reset, since the screen mode has to be set again after it. The lock spans both
// parts.
void E444x::Reset()
{
    IoLock lock(*this);
    SpectrumDriver::Reset();
    SetScreenMode(true);
}

void E444x::SetTriggerSource(int source)
{
    SendCode("TRIG:SOUR ", source, kTriggers, "IMM");
}

// Replies are matched by a part of the name, so the "EXT1" sent by the setter reads back as 1
// through "EXT".
int E444x::GetTriggerSource()
{
    return QueryNamedCode("TRIG:SOUR?", TriggerReplies(), TriggerImmediate, "trigger source");
}

void E444x::SetStartFrequency(double hz)
{
    SendNumber("FREQ:STARt ", hz, FrequencyNumber);
}

double E444x::GetStartFrequency()
{
    // The query is spelt "STAR", the setter "STARt"; both go out so.
    return QueryNumber("FREQ:STAR?");
}

void E444x::SetStopFrequency(double hz)
{
    SendNumber("FREQ:STOP ", hz, FrequencyNumber);
}

double E444x::GetStopFrequency()
{
    return QueryNumber("FREQ:STOP?");
}

void E444x::SetCenterFrequency(double hz)
{
    SendNumber("FREQ:CENT ", hz, FrequencyNumber);
}

double E444x::GetCenterFrequency()
{
    return QueryNumber("FREQ:CENT?");
}

void E444x::SetFullSpan()
{
    Send("FREQ:SPAN:FULL");
}

void E444x::SetSpan(double hz)
{
    SendNumber("FREQ:SPAN ", hz, FrequencyNumber);
}

double E444x::GetSpan()
{
    return QueryNumber("FREQ:SPAN?");
}

void E444x::SetAttenuationAuto()
{
    Send("POW:ATT:AUTO ON");
}

void E444x::SetAttenuation(double db)
{
    SendNumber("POW:ATT ", db, CommandNumber);
}

double E444x::GetAttenuation()
{
    return QueryNumber("POW:ATT?");
}

// The unit is always dBm, whatever SetPowerUnit has chosen.
void E444x::SetReferenceLevel(double level)
{
    SendNumber("DISP:WIND:TRAC:Y:RLEV ", level, CommandNumber, " dBm");
}

double E444x::GetReferenceLevel()
{
    return QueryNumber("DISP:WIND:TRAC:Y:RLEV?");
}

void E444x::SetScalePerDivision(double db)
{
    SendNumber("DISP:WIND:TRAC:Y:PDIV ", db, CommandNumber, " dB");
}

double E444x::GetScalePerDivision()
{
    return QueryNumber("DISP:WIND:TRAC:Y:PDIV?");
}

void E444x::SetResolutionBandwidthAuto()
{
    Send("BWID:RES:AUTO ON");
}

void E444x::SetResolutionBandwidth(double hz)
{
    SendNumber("BWID:RES ", hz, CommandNumber, " Hz");
}

double E444x::GetResolutionBandwidth()
{
    return QueryNumber("BWID:RES?");
}

void E444x::SetVideoBandwidthAuto()
{
    Send("BWID:VID:AUTO ON");
}

void E444x::SetVideoBandwidth(double hz)
{
    SendNumber("BWID:VID ", hz, CommandNumber, " Hz");
}

double E444x::GetVideoBandwidth()
{
    return QueryNumber("BWID:VID?");
}

// Switches averaging on and sets the count in a single line: 16 gives "AVER ON;AVER:COUN 16".
void E444x::SetAveraging(int count)
{
    SendCount("AVER ON;AVER:COUN ", count, "AVER OFF");
}

int E444x::GetAverageCount()
{
    // Averaging answers "1" or "0"; a reply that is neither reads off, and is said.
    static const CodeMnemonic states[] = {{1, "1"}, {0, "0"}};
    // State and count must describe the same moment, so no other thread may change averaging
    // between the two queries.
    IoLock lock(*this);
    if (QueryNamedCode("AVER?", states, 0, "averaging state") == 0)
        return 0;
    // Reached only with averaging on. The early return gives 0 for off, the same value that
    // SetAveraging takes to switch it off.
    return QueryInteger("AVER:COUN?");
}

void E444x::SetSweepTimeAuto()
{
    Send("SWEep:TIME:AUTO ON");
}

void E444x::SetSweepTime(double seconds)
{
    SendNumber("SWEep:TIME ", seconds, CommandNumber, "S");
}

double E444x::GetSweepTime()
{
    return QueryNumber("SWEep:TIME?");
}

void E444x::SetPowerUnit(int code)
{
    SendCode("AUNITS ", code, PowerUnits(), "");
}

int E444x::GetPowerUnit()
{
    // The names are read before the query's events are raised.
    IoLock lock(*this);
    return PowerUnitCode(Query("AUNITS?"));
}

void E444x::SetContinuous(bool on)
{
    SendSwitch("INIT:CONT ", on);
}

bool E444x::IsContinuous()
{
    return QuerySwitch("INIT:CONT?", "1");
}

void E444x::SetMarkerTrack(int marker, bool on)
{
    SendSwitch(Marker(marker) + ":TRCK ", on);
}

bool E444x::IsMarkerTrack(int marker)
{
    return QuerySwitch(Marker(marker) + ":TRCK?", "1");
}

int E444x::GetTracePoints()
{
    return TracePoints;
}

// Passes on the data alone. A caller that needs the reason for an empty image uses
// ReadScreenImage, which also returns the error.
std::string E444x::GetScreenImage()
{
    return ReadScreenImage().data;
}

// The analyser first writes the image to its own storage, because the query can only fetch a file.
// One lock covers all three steps, as a second caller would use the same file name.
BlockData E444x::ReadScreenImage()
{
    IoLock lock(*this);
    Send(std::string(":MMEM:STOR:SCR ") + ScreenFile);
    BlockData image = QueryBlock(std::string(":MMEM:DATA? ") + ScreenFile);
    // The block is kept in a local so that the file is removed before returning, also after a bad
    // reply.
    Send(std::string(":MMEM:DEL ") + ScreenFile);
    return image;
}

void E444x::MarkerToPeak(int marker)
{
    Send(Marker(marker) + ":MAX");
}

void E444x::SetReferenceSource(bool external)
{
    SendSwitch("ROSCillator:SOURce ", external, "EXT", "INT");
}

bool E444x::GetReferenceSource()
{
    return QuerySwitch("ROSCillator:SOURce?", "EXT");
}

void E444x::SetScreenMode(bool on)
{
    SendSwitch("DISP:FSCR ", on);
}

// 10 gives "LG  10"; 0 selects the linear scale with "LN".
void E444x::SetLogScale(int dbPerDivision)
{
    SendCount("LG  ", dbPerDivision, "LN");
}

int E444x::GetLogScale()
{
    return QueryInteger("LG?");
}

// ---- E4400 family -------------------------------------------------------------------

E440x::~E440x()
{
    StopCallbacks();
    CloseWhole();
}

void E440x::SetReferenceSource(bool external)
{
    // The E4400 family has no such command: the interface's, which sends nothing.
    VisaSpectrumBase::SetReferenceSource(external);
}

// Reading works although setting sends nothing, so the value need not match an earlier
// SetReferenceSource call.
bool E440x::GetReferenceSource()
{
    return QuerySwitch("CAL:FREQ:REF?", "EXT");
}

// Replaces the full-screen command wherever the base class sets the mode: on opening, preset,
// reset and closing.
void E440x::SetScreenMode(bool on)
{
    SendSwitch("DISP:MENU:STAT ", on);
}

} // namespace Vyr
