/*
 * Checks the views that read and write the words of a buffer's header or trailer, or of a raw
 * array. A view over a writable buffer makes the part unique when it is built and again before a
 * write, so copies keep their old words. A view over a const buffer reads the shared part in
 * place, and a raw view works directly on the caller's memory. Since a writable view looks up the
 * buffer's current part, it stays correct when parts are swapped or replaced under it. An index
 * outside the view reads zero and is not written.
 */
#include "framework/hardware/Datagram.h"
#include "framework/hardware/PacketBufferHeader.h"

#include <functional>
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace test_datagram {

using namespace Vyr;

static_assert(!std::is_copy_constructible<BufferHeaderDatagram>::value, "views point into self");
static_assert(!std::is_copy_assignable<BufferHeaderDatagram>::value, "views point into self");
static_assert(!std::is_copy_constructible<BufferTrailerDatagram>::value, "views point into self");
static_assert(!std::is_constructible<BufferHeaderDatagram, Buffer&&>::value,
              "a datagram over a temporary buffer would dangle");

namespace {
int Refs(const WordArray::Handle& part)
{
    return part == nullptr ? 0 : part->refcount;
}

// A source of a given size and padding, for the count rule.
class PaddedSource : public IDatagrammable
{
public:
    // The block has one word more than the reported size, so a source of zero words still has
    // memory behind its pointer.
    PaddedSource(std::uint64_t words, std::uint64_t pad) : block(words + 1), pad(pad) {}
    std::uint64_t SizeInWords() const override { return block.size() - 1; }
    std::uint32_t* Words() const override { return const_cast<std::uint32_t*>(block.data()); }
    // The block is never shared, so there is nothing to detach and Words keeps returning the same
    // address.
    bool Detach() override { return false; }
    void Resize(std::uint64_t) override {}
    std::uint64_t PadBytes() const override { return pad; }

private:
    std::vector<std::uint32_t> block;
    std::uint64_t pad;
};

class SourceDatagram : public AccessDatagram<unsigned int>
{
public:
    // Binding straight to the interface lets the count rule run on sizes and paddings that the
    // sources choose freely.
    explicit SourceDatagram(IDatagrammable* source) { Bind(source); }
};
} // namespace

TEST(Datagram, UsableWordsLeaveOutThePadding)
{
    // The count is the whole words left after the padding: 3 words are 12 bytes, less 5 leaves 7,
    // which holds 1 word. Padding of 13 exceeds the 12 bytes and must give 0 instead of wrapping
    // to a huge count.
    struct Case
    {
        std::uint64_t words, pad, count;
    } cases[] = {{3, 0, 3}, {3, 5, 1}, {3, 13, 0}, {3, 12, 0}, {3, 11, 0}, {3, 4, 2}, {0, 0, 0}};
    for (const auto& c : cases) {
        PaddedSource source(c.words, c.pad);
        SourceDatagram d(&source);
        EXPECT_EQ(c.count, d.Count()) << c.words << " words, " << c.pad << " pad bytes";
        EXPECT_EQ(c.count * 4, d.ByteSize()) << c.words << " words, " << c.pad << " pad bytes";
    }

    Buffer vita(0, 7, 1);
    EXPECT_EQ(28u, BufferHeaderDatagram(vita).ByteSize());
    EXPECT_EQ(4u, BufferTrailerDatagram(vita).ByteSize());
}

TEST(Datagram, AWritableViewMakesThePartUniqueAndACopyKeepsTheOldWords)
{
    Buffer a(1, 3, 0);
    Buffer copy(a);
    // Building the view over a non-const buffer already detaches the header, before any word is
    // written.
    BufferHeaderDatagram h(a);
    EXPECT_NE(a.HeaderPart(), copy.HeaderPart()); // unique at construction
    EXPECT_EQ(Buffer::PartWords(a.HeaderPart()), h.Data());
    h.SetWord(0, 0x11);
    EXPECT_EQ(0u, Buffer::PartWords(copy.HeaderPart())[0]);

    Buffer later(a); // shared again after the datagram was built
    // The write has to detach a second time, since the header became shared after the view was
    // built. The new part must carry over 0x11 from the earlier write, and Data must return the
    // new address.
    h.SetWord(1, 0x22);
    EXPECT_NE(a.HeaderPart(), later.HeaderPart());
    EXPECT_EQ(Buffer::PartWords(a.HeaderPart()), h.Data());
    EXPECT_EQ(0x11u, h.Word(0));
    EXPECT_EQ(0x22u, h.Word(1));
    EXPECT_EQ(0u, Buffer::PartWords(later.HeaderPart())[1]);
    EXPECT_EQ(0x11u, Buffer::PartWords(later.HeaderPart())[0]);

    // Trailers alike.
    Buffer t(0, 0, 2);
    Buffer tCopy(t);
    BufferTrailerDatagram(t).SetWord(1, 5);
    EXPECT_EQ(5u, Buffer::PartWords(t.TrailerPart())[1]);
    EXPECT_EQ(0u, Buffer::PartWords(tCopy.TrailerPart())[1]);
}

TEST(Datagram, ReadOnlyAndRawViewsNeverCopy)
{
    Buffer a(1, 2, 1);
    // Constness selects the read-only view. It takes no part of its own, so the count stays at 2.
    const Buffer shared(a);
    const BufferHeaderDatagram h(shared);
    EXPECT_EQ(Buffer::PartWords(a.HeaderPart()), h.Data());
    EXPECT_EQ(2, Refs(a.HeaderPart()));
    const BufferTrailerDatagram t(shared);
    EXPECT_EQ(Buffer::PartWords(a.TrailerPart()), t.Data());
    EXPECT_EQ(1u, t.Count());

    // A raw view does not own the array, which must outlive it; writes show up there at once.
    std::uint32_t raw[4] = {1, 2, 3, 4};
    BufferHeaderDatagram overlay(raw, 2);
    overlay.SetWord(1, 20);
    EXPECT_EQ(20u, raw[1]);
    EXPECT_EQ(raw, overlay.Data());
    BufferTrailerDatagram trailer(raw + 3);
    EXPECT_EQ(1u, trailer.Count());
    trailer.SetWord(0, 40);
    EXPECT_EQ(40u, raw[3]);
}

TEST(Datagram, WordsOutsideTheViewReadZeroAndAreNotWritten)
{
    std::uint32_t raw[4] = {1, 2, 3, 4};
    BufferHeaderDatagram h(raw, 2);
    EXPECT_EQ(0u, h.Word(2));
    h.SetWord(2, 99);
    // The largest index catches a bounds test that adds to the index, as adding one would wrap it
    // to zero.
    h.SetWord(~std::uint64_t(0), 99);
    EXPECT_EQ(3u, raw[2]);

    // A negative count gives an empty view; taken as unsigned it would open nearly the whole
    // address range.
    BufferHeaderDatagram negative(raw, -1);
    EXPECT_EQ(0u, negative.Count());
    EXPECT_EQ(0u, negative.Word(0));

    // A null pointer makes the view empty whatever count is passed.
    BufferHeaderDatagram none(nullptr, 7);
    EXPECT_EQ(0u, none.Count());
    none.SetWord(0, 1);
    BufferTrailerDatagram noTrailer(nullptr);
    EXPECT_EQ(0u, noTrailer.Count());

    Buffer empty(1, 0, 0);
    BufferHeaderDatagram e(empty);
    e.SetWord(0, 5);
    EXPECT_EQ(0u, e.Word(0));
    EXPECT_EQ(0u, empty.HeaderSize());
}

TEST(Datagram, ClearZeroesEveryUsableWordOfItsOwnPart)
{
    Buffer a(2, 4, 1);
    for (int i = 0; i < 4; ++i)
        BufferHeaderDatagram(a).SetWord(i, 0xFFu);
    BufferTrailerDatagram(a).SetWord(0, 0xEE);
    a.MutableWords()[0] = 0xDD;
    Buffer copy(a);

    // The header is shared with copy at this point, so Clear must detach before zeroing, or the
    // 0xFF words checked in copy would be lost.
    BufferHeaderDatagram::Clear(a);
    // The cast to const picks the read-only view, so the checks do not detach parts themselves.
    const BufferHeaderDatagram cleared(static_cast<const Buffer&>(a));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0u, cleared.Word(i));
    EXPECT_EQ(0xEEu, BufferTrailerDatagram(static_cast<const Buffer&>(a)).Word(0));
    EXPECT_EQ(0xDDu, a.Words()[0]);
    EXPECT_EQ(0xFFu, BufferHeaderDatagram(static_cast<const Buffer&>(copy)).Word(3));

    BufferTrailerDatagram::Clear(a);
    EXPECT_EQ(0u, BufferTrailerDatagram(static_cast<const Buffer&>(a)).Word(0));

    // With no words to clear, the trailer part is left in place and not replaced by a new one.
    Buffer noTrailer(1, 2, 0);
    const WordArray::Handle before = noTrailer.TrailerPart();
    BufferTrailerDatagram::Clear(noTrailer);
    EXPECT_EQ(before, noTrailer.TrailerPart());
    EXPECT_EQ(0u, noTrailer.TrailerSize());
}

