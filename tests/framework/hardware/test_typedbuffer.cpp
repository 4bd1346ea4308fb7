/*
 * Checks the packet formats built on Buffer: the part sizes they allocate, how each reads its size
 * and padding, the managers that create and measure such buffers, and McImage, which copies
 * between a caller's memory and a buffer. Buffers share their parts by reference count and detach
 * on writing, so many checks compare part pointers or counts to show whether something was copied.
 * Header and trailer words are reached through datagram views over a buffer. An McImage points at
 * memory it was given but holds a header word of its own.
 */
#include "framework/core/Exception.h"
#include "framework/hardware/BufferManager.h"
#include "framework/hardware/Datagram.h"
#include "framework/hardware/McImage.h"
#include "framework/hardware/TypedBuffer.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <vector>

namespace test_typedbuffer {

using namespace Vyr;

namespace {
// The datagram is a temporary view; the word lands in the buffer's own part. Callers check that a
// trailer, or a header that may be absent, exists before they set it.
void SetWord0(Buffer& b, bool header, std::uint32_t word)
{
    if (header)
        BufferHeaderDatagram(b).SetWord(0, word);
    else
        BufferTrailerDatagram(b).SetWord(0, word);
}

// Gives 0 for a buffer without a header, which the refused copies below rely on.
std::uint32_t HeaderWord0(const Buffer& b)
{
    return BufferHeaderDatagram(b).Word(0);
}

// Returns a copy, so the result serves as a snapshot that later writes to the buffer do not
// change. Where the data part may be missing, callers test DataSize first.
std::vector<std::uint32_t> DataOf(const Buffer& b)
{
    return std::vector<std::uint32_t>(b.Words(), b.Words() + b.DataSize());
}
} // namespace

TEST(TypedBuffer, SizesOfEachFormat)
{
    struct Case
    {
        const char* name;
        // Returns the base class pointer, so that one loop can serve all formats.
        std::function<std::unique_ptr<Buffer>(bool)> make; // with 9 data words or default
        std::uint64_t header, trailer;
    } cases[] = {
        {"Pmc",
         [](bool n) { return std::unique_ptr<Buffer>(n ? new PmcBuffer(9) : new PmcBuffer); }, 2,
         0},
        {"Saph",
         [](bool n) { return std::unique_ptr<Buffer>(n ? new SaphBuffer(9) : new SaphBuffer); }, 4,
         0},
        {"Vita",
         [](bool n) { return std::unique_ptr<Buffer>(n ? new VitaBuffer(9) : new VitaBuffer); }, 7,
         1},
        {"Mc", [](bool n) { return std::unique_ptr<Buffer>(n ? new McBuffer(9) : new McBuffer); },
         1, 0},
    };
    for (const auto& c : cases) {
        for (const bool withData : {false, true}) {
            const std::unique_ptr<Buffer> b = c.make(withData);
            EXPECT_NE(nullptr, b->DataPart()) << c.name; // present, also when empty
            EXPECT_EQ(withData ? 9u : 0u, b->DataSize()) << c.name;
            EXPECT_EQ(c.header, b->HeaderSize()) << c.name;
            EXPECT_EQ(c.trailer, b->TrailerSize()) << c.name;
        }
    }
}

TEST(TypedBuffer, EachFormatReadsItsOwnSizeAndPadding)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<Buffer>()> make;
        std::uint32_t header0, trailer0;
        std::uint64_t packetSize, dataWords, padBytes;
    } cases[] = {
        {"Pmc", [] { return std::unique_ptr<Buffer>(new PmcBuffer(3)); }, 0x3A000005, 0, 5, 3, 0},
        {"Saph", [] { return std::unique_ptr<Buffer>(new SaphBuffer(3)); }, 0x3A000007, 0, 7, 3, 0},
        {"Saph size below the header", [] { return std::unique_ptr<Buffer>(new SaphBuffer(3)); },
         0x00000002, 0, 2, 0, 0},
        {"Vita", [] { return std::unique_ptr<Buffer>(new VitaBuffer(3)); }, 0x1CF0000B, 0x00000300,
         11, 3, 3},
        {"Vita size below the overhead", [] { return std::unique_ptr<Buffer>(new VitaBuffer(3)); },
         0x1CF00005, 0x00F00100, 5, 0, 1},
        {"Mc", [] { return std::unique_ptr<Buffer>(new McBuffer(3)); }, 0x30000005, 0, 5, 5, 0},
        {"Mc full size field", [] { return std::unique_ptr<Buffer>(new McBuffer(3)); }, 0xFFFFFFFF,
         0, 0x0FFFFFFF, 0x0FFFFFFF, 0},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<Buffer> b = c.make();
        SetWord0(*b, true, c.header0);
        if (b->TrailerSize() > 0)
            SetWord0(*b, false, c.trailer0);
        // Called through Buffer, so these results also show that the format's own override is
        // reached.
        EXPECT_EQ(c.packetSize, b->PacketSize()) << c.name;
        EXPECT_EQ(c.dataWords, b->DataWords()) << c.name;
        EXPECT_EQ(c.padBytes, b->PadBytes()) << c.name;
    }

    // A typed buffer keeps the parts it is given.
    VitaBuffer vita(1);
    Buffer plain(2, 0, 0);
    // Swap hands over the parts of the plain buffer as they are, so vita ends up without header
    // and trailer, and its size and padding then read as 0.
    vita.Swap(plain);
    EXPECT_EQ(0u, vita.HeaderSize());
    EXPECT_EQ(0u, vita.TrailerSize());
    EXPECT_EQ(0u, vita.PacketSize());
    EXPECT_EQ(0u, vita.PadBytes());
    McBuffer mc(1);
    Buffer noHeader(1, 0, 0);
    mc.SwapHeader(noHeader);
    EXPECT_EQ(0u, mc.PacketSize());

    VitaBuffer copy(vita);
    // Equal pointers: copying a typed buffer shares the data part and does not duplicate the
    // words.
    EXPECT_EQ(vita.DataPart(), copy.DataPart());
    VitaBuffer assigned;
    assigned = copy;
    EXPECT_EQ(vita.DataPart(), assigned.DataPart());
}

