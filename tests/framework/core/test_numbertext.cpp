/*
 * Checks the conversion between numbers and text: streams and FormatDouble with exponents of at
 * least three digits, integer bases, engineering notation with SI prefixes, parsing, stepping and
 * durations. The expectations are exact strings, so padding, rounding, the sign of zero and the
 * choice between prefix and exponent are all part of the contract. One test changes the
 * process-wide locales to show that output does not depend on them, and puts them back at the end.
 * Prefixes and exponent suffixes come in steps of three powers of ten, as the table test at the
 * end confirms.
 */
#include "framework/core/NumberText.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace test_numbertext {

using namespace Vyr;

TEST(NumberText, StreamsWriteThreeDigitExponents)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // With the default six significant digits, 100000 and 0.0001 are the last powers of ten in
    // plain notation on either side; beyond them the exponent appears. An exponent that already
    // has three digits is not widened.
    const Case cases[] = {
        {1e-5, "1e-005"},
        {1234567.0, "1.23457e+006"},
        {0.5, "0.5"},
        {1e100, "1e+100"},
        {-2.5e-300, "-2.5e-300"},
        {1e308, "1e+308"},
        {100000.0, "100000"},
        {0.0001, "0.0001"},
        {123456789.0, "1.23457e+008"},
        {0.0, "0"},
        {-1.0, "-1"},
    };
    for (const auto& c : cases) {
        TextStream s;
        s << c.value;
        EXPECT_EQ(c.text, s.str());
        EXPECT_EQ(c.text, FormatDouble(c.value));
    }
    TextStream s;
    // Manipulators persist across values as in a standard stream, and the integer at the end is
    // untouched by the floating-point settings.
    s << 3.5f << ' ' << std::scientific << std::uppercase << std::setprecision(2) << 1e7 << ' '
      << 42;
    EXPECT_EQ("3.5 1.00E+007 42", s.str());
}

TEST(NumberText, StreamFlagsStillApply)
{
    TextStream s;
    // Padding must count the widened text: "1e-005" has six characters and gets four spaces to
    // reach 10. Internal adjustment puts the zero after the minus sign, and the width lasts for
    // one value, so "+3" is not padded.
    s << std::setw(10) << 1e-5 << '|' << std::left << std::setw(8) << 2.0 << '|' << std::internal
      << std::setfill('0') << std::setw(8) << -1e-5 << '|' << std::showpos << 3.0;
    EXPECT_EQ("    1e-005|2       |-01e-005|+3", s.str());
    // In scientific notation the 8 counts decimals; in the default notation below it counts
    // significant digits.
    EXPECT_EQ("1.23456789e+004", FormatDouble(12345.6789, 8, std::ios_base::scientific));
    EXPECT_EQ("12345.679", FormatDouble(12345.6789, 8));
    EXPECT_EQ("inf", FormatDouble(std::numeric_limits<double>::infinity()));
    // Fixed and scientific together select hexadecimal floating point, whose binary exponent after
    // the p is not padded.
    EXPECT_EQ("0x1.8p+1", FormatDouble(3.0, 6, std::ios_base::fixed | std::ios_base::scientific));
}

TEST(NumberText, WidenExponentPadsOnlyShortExponents)
{
    EXPECT_EQ("1e-005", WidenExponent("1e-05"));
    EXPECT_EQ("1E+010", WidenExponent("1E+10"));
    // A missing sign is not added; only the digits are filled up to three.
    EXPECT_EQ("2e007", WidenExponent("2e7"));
    EXPECT_EQ("1e+100", WidenExponent("1e+100"));
    EXPECT_EQ("12.5", WidenExponent("12.5"));
    // A lone "e" has no exponent digits and comes back unchanged.
    EXPECT_EQ("e", WidenExponent("e"));
}

