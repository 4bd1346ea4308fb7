/*
 * Registers a single model text, so exactly one driver class serves this kind.
 */
#include "framework/instruments/MuxInstrument.h"

#include "framework/instruments/measurement/Ex7000.h"

Vyr::MuxInstrument::MuxInstrument()
    : InstrumentKind("No multiplexers detected", "Invalid multiplexer specified",
                     Table().Add<Ex7204>({"EX7204L"}))
{
}
