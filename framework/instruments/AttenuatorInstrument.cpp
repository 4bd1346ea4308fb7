/*
 * Binds the model name DAT64L to the Dat64 driver and supplies the kind's error messages.
 */
#include "framework/instruments/AttenuatorInstrument.h"

#include "framework/instruments/measurement/Dat64.h"

Vyr::AttenuatorInstrument::AttenuatorInstrument()
    : InstrumentKind("No Attenuators detected", "Invalid Attenuator specified",
                     Table().Add<Dat64>({"DAT64L"}))
{
}
