// Packet buffers of one format each: the header and trailer sizes of the format and its
// reading of the packet size and padding. The sizes are given at construction only: a
// typed buffer whose parts were swapped or assigned keeps the parts it was given.
//
//   VitaBuffer packet(100);        // 100 data words, 7 header words, 1 trailer word
//   Buffer plain = packet;         // shares the parts; reads the plain layout
#pragma once

#include "framework/hardware/Buffer.h"

#include <cstdint>

namespace Vyr {

/// Two header words, no trailer; the plain packet-buffer layout.
class PmcBuffer : public Buffer
{
public:
    static constexpr std::uint64_t HeaderWords = 2;
    static constexpr std::uint64_t TrailerWords = 0;

    /// A present data part of 0 words.
    PmcBuffer() : Buffer(0, HeaderWords, TrailerWords) {}
    explicit PmcBuffer(std::uint64_t dataWords) : Buffer(dataWords, HeaderWords, TrailerWords) {}
    PmcBuffer(const PmcBuffer& other) = default;
    PmcBuffer& operator=(const PmcBuffer& other)
    {
        Buffer::operator=(other);
        return *this;
    }
};

/// Four header words, no trailer; the plain packet-buffer layout.
class SaphBuffer : public Buffer
{
public:
    static constexpr std::uint64_t HeaderWords = 4;
    static constexpr std::uint64_t TrailerWords = 0;

    SaphBuffer() : Buffer(0, HeaderWords, TrailerWords) {}
    explicit SaphBuffer(std::uint64_t dataWords) : Buffer(dataWords, HeaderWords, TrailerWords) {}
    SaphBuffer(const SaphBuffer& other) = default;
    SaphBuffer& operator=(const SaphBuffer& other)
    {
        Buffer::operator=(other);
        return *this;
    }
};

/// Seven header words and one trailer word in the VITA-49 layouts.
class VitaBuffer : public Buffer
{
public:
    static constexpr std::uint64_t HeaderWords = 7;
    static constexpr std::uint64_t TrailerWords = 1;

    VitaBuffer() : Buffer(0, HeaderWords, TrailerWords) {}
    explicit VitaBuffer(std::uint64_t dataWords) : Buffer(dataWords, HeaderWords, TrailerWords) {}
    VitaBuffer(const VitaBuffer& other) = default;
    VitaBuffer& operator=(const VitaBuffer& other)
    {
        Buffer::operator=(other);
        return *this;
    }

    /// The trailer's pad byte count (bits 8-11), whether or not it is marked valid; 0
    /// without a trailer word.
    std::uint64_t PadBytes() const override;
    /// Header word 0, bits 0-15; 0 without a header word.
    std::uint64_t PacketSize() const override;
};

/// One header word in the Mc layout, no trailer; the size counts data words only.
class McBuffer : public Buffer
{
public:
    static constexpr std::uint64_t HeaderWords = 1;
    static constexpr std::uint64_t TrailerWords = 0;

    McBuffer() : Buffer(0, HeaderWords, TrailerWords) {}
    explicit McBuffer(std::uint64_t dataWords) : Buffer(dataWords, HeaderWords, TrailerWords) {}
    McBuffer(const McBuffer& other) = default;
    McBuffer& operator=(const McBuffer& other)
    {
        Buffer::operator=(other);
        return *this;
    }

    std::uint64_t PadBytes() const override { return 0; }
    /// Header word 0, bits 0-27; 0 without a header word.
    std::uint64_t PacketSize() const override;
    /// `PacketSize`.
    std::uint64_t DataWords() const override { return PacketSize(); }
};

} // namespace Vyr
