// The JSON store: what each setter puts into the tree (checked through a separate
// JSONConfiguration reading the written text), reading it back, and file handling.
#include "framework/core/StringList.h"
#include "framework/core/Trace.h"
#include "framework/settings/JsonProtocol.h"
#include "platform/os.h"

#include <Poco/Exception.h>
#include <Poco/Util/JSONConfiguration.h>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "framework/core/core_test_support.h"

namespace test_jsonprotocol {

namespace {

using Vyr::JsonFile;
using Vyr::JsonProtocol;
using Vyr::StringList;

// Parses the written text with a plain JSONConfiguration, so the checks do not depend on the
// store's own getters. The AutoPtr takes over the new object without adding a reference.
Poco::AutoPtr<Poco::Util::JSONConfiguration> Reparse(JsonProtocol& store)
{
    std::stringstream text;
    EXPECT_TRUE(store.Write(text));
    Poco::AutoPtr<Poco::Util::JSONConfiguration> config(new Poco::Util::JSONConfiguration);
    config->load(text);
    return config;
}

// Stores one value per key through the different setters. The section is set first to show that it
// has no effect on where keys go, and cleared at the end so that callers start without one.
void Fill(JsonProtocol& store)
{
    store.section = "Ignored";
    store.SetBool("Flag", true);
    store.SetInt("Count", -3);
    store.SetUInt("Mask", 5);
    store.SetUInt64("Total", 5000000000ull);
    store.SetInt64("Offset", -2);
    store.SetFloat("Step", 0.2f);
    store.SetDouble("Rate", 0.125);
    store.SetDoubleValue("Other", 2.5);
    store.SetString("Label", "a \"quoted\"\nline");
    // Elements are stored as booleans, so 5 becomes true and later reads back as 1.
    store.SetCharVector("Bits", {0, 5});
    store.SetIntVector("Gains", {26, 27});
    store.SetFloatVector("Levels", {1.0f, 0.5f});
    store.SetDoubleVector("Doubles", {0.25, -1.0});
    StringList names;
    names.Append("x");
    names.Append("y");
    store.SetStringList("Names", names, true);
    // Writes only a Data array, whereas SetStringList above puts a Size beside its Data.
    store.SetStringData("Data", {"p", "q"});
    store.section.clear();
}

TEST(JsonProtocol, SettersWriteTheTypesOfTheFormat)
{
    JsonProtocol store;
    Fill(store);
    const auto config = Reparse(store);

    EXPECT_TRUE(config->getBool("Flag"));
    EXPECT_EQ(config->getInt("Count"), -3);
    EXPECT_EQ(config->getString("Mask"), "5");
    EXPECT_EQ(config->getString("Total"), "5000000000");
    EXPECT_EQ(config->getString("Offset"), "-2");
    // As a double, 0.2f is about 0.200000003, hence the tolerance. Values such as 0.125 and 0.5
    // are exact in binary and can be compared directly.
    EXPECT_NEAR(config->getDouble("Step"), 0.2, 1e-7);
    EXPECT_EQ(config->getDouble("Rate"), 0.125);
    EXPECT_EQ(config->getString("Label"), "a \"quoted\"\nline");
    EXPECT_FALSE(config->getBool("Bits[0]"));
    EXPECT_TRUE(config->getBool("Bits[1]"));
    EXPECT_EQ(config->getInt("Gains[1]"), 27);
    EXPECT_EQ(config->getDouble("Levels[1]"), 0.5);
    EXPECT_EQ(config->getDouble("Doubles[1]"), -1.0);
    EXPECT_EQ(config->getInt("Names.Size"), 2);
    EXPECT_EQ(config->getString("Names.Data[1]"), "y");
    EXPECT_EQ(config->getString("Data.Data[0]"), "p");
    EXPECT_FALSE(config->has("Data.Size"));
    EXPECT_FALSE(config->has("Ignored"));
}

TEST(JsonProtocol, RoundTripsThroughTextWhateverTheSection)
{
    JsonProtocol source;
    Fill(source);
    std::stringstream text;
    source.Write(text);

    JsonProtocol store;
    store.Read(text);
    // A section that was not used for writing: the lookups below still find their keys at the top
    // level.
    store.section = "Elsewhere";
    EXPECT_TRUE(store.GetBool("Flag", false));
    EXPECT_EQ(store.GetInt("Count", 0), -3);
    EXPECT_EQ(store.GetUInt("Mask", 0), 5u);
    EXPECT_EQ(store.GetInt("Mask", 0), 5); // a number stored as text still reads as int
    EXPECT_EQ(store.GetUInt64("Total", 0), 5000000000ull);
    EXPECT_EQ(store.GetInt64("Offset", 0), -2);
    EXPECT_FLOAT_EQ(store.GetFloat("Step", 0), 0.2f);
    EXPECT_EQ(store.GetDouble("Rate", 0), 0.125);
    EXPECT_EQ(store.GetDoubleValue("Other", 0), 2.5);
    EXPECT_EQ(store.GetString("Label", ""), "a \"quoted\"\nline");
    EXPECT_EQ(store.GetInt("Missing", 7), 7);

    std::vector<char> bits(2, 9);
    EXPECT_EQ(store.GetCharVector("Bits", bits), 2u);
    EXPECT_EQ(bits, (std::vector<char>{0, 1}));
    std::vector<int> gains(3, -1); // the third element is not in the tree and stays
    // The result is the size of the caller's vector, not the number of elements found: 3 here
    // although two are stored, and 0 for the empty vector below, which is not grown.
    EXPECT_EQ(store.GetIntVector("Gains", gains), 3u);
    EXPECT_EQ(gains, (std::vector<int>{26, 27, -1}));
    std::vector<int> none;
    EXPECT_EQ(store.GetIntVector("Gains", none), 0u);
    EXPECT_TRUE(none.empty());
    std::vector<float> levels(2);
    store.GetFloatVector("Levels", levels);
    EXPECT_EQ(levels, (std::vector<float>{1.0f, 0.5f}));
    std::vector<double> doubles(2);
    store.GetDoubleVector("Doubles", doubles);
    EXPECT_EQ(doubles, (std::vector<double>{0.25, -1.0}));

    StringList names;
    EXPECT_EQ(store.GetStringList("Names", names, false), 2u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(store.GetStringList("Absent", names, true), 0u);
    std::vector<std::string> data{"first"};
    // Takes the path of the array itself and appends to what the vector already holds, while the
    // numeric getters above fill existing elements in place.
    store.GetStringArray("Data.Data", data);
    EXPECT_EQ(data, (std::vector<std::string>{"first", "p", "q"}));
}

TEST(JsonProtocol, ConversionErrorsReachTheCaller)
{
    JsonProtocol store;
    store.SetString("Text", "abc");
    // The default serves only for a missing key. A value that is present but cannot be converted
    // throws instead.
    EXPECT_THROW(store.GetInt("Text", 0), Poco::Exception);
    EXPECT_THROW(store.GetBool("Text", false), Poco::Exception);
}

TEST(JsonProtocol, ListCountBeyondTheItemsStopsAtTheFirstMissingOne)
{
    JsonProtocol store;
    // Size claims far more items than Data has, and more than a signed 32-bit int can hold.
    // Reading ends at index 1, the first missing item, so the result is 1 and there are no
    // billions of lookups.
    std::istringstream text(R"({"Names": {"Size": 4000000000, "Data": ["a"]}})");
    store.Read(text);
    StringList names;
    EXPECT_EQ(store.GetStringList("Names", names, true), 1u);
}

TEST(JsonProtocol, ClearEmptiesTheTree)
{
    JsonProtocol store;
    store.SetInt("A", 1);
    store.section = "S";
    store.Clear();
    EXPECT_TRUE(store.section.empty());
    EXPECT_FALSE(store.Configuration().has("A"));
}

// Mended: NaN and infinities were written as bare words and invalid UTF-8 as it was, so
// the next load failed and every value of the file was lost.
TEST(JsonProtocol, RefusesWhatJsonTextCannotCarry)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    StringList badList;
    badList.Append("ok");
    badList.Append("\xff");
    // Each case is a label and one setter call that must be refused. In UTF-8, \xc0\x80 spells NUL
    // in two bytes where one is enough, \xed\xa0\x80 is U+D800, \xf4\x90\x80\x80 is U+110000 and
    // \xe2\x82 lacks its third byte. The key with a NUL is given its length, because a plain
    // literal would end at the NUL.
    const std::pair<const char*, std::function<void(JsonProtocol&)>> refused[] = {
        {"NaN", [&](JsonProtocol& s) { s.SetDouble("V", nan); }},
        {"infinity", [&](JsonProtocol& s) { s.SetDoubleValue("V", inf); }},
        {"minus infinity", [&](JsonProtocol& s) { s.SetDouble("V", -inf); }},
        {"float NaN", [&](JsonProtocol& s) { s.SetFloat("V", float(nan)); }},
        {"float vector",
         [&](JsonProtocol& s) {
             // One bad element refuses the whole call, so the valid 1.0 ahead of it is not stored
             // either.
             s.SetFloatVector("V", {1.0f, float(inf)});
         }},
        {"double vector", [&](JsonProtocol& s) { s.SetDoubleVector("V", {nan}); }},
        {"stray byte", [](JsonProtocol& s) { s.SetString("V", "a\xff"); }},
        {"overlong", [](JsonProtocol& s) { s.SetString("V", "\xc0\x80"); }},
        {"surrogate", [](JsonProtocol& s) { s.SetString("V", "\xed\xa0\x80"); }},
        {"past U+10FFFF", [](JsonProtocol& s) { s.SetString("V", "\xf4\x90\x80\x80"); }},
        {"cut short", [](JsonProtocol& s) { s.SetString("V", "\xe2\x82"); }},
        {"key", [](JsonProtocol& s) { s.SetInt("V\xfe", 1); }},
        {"key with a NUL", [](JsonProtocol& s) { s.SetBool(std::string("V\0W", 3), true); }},
        {"list item", [&](JsonProtocol& s) { s.SetStringList("V", badList, true); }},
        {"data item", [](JsonProtocol& s) { s.SetStringData("V", {"\x80"}); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        CoreTest::DebugCapture capture;
        JsonProtocol store;
        // An accepted value goes in first, so comparing the text also shows that a refusal leaves
        // earlier settings alone. It must trace nothing itself, as the single line expected below
        // belongs to the refusal.
        store.SetInt("Kept", 1);
        const std::string before = store.ToString();
        c.second(store);
        EXPECT_EQ(store.ToString(), before);
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_NE(capture.Lines()[0].find("Setting refused"), std::string::npos);
    }

    // What JSON does carry is kept and reads back as stored.
    JsonProtocol store;
    // The accepted side of the same limits: U+FFFF, a four-byte character, control characters, the
    // last code point U+10FFFF, and a NUL, which a value may contain although a key may not. The
    // length 3 keeps the part after the NUL.
    const std::string texts[] = {"\xef\xbf\xbf", "\xf0\x9f\x98\x80", "\x01\x1f", "\xf4\x8f\xbf\xbf",
                                 std::string("a\0b", 3)};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        store.SetString("T" + std::to_string(i), texts[i]);
    // The text needs enough digits for each number to parse back to an equal double, from the
    // largest finite value down to the smallest subnormal one.
    const double numbers[] = {DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -0.0, 1e-300};
    for (std::size_t i = 0; i < std::size(numbers); ++i)
        store.SetDouble("N" + std::to_string(i), numbers[i]);
    std::istringstream text(store.ToString());
    JsonProtocol copy;
    std::string error;
    ASSERT_TRUE(copy.TryRead(text, error)) << error;
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(copy.GetString("T" + std::to_string(i), "absent"), texts[i]) << i;
    for (std::size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(copy.GetDouble("N" + std::to_string(i), 7.0), numbers[i]) << i;
}

// Gives each test its own temporary folder and gathers the debug output in traced, so that tests
// can count the lines and check their wording.
class JsonFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Level and sink are global, so the previous ones are kept for TearDown. The new sink
        // captures this and must not stay installed longer than the fixture lives.
        previousLevel = Vyr::Trace::GetGlobalLevel();
        Vyr::Trace::SetGlobalLevel(5);
        previousSink = Vyr::Platform::SetDebugSink(
            [this](const std::string& text) { traced.push_back(text); });
    }
    void TearDown() override
    {
        // Done here, while the members still exist, so that no later output reaches a traced
        // vector that is gone.
        Vyr::Platform::SetDebugSink(previousSink);
        Vyr::Trace::SetGlobalLevel(previousLevel);
    }
    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = QDir(dir.path()).filePath(name).toStdString();
        std::ofstream(path) << text;
        return path;
    }

    QTemporaryDir dir;
    std::vector<std::string> traced;
    Vyr::Platform::DebugSink previousSink;
    int previousLevel = 0;
};

TEST_F(JsonFileTest, SavesAndLoadsTheTree)
{
    const std::string path = QDir(dir.path()).filePath("s.json").toStdString();
    {
        // The last argument makes the destructor write the tree, so the file appears only at the
        // end of this block. That the file is absent at construction is not an error and traces
        // nothing.
        JsonFile file(path, false, 100000, true);
        file.SetInt("A", 4);
        file.SetIntVector("V", {1, 2});
    }
    JsonFile again(path);
    EXPECT_EQ(again.GetInt("A", 0), 4);
    std::vector<int> v(2);
    again.GetIntVector("V", v);
    EXPECT_EQ(v, (std::vector<int>{1, 2}));
    EXPECT_TRUE(traced.empty());

    // With true as the second argument the file is not loaded, so A gives the default 0 although
    // the file holds 4.
    JsonFile noLoad(path, true);
    EXPECT_EQ(noLoad.GetInt("A", 0), 0);
}

TEST_F(JsonFileTest, SyntaxErrorIsTracedAndLeavesTheTreeEmpty)
{
    // The text breaks off after a complete member, and A must not survive from the part already
    // read.
    JsonFile file(Write("bad.json", "{\"A\": 1,"));
    EXPECT_FALSE(file.Configuration().has("A"));
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].rfind("JSON Syntax is invalid. -- ", 0), 0u) << traced[0];
}

