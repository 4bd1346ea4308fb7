// The attenuator kind: the DAT64L step attenuator.
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/measurement/VisaAttenuatorBase.h"

namespace Vyr {

/// Step attenuators, handed out as VisaAttenuatorBase.
class AttenuatorInstrument : public InstrumentKind<AttenuatorInstrument, VisaAttenuatorBase>
{
public:
    AttenuatorInstrument();
};

} // namespace Vyr
