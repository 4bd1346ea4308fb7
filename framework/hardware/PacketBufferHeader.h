// The packet-buffer header: two words in the Pmc buffers, four in the Saph buffers.
// Word 0 holds the packet size (header, data and trailer words together) in bits 0 to 23
// and a tag in bits 24 to 31; the other words have no fields here. Setters change only
// their field's bits; values wider than a field keep their low bits.
//
//   PmcBuffer packet(10);
//   BufferHeaderDatagram::Clear(packet);
//   PmcHeaderDatagram::Initialize(packet); // packet size 12
//   PmcHeaderDatagram(packet).SetTag(0x2A);
#pragma once

#include "framework/hardware/Datagram.h"

#include <cstdint>

namespace Vyr {

/// The packet-buffer header layout over a buffer's header or raw header words.
class PacketBufferHeader : public BufferHeaderDatagram
{
public:
    using BufferHeaderDatagram::BufferHeaderDatagram;

    std::uint32_t PacketSize() const { return GetField(0, 0, 24); }
    void SetPacketSize(std::uint32_t words) { SetField(0, 0, 24, words); }
    std::uint16_t Tag() const { return std::uint16_t(GetField(0, 24, 8)); }
    /// Stores the low 8 bits.
    void SetTag(std::uint16_t tag) { SetField(0, 24, 8, tag); }

    /// `PacketSize` less the header words; 0 when the size field is smaller.
    std::uint64_t DataWords() const;
    /// Packet size := n + header words.
    void SetDataWords(std::uint64_t n);

    /// Packet size := data + header + trailer words of the buffer.
    static void Initialize(Buffer& buffer);
};

/// The two-word header of the Pmc buffers.
class PmcHeaderDatagram : public PacketBufferHeader
{
public:
    using PacketBufferHeader::PacketBufferHeader;
};

/// The four-word header of the Saph buffers.
class SaphHeaderDatagram : public PacketBufferHeader
{
public:
    using PacketBufferHeader::PacketBufferHeader;

    static void Initialize(Buffer& buffer);
    /// Gives the buffer a four-word header when it has none or one of another length
    /// (its first words carried over, the rest 0), then initialises it.
    static void ConvertHeader(Buffer& buffer);
};

} // namespace Vyr
