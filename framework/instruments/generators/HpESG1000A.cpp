/*
 * Drives the ESG's RF side: carrier, level, output, modulation and burst. The stored amplitude
 * unit is the one piece of driver state, and it routes both the level command and the level query
 * to either the volt or the dBm form.
 */
#include "framework/instruments/generators/HpESG1000A.h"

namespace Vyr {

void HpESG1000A::SetFrequency(double hertz)
{
    SendNumber(":SOUR:FREQ:CW ", hertz, kStreamDigits, " Hz");
}

double HpESG1000A::GetFrequency()
{
    return QueryNumber(":SOUR:FREQ:CW?");
}

void HpESG1000A::SetAmplitude(double value)
{
    // The interface's volts go out as volts.
    if (VoltForm())
        SendNumber(":SOUR:POW:LEV:IMM:AMPL ", value, kStreamDigits, " V");
    else
        SendNumber(":POW ", Limit(value, -135.0, 20.0), kStreamDigits, " dBm");
}

double HpESG1000A::GetAmplitude()
{
    // Tests the same condition as the setter, so a level is read back in the form it was written
    // while the unit stays unchanged.
    return QueryNumber(VoltForm() ? ":SOUR:POW:LEV:IMM:AMPL?" : ":POW?");
}

void HpESG1000A::SetAmplitudeUnit(int unit)
{
    amplitudeUnit = unit;
}

int HpESG1000A::GetAmplitudeUnit()
{
    return amplitudeUnit;
}

void HpESG1000A::SetOutputEnabled(bool on)
{
    SendSwitch(":OUTP:STAT ", on);
}

bool HpESG1000A::IsOutputEnabled()
{
    return QueryState(":OUTP:STAT?");
}

void HpESG1000A::SetModulationEnabled(bool on)
{
    SendSwitch(":OUTP:MOD ", on);
}

bool HpESG1000A::IsModulationEnabled()
{
    return QueryState(":OUTP:MOD?");
}

void HpESG1000A::SetBurst(bool on)
{
    SendSwitch(":BURS:STAT ", on);
}

bool HpESG1000A::IsBurst()
{
    return QueryState(":BURS:STAT?");
}

} // namespace Vyr
