// Datagrams: typed views of a short run of 32-bit words, most often a packet buffer's
// header or trailer, through which named fields are read and written. A datagram owns no
// words: it reaches them through a source (`IDatagrammable`) that may be a buffer's part
// it may change, a buffer's part it may only read, or raw words somewhere in memory.
// Datagrams refer to their own embedded source, so they are built where they are used
// and cannot be copied.
//
//   BufferHeaderDatagram h(packet); // packet's header becomes its own part
//   h.SetWord(1, 0xCAFE);          // word 1 of the header
#pragma once

#include "framework/hardware/BitManipulator.h"
#include "framework/hardware/Buffer.h"

#include <cstdint>

namespace Vyr {

/// A run of words: its first word and its length in bytes.
class IIteratable
{
public:
    virtual ~IIteratable() {}
    virtual std::uint32_t* Data() const = 0;
    virtual std::uint64_t ByteSize() const = 0;
};

template <typename Element> class AccessDatagram;

/// A datagram of 32-bit words. Its view holds the usable words of its source:
/// floor((4 * size - pad bytes) / 4), 0 when the padding exceeds the block or the block
/// has no words. Words outside the view read as 0 and are never written. Every write makes
/// the source unique first (the detach check). Every access fetches the words and count
/// from the source again, so a part swapped, converted or assigned into the buffer while
/// the datagram lives is the one read and written, never the part it replaced.
template <> class AccessDatagram<unsigned int> : public IIteratable
{
public:
    AccessDatagram(const AccessDatagram&) = delete;
    AccessDatagram& operator=(const AccessDatagram&) = delete;

    std::uint32_t* Data() const override;
    std::uint64_t ByteSize() const override;
    /// Usable words.
    std::uint64_t Count() const;

    /// Word i; 0 outside the view.
    std::uint32_t Word(std::uint64_t i) const;
    /// Detach check, then word i := value; nothing outside the view.
    void SetWord(std::uint64_t i, std::uint32_t value);

protected:
    AccessDatagram() = default;
    ~AccessDatagram() override = default;

    /// Stands over the source: fetches its words (a writable source becomes unique).
    void Bind(IDatagrammable* source);
    /// Asks the source to detach, then fetches the words and count again.
    void DetachCheck();

    /// Field accessors on word i through a bit manipulator; 0 or nothing outside the view.
    std::uint32_t GetField(std::uint64_t i, std::uint32_t shift, std::uint32_t width) const;
    void SetField(std::uint64_t i, std::uint32_t shift, std::uint32_t width, std::uint32_t value);
    bool GetBit(std::uint64_t i, std::uint32_t bit) const;
    void SetBit(std::uint64_t i, std::uint32_t bit, bool on);

private:
    /// The source's words and usable count as they stand now.
    void Fetch() const;

    mutable std::uint32_t* words = nullptr;
    mutable std::uint64_t count = 0;
    IDatagrammable* source = nullptr;
};

/// A datagram over a header: a buffer's header part (writable or read-only) or raw words.
/// The buffer or memory must outlive the datagram.
class BufferHeaderDatagram : public AccessDatagram<unsigned int>
{
public:
    /// The header part of a buffer that may be changed: made unique before each write.
    class BufferHeaderDatagrammable : public IDatagrammable
    {
    public:
        explicit BufferHeaderDatagrammable(Buffer* buffer) : buffer(buffer) {}
        std::uint64_t SizeInWords() const override;
        /// Makes the header part unique, then its first word.
        std::uint32_t* Words() const override;
        bool Detach() override;
        void Resize(std::uint64_t) override {}
        std::uint64_t PadBytes() const override { return 0; }

    private:
        Buffer* buffer;
    };

    /// The header part of a buffer that is only read; never copies.
    class ConstBufferHeaderDatagrammable : public IDatagrammable
    {
    public:
        explicit ConstBufferHeaderDatagrammable(const Buffer* buffer) : buffer(buffer) {}
        std::uint64_t SizeInWords() const override;
        std::uint32_t* Words() const override;
        bool Detach() override { return false; }
        void Resize(std::uint64_t) override {}
        std::uint64_t PadBytes() const override { return 0; }

    private:
        const Buffer* buffer;
    };

    /// Raw header words in memory (a negative count counts as none).
    class OverlayHeaderDatagrammable : public IDatagrammable
    {
    public:
        OverlayHeaderDatagrammable(std::uint32_t* words, int count) : words(words), count(count) {}
        std::uint64_t SizeInWords() const override { return count < 0 ? 0 : count; }
        std::uint32_t* Words() const override { return words; }
        bool Detach() override { return false; }
        void Resize(std::uint64_t) override {}
        std::uint64_t PadBytes() const override { return 0; }

    private:
        std::uint32_t* words;
        int count;
    };

    explicit BufferHeaderDatagram(Buffer& buffer);
    explicit BufferHeaderDatagram(const Buffer& buffer);
    BufferHeaderDatagram(Buffer&&) = delete;
    BufferHeaderDatagram(std::uint32_t* words, int count);

    /// Writes 0 into every usable header word of the buffer.
    static void Clear(Buffer& buffer);

private:
    BufferHeaderDatagrammable writable;
    ConstBufferHeaderDatagrammable readOnly;
    OverlayHeaderDatagrammable overlay;
};

/// A datagram over a trailer: a buffer's trailer part (writable or read-only) or one raw
/// trailer word. The buffer or memory must outlive the datagram.
class BufferTrailerDatagram : public AccessDatagram<unsigned int>
{
public:
    class BufferTrailerDatagrammable : public IDatagrammable
    {
    public:
        explicit BufferTrailerDatagrammable(Buffer* buffer) : buffer(buffer) {}
        std::uint64_t SizeInWords() const override;
        /// Makes the trailer part unique, then its first word.
        std::uint32_t* Words() const override;
        bool Detach() override;
        void Resize(std::uint64_t) override {}
        std::uint64_t PadBytes() const override { return 0; }

    private:
        Buffer* buffer;
    };

    class ConstBufferTrailerDatagrammable : public IDatagrammable
    {
    public:
        explicit ConstBufferTrailerDatagrammable(const Buffer* buffer) : buffer(buffer) {}
        std::uint64_t SizeInWords() const override;
        std::uint32_t* Words() const override;
        bool Detach() override { return false; }
        void Resize(std::uint64_t) override {}
        std::uint64_t PadBytes() const override { return 0; }

    private:
        const Buffer* buffer;
    };

    /// One raw trailer word.
    class OverlayTrailerDatagrammable : public IDatagrammable
    {
    public:
        explicit OverlayTrailerDatagrammable(std::uint32_t* words) : words(words) {}
        std::uint64_t SizeInWords() const override { return 1; }
        std::uint32_t* Words() const override { return words; }
        bool Detach() override { return false; }
        void Resize(std::uint64_t) override {}
        std::uint64_t PadBytes() const override { return 0; }

    private:
        std::uint32_t* words;
    };

    explicit BufferTrailerDatagram(Buffer& buffer);
    explicit BufferTrailerDatagram(const Buffer& buffer);
    BufferTrailerDatagram(Buffer&&) = delete;
    explicit BufferTrailerDatagram(std::uint32_t* words);

    /// Writes 0 into every usable trailer word of the buffer.
    static void Clear(Buffer& buffer);

private:
    BufferTrailerDatagrammable writable;
    ConstBufferTrailerDatagrammable readOnly;
    OverlayTrailerDatagrammable overlay;
};

} // namespace Vyr
