/*
 * Pins down how numbers are read from text, mostly with tables that pair a text with its expected
 * value. The To functions return the caller's default when nothing can be read or the value does
 * not fit, so the default in a row marks a failed read. The Parse functions return zero or the
 * nearest limit instead and clear a flag. Empty text counts as zero, not as a failure, in both
 * forms. Reading stops at the first character that does not belong to the number, and the last
 * test checks that locales have no say in this.
 */
#include "framework/core/TextNumber.h"

#include <clocale>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <string>

namespace test_textnumber {

using namespace Vyr;

namespace {
template <typename T> struct Case
{
    const char* text;
    T expected;
};
} // namespace

TEST(TextNumber, AutoBaseIntegersFollowThePrefixRule)
{
    // The prefix counts only at the very first character: "010" is octal 8, but "-010" is decimal
    // -10 and " 0x10" is a decimal 0 that stops at the x. "08" is octal too and ends before the 8,
    // giving 0. Hex may fill all 32 bits, so "0xFFFFFFFF" becomes -1, while the same value in
    // decimal is out of range and gives the default 7.
    const Case<int> cases[] = {
        {"", 0},
        {"abc", 7},
        {"  42xyz", 42},
        {"010", 8},
        {"08", 0},
        {"0", 0},
        {"0x1f", 31},
        {"0X1F", 31},
        {"0x", 7},
        {"0xFFFFFFFF", -1},
        {"4294967295", 7},
        {"-010", -10},
        {" 0x10", 0},
        {"-", 7},
        {"   ", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"12 V", 12},
        {"1,5", 1},
        {"\t\r\n+9", 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ToIntAutoBase(c.text, 7)) << '"' << c.text << '"';
}

TEST(TextNumber, SixtyFourBitAutoBase)
{
    // Sixteen hex digits fill the 64 bits and are taken as a bit pattern, whereas the decimal text
    // on the next line is one above the signed maximum and fails.
    EXPECT_EQ(-1, ToInt64AutoBase("0xFFFFFFFFFFFFFFFF", 0));
    EXPECT_EQ(0, ToInt64AutoBase("9223372036854775808", 0));
    EXPECT_EQ(9223372036854775807LL, ToInt64AutoBase("9223372036854775807", 0));
    EXPECT_EQ(8, ToInt64AutoBase("010", 0));
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFULL, ToUInt64AutoBase("0xffffffffffffffff", 3));
    // One hex digit too many for 64 bits, so the default comes back and not the wrapped value 0.
    EXPECT_EQ(3u, ToUInt64AutoBase("0x10000000000000000", 3));
    EXPECT_EQ(511u, ToUInt64AutoBase("0777", 3));
    EXPECT_EQ(18446744073709551615ULL, ToUInt64AutoBase("18446744073709551615", 3));
}

TEST(TextNumber, UnsignedNegatesModuloAndFailsOutOfRange)
{
    // A minus sign is accepted and wraps: 0 - 1 modulo 2^32 is 4294967295.
    EXPECT_EQ(4294967295u, ToUInt("-1", 0));
    EXPECT_EQ(0u, ToUInt("4294967296", 0));
    EXPECT_EQ(18446744073709551615ULL, ToUInt64("-1", 0));
    EXPECT_EQ(5u, ToUInt64("18446744073709551616", 5));
    bool ok = true;
    EXPECT_EQ(4294967295u, ParseUInt("4294967296", &ok)) << "out of range gives the limit";
    EXPECT_FALSE(ok);
}

TEST(TextNumber, HexDropsTwoCharactersWhenTheSecondIsLowerX)
{
    // The first character is not checked before two are dropped: "1x5" loses "1x" and reads 5. In
    // "x5" the second character is 5, so nothing is dropped and the x fails. "0x" leaves nothing
    // to read and gives the default 9, unlike the empty text, which gives 0.
    const Case<unsigned> cases[] = {
        {"0x1F", 31}, {"0X1F", 31}, {"1F", 31}, {"1x5", 5},     {"x5", 9},
        {"0X", 9},    {"0x", 9},    {"", 0},    {"ff zz", 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, HexToUInt(c.text, 9)) << '"' << c.text << '"';
    EXPECT_EQ(0xDEADBEEFCAFEull, HexToUInt64("0xdeadbeefcafe", 1));
    // The explicit length 7 keeps the NUL and the ff inside the string; built from the bare
    // literal it would already end after 0x12.
    EXPECT_EQ(0x12u, HexToUInt(std::string("0x12\0ff", 7), 9)) << "stops at the NUL";
}

TEST(TextNumber, OctalStopsAtEightAndNine)
{
    EXPECT_EQ(8, OctalToInt("10", 1));
    EXPECT_EQ(7, OctalToInt("78", 1));
    EXPECT_EQ(1, OctalToInt("9", 1));
    EXPECT_EQ(01777777777777777777777ULL, OctalToUInt64("1777777777777777777777", 1));
}

TEST(TextNumber, DoublesReadAsAStreamWould)
{
    // An e after the digits starts an exponent and must be followed by digits, so "5e", "5eV" and
    // "1E+" fail altogether instead of giving 5 or 1. Too large a value fails as well, but too
    // small a one, "1e-400", becomes 0.
    const Case<double> cases[] = {
        {"1.5E-3", 0.0015},
        {"+.5V", 0.5},
        {"", 0},
        {"   ", 9},
        {"inf", 9},
        {"nan", 9},
        {"1e999", 9},
        {"1e-400", 0},
        {"0x1A", 0},
        {"5e", 9},
        {"5eV", 9},
        {"1E+", 9},
        {"1.5E+3Hz", 1500},
        {"-2.5e-0005", -2.5e-5},
        {"1e+005", 1e5},
        {".", 9},
        {"1,5", 1},
        {"-.25", -0.25},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.expected, ToDouble(c.text, 9)) << '"' << c.text << '"';
}

TEST(TextNumber, FloatsAreReadAsFloats)
{
    EXPECT_EQ(2.0f, ToFloat("1e39", 2)) << "beyond float although within double";
    EXPECT_EQ(2.0f, ToFloat("5eV", 2));
    // The space ends the number before the e can be taken for an exponent.
    EXPECT_EQ(5.0f, ToFloat("5 eV", 2));
    EXPECT_EQ(0.1f, ToFloat("0.1", 2));
    EXPECT_EQ(0.0f, ToFloat("", 2));
    bool ok = true;
    EXPECT_EQ(-std::numeric_limits<float>::max(), ParseFloat("-1e39", &ok));
    EXPECT_FALSE(ok);
}

TEST(TextNumber, ParseFormOnlyEverClearsTheFlag)
{
    // Starts false to show that a successful read does not set the flag. A caller sets it to true
    // once before a batch and looks at it after the last call.
    bool ok = false;
    EXPECT_EQ(12, ParseInt("12", &ok));
    EXPECT_FALSE(ok);

    ok = true;
    ParseInt("1", &ok);
    ParseDouble("x", &ok);
    ParseInt("2", &ok);
    EXPECT_FALSE(ok) << "one flag collects several calls";

    ok = true;
    EXPECT_EQ(0, ParseInt("", &ok));
    EXPECT_TRUE(ok) << "an empty text is not a failure";
    EXPECT_EQ(0, ParseInt("q", nullptr)) << "a null flag is allowed";
    EXPECT_EQ(std::numeric_limits<int>::max(), ParseInt("99999999999", &ok));
    EXPECT_FALSE(ok);
}

namespace {
// Under these rules "1,5" would read as 1.5 and "1.234" as 1234, so a reader that follows the
// global locale gives itself away below.
struct CommaPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(TextNumber, TheProcessLocaleDoesNotChangeReading)
{
    // Qt applies the user's locale to the C library at start-up; readers must not follow
    // it, nor a global C++ locale with a decimal comma.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    // Where this locale is missing the call changes nothing, and only the C++ locale puts the
    // readers to the test. The old name was copied to a string because a later setlocale may
    // overwrite the returned buffer.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed
    // The new locale owns the facet and deletes it with its last reference.
    const std::locale oldCpp = std::locale::global(std::locale(std::locale(), new CommaPunct));
    EXPECT_DOUBLE_EQ(1.5, ToDouble("1.5", 0));
    EXPECT_DOUBLE_EQ(1.0, ToDouble("1,5", 0));
    EXPECT_EQ(1, ToIntAutoBase("1.234", 0));
    EXPECT_FLOAT_EQ(2.5f, ToFloat("2.5", 0));
    // The C++ locale goes back first: setting a named one also sets the C locale, which the next
    // line then puts right.
    std::locale::global(oldCpp);
    std::setlocale(LC_ALL, oldC.c_str());
}

} // namespace test_textnumber
