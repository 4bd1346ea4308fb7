/*
 * Gives five counter model texts the same driver class; GetDriver needs one of them exactly.
 */
#include "framework/instruments/CounterInstrument.h"

#include "framework/instruments/measurement/Hp53131.h"

Vyr::CounterInstrument::CounterInstrument()
    : InstrumentKind("No Counters detected", "Invalid Counter specified",
                     Table().Add<Hp53131>({"53131A", "53132A", "53210A", "53220A", "53230A"}))
{
}
