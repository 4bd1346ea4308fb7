/*
 * Reads and writes the VITA-49 header values that span two words or depend on the header's length,
 * and gives header and trailer their starting fields. Both Initialize functions write through a
 * short-lived datagram object, so the result stays in the buffer.
 */
#include "framework/hardware/VitaDatagram.h"

namespace Vyr {

std::uint64_t VitaHeaderDatagram::FractionalTimestamp() const
{
    return (std::uint64_t(Word(5)) << 32) | Word(6);
}

void VitaHeaderDatagram::SetFractionalTimestamp(std::uint64_t stamp)
{
    SetWord(5, std::uint32_t(stamp >> 32));
    SetWord(6, std::uint32_t(stamp));
}

// A packet size of 108 with seven header words gives 108 - 8 = 100. The comparison keeps the
// unsigned subtraction from wrapping when the size is 8 or less.
std::uint64_t VitaHeaderDatagram::DataWords() const
{
    const std::uint64_t size = PacketSize();
    const std::uint64_t overhead = Count() + 1;
    return size > overhead ? size - overhead : 0;
}

void VitaHeaderDatagram::SetDataWords(std::uint64_t n)
{
    SetPacketSize(std::uint32_t(n + Count() + 1));
}

void VitaHeaderDatagram::Initialize(Buffer& buffer)
{
    VitaHeaderDatagram h(buffer);
    h.SetPacketSize(std::uint32_t(buffer.DataSize() + buffer.HeaderSize() + buffer.TrailerSize()));
    h.SetIndicators();
    h.SetTsi(3);
    h.SetTsf(3);
    h.SetPacketType(1);
    h.SetStreamIdHigh(1);
    h.SetClassCodeBit16(true);
    h.SetClassCodeBit17(true);
}

void VitaTrailerDatagram::Initialize(Buffer& buffer)
{
    VitaTrailerDatagram t(buffer);
    t.SetPadBytes(0);
    t.EnablePadBytes();
}

} // namespace Vyr
