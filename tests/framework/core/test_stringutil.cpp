/*
 * Table-driven checks of small text helpers: trimming, ASCII case mapping, control-byte detection,
 * case-insensitive comparison, hex conversion, quoting and unit stripping. The tables concentrate
 * on edge cases such as empty text, embedded NULs and bytes above 0x7F, where a change of behavior
 * is easy to miss. Several expected results look odd but are the contract that callers get, so a
 * changed table entry means changed behavior for them.
 */
#include "framework/core/StringUtil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_stringutil {

using namespace Vyr;

namespace {
struct TextCase
{
    std::string in;
    std::string out;
};
} // namespace

TEST(StringUtil, TrimmingKeepsTheFirstByteOnTheRight)
{
    // Control bytes and 0x7F are trimmed like blanks, but bytes from 0x80 up are kept, so a UTF-8
    // micro sign at the start survives.
    const TextCase trim[] = {
        {" \t 1.5\r\n", "1.5"},     {"   ", ""}, {"", ""}, {"x", "x"}, {"\x01\x7F ok \x1F", "ok"},
        {"\xC2\xB5V ", "\xC2\xB5V"}};
    for (const auto& c : trim)
        EXPECT_EQ(c.out, Trim(c.in)) << '"' << c.in << '"';
    // TrimRight never removes the first byte, so a text of blanks keeps one, while Trim and
    // TrimLeft reduce it to nothing.
    EXPECT_EQ(" ", TrimRight("   "));
    EXPECT_EQ(" ", TrimRight(" "));
    EXPECT_EQ(" a", TrimRight(" a \n"));
    EXPECT_EQ("a \n", TrimLeft(" \va \n"));
    EXPECT_EQ("", TrimLeft(" \t"));
    EXPECT_EQ("COM1", StripTrailingNuls(std::string("COM1\0\0", 6)));
    // StripTrailingNuls also spares the first byte: one NUL or three NULs both end as a single
    // NUL, and only empty text gives an empty result.
    EXPECT_EQ(std::string(1, '\0'), StripTrailingNuls(std::string(1, '\0')));
    EXPECT_EQ(std::string(1, '\0'), StripTrailingNuls(std::string(3, '\0')));
    EXPECT_EQ("", StripTrailingNuls(""));
    EXPECT_EQ(std::string("a\0b", 3), StripTrailingNuls(std::string("a\0b\0", 4)));
}

TEST(StringUtil, CaseMappingTouchesAsciiOnly)
{
    // Bytes of multi-byte UTF-8 characters must pass through untouched. Mapping them one at a time
    // under some locale could corrupt the character.
    EXPECT_EQ("FREQ 1.5\xC3\xA9", ToUpper("Freq 1.5\xC3\xA9"));
    EXPECT_EQ("abc\xC3\x89z", ToLower("AbC\xC3\x89Z"));
    EXPECT_EQ("500 \xC2\xB5V", ToUpper("500 \xC2\xB5v"));
    // Every byte: the letters move by 32, everything else, 0x80-0xFF included, stays.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c, AsciiUpper(c)) << b;
        EXPECT_EQ(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c, AsciiLower(c)) << b;
    }
}

TEST(StringUtil, CommandBreaksAndControlBytes)
{
    // The two checks differ in reach. Line feed, carriage return and semicolon count for both,
    // while tab, NUL and 0x7F count only for HasControlOrSemicolon.
    struct Case
    {
        std::string text;
        bool commandBreak;
        bool controlOrSemicolon;
        // Escaping goes by printability, not by the two flags: a semicolon stays as it is, while
        // the micro sign raises neither flag but is still written as \xC2\xB5.
        const char* escaped;
    };
    const Case cases[] = {
        {"", false, false, ""},
        {"(@101:105)", false, false, "(@101:105)"},
        {"VOLT 1\n*RST", true, true, "VOLT 1\\n*RST"},
        {"a\rb", true, true, "a\\rb"},
        {"1;*RST", true, true, "1;*RST"},
        {"tab\there", false, true, "tab\\there"},
        {std::string("nul\0", 4), false, true, "nul\\x00"},
        {"del\x7F", false, true, "del\\x7F"},
        {"\xC2\xB5V", false, false, "\\xC2\\xB5V"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.commandBreak, HasCommandBreak(c.text)) << EscapeControls(c.text);
        EXPECT_EQ(c.controlOrSemicolon, HasControlOrSemicolon(c.text)) << EscapeControls(c.text);
        EXPECT_EQ(c.escaped, EscapeControls(c.text));
    }
}

