// The kind of RF signal generators: after each scan its list holds only their models, and
// GetDriver makes the RF driver for one of them as a VisaRfArbBase, owned by the caller.
// Models that ArbInstrument also knows get their RF driver here and their LF driver there.
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/generators/VisaRfArbBase.h"

namespace Vyr {

class RfArbInstrument : public InstrumentKind<RfArbInstrument, VisaRfArbBase>
{
public:
    RfArbInstrument();
};

} // namespace Vyr
