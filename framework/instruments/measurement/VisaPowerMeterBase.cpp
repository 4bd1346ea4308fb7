/*
 * Gives a power meter one channel unless its driver overrides that.
 */
#include "framework/instruments/measurement/VisaPowerMeterBase.h"

namespace Vyr {

VisaPowerMeterBase::~VisaPowerMeterBase() = default;

int VisaPowerMeterBase::GetChannelCount()
{
    return 1;
}

} // namespace Vyr