TEST(StringUtil, CaseInsensitiveComparisons)
{
    struct Case
    {
        const char* a;
        const char* b;
        int result;
    };
    // Results are exactly -1, 0 or 1. When one text begins with the other, the longer sorts first,
    // so "FREQ1" comes before "freq", the reverse of strcmp. The byte 0x80 sorts before "A", as
    // the signed value -128 would.
    const Case noCase[] = {{"Freq", "FREQ", 0}, {"FREQ1", "freq", -1}, {"freq", "FREQ1", 1},
                           {"a", "B", -1},      {"b", "A", 1},         {"ABC", "ab", -1},
                           {"ab", "A", -1},     {"", "", 0},           {"\x80", "A", -1}};
    for (const auto& c : noCase)
        EXPECT_EQ(c.result, CompareNoCase(c.a, c.b)) << c.a << " vs " << c.b;
    EXPECT_EQ(0, ComparePrefixNoCase("FREQ", "frequency"));
    EXPECT_EQ(0, ComparePrefixNoCase("", "anything"));
    EXPECT_EQ(-1, ComparePrefixNoCase("AMPL", "freq"));
    // The limit decides: the first three characters match apart from case, and the fourth, X
    // against y, gives -1.
    EXPECT_EQ(0, CompareNoCaseN("abcX", "ABCy", 3));
    EXPECT_EQ(-1, CompareNoCaseN("abcX", "ABCy", 4));
    EXPECT_EQ(0, CompareNoCaseN("ab", "abcdef", 10)) << "stops at the end of either text";
    // A null text compares like an empty one.
    EXPECT_EQ(0, CompareNoCaseN(nullptr, "", 3));
    // With equal beginnings the length decides, even beyond the limit: in the next check "abc" and
    // "AB" agree in the two characters compared, and the longer still comes first.
    EXPECT_EQ(1, CompareNoCaseLongerFirst("ab", "abc", 5));
    EXPECT_EQ(-1, CompareNoCaseLongerFirst("abc", "AB", 2));
}

TEST(StringUtil, HexEncodingBothWays)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    // Three bytes need six digits; the seventh, zeroed element ends the text whether or not
    // BytesToHex writes a NUL.
    char text[7] = {};
    BytesToHex(bytes, text, 3);
    EXPECT_STREQ("00AB7F", text);
    EXPECT_EQ("00AB7F", BytesToHexString(bytes, 3));
    EXPECT_EQ("", BytesToHexString(nullptr, 3));

    unsigned char back[3] = {1, 1, 1};
    EXPECT_TRUE(HexToBytes("00ab7f", back, 3));
    EXPECT_EQ(0, std::memcmp(bytes, back, 3));

    // Filled with 9 so that untouched bytes can be told from written ones. "00" is decoded, "aZ"
    // is not hex, and the call fails with the later bytes unchanged.
    unsigned char partial[3] = {9, 9, 9};
    EXPECT_FALSE(HexToBytes("00aZ7f", partial, 3));
    EXPECT_EQ(0x00, partial[0]);
    EXPECT_EQ(9, partial[1]) << "only the pairs before the bad one are written";
    EXPECT_FALSE(HexToBytes("00a", partial, 3)) << "a short text fails at its NUL";
    EXPECT_FALSE(HexToBytes(nullptr, partial, 1));
}

