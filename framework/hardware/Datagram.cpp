/*
 * Gives bounds-checked access to header and trailer words through a source chosen at construction:
 * a changeable buffer, a read-only buffer or raw memory. Reads fetch the pointer and count from
 * the source and then test the index; writes ask the source to detach before that fetch. The
 * cached pointer and count are therefore good for a single access, and even const reads update
 * them.
 */
#include "framework/hardware/Datagram.h"

namespace Vyr {

namespace {
std::uint64_t UsableWords(const IDatagrammable& source)
{
    // Worked in bytes because padding need not fill whole words: 3 words with 5 pad bytes leave 7
    // bytes, so 1 usable word. The comparison below stops padding larger than the block from
    // wrapping the subtraction.
    const std::uint64_t bytes = 4 * source.SizeInWords();
    const std::uint64_t pad = source.PadBytes();
    if (pad == 0)
        return bytes / 4;
    return bytes < pad ? 0 : (bytes - pad) / 4;
}
} // namespace

// ---- AccessDatagram<unsigned int> ----

void AccessDatagram<unsigned int>::Bind(IDatagrammable* s)
{
    source = s;
    Fetch();
}

void AccessDatagram<unsigned int>::Fetch() const
{
    // The pointer comes first because a writable source detaches while giving it, and the count
    // must describe the part that stands afterwards. A null pointer forces the count to 0, so the
    // index checks also guard against it.
    words = source->Words();
    count = words == nullptr ? 0 : UsableWords(*source);
}

void AccessDatagram<unsigned int>::DetachCheck()
{
    // Fetched whatever the answer: a part that was swapped or assigned in is already
    // unique, so the detach alone would not tell that the words moved.
    source->Detach();
    Fetch();
}

std::uint32_t* AccessDatagram<unsigned int>::Data() const
{
    // The pointer holds only until the source's part is replaced; take it again after a swap,
    // detach or assignment.
    Fetch();
    return words;
}

std::uint64_t AccessDatagram<unsigned int>::ByteSize() const
{
    Fetch();
    return count * 4;
}

std::uint64_t AccessDatagram<unsigned int>::Count() const
{
    Fetch();
    return count;
}

std::uint32_t AccessDatagram<unsigned int>::Word(std::uint64_t i) const
{
    Fetch();
    return i < count ? words[i] : 0;
}

void AccessDatagram<unsigned int>::SetWord(std::uint64_t i, std::uint32_t value)
{
    DetachCheck();
    if (i < count)
        words[i] = value;
}

std::uint32_t AccessDatagram<unsigned int>::GetField(std::uint64_t i, std::uint32_t shift,
                                                     std::uint32_t width) const
{
    Fetch();
    if (i >= count)
        return 0;
    return PtrBitManipulator(&words[i]).GetField(shift, width);
}

void AccessDatagram<unsigned int>::SetField(std::uint64_t i, std::uint32_t shift,
                                            std::uint32_t width, std::uint32_t value)
{
    // The word's address may be taken only after this, since detaching can move the words. An
    // index outside the view still detaches.
    DetachCheck();
    if (i < count)
        PtrBitManipulator(&words[i]).SetField(shift, width, value);
}

bool AccessDatagram<unsigned int>::GetBit(std::uint64_t i, std::uint32_t bit) const
{
    Fetch();
    if (i >= count)
        return false;
    return PtrBitManipulator(&words[i]).GetBit(bit);
}

void AccessDatagram<unsigned int>::SetBit(std::uint64_t i, std::uint32_t bit, bool on)
{
    DetachCheck();
    if (i < count)
        PtrBitManipulator(&words[i]).SetBit(bit, on);
}

// ---- BufferHeaderDatagram ----

std::uint64_t BufferHeaderDatagram::BufferHeaderDatagrammable::SizeInWords() const
{
    return Buffer::PartSize(buffer->HeaderPart());
}

std::uint32_t* BufferHeaderDatagram::BufferHeaderDatagrammable::Words() const
{
    // Reads through a writable datagram come here too, so merely looking at a shared header gives
    // this buffer its own part; the constructor taking a const Buffer avoids that.
    buffer->DetachHeader();
    return Buffer::PartWords(buffer->HeaderPart());
}

bool BufferHeaderDatagram::BufferHeaderDatagrammable::Detach()
{
    return buffer->DetachHeader();
}

std::uint64_t BufferHeaderDatagram::ConstBufferHeaderDatagrammable::SizeInWords() const
{
    return Buffer::PartSize(buffer->HeaderPart());
}

std::uint32_t* BufferHeaderDatagram::ConstBufferHeaderDatagrammable::Words() const
{
    return Buffer::PartWords(buffer->HeaderPart());
}

BufferHeaderDatagram::BufferHeaderDatagram(Buffer& buffer)
    : writable(&buffer), readOnly(nullptr), overlay(nullptr, 0)
{
    // Bound in the body because the base class is built before the members, and binding already
    // calls into the chosen source. The other two sources hold null pointers and are not asked.
    Bind(&writable);
}

BufferHeaderDatagram::BufferHeaderDatagram(const Buffer& buffer)
    : writable(nullptr), readOnly(&buffer), overlay(nullptr, 0)
{
    Bind(&readOnly);
}

BufferHeaderDatagram::BufferHeaderDatagram(std::uint32_t* words, int count)
    : writable(nullptr), readOnly(nullptr), overlay(words, count)
{
    Bind(&overlay);
}

void BufferHeaderDatagram::Clear(Buffer& buffer)
{
    BufferHeaderDatagram h(buffer);
    // Each write goes through the detach check, so buffers that shared this header keep their
    // words.
    for (std::uint64_t i = 0; i < h.Count(); ++i)
        h.SetWord(i, 0);
}

// ---- BufferTrailerDatagram ----

std::uint64_t BufferTrailerDatagram::BufferTrailerDatagrammable::SizeInWords() const
{
    return Buffer::PartSize(buffer->TrailerPart());
}

std::uint32_t* BufferTrailerDatagram::BufferTrailerDatagrammable::Words() const
{
    buffer->DetachTrailer();
    return Buffer::PartWords(buffer->TrailerPart());
}

bool BufferTrailerDatagram::BufferTrailerDatagrammable::Detach()
{
    return buffer->DetachTrailer();
}

std::uint64_t BufferTrailerDatagram::ConstBufferTrailerDatagrammable::SizeInWords() const
{
    return Buffer::PartSize(buffer->TrailerPart());
}

std::uint32_t* BufferTrailerDatagram::ConstBufferTrailerDatagrammable::Words() const
{
    return Buffer::PartWords(buffer->TrailerPart());
}

BufferTrailerDatagram::BufferTrailerDatagram(Buffer& buffer)
    : writable(&buffer), readOnly(nullptr), overlay(nullptr)
{
    Bind(&writable);
}

BufferTrailerDatagram::BufferTrailerDatagram(const Buffer& buffer)
    : writable(nullptr), readOnly(&buffer), overlay(nullptr)
{
    Bind(&readOnly);
}

BufferTrailerDatagram::BufferTrailerDatagram(std::uint32_t* words)
    : writable(nullptr), readOnly(nullptr), overlay(words)
{
    // This view is one word long, or empty when the pointer is null.
    Bind(&overlay);
}

void BufferTrailerDatagram::Clear(Buffer& buffer)
{
    BufferTrailerDatagram t(buffer);
    for (std::uint64_t i = 0; i < t.Count(); ++i)
        t.SetWord(i, 0);
}

} // namespace Vyr
