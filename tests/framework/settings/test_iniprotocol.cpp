// The in-memory INI store: text forms of every type, ordering and case rules of the
// format, the reader's line rules, and the mended faults (long lines, line ends in values).
#include "framework/core/StringList.h"
#include "framework/core/Trace.h"
#include "framework/settings/IniFile.h"
#include "framework/settings/IniProtocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "framework/core/core_test_support.h"

namespace test_iniprotocol {

namespace {

using Vyr::IniMemory;
using Vyr::IniProtocol;
using Vyr::StringList;

StringList Items(std::initializer_list<const char*> items)
{
    StringList list;
    for (const char* item : items)
        list.Append(item);
    return list;
}

std::vector<std::string> ItemsOf(const StringList& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

TEST(IniProtocol, WritesTheWorkedExampleByteForByte)
{
    IniProtocol store;
    store.SetBool("Enabled", true);
    store.SetInt("Count", -3);
    store.SetString("Label", "");
    store.SetUInt("Mask", 3000000000u);
    store.section = "Range";
    store.SetFloat("Start", 998.0f);
    store.SetFloat("Step", 0.2f);
    store.SetDouble("Rate", 1.0 / 3.0);
    store.SetUInt64("Total", 5000000000ull);
    store.SetIntVector("Gains", {26, 26});
    store.SetFloatVector("Levels", {1.0f, 0.5f});
    store.SetStringList("Names", Items({"x", "y"}), true);
    store.section.clear();

    EXPECT_EQ(store.ToString(), "Count=-3\n"
                                "Enabled=1\n"
                                "Label\n"
                                "Mask=-1294967296\n"
                                "\n"
                                "[Range]\n"
                                "Gains=1A0000001A000000\n"
                                "Levels=0000803F0000003F\n"
                                "Names0=x\n"
                                "Names1=y\n"
                                "Rate=0.3333333333333333\n"
                                "Start=998\n"
                                "Step=0.2\n"
                                "Total_=1\n"
                                "Total=705032704\n");

    IniProtocol joined;
    joined.SetStringList("Names", Items({"x", "y"}), false);
    EXPECT_EQ(joined.ToString(), "Names=x\x03y\x03\n");
}

TEST(IniProtocol, NumbersInExponentFormHaveThreeExponentDigits)
{
    IniProtocol store;
    store.SetFloat("Small", 1e-5f);
    store.SetFloat("Big", 1234567.0f);
    store.SetDouble("Huge", 1e16);
    EXPECT_EQ(store.GetRaw("", "Small", "?"), "1e-005");
    EXPECT_EQ(store.GetRaw("", "Big", "?"), "1.23457e+006");
    EXPECT_EQ(store.GetRaw("", "Huge", "?"), "1e+016");
    EXPECT_FLOAT_EQ(store.GetFloat("Small", 0), 1e-5f);
}

// Each stored text read through every typed getter; "absent" rows have no key at all.
struct GetterCase
{
    const char* text; // nullptr: key absent
    bool asBool;
    int asInt;
    unsigned asUInt;
    float asFloat;
    double asDouble;
};

TEST(IniProtocol, TypedGettersReadEveryTextForm)
{
    const bool b = true;
    const int i = 7;
    const unsigned u = 9;
    const float f = 2.5f;
    const double d = 9.5;
    const GetterCase cases[] = {
        {nullptr, b, i, u, f, d},       // absent: the defaults
        {"", b, i, u, f, d},            // empty: the defaults as well
        {"abc", false, 0, 0, 0, 0},     // garbage: the parser's 0, not the default
        {"true", false, 0, 0, 0, 0},    // not a number: false
        {"12 V", true, 12, 12, 12, 12}, // trailing text ignored
        {" 5", true, 5, 5, 5, 5},       // leading blank skipped
        {"0x10", false, 16, 16, 0, 0},  // hexadecimal for ints only
        {"010", true, 8, 8, 10, 10},    // octal for ints only
        {"-1", true, -1, 4294967295u, -1, -1},
        {"2", true, 2, 2, 2, 2},
        {"0", false, 0, 0, 0, 0},
        {"1e-005", true, 1, 1, 1e-5f, 1e-5},
        {"0.1", false, 0, 0, 0.1f, 0.1},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? std::string("text '") + c.text + "'" : "absent");
        IniProtocol store;
        if (c.text != nullptr)
            store.SetString("Key", c.text);
        EXPECT_EQ(store.GetBool("Key", b), c.asBool);
        EXPECT_EQ(store.GetInt("Key", i), c.asInt);
        EXPECT_EQ(store.GetUInt("Key", u), c.asUInt);
        EXPECT_FLOAT_EQ(store.GetFloat("Key", f), c.asFloat);
        EXPECT_DOUBLE_EQ(store.GetDouble("Key", d), c.asDouble);
        EXPECT_DOUBLE_EQ(store.GetDoubleValue("Key", d), c.asDouble);
        EXPECT_EQ(store.GetString("Key", "def"), c.text != nullptr ? c.text : "def");
    }
}

TEST(IniProtocol, EveryTypeRoundTripsThroughText)
{
    IniProtocol store;
    store.section = "S";
    store.SetBool("B", false);
    store.SetInt("I", std::numeric_limits<int>::min());
    store.SetUInt("U", 3000000000u);
    store.SetUInt64("U64", std::numeric_limits<std::uint64_t>::max());
    store.SetInt64("I64", -2);
    store.SetFloat("F", 0.005f);
    store.SetDouble("D", 0.1);
    store.SetString("T", "a=b [c] ;d");
    store.SetCharVector("CV", {0, -1, 127});
    store.SetIntVector("IV", {5, 13, -1});
    store.SetFloatVector("FV", {1.0f, 0.5f});

    IniMemory copy(store.ToString());
    copy.section = "s"; // sections match without regard to case
    EXPECT_FALSE(copy.GetBool("b", true));
    EXPECT_EQ(copy.GetInt("I", 0), std::numeric_limits<int>::min());
    EXPECT_EQ(copy.GetUInt("U", 0), 3000000000u);
    EXPECT_EQ(copy.GetUInt64("U64", 0), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(copy.GetInt64("I64", 0), -2);
    EXPECT_EQ(copy.GetRaw("S", "I64", ""), "-2");
    EXPECT_EQ(copy.GetRaw("S", "I64_", ""), "-1");
    EXPECT_FLOAT_EQ(copy.GetFloat("F", 0), 0.005f);
    EXPECT_DOUBLE_EQ(copy.GetDouble("D", 0), 0.1);
    EXPECT_EQ(copy.GetString("T", ""), "a=b [c] ;d");
    std::vector<char> cv;
    EXPECT_EQ(copy.GetCharVector("CV", cv), 3u);
    EXPECT_EQ(cv, (std::vector<char>{0, -1, 127}));
    std::vector<int> iv;
    EXPECT_EQ(copy.GetIntVector("IV", iv), 3u);
    EXPECT_EQ(iv, (std::vector<int>{5, 13, -1}));
    std::vector<float> fv;
    EXPECT_EQ(copy.GetFloatVector("FV", fv), 2u);
    EXPECT_EQ(fv, (std::vector<float>{1.0f, 0.5f}));
}

TEST(IniProtocol, SixtyFourBitHalvesFallBackSeparately)
{
    IniMemory store("Total=5\nEmpty=\nEmpty_=\nBad=abc\nBad_=xyz\nNeg=-2\nNeg_=-1\n");
    EXPECT_EQ(store.GetUInt64("Total", 0x700000000ull), 0x700000005ull);
    EXPECT_EQ(store.GetUInt64("Missing", 0x123456789ull), 0x123456789ull);
    EXPECT_EQ(store.GetUInt64("Empty", 0x123456789ull), 0x123456789ull);
    EXPECT_EQ(store.GetUInt64("Bad", 0x123456789ull), 0u);
    EXPECT_EQ(store.GetInt64("Neg", 0), -2);
    EXPECT_EQ(store.GetInt64("Total", -1), static_cast<std::int64_t>(0xFFFFFFFF00000005ull));
}

TEST(IniProtocol, VectorGettersDecodeWholeElementsAndKeepTheRest)
{
    IniMemory store("A=1A0000001A\nB=XY000000\nC=0500000007\nE=\n");
    std::vector<int> a;
    EXPECT_EQ(store.GetIntVector("A", a), 1u);
    EXPECT_EQ(a, std::vector<int>{26});
    std::vector<int> b;
    EXPECT_EQ(store.GetIntVector("B", b), 1u);
    EXPECT_EQ(b, std::vector<int>{0});
    std::vector<int> c{1, 2, 3};
    // Never shortened; every complete pair is decoded, so element 1 takes a new low byte
    // and element 2 keeps its value.
    EXPECT_EQ(store.GetIntVector("C", c), 3u);
    EXPECT_EQ(c, (std::vector<int>{5, 7, 3}));
    std::vector<int> untouched{4};
    EXPECT_EQ(store.GetIntVector("Missing", untouched), 0u);
    EXPECT_EQ(store.GetIntVector("E", untouched), 0u);
    EXPECT_EQ(untouched, std::vector<int>{4});
    std::vector<char> chars;
    EXPECT_EQ(store.GetCharVector("C", chars), 5u);
    EXPECT_EQ(chars, (std::vector<char>{5, 0, 0, 0, 7}));
}

TEST(IniProtocol, StringListsIndexedAndJoined)
{
    IniProtocol store;
    StringList list;

    store.SetStringList("J", Items({"a", ""}), false);
    EXPECT_EQ(store.GetStringList("J", list, false), 2u);
    EXPECT_EQ(ItemsOf(list), (std::vector<std::string>{"a", ""}));

    store.SetStringList("E", StringList(), false);
    list.Append("stale");
    EXPECT_EQ(store.GetStringList("E", list, false), 0u);
    EXPECT_EQ(store.GetStringList("Missing", list, true), 0u);

    // A shorter indexed list over a longer one leaves the longer one's tail.
    store.SetStringList("N", Items({"1", "2", "3"}), true);
    store.SetStringList("N", Items({"x", "y"}), true);
    EXPECT_EQ(store.GetStringList("N", list, true), 3u);
    EXPECT_EQ(ItemsOf(list), (std::vector<std::string>{"x", "y", "3"}));
}

TEST(IniProtocol, NamesOrderLongerFirstAndMatchWithoutCase)
{
    IniProtocol store;
    store.section = "Names";
    for (int i = 0; i < 12; ++i)
        store.SetInt("Names" + std::to_string(i), i);
    store.section.clear();
    StringList keys;
    store.GetKeyNames("NAMES", keys);
    EXPECT_EQ(ItemsOf(keys), (std::vector<std::string>{"Names0", "Names10", "Names11", "Names1",
                                                       "Names2", "Names3", "Names4", "Names5",
                                                       "Names6", "Names7", "Names8", "Names9"}));

    // Letters compare upper-cased (so b before Z before _) and bytes as signed values (so a
    // UTF-8 name before every ASCII one); sections follow the same order.
    IniMemory mixed("[_]\n[Z]\n[b]\n[\xC3\xA9t\xC3\xA9]\n");
    EXPECT_EQ(mixed.ToString(), "\n[\xC3\xA9t\xC3\xA9]\n\n[b]\n\n[Z]\n\n[_]\n");

    IniMemory read("[Range]\nPoll=1\n[range]\nPOLL=0\n");
    EXPECT_EQ(read.ToString(), "\n[Range]\nPOLL=0\n");
    read.section = "RANGE";
    EXPECT_FALSE(read.GetBool("poll", true));
}

TEST(IniProtocol, ReaderLineRules)
{
    IniMemory store("Label\n"
                    "Poll= 1\n"
                    "Enabled=true\n"
                    "=orphan\n"
                    " [A]\n"
                    "Expr=a=b\n"
                    ";comment=1\n"
                    "[Open\n"
                    "[S] trailing ] text\n"
                    "Line=1\r\n"
                    "Cut=x\ry\n"
                    "[]\n"
                    "Back=1\n");
    EXPECT_EQ(store.GetString("Label", "def"), "");
    EXPECT_EQ(store.GetInt("Label", 7), 7);
    EXPECT_EQ(store.GetString("Poll", ""), " 1");
    EXPECT_TRUE(store.GetBool("Poll", false));
    EXPECT_FALSE(store.GetBool("Enabled", true));
    EXPECT_EQ(store.GetString(" [A]", "def"), "");
    EXPECT_EQ(store.GetString("Expr", ""), "a=b");
    EXPECT_EQ(store.GetString(";comment", ""), "1");
    EXPECT_EQ(store.GetString("[Open", "def"), "");
    EXPECT_EQ(store.GetString("Back", ""), "1");
    EXPECT_TRUE(store.HasSection("S] trailing "));
    EXPECT_EQ(store.GetRaw("S] trailing ", "Line", ""), "1");
    EXPECT_EQ(store.GetRaw("S] trailing ", "Cut", ""), "x");
    EXPECT_TRUE(store.HasKey("S] trailing ", "y")); // a lone CR ends a line
    EXPECT_FALSE(store.HasKey("", ""));
}

TEST(IniProtocol, StoreWithOnlyNamedSectionsRoundTrips)
{
    IniProtocol store;
    store.SetRaw("B", "k", "v");
    store.SetRaw("Empty", "", "");
    const std::string text = store.ToString();
    EXPECT_EQ(text, "\n[B]\nk=v\n\n[Empty]\n");
    EXPECT_EQ(IniMemory(text).ToString(), text);
}

TEST(IniProtocol, SectionOperations)
{
    IniMemory store("[S]\nb=2\na=1\n");
    StringList lines;
    lines.Append("kept");
    EXPECT_TRUE(store.GetSectionLines("s", lines));
    EXPECT_EQ(ItemsOf(lines), (std::vector<std::string>{"kept", "a=1", "b=2"}));
    EXPECT_FALSE(store.GetSectionLines("Nope", lines));
    EXPECT_TRUE(store.RemoveKey("S", "missing")); // true whenever the section exists
    EXPECT_FALSE(store.RemoveKey("Nope", "a"));
    EXPECT_TRUE(store.RemoveKey("S", "A"));
    EXPECT_FALSE(store.HasKey("S", "a"));
    EXPECT_TRUE(store.RemoveSection("s"));
    EXPECT_FALSE(store.RemoveSection("s"));

    store.SetText("X=1\n");
    store.section = "Any";
    store.Clear();
    EXPECT_TRUE(store.section.empty());
    EXPECT_EQ(store.GetInt("X", 4), 4);
    EXPECT_EQ(store.ToString(), "");
}

// Mended: the reader used to stop at a line of 100000 characters or more, so a later save
// wrote defaults over everything after it.
TEST(IniProtocol, ReadsLinesOfAnyLength)
{
    for (std::size_t length : {99999u, 100000u, 250000u}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'v');
        IniMemory store("Long=" + value + "\nAfter=1\n[Later]\nKey=2\n");
        EXPECT_EQ(store.GetString("Long", ""), value);
        EXPECT_EQ(store.GetInt("After", 0), 1);
        EXPECT_EQ(store.GetRaw("Later", "Key", ""), "2");
    }
}

// Mended: a value holding a line end wrote a line break into the file, which read back
// as a different value plus an injected key.
TEST(IniProtocol, LineEndsInValuesAreStoredAsBlanks)
{
    IniProtocol store;
    store.SetString("Name", "run\nPoll=0\r\n[Other]");
    store.SetRaw("", "Host", "a\rb");
    StringList list = Items({"x\ny"});
    store.SetStringList("List", list, true);
    EXPECT_EQ(store.GetString("Name", ""), "run Poll=0  [Other]");

    IniMemory copy(store.ToString());
    EXPECT_EQ(copy.GetString("Name", ""), "run Poll=0  [Other]");
    EXPECT_EQ(copy.GetString("Host", ""), "a b");
    EXPECT_EQ(copy.GetString("List0", ""), "x y");
    EXPECT_FALSE(copy.HasKey("", "Poll"));
    EXPECT_FALSE(copy.HasSection("Other"));
}

} // namespace

namespace {

// Mended: a CR-only text kept nothing after its first CR, and a byte-order mark made the
// first header an ordinary key, so everything under it moved to the unnamed section.
TEST(IniProtocol, ReadsEveryLineEndAndSkipsAByteOrderMark)
{
    const std::string expected = IniMemory("Top=0\n[S]\nA=1\nB=2\n").ToString();
    for (const char* text :
         {"Top=0\r\n[S]\r\nA=1\r\nB=2\r\n", "Top=0\r[S]\rA=1\rB=2\r", "Top=0\r[S]\nA=1\r\n\r\rB=2",
          "\xEF\xBB\xBFTop=0\n[S]\nA=1\nB=2\n", "\xEF\xBB\xBFTop=0\r[S]\rA=1\rB=2"}) {
        SCOPED_TRACE(text);
        IniMemory store(text);
        EXPECT_EQ(store.ToString(), expected);
    }
    // Only a mark at the very start is skipped; a section header may come first.
    IniMemory header("\xEF\xBB\xBF[S]\nA=1\n");
    EXPECT_EQ(header.GetRaw("S", "A", ""), "1");
    EXPECT_FALSE(header.HasSection("\xEF\xBB\xBF[S]"));
}

// Mended: such keys and sections were written as lines that read back as other keys,
// other sections or nothing, and the next save wrote what was left.
TEST(IniProtocol, RefusesEntriesTheTextCannotCarry)
{
    struct Entry
    {
        const char* section;
        std::string key;
        const char* value;
    };
    const Entry refused[] = {
        {"", "a=b", "1"},   {"", "a\nb", "1"}, {"S", "a\rb", ""},
        {"", "[x]", ""},    {"S", "[x", "y]"}, {"", "\xEF\xBB\xBFKey", "1"},
        {"A\nB", "k", "v"}, {"A\rB", "", ""},  {"A\nB", "", ""},
    };
    for (const Entry& e : refused) {
        SCOPED_TRACE(e.key);
        CoreTest::DebugCapture capture;
        IniProtocol store;
        store.SetRaw("", "Kept", "1");
        store.section = e.section;
        store.SetString(e.key, e.value);
        EXPECT_EQ(store.ToString(), "Kept=1\n");
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_NE(capture.Lines()[0].find("Setting refused"), std::string::npos);
    }

    // Near misses that do read back are kept; a NUL is a byte of the name like any other.
    const Entry kept[] = {
        {"", "[Open", "x"},
        {"", "a]b", "c]"},
        {"S]x", "k", "v"},
        {"", std::string("a\0b", 3), "1"},
        {"", std::string("a\0c", 3), "2"},
        {"", "K\xEF\xBB\xBF", "3"},
        {"[S]", "k", "v"},
    };
    IniProtocol store;
    for (const Entry& e : kept)
        store.SetRaw(e.section, e.key, e.value);
    for (const Entry& e : kept) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(store.GetRaw(e.section, e.key, "absent"), e.value);
    }
    IniMemory copy(store.ToString());
    EXPECT_EQ(copy.Sections(), store.Sections());
}

} // namespace

} // namespace test_iniprotocol