TEST(BufferManager, ConstantsAndCreatedBuffers)
{
    const PmcBufferManager pmc;
    const SaphBufferManager saph;
    const VitaBufferManager vita;
    const McBufferManager mc;
    EXPECT_EQ(2, pmc.HeaderWords());
    EXPECT_EQ(4, saph.HeaderWords());
    EXPECT_EQ(7, vita.HeaderWords());
    EXPECT_EQ(1, vita.TrailerWords());
    EXPECT_EQ(8, vita.OverheadWords());
    EXPECT_EQ(1, mc.HeaderWords());
    EXPECT_EQ(0, mc.TrailerWords());
    EXPECT_EQ(1, mc.OverheadWords());

    struct Case
    {
        const char* name;
        // Held as a plain Buffer, which is what decides how the size is read further down.
        Buffer buffer;
        std::uint64_t header, trailer;
    } cases[] = {
        {"Pmc", pmc.CreateBuffer(), 2, 0},
        {"Saph", saph.CreateBuffer(), 4, 0},
        {"Vita", vita.CreateBuffer(), 7, 1},
        {"Mc", mc.CreateBuffer(), 1, 0},
    };
    for (auto& c : cases) {
        EXPECT_NE(nullptr, c.buffer.DataPart()) << c.name;
        EXPECT_EQ(0u, c.buffer.DataSize()) << c.name;
        EXPECT_EQ(c.header, c.buffer.HeaderSize()) << c.name;
        EXPECT_EQ(c.trailer, c.buffer.TrailerSize()) << c.name;
        // A count of 1 means that the new header belongs to this buffer alone.
        EXPECT_EQ(1, c.buffer.HeaderPart()->refcount) << c.name;
        // The returned object reads the plain layout.
        SetWord0(c.buffer, true, 0x3ABCDEF5);
        // The low 24 bits of 0x3ABCDEF5 for every manager, even for Vita and Mc, whose own formats
        // would give 0xDEF5 and 0xABCDEF5. To measure such a buffer in its format, ask the
        // manager, as the next test does.
        EXPECT_EQ(0xBCDEF5u, c.buffer.PacketSize()) << c.name;
    }
}

