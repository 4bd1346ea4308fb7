// The data-acquisition units the framework drives, handed out as VisaDaqBase.
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/measurement/VisaDaqBase.h"

namespace Vyr {

/// Data-acquisition/switch units ("34970A", "34972A").
class DaqInstrument : public InstrumentKind<DaqInstrument, VisaDaqBase>
{
public:
    DaqInstrument();
};

} // namespace Vyr
