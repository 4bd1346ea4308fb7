// The switch-matrix kind: finds the switch units the framework drives and makes their
// drivers, handed out as Vyr::VisaMuxBase (framework/instruments/measurement/).
//
//     std::unique_ptr<Vyr::VisaMuxBase> mux(Vyr::MuxInstrument::Instance()->GetDriver(i));
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/measurement/VisaMuxBase.h"

namespace Vyr {

/// Switch multiplexers: "EX7204L" (Vyr::Ex7204).
class MuxInstrument : public InstrumentKind<MuxInstrument, VisaMuxBase>
{
public:
    MuxInstrument();
};

} // namespace Vyr