TEST(BufferManager, PacketSizesOfBuffersAndRawWords)
{
    const PmcBufferManager pmc;
    const SaphBufferManager saph;
    const VitaBufferManager vita;
    const McBufferManager mc;
    struct Case
    {
        const char* name;
        // Two routes to the same size: from a buffer, and from raw words that no buffer owns.
        std::function<std::uint64_t(const Buffer&)> ofBuffer;
        std::function<std::uint64_t(const std::uint32_t*)> at;
        std::uint64_t size;
    } cases[] = {
        {"Pmc", [&](const Buffer& b) { return pmc.PacketSize(b); },
         [&](const std::uint32_t* w) { return pmc.PacketSizeAt(w); }, 0xBCDEF5},
        {"Saph", [&](const Buffer& b) { return saph.PacketSize(b); },
         [&](const std::uint32_t* w) { return saph.PacketSizeAt(w); }, 0xBCDEF5},
        {"Vita", [&](const Buffer& b) { return vita.PacketSize(b); },
         [&](const std::uint32_t* w) { return vita.PacketSizeAt(w); }, 0xDEF5},
        {"Mc", [&](const Buffer& b) { return mc.PacketSize(b); },
         [&](const std::uint32_t* w) { return mc.PacketSizeAt(w); }, 0xABCDEF5},
    };
    for (const auto& c : cases) {
        // Again a plain Buffer, so the format applied is that of the manager and not of the
        // object. Seven header words are enough for the longest format here.
        Buffer b(3, 7, 1);
        SetWord0(b, true, 0x3ABCDEF5);
        const WordArray::Handle header = b.HeaderPart();
        EXPECT_EQ(c.size, c.ofBuffer(b)) << c.name;
        EXPECT_EQ(header, b.HeaderPart()) << c.name; // b is not touched
        // Still 1 although header is held here: taking the handle is not counted, and measuring
        // the packet left no reference behind.
        EXPECT_EQ(1, header->refcount) << c.name;
        // Without a header there is no size word, and the result is 0.
        EXPECT_EQ(0u, c.ofBuffer(Buffer(3, 0, 0))) << c.name;

        const std::uint32_t raw[7] = {0x3ABCDEF5, 1, 2, 3, 4, 5, 6};
        EXPECT_EQ(c.size, c.at(raw)) << c.name;
    }

    std::uint32_t words[2] = {0xAB00000C, 0};
    EXPECT_EQ(12u, pmc.PacketSizeAt(words));
    EXPECT_EQ(0xABu, pmc.TagAt(words));
    // The tag is the top byte: 0x1CD is cut to 0xCD, and the size 0x00000C below it is kept.
    pmc.SetTagAt(words, 0x1CD);
    EXPECT_EQ(0xCD00000Cu, words[0]);
    EXPECT_EQ(0u, words[1]);
    saph.SetTagAt(words, 0x12);
    EXPECT_EQ(0x12u, saph.TagAt(words));
    EXPECT_EQ(0x1200000Cu, words[0]);
}

TEST(McImage, CopiesTheHeaderWordAndTheWordsIntoAndOutOfABuffer)
{
    // An odd, an even and a single-word size.
    for (const std::uint64_t n : {5u, 4u, 1u}) {
        std::vector<std::uint32_t> frame(n);
        std::iota(frame.begin(), frame.end(), 0xA0u);
        McImage image(frame.data(), n);
        image.HeaderView().Words()[0] = 0x20000000u | std::uint32_t(n);

        // Two words longer than the image, so that words written past its end would show.
        McBuffer packet(n + 2);
        std::fill(packet.MutableWords(), packet.MutableWords() + n + 2, 0xEEu);
        // Shares the data part with packet until CopyTo writes. The copy has to detach first, or
        // this buffer would lose its 0xEE words.
        const McBuffer before(packet);
        image.CopyTo(packet);
        EXPECT_EQ(0x20000000u | n, HeaderWord0(packet)) << n;
        std::vector<std::uint32_t> want = frame;
        want.insert(want.end(), {0xEE, 0xEE});
        EXPECT_EQ(want, DataOf(packet)) << n;
        EXPECT_EQ(std::vector<std::uint32_t>(n + 2, 0xEE), DataOf(before)) << n;

        // Back out from the third data word on.
        std::vector<std::uint32_t> back(n, 0);
        McImage reader(back.data(), n);
        // Index 2 plus n words ends exactly at the end of the data, the largest range that fits.
        // For n = 5 this yields A2, A3, A4, EE, EE.
        reader.CopyFrom(packet, 2);
        // The index applies to the data words alone; the header word is copied whatever its value.
        EXPECT_EQ(0x20000000u | n, reader.HeaderView().Words()[0]) << n;
        std::vector<std::uint32_t> expected(want.begin() + 2, want.begin() + 2 + long(n));
        EXPECT_EQ(expected, back) << n;
    }
}

