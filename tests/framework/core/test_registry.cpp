/*
 * Exercises a hierarchical key and value store through UserRegistry, which acts as a cursor:
 * construction opens the company and product key under Software, and Open, Close, CloseAll and
 * OpenBase then move it. Value reads and writes, and the listing and deleting of sub-keys, act
 * relative to the cursor, so most tests position it before they check anything. The fixture points
 * the store's root at a temporary directory before each test body and resets it afterwards,
 * because the root is shared by the whole process. The last two tests work as a pair: one launches
 * this same executable as a child process that runs the other against the same root.
 */
#include "framework/core/Registry.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_registry {

using namespace Vyr;
namespace Reg = Vyr::Platform::Registry;

namespace {
// Copies the list into a vector so that one comparison checks the count, the order and the text of
// the items together.
std::vector<std::string> Items(const StringList& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}
} // namespace

// Each test gets an empty store under a temporary root.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a root
        // that could not be created.
        ASSERT_TRUE(dir.isValid());
        Reg::SetRoot(dir.path().toStdString());
    }
    // Runs before the fixture's members are destroyed, so the root is changed while the temporary
    // directory still exists.
    void TearDown() override { Reg::SetRoot(""); }
    QTemporaryDir dir;
};

TEST_F(RegistryTest, ConstructionCreatesTheProductKey)
{
    UserRegistry reg("Visa", "Vyr Solutions");
    EXPECT_EQ("HKEY_CURRENT_USER\\Software\\Vyr Solutions\\Visa\\", reg.CurrentPath());
    EXPECT_NE(nullptr, reg.CurrentHandle());
    // The same names in another case must lead to the existing keys. If they made new ones, the
    // listing of Software below would hold two companies; it holds one, in the spelling used
    // first.
    UserRegistry again("visa", "VYR SOLUTIONS");
    // CloseAll leaves the cursor on HKEY_CURRENT_USER, and Open takes its path from the cursor, so
    // "Software" is found directly below.
    ASSERT_TRUE(again.CloseAll());
    ASSERT_TRUE(again.Open("Software", false));
    EXPECT_EQ((std::vector<std::string>{"Vyr Solutions"}), Items(again.SubKeys()));
    EXPECT_EQ("Vyr Solutions", Registry::DefaultCompany());
}

TEST_F(RegistryTest, OpenWithoutCreateStopsAtTheLastKeyItCould)
{
    UserRegistry reg("Visa", "Vyr Solutions");
    EXPECT_FALSE(reg.Open("ASRL1", false));
    EXPECT_EQ("HKEY_CURRENT_USER\\Software\\Vyr Solutions\\Visa\\", reg.CurrentPath());
    ASSERT_TRUE(reg.Open("a\\b", true));
    reg.CloseAll();
    ASSERT_TRUE(reg.OpenBase());
    // A failed Open can still move the cursor: "a" exists and is entered, "missing" does not, so
    // the call returns false with the path ending in "a\". A caller that needs its old position
    // must go back to it, for instance with OpenBase.
    EXPECT_FALSE(reg.Open("a\\missing\\c", false));
    EXPECT_EQ("HKEY_CURRENT_USER\\Software\\Vyr Solutions\\Visa\\a\\", reg.CurrentPath());
    EXPECT_TRUE(reg.Open("", false));
    EXPECT_TRUE(reg.KeyExists("..\\") == false);
}

