// Buffer managers: stateless objects, one per packet format, through which code that only
// knows the format creates buffers and reads packet sizes and tags, of buffers and of raw
// header words (for instance words just received from a device). They may be used from
// any thread.
//
//   const IVitaBufferManager& vita = VitaBufferManager();
//   Buffer packet = vita.CreateBuffer();            // 0 data words, 7 + 1 overhead
//   std::uint64_t words = vita.PacketSizeAt(received);
#pragma once

#include "framework/hardware/Buffer.h"

#include <cstdint>

namespace Vyr {

/// The packet-buffer formats (Pmc and Saph): size in bits 0-23 and tag in bits 24-31 of
/// header word 0.
class ISaphineBufferManager
{
public:
    virtual ~ISaphineBufferManager() {}
    /// A typed buffer of 0 data words as a plain buffer; the header is not initialised.
    virtual Buffer CreateBuffer() const = 0;
    virtual int HeaderWords() const = 0;
    /// The format's packet size of the buffer; 0 without a header word.
    virtual std::uint64_t PacketSize(const Buffer& buffer) const = 0;
    /// The format's packet size of raw header words (`HeaderWords` of them).
    virtual std::uint64_t PacketSizeAt(const std::uint32_t* header) const = 0;
    virtual std::uint16_t TagAt(const std::uint32_t* header) const = 0;
    /// Stores the low 8 bits of the tag in place, keeping the other bits.
    virtual void SetTagAt(std::uint32_t* header, std::uint16_t tag) const = 0;
};

/// The VITA-49 format.
class IVitaBufferManager
{
public:
    virtual ~IVitaBufferManager() {}
    virtual Buffer CreateBuffer() const = 0;
    virtual int HeaderWords() const = 0;
    virtual int TrailerWords() const = 0;
    virtual int OverheadWords() const { return HeaderWords() + TrailerWords(); }
    virtual std::uint64_t PacketSize(const Buffer& buffer) const = 0;
    virtual std::uint64_t PacketSizeAt(const std::uint32_t* header) const = 0;
};

/// The Mc format.
class IMcBufferManager
{
public:
    virtual ~IMcBufferManager() {}
    virtual Buffer CreateBuffer() const = 0;
    virtual int HeaderWords() const = 0;
    virtual int TrailerWords() const = 0;
    virtual int OverheadWords() const { return HeaderWords() + TrailerWords(); }
    virtual std::uint64_t PacketSize(const Buffer& buffer) const = 0;
    virtual std::uint64_t PacketSizeAt(const std::uint32_t* header) const = 0;
};

/// Pmc buffers: 2 header words.
class PmcBufferManager : public ISaphineBufferManager
{
public:
    Buffer CreateBuffer() const override;
    int HeaderWords() const override { return 2; }
    std::uint64_t PacketSize(const Buffer& buffer) const override;
    std::uint64_t PacketSizeAt(const std::uint32_t* header) const override;
    std::uint16_t TagAt(const std::uint32_t* header) const override;
    void SetTagAt(std::uint32_t* header, std::uint16_t tag) const override;
};

/// Saph buffers: 4 header words.
class SaphBufferManager : public ISaphineBufferManager
{
public:
    Buffer CreateBuffer() const override;
    int HeaderWords() const override { return 4; }
    std::uint64_t PacketSize(const Buffer& buffer) const override;
    std::uint64_t PacketSizeAt(const std::uint32_t* header) const override;
    std::uint16_t TagAt(const std::uint32_t* header) const override;
    void SetTagAt(std::uint32_t* header, std::uint16_t tag) const override;
};

/// VITA-49 buffers: 7 header words, 1 trailer word; size in bits 0-15 of word 0.
class VitaBufferManager : public IVitaBufferManager
{
public:
    Buffer CreateBuffer() const override;
    int HeaderWords() const override { return 7; }
    int TrailerWords() const override { return 1; }
    std::uint64_t PacketSize(const Buffer& buffer) const override;
    std::uint64_t PacketSizeAt(const std::uint32_t* header) const override;
};

/// Mc buffers: 1 header word, no trailer; size in bits 0-27 of word 0.
class McBufferManager : public IMcBufferManager
{
public:
    Buffer CreateBuffer() const override;
    int HeaderWords() const override { return 1; }
    int TrailerWords() const override { return 0; }
    std::uint64_t PacketSize(const Buffer& buffer) const override;
    std::uint64_t PacketSizeAt(const std::uint32_t* header) const override;
};

} // namespace Vyr
