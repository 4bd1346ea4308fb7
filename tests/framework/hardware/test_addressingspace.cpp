/*
 * Runs addressing spaces over plain arrays, so each expected value can be checked in the memory
 * behind them. Control goes from a register or a direct call to the space, which checks the index
 * and then touches the word at its current base. The tests move or clear that base while registers
 * and bus views are in use, and these must follow. For the bus space, a base index is added
 * between the caller's index and the inner space's word.
 */
#include "framework/hardware/AddressingSpace.h"
#include "framework/hardware/Register.h"
#include "hardware_test_support.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace test_addressingspace {

using namespace Vyr;
using HardwareTest::Log;
using HardwareTest::RecordingSpace;

TEST(AddressingSpace, NullBaseRefusesEveryAccess)
{
    std::vector<std::uint32_t> memory = {11, 22, 33};
    AddressingSpace space(memory.data());
    EXPECT_TRUE(space.IsValid());
    EXPECT_EQ(nullptr, space.AltBase());
    EXPECT_EQ(22u, space.ReadWord(1, ""));

    space.SetBase(nullptr);
    EXPECT_FALSE(space.IsValid());
    EXPECT_TRUE(space.IsInvalid(1, "any"));
    EXPECT_EQ(0u, space.ReadWord(1, ""));
    EXPECT_EQ(0u, space.Read(1, "NAME"));
    // Refused writes are dropped without an error, so the array the space had before must keep 11,
    // 22, 33.
    space.WriteWord(1, 99, "");
    space.Write(2, 99, "");
    EXPECT_EQ((std::vector<std::uint32_t>{11, 22, 33}), memory);

    AddressingSpace none(nullptr);
    EXPECT_EQ(0u, none.ReadWord(0, ""));
    none.WriteWord(0, 1, "");
}

TEST(AddressingSpace, CellsFollowANewBaseOnTheirNextAccess)
{
    std::vector<std::uint32_t> a = {1, 2, 3}, b = {7, 8, 9};
    AddressingSpace space(a.data());
    // The register goes through the space on each access and keeps no address, which is why a
    // later SetBase or CopyFrom redirects it.
    Register cell(&space, 2);
    EXPECT_EQ(3u, cell.Read());

    space.SetBase(b.data());
    EXPECT_EQ(b.data(), space.AltBase());
    EXPECT_EQ(9u, cell.Read());
    cell.Write(5);
    EXPECT_EQ(5u, b[2]);
    EXPECT_EQ(3u, a[2]);

    // The constructor leaves the alternate base null; SetBase fills it. Without that call CopyFrom
    // would have no alternate base to hand over.
    AddressingSpace other(a.data());
    other.SetBase(a.data());
    space.CopyFrom(other);
    EXPECT_EQ(a.data(), space.Base());
    EXPECT_EQ(a.data(), space.AltBase());
    EXPECT_EQ(3u, cell.Read());
}

TEST(AddressingSpace, RegistersHandTheirNameNoFurtherThanReadAndWrite)
{
    RecordingSpace space;
    space.recordNames = true;
    Register named("CTRL", &space, 3);
    named.Write(4);
    named.Read();
    space.ReadWord(3, "direct");
    // The register's read and the direct read both see 4 at index 3, so they merge into one entry
    // with a count of 2.
    EXPECT_EQ((Log{"w3=0x4", "r3=0x4*2"}), space.Log());
    EXPECT_EQ((std::vector<std::string>{"", "", "direct"}), space.names);
}

TEST(WishboneBusSpace, ReachesWordsAtItsBaseIndexInsideTheInnerSpace)
{
    std::vector<std::uint32_t> memory(64);
    std::iota(memory.begin(), memory.end(), 100u);
    struct Case
    {
        int baseIndex;
        int index;
        // Word n of the memory holds 100 + n and the inner space starts at word 32. Base index 16
        // with index 5 reaches word 32 + 16 + 5 = 53, which reads 153; base index -4 with index 2
        // reaches word 30.
        std::uint32_t read;
    } cases[] = {{16, 0, 148}, {16, 5, 153}, {-4, 2, 130}, {0, 7, 139}};
    for (const auto& c : cases) {
        AddressingSpace inner(memory.data() + 32);
        WishboneBusSpace bus(&inner, c.baseIndex);
        EXPECT_EQ(c.read, bus.ReadWord(c.index, "")) << c.baseIndex << " " << c.index;
        EXPECT_EQ(memory.data() + 32 + c.baseIndex, bus.Base());
    }

    // The check sees the cell's own index, not the offset one.
    RecordingSpace recording(40);
    // The check is handed index 3 while the write lands in word 19, so the recorder must watch 16
    // words further on to see the change.
    recording.watchOffset = 16;
    WishboneBusSpace bus(&recording, 16);
    Register reg(&bus, 3);
    reg.Write(0xAB);
    EXPECT_EQ(0xABu, recording.words[19]);
    EXPECT_EQ((Log{"w3=0xAB"}), recording.Log());
    EXPECT_TRUE(bus.IsValid());
}

TEST(WishboneBusSpace, AlternateBaseIsOffsetAndNullBasesStayNull)
{
    std::vector<std::uint32_t> memory(8), alt(8);
    AddressingSpace inner(memory.data());
    WishboneBusSpace bus(&inner, 4);
    EXPECT_EQ(nullptr, bus.AltBase()); // the inner space has no alternate base yet

    AddressingSpace source(alt.data());
    source.SetBase(alt.data());
    inner.CopyFrom(source);
    EXPECT_EQ(alt.data() + 4, bus.AltBase());

    inner.SetBase(nullptr);
    EXPECT_FALSE(bus.IsValid());
    EXPECT_EQ(nullptr, bus.Base());
    EXPECT_EQ(0u, bus.ReadWord(1, ""));
}

TEST(MemoryCell, NamesAreStoredBehindATab)
{
    AddressingSpace space(nullptr);
    EXPECT_EQ("\tGAIN", MemoryCell("GAIN", &space, 1).Name());
    EXPECT_EQ("", MemoryCell("", &space, 1).Name());
    const MemoryCell unnamed(&space, 7);
    EXPECT_EQ("", unnamed.Name());
    EXPECT_EQ(7, unnamed.Index());
    EXPECT_EQ(&space, unnamed.Space());
}

} // namespace test_addressingspace
