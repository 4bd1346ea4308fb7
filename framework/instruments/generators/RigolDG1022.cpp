/*
 * Drives a two-channel generator through one set of methods. SetChannel only stores the selection;
 * Header then adds the channel to the command as each line is built, so the channel must be
 * selected before the call it is meant for. Load, sync and burst go out without a channel suffix
 * and ignore the selection. Waveforms use two tables, one for sending and a wider one for reading.
 */
#include "framework/instruments/generators/RigolDG1022.h"

namespace Vyr {

namespace {

// Sent: the instrument has no triangle of its own and no user waveform is chosen here.
const CodeMnemonic kShapes[] = {{Sine, "SIN"},   {Square, "SQU"}, {Ramp, "RAMP"},
                                {Pulse, "PULS"}, {Noise, "NOIS"}, {Dc, "DC"}};

// Sought in a reply, in this order.
const CodeMnemonic kShapeNames[] = {{Sine, "SIN"},  {Square, "SQU"}, {Triangle, "TRI"},
                                    {Ramp, "RAMP"}, {Pulse, "PULS"}, {Noise, "NOIS"},
                                    {Dc, "DC"}};

} // namespace

std::string RigolDG1022::Header(const char* header) const
{
    // The suffix belongs between the header and the blank or question mark, so callers add those
    // afterwards: "FREQ" becomes "FREQ:CH2 1000" or "FREQ:CH2?" on the second channel and "FREQ
    // 1000" or "FREQ?" on the first.
    return channel == 0 ? std::string(header) : std::string(header) + ":CH2";
}

int RigolDG1022::GetChannelCount()
{
    return 2;
}

void RigolDG1022::SetChannel(int selected)
{
    // Every nonzero number selects the second channel, so SetChannel(2) makes GetChannel return 1.
    channel = selected != 0 ? 1 : 0;
}

int RigolDG1022::GetChannel()
{
    return channel;
}

void RigolDG1022::SetFrequency(double hertz)
{
    SendNumber(Header("FREQ") + " ", hertz, kStreamDigits);
}

double RigolDG1022::GetFrequency()
{
    return QueryNumber(Header("FREQ") + "?");
}

void RigolDG1022::SetDutyCycle(double percent)
{
    // Limited to 1..100 first: 0 is sent as 1 and 150 as 100.
    SendNumber(Header("PULS:DCYC") + " ", Limit(percent, 1.0, 100.0), kStreamDigits);
}

double RigolDG1022::GetDutyCycle()
{
    return QueryNumber(Header("PULS:DCYC") + "?");
}

void RigolDG1022::SetAmplitude(double value)
{
    SendNumber(Header("VOLT") + " ", value, kStreamDigits);
}

double RigolDG1022::GetAmplitude()
{
    return QueryNumber(Header("VOLT") + "?");
}

void RigolDG1022::SetAmplitudeUnit(int unit)
{
    SendCode(Header("VOLT:UNIT") + " ", unit, ScpiUnits(), "");
}

int RigolDG1022::GetAmplitudeUnit()
{
    return QueryNamedCode(Header("VOLT:UNIT") + "?", ScpiUnits(), Dbm, "amplitude unit");
}

void RigolDG1022::SetOutputEnabled(bool on)
{
    SendSwitch(Header("OUTP") + " ", on);
}

bool RigolDG1022::IsOutputEnabled()
{
    return QuerySwitch(Header("OUTP") + "?");
}

void RigolDG1022::SetWaveform(int waveform)
{
    SendCode(Header("FUNC") + " ", waveform, kShapes);
}

int RigolDG1022::GetWaveform()
{
    // Uses the reading table; a reply naming none of its shapes gives Arbitrary.
    return QueryCode(Header("FUNC") + "?", kShapeNames, Arbitrary);
}

void RigolDG1022::SetOffset(double volts)
{
    SendNumber(Header("VOLT:OFFS") + " ", volts, kStreamDigits);
}

double RigolDG1022::GetOffset()
{
    return QueryNumber(Header("VOLT:OFFS") + "?");
}

void RigolDG1022::SetPhase(double degrees)
{
    SendNumber(Header("VOLT:PHAS") + " ", degrees, kStreamDigits);
}

double RigolDG1022::GetPhase()
{
    return QueryNumber(Header("VOLT:PHAS") + "?");
}

void RigolDG1022::SetHighImpedanceLoad(bool high)
{
    // Without Header, so this line is the same whichever channel is selected.
    SendSwitch("OUTP:LOAD ", high, "INF", "50");
}

bool RigolDG1022::IsHighImpedanceLoad()
{
    // "INF" is the word that means high impedance here, matching what the setter sends.
    return QuerySwitch("OUTP:LOAD?", "INF");
}

void RigolDG1022::SetSyncOutput(bool on)
{
    SendSwitch("OUTP:SYNC ", on);
}

bool RigolDG1022::IsSyncOutput()
{
    return QuerySwitch("OUTP:SYNC?");
}

void RigolDG1022::SetBurstMode(bool on)
{
    SendSwitch("BM:STAT ", on);
}

bool RigolDG1022::IsBurstMode()
{
    return QuerySwitch("BM:STAT?");
}

} // namespace Vyr