TEST_F(RegistryTest, PathsAndClosing)
{
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Items(Registry::SplitPath("\\a\\\\b\\")));
    EXPECT_EQ(0u, Registry::SplitPath("\\\\").Count());
    UserRegistry reg("P", "C");
    // Each Close goes up one level, here from the product P to the company C. CloseAll goes
    // straight to the root key, which takes one more Close to leave; after that there is nothing
    // to close and Close returns false.
    EXPECT_TRUE(reg.Close());
    EXPECT_EQ("HKEY_CURRENT_USER\\Software\\C\\", reg.CurrentPath());
    EXPECT_TRUE(reg.CloseAll());
    EXPECT_EQ("HKEY_CURRENT_USER\\", reg.CurrentPath());
    EXPECT_TRUE(reg.Close()) << "closing at the root removes it once";
    EXPECT_FALSE(reg.Close());
    EXPECT_EQ("", reg.CurrentPath());
    // With no key open, Flush still succeeds, a write fails, a read returns the caller's default
    // and listings are empty, so none of these calls needs a check for an open key first.
    EXPECT_TRUE(reg.Flush());
    EXPECT_FALSE(reg.WriteString("x", "y"));
    EXPECT_EQ("def", reg.ReadString("x", "def"));
    EXPECT_FALSE(reg.ValueExists("x"));
    EXPECT_EQ(0u, reg.SubKeys().Count());
}

TEST_F(RegistryTest, TypedValuesRoundTrip)
{
    UserRegistry reg("Visa", "Vyr Solutions");
    ASSERT_TRUE(reg.Open("Values", true));
    EXPECT_TRUE(reg.WriteString("s", std::string("  9600")));
    // A null C string is accepted and stored as a value that reads back empty. It still counts as
    // present, so the default "x" is not returned for it below.
    EXPECT_TRUE(reg.WriteString("c", static_cast<const char*>(nullptr)));
    EXPECT_TRUE(reg.WriteExpandString("e", "$HOME"));
    EXPECT_TRUE(reg.WriteDword("d", -5));
    // 4000000000 does not fit a signed 32-bit integer, so it has to keep its unsigned type on the
    // way in and out. The literal 0u in the matching read selects that type.
    EXPECT_TRUE(reg.WriteDword("u", 4000000000u));
    EXPECT_TRUE(reg.WriteDword("b", true));
    EXPECT_TRUE(reg.WriteDouble("f", 0.1));
    EXPECT_TRUE(reg.WriteQword("q", std::int64_t(-2)));
    EXPECT_TRUE(reg.WriteInt64("i", std::int64_t(1) << 40));
    EXPECT_TRUE(reg.WriteBinary("bin8", std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(reg.WriteBinary("bin32", std::vector<std::uint32_t>{7, 0xFFFFFFFFu}));
    EXPECT_TRUE(reg.WriteMultiString("m", {"a", "bc"}));

    EXPECT_EQ("  9600", reg.ReadString("s", "x"));
    EXPECT_EQ("", reg.ReadString("c", "x")) << "an empty string reads back empty";
    EXPECT_EQ("$HOME", reg.ReadString("e", ""));
    EXPECT_EQ(-5, reg.ReadDword("d", 0));
    EXPECT_EQ(4000000000u, reg.ReadDword("u", 0u));
    EXPECT_TRUE(reg.ReadDword("b", false));
    EXPECT_EQ(0.1, reg.ReadDouble("f", 0));
    EXPECT_EQ(-2, reg.ReadQword("q", std::int64_t(0)));
    EXPECT_EQ(std::int64_t(1) << 40, reg.ReadInt64("i", 0));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(reg.ReadBinary("bin8", bytes));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), bytes);
    std::vector<std::int32_t> words;
    EXPECT_TRUE(reg.ReadBinary("bin32", words));
    // The elements come back as raw 32-bit patterns, so 0xFFFFFFFF written as unsigned reads as -1
    // into signed elements.
    EXPECT_EQ((std::vector<std::int32_t>{7, -1}), words);
    // The read reports success because the value exists, yet it replaces the earlier contents of
    // the vector with nothing. A true result therefore does not promise any elements.
    EXPECT_TRUE(reg.ReadBinary("bin8", words));
    EXPECT_TRUE(words.empty()) << "three bytes hold no whole 32-bit element";
    // ReadMultiString appends to the vector it is given, unlike ReadBinary, which replaces the
    // contents. A caller that reuses a vector has to clear it first.
    std::vector<std::string> strings{"kept"};
    EXPECT_TRUE(reg.ReadMultiString("m", strings));
    EXPECT_EQ((std::vector<std::string>{"kept", "a", "bc"}), strings);
    EXPECT_FALSE(reg.ReadMultiString("missing", strings));

    EXPECT_EQ(6u, reg.ValueSize("m")) << "a, NUL, b, c, NUL, NUL";
    // Six characters, counting the two leading spaces, plus the terminating NUL.
    EXPECT_EQ(7u, reg.ValueSize("s"));
    EXPECT_EQ(0u, reg.ValueSize("missing"));
    // A stored size that does not match the requested type gives the default instead of a
    // truncated or padded number.
    EXPECT_EQ(7, reg.ReadDword("q", 7)) << "eight stored bytes do not read as a dword";
    EXPECT_EQ(7, reg.ReadDword("bin8", 7)) << "nor do three";
    EXPECT_EQ("dflt", reg.ReadString("missing", std::string("dflt")));
    // Value names ignore case, as key names do.
    EXPECT_TRUE(reg.ValueExists("S"));
    EXPECT_TRUE(reg.DeleteValue("s"));
    EXPECT_FALSE(reg.ValueExists("s"));
    EXPECT_FALSE(reg.DeleteValue("s"));
    // Twelve values were written and "s" was deleted, which leaves eleven. The failed reads of
    // "missing" must not have created one.
    EXPECT_EQ(11u, reg.Values().Count());
}

