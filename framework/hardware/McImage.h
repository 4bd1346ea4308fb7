// An image: a block of words in memory that the caller owns, with one Mc header word
// held in the image itself, copied into and out of the data part of an Mc buffer. The
// copies check the buffer and the image first and refuse, writing nothing, what does not
// fit.
//
//   std::vector<std::uint32_t> frame(5);
//   McImage image(frame.data(), frame.size());
//   McBuffer packet(5);
//   image.CopyTo(packet);            // header word and 5 data words
#pragma once

#include "framework/hardware/Buffer.h"

#include <cstdint>

namespace Vyr {

/// The image as a source: its words, not owned; never detaches or resizes.
class McImage : public IDatagrammable
{
public:
    /// The image's header word as a one-word source; refers to its own image.
    class HeaderDatagrammable : public IDatagrammable
    {
    public:
        explicit HeaderDatagrammable(McImage* image) : image(image) {}
        std::uint64_t SizeInWords() const override { return 1; }
        std::uint32_t* Words() const override { return &image->headerWord; }
        bool Detach() override { return false; }
        void Resize(std::uint64_t) override {}
        std::uint64_t PadBytes() const override { return 0; }

    private:
        McImage* image;
    };

    /// Data null, size 0, header word 0.
    McImage();
    /// Header word 0.
    McImage(std::uint32_t* data, std::uint64_t size);
    /// Copies data pointer, size and header word; the copy's header view is its own.
    McImage(const McImage& other);
    McImage& operator=(const McImage& other);

    void Set(std::uint32_t* data, std::uint64_t size);
    std::uint64_t Size() const { return size; }
    std::uint64_t ByteSize() const { return size * 4; }
    HeaderDatagrammable& HeaderView() { return headerView; }

    /// The buffer's header word 0 := the image's header word, then the image's words
    /// into the buffer's data part (made unique first) from its first word. Throws
    /// `Vyr::Exception`, writing nothing, when the image has words but no memory, the
    /// buffer has no header word or its data part is smaller than the image.
    void CopyTo(Buffer& buffer) const;
    /// The image's header word := the buffer's header word 0, then the image's size in
    /// words from the buffer's data part, starting at the word index, into the image's
    /// memory. Throws `Vyr::Exception`, writing nothing, when the image has words but no
    /// memory, the buffer has no header word or index + size exceed its data part.
    void CopyFrom(const Buffer& buffer, std::uint64_t wordIndex);

    std::uint64_t SizeInWords() const override { return size; }
    std::uint32_t* Words() const override { return data; }
    bool Detach() override { return false; }
    void Resize(std::uint64_t) override {}
    std::uint64_t PadBytes() const override { return 0; }

private:
    std::uint32_t* data;
    std::uint64_t size;
    std::uint32_t headerWord;
    HeaderDatagrammable headerView;
};

} // namespace Vyr
