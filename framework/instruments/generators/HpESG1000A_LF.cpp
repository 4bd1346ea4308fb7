#include "framework/instruments/generators/HpESG1000A_LF.h"

namespace Vyr {

int HpESG1000A_LF::GetChannelCount()
{
    return 1;
}

void HpESG1000A_LF::SetChannel(int) {}

int HpESG1000A_LF::GetChannel()
{
    return 0;
}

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

void HpESG1000A_LF::SetAmplitudeUnit(int) {}

int HpESG1000A_LF::GetAmplitudeUnit()
{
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
    SendCode(":LFO:FUNC:SHAP ", waveform, ScpiShapes(), "SIN");
}

int HpESG1000A_LF::GetWaveform()
{
    return QueryCode(":LFO:FUNC:SHAP?", ScpiShapes(), Arbitrary);
}

void HpESG1000A_LF::SetOffset(double) {}

double HpESG1000A_LF::GetOffset()
{
    return 0.0;
}

void HpESG1000A_LF::SetPulseWidth(double) {}

double HpESG1000A_LF::GetPulseWidth()
{
    return 0.0;
}

void HpESG1000A_LF::SetHighImpedanceLoad(bool) {}

bool HpESG1000A_LF::IsHighImpedanceLoad()
{
    return false;
}

void HpESG1000A_LF::SetSpareFlag(bool) {}

bool HpESG1000A_LF::GetSpareFlag()
{
    return false;
}

void HpESG1000A_LF::SetReferenceSource(bool) {}

bool HpESG1000A_LF::GetReferenceSource()
{
    return false;
}

void HpESG1000A_LF::SetBurst(bool on)
{
    SendSwitch(":BURS:STAT ", on);
}

bool HpESG1000A_LF::IsBurst()
{
    return QueryState(":BURS:STAT?");
}

} // namespace Vyr