// Mended: a number the library cannot hold ("1e999", a 30-digit integer) threw out of the
// constructor instead of being reported like any other syntax error.
TEST_F(JsonFileTest, EveryParseFailureIsCaughtAndTraced)
{
    // Besides cut-off syntax these are numbers out of range, a lone surrogate escape, a byte that
    // is not UTF-8, the bare word NaN, a document that is just a number, and empty text.
    const char* documents[] = {"{\"A\": 1,",
                               "{\"A\": 1e999}",
                               "{\"A\": 123456789012345678901234567890}",
                               "{\"A\": -123456789012345678901234567890}",
                               "{\"A\": \"\\ud800\"}",
                               "{\"A\": \"\xff\"}",
                               "{\"A\": NaN}",
                               "1",
                               ""};
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        traced.clear();
        std::unique_ptr<JsonFile> file;
        ASSERT_NO_THROW(file = std::make_unique<JsonFile>(Write("bad.json", document)));
        EXPECT_FALSE(file->Configuration().has("A"));
        // Reads the same file a second time. It returns false and traces one more line, which
        // makes 2 with the one from the constructor.
        EXPECT_FALSE(file->Load());
        ASSERT_EQ(traced.size(), 2u);
        EXPECT_EQ(traced[0].rfind("JSON Syntax is invalid. -- ", 0), 0u) << traced[0];
    }
}

