/*
 * Exercises the registry store against a real directory tree, through its public calls and by
 * reading or writing the files beneath it. The fixture points the store at a folder inside a
 * temporary directory, gathers the handles that tests open, and closes them before resetting the
 * root. The tests then cover the on-disk text format, exact round trips of value data, name
 * matching and escaping, deletion, access rights, key statistics and concurrent writers. The root
 * is shared by the whole process, so a test sees its own store only between SetUp and TearDown.
 */
#include "platform/registry/RegistryStore.h"

#include <QTemporaryDir>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace test_registry_store {

namespace Reg = Vyr::Platform::Registry;

// A store under a temporary root; every handle a test opens goes through Open/Create.
class Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString() + "/store";
        Reg::SetRoot(root);
    }
    void TearDown() override
    {
        // Handles are closed while the root they were opened under is still set and its directory
        // still exists; dir removes the tree later, when the fixture is destroyed.
        for (Reg::Key k : opened)
            Reg::CloseKey(k);
        Reg::SetRoot("");
    }
    // Creates the missing keys along the path in one call and records the handle for TearDown, so
    // callers do not close it themselves.
    Reg::Key Create(Reg::Key parent, const std::string& path)
    {
        Reg::Key k = nullptr;
        EXPECT_EQ(Reg::Success, Reg::CreateKey(parent, path, &k)) << path;
        opened.push_back(k);
        return k;
    }
    // Records the handle only on success, because several tests expect a failure here and then
    // have nothing to close.
    Reg::Status Open(Reg::Key parent, const std::string& path, bool writable, Reg::Key* k)
    {
        const Reg::Status s = Reg::OpenKey(parent, path, writable, k);
        if (s == Reg::Success)
            opened.push_back(*k);
        return s;
    }
    std::string FileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names come straight from readdir, so "." and ".." are among them and a caller must count
    // them.
    std::vector<std::string> Entries(const std::string& path)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    QTemporaryDir dir;
    std::string root;
    std::vector<Reg::Key> opened;
};

TEST_F(Store, RootFollowsSetRoot)
{
    EXPECT_EQ(root, Reg::Root());
    Reg::SetRoot("");
    EXPECT_NE(root, Reg::Root());
    Reg::SetRoot(root);
}

TEST_F(Store, KeysAreDirectoriesAndValuesAReadableFile)
{
    Reg::Key k = Create(Reg::CurrentUser(), "Software\\Vyr Solutions\\Visa\\ASRL1");
    // The seven bytes are two spaces, four digits and a terminating NUL. The file shows the spaces
    // inside the quotes but not the NUL.
    ASSERT_EQ(Reg::Success, Reg::SetValue(k, "Baud", Reg::TypeString, std::string("  9600\0", 7)));
    // The bytes are little-endian, so 08 00 00 00 is written as the number 00000008, padded to
    // eight hex digits.
    ASSERT_EQ(Reg::Success,
              Reg::SetValue(k, "Data Bits", Reg::TypeDword, std::string("\x08\0\0\0", 4)));
    ASSERT_EQ(Reg::Success, Reg::SetValue(k, "Raw", Reg::TypeBinary, std::string("\x01\xAB", 2)));
    const std::string text =
        FileText(root + "/HKEY_CURRENT_USER/Software/Vyr Solutions/Visa/ASRL1/.values");
    EXPECT_NE(std::string::npos, text.find("\"Baud\"=\"  9600\"\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"Data Bits\"=dword:00000008\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"Raw\"=hex:01,ab\n")) << text;
}

