/*
 * Keeps the packet-size field in step with a buffer's parts, converting between total and data
 * words and, for Saph, reshaping the header first.
 */
#include "framework/hardware/PacketBufferHeader.h"

namespace Vyr {

namespace {
std::uint32_t TotalWords(const Buffer& buffer)
{
    return std::uint32_t(buffer.DataSize() + buffer.HeaderSize() + buffer.TrailerSize());
}
} // namespace

std::uint64_t PacketBufferHeader::DataWords() const
{
    const std::uint64_t size = PacketSize();
    // Size 12 with 2 header words gives 10; a smaller size field would wrap below zero.
    return size > Count() ? size - Count() : 0;
}

void PacketBufferHeader::SetDataWords(std::uint64_t n)
{
    SetPacketSize(std::uint32_t(n + Count()));
}

void PacketBufferHeader::Initialize(Buffer& buffer)
{
    PacketBufferHeader(buffer).SetPacketSize(TotalWords(buffer));
}

void SaphHeaderDatagram::Initialize(Buffer& buffer)
{
    SaphHeaderDatagram(buffer).SetPacketSize(TotalWords(buffer));
}

void SaphHeaderDatagram::ConvertHeader(Buffer& buffer)
{
    if (buffer.HeaderSize() != 4 || buffer.HeaderPart() == nullptr) {
        Buffer fresh(0, 4, 0);
        std::uint32_t* to = Buffer::PartWords(fresh.HeaderPart());
        const std::uint32_t* from = Buffer::PartWords(buffer.HeaderPart());
        const std::uint64_t n = buffer.HeaderSize();
        // Words past the end of the old header become 0; those beyond the fourth are dropped.
        for (std::uint64_t i = 0; i < 4; ++i)
            to[i] = i < n ? from[i] : 0;
        buffer.SwapHeader(fresh); // the old header goes with `fresh`
    }
    // Must follow the swap, so that the size counts the new four-word header.
    Initialize(buffer);
}

} // namespace Vyr
