// The counter kind: the 53131A family ("53131A", "53132A", "53210A", "53220A", "53230A").
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/measurement/VisaCounterBase.h"

namespace Vyr {

/// Counters, handed out as VisaCounterBase.
class CounterInstrument : public InstrumentKind<CounterInstrument, VisaCounterBase>
{
public:
    CounterInstrument();
};

} // namespace Vyr
