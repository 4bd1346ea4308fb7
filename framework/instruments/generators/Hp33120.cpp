/*
 * Maps the function generator interface onto SCPI lines, one command or query per call. Setters
 * pass their value straight to a send helper, and getters ask the instrument each time, so a
 * setting changed at its front panel is seen. The 33220A's output switch, at the end, replaces the
 * fixed answers that ArbDefaults gives.
 */
#include "framework/instruments/generators/Hp33120.h"

#include "framework/core/TextNumber.h"

namespace Vyr {

void Hp33120::SetFrequency(double hertz)
{
    SendNumber("SOUR:FREQ ", hertz);
}

double Hp33120::GetFrequency()
{
    return QueryNumber("SOUR:FREQ?");
}

void Hp33120::SetDutyCycle(double percent)
{
    // Limited before sending, so 0 goes out as 1; a NaN passes through Limit and is refused by the
    // send.
    SendNumber("SOUR:PULS:DCYC ", Limit(percent, 1.0, 100.0));
}

double Hp33120::GetDutyCycle()
{
    return QueryNumber("SOUR:PULS:DCYC?");
}

void Hp33120::SetAmplitude(double value)
{
    SendNumber("SOUR:VOLT ", value);
}

double Hp33120::GetAmplitude()
{
    return QueryNumber("SOUR:VOLT?");
}

void Hp33120::SetAmplitudeUnit(int unit)
{
    SendCode("VOLT:UNIT ", unit, ScpiUnits(), "");
}

int Hp33120::GetAmplitudeUnit()
{
    return QueryNamedCode("VOLT:UNIT?", ScpiUnits(), Dbm, "amplitude unit");
}

void Hp33120::SetWaveform(int waveform)
{
    SendCode("SOUR:FUNC:SHAP ", waveform, ScpiShapes());
}

int Hp33120::GetWaveform()
{
    // Arbitrary is the answer for a reply that matches no table entry.
    return QueryCode("SOUR:FUNC:SHAP?", ScpiShapes(), Arbitrary);
}

void Hp33120::SetOffset(double volts)
{
    SendNumber("SOUR:VOLT:OFFS ", volts);
}

double Hp33120::GetOffset()
{
    return QueryNumber("SOUR:VOLT:OFFS?");
}

void Hp33120::SetHighImpedanceLoad(bool high)
{
    SendSwitch("OUTP:LOAD ", high, "MAX", "MIN");
}

bool Hp33120::IsHighImpedanceLoad()
{
    // The load is answered as a number of ohms, its infinity as 9.9E+37.
    const std::string reply = Query("OUTP:LOAD?");
    bool ok = !reply.empty();
    const double ohms = ParseDouble(reply, &ok);
    // The number decides whenever there is one: "50" gives false and "9.9E+37" true. The search
    // for "MAX" is only for a reply that does not parse.
    return ok ? ohms >= kHighImpedanceLoadOhms : reply.find("MAX") != std::string::npos;
}

void Hp33120::SetSyncOutput(bool on)
{
    SendSwitch("OUTP:SYNC ", on);
}

bool Hp33120::IsSyncOutput()
{
    return QueryState("OUTP:SYNC?");
}

void Hp33120::SetBurstMode(bool on)
{
    SendSwitch("BM:STAT ", on);
}

bool Hp33120::IsBurstMode()
{
    return QueryState("BM:STAT?");
}

// ---- Hp33220 ----

void Hp33220::SetOutputEnabled(bool on)
{
    SendSwitch("OUTP ", on);
}

bool Hp33220::IsOutputEnabled()
{
    return QueryState("OUTP?");
}

} // namespace Vyr