TEST_F(Store, EveryValueTypeRoundTripsExactly)
{
    Reg::Key k = Create(Reg::CurrentUser(), "T");
    // The data is stored as given, even where it does not fit its type: strings with no terminator
    // or with several, a multi-string with an empty element in the middle, a dword of two bytes,
    // and a type number of 42. A text form that tidied up any of these would lose bytes.
    const std::vector<std::pair<Reg::ValueType, std::string>> values = {
        {Reg::TypeString, std::string("a \"q\" \\ \xC2\xB5\n\0", 13)},
        {Reg::TypeString, std::string("9600\0\0\0", 7)},
        {Reg::TypeString, std::string("no terminator")},
        {Reg::TypeString, std::string()},
        {Reg::TypeExpandString, std::string("$HOME/x\0", 8)},
        {Reg::TypeMultiString, std::string("a\0bc\0\0", 6)},
        {Reg::TypeMultiString, std::string("\0", 1)},
        {Reg::TypeMultiString, std::string("a\0\0b\0\0", 6)},
        {Reg::TypeDword, std::string("\x78\x56\x34\x12", 4)},
        {Reg::TypeDword, std::string("\x01\x02", 2)},
        {Reg::TypeQword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {Reg::TypeBinary, std::string()},
        {Reg::TypeBinary, std::string("\0\xFF", 2)},
        {static_cast<Reg::ValueType>(42), std::string("xy")},
    };
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(Reg::Success,
                  Reg::SetValue(k, "v" + std::to_string(i), values[i].first, values[i].second));
    for (std::size_t i = 0; i < values.size(); ++i) {
        Reg::ValueType type = Reg::TypeNone;
        std::string data;
        // The values were written as v0, v1 and so on; asking for V0 also shows that lookup
        // ignores case.
        ASSERT_EQ(Reg::Success, Reg::QueryValue(k, "V" + std::to_string(i), &type, &data));
        EXPECT_EQ(values[i].first, type) << i;
        EXPECT_EQ(values[i].second, data) << i;
    }
}

TEST_F(Store, NamesMatchWithoutCaseAndKeepTheirCase)
{
    Reg::Key a = Create(Reg::CurrentUser(), "Software\\MyCompany");
    // The path differs from the first only in case, so it must go down into the existing keys and
    // add just Sub; a second directory beside MyCompany would show up in the enumeration below.
    Reg::Key b = Create(Reg::CurrentUser(), "SOFTWARE\\mycompany\\Sub");
    (void)b;
    // The lambda lists the sub-keys of Software: index 0 must give the spelling used at creation,
    // and index 1 must already be past the end.
    EXPECT_EQ((std::vector<std::string>{"MyCompany"}), std::vector<std::string>(1, [&] {
                  Reg::Key s = nullptr;
                  EXPECT_EQ(Reg::Success, Open(Reg::CurrentUser(), "software", false, &s));
                  std::string name;
                  EXPECT_EQ(Reg::Success, Reg::EnumKey(s, 0, &name));
                  EXPECT_EQ(Reg::NoMoreItems, Reg::EnumKey(s, 1, &name));
                  return name;
              }()));
    ASSERT_EQ(Reg::Success,
              Reg::SetValue(a, "Flow Control", Reg::TypeString, std::string("None\0", 5)));
    // Setting under another spelling replaces the data but keeps the first name, so one value
    // remains, called "Flow Control" and holding "Xon/Xoff".
    ASSERT_EQ(Reg::Success,
              Reg::SetValue(a, "FLOW CONTROL", Reg::TypeString, std::string("Xon/Xoff\0", 9)));
    std::string name, data;
    ASSERT_EQ(Reg::Success, Reg::EnumValue(a, 0, &name));
    EXPECT_EQ("Flow Control", name);
    EXPECT_EQ(Reg::NoMoreItems, Reg::EnumValue(a, 1, &name));
    ASSERT_EQ(Reg::Success, Reg::QueryValue(a, "flow control", nullptr, &data));
    EXPECT_EQ(std::string("Xon/Xoff\0", 9), data);
}

TEST_F(Store, KeyNamesNeverLeaveTheStore)
{
    // Only the backslash separates keys, so this makes three nested keys named ".." with escape
    // inside them, and does not climb out of the hive.
    Reg::Key k = Create(Reg::CurrentUser(), "..\\..\\..\\escape");
    ASSERT_NE(nullptr, k);
    // The slash is an ordinary character in a key name, so the whole text is one key directly
    // under the root.
    Create(Reg::CurrentUser(), "a/../../b");
    Create(Reg::CurrentUser(), ".hidden");
    // A name that looks like a percent escape must come back as "%41" and not as "A".
    Create(Reg::CurrentUser(), "%41");
    const std::vector<std::string> outside = Entries(dir.path().toStdString());
    EXPECT_EQ(3u, outside.size()) << "only ., .. and the store itself";
    Reg::Key top = nullptr;
    ASSERT_EQ(Reg::Success, Open(Reg::CurrentUser(), "", false, &top));
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; Reg::EnumKey(top, i, &name) == Reg::Success; ++i)
        names.push_back(name);
    // The expected order is by byte value, not by creation: '%' sorts before '.', and ".." before
    // ".hidden".
    EXPECT_EQ((std::vector<std::string>{"%41", "..", ".hidden", "a/../../b"}), names);
    Reg::Key x = nullptr;
    // A name of 256 characters and one with an embedded NUL are both refused, and the output
    // handle stays null.
    EXPECT_EQ(Reg::InvalidParameter, Reg::CreateKey(Reg::CurrentUser(), std::string(256, 'k'), &x));
    EXPECT_EQ(Reg::InvalidParameter,
              Reg::CreateKey(Reg::CurrentUser(), std::string("a\0b", 3), &x));
    EXPECT_EQ(nullptr, x);
}