TEST(StringUtil, BoundedHexDecodingNeverPassesTheBuffer)
{
    unsigned char buffer[4] = {0, 0, 0, 0};
    // Guard bytes around a two-byte window show any write past its end.
    EXPECT_EQ(2u, HexStringToBytes("0102030405", buffer + 1, 2));
    EXPECT_EQ(0, buffer[0]);
    EXPECT_EQ(1, buffer[1]);
    EXPECT_EQ(2, buffer[2]);
    EXPECT_EQ(0, buffer[3]);
    // Unlike HexToBytes, this function reports how many bytes it wrote and simply stops at a bad
    // pair, so "FFzz01" gives 1 and "01" is never reached.
    EXPECT_EQ(1u, HexStringToBytes("FFzz01", buffer, 4));
    EXPECT_EQ(0xFF, buffer[0]);
    EXPECT_EQ(1u, HexStringToBytes("abc", buffer, 4)) << "a trailing single digit is ignored";
    EXPECT_EQ(0u, HexStringToBytes("", buffer, 4));
    EXPECT_EQ(0u, HexStringToBytes("0102", nullptr, 4));
}

TEST(StringUtil, Quoting)
{
    EXPECT_EQ("'a''b'", QuoteString("a'b", '\''));
    EXPECT_EQ("\"\"", QuoteString("", '"'));
    // A lone quote is dropped and a doubled one inside quotes becomes one. In a''''b the first
    // quote opens, the next two stand for one quote and the fourth closes. A missing opening or
    // closing quote is tolerated.
    const TextCase unquote[] = {{"'''", "'"},  {"'a''b'", "a'b"}, {"ab'", "ab"},
                                {"'ab", "ab"}, {"a''''b", "a'b"}, {"", ""},
                                {"'", ""},     {"plain", "plain"}};
    for (const auto& c : unquote)
        EXPECT_EQ(c.out, UnquoteString(c.in, '\'')) << c.in;
    EXPECT_EQ("a'b", UnquoteString(QuoteString("a'b", '\''), '\''));
}

TEST(StringUtil, StripTrailingUnitCutsAtTheLastUnitByte)
{
    struct Case
    {
        const char* text;
        const char* unit;
        const char* out;
    };
    // Whatever follows the unit is cut with it, so "1.5Hz " loses its blank, while a blank before
    // the unit stays. A partial unit such as "z" or an empty unit changes nothing.
    const Case cases[] = {
        {"10.5Hz", "Hz", "10.5"}, {"10.5 Hz", "Hz", "10.5 "}, {"1.5V", "Hz", "1.5V"},
        {"Hz", "Hz", ""},         {"1.5Hz ", "Hz", "1.5"},    {"1000HZ", "HZ", "1000"},
        {"", "Hz", ""},           {"z", "Hz", "z"},           {"5", "", "5"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.out, StripTrailingUnit(c.text, c.unit)) << c.text << " / " << c.unit;
}

TEST(StringUtil, SmallTransformations)
{
    EXPECT_EQ("data/", AppendSlash("data"));
    EXPECT_EQ("data/", AppendSlash("data/"));
    EXPECT_EQ("", AppendSlash(""));
    // Each blank, tab or line break becomes its own plus, so the tab and line feed together give
    // two.
    EXPECT_EQ("a+b++c+d", SpacesToPlus("a b\t\nc\rd"));
    // Here a run of mixed separators becomes a single one, and runs at either end are dropped.
    // Text made only of separators is the exception and comes back unchanged.
    EXPECT_EQ("a;b;c", NormalizeSeparators("a, b:c", ';'));
    EXPECT_EQ(" , ", NormalizeSeparators(" , ", ';'));
    EXPECT_EQ("1.5;2;3", NormalizeSeparators("\r\n1.5,2\t3\n", ';'));
}

} // namespace test_stringutil
