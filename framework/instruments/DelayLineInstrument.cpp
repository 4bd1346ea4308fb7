/*
 * The model CPDL-100A contains the text PDL-100A, but drivers are looked up by exact text, so each
 * keeps its own.
 */
#include "framework/instruments/DelayLineInstrument.h"

#include "framework/instruments/measurement/ColbyPdl.h"

Vyr::DelayLineInstrument::DelayLineInstrument()
    : InstrumentKind(
          "No delay lines detected", "Invalid delay line specified",
          Table().Add<Pdl10>({"PDL 10A"}).Add<Cpdl100>({"CPDL-100A"}).Add<Pdl100>({"PDL-100A"}))
{
}