TEST_F(Store, HandEditedFilesAreReadAndTheirOtherLinesKept)
{
    Reg::Key k = Create(Reg::CurrentUser(), "Software\\Vyr Solutions\\Visa\\COM3");
    const std::string file = root + "/HKEY_CURRENT_USER/Software/Vyr Solutions/Visa/COM3/.values";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the query. The key was opened earlier, which means the store must look at the file again and
    // not rely on what it held at creation.
    std::ofstream(file, std::ios::binary) << "# my port\r\n"
                                             "  \"Baud\" = \" 19200\"\r\n"
                                             "\n"
                                             "\"Parity\"=\"Even\"\n"
                                             "this line is not a value\n"
                                             "\"Bits\"=dword:8\n";
    std::string data;
    ASSERT_EQ(Reg::Success, Reg::QueryValue(k, "baud", nullptr, &data));
    // The terminator that the text form leaves out is put back: six characters and a NUL make
    // seven bytes.
    EXPECT_EQ(std::string(" 19200\0", 7), data);
    ASSERT_EQ(Reg::Success, Reg::QueryValue(k, "Bits", nullptr, &data));
    EXPECT_EQ(std::string("\x08\0\0\0", 4), data);
    ASSERT_EQ(Reg::Success, Reg::SetValue(k, "Parity", Reg::TypeString, std::string("Odd\0", 4)));
    // One change rewrites the whole file. The comment and the unparsable line keep their places,
    // while the blank line goes, CRLF becomes LF, spacing around names is dropped and dword:8 is
    // padded to eight digits.
    EXPECT_EQ("# my port\n\"Baud\"=\" 19200\"\n\"Parity\"=\"Odd\"\nthis line is not a value\n"
              "\"Bits\"=dword:00000008\n",
              FileText(file));
}

TEST_F(Store, DeletingKeysAndValues)
{
    Reg::Key base = Create(Reg::CurrentUser(), "D");
    Create(base, "child\\grandchild");
    EXPECT_EQ(Reg::AccessDenied, Reg::DeleteKey(base, "child")) << "refused while it has sub-keys";
    // Deletion takes a path below the handle and ignores case; the leaf has to go first before
    // child can be deleted.
    EXPECT_EQ(Reg::Success, Reg::DeleteKey(base, "CHILD\\grandchild"));
    EXPECT_EQ(Reg::Success, Reg::DeleteKey(base, "child"));
    EXPECT_EQ(Reg::FileNotFound, Reg::DeleteKey(base, "child"));
    Reg::Key k = nullptr;
    EXPECT_EQ(Reg::FileNotFound, Open(base, "child", false, &k));

    ASSERT_EQ(Reg::Success, Reg::SetValue(base, "v", Reg::TypeBinary, "x"));
    EXPECT_EQ(Reg::Success, Reg::DeleteValue(base, "V"));
    EXPECT_EQ(Reg::FileNotFound, Reg::DeleteValue(base, "v"));
    // Both outputs may be null, which turns the query into a test for existence.
    EXPECT_EQ(Reg::FileNotFound, Reg::QueryValue(base, "v", nullptr, nullptr));

    Reg::Key doomed = Create(base, "doomed");
    ASSERT_EQ(Reg::Success, Reg::DeleteKey(base, "doomed"));
    EXPECT_EQ(Reg::FileNotFound, Reg::SetValue(doomed, "v", Reg::TypeBinary, "x"))
        << "a handle to a deleted key is not recreated";
    EXPECT_EQ(Reg::FileNotFound, Reg::FlushKey(doomed));
}

