// The VITA-49 IF data packet layouts: the seven-word header (with stream identifier,
// class identifier and integer and fractional time stamps) and the one-word trailer.
// Setters change only their field's bits; the time stamps are whole words.
//
//   VitaBuffer packet(100);
//   BufferHeaderDatagram::Clear(packet);
//   VitaHeaderDatagram::Initialize(packet);   // word 0 = 0x1CF0006C
//   VitaTrailerDatagram::Initialize(packet);  // pad count 0, marked valid
#pragma once

#include "framework/hardware/Datagram.h"

#include <cstdint>

namespace Vyr {

/// Word 0: size (bits 0-15), packet count (16-19), TSF (20-21), TSI (22-23), indicators
/// (24-27), packet type (28-31). Word 1: stream identifier. Word 2: first class
/// identifier word. Word 3: class code bits 16 and 17. Word 4: integer seconds. Words 5
/// and 6: fractional time stamp, high word first.
class VitaHeaderDatagram : public BufferHeaderDatagram
{
public:
    using BufferHeaderDatagram::BufferHeaderDatagram;

    std::uint32_t PacketSize() const { return GetField(0, 0, 16); }
    void SetPacketSize(std::uint32_t words) { SetField(0, 0, 16, words); }
    std::uint32_t PacketCount() const { return GetField(0, 16, 4); }
    void SetPacketCount(std::uint32_t count) { SetField(0, 16, 4, count); }
    std::uint32_t Tsf() const { return GetField(0, 20, 2); }
    void SetTsf(std::uint32_t type) { SetField(0, 20, 2, type); }
    std::uint32_t Tsi() const { return GetField(0, 22, 2); }
    void SetTsi(std::uint32_t type) { SetField(0, 22, 2, type); }
    /// Class identifier and trailer present (12).
    void SetIndicators() { SetField(0, 24, 4, 12); }
    std::uint32_t PacketType() const { return GetField(0, 28, 4); }
    void SetPacketType(std::uint32_t type) { SetField(0, 28, 4, type); }

    std::uint16_t StreamIdLow() const { return std::uint16_t(GetField(1, 0, 16)); }
    void SetStreamIdLow(std::uint16_t id) { SetField(1, 0, 16, id); }
    std::uint16_t StreamIdHigh() const { return std::uint16_t(GetField(1, 16, 16)); }
    void SetStreamIdHigh(std::uint16_t id) { SetField(1, 16, 16, id); }

    bool ClassCodeBit16() const { return GetBit(3, 16); }
    void SetClassCodeBit16(bool on) { SetBit(3, 16, on); }
    bool ClassCodeBit17() const { return GetBit(3, 17); }
    void SetClassCodeBit17(bool on) { SetBit(3, 17, on); }

    std::uint32_t IntegerTimestamp() const { return Word(4); }
    void SetIntegerTimestamp(std::uint32_t seconds) { SetWord(4, seconds); }
    std::uint64_t FractionalTimestamp() const;
    void SetFractionalTimestamp(std::uint64_t stamp);

    /// `PacketSize` less the header words and the trailer word; 0 when it is smaller.
    std::uint64_t DataWords() const;
    /// Packet size := n + header words + 1.
    void SetDataWords(std::uint64_t n);

    /// Size of the three parts, indicators 12, TSI 3 (other), TSF 3 (free-running
    /// count), packet type 1 (IF data with stream identifier), stream identifier high
    /// half 1, class code bits 16 and 17 set. Other fields keep what the words held.
    static void Initialize(Buffer& buffer);
};

/// Bits 8-11: pad byte count (bytes at the end of the data that carry no payload).
/// Bits 20-23: their enables; all four set marks the count as valid.
class VitaTrailerDatagram : public BufferTrailerDatagram
{
public:
    using BufferTrailerDatagram::BufferTrailerDatagram;

    std::uint32_t PadBytes() const { return GetField(0, 8, 4); }
    void SetPadBytes(std::uint32_t bytes) { SetField(0, 8, 4, bytes); }
    bool PadBytesEnabled() const { return GetField(0, 20, 4) == 15; }
    void EnablePadBytes() { SetField(0, 20, 4, 15); }

    /// Pad count 0, marked valid.
    static void Initialize(Buffer& buffer);
};

} // namespace Vyr