TEST(Datagram, AWritableViewFollowsAPartSwappedOrAssignedInWhileItLives)
{
    const auto words = [](const WordArray::Handle& part) {
        return std::vector<std::uint32_t>(Buffer::PartWords(part),
                                          Buffer::PartWords(part) + Buffer::PartSize(part));
    };
    // Writes straight into the parts without detaching, so it must be used on buffers that share
    // nothing. Headers hold base + i and trailers base + 0x80 + i, which keeps the words of
    // different buffers distinct.
    const auto fill = [](Buffer& b, std::uint32_t base) {
        for (std::uint32_t i = 0; i < b.HeaderSize(); ++i)
            Buffer::PartWords(b.HeaderPart())[i] = base + i;
        for (std::uint32_t i = 0; i < b.TrailerSize(); ++i)
            Buffer::PartWords(b.TrailerPart())[i] = base + 0x80 + i;
    };
    struct Case
    {
        const char* name;
        // Changes the parts of `a` while datagrams over it live; `other` takes what leaves.
        std::function<void(Buffer& a, Buffer& other)> change;
    } cases[] = {
        {"SwapHeader", [](Buffer& a, Buffer& other) { a.SwapHeader(other); }},
        {"SwapTrailer", [](Buffer& a, Buffer& other) { a.SwapTrailer(other); }},
        {"Swap", [](Buffer& a, Buffer& other) { a.Swap(other); }},
        {"assignment from a buffer then gone",
         [&fill](Buffer& a, Buffer&) {
             // This buffer dies at the end of the lambda, leaving a as sole holder of its parts,
             // while the parts a had before are released.
             Buffer c(1, 2, 1);
             fill(c, 0x300);
             a = c;
         }},
        {"ConvertHeader", [](Buffer& a, Buffer&) { SaphHeaderDatagram::ConvertHeader(a); }},
    };
    for (const auto& c : cases) {
        Buffer a(1, 2, 1);
        Buffer other(1, 2, 1);
        fill(a, 0x100);
        fill(other, 0x200);
        // Both views are built before the change, so an address remembered from here would be
        // stale afterwards.
        BufferHeaderDatagram h(a);
        BufferTrailerDatagram t(a);
        c.change(a, other);
        // A new buffer that may get a released block: nothing may land in it.
        Buffer reuse(1, 2, 1);
        fill(reuse, 0);
        // Taken after the change and before the writes, so a write that reaches a part handed over
        // to other shows as a difference.
        const std::vector<std::uint32_t> otherHeader = words(other.HeaderPart());
        const std::vector<std::uint32_t> otherTrailer = words(other.TrailerPart());

        // ConvertHeader grows the header from 2 to 4 words, so the view has to take its count from
        // the buffer as well as its address.
        EXPECT_EQ(a.HeaderSize(), h.Count()) << c.name;
        EXPECT_EQ(Buffer::PartWords(a.HeaderPart()), h.Data()) << c.name;
        EXPECT_EQ(Buffer::PartWords(a.HeaderPart())[0], h.Word(0)) << c.name;
        h.SetWord(1, 0xBEEF);
        t.SetWord(0, 0xCAFE);
        EXPECT_EQ(0xBEEFu, Buffer::PartWords(a.HeaderPart())[1]) << c.name;
        EXPECT_EQ(0xCAFEu, Buffer::PartWords(a.TrailerPart())[0]) << c.name;
        EXPECT_EQ(0xBEEFu, h.Word(1)) << c.name;
        EXPECT_EQ(otherHeader, words(other.HeaderPart())) << c.name;
        EXPECT_EQ(otherTrailer, words(other.TrailerPart())) << c.name;
        EXPECT_EQ((std::vector<std::uint32_t>{0, 1}), words(reuse.HeaderPart())) << c.name;
        EXPECT_EQ((std::vector<std::uint32_t>{0x80}), words(reuse.TrailerPart())) << c.name;
    }
}

} // namespace test_datagram
