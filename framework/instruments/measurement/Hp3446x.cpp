/*
 * Selects BMP, then queries the block under one lock, so no other exchange can fall between them.
 */
#include "framework/instruments/measurement/Hp3446x.h"

#include "framework/instruments/BlockHeader.h"

namespace Vyr {

Hp3446x::~Hp3446x()
{
    // Runs before this class's members are destroyed, which the base destructor could not.
    StopCallbacks();
}

std::string Hp3446x::GetScreenImage()
{
    BlockData block;
    {
        IoLock lock(*this);
        Send(":HCOP:SDUM:DATA:FORM BMP");
        block = QueryBlock(":HCOPy:SDUMp:DATA?");
    }
    screenImageError = block.error;
    return block.data;
}

} // namespace Vyr
