/*
 * Fills in a buffer's Mc header, whose size field counts data words alone.
 */
#include "framework/hardware/McHeaderDatagram.h"

namespace Vyr {

void McHeaderDatagram::Initialize(Buffer& buffer)
{
    McHeaderDatagram h(buffer);
    h.SetSize(std::uint32_t(buffer.DataSize()));
    h.SetType(0);
    h.SetPadBytes(0);
}

} // namespace Vyr
