/*
 * Checks the packet header and trailer layouts laid over buffers and raw words. Typed buffers
 * bring parts of the right size, and Initialize then writes the fixed fields and the packet size,
 * leaving other bits as they were. Because of that, a header with unknown content is cleared first
 * when those bits must be zero. The setters cut values to their field and keep the neighbouring
 * bits, and the getters return zero for words beyond a short header. How size relates to data
 * words differs by layout: some count the header and trailer in it, one counts data alone.
 */
#include "framework/hardware/McHeaderDatagram.h"
#include "framework/hardware/PacketBufferHeader.h"
#include "framework/hardware/TypedBuffer.h"
#include "framework/hardware/VitaDatagram.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace test_packetheaders {

using namespace Vyr;

namespace {
// Copies the words out, so the result stays valid after the buffer changes its header part.
std::vector<std::uint32_t> HeaderWords(const Buffer& b)
{
    const std::uint32_t* w = Buffer::PartWords(b.HeaderPart());
    return std::vector<std::uint32_t>(w, w + b.HeaderSize());
}

// Works through a writable view, so a shared part is detached before it is filled.
void FillPart(Buffer& b, bool header, std::uint32_t word)
{
    if (header) {
        BufferHeaderDatagram h(b);
        for (std::uint64_t i = 0; i < h.Count(); ++i)
            h.SetWord(i, word);
    } else {
        BufferTrailerDatagram t(b);
        for (std::uint64_t i = 0; i < t.Count(); ++i)
            t.SetWord(i, word);
    }
}
} // namespace

TEST(VitaHeaderDatagram, AClearedHeaderInitialisedForOneHundredDataWords)
{
    VitaBuffer packet(100);
    FillPart(packet, true, 0xFFFFFFFF);
    // Initialize keeps the bits it does not own, so without this the ones filled in above would
    // remain.
    BufferHeaderDatagram::Clear(packet);
    VitaHeaderDatagram::Initialize(packet);
    // The size field is 100 data words + 7 header words + 1 trailer word = 108, or 0x6C.
    EXPECT_EQ((std::vector<std::uint32_t>{0x1CF0006C, 0x00010000, 0, 0x00030000, 0, 0, 0}),
              HeaderWords(packet));
    const VitaHeaderDatagram h(static_cast<const Buffer&>(packet));
    EXPECT_EQ(108u, h.PacketSize());
    EXPECT_EQ(100u, h.DataWords());
    EXPECT_EQ(100u, packet.DataWords());
    EXPECT_EQ(3u, h.Tsi());
    EXPECT_EQ(3u, h.Tsf());
    EXPECT_EQ(1u, h.PacketType());
    EXPECT_EQ(1u, h.StreamIdHigh());
    EXPECT_EQ(0u, h.StreamIdLow());
    EXPECT_TRUE(h.ClassCodeBit16());
    EXPECT_TRUE(h.ClassCodeBit17());

    // Initialising keeps what the other fields held.
    VitaBuffer dirty(100);
    // Starting from ones shows what is kept: the packet count stays at 0xF and the low stream half
    // at 0xFFFF, while the size and the high stream half are overwritten.
    FillPart(dirty, true, 0xFFFFFFFF);
    VitaHeaderDatagram::Initialize(dirty);
    EXPECT_EQ((std::vector<std::uint32_t>{0x1CFF006C, 0x0001FFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}),
              HeaderWords(dirty));
}