namespace {
// A global C++ locale with a decimal comma and digit grouping, as a user's locale may have.
struct CommaPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds group sizes as character values, so "\3" means groups of three digits.
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(NumberText, TheProcessLocaleDoesNotChangeWriting)
{
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed; the C++ locale below always
    // The new locale takes ownership of the facet and deletes it, so the plain new does not leak.
    const std::locale oldCpp = std::locale::global(std::locale(std::locale(), new CommaPunct));
    EXPECT_EQ("1234.5", FormatDouble(1234.5));
    EXPECT_EQ("1234567", IntToText(1234567));
    EXPECT_EQ("1234.500", DoubleToText(1234.5, 3, true));
    EXPECT_EQ(1500.0, ParseWithSiPrefix("1.5 k"));
    EXPECT_EQ("1.23 kHz", FormatEngineering(1234.5, 3, false, "Hz", " "));
    EXPECT_EQ("001 01:01:01", FormatDuration(90061));
    std::ostringstream plain; // made under the comma locale, never imbued
    // "1.23e+004" fills the nine columns exactly. The width is then used up, so 0.5 is written
    // without padding.
    plain << std::setprecision(3) << std::setw(9);
    WriteDouble(plain, 12345.0) << ' ';
    WriteDouble(plain, 0.5);
    EXPECT_EQ("1.23e+004 0.5", plain.str());
    // Both locales are process-wide, so leaving them changed would affect tests that run later.
    std::locale::global(oldCpp);
    std::setlocale(LC_ALL, oldC.c_str());
}

TEST(NumberText, IntegerTexts)
{
    EXPECT_EQ("0x1f", IntToText(31, 16, true));
    EXPECT_EQ("1f", IntToText(31, 16, false));
    EXPECT_EQ("010", IntToText(8, 8, true));
    // The octal prefix is put in front of the digit even for zero, which gives two zeros.
    EXPECT_EQ("00", IntToText(0, 8, true));
    EXPECT_EQ("0x0", IntToText(0, 16, true));
    EXPECT_EQ("-5", IntToText(-5, 10, true));
    // A base other than 8 or 16 is written as decimal: base 2 gives "5" and not "101".
    EXPECT_EQ("5", IntToText(5, 2, true));
    // Negative values in hexadecimal and octal show their two's complement bits, 32 of them here
    // and 64 in the Int64ToText case below.
    EXPECT_EQ("ffffffff", IntToText(-1, 16, false));
    EXPECT_EQ("37777777777", IntToText(-1, 8, false));
    EXPECT_EQ("4294967295", UIntToText(4294967295u, 10, false));
    EXPECT_EQ("0xffffffffffffffff", Int64ToText(-1, 16, true));
    // The smallest value has no positive counterpart in 64 bits, so code that negates it first
    // would fail here.
    EXPECT_EQ("-9223372036854775808", Int64ToText(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ("01777777777777777777777", UInt64ToText(~0ULL, 8, true));
}

TEST(NumberText, FixedAndScientificText)
{
    EXPECT_EQ("1234.568", DoubleToText(1234.5678, 3, true));
    EXPECT_EQ("1.235e+003", DoubleToText(1234.5678, 3, false));
    EXPECT_EQ("998.0", FloatToText(998.0f, 1, true));
    // With no decimals the value is rounded to 1235 and the point is left out.
    EXPECT_EQ("1235", FloatToText(1234.6f, 0, true));
    EXPECT_EQ("1.500", FloatToText(1.5f, 3, true));
    EXPECT_EQ("-1.0e-010", DoubleToText(-1e-10, 1, false));
}

TEST(NumberText, EngineeringNotation)
{
    struct Case
    {
        double value;
        int digits;
        bool exponent;
        const char* unit;
        const char* separator;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The digits are significant digits, so 1234.5 at 3 gives "1.23 kHz". The scale is chosen
    // before rounding, which is why 999.9996 becomes "1000 Hz" and not "1.00 kHz". Beyond the
    // prefix range, as for 1e30 or 1e-27, an exponent is written instead. At one digit, 500 would
    // need a negative number of decimals and gets six.
    const Case cases[] = {
        {1234.5, 9, false, "Hz", " ", "1.23450000 kHz"},
        {1234.5, 3, false, "Hz", " ", "1.23 kHz"},
        {0.000123, 3, false, "V", " ", "123 \xC2\xB5V"},
        {12.5, 3, false, "%", " ", "12.5 %"},
        {0, 3, false, "V", " ", "0.00 V"},
        {-0.5, 3, false, "V", " ", "-500 mV"},
        {2.5e9, 4, false, "Hz", " ", "2.500 GHz"},
        {1500, 3, false, "", " ", "1.50 k"},
        {7, 4, false, "", " ", "7.000"},
        {1234.5, 3, true, "Hz", " ", "1.23e3 Hz"},
        {5, 3, true, "V", " ", "5.00e0 V"},
        {1e30, 3, false, "V", " ", "1.00e30 V"},
        {1e30, 3, true, "V", " ", "1.00e30 V"},
        {1e-24, 3, false, "V", " ", "1.00 yV"},
        {1e-27, 3, false, "V", " ", "1.00e-27 V"},
        {999.9996, 3, false, "Hz", " ", "1000 Hz"},
        {nan, 3, false, "V", " ", "NaN"},
        {-inf, 3, false, "V", " ", "INFINITE"},
        {inf, 3, true, "", " ", "INFINITE"},
        {1000, 3, false, "Hz", " ", "1.00 kHz"},
        {0.001, 3, false, "A", " ", "1.00 mA"},
        {100, 3, false, "V", " ", "100 V"},
        {1234.5, 3, false, "Hz", "", "1.23kHz"},
        {1500, 8, true, "", "", "1.5000000e3"},
        {0.25, 8, true, "", "", "250.00000e-3"},
        {0, 8, true, "", "", "0.0000000e0"},
        {1000, 8, true, "", "", "1.00000000e3"},
        {0.00123, 3, false, "V", " ", "1.23 mV"},
        {500, 1, false, "V", " ", "500.000000 V"},
        {5, 1, false, "V", " ", "5 V"},
        {1e-308, 3, false, "V", " ", "10.0e-309 V"},
        {5e-324, 3, false, "V", " ", "4.94e-324 V"},
        {1.7e308, 3, false, "V", " ", "170e306 V"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, FormatEngineering(c.value, c.digits, c.exponent, c.unit, c.separator))
            << c.value << " digits " << c.digits;
}

// What the generator drivers print: the extra digit of an exact 1, 10 or 100 at 8 and 9
// digits, no separator without a unit, and texts for every double without undefined
// behaviour (subnormals scale in two steps, non-finite values have their own texts).
TEST(NumberText, EngineeringNotationOfTheDriverLines)
{
    struct Case
    {
        double value;
        int digits;
        bool exponent;
        const char* unit;
        const char* text;
    };
    // Scaling this value by one factor would take 10^324, which is more than a double can hold.
    const double denormMin = std::numeric_limits<double>::denorm_min();
    // Negative zero keeps its minus sign, while NaN and infinity lose sign, unit and exponent. The
    // smallest int as digit count guards against overflow when the decimals are worked out, and
    // such counts give six decimals.
    const Case cases[] = {
        {1, 8, true, "", "1.00000000e0"},
        {10, 8, true, "", "10.0000000e0"},
        {100, 8, true, "", "100.000000e0"},
        {1e6, 8, true, "", "1.00000000e6"},
        {1, 9, true, "", "1.000000000e0"},
        {10, 9, true, "", "10.00000000e0"},
        {100, 9, true, "", "100.0000000e0"},
        {1.5, 8, true, "", "1.5000000e0"},
        {-0.25, 8, true, "", "-250.00000e-3"},
        {2.5, 8, true, "", "2.5000000e0"},
        {1e6, 9, false, "Hz", "1.000000000 MHz"},
        {1.5e9, 9, false, "Hz", "1.50000000 GHz"},
        {12345.678, 9, false, "Hz", "12.3456780 kHz"},
        {2.8284271247461903, 9, false, "V", "2.82842712 V"},
        {0.63245553203367588, 9, false, "V", "632.455532 mV"},
        {1, 3, false, "V", "1.00 V"},
        {1, 4, false, "V", "1.000 V"},
        {0.5, 9, false, "V", "500.000000 mV"},
        {2.5e6, 9, false, "Hz", "2.50000000 MHz"},
        {0.1, 9, false, "Hz", "100.0000000 mHz"},
        {0, 9, false, "Hz", "0.00000000 Hz"},
        {0.0005, 9, false, "V", "500.000000 \xC2\xB5V"},
        {1500, 8, true, "Hz", "1.5000000e3 Hz"},
        {1500, 8, false, "", "1.5000000 k"},
        {-0.0, 8, true, "", "-0.0000000e0"},
        {denormMin, 8, true, "", "4.9406565e-324"},
        {-denormMin, 3, false, "V", "-4.94e-324 V"},
        {std::numeric_limits<double>::min(), 3, false, "", "22.3e-309"},
        {std::numeric_limits<double>::max(), 3, false, "", "180e306"},
        {-std::numeric_limits<double>::quiet_NaN(), 8, true, "V", "NaN"},
        {std::numeric_limits<double>::infinity(), 8, false, "V", "INFINITE"},
        {1500, 0, true, "", "2e3"},
        {0, 0, true, "", "0.000000e0"},
        {999, std::numeric_limits<int>::min(), true, "", "999.000000e0"},
        {0, std::numeric_limits<int>::min(), true, "", "0.000000e0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, FormatEngineering(c.value, c.digits, c.exponent, c.unit, " "))
            << c.value << " digits " << c.digits;
}

TEST(NumberText, SiPrefixedTextToNumber)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Only the first letter after the number is looked at, and its case matters: "mV" is milli and
    // "MV" is mega. "3 Hz" has no prefix, but the P in "2 Pa" is read as peta. An exponent and a
    // prefix combine, so "1e3 m" is 1000 times 0.001.
    const Case cases[] = {
        {"1.5 kHz", 1500},  {"2\xC2\xB5V", 2e-6}, {"3 Hz", 3},  {"2 Pa", 2e15},
        {"5 mV", 5e-3},     {"5 MV", 5e6},        {"abc", 0},   {"", 0},
        {"-1.23 k", -1230}, {"7\t n", 7e-9},      {"1e3 m", 1}, {"4 Y", 4e24},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.value, ParseWithSiPrefix(c.text)) << c.text;
    EXPECT_EQ(0.0, ParseWithSiPrefix(nullptr));
}

TEST(NumberText, SteppingMovesTheLastShownDigit)
{
    // The last digit of "1.23 k" stands for 10, so one step up gives 1240. The unit is not carried
    // into the result.
    EXPECT_EQ("1.24 k", StepEngineeringText("1.23 kHz", 3, false, true));
    EXPECT_EQ("1.22 k", StepEngineeringText("1.23 kHz", 3, false, false));
    // Up means towards larger values, so the magnitude of a negative number shrinks.
    EXPECT_EQ("-1.22 k", StepEngineeringText("-1.23 k", 3, false, true));
    // The step crosses a prefix boundary: 999 m plus 1 m is written as 1.00 without a prefix.
    EXPECT_EQ("1.00", StepEngineeringText("999 m", 3, false, true));
    // Zero at three digits reads as 0.00, so its last digit is worth 0.01, or 10.0 m.
    EXPECT_EQ("10.0 m", StepEngineeringText("0", 3, false, true));
    // The text shows three digits although 2 is passed; the step still moves its last digit and
    // the result keeps all three.
    EXPECT_EQ("1.23e3", StepEngineeringText("1.22 k", 2, true, true));
    EXPECT_EQ("1.2346 k", StepEngineeringText("1.2345 k", 5, false, true));
}

TEST(NumberText, SuffixLetterToScientificText)
{
    struct Case
    {
        const char* text;
        int precision;
        const char* result;
    };
    // Text without a suffix and a lone "K" come back unchanged. When a suffix is found but no
    // number stands before it, as in "xk", the value is 0. Case separates "Y" for 10^24 from "y"
    // for 10^-24.
    const Case cases[] = {
        {"1.5k", 3, "1.500e+003"},
        {"2u", 3, "2.000e-006"},
        {"10", 3, "10"},
        {"K", 3, "K"},
        {"", 3, ""},
        {"h", 3, "0.000e+000"},
        {"3M", 0, "3e+006"},
        {"xk", 1, "0.0e+000"},
        {"1d", 2, "1.00e-001"},
        {"2Y", 1, "2.0e+024"},
        {"2y", 1, "2.0e-024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, ExpandSiSuffix(c.text, c.precision)) << c.text;
}

TEST(NumberText, Durations)
{
    // 90061 seconds are 86400 + 3600 + 60 + 1, one of each unit.
    EXPECT_EQ("001 01:01:01", FormatDuration(90061));
    EXPECT_EQ("000 00:00:00", FormatDuration(0));
    // The day field is at least three digits wide and grows beyond that instead of wrapping.
    EXPECT_EQ("1000 00:00:00", FormatDuration(1000ULL * 86400));
    EXPECT_EQ("000 23:59:59", FormatDuration(86399));
}

TEST(NumberText, PrefixTables)
{
    // Row 0 holds the negative powers and row 1 the positive ones; column i stands for 3 * i, so
    // column 2 of row 0 is 10^-6, the micro sign in UTF-8.
    EXPECT_STREQ("\xC2\xB5", SiPrefixTable[0][2]);
    EXPECT_STREQ("Y", SiPrefixTable[1][8]);
    EXPECT_STREQ("", SiPrefixTable[0][0]);
    for (int i = 0; i < 9; ++i) {
        // Column 0 reads "e0" in both rows, since the negated zero prints without a sign.
        EXPECT_EQ("e" + std::to_string(-3 * i), ExponentSuffixTable[0][i]);
        EXPECT_EQ("e" + std::to_string(3 * i), ExponentSuffixTable[1][i]);
    }
}

} // namespace test_numbertext
