/*
 * Implements the optional generator operations as setters that drop their argument and getters
 * that return constants, so no call here keeps state or depends on an earlier one.
 */
#include "framework/instruments/generators/ArbDefaults.h"

namespace Vyr {

int ArbDefaults::GetChannelCount()
{
    return 1;
}

void ArbDefaults::SetChannel(int) {}

// Channels count from 0, so this is the single one.
int ArbDefaults::GetChannel()
{
    return 0;
}

void ArbDefaults::SetAmplitudeUnit(int) {}

int ArbDefaults::GetAmplitudeUnit()
{
    return Vpp;
}

void ArbDefaults::SetOutputEnabled(bool) {}

// Stays true even after SetOutputEnabled(false).
bool ArbDefaults::IsOutputEnabled()
{
    return true;
}

void ArbDefaults::SetWaveform(int) {}

int ArbDefaults::GetWaveform()
{
    return Sine;
}

void ArbDefaults::SetOffset(double) {}

double ArbDefaults::GetOffset()
{
    return 0.0;
}

void ArbDefaults::SetPulseWidth(double) {}

double ArbDefaults::GetPulseWidth()
{
    return 0.0;
}

void ArbDefaults::SetHighImpedanceLoad(bool) {}

bool ArbDefaults::IsHighImpedanceLoad()
{
    return false;
}

bool ArbDefaults::GetSpareFlag()
{
    return false;
}

void ArbDefaults::SetReferenceSource(bool) {}

bool ArbDefaults::GetReferenceSource()
{
    return false;
}

} // namespace Vyr
