#include "framework/instruments/ArbInstrument.h"

#include "framework/instruments/generators/DS360.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/Hp33220.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "framework/instruments/generators/Sdg5000.h"

Vyr::ArbInstrument::ArbInstrument()
    : InstrumentKind(
          "No Arbs detected", "Invalid Arb specified",
          Table()
              .Add<Hp33120>({"33120A"})
              .Add<Hp33220>({"33220A"})
              .Add<Sdg5000>({"SDG5082", "SDG5122", "SDG5162", "SDG2042X", "SDG2082X", "SDG2122X"})
              .Add<HpESG1000A_LF>(
                  {"ESG-2000B", "ESG-4000A", "ESG-4420B", "ESG-E4433B", "ESG-D4000B"})
              .Add<DS360>({"DS360"}))
{
}