TEST(McImage, AnImageInTheBuffersOwnDataPartIsCopiedAsIfThroughATemporary)
{
    // Image and data part overlap: every word must arrive as it was before the copy.
    struct Case
    {
        const char* name;
        bool to;
        std::uint64_t imageAt; // the image's first word in the data part
        std::uint64_t size;
        std::uint64_t index; // CopyFrom's word index
    } cases[] = {
        {"from: target one word behind, odd size", false, 1, 3, 0},
        {"from: target one word behind, even size", false, 1, 4, 0},
        {"from: target two words behind", false, 2, 3, 0},
        {"from: target one word ahead", false, 0, 3, 1},
        {"from: the same words", false, 2, 3, 2},
        {"to: image one word in, odd size", true, 1, 3, 0},
        {"to: image two words in, even size", true, 2, 4, 0},
        {"to: the same words", true, 0, 5, 0},
    };
    for (const auto& c : cases) {
        McBuffer packet(6);
        std::iota(packet.MutableWords(), packet.MutableWords() + 6, 0xA0u);
        // A vector and not a second Buffer: sharing the data part could make the copy detach, and
        // then image and data would no longer overlap.
        const std::vector<std::uint32_t> before = DataOf(packet);
        McImage image(packet.MutableWords() + c.imageAt, c.size);
        // The expected words are built from the snapshot, where source and target cannot overlap.
        std::vector<std::uint32_t> want = before;
        if (c.to) {
            std::copy(before.begin() + long(c.imageAt), before.begin() + long(c.imageAt + c.size),
                      want.begin());
            image.CopyTo(packet);
        } else {
            std::copy(before.begin() + long(c.index), before.begin() + long(c.index + c.size),
                      want.begin() + long(c.imageAt));
            image.CopyFrom(packet, c.index);
        }
        EXPECT_EQ(want, DataOf(packet)) << c.name;
    }
}

TEST(McImage, CopiesThatDoNotFitAreRefusedAndWriteNothing)
{
    std::uint32_t frame[4] = {1, 2, 3, 4};
    struct Case
    {
        const char* name;
        std::uint32_t* data;
        std::uint64_t size;
        Buffer buffer;
        bool to;
        std::uint64_t index;
    } cases[] = {
        {"to: no image memory", nullptr, 2, McBuffer(4), true, 0},
        {"to: no header word", frame, 4, Buffer(4, 0, 0), true, 0},
        {"to: data part too small", frame, 4, McBuffer(3), true, 0},
        {"to: no data part", frame, 1, Buffer(), true, 0},
        {"from: no image memory", nullptr, 2, McBuffer(4), false, 0},
        {"from: no header word", frame, 2, Buffer(4, 0, 0), false, 0},
        {"from: index and size beyond the data", frame, 2, McBuffer(4), false, 3},
        {"from: index beyond the data", frame, 1, McBuffer(4), false, 5},
        {"from: index that would wrap", frame, 2, McBuffer(4), false, ~std::uint64_t(0)},
    };
    for (auto& c : cases) {
        // The marks have to be set before the buffer is shared below, because writing afterwards
        // would itself detach the parts.
        if (c.buffer.DataSize() > 0)
            std::fill(c.buffer.MutableWords(), c.buffer.MutableWords() + c.buffer.DataSize(),
                      0xEEu);
        if (c.buffer.HeaderSize() > 0)
            SetWord0(c.buffer, true, 0x77);
        const std::vector<std::uint32_t> data =
            c.buffer.DataSize() > 0 ? DataOf(c.buffer) : std::vector<std::uint32_t>();
        // A second owner turns any write into a detach, so the pointer comparisons below would
        // reveal even a write that stored equal values.
        const Buffer shared(c.buffer);
        McImage image(c.data, c.size);
        image.HeaderView().Words()[0] = 0x55;
        if (c.to) {
            EXPECT_THROW(image.CopyTo(c.buffer), Exception) << c.name;
        } else {
            EXPECT_THROW(image.CopyFrom(c.buffer, c.index), Exception) << c.name;
        }
        EXPECT_EQ(shared.DataPart(), c.buffer.DataPart()) << c.name; // nothing detached
        EXPECT_EQ(shared.HeaderPart(), c.buffer.HeaderPart()) << c.name;
        EXPECT_EQ(data, c.buffer.DataSize() > 0 ? DataOf(c.buffer) : data) << c.name;
        EXPECT_EQ(c.buffer.HeaderSize() > 0 ? 0x77u : 0u, HeaderWord0(c.buffer)) << c.name;
        // The image side has to be untouched as well: neither its header word nor the caller's
        // frame may change when a copy is refused.
        EXPECT_EQ(0x55u, image.HeaderView().Words()[0]) << c.name;
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}),
                  std::vector<std::uint32_t>(frame, frame + 4))
            << c.name;
    }
}

