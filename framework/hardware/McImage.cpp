/*
 * Moves a caller's block of words, along with one header word, into and out of an Mc buffer. Both
 * directions run the same check first, then transfer the header word, then the data, so a refused
 * copy leaves both sides as they were. The image holds only a pointer, so the caller's memory must
 * outlive its use.
 */
#include "framework/hardware/McImage.h"

#include "framework/core/Exception.h"
#include "framework/hardware/McHeaderDatagram.h"

#include <cstring>
#include <string>

namespace Vyr {

namespace {
// One move of all the words: the image may lie in the buffer's own data part, so source
// and target may overlap (a word-pair copy followed by the odd last word would read that
// word after it was overwritten).
void CopyImageWords(const std::uint32_t* from, std::uint32_t* to, std::uint64_t words)
{
    if (words == 0 || from == to)
        return;
    std::memmove(to, from, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
}

void CheckCopy(const char* what, const std::uint32_t* image, const Buffer& buffer,
               std::uint64_t wordIndex, std::uint64_t size)
{
    std::string fault;
    const std::uint64_t have = buffer.DataSize();
    // An image of size 0 may have a null pointer. The range test subtracts instead of adding, so a
    // huge index cannot wrap: with 10 words held, index 8 and size 3 fail because 3 > 2.
    if (image == nullptr && size > 0)
        fault = "the image has no memory";
    else if (buffer.HeaderSize() == 0)
        fault = "the buffer has no header word";
    else if (wordIndex > have || size > have - wordIndex)
        fault = "the buffer's data part holds " + std::to_string(have) + " words, not " +
                std::to_string(size) + " from word " + std::to_string(wordIndex);
    if (!fault.empty())
        throw Exception(std::string(what) + ": " + fault);
}
} // namespace

McImage::McImage() : data(nullptr), size(0), headerWord(0), headerView(this) {}

McImage::McImage(std::uint32_t* data, std::uint64_t size)
    : data(data), size(size), headerWord(0), headerView(this)
{
}

McImage::McImage(const McImage& other)
    : data(other.data), size(other.size), headerWord(other.headerWord), headerView(this)
{
}

// The header view is left alone because it already points at this image; a memberwise copy would
// aim it at the other image's header word.
McImage& McImage::operator=(const McImage& other)
{
    data = other.data;
    size = other.size;
    headerWord = other.headerWord;
    return *this;
}

void McImage::Set(std::uint32_t* newData, std::uint64_t newSize)
{
    data = newData;
    size = newSize;
}

void McImage::CopyTo(Buffer& buffer) const
{
    CheckCopy("Image copy to buffer", data, buffer, 0, size);
    McHeaderDatagram(buffer).SetHeaderWord(headerWord);
    CopyImageWords(data, buffer.MutableWords(), size);
}

void McImage::CopyFrom(const Buffer& buffer, std::uint64_t wordIndex)
{
    CheckCopy("Image copy from buffer", data, buffer, wordIndex, size);
    headerWord = McHeaderDatagram(buffer).HeaderWord();
    CopyImageWords(buffer.Words() + wordIndex, data, size);
}

} // namespace Vyr
