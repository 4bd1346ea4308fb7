/*
 * Checks how a 32-bit value travels through two 16-bit halves, with SplitRegister accessing them
 * directly and HpiRegister polling a status word before each half. A recording space supplies the
 * words and logs the accesses, and Port adds a hook that changes the status while a register is
 * waiting. Low goes before High in both directions. A port that does not become ready ends the
 * wait with an exception, which may leave a write half done.
 */
#include "framework/core/Exception.h"
#include "framework/hardware/SplitRegister.h"
#include "hardware_test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace test_splitregister {

using namespace Vyr;
using HardwareTest::Log;
using HardwareTest::RecordingSpace;

namespace {
constexpr int Low = 0, High = 1, Status = 2;

// An HPI port whose status turns ready at the given status read (1 = at once, 0 = never)
// and, when dropAfterLow is set, busy again once the low half was accessed.
struct Port
{
    RecordingSpace space;
    int statusReads = 0;
    Port(int readyAt, bool dropAfterLow = false)
    {
        // The hook runs before the access takes effect, so the status read that reaches readyAt
        // already sees the ready bit. It captures this, so a Port must stay where it was
        // constructed.
        space.beforeAccess = [this, readyAt, dropAfterLow](int index) {
            if (index == Low && dropAfterLow)
                space.words[Status] = 0x10; // busy; other bits stay set
            // Equality sets the bit just once. After dropAfterLow has cleared it, later status
            // reads count past readyAt and the port stays busy.
            if (index == Status && readyAt > 0 && ++statusReads == readyAt)
                space.words[Status] |= HpiRegister::ReadyBit;
        };
    }
};
} // namespace

TEST(SplitRegister, HalvesAreCombinedAsEachClassSays)
{
    struct Case
    {
        std::uint32_t low, high, split, hpi;
    } cases[] = {
        {0x1234, 0xABCD, 0xABCD1234, 0xABCD1234},
        {0x00021234, 0, 0x00021234, 0x00001234},
        {0x1234, 0x0001ABCD, 0xABCD1234, 0xABCD1234}, // high bits above 15 fall off
    };
    for (const auto& c : cases) {
        RecordingSpace space;
        space.words[Low] = c.low;
        space.words[High] = c.high;
        // Ready from the start, because the HPI read would otherwise wait and throw.
        space.words[Status] = HpiRegister::ReadyBit;
        SplitRegister split(&space, Low, High);
        HpiRegister hpi(&space, Low, High, Status);
        EXPECT_EQ(c.split, split.Value()) << std::hex << c.low << " " << c.high;
        EXPECT_EQ(c.hpi, hpi.Value()) << std::hex << c.low << " " << c.high;
    }
}

TEST(SplitRegister, AccessesComeInTheirOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(IAddressingSpace*)> run;
        Log log;
    } cases[] = {
        {"split read",
         [](IAddressingSpace* s) { SplitRegister(s, Low, High).Read(); },
         {"r0=0x0", "r1=0x0"}},
        {"split write: the whole value to the low half",
         [](IAddressingSpace* s) { SplitRegister(s, Low, High).Assign(0x89ABCDEF); },
         {"w0=0x89ABCDEF", "w1=0x89AB"}},
        {"HPI read, port ready",
         [](IAddressingSpace* s) { HpiRegister(s, Low, High, Status).Read(); },
         {"r2=0x8", "r0=0x0", "r2=0x8", "r1=0x0"}},
        {"HPI write, port ready",
         [](IAddressingSpace* s) { HpiRegister(s, Low, High, Status).Write(0x89ABCDEF); },
         {"r2=0x8", "w0=0xCDEF", "r2=0x8", "w1=0x89AB"}},
    };
    for (const auto& c : cases) {
        RecordingSpace space;
        space.words[Status] = HpiRegister::ReadyBit;
        c.run(&space);
        EXPECT_EQ(c.log, space.Log()) << c.name;
    }
}

TEST(HpiRegister, WaitsUntilThePortIsReady)
{
    Port port(3);
    port.space.words[Low] = 0x5678;
    port.space.words[High] = 0x1234;
    HpiRegister hpi(&port.space, Low, High, Status);
    EXPECT_EQ(0x12345678u, hpi.Read());
    // Two busy polls, then the third is ready and lets the low half through. The high half needs a
    // poll of its own, which succeeds at once.
    EXPECT_EQ((Log{"r2=0x0*2", "r2=0x8", "r0=0x5678", "r2=0x8", "r1=0x1234"}), port.space.Log());
}

TEST(HpiRegister, APortThatStaysBusyEndsTheWaitWithAnException)
{
    struct Case
    {
        const char* name;
        bool write;
        bool refused;
        bool dropAfterLow;
        const char* last; // the last entry of the log
        std::uint32_t low, high;
    } cases[] = {
        {"never ready, read", false, false, false, "r2=0x0", 0x1111, 0x2222},
        {"refused space, write", true, true, false, "x2", 0x1111, 0x2222},
        {"busy again after the low half, write", true, false, true, "r2=0x10", 0xCDEF, 0x2222},
    };
    for (const auto& c : cases) {
        // In the drop case the port is ready at the first poll, so that the low half gets through
        // before it turns busy.
        Port port(c.dropAfterLow ? 1 : 0, c.dropAfterLow);
        port.space.words[Low] = 0x1111;
        port.space.words[High] = 0x2222;
        HpiRegister hpi(&port.space, Low, High, Status);
        if (c.refused)
            port.space.SetBase(nullptr);
        // The cast to void gives both arms of the conditional the same type, as Write returns
        // nothing.
        EXPECT_THROW(c.write ? hpi.Write(0x89ABCDEF) : void(hpi.Read()), Exception) << c.name;
        port.space.SetBase(port.space.words.data());
        const Log log = port.space.Log();
        ASSERT_FALSE(log.empty()) << c.name;
        // Compared as a prefix, since the repeated polls end in a count that the test does not
        // fix.
        EXPECT_EQ(0u, log.back().find(c.last)) << c.name << ": " << log.back();
        EXPECT_EQ(c.low, port.space.words[Low]) << c.name;
        EXPECT_EQ(c.high, port.space.words[High]) << c.name;
        // Nothing but status polls may appear, apart from the low write in the drop case: a failed
        // wait must not touch the half it was guarding.
        for (const std::string& entry : log)
            EXPECT_TRUE(entry.rfind("r2", 0) == 0 || entry.rfind("x2", 0) == 0 ||
                        (c.dropAfterLow && entry == "w0=0xCDEF"))
                << c.name << ": " << entry;
    }
}

} // namespace test_splitregister
