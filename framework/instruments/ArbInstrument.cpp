/*
 * Binds generator model names to the driver classes that serve them. The table goes to the
 * InstrumentKind base together with the two error messages, and the constructor body has nothing
 * left to do. Several models may share one driver, as the three SML names do, so a further model
 * of a known family needs only its name in that row.
 */
#include "framework/instruments/ArbInstrument.h"

#include "framework/instruments/generators/DS360.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "framework/instruments/generators/RigolDG1022.h"
#include "framework/instruments/generators/RigolDG9xx.h"
#include "framework/instruments/generators/RsSml_LF.h"
#include "framework/instruments/generators/Sdg5000.h"

Vyr::ArbInstrument::ArbInstrument()
    : InstrumentKind(
          "No Arbs detected", "Invalid Arb specified",
          Table()
              .Add<Hp33120>({"33120A"})
              .Add<Hp33220>({"33220A"})
              .Add<RigolDG1022>({"DG1022"})
              .Add<RigolDG9xx>(
                  {"DG800", "DG812", "DG822", "DG832", "DG900", "DG952", "DG972", "DG992"})
              .Add<Sdg5000>({"SDG5082", "SDG5122", "SDG5162", "SDG2042X", "SDG2082X", "SDG2122X"})
              .Add<HpESG1000A_LF>(
                  {"ESG-2000B", "ESG-4000A", "ESG-4420B", "ESG-E4433B", "ESG-D4000B"})
              .Add<RsSml_LF>({"SML01", "SML02", "SML03"})
              .Add<DS360>({"DS360"}))
{
}