TEST_F(RegistryTest, StringsLoseTrailingNulsButKeepTheFirstByte)
{
    UserRegistry reg("P", "C");
    // Writes through the lower-level call with explicit lengths, so that the extra NULs really
    // reach the store. A plain literal would end at its first NUL when converted to std::string.
    Reg::SetValue(reg.CurrentHandle(), "padded", Reg::TypeString, std::string("9600\0\0\0", 7));
    Reg::SetValue(reg.CurrentHandle(), "inner", Reg::TypeString, std::string("a\0b\0", 4));
    EXPECT_EQ("9600", reg.ReadString("padded", ""));
    // Only NULs at the end are removed; the one between "a" and "b" is data and stays, so three of
    // the four bytes remain.
    EXPECT_EQ(std::string("a\0b", 3), reg.ReadString("inner", ""));
}

TEST_F(RegistryTest, SubKeysDeleteKeyAndDeleteTree)
{
    UserRegistry reg("P", "C");
    ASSERT_TRUE(reg.Open("tree\\one\\deep", true));
    reg.WriteString("v", "1");
    // OpenBase returns to the product key from any depth used here. Without it the next path would
    // be created below "deep".
    reg.OpenBase();
    ASSERT_TRUE(reg.Open("tree\\two", true));
    reg.OpenBase();
    ASSERT_TRUE(reg.Open("tree\\a-much-longer-name", true));
    reg.OpenBase();
    ASSERT_TRUE(reg.Open("tree", false));
    // The names are expected in alphabetical order, although "a-much-longer-name" was created
    // last.
    EXPECT_EQ((std::vector<std::string>{"a-much-longer-name", "one", "two"}), Items(reg.SubKeys()));
    EXPECT_FALSE(reg.DeleteKey("one")) << "it still has a sub-key";
    EXPECT_TRUE(reg.DeleteKey("two"));
    reg.CloseAll();
    reg.OpenBase();

    const std::string before = reg.CurrentPath();
    EXPECT_FALSE(reg.DeleteTree("missing"));
    EXPECT_FALSE(reg.KeyExists("missing")) << "a missing key is not created";
    // "tree" exists but the rest of the path does not. The delete must fail as a whole, without
    // removing the part that was found and without leaving the cursor inside it.
    EXPECT_FALSE(reg.DeleteTree("tree\\missing\\x"));
    EXPECT_EQ(before, reg.CurrentPath()) << "the cursor stays where it was";
    EXPECT_TRUE(reg.KeyExists("tree\\one\\deep"));

    EXPECT_TRUE(reg.DeleteTree("TREE"));
    EXPECT_EQ(before, reg.CurrentPath());
    EXPECT_FALSE(reg.KeyExists("tree"));
    EXPECT_EQ(0u, reg.SubKeys().Count());
}

