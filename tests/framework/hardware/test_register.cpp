/*
 * Checks, against a recording address space, which accesses registers, bit groups and bit handles
 * make, in which order, and what they return. The case tables plant a word straight into the
 * space's words, which leaves no log entry, run one operation and compare the outcome with the
 * expected values. A log entry is r, w or x (refused) with the index and, unless refused, the
 * value; equal neighbours merge into one entry with a count such as *2. An extra or reordered
 * access therefore shows up in the log even when the final value is right.
 */
#include "framework/hardware/Register.h"
#include "framework/hardware/RegisterBits.h"
#include "hardware_test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace test_register {

using namespace Vyr;
using HardwareTest::Log;
using HardwareTest::RecordingSpace;

namespace {
// A register map over a recording space; every register sits at its own index.
struct Map
{
    // The registers below are given the address of this member, so a Map has to be used where it
    // was built; registers in a copy could still point at the old space.
    RecordingSpace space;
    Register plain{"PLAIN", &space, 1};
    ReadOnlyRegister input{&space, 2};
    // The last argument is the starting cache: the shadow cases read 5, or build on it, without
    // touching the space.
    ShadowRegister shadow{&space, 3, 5};
    CachedShadowRegister cached{&space, 4, 0};
    RefreshableShadowRegister refreshable{&space, 5, 0};
    // Starting cache 0, then selector 3, which a write sends to the same index ahead of the value.
    MultiplexedShadowRegister muxed{&space, 6, 0, 3};
};

struct Case
{
    const char* name;
    std::uint32_t initial; // the word of the register used
    int index;
    // Operations without a result are followed by ", 0u", so that the lambda still returns a word
    // as this signature demands.
    std::function<std::uint32_t(Map&)> run; // returns what the operation gives (0 if none)
    std::uint32_t result;
    Log log;
    std::uint32_t after; // the word afterwards
};
} // namespace

TEST(Register, EachOperationMakesItsAccessesInOrder)
{
    // Bit numbers wrap at 32: bit 36 is bit 4, so 0x1 becomes 0x11. A shadow works from its cache
    // and not from the word: with 5 cached, setting bit 1 writes 7, and the 0xF0 in the hardware
    // is simply overwritten.
    const Case cases[] = {
        {"read", 0x42, 1, [](Map& m) { return m.plain.Read(); }, 0x42, {"r1=0x42"}, 0x42},
        {"write", 0, 1, [](Map& m) { return m.plain.Write(7), 0u; }, 0, {"w1=0x7"}, 7},
        {"set bit",
         0x1,
         1,
         [](Map& m) { return m.plain.SetBit(36, true), 0u; },
         0,
         {"r1=0x1", "w1=0x11"},
         0x11},
        {"clear bit",
         0x11,
         1,
         [](Map& m) { return m.plain.SetBit(4, false), 0u; },
         0,
         {"r1=0x11", "w1=0x1"},
         0x1},
        {"assignments chain",
         0,
         1,
         [](Map& m) { return m.plain.Assign(1).Assign(2).Value(); },
         2,
         {"w1=0x1", "w1=0x2", "r1=0x2"},
         2},
        {"read-only bit",
         0x80,
         2,
         [](Map& m) { return std::uint32_t(m.input.GetBit(7)); },
         1,
         {"r2=0x80"},
         0x80},
        {"shadow reads its cache", 0x99, 3, [](Map& m) { return m.shadow.Read(); }, 5, {}, 0x99},
        {"shadow write",
         0,
         3,
         [](Map& m) { return m.shadow.Write(7), m.shadow.Value(); },
         7,
         {"w3=0x7"},
         7},
        {"shadow set bit works on the cache",
         0xF0,
         3,
         [](Map& m) { return m.shadow.SetBit(1, true), 0u; },
         0,
         {"w3=0x7"},
         7},
        {"shadow assign",
         0,
         3,
         [](Map& m) { return m.shadow.Assign(8).Assign(9).Read(); },
         9,
         {"w3=0x8", "w3=0x9"},
         9},
        {"set cached only",
         0,
         3,
         [](Map& m) { return m.shadow.SetCached(6), m.shadow.Read(); },
         6,
         {},
         0},
        {"flush writes the cache",
         0,
         3,
         [](Map& m) { return m.shadow.Flush(), 0u; },
         0,
         {"w3=0x5"},
         5},
        {"cached write stays in the cache",
         0,
         4,
         [](Map& m) { return m.cached.Write(7), m.cached.Read(); },
         7,
         {},
         0},
        {"cached flush",
         0,
         4,
         [](Map& m) { return m.cached.Write(7), m.cached.Flush(), 0u; },
         0,
         {"w4=0x7"},
         7},
        {"refreshable write stays in the cache",
         0,
         5,
         [](Map& m) { return m.refreshable.Write(7), m.refreshable.Read(); },
         7,
         {},
         0},
        {"refresh reads into the cache",
         0x33,
         5,
         [](Map& m) { return m.refreshable.Refresh(), m.refreshable.Read(); },
         0x33,
         {"r5=0x33"},
         0x33},
        {"multiplexed write: selector, then value",
         0,
         6,
         [](Map& m) { return m.muxed.Write(9), 0u; },
         0,
         {"w6=0x3", "w6=0x9"},
         9},
        {"new selector",
         0,
         6,
         [](Map& m) { return m.muxed.SetSelector(0xC), m.muxed.Write(1), 0u; },
         0,
         {"w6=0xC", "w6=0x1"},
         1},
        {"multiplexed flush is one write",
         0,
         6,
         [](Map& m) { return m.muxed.SetCached(2), m.muxed.Flush(), 0u; },
         0,
         {"w6=0x2"},
         2},
    };
    for (const auto& c : cases) {
        // A new Map for each case, because caches and the log would otherwise carry over from the
        // case before.
        Map m;
        m.space.words[std::size_t(c.index)] = c.initial;
        // This check runs the operation, so it has to stay ahead of the two below, which look at
        // what it left behind.
        EXPECT_EQ(c.result, c.run(m)) << c.name;
        EXPECT_EQ(c.log, m.space.Log()) << c.name;
        // For the cached cases this shows that the hardware word keeps its initial value until a
        // flush.
        EXPECT_EQ(c.after, m.space.words[std::size_t(c.index)]) << c.name;
    }
}

