/*
 * Splits four multimeter models between two driver classes: one takes 34401A, the other the rest.
 */
#include "framework/instruments/DvmInstrument.h"

#include "framework/instruments/measurement/Hp34401.h"

Vyr::DvmInstrument::DvmInstrument()
    : InstrumentKind("No Dvms detected", "Invalid Dvm specified",
                     Table().Add<Hp34401>({"34401A"}).Add<Hp3446x>({"34461A", "34465A", "34470A"}))
{
}