TEST_F(RegistryTest, CopiedKeysOwnTheirHandles)
{
    UserRegistry reg("P", "C");
    ASSERT_TRUE(reg.Open("k", true));
    RegistryKey key(reg.CurrentHandle(), "sub", true);
    ASSERT_NE(nullptr, key.GetHandle());
    RegistryKey copy = key;
    // A copy holds a handle of its own, so closing one of the two cannot invalidate the other.
    EXPECT_NE(key.GetHandle(), copy.GetHandle());
    EXPECT_EQ("sub", copy.GetPath());
    {
        // The inner scope destroys the copy before reg is used again. The read that follows would
        // fail if the copy had shared reg's handles and closed them.
        Registry other = reg;
        EXPECT_EQ(reg.CurrentPath(), other.CurrentPath());
        EXPECT_TRUE(other.WriteString("from copy", "x"));
    }
    EXPECT_EQ("x", reg.ReadString("from copy", ""));
    RegistryKey missing(reg.CurrentHandle(), "nothing", false);
    EXPECT_EQ(nullptr, missing.GetHandle());
    RegistryKey assigned = key;
    // Assigning from a key that was never opened leaves the target without a handle too, rather
    // than keeping its old one.
    assigned = missing;
    EXPECT_EQ(nullptr, assigned.GetHandle());
}

// Run in a child process by the test below: reads what the parent stored, answers in
// the same key. The store's root comes from VYR_REGISTRY_ROOT.
TEST(RegistryChild, DISABLED_AnswerTheParent)
{
    Reg::SetRoot("");
    UserRegistry reg("Visa", "Vyr Solutions");
    // Checked before the Open below, which creates missing keys and would otherwise hide that the
    // parent's data cannot be seen here.
    ASSERT_TRUE(reg.KeyExists("ASRL7::INSTR"));
    ASSERT_TRUE(reg.Open("ASRL7::INSTR", true));
    const std::string baud = reg.ReadString("Baud", "none");
    // Echo is written before Count is raised, so it records the value the parent stored: "
    // 9600|41", while Count ends at 42.
    reg.WriteString("Echo", baud + "|" + std::to_string(reg.ReadDword("Count", 0)));
    reg.WriteDword("Count", reg.ReadDword("Count", 0) + 1);
    ASSERT_TRUE(reg.Open("Child", true));
}

// Stores values, lets a child process read and change them, then checks the changes here. The
// first registry object is destroyed before the child starts, so the data has to reach the child
// through the store and not through an object in memory.
TEST_F(RegistryTest, KeysAndValuesCrossProcesses)
{
    {
        UserRegistry reg("Visa", "Vyr Solutions");
        ASSERT_TRUE(reg.Open("ASRL7::INSTR", true));
        reg.WriteString("Baud", "  9600");
        reg.WriteDword("Count", 41);
    }
    QProcess child;
    // Starts from the full system environment and adds only the root, so the child still finds
    // what it needs to load and run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VYR_REGISTRY_ROOT", dir.path());
    child.setProcessEnvironment(env);
    // The filter selects only the child suite; without it the child would run this test as well
    // and launch further children. The DISABLED_ prefix keeps that suite out of normal runs, hence
    // the extra flag.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=RegistryChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // gtest exits with a non-zero code when a test fails, so a failed assertion in the child fails
    // this test, and the child's output is shown.
    ASSERT_EQ(0, child.exitCode()) << child.readAllStandardOutput().toStdString();

    UserRegistry reg("Visa", "Vyr Solutions");
    // Opening with false gives a key that can only be read. The last two checks rely on this: the
    // second Open asks for creation, yet fails because the key above it is read-only.
    ASSERT_TRUE(reg.Open("asrl7::instr", false));
    EXPECT_EQ("  9600|41", reg.ReadString("Echo", ""));
    EXPECT_EQ(42, reg.ReadDword("Count", 0));
    EXPECT_TRUE(reg.KeyExists("child"));
    EXPECT_FALSE(reg.WriteString("x", "y")) << "a key opened for reading takes no values";
    EXPECT_FALSE(reg.Open("new", true)) << "nor new sub-keys";
}

} // namespace test_registry
