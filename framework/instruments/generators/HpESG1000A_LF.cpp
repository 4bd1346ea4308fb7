/*
 * Drives the ESG's LF output through its own command group, limiting frequency and amplitude
 * before they are sent. The driver stores nothing, so each getter but the fixed unit asks the
 * instrument.
 */
#include "framework/instruments/generators/HpESG1000A_LF.h"

namespace Vyr {

void HpESG1000A_LF::SetFrequency(double hertz)
{
    SendNumber(":LFO:FUNC:FREQ ", Limit(hertz, 0.1, 50000.0), kStreamDigits, " Hz");
}

double HpESG1000A_LF::GetFrequency()
{
    return QueryNumber(":LFO:FUNC:FREQ?");
}

void HpESG1000A_LF::SetAmplitude(double value)
{
    SendNumber(":LFO:AMPL ", Limit(value, 0.0, 5.0), kStreamDigits);
}

double HpESG1000A_LF::GetAmplitude()
{
    return QueryNumber(":LFO:AMPL?");
}

int HpESG1000A_LF::GetAmplitudeUnit()
{
    // Overrides the Vpp that ArbDefaults would report.
    return Dbm;
}

void HpESG1000A_LF::SetOutputEnabled(bool on)
{
    SendSwitch(":LFO:STAT ", on);
}

bool HpESG1000A_LF::IsOutputEnabled()
{
    return QueryState(":LFO:STAT?");
}

void HpESG1000A_LF::SetWaveform(int waveform)
{
    // After a request for Pulse the instrument holds a sine, so GetWaveform then reads Sine, not
    // Pulse.
    SendCode(":LFO:FUNC:SHAP ", waveform, ScpiShapes(), "SIN");
}

int HpESG1000A_LF::GetWaveform()
{
    return QueryCode(":LFO:FUNC:SHAP?", ScpiShapes(), Arbitrary);
}

void HpESG1000A_LF::SetBurst(bool on)
{
    // The same header as HpESG1000A's burst switch, outside the LFO group: both drivers address
    // one setting.
    SendSwitch(":BURS:STAT ", on);
}

bool HpESG1000A_LF::IsBurst()
{
    return QueryState(":BURS:STAT?");
}

} // namespace Vyr