TEST(Register, ConstructionMakesNoAccessAndARefusedSpaceKeepsTheCache)
{
    Map m;
    // The starting caches given to the constructors are not written out.
    EXPECT_TRUE(m.space.Log().empty());
    EXPECT_EQ("\tPLAIN", m.plain.Name());

    m.space.words[1] = 0x77;
    // A null base makes the space refuse accesses, while the words array itself keeps its
    // contents.
    m.space.SetBase(nullptr);
    // A refused read gives 0, not the 0x77 that is still stored.
    EXPECT_EQ(0u, m.plain.Read());
    m.plain.Write(1);
    m.shadow.Write(0x12);
    EXPECT_EQ(0x12u, m.shadow.Read());
    // The refused read and write of index 1 merge into one entry, as x does not tell them apart.
    // The shadow's Read adds nothing, since it comes from the cache.
    EXPECT_EQ((Log{"x1*2", "x3"}), m.space.Log());
    m.space.SetBase(m.space.words.data());
    // Still 0x77, so the refused Write(1) was dropped and not kept for later.
    EXPECT_EQ(0x77u, m.plain.Read());
}

TEST(RegisterBitGroup, FieldsReadAndWriteThroughTheirRegister)
{
    struct GroupCase
    {
        const char* name;
        int shift, width;
        // Values are cut to the field and then shifted: 0x1F3 in a nibble at 4 leaves 3, giving
        // 0xFFFFFF3F. Bits pushed past bit 31 are lost: 0xA5 at shift 28 keeps only its low
        // nibble, so 5 is read back. Shift 36 acts as 4.
        std::uint32_t word, value, written, readBack;
    } cases[] = {
        {"nibble cleared", 4, 4, 0xFFFFFFFF, 0, 0xFFFFFF0F, 0},
        {"value cut to the field", 4, 4, 0xFFFFFFFF, 0x1F3, 0xFFFFFF3F, 3},
        {"whole word keeps nothing", 0, 32, 0xFFFFFFFF, 0x12345678, 0x12345678, 0x12345678},
        {"whole width at shift 4 keeps nothing", 4, 32, 0xFFFFFFFF, 0x12345678, 0x23456780,
         0x02345678},
        {"top bits fall off", 28, 8, 0x0FFFFFFF, 0xA5, 0x5FFFFFFF, 5},
        {"shift modulo 32", 36, 4, 0, 0xF, 0xF0, 0xF},
    };
    for (const auto& c : cases) {
        RecordingSpace space;
        Register reg(&space, 0);
        RegisterBitGroup group(&reg, c.shift, c.width);
        space.words[0] = c.word;
        group.Set(c.value);
        EXPECT_EQ(c.written, space.words[0]) << c.name;
        EXPECT_EQ(2u, space.Log().size()) << c.name; // one read, one write
        // Cleared so that the accesses of Get are counted without those of Set.
        space.ClearLog();
        EXPECT_EQ(c.readBack, group.Get()) << c.name;
        EXPECT_EQ(1u, space.Log().size()) << c.name;
    }

    RecordingSpace space;
    ReadOnlyRegister input(&space, 2);
    space.words[2] = 0xCAFEF00D;
    EXPECT_EQ(0xCAFEF00Du, ReadOnlyRegisterBitGroup(&input, 0, 32).Get());
    ReadOnlyRegisterBitGroup low(&input, 0, 8);
    EXPECT_EQ(0x0Du, low.Value());
    EXPECT_TRUE(low.GetBit(0));
    EXPECT_FALSE(low.GetBit(1));
    // One read for each of the four calls above: nothing is cached between them. The low byte 0x0D
    // is binary 1101, hence bit 0 set and bit 1 clear.
    EXPECT_EQ((Log{"r2=0xCAFEF00D*4"}), space.Log());
}

