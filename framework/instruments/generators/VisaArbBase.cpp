/*
 * Gives the fallback behaviour a driver inherits when it overrides nothing: setters discard their
 * argument, getters return constants, and no instrument I/O takes place.
 */
#include "framework/instruments/generators/VisaArbBase.h"

namespace Vyr {

std::string VisaArbBase::GetScreenImage()
{
    return std::string();
}

void VisaArbBase::SetDutyCycle(double) {}

double VisaArbBase::GetDutyCycle()
{
    return 50.0;
}

void VisaArbBase::SetPhase(double) {}

double VisaArbBase::GetPhase()
{
    return 0.0;
}

void VisaArbBase::SetSpareFlag(bool) {}

bool VisaArbBase::GetSpareFlag()
{
    return true;
}

} // namespace Vyr
