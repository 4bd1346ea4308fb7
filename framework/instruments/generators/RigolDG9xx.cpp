#include "framework/instruments/generators/RigolDG9xx.h"

#include "framework/core/NumberText.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/Amplitude.h"

namespace Vyr {

namespace {

const CodeMnemonic kShapes[] = {{Sine, "SIN"},      {Square, "SQU"},    {Triangle, "RAMP"},
                                {Ramp, "TRAPEZIA"}, {Pulse, "PULS"},    {Noise, "NOIS"},
                                {Dc, "DC"},         {Arbitrary, "USER"}};

// A reply is read by the first seven; anything else is a user waveform.
const CodeMnemonic kShapeNames[] = {{Sine, "SIN"},      {Square, "SQU"}, {Triangle, "RAMP"},
                                    {Ramp, "TRAPEZIA"}, {Pulse, "PULS"}, {Noise, "NOIS"},
                                    {Dc, "DC"}};

} // namespace

std::string RigolDG9xx::ValueText(double value)
{
    return FormatEngineering(value, kCommandDigits, true, "", " ");
}

std::string RigolDG9xx::Source(int selected)
{
    return selected == 0 ? ":SOURce1" : ":SOURce2";
}

std::string RigolDG9xx::Output(int selected)
{
    return selected == 0 ? "OUTP1" : "OUTP2";
}

double RigolDG9xx::LoadOhms()
{
    IoLock lock(*this);
    const std::string reply = Query("OUTP:LOAD?");
    bool number = !reply.empty();
    ParseDouble(reply, &number);
    if (reply.find("INF") != std::string::npos)
        knownLoadOhms = kHighImpedanceOhms;
    else if (number)
        knownLoadOhms = kLowImpedanceOhms;
    else
        trace.Log("OUTP:LOAD? answered no load: the last one known stays (" +
                  std::to_string(knownLoadOhms.load()) + " ohm; 0 when none)");
    return knownLoadOhms;
}

int RigolDG9xx::GetChannelCount()
{
    return 2;
}

BlockData RigolDG9xx::ReadScreenImage()
{
    // The format and the dump are one step: another user's format change in between
    // would change what comes back.
    IoLock lock(*this);
    Send(":HCOP:SDUM:DATA:FORM PNG");
    return QueryBlock(":HCOPy:SDUMp:DATA?");
}

std::string RigolDG9xx::GetScreenImage()
{
    // Closed, nothing is asked and nothing is said, as by every getter.
    if (!IsOpen())
        return std::string();
    // The reason, if any, goes out with the dump's own events, after them.
    IoLock lock(*this);
    return ImageOrReason(":HCOPy:SDUMp:DATA?", ReadScreenImage());
}

void RigolDG9xx::SetChannel(int selected)
{
    channel = selected != 0 ? 1 : 0;
}

int RigolDG9xx::GetChannel()
{
    return channel;
}

void RigolDG9xx::SetFrequency(double hertz)
{
    SendNumber(Source(channel) + ":FREQ ", hertz, ValueText);
}

double RigolDG9xx::GetFrequency()
{
    return QueryNumber(Source(channel) + ":FREQ?");
}

void RigolDG9xx::SetDutyCycle(double percent)
{
    SendNumber(Source(channel) + ":FUNCtion:SQUare:DCYCle ", Limit(percent, 1.0, 100.0),
               kStreamDigits);
}

double RigolDG9xx::GetDutyCycle()
{
    return QueryNumber(Source(channel) + ":FUNCtion:SQUare:DCYCle?");
}

void RigolDG9xx::SetAmplitude(double value)
{
    // The unit and the subsystem of one channel, also while another thread selects.
    const int selected = channel;
    const int unit = amplitudeUnits[selected];
    // Before the load is asked: nothing at all goes out for a refused value.
    if (!AmplitudeToSend(value, unit, ":VOLTage"))
        return;
    // The load that the conversion assumes is the one in force when the value arrives; the
    // events of both, and the refusal, are raised once the lock is released.
    IoLock lock(*this);
    const double load = LoadOhms();
    // Only dBm depends on the load: without one known, no level is guessed.
    if (unit != Dbm || load > 0.0) {
        const double vpp = Amplitude(value, unit, load > 0.0 ? load : kLowImpedanceOhms).GetVpp();
        SendNumber(Source(selected) + ":VOLTage ", vpp, ValueText);
        return;
    }
    const std::string text = "Amplitude not set: the output load could not be read";
    trace.Log(text);
    visaErrorOutput.Fire(ProcessStatusEvent(text));
}

double RigolDG9xx::GetAmplitude()
{
    const int selected = channel;
    const int unit = amplitudeUnits[selected];
    // Closed, nothing is asked and nothing is said, as by every getter: the level of 0 V.
    if (!IsOpen())
        return VppInUnit(0.0, unit, kLowImpedanceOhms);
    const std::string query = Source(selected) + ":VOLTage?";
    // The level and the load it is converted at are one step; its events, and the report
    // of a level not read, are raised once the lock is released, last.
    IoLock lock(*this);
    const std::string reply = Query(query);
    const double load = LoadOhms();
    double vpp;
    const bool read = ReadNumber(reply, vpp);
    // A level that was not read is 0 V, and said.
    if (!read)
        ReportNoValue(query, reply, "number");
    return VppInUnit(vpp, unit, load > 0.0 ? load : kLowImpedanceOhms);
}

void RigolDG9xx::SetAmplitudeUnit(int unit)
{
    amplitudeUnits[channel.load()] = unit;
}

int RigolDG9xx::GetAmplitudeUnit()
{
    return amplitudeUnits[channel.load()];
}

void RigolDG9xx::SetOutputEnabled(bool on)
{
    SendSwitch(Output(channel) + ":STATe ", on);
}

bool RigolDG9xx::IsOutputEnabled()
{
    return QuerySwitch(Output(channel) + ":STATe?");
}

void RigolDG9xx::SetWaveform(int waveform)
{
    SendCode(Source(channel) + ":FUNC:SHAPe ", waveform, kShapes, "");
}

int RigolDG9xx::GetWaveform()
{
    return QueryCode(Source(channel) + ":FUNC:SHAPe?", kShapeNames, Arbitrary);
}

void RigolDG9xx::SetOffset(double volts)
{
    SendNumber(Source(channel) + ":VOLTage:OFFset ", volts, ValueText);
}

double RigolDG9xx::GetOffset()
{
    return QueryNumber(Source(channel) + ":VOLTage:OFFset?");
}

void RigolDG9xx::SetPulseWidth(double seconds)
{
    SendNumber(Source(channel) + ":FUNCtion:PULSe:WIDTh ", seconds, ValueText);
}

double RigolDG9xx::GetPulseWidth()
{
    return QueryNumber(Source(channel) + ":FUNCtion:PULSe:WIDTh?");
}

void RigolDG9xx::SetPhase(double degrees)
{
    SendNumber(Source(channel) + ":PHASe:ADJust ", degrees, ValueText);
}

double RigolDG9xx::GetPhase()
{
    return QueryNumber(Source(channel) + ":PHASe:ADJust?");
}

void RigolDG9xx::SetHighImpedanceLoad(bool high)
{
    SendSwitch("OUTP:LOAD ", high, "INF", "50");
}

bool RigolDG9xx::IsHighImpedanceLoad()
{
    return QuerySwitch("OUTP:LOAD?", "INF");
}

void RigolDG9xx::SetReferenceSource(bool external)
{
    SendSwitch("ROSC:Source ", external, "EXT", "INT");
}

bool RigolDG9xx::GetReferenceSource()
{
    return QuerySwitch(":ROSCillator:SOURce:CURRent?", "EXT");
}

void RigolDG9xx::SetBurstMode(bool on)
{
    SendSwitch("BM:STAT ", on);
}

bool RigolDG9xx::IsBurstMode()
{
    return QuerySwitch("BM:STAT?");
}

void RigolDG9xx::SetSyncOutput(bool on)
{
    SendSwitch(Output(channel) + ":SYNC ", on);
}

bool RigolDG9xx::IsSyncOutput()
{
    return QuerySwitch(Output(channel) + ":SYNC?");
}

} // namespace Vyr