// Mended: after a load that failed, saving (or the save on destruction) wrote only the
// keys set since, and the file's settings were gone for good.
TEST_F(JsonFileTest, AFileThatDidNotLoadIsKeptBesideBeforeASave)
{
    const std::string path = QDir(dir.path()).filePath("s.json").toStdString();
    // The second document is valid JSON but an array, so it cannot fill the tree and is kept aside
    // like the two that do not parse.
    const std::string documents[] = {"{\"Gain\": 5, \"Bad\": 1e999}", "[1, 2]",
                                     "{\"Gain\": 5, \"Text\": \"\xff\"}"};
    for (std::size_t round = 0; round < std::size(documents); ++round) {
        SCOPED_TRACE(round);
        Write("s.json", documents[round]);
        {
            // The load fails here, and the destructor saves. That save first puts the old file
            // aside and then writes a new one holding New, so the checks have to wait until this
            // block has ended.
            JsonFile file(path, false, 100000, true);
            file.SetInt("New", 1);
        }
        // Earlier copies are not overwritten: round 0 expects s.json.invalid, round 1
        // s.json.invalid.1 and round 2 s.json.invalid.2.
        const std::string aside =
            path + ".invalid" + (round == 0 ? "" : "." + std::to_string(round));
        std::ifstream kept(aside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), documents[round]);
        JsonFile saved(path);
        EXPECT_EQ(saved.GetInt("New", 0), 1);
        EXPECT_NE(std::find_if(traced.begin(), traced.end(),
                               [&](const std::string& t) {
                                   return t.find("kept as " + aside) != std::string::npos;
                               }),
                  traced.end());
    }

    // A file that loaded is saved over as before, and only one copy is ever kept.
    traced.clear();
    {
        // This file loads, so neither Save puts anything aside and the folder still has the three
        // copies from the loop.
        JsonFile file(path, false, 100000, false);
        file.SetInt("More", 2);
        EXPECT_TRUE(file.Save());
        EXPECT_TRUE(file.Save());
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"s.json.invalid*"}).size(), 3);
    EXPECT_TRUE(traced.empty());

    Write("s.json", "{");
    JsonFile file(path, false, 100000, false);
    // The first Save puts the broken file aside. The second finds the file the first one wrote and
    // adds no copy, so the count goes from 3 to 4.
    EXPECT_TRUE(file.Save());
    EXPECT_TRUE(file.Save());
    EXPECT_EQ(QDir(dir.path()).entryList({"s.json.invalid*"}).size(), 4);
}

TEST_F(JsonFileTest, TopLevelArrayLeavesTheTreeEmpty)
{
    JsonFile file(Write("array.json", "[1, 2]"));
    // Comparing with the text of a new store shows that nothing of the array came through. Unlike
    // a syntax error, a document of the wrong kind is not traced on loading.
    std::ostringstream loaded, empty;
    file.Write(loaded);
    JsonProtocol().Write(empty);
    EXPECT_EQ(loaded.str(), empty.str());
    EXPECT_TRUE(traced.empty());
}

TEST_F(JsonFileTest, FailedSaveIsReported)
{
    // Loading is skipped, so the single traced line comes from the failed Save, which returns
    // false instead of throwing.
    JsonFile file(QDir(dir.path()).filePath("no/folder/s.json").toStdString(), true);
    file.SetInt("A", 1);
    EXPECT_FALSE(file.Save());
    EXPECT_FALSE(file.LastError().empty());
    EXPECT_EQ(traced.size(), 1u);
}

} // namespace

} // namespace test_jsonprotocol
