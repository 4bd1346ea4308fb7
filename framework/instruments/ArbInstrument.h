// The kind of function and arbitrary-waveform generators (and of the LF outputs of RF
// generators): after each scan its list holds only their models, and GetDriver makes the
// driver for one of them as a VisaArbBase, owned by the caller. Use and errors as
// InstrumentKind.h shows.
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/generators/VisaArbBase.h"

namespace Vyr {

class ArbInstrument : public InstrumentKind<ArbInstrument, VisaArbBase>
{
public:
    ArbInstrument();
};

} // namespace Vyr
