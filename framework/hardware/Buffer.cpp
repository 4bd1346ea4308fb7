/*
 * Keeps a packet's three parts as counted references to word arrays. Construction makes fresh
 * parts, copying only adds references, and the write paths detach a part before handing out its
 * words. Swaps exchange references alone, which lets assignment build a full copy first and then
 * take it over.
 */
#include "framework/hardware/Buffer.h"

#include "framework/core/Exception.h"

#include <string>

namespace Vyr {

namespace {
void CheckPartSize(std::uint64_t words)
{
    if (words > Buffer::MaxPartWords)
        throw Exception("Buffer part of " + std::to_string(words) + " words is above the " +
                        std::to_string(Buffer::MaxPartWords) + " words a part can hold");
}

void MakePart(WordArray::Handle& part, std::uint64_t words)
{
    CheckPartSize(words);
    WordArray::Create(part, words);
}
} // namespace

Buffer::Buffer()
{
    MakeParts(false, 0, 2, 0);
}

Buffer::Buffer(std::uint64_t dataWords)
{
    MakeParts(true, dataWords, 2, 0);
}

Buffer::Buffer(std::uint64_t dataWords, std::uint64_t headerWords, std::uint64_t trailerWords)
{
    MakeParts(true, dataWords, headerWords, trailerWords);
}

void Buffer::MakeParts(bool withData, std::uint64_t dataWords, std::uint64_t headerWords,
                       std::uint64_t trailerWords)
{
    // A constructor that throws never reaches the destructor, so references already taken must be
    // given back here; parts not yet made are still null handles.
    try {
        if (withData)
            MakePart(data, dataWords);
        MakePart(header, headerWords);
        MakePart(trailer, trailerWords);
    } catch (...) {
        WordArray::Release(trailer);
        WordArray::Release(header);
        WordArray::Release(data);
        throw;
    }
}

Buffer::Buffer(const Buffer& other)
{
    WordArray::Share(data, other.data);
    WordArray::Share(header, other.header);
    WordArray::Share(trailer, other.trailer);
}

Buffer& Buffer::operator=(const Buffer& other)
{
    Buffer copy(other);
    Swap(copy);
    return *this;
}

Buffer::~Buffer()
{
    WordArray::Release(trailer);
    WordArray::Release(header);
    WordArray::Release(data);
}

void Buffer::Swap(Buffer& other)
{
    SwapData(other);
    SwapHeader(other);
    SwapTrailer(other);
}

void Buffer::SwapData(Buffer& other)
{
    WordArray::Swap(data, other.data);
}

void Buffer::SwapHeader(Buffer& other)
{
    WordArray::Swap(header, other.header);
}

void Buffer::SwapTrailer(Buffer& other)
{
    WordArray::Swap(trailer, other.trailer);
}

void Buffer::AssignData(const Buffer& other)
{
    if (other.data == data)
        return;
    // After the swap this local holds the old data part, whose reference is dropped only once the
    // new one is in place.
    WordArray::Handle shared = nullptr;
    WordArray::Share(shared, other.data);
    WordArray::Swap(shared, data);
    WordArray::Release(shared);
}

std::uint64_t Buffer::SizeInWords() const
{
    return DataSize();
}

std::uint32_t* Buffer::Words() const
{
    return PartWords(data);
}

bool Buffer::Detach()
{
    return DetachPart(data);
}

void Buffer::Resize(std::uint64_t words)
{
    // Checked first, so a refused size leaves the data part as it was.
    CheckPartSize(words);
    WordArray::Resize(data, words);
}

std::uint64_t Buffer::PadBytes() const
{
    return 0;
}

std::uint64_t Buffer::PacketSize() const
{
    if (HeaderSize() == 0)
        return 0;
    return header->Words()[0] & 0x00FFFFFFu;
}

std::uint64_t Buffer::DataWords() const
{
    const std::uint64_t size = PacketSize();
    const std::uint64_t overhead = HeaderSize() + TrailerSize();
    // The comparison keeps the unsigned subtraction from wrapping: size 264 with 2 header words
    // and no trailer gives 262, while size 1 gives 0.
    return size > overhead ? size - overhead : 0;
}

std::uint32_t* Buffer::MutableWords()
{
    Detach();
    return Words();
}

bool Buffer::DetachPart(WordArray::Handle& part)
{
    // The count has to be read before the detach, because afterwards a part that was shared is
    // unique and the answer would be lost.
    const bool stale = part == nullptr || part->refcount != 1;
    WordArray::Detach(part);
    return stale;
}

} // namespace Vyr
