// The driver's tables: full-scale sensitivity of curve-buffer codes, sensitivity labels,
// time constants, the sensitivity column of a point reply, and the channel grammar.
#include "framework/instruments/sr7265/SR7265.h"

#include <cmath>
#include <gtest/gtest.h>

namespace test_tables {

using Vyr::SR7265;

namespace {

TEST(SensitivityValue, DecodesSettingAndInputModeOfACode)
{
    // A code is the setting plus 32 times the input mode: 64 + 8 is setting 8 in mode 2, 5e-15. In
    // mode 2, settings below 7 give the same 2e-15 as setting 7, and modes 3 and 4 read as mode 0
    // does.
    struct
    {
        int code;
        float value;
    } cases[] = {{27, 1.0f},       {1, 2e-9f},       {9, 1e-6f},       {18, 1e-3f},
                 {32 + 27, 1e-6f}, {32 + 1, 2e-15f}, {64 + 1, 2e-15f}, {64 + 7, 2e-15f},
                 {64 + 8, 5e-15f}, {64 + 27, 1e-8f}, {96 + 27, 1.0f},  {128 + 27, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FLOAT_EQ(c.value, SR7265::InputCommands::SensitivityValue(c.code));
    }
}

TEST(SensitivityValue, ASettingWithoutTableEntryIsNaN)
{
    // Valid settings run from 1 to 27 within each mode, so 32 and 32 + 28 fail as settings 0 and
    // 28 of mode 1.
    for (int code : {0, 28, 31, 32, 32 + 28, 64 + 31, -1})
        EXPECT_TRUE(std::isnan(SR7265::InputCommands::SensitivityValue(code))) << code;
}

TEST(SensitivityLabels, TwentySevenPerInputMode)
{
    // Labels count from 0 and settings from 1: setting 27 has the label at 26.
    const auto wide = SR7265::InputCommands::SensitivityLabels(1);
    ASSERT_EQ(27u, wide.Count());
    EXPECT_EQ("2fA", wide.At(0));
    EXPECT_EQ("1uA", wide.At(26));

    const auto lowNoise = SR7265::InputCommands::SensitivityLabels(2);
    ASSERT_EQ(27u, lowNoise.Count());
    // Settings 1 to 6 have no label in this mode, though SensitivityValue still gives 2e-15 for
    // them.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ("n/a", lowNoise.At(i));
    EXPECT_EQ("2fA", lowNoise.At(6));
    EXPECT_EQ("10nA", lowNoise.At(26));

    // Any mode other than 1 and 2, even a negative one, gets the voltage labels.
    for (int mode : {0, 3, 5, -1}) {
        const auto volts = SR7265::InputCommands::SensitivityLabels(mode);
        ASSERT_EQ(27u, volts.Count());
        EXPECT_EQ("2nV", volts.At(0));
        EXPECT_EQ("1mV", volts.At(17));
        EXPECT_EQ("1V", volts.At(26));
    }
}

TEST(TimeConstants, ThirtyFromTenMicrosecondsToHundredKiloseconds)
{
    // The values double up to index 6 (10e-6 times 64 is 640e-6), then go on in 1-2-5 steps from
    // 5e-3.
    struct
    {
        int index;
        double seconds;
    } cases[] = {{0, 10e-6}, {6, 640e-6}, {7, 5e-3}, {10, 50e-3},
                 {14, 1.0},  {22, 500.0}, {23, 1e3}, {29, 100e3}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.seconds, SR7265::FilterCommands::TimeConstantValue(c.index)) << c.index;
    // Starting from zero also requires the first value to be positive; a NaN inside the range
    // would fail the comparison.
    double previous = 0.0;
    for (int i = 0; i < SR7265::TimeConstantCount; ++i) {
        EXPECT_GT(SR7265::FilterCommands::TimeConstantValue(i), previous) << i;
        previous = SR7265::FilterCommands::TimeConstantValue(i);
    }
    EXPECT_TRUE(std::isnan(SR7265::FilterCommands::TimeConstantValue(-1)));
    EXPECT_TRUE(std::isnan(SR7265::FilterCommands::TimeConstantValue(30)));
}

TEST(CurveBuffer, SensitivityColumnCountsTheCurvesBelowIt)
{
    SR7265 lia;
    lia.curveBuffer.curveMask = 0x1F; // curves 0 to 4
    EXPECT_EQ(4, lia.curveBuffer.SensitivityColumn(false));
    lia.curveBuffer.curveMask = 0x10003F; // curves 0 to 5 and 20
    EXPECT_EQ(6, lia.curveBuffer.SensitivityColumn(true));
    // Bits 1, 4 and 16 are set. The column is the number of set bits below bit 4, or below bit 20
    // for true: 1 and 3. Bit 20 itself need not be set.
    lia.curveBuffer.curveMask = 0x10012; // Y, sensitivity, X2
    EXPECT_EQ(1, lia.curveBuffer.SensitivityColumn(false));
    EXPECT_EQ(3, lia.curveBuffer.SensitivityColumn(true));
}

TEST(Grammar, ChannelDigitFollowsTheCachedMode)
{
    // A new driver's mode adds no channel digit, whichever channel is passed.
    SR7265 lia;
    EXPECT_EQ("TC", lia.ChannelMnemonic("TC", 1));
    EXPECT_EQ("TC.", lia.FloatChannelMnemonic("TC", 0, true));
    EXPECT_EQ("SEN 27", lia.ChannelIntCommand("SEN", 1, 27));
    EXPECT_EQ("REFP. 45.000", lia.ChannelFloatCommand("REFP", 0, 45.0f));
    // In these modes channel index 0 becomes digit 1, placed before the dot of the floating-point
    // form.
    for (int mode : {1, 2}) {
        lia.referenceMode = mode;
        EXPECT_EQ("TC1", lia.ChannelMnemonic("TC", 0));
        EXPECT_EQ("TC2.", lia.FloatChannelMnemonic("TC", 1, true));
        EXPECT_EQ("TC2", lia.FloatChannelMnemonic("TC", 1, false));
        EXPECT_EQ("SLOPE2 -3", lia.ChannelIntCommand("SLOPE", 1, -3));
        EXPECT_EQ("REFP1. -12.500", lia.ChannelFloatCommand("REFP", 0, -12.5f));
    }
}

TEST(Grammar, OneLineMeansNoCarriageReturnOrLineFeed)
{
    EXPECT_TRUE(SR7265::IsSingleLine("AS1"));
    EXPECT_TRUE(SR7265::IsSingleLine(""));
    // A break inside the text counts as much as one at its end.
    EXPECT_FALSE(SR7265::IsSingleLine("ASM\nADF 1"));
    EXPECT_FALSE(SR7265::IsSingleLine("ASM\r"));
}

} // namespace

} // namespace test_tables
