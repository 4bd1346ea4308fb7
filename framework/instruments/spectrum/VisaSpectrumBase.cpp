/*
 * Fallbacks for optional analyser operations: setters discard their arguments and getters return
 * constants, so a driver overrides both of a pair for a setting to read back.
 */
#include "framework/instruments/spectrum/VisaSpectrumBase.h"

namespace Vyr {

void VisaSpectrumBase::SetScalePerDivision(double) {}

double VisaSpectrumBase::GetScalePerDivision()
{
    // Still 10 dB after SetScalePerDivision(5.0), since that default stores nothing.
    return 10.0;
}

void VisaSpectrumBase::SetMarkerTrack(int, bool) {}

bool VisaSpectrumBase::IsMarkerTrack(int)
{
    return false;
}

std::string VisaSpectrumBase::GetScreenImage()
{
    return std::string();
}

void VisaSpectrumBase::MarkerToPeak(int) {}

void VisaSpectrumBase::SetReferenceSource(bool) {}

bool VisaSpectrumBase::GetReferenceSource()
{
    return false;
}

} // namespace Vyr
