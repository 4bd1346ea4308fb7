/*
 * Checks how a buffer owns its data, header and trailer parts, which are counted blocks that
 * several buffers may share. Copying a buffer shares the parts; detaching or resizing gives one
 * buffer its own data part and leaves the other holders alone. Swaps and AssignData move or share
 * whole parts without copying words. The packet size comes from the first header word, and the
 * data word count is derived from it by taking off header and trailer. The last test compares the
 * pool's count of blocks before and after, also when an allocation is refused.
 */
#include "framework/core/Exception.h"
#include "framework/core/MemoryPool.h"
#include "framework/hardware/Buffer.h"

#include <gtest/gtest.h>

namespace test_buffer {

using namespace Vyr;

namespace {
// Word i gets first + i, so a later check can tell which word survived a copy or a resize.
void Fill(Buffer& b, std::uint32_t first)
{
    std::uint32_t* w = b.MutableWords();
    for (std::uint64_t i = 0; i < b.SizeInWords(); ++i)
        w[i] = first + std::uint32_t(i);
}

void SetHeaderWord0(Buffer& b, std::uint32_t word)
{
    // The header may be shared with a copy, so it is made unique before the direct write below.
    b.DetachHeader();
    Buffer::PartWords(b.HeaderPart())[0] = word;
}

int Refs(const WordArray::Handle& part)
{
    return part == nullptr ? 0 : part->refcount;
}
} // namespace

TEST(Buffer, ConstructorsMakeTheirParts)
{
    // Only the default buffer has no data part. A header or trailer of zero words still has a
    // part, so its handle is never null here.
    struct Case
    {
        const char* name;
        Buffer buffer;
        bool hasData;
        std::uint64_t data, header, trailer;
    } cases[] = {
        {"default", Buffer(), false, 0, 2, 0},
        {"data words", Buffer(10), true, 10, 2, 0},
        {"three sizes", Buffer(3, 7, 1), true, 3, 7, 1},
        {"all empty", Buffer(0, 0, 0), true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hasData, c.buffer.DataPart() != nullptr) << c.name;
        EXPECT_EQ(c.data, c.buffer.SizeInWords()) << c.name;
        EXPECT_EQ(c.data, c.buffer.DataSize()) << c.name;
        EXPECT_EQ(c.data * 4, c.buffer.DataBytes()) << c.name;
        EXPECT_EQ(c.header, c.buffer.HeaderSize()) << c.name;
        EXPECT_EQ(c.header * 4, c.buffer.HeaderBytes()) << c.name;
        EXPECT_EQ(c.trailer, c.buffer.TrailerSize()) << c.name;
        EXPECT_EQ(c.trailer * 4, c.buffer.TrailerBytes()) << c.name;
        EXPECT_NE(nullptr, c.buffer.HeaderPart()) << c.name;
        EXPECT_NE(nullptr, c.buffer.TrailerPart()) << c.name;
        EXPECT_EQ(0u, c.buffer.PadBytes()) << c.name;
    }

    Buffer none;
    EXPECT_EQ(nullptr, none.Words());
    // With no data part Detach still returns true, so true does not prove that a copy was made.
    EXPECT_TRUE(none.Detach());
    EXPECT_EQ(nullptr, none.DataPart()); // still absent
    EXPECT_EQ(nullptr, none.MutableWords());
}

TEST(Buffer, CopiesShareUntilOneDetaches)
{
    Buffer a(4);
    Fill(a, 100);
    Buffer b(a);
    EXPECT_EQ(a.Words(), b.Words());
    EXPECT_EQ(a.HeaderPart(), b.HeaderPart());
    EXPECT_EQ(a.TrailerPart(), b.TrailerPart());
    EXPECT_EQ(2, Refs(a.DataPart()));

    EXPECT_TRUE(b.Detach());
    EXPECT_NE(a.Words(), b.Words());
    b.Words()[0] = 7;
    EXPECT_EQ(100u, a.Words()[0]);
    EXPECT_EQ(101u, b.Words()[1]); // the copy keeps the words

    std::uint32_t* before = a.Words();
    // Once b has its own part, a is the sole holder of the old one: nothing is copied, the result
    // is false and the address stays.
    EXPECT_FALSE(a.Detach());
    EXPECT_EQ(before, a.Words());
    EXPECT_EQ(a.HeaderPart(), b.HeaderPart()); // only the data part was copied

    Buffer c(1);
    c = a;
    EXPECT_EQ(a.Words(), c.Words());
    // The count must stay at 2, one for a and one for c; an assignment that dropped its own part
    // before taking it again could release it.
    const Buffer& self = c; // an assignment to itself, through an alias
    c = self;
    EXPECT_EQ(2, Refs(a.DataPart()));
}

TEST(Buffer, ResizeKeepsWordsOnlyOfAUniquePartWithinItsCapacity)
{
    Buffer a(6);
    Fill(a, 10);
    std::uint32_t* words = a.Words();
    a.Resize(3);
    EXPECT_EQ(3u, a.SizeInWords());
    EXPECT_EQ(words, a.Words());
    EXPECT_EQ(12u, a.Words()[2]);
    a.Resize(8); // capacity of 6 words is 8
    EXPECT_EQ(words, a.Words());
    EXPECT_EQ(11u, a.Words()[1]);

    // Nine words exceed the capacity of 8, so the old words are not promised any more and just the
    // size is checked.
    a.Resize(9);
    EXPECT_EQ(9u, a.SizeInWords());

    Buffer b(4);
    Fill(b, 50);
    Buffer holder(b);
    // Two words would fit in the old part, but it is shared, so b gets a new one.
    b.Resize(2);
    EXPECT_NE(holder.Words(), b.Words());
    EXPECT_EQ(4u, holder.SizeInWords());
    EXPECT_EQ(53u, holder.Words()[3]); // the other holder keeps the old part

    Buffer none;
    none.Resize(5);
    EXPECT_EQ(5u, none.SizeInWords());
}

TEST(Buffer, SwapsAndAssignDataMovePartsAndNotWords)
{
    Buffer a(2, 3, 1), b(5, 4, 0);
    // These handles identify parts without adding to their count: the checks for a count of 2
    // further down hold while bd still names the same part.
    const WordArray::Handle ad = a.DataPart(), ah = a.HeaderPart(), at = a.TrailerPart();
    const WordArray::Handle bd = b.DataPart(), bh = b.HeaderPart(), bt = b.TrailerPart();
    a.SwapData(b);
    EXPECT_EQ(bd, a.DataPart());
    EXPECT_EQ(ah, a.HeaderPart());
    a.SwapHeader(b);
    EXPECT_EQ(bh, a.HeaderPart());
    a.SwapTrailer(b);
    EXPECT_EQ(bt, a.TrailerPart());
    EXPECT_EQ(ad, b.DataPart());
    a.Swap(b);
    EXPECT_EQ(ad, a.DataPart());
    EXPECT_EQ(ah, a.HeaderPart());
    EXPECT_EQ(at, a.TrailerPart());

    SetHeaderWord0(a, 0xAAAA);
    SetHeaderWord0(b, 0xBBBB);
    a.AssignData(b);
    EXPECT_EQ(b.Words(), a.Words());
    EXPECT_EQ(0xAAAAu, Buffer::PartWords(a.HeaderPart())[0]);
    EXPECT_EQ(ah, a.HeaderPart());
    EXPECT_EQ(at, a.TrailerPart());
    EXPECT_EQ(2, Refs(b.DataPart()));
    // Assigning a buffer's data to itself must leave the count alone.
    a.AssignData(a);
    EXPECT_EQ(2, Refs(b.DataPart()));
}

TEST(Buffer, PacketSizeAndDataWordsFromHeaderWordZero)
{
    // The size is the low 24 bits of header word 0, so 0xAB00000C gives 12 and, less a header of
    // 2, 10 data words. With a header of 4 and a trailer of 2, size 7 leaves 1, while 6 or less
    // gives 0.
    struct Case
    {
        std::uint64_t header, trailer;
        std::uint32_t word0;
        std::uint64_t packetSize, dataWords;
    } cases[] = {
        {2, 0, 0xAB00000C, 12, 10},
        {2, 1, 0xFFFFFFFF, 0xFFFFFF, 0xFFFFFC},
        {0, 0, 0, 0, 0}, // no header word
        {2, 0, 1, 1, 0}, // a size field below the overhead does not wrap
        {4, 2, 6, 6, 0}, // equal to it
        {4, 2, 7, 7, 1},
    };
    for (const auto& c : cases) {
        Buffer b(1, c.header, c.trailer);
        if (c.header > 0)
            SetHeaderWord0(b, c.word0);
        EXPECT_EQ(c.packetSize, b.PacketSize()) << std::hex << c.word0;
        EXPECT_EQ(c.dataWords, b.DataWords()) << std::hex << c.word0;
    }
}

TEST(Buffer, EveryPartIsReturnedAlsoWhenAConstructorFailsPartWay)
{
    // The count is shared by the whole process, so the test compares with a starting value and not
    // with zero.
    const std::uint32_t baseline = AlignedMemoryManager::HandedOut();
    {
        Buffer a(100, 7, 1);
        Buffer b(a);
        b.Detach();
        Buffer c;
        c = b;
        EXPECT_LT(baseline, AlignedMemoryManager::HandedOut());
    }
    EXPECT_EQ(baseline, AlignedMemoryManager::HandedOut());

    // Each row makes a different part too large, so parts made before the failure have to go back
    // to the pool.
    struct Case
    {
        std::uint64_t data, header, trailer;
    } cases[] = {
        {1, 2, Buffer::MaxPartWords + 1},
        {1, Buffer::MaxPartWords + 1, 0},
        {Buffer::MaxPartWords + 1, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(Buffer(c.data, c.header, c.trailer), Exception);
        EXPECT_EQ(baseline, AlignedMemoryManager::HandedOut())
            << c.data << " " << c.header << " " << c.trailer;
    }

    Buffer kept(3);
    Fill(kept, 1);
    // A refused Resize leaves size and words as they were, so the caller can go on using the
    // buffer.
    EXPECT_THROW(kept.Resize(Buffer::MaxPartWords + 1), Exception);
    EXPECT_EQ(3u, kept.SizeInWords());
    EXPECT_EQ(3u, kept.Words()[2]);
}

} // namespace test_buffer
