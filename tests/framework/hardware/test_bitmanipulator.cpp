/*
 * Checks bit and field access on 32-bit and 64-bit words, both for the resulting value and for the
 * reads and writes made on the way. The operations are built on Get and Set, so a register that
 * logs those two calls exposes their exact sequence. Other cases hold the word inside the
 * manipulator or reach it through a pointer shared by two of them.
 */
#include "framework/hardware/BitManipulator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_bitmanipulator {

using namespace Vyr;

namespace {
// A register that records every primitive access, as an instrument register would see them.
class RecordingRegister : public IBitManipulator
{
public:
    explicit RecordingRegister(std::uint32_t w) : word(w) {}
    std::uint32_t Get() override
    {
        log.push_back("get");
        return word;
    }
    void Set(std::uint32_t w) override
    {
        log.push_back("set " + std::to_string(w));
        word = w;
    }
    std::uint32_t word;
    std::vector<std::string> log;
};
} // namespace

TEST(BitManipulator, FieldsOf32BitWords)
{
    struct Case
    {
        std::uint32_t word, shift, width, value, after, readBack;
    } cases[] = {
        {0x12345678u, 0, 32, 0xCAFEBABEu, 0xCAFEBABEu, 0xCAFEBABEu},
        {0xFFFFFFFFu, 4, 4, 0x1F3u, 0xFFFFFF3Fu, 0x3u},
        {0xABCDEF01u, 8, 0, 0xFFu, 0xABCDEF01u, 0u},
        {0x0FFFFFFFu, 28, 8, 0xA5u, 0x5FFFFFFFu, 0x5u},
        {0u, 36, 4, 0xFu, 0xF0u, 0xFu}, // shift taken modulo 32
    };
    // The value is cut to the field width and to the bits left above the shift: 0xA5 at shift 28
    // keeps just its low four bits, 5. The mask for width 32 is written apart because shifting a
    // 32-bit one by 32 is undefined.
    for (const auto& c : cases) {
        MemoryBitManipulator m(c.word);
        EXPECT_EQ(c.word >> (c.shift % 32) & (c.width >= 32 ? ~0u : (1u << c.width) - 1),
                  m.GetField(c.shift, c.width));
        m.SetField(c.shift, c.width, c.value);
        EXPECT_EQ(c.after, m.Value()) << std::hex << c.word << " " << c.shift << " " << c.width;
        EXPECT_EQ(c.readBack, m.GetField(c.shift, c.width));
    }
}

TEST(BitManipulator, BitsAreTakenModuloTheWordWidth)
{
    MemoryBitManipulator m(1);
    EXPECT_TRUE(m.GetBit(32));
    m.SetBit(33, true);
    EXPECT_EQ(3u, m.Value());
    m.SetBit(0, false);
    EXPECT_EQ(2u, m.Value());
    m.AndMask(0);
    EXPECT_EQ(0u, m.Value());

    MemoryBitManipulator64 w;
    w.SetBit(63, true);
    EXPECT_EQ(0x8000000000000000ull, w.Value());
    EXPECT_TRUE(w.GetBit(127));
    w.SetField(0, 64, 0x0123456789ABCDEFull);
    EXPECT_EQ(0x0123456789ABCDEFull, w.GetField(0, 64));
    // Shift 64 wraps to 0 in a 64-bit word, so this reads the lowest byte.
    EXPECT_EQ(0xEFull, w.GetField(64, 8));
}

TEST(BitManipulator, EachOperationMakesItsFixedPrimitiveCalls)
{
    RecordingRegister r(0x20);
    r.SetBit(5, true); // already set: still one read and one write
    r.GetBit(5);
    // A field of width zero changes no bits but still costs a read and a write back of the same
    // word.
    r.SetField(0, 0, 7);
    r.Assign(1);
    r.AndMask(1);
    // Assign is the lone call that writes without reading first, hence "set 1" directly after "set
    // 32". On a real register an extra or missing access could have side effects, so the order
    // counts as much as the value.
    const std::vector<std::string> expected = {"get",    "set 32", "get", "get",
                                               "set 32", "set 1",  "get", "set 1"};
    EXPECT_EQ(expected, r.log);
}

TEST(BitManipulator, PointerManipulatorsShareTheirWord)
{
    std::uint32_t word = 0;
    PtrBitManipulator a(&word), b(&word);
    a.SetBit(3, true);
    EXPECT_TRUE(b.GetBit(3));
    b.Assign(0x55);
    EXPECT_EQ(0x55u, a.Value());
    EXPECT_EQ(0x55u, word);
}

} // namespace test_bitmanipulator
