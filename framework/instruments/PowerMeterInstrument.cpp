/*
 * Three sensor model texts share one driver class; a new variant needs its exact text here.
 */
#include "framework/instruments/PowerMeterInstrument.h"

#include "framework/instruments/measurement/AgilentU2000.h"

Vyr::PowerMeterInstrument::PowerMeterInstrument()
    : InstrumentKind("No power meters detected", "Invalid power meter specified",
                     Table().Add<AgilentU2000>({"U2004A", "U2001H", "U2049XA"}))
{
}