TEST_F(Store, ReadOnlyHandlesAndBadHandles)
{
    Create(Reg::CurrentUser(), "R");
    Reg::Key r = nullptr;
    ASSERT_EQ(Reg::Success, Open(Reg::CurrentUser(), "R", false, &r));
    EXPECT_EQ(Reg::AccessDenied, Reg::SetValue(r, "v", Reg::TypeBinary, "x"));
    EXPECT_EQ(Reg::AccessDenied, Reg::DeleteValue(r, "v"));
    Reg::Key sub = nullptr;
    EXPECT_EQ(Reg::AccessDenied, Reg::CreateKey(r, "sub", &sub));
    Reg::Key dup = nullptr;
    // A duplicate carries the access of its source, so copying a read-only handle does not make it
    // writable. It is a handle of its own and needs its own close.
    ASSERT_EQ(Reg::Success, Reg::DuplicateKey(r, &dup));
    opened.push_back(dup);
    EXPECT_EQ(Reg::AccessDenied, Reg::SetValue(dup, "v", Reg::TypeBinary, "x"));
    EXPECT_EQ(Reg::InvalidHandle, Reg::SetValue(nullptr, "v", Reg::TypeBinary, "x"));
    EXPECT_EQ(Reg::InvalidHandle, Reg::QueryValue(nullptr, "v", nullptr, nullptr));
    EXPECT_EQ(Reg::Success, Reg::CloseKey(Reg::CurrentUser())) << "roots are never freed";
    Reg::KeyInfo info;
    EXPECT_EQ(Reg::Success, Reg::QueryInfoKey(Reg::LocalMachine(), &info))
        << "a hive exists before anything is stored";
    EXPECT_EQ(0u, info.subKeys);
}

TEST_F(Store, InfoCountsSubKeysAndValues)
{
    Reg::Key k = Create(Reg::CurrentUser(), "I");
    Create(k, "a");
    Create(k, "longest-name");
    Create(k, "bb");
    Reg::SetValue(k, "val", Reg::TypeBinary, "12345");
    Reg::KeyInfo info;
    ASSERT_EQ(Reg::Success, Reg::QueryInfoKey(k, &info));
    EXPECT_EQ(3u, info.subKeys);
    // Lengths are counted without a terminator: "longest-name" has 12 characters, "val" has 3, and
    // the data "12345" is 5 bytes.
    EXPECT_EQ(12u, info.maxSubKeyLength);
    EXPECT_EQ(1u, info.values);
    EXPECT_EQ(3u, info.maxValueNameLength);
    EXPECT_EQ(5u, info.maxValueLength);
}

TEST_F(Store, ConcurrentWritersLoseNoValue)
{
    // Each change rewrites the key's file; the store lock keeps writers from undoing
    // each other's changes.
    Create(Reg::CurrentUser(), "C");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            Reg::Key k = nullptr;
            // Each writer opens and closes its own handle directly, because the fixture's Open
            // would push into the opened vector from several threads without a lock.
            ASSERT_EQ(Reg::Success, Reg::OpenKey(Reg::CurrentUser(), "C", true, &k));
            for (int i = 0; i < 25; ++i)
                Reg::SetValue(k, "t" + std::to_string(t) + "-" + std::to_string(i), Reg::TypeBinary,
                              "x");
            Reg::CloseKey(k);
        });
    }
    for (auto& w : writers)
        w.join();
    Reg::Key k = nullptr;
    ASSERT_EQ(Reg::Success, Open(Reg::CurrentUser(), "C", false, &k));
    Reg::KeyInfo info;
    ASSERT_EQ(Reg::Success, Reg::QueryInfoKey(k, &info));
    // Four threads write 25 values each under distinct names, t0-0 to t3-24, so a lost update
    // would leave fewer than 100.
    EXPECT_EQ(100u, info.values);
}

} // namespace test_registry_store
