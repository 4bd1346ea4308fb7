/*
 * Both model texts create the same driver class, so Hp34970 serves either unit.
 */
#include "framework/instruments/DaqInstrument.h"

#include "framework/instruments/measurement/Hp34970.h"

Vyr::DaqInstrument::DaqInstrument()
    : InstrumentKind("No Daqs detected", "Invalid Daq specified",
                     Table().Add<Hp34970>({"34970A", "34972A"}))
{
}
