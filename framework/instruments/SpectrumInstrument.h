// The spectrum-analyser kind: the discovery front end that keeps the analysers the
// framework drives and makes their drivers, handed out as VisaSpectrumBase (see
// InstrumentKind.h for its use and its errors, VisaSpectrumBase.h for the drivers').
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/spectrum/VisaSpectrumBase.h"

namespace Vyr {

/// Spectrum analysers by model text: "N9320B", "N9010A", "HP8562E", the E4440 family
/// ("E4440A", "E4443A", "E4445A", "E4447A", "E4448A") and the E4400 family ("E4401B",
/// "E4402B", "E4404B", "E4405B", "E4407B").
class SpectrumInstrument : public InstrumentKind<SpectrumInstrument, VisaSpectrumBase>
{
public:
    SpectrumInstrument();
};

} // namespace Vyr
