// Packet buffers: a payload of 32-bit words with a header in front and a trailer behind,
// each a separate copy-on-write word array, so that a header or trailer can be read,
// rewritten or replaced without touching the payload. Copying a buffer shares all three
// parts; whoever writes a part makes it unique first.
//
//   Buffer packet(256);               // 256 data words, 2 header words, empty trailer
//   Buffer copy(packet);              // shares the three parts, copies no word
//   std::uint32_t* w = copy.MutableWords(); // copy's data part becomes its own
#pragma once

#include "framework/core/MemoryPool.h"

#include <cstdint>

namespace Vyr {

/// A block of words offered to a datagram: its size, its first word, how to make it
/// unique before a write, how to resize it and how many bytes at its end are padding.
class IDatagrammable
{
public:
    virtual ~IDatagrammable() {}
    virtual std::uint64_t SizeInWords() const = 0;
    /// First word; null when the block is absent. Does not detach.
    virtual std::uint32_t* Words() const = 0;
    /// Makes the block unique if it is shared; true tells the caller that a word pointer
    /// taken earlier may be stale and must be fetched again.
    virtual bool Detach() = 0;
    virtual void Resize(std::uint64_t words) = 0;
    /// Bytes at the end of the block that carry no payload.
    virtual std::uint64_t PadBytes() const = 0;
};

/// A packet buffer. It holds one reference on each present part; a part shared with
/// other buffers is never written in place. One thread writes a buffer at a time; copies
/// that share parts may be made and destroyed on different threads. Part sizes above
/// `MaxPartWords` are refused with `Vyr::Exception`.
class Buffer : public IDatagrammable
{
public:
    static constexpr std::uint64_t MaxPartWords = std::uint64_t(1) << 30;

    /// No data part, a 2-word header, a present empty trailer.
    Buffer();
    /// n data words, a 2-word header, a present empty trailer.
    explicit Buffer(std::uint64_t dataWords);
    Buffer(std::uint64_t dataWords, std::uint64_t headerWords, std::uint64_t trailerWords);
    /// Shares the other's three parts.
    Buffer(const Buffer& other);
    /// Copy and swap: a failure leaves this buffer unchanged.
    Buffer& operator=(const Buffer& other);
    /// Releases the trailer, then the header, then the data part.
    ~Buffer() override;

    void Swap(Buffer& other);
    void SwapData(Buffer& other);
    void SwapHeader(Buffer& other);
    void SwapTrailer(Buffer& other);
    /// The data part becomes a shared reference to the other's; header and trailer stay.
    void AssignData(const Buffer& other);

    /// Data part words (0 when absent).
    std::uint64_t SizeInWords() const override;
    /// The data part's first word, null when absent; does not detach.
    std::uint32_t* Words() const override;
    /// True when the data part is absent or was shared (it is then copied).
    bool Detach() override;
    /// A unique part within its capacity keeps its words; otherwise a fresh part of n
    /// words replaces it and the old words are not carried over.
    void Resize(std::uint64_t words) override;
    std::uint64_t PadBytes() const override;
    /// Packet size from header word 0 (bits 0 to 23); 0 without a header word.
    virtual std::uint64_t PacketSize() const;
    /// `PacketSize` less the header and trailer words; 0 when the (received) size field is
    /// smaller than those.
    virtual std::uint64_t DataWords() const;

    std::uint64_t DataSize() const { return PartSize(data); }
    std::uint64_t DataBytes() const { return DataSize() * 4; }
    std::uint64_t HeaderSize() const { return PartSize(header); }
    std::uint64_t HeaderBytes() const { return HeaderSize() * 4; }
    std::uint64_t TrailerSize() const { return PartSize(trailer); }
    std::uint64_t TrailerBytes() const { return TrailerSize() * 4; }
    /// Detaches the data part, then returns its first word (null when absent).
    std::uint32_t* MutableWords();

    /// The parts, for the views that read them; null when absent.
    const WordArray::Handle& DataPart() const { return data; }
    const WordArray::Handle& HeaderPart() const { return header; }
    const WordArray::Handle& TrailerPart() const { return trailer; }
    /// Make the header or trailer part unique; true when it was absent or shared.
    bool DetachHeader() { return DetachPart(header); }
    bool DetachTrailer() { return DetachPart(trailer); }
    /// A part's size in words and its first word; 0 and null when it is absent.
    static std::uint64_t PartSize(const WordArray::Handle& part)
    {
        return part == nullptr ? 0 : part->size;
    }
    static std::uint32_t* PartWords(const WordArray::Handle& part)
    {
        return part == nullptr ? nullptr : part->Words();
    }

private:
    /// Releases the parts already made when a later one fails.
    void MakeParts(bool withData, std::uint64_t dataWords, std::uint64_t headerWords,
                   std::uint64_t trailerWords);
    static bool DetachPart(WordArray::Handle& part);

    WordArray::Handle data = nullptr;
    WordArray::Handle header = nullptr;
    WordArray::Handle trailer = nullptr;
};

} // namespace Vyr
