/*
 * One driver class serves all five generator models; the texts must match the reported model
 * exactly, hyphens included.
 */
#include "framework/instruments/RfArbInstrument.h"

#include "framework/instruments/generators/HpESG1000A.h"

Vyr::RfArbInstrument::RfArbInstrument()
    : InstrumentKind("No RfArbs detected", "Invalid RfArb specified",
                     Table().Add<HpESG1000A>(
                         {"ESG-4000A", "ESG-4420B", "ESG-2000B", "ESG-E4433B", "ESG-D4000B"}))
{
}
