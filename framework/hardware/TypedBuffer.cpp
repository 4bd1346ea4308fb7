/*
 * Reads size and padding fields from the first word of a buffer's header or trailer, giving 0 when
 * that part is empty.
 */
#include "framework/hardware/TypedBuffer.h"

namespace Vyr {

namespace {
std::uint64_t FieldOfFirstWord(const WordArray::Handle& part, int shift, std::uint32_t mask)
{
    if (Buffer::PartSize(part) == 0)
        return 0;
    return (part->Words()[0] >> shift) & mask;
}
} // namespace

std::uint64_t VitaBuffer::PadBytes() const
{
    // A trailer word of 0x00000300 gives 3.
    return FieldOfFirstWord(TrailerPart(), 8, 0xFu);
}

std::uint64_t VitaBuffer::PacketSize() const
{
    return FieldOfFirstWord(HeaderPart(), 0, 0xFFFFu);
}

std::uint64_t McBuffer::PacketSize() const
{
    return FieldOfFirstWord(HeaderPart(), 0, 0x0FFFFFFFu);
}

} // namespace Vyr
