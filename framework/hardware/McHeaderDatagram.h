// The one-word Mc header: size in bits 0 to 27 (data words only, the header not
// counted) and type in bits 28 to 31. The Mc format has no padding.
#pragma once

#include "framework/hardware/Datagram.h"

#include <cstdint>

namespace Vyr {

/// The Mc header over a buffer's header or a raw header word.
class McHeaderDatagram : public BufferHeaderDatagram
{
public:
    using BufferHeaderDatagram::BufferHeaderDatagram;

    std::uint32_t Size() const { return GetField(0, 0, 28); }
    void SetSize(std::uint32_t words) { SetField(0, 0, 28, words); }
    std::uint32_t Type() const { return GetField(0, 28, 4); }
    /// Stores the low 4 bits.
    void SetType(std::uint16_t type) { SetField(0, 28, 4, type); }
    std::uint32_t HeaderWord() const { return Word(0); }
    void SetHeaderWord(std::uint32_t word) { SetWord(0, word); }

    std::uint64_t DataWords() const { return Size(); }
    void SetDataWords(std::uint64_t n) { SetSize(std::uint32_t(n)); }
    std::uint32_t PadBytes() const { return 0; }
    /// Changes nothing.
    void SetPadBytes(std::uint32_t) {}

    /// Size := the data part's words, type 0.
    static void Initialize(Buffer& buffer);
};

} // namespace Vyr
