/*
 * Maps the RF settings to single SCPI commands and queries through inherited helpers. Only the
 * level depends on stored state: the unit code picks both its command and its query, so set the
 * unit before the level. Changing the unit leaves the instrument's level as it was.
 */
#include "framework/instruments/generators/RsSml.h"

namespace Vyr {

void RsSml::SetFrequency(double hertz)
{
    SendEngineering(":SOUR:FREQ:CW ", hertz, "Hz");
}

double RsSml::GetFrequency()
{
    return QueryNumber(":SOUR:FREQ:CW?");
}

void RsSml::SetAmplitude(double value)
{
    switch (amplitudeUnit.load()) {
    case Vpp:
    case Vrms:
        SendEngineering(":SOUR:POW:LEV:IMM:AMPL ", value, "V");
        break;
    case Dbm:
        // A value of -140 goes out as -135 and 25 as 20; the volt branch above applies no limit.
        SendNumber(":POW ", Limit(value, -135.0, 20.0), 9, " dBm");
        break;
    default:
        // No level form for it: an empty line would only cost a time-out.
        break;
    }
}

double RsSml::GetAmplitude()
{
    // The cases must pair with those in SetAmplitude, or the level would be read back in another
    // form than it was set.
    switch (amplitudeUnit.load()) {
    case Vpp:
    case Vrms:
        return QueryNumber(":SOUR:POW:LEV:IMM:AMPL?");
    case Dbm:
        return QueryNumber(":POW?");
    default:
        return 0.0;
    }
}

void RsSml::SetAmplitudeUnit(int unit)
{
    amplitudeUnit = unit;
}

int RsSml::GetAmplitudeUnit()
{
    return amplitudeUnit;
}

void RsSml::SetOutputEnabled(bool on)
{
    SendSwitch(":OUTPut1:STATe ", on);
}

bool RsSml::IsOutputEnabled()
{
    return QuerySwitch(":OUTPut1:STATe?", "1");
}

void RsSml::SetModulationEnabled(bool on)
{
    SendSwitch(":OUTP:MOD ", on);
}

bool RsSml::IsModulationEnabled()
{
    return QuerySwitch(":OUTP:MOD?");
}

void RsSml::SetReferenceSource(bool external)
{
    SendSwitch(":SOURce:ROSCillator:SOURce ", external, "EXT", "INT");
}

bool RsSml::GetReferenceSource()
{
    return QuerySwitch(":SOURce:ROSCillator:SOURce?", "EXT");
}

void RsSml::SetBurst(bool on)
{
    SendSwitch(":BURS:STAT ", on);
}

bool RsSml::IsBurst()
{
    return QuerySwitch(":BURS:STAT?");
}

} // namespace Vyr
