// The delay-line kind: finds the programmable delay lines the framework drives and makes
// their drivers, handed out as Vyr::VisaDelayLineBase (framework/instruments/measurement/).
//
//     std::unique_ptr<Vyr::VisaDelayLineBase> pdl(
//         Vyr::DelayLineInstrument::Instance()->GetDriver(i));
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/measurement/VisaDelayLineBase.h"

namespace Vyr {

/// Delay lines: "PDL 10A" (Vyr::Pdl10), "CPDL-100A" (Vyr::Cpdl100), "PDL-100A"
/// (Vyr::Pdl100).
class DelayLineInstrument : public InstrumentKind<DelayLineInstrument, VisaDelayLineBase>
{
public:
    DelayLineInstrument();
};

} // namespace Vyr
