// The power-meter kind: the U2000 sensors ("U2004A", "U2001H", "U2049XA").
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/measurement/VisaPowerMeterBase.h"

namespace Vyr {

/// Power sensors, handed out as VisaPowerMeterBase.
class PowerMeterInstrument : public InstrumentKind<PowerMeterInstrument, VisaPowerMeterBase>
{
public:
    PowerMeterInstrument();
};

} // namespace Vyr