TEST(RegisterBitGroup, BitsOfTheFieldAndShadowRegisters)
{
    RecordingSpace space;
    Register reg(&space, 0);
    RegisterBitGroup group(&reg, 8, 4);
    space.words[0] = 0x00000300;
    // Bit numbers count from the start of the field: bit 1 here is bit 9 of the register, which
    // 0x300 has set.
    EXPECT_TRUE(group.GetBit(1));
    group.SetBit(2, true);
    EXPECT_EQ(0x00000700u, space.words[0]);
    EXPECT_EQ(0xAu, group.Assign(0xA).Value());
    // Three reads of 0x300: one by GetBit and two by SetBit, before its write. Assign then reads
    // 0x700 to keep the other bits, and Value reads once more.
    EXPECT_EQ((Log{"r0=0x300*3", "w0=0x700", "r0=0x700", "w0=0xA00", "r0=0xA00"}), space.Log());

    // Over a write-only register the field changes without reading the hardware.
    space.ClearLog();
    // The upper half exists only in the cache, so its appearance in the written word shows where
    // the other bits came from.
    ShadowRegister shadow(&space, 1, 0xFFFF0000);
    RegisterBitGroup shadowField(&shadow, 0, 8);
    shadowField.Set(0x5A);
    EXPECT_EQ((Log{"w1=0xFFFF005A"}), space.Log());

    // Over a cached one it stays in the cache until the flush.
    space.ClearLog();
    CachedShadowRegister cached(&space, 2, 0);
    RegisterBitGroup cachedField(&cached, 4, 4);
    cachedField.Set(3);
    EXPECT_TRUE(space.Log().empty());
    // Answered from the cache, as the final log holds nothing but the flush.
    EXPECT_EQ(3u, cachedField.Get());
    cached.Flush();
    EXPECT_EQ((Log{"w2=0x30"}), space.Log());
}

TEST(RegisterBit, HandlesMakeTheirReadsAndWrites)
{
    struct BitCase
    {
        const char* name;
        std::uint32_t word;
        std::function<void(RegisterBit&)> run;
        Log log;
    } cases[] = {
        {"set", 0, [](RegisterBit& b) { b.Set(); }, {"r0=0x0", "w0=0x4"}},
        {"clear", 0x6, [](RegisterBit& b) { b.Clear(); }, {"r0=0x6", "w0=0x2"}},
        {"assign", 0, [](RegisterBit& b) { b.Assign(true); }, {"r0=0x0", "w0=0x4"}},
        {"assign chained",
         0x4,
         [](RegisterBit& b) { EXPECT_FALSE(bool(b = false)); },
         {"r0=0x4", "w0=0x0", "r0=0x0"}},
        {"toggle", 0x4, [](RegisterBit& b) { b.Toggle(); }, {"r0=0x4*2", "w0=0x0"}},
        {"pulse on a clear bit",
         0,
         [](RegisterBit& b) { b.Pulse(); },
         {"r0=0x0*2", "w0=0x4", "r0=0x4*2", "w0=0x0"}},
        {"get", 0x4, [](RegisterBit& b) { EXPECT_TRUE(b.Get()); }, {"r0=0x4"}},
    };
    for (const auto& c : cases) {
        RecordingSpace space;
        Register reg(&space, 0);
        RegisterBit bit(&reg, 2);
        space.words[0] = c.word;
        c.run(bit);
        EXPECT_EQ(c.log, space.Log()) << c.name;
    }

    RecordingSpace space;
    ReadOnlyRegister input(&space, 1);
    space.words[1] = 0x80000000;
    EXPECT_TRUE(ReadOnlyRegisterBit(&input, 31).Get());
    EXPECT_FALSE(bool(ReadOnlyRegisterBit(&input, 30)));
    // Both handles read the same whole word, so their reads merge into one entry.
    EXPECT_EQ((Log{"r1=0x80000000*2"}), space.Log());
}

} // namespace test_register
