/*
 * Tests two text containers, StringList and StringVector, which share loading from a file and the
 * progress and completion signals but differ in searching and access. StringList matches loosely
 * and tolerates bad positions, while StringVector compares exactly and throws. The first tests
 * cover joining, splitting, searching and saving in memory or on disk. The LoadFile fixture then
 * writes small files, connects a listener to a container and compares both the items and the exact
 * order of the events raised.
 */
#include "framework/core/StringList.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_stringlist {

using namespace Vyr;

namespace {
StringList ListOf(std::initializer_list<const char*> items)
{
    StringList list;
    for (const char* item : items)
        list.Append(item);
    return list;
}

std::vector<std::string> Items(const StringList& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

using Texts = std::vector<std::string>;
} // namespace

TEST(StringList, JoinEndsWithTheSeparatorAndSplitKeepsEmptyPieces)
{
    const StringList xy = ListOf({"x", "y"});
    // Join puts the separator after each item, the last one included, and the default separator is
    // the byte 0x03. Splitting the result again therefore gives one more item than before, an
    // empty one at the end.
    EXPECT_EQ("x\x03y\x03", xy.JoinDefault());
    EXPECT_EQ("x,y,", xy.Join(","));
    EXPECT_EQ("", StringList().Join(","));

    StringList back;
    back.SplitDefault(xy.JoinDefault());
    EXPECT_EQ((Texts{"x", "y", ""}), Items(back));

    struct Case
    {
        std::string text;
        std::string separator;
        Texts items;
    };
    // Empty text still gives one item, a separator may be longer than one character, and an empty
    // separator leaves the text whole.
    const Case cases[] = {{"", ",", {""}},
                          {"a", ",", {"a"}},
                          {"a,,b", ",", {"a", "", "b"}},
                          {"a<>b<>", "<>", {"a", "b", ""}},
                          {"a,b", "", {"a,b"}}};
    for (const auto& c : cases) {
        // Starts with an old item to show that Split replaces the contents, whereas Tokenize below
        // adds to them.
        StringList list = ListOf({"old"});
        list.Split(c.text, c.separator);
        EXPECT_EQ(c.items, Items(list)) << c.text;
    }
}

TEST(StringList, TokenizeCollapsesDelimitersAndAppends)
{
    StringList list = ListOf({"first"});
    // The result is the size of the whole list, not the number of new tokens: "first" plus "X",
    // "1.5" and "2" makes 4. A run of delimiters counts as one, so ",," adds no empty item.
    EXPECT_EQ(4u, list.Tokenize("X 1.5,,2", "\n\r\t: ,"));
    EXPECT_EQ((Texts{"first", "X", "1.5", "2"}), Items(list));
    EXPECT_EQ(4u, list.Tokenize(" ,:\r\n", "\n\r\t: ,"));
    EXPECT_EQ(5u, list.Tokenize(std::string("a\0b", 3), ","));
    EXPECT_EQ("a", list.At(4)) << "the text is read up to its first NUL";
}

TEST(StringList, TokenizeIsSafeAcrossThreads)
{
    // Each thread splits its own reply; a process-wide tokenizer state would mix them.
    auto work = [](char tag, bool* good) {
        std::ostringstream text;
        for (int i = 0; i < 200; ++i)
            text << tag << i << ", ";
        // Each text ends in ", ", which must not add a 201st item. The loop stops at the first bad
        // round so that a later good one cannot overwrite the result.
        for (int round = 0; round < 200 && *good; ++round) {
            StringList list;
            *good =
                list.Tokenize(text.str(), ", ") == 200 && list.At(199) == tag + std::string("199");
        }
    };
    // Each thread writes only its own flag, and both are read after the joins, so the test itself
    // needs no locking.
    bool a = true, b = true;
    std::thread ta(work, 'a', &a), tb(work, 'b', &b);
    ta.join();
    tb.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
}

TEST(StringList, PositionsAndSearch)
{
    StringList list = ListOf({"AMPL", "FREQUENCY", "x"});
    // The comparison ignores case and covers only the shorter of the two texts. That is why both
    // "freq" and the longer "FREQUENCYX" find "FREQUENCY", and why an empty text matches the first
    // item if there is one.
    EXPECT_EQ(1, list.IndexOf("freq"));
    EXPECT_EQ(1, list.IndexOf("FREQUENCYX"));
    EXPECT_EQ(0, list.IndexOf(""));
    EXPECT_EQ(-1, list.IndexOf("PHASE"));
    EXPECT_EQ(-1, StringList().IndexOf(""));
    // A position past the end reads as empty text, and removing there does nothing.
    EXPECT_EQ("", list.At(5));
    list.RemoveAt(5);
    EXPECT_EQ(3u, list.Count());
    list.RemoveAt(1);
    EXPECT_EQ((Texts{"AMPL", "x"}), Items(list));
    EXPECT_EQ("AMPL", list.PopFront());
    EXPECT_EQ("x", list.PopFront());
    EXPECT_EQ("", list.PopFront()) << "an empty list pops the empty text";
    EXPECT_EQ(0u, list.Count());
}

TEST(StringList, SavesItemsBackToBackOrAsLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("list.txt").toStdString();
    StringList list = ListOf({"a", "bc"});
    ASSERT_TRUE(list.SaveToFile(path));
    std::ifstream in(path, std::ios::binary);
    // Items are written without anything between them, so "a" and "bc" become "abc" and the
    // borders are lost. SaveLinesToFile keeps them by ending each item with a line feed.
    EXPECT_EQ("abc", std::string(std::istreambuf_iterator<char>(in), {}));
    in.close();
    list.SaveLinesToFile(path);
    std::ifstream lines(path, std::ios::binary);
    EXPECT_EQ("a\nbc\n", std::string(std::istreambuf_iterator<char>(lines), {}));
    EXPECT_TRUE(StringList::FileExists(path));
    EXPECT_FALSE(StringList::FileExists(path + ".missing"));
    EXPECT_FALSE(list.SaveToFile(dir.filePath("no/such/dir/x").toStdString()));
    list.SaveLinesToFile(dir.filePath("no/such/dir/x").toStdString());
}

TEST(StringVector, ExactSearchAndCheckedAccess)
{
    StringVector buses;
    for (const char* bus : {"USB", "TCPIP", "GPIB", "ASRL", "PXI", "VXI"})
        buses.Append(bus);
    EXPECT_EQ(6u, buses.Count());
    EXPECT_EQ(3, buses.IndexOf("ASRL"));
    // The search here needs the same case and the full text, unlike the one in StringList.
    EXPECT_EQ(-1, buses.IndexOf("asrl"));
    EXPECT_EQ(-1, buses.IndexOf("ASR"));
    EXPECT_EQ("PXI", buses.At(4));
    EXPECT_THROW(buses.At(6), std::out_of_range);
    // The copy must own its items, since the original is cleared before the copy is read.
    const StringVector copy = buses;
    buses.Clear();
    EXPECT_EQ(0u, buses.Count());
    EXPECT_EQ("VXI", copy.At(5));
}

// Records what a loader reports, in order.
struct LoadListener
{
    std::vector<std::string> seen;
    void Progress(const ProcessProgressEvent& e)
    {
        seen.push_back("p" + std::to_string(e.percent));
    }
    void Complete(const ProcessCompletionEvent& e) { seen.push_back("c" + std::to_string(e.code)); }
};

class LoadFile : public ::testing::Test
{
protected:
    // Returns the full path for the loader. The stream is a temporary that closes at the end of
    // its statement, so the content is on disk before the path is handed out.
    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A template because both containers offer the same two signals. The containers are locals of
    // the test body and are destroyed before the listener, a fixture member.
    template <typename List> void Listen(List& list)
    {
        list.OnProgress.Connect(&listener, &LoadListener::Progress);
        list.OnComplete.Connect(&listener, &LoadListener::Complete);
    }
    QTemporaryDir dir;
    LoadListener listener;
};

TEST_F(LoadFile, LinesWithProgressThenCompletion)
{
    StringList list = ListOf({"old"});
    Listen(list);
    ASSERT_TRUE(list.LoadFromFile(Write("two.txt", "a\nb\n")));
    EXPECT_EQ((Texts{"a", "b", ""}), Items(list));
    // The file has four bytes. After "a" one of them is counted, 25 percent, and after "b" two, 50
    // percent, because line feeds are left out; the end is then reported as 100.
    EXPECT_EQ((Texts{"p25", "p50", "p100", "c0"}), listener.seen);
}

TEST_F(LoadFile, EmptyFileGivesOneEmptyItemAndOnlyCompletion)
{
    StringVector vector;
    vector.Append("old");
    Listen(vector);
    ASSERT_TRUE(vector.LoadFromFile(Write("empty.txt", "")));
    ASSERT_EQ(1u, vector.Count());
    EXPECT_EQ("", vector.At(0));
    EXPECT_EQ((Texts{"c0"}), listener.seen);
}

TEST_F(LoadFile, MissingFileLeavesItemsAndRaisesNothing)
{
    StringList list = ListOf({"keep"});
    // Connected before the load, so the empty record below proves that a failed open raises no
    // completion either.
    Listen(list);
    EXPECT_FALSE(list.LoadFromFile(dir.filePath("missing.txt").toStdString()));
    EXPECT_EQ((Texts{"keep"}), Items(list));
    EXPECT_TRUE(listener.seen.empty());
}

TEST_F(LoadFile, CarriageReturnsBeforeLineFeedsAreDropped)
{
    StringVector vector;
    ASSERT_TRUE(vector.LoadFromFile(Write("crlf.txt", "x\r\ny")));
    ASSERT_EQ(2u, vector.Count());
    EXPECT_EQ("x", vector.At(0));
    EXPECT_EQ("y", vector.At(1));
}

TEST_F(LoadFile, ProgressIsRaisedOnlyWhenThePercentageChanges)
{
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += "l\n";
    StringList list;
    Listen(list);
    ASSERT_TRUE(list.LoadFromFile(Write("long.txt", content)));
    // The line feed after the last line starts one more, empty item, hence 5001.
    EXPECT_EQ(5001u, list.Count());
    // Line feeds are not counted: 0 to 50 percent, then 100 and the completion.
    ASSERT_EQ(53u, listener.seen.size());
    EXPECT_EQ("p0", listener.seen.front());
    EXPECT_EQ("p100", listener.seen[listener.seen.size() - 2]);
    EXPECT_EQ("c0", listener.seen.back());
}

TEST_F(LoadFile, SaveToFileRaisesCompletion)
{
    StringList list = ListOf({"a"});
    Listen(list);
    ASSERT_TRUE(list.SaveToFile(dir.filePath("out.txt").toStdString()));
    EXPECT_EQ((Texts{"c0"}), listener.seen);
}

} // namespace test_stringlist
