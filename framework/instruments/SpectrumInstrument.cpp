/*
 * Binds model texts to driver types: the constructor passes two error messages and a table to the
 * InstrumentKind base, where one driver can serve several models, as E444x does for five.
 */
#include "framework/instruments/SpectrumInstrument.h"

#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"

Vyr::SpectrumInstrument::SpectrumInstrument()
    : InstrumentKind("No spectrum analyzers detected", "Invalid spectrum analyzer specified",
                     Table()
                         .Add<HP9320>({"N9320B"})
                         .Add<HP9010>({"N9010A"})
                         .Add<HP8560>({"HP8562E"})
                         .Add<E444x>({"E4440A", "E4443A", "E4445A", "E4447A", "E4448A"})
                         .Add<E440x>({"E4401B", "E4402B", "E4404B", "E4405B", "E4407B"}))
{
}