TEST(VitaHeaderDatagram, EachSetterChangesOnlyItsBits)
{
    // Values wider than their field lose the upper bits: 70000 - 65536 = 4464 for the size, 0x1A
    // becomes 0xA for the count, and 0x14 becomes 4 for the type. SetDataWords(100) stores 108, as
    // it adds header and trailer.
    struct Case
    {
        const char* name;
        std::function<void(VitaHeaderDatagram&)> set;
        int word;
        std::uint32_t fromZero, fromOnes;
    } cases[] = {
        {"size", [](VitaHeaderDatagram& h) { h.SetPacketSize(70000); }, 0, 4464, 0xFFFF1170},
        {"count", [](VitaHeaderDatagram& h) { h.SetPacketCount(0x1A); }, 0, 0x000A0000, 0xFFFAFFFF},
        {"tsf", [](VitaHeaderDatagram& h) { h.SetTsf(2); }, 0, 0x00200000, 0xFFEFFFFF},
        {"tsi", [](VitaHeaderDatagram& h) { h.SetTsi(1); }, 0, 0x00400000, 0xFF7FFFFF},
        {"indicators", [](VitaHeaderDatagram& h) { h.SetIndicators(); }, 0, 0x0C000000, 0xFCFFFFFF},
        {"type", [](VitaHeaderDatagram& h) { h.SetPacketType(0x14); }, 0, 0x40000000, 0x4FFFFFFF},
        {"stream low", [](VitaHeaderDatagram& h) { h.SetStreamIdLow(0x1234); }, 1, 0x1234,
         0xFFFF1234},
        {"stream high", [](VitaHeaderDatagram& h) { h.SetStreamIdHigh(0x1234); }, 1, 0x12340000,
         0x1234FFFF},
        {"class bit 16", [](VitaHeaderDatagram& h) { h.SetClassCodeBit16(true); }, 3, 0x00010000,
         0xFFFFFFFF},
        {"class bit 17 off", [](VitaHeaderDatagram& h) { h.SetClassCodeBit17(false); }, 3, 0,
         0xFFFDFFFF},
        {"integer seconds", [](VitaHeaderDatagram& h) { h.SetIntegerTimestamp(0x600DF00D); }, 4,
         0x600DF00D, 0x600DF00D},
        {"data words", [](VitaHeaderDatagram& h) { h.SetDataWords(100); }, 0, 108, 0xFFFF006C},
    };
    for (const auto& c : cases) {
        // Zeros reveal bits set by mistake and ones reveal bits cleared by mistake, so both starts
        // are needed.
        for (const std::uint32_t start : {0u, 0xFFFFFFFFu}) {
            std::uint32_t raw[8];
            std::fill(std::begin(raw), std::end(raw), start);
            // The view covers 7 of the 8 words; the last one catches a write past its end.
            VitaHeaderDatagram h(raw, 7);
            c.set(h);
            for (int i = 0; i < 8; ++i) {
                const std::uint32_t want =
                    i == c.word ? (start == 0 ? c.fromZero : c.fromOnes) : start;
                EXPECT_EQ(want, raw[i])
                    << c.name << ", word " << i << std::hex << ", from " << start;
            }
        }
    }
    // The fractional time stamp: high word first, in words 5 and 6.
    std::uint32_t raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VitaHeaderDatagram h(raw, 7);
    h.SetFractionalTimestamp(0x0123456789ABCDEFull);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4, 5, 0x01234567, 0x89ABCDEF, 8}),
              std::vector<std::uint32_t>(raw, raw + 8));
    EXPECT_EQ(0x0123456789ABCDEFull, h.FractionalTimestamp());
}

TEST(VitaHeaderDatagram, FieldsBeyondAShortHeaderReadZeroAndAreNotWritten)
{
    std::uint32_t raw[8] = {0x10000002, 0x00020003, 7, 7, 7, 7, 7, 7};
    // The view ends after two words although more memory follows, so the sevens behind it show
    // whether a setter ignores the limit.
    VitaHeaderDatagram h(raw, 2);
    EXPECT_EQ(2u, h.PacketSize());
    EXPECT_EQ(0u, h.DataWords()); // 2 - (2 + 1) would wrap
    EXPECT_EQ(0u, h.IntegerTimestamp());
    EXPECT_EQ(0u, h.FractionalTimestamp());
    EXPECT_FALSE(h.ClassCodeBit16());
    h.SetIntegerTimestamp(1);
    h.SetFractionalTimestamp(~0ull);
    h.SetClassCodeBit17(true);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(7u, raw[i]) << i;

    // Size 1 is less than one header word plus one trailer word, so the count stops at 0.
    std::uint32_t small[1] = {1};
    EXPECT_EQ(0u, VitaHeaderDatagram(small, 1).DataWords());
}

TEST(VitaTrailerDatagram, InitialisingAllOnesAndThePadCount)
{
    VitaBuffer packet(4);
    FillPart(packet, false, 0xFFFFFFFF);
    VitaTrailerDatagram::Initialize(packet);
    // Initialize zeroes the pad count in bits 8 to 11 and leaves the remaining ones, enable bits
    // included.
    EXPECT_EQ(0xFFFFF0FFu, Buffer::PartWords(packet.TrailerPart())[0]);
    VitaTrailerDatagram t(packet);
    EXPECT_TRUE(t.PadBytesEnabled());
    EXPECT_EQ(0u, t.PadBytes());

    std::uint32_t raw = 0;
    VitaTrailerDatagram overlay(&raw);
    // Just the low four bits of 0x13 fit, so 3 lands at bit 8 as 0x300. Setting a count does not
    // turn on its enable bits.
    overlay.SetPadBytes(0x13);
    EXPECT_EQ(0x300u, raw);
    EXPECT_EQ(3u, overlay.PadBytes());
    EXPECT_FALSE(overlay.PadBytesEnabled());
    raw |= 0x00700000;
    EXPECT_FALSE(overlay.PadBytesEnabled()); // only all four enables count
    // Adds the missing enable bit and leaves the pad count of 3 untouched.
    overlay.EnablePadBytes();
    EXPECT_EQ(0x00F00300u, raw);
    EXPECT_TRUE(overlay.PadBytesEnabled());
}

