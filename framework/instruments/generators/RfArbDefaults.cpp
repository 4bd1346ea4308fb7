/*
 * Supplies the fixed answers of an RF generator driver: setters do nothing and getters return
 * constants, so a value set here is not read back. A driver overrides the operations its
 * instrument really has.
 */
#include "framework/instruments/generators/RfArbDefaults.h"

namespace Vyr {

int RfArbDefaults::GetChannelCount()
{
    return 1;
}

void RfArbDefaults::SetChannel(int) {}

int RfArbDefaults::GetChannel()
{
    return 0;
}

void RfArbDefaults::SetAmplitudeUnit(int) {}

int RfArbDefaults::GetAmplitudeUnit()
{
    return Dbm;
}

void RfArbDefaults::SetOutputEnabled(bool) {}

bool RfArbDefaults::IsOutputEnabled()
{
    return true;
}

void RfArbDefaults::SetModulationEnabled(bool) {}

bool RfArbDefaults::IsModulationEnabled()
{
    return false;
}

void RfArbDefaults::SetReferenceSource(bool) {}

bool RfArbDefaults::GetReferenceSource()
{
    return false;
}

} // namespace Vyr