TEST(McImage, AnEmptyImageCopiesItsHeaderWordAlone)
{
    // Null memory is accepted here because the size is 0; with size 2 it is refused in the test
    // above.
    McImage empty; // no memory, no words
    empty.HeaderView().Words()[0] = 0x30000000;
    McBuffer packet(2);
    std::fill(packet.MutableWords(), packet.MutableWords() + 2, 0xEEu);
    empty.CopyTo(packet);
    EXPECT_EQ(0x30000000u, HeaderWord0(packet));
    EXPECT_EQ((std::vector<std::uint32_t>{0xEE, 0xEE}), DataOf(packet));

    SetWord0(packet, true, 0x10000002);
    // Index 2 equals the data size, which is still in range for an image of no words.
    empty.CopyFrom(packet, 2);
    EXPECT_EQ(0x10000002u, empty.HeaderView().Words()[0]);
}

TEST(McImage, ACopyHasItsOwnHeaderView)
{
    std::uint32_t frame[3] = {7, 8, 9};
    McImage image(frame, 3);
    EXPECT_EQ(3u, image.Size());
    EXPECT_EQ(12u, image.ByteSize());
    EXPECT_EQ(frame, image.Words());
    EXPECT_EQ(3u, image.SizeInWords());
    // The image does not own its memory, so there is nothing to detach, and the Resize below
    // leaves the size at 3.
    EXPECT_FALSE(image.Detach());
    image.Resize(100);
    EXPECT_EQ(3u, image.Size());
    EXPECT_EQ(0u, image.PadBytes());
    EXPECT_EQ(1u, image.HeaderView().SizeInWords());
    image.HeaderView().Words()[0] = 0x11;

    // The header word is copied by value, while the pointer to the data words is shared: the
    // change to 0x22 does not reach image.
    McImage copy(image);
    EXPECT_EQ(0x11u, copy.HeaderView().Words()[0]);
    copy.HeaderView().Words()[0] = 0x22;
    EXPECT_EQ(0x11u, image.HeaderView().Words()[0]);

    McImage assigned;
    EXPECT_EQ(nullptr, assigned.Words());
    EXPECT_EQ(0u, assigned.Size());
    EXPECT_EQ(0u, assigned.HeaderView().Words()[0]);
    // Assignment follows the same rule as copying: the header view of assigned stays separate, and
    // Words gives the same frame.
    assigned = copy;
    assigned.HeaderView().Words()[0] = 0x33;
    EXPECT_EQ(0x22u, copy.HeaderView().Words()[0]);
    EXPECT_EQ(frame, assigned.Words());

    McBuffer packet(3);
    assigned.CopyTo(packet);
    // 0x33 and not 0x22 or 0x11: CopyTo takes the header word from the object it is called on, not
    // from the one that object was copied from.
    EXPECT_EQ(0x33u, HeaderWord0(packet));

    std::uint32_t other[1] = {5};
    // Set points the image at other memory and copies no words, hence the pointer comparison.
    assigned.Set(other, 1);
    EXPECT_EQ(other, assigned.Words());
    EXPECT_EQ(1u, assigned.Size());
}

} // namespace test_typedbuffer
