// The spectrum-analyser kind: the discovery front end that keeps the analysers the
// framework drives and makes their drivers, handed out as VisaSpectrumBase (see
// InstrumentKind.h for its use and its errors, VisaSpectrumBase.h for the drivers').
#pragma once

#include "framework/instruments/InstrumentKind.h"
#include "framework/instruments/spectrum/VisaSpectrumBase.h"

namespace Vyr {

/// Spectrum analysers by model text: "N9320B" and "N9010A".
class SpectrumInstrument : public InstrumentKind<SpectrumInstrument, VisaSpectrumBase>
{
public:
    SpectrumInstrument();
};

} // namespace Vyr
