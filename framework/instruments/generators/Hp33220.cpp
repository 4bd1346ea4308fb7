/*
 * Sends and reads the 33220A's output switch with SCPI on/off commands.
 */
#include "framework/instruments/generators/Hp33220.h"

namespace Vyr {

void Hp33220::SetOutputEnabled(bool on)
{
    SendSwitch("OUTP ", on);
}

bool Hp33220::IsOutputEnabled()
{
    return QueryState("OUTP?");
}

} // namespace Vyr
