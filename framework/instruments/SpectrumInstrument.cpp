#include "framework/instruments/SpectrumInstrument.h"

#include "framework/instruments/spectrum/HP9010.h"
#include "framework/instruments/spectrum/HP9320.h"

Vyr::SpectrumInstrument::SpectrumInstrument()
    : InstrumentKind("No spectrum analyzers detected", "Invalid spectrum analyzer specified",
                     Table().Add<HP9320>({"N9320B"}).Add<HP9010>({"N9010A"}))
{
}
