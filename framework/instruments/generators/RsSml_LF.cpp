/*
 * Drives the LF output over SCPI while the amplitude unit and load flag stay in the driver. Both
 * shape the conversion on the way out and back, so set them before the level.
 */
#include "framework/instruments/generators/RsSml_LF.h"

#include "framework/instruments/Amplitude.h"

namespace Vyr {

void RsSml_LF::SetFrequency(double hertz)
{
    SendEngineering(":SOUR2:FREQ:CW ", Limit(hertz, 0.1, 1e6), "Hz");
}

double RsSml_LF::GetFrequency()
{
    return QueryNumber(":SOUR2:FREQ:CW?");
}

void RsSml_LF::SetAmplitude(double value)
{
    // Read once, so the check and the conversion use the same unit.
    const int unit = amplitudeUnit;
    if (!AmplitudeToSend(value, unit, ":OUTP2:VOLT"))
        return;
    // 0 dBm is about 0.632 Vpp at 50 ohm but 1.265 Vpp at 200 ohm.
    const double vpp = Amplitude(value, unit, LoadOhms()).GetVpp();
    SendEngineering(":OUTP2:VOLT ", vpp, "V");
}

double RsSml_LF::GetAmplitude()
{
    const int unit = amplitudeUnit;
    const double load = LoadOhms();
    // Nothing of the driver after the query: a reply without a number is said within it.
    const double vpp = QueryNumber(":OUTP2:VOLT?");
    // The query has gone out by now whatever the unit code; an unknown one only drops its result.
    return IsAmplitudeUnit(unit) ? VppInUnit(vpp, unit, load) : 0.0;
}

void RsSml_LF::SetAmplitudeUnit(int unit)
{
    amplitudeUnit = unit;
}

int RsSml_LF::GetAmplitudeUnit()
{
    return amplitudeUnit;
}

void RsSml_LF::SetOutputEnabled(bool on)
{
    SendSwitch(":OUTP2 ", on, "1", "0");
}

bool RsSml_LF::IsOutputEnabled()
{
    return QuerySwitch(":OUTP2?", "1");
}

void RsSml_LF::SetHighImpedanceLoad(bool high)
{
    // A level already sent keeps its volts: 0 dBm set at 50 ohm then reads about -6 dBm.
    highImpedance = high;
}

bool RsSml_LF::IsHighImpedanceLoad()
{
    return highImpedance;
}

void RsSml_LF::SetReferenceSource(bool external)
{
    SendSwitch(":SOURce:ROSCillator:SOURce ", external, "EXT", "INT");
}

bool RsSml_LF::GetReferenceSource()
{
    return QuerySwitch(":SOURce:ROSCillator:SOURce?", "EXT");
}

} // namespace Vyr