TEST(PacketBufferHeader, PmcAndSaphSizesAndTags)
{
    PmcBuffer pmc(10);
    // Puts a tag in the top byte beforehand to show that Initialize writes the size, 10 + 2 = 12,
    // below it and keeps the tag.
    BufferHeaderDatagram(pmc).SetWord(0, 0xAB000000);
    PmcHeaderDatagram::Initialize(pmc);
    const PmcHeaderDatagram h(static_cast<const Buffer&>(pmc));
    EXPECT_EQ(12u, h.PacketSize());
    EXPECT_EQ(10u, h.DataWords());
    EXPECT_EQ(0xABu, h.Tag());
    EXPECT_EQ(10u, pmc.DataWords());

    std::uint32_t raw[2] = {0x00123456, 0};
    PacketBufferHeader over(raw, 2);
    // The tag has eight bits, so 0x1AB is stored as 0xAB; the size has 24, so the next call cannot
    // spill into the tag.
    over.SetTag(0x1AB);
    EXPECT_EQ(0xAB123456u, raw[0]);
    over.SetPacketSize(0x1FFFFFF);
    EXPECT_EQ(0xABFFFFFFu, raw[0]);
    // The stored size is 5 data words plus the 2 header words, 7 in all.
    over.SetDataWords(5);
    EXPECT_EQ(0xAB000007u, raw[0]);
    raw[0] = 1;
    EXPECT_EQ(0u, over.DataWords()); // a size below the header does not wrap

    SaphBuffer saph(6);
    SaphHeaderDatagram::Initialize(saph);
    // This header has 4 words, so 6 data words give a packet size of 10.
    EXPECT_EQ(10u, SaphHeaderDatagram(static_cast<const Buffer&>(saph)).PacketSize());
    EXPECT_EQ(6u, SaphHeaderDatagram(static_cast<const Buffer&>(saph)).DataWords());
}

TEST(SaphHeaderDatagram, ConvertHeaderGivesFourWordsAndInitialises)
{
    // The result is four words: short headers are filled up with zeros and long ones lose their
    // tail. The tag in word 0 survives while the size becomes 6 + 4 = 10, replacing whatever was
    // stored there.
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> header;
        std::vector<std::uint32_t> converted;
    } cases[] = {
        {"two words", {0xA1FFFFFF, 0xB2}, {0xA100000A, 0xB2, 0, 0}},
        {"six words", {0xA1000000, 2, 3, 4, 5, 6}, {0xA100000A, 2, 3, 4}},
        {"none", {}, {0x0000000A, 0, 0, 0}},
        {"four words stay", {0xC3000001, 7, 8, 9}, {0xC300000A, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        Buffer b(6, c.header.size(), 0);
        BufferHeaderDatagram h(b);
        for (std::size_t i = 0; i < c.header.size(); ++i)
            h.SetWord(i, c.header[i]);
        // Shares the header with b until the conversion, which therefore has to work on a new part
        // even when the header already has four words.
        Buffer old(b);
        SaphHeaderDatagram::ConvertHeader(b);
        EXPECT_EQ(c.converted, HeaderWords(b)) << c.name;
        EXPECT_EQ(4u, b.HeaderSize()) << c.name;
        // A copy made before keeps the old header.
        EXPECT_EQ(c.header, HeaderWords(old)) << c.name;
    }
}

TEST(McHeaderDatagram, SizeTypeAndWholeWord)
{
    McBuffer packet(5);
    BufferHeaderDatagram(packet).SetWord(0, 0xFFFFFFFF);
    BufferHeaderDatagram::Clear(packet);
    McHeaderDatagram::Initialize(packet);
    // Here the size counts data words alone, so 5 is stored with no header word added.
    EXPECT_EQ(5u, Buffer::PartWords(packet.HeaderPart())[0]);

    std::uint32_t raw = 0xFFFFFFFF;
    McHeaderDatagram h(&raw, 1);
    // The type takes the top four bits, so 0x12 is cut to 2 and the 28 bits below stay set.
    h.SetType(0x12);
    EXPECT_EQ(0x2FFFFFFFu, raw);
    EXPECT_EQ(2u, h.Type());
    // The size is cut to 28 bits: the leading 1 of 0x1ABCDEF0 is dropped and does not reach the
    // type.
    h.SetSize(0x1ABCDEF0);
    EXPECT_EQ(0x2ABCDEF0u, raw);
    EXPECT_EQ(0x0ABCDEF0u, h.Size());
    h.SetDataWords(9);
    EXPECT_EQ(9u, h.DataWords());
    EXPECT_EQ(0x20000009u, h.HeaderWord());
    // This layout stores no padding: the call leaves the word as it is and PadBytes stays 0.
    h.SetPadBytes(3);
    EXPECT_EQ(0u, h.PadBytes());
    EXPECT_EQ(0x20000009u, raw);
    // Replaces type and size together, unlike the setters above.
    h.SetHeaderWord(0x30000005);
    EXPECT_EQ(0x30000005u, raw);
}

} // namespace test_packetheaders
