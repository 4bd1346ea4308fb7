// The multimeter kind: "34401A" (Hp34401); "34461A", "34465A", "34470A" (Hp3446x).
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/measurement/VisaDvmBase.h"

namespace Vyr {

/// Multimeters, handed out as VisaDvmBase.
class DvmInstrument : public InstrumentKind<DvmInstrument, VisaDvmBase>
{
public:
    DvmInstrument();
};

} // namespace Vyr
