// The INI file store: loading, saving, the noLoad and saveOnDestroy flags, and the mended
// save, which replaces the file in one step and reports a failed write.
#include "framework/core/Trace.h"
#include "framework/settings/IniFile.h"
#include "platform/os.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace test_inifile {

namespace {

using Vyr::IniFile;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class IniFileTest : public ::testing::Test
{
protected:
    std::string PathOf(const char* name) const
    {
        return QDir(dir.path()).filePath(name).toStdString();
    }

    /// Names in the folder other than the given one: left-over temporary files.
    QStringList OtherEntries(const char* name) const
    {
        QStringList entries =
            QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        entries.removeAll(name);
        return entries;
    }

    QTemporaryDir dir;
};

TEST_F(IniFileTest, LoadsWhenMadeAndSavesOnRequest)
{
    const std::string path = PathOf("Settings.ini");
    WriteFile(path, "Poll=0\r\n\r\n[Range]\r\nStart=998\r\n");
    IniFile file(path);
    EXPECT_FALSE(file.GetBool("Poll", true));
    file.section = "Range";
    EXPECT_FLOAT_EQ(file.GetFloat("Start", 0), 998.0f);
    file.SetInt("Count", 2);
    file.section.clear();

    EXPECT_TRUE(file.Save());
    EXPECT_EQ(ReadFile(path), "Poll=0\n\n[Range]\nCount=2\nStart=998\n");
    EXPECT_TRUE(file.LastError().empty());
    EXPECT_TRUE(OtherEntries("Settings.ini").isEmpty());
}

TEST_F(IniFileTest, NoLoadStartsEmptyAndSaveOnDestroyDecidesTheWrite)
{
    const std::string path = PathOf("Settings.ini");
    WriteFile(path, "Poll=0\n");
    {
        IniFile file(path, true, 100000, false);
        EXPECT_TRUE(file.GetBool("Poll", true));
        file.SetInt("Count", 1);
    }
    EXPECT_EQ(ReadFile(path), "Poll=0\n");
    {
        IniFile file(path, false, 100000, true);
        file.SetInt("Count", 1);
    }
    EXPECT_EQ(ReadFile(path), "Count=1\nPoll=0\n");
}

TEST_F(IniFileTest, MissingFileLeavesTheStoreAsItWas)
{
    IniFile file(PathOf("absent.ini"));
    EXPECT_TRUE(file.Sections().empty());
    file.SetInt("Kept", 3);
    EXPECT_FALSE(file.Load());
    EXPECT_EQ(file.GetInt("Kept", 0), 3);
}

TEST_F(IniFileTest, LoadMergesOverTheCurrentContent)
{
    const std::string path = PathOf("a.ini");
    WriteFile(path, "A=1\n");
    IniFile file(path);
    file.SetInt("B", 2);
    WriteFile(path, "a=5\n");
    EXPECT_TRUE(file.Load());
    EXPECT_EQ(file.ToString(), "a=5\nB=2\n");
}

TEST_F(IniFileTest, SaveKeepsThePermissionBitsOfTheFile)
{
    const std::string path = PathOf("Settings.ini");
    WriteFile(path, "A=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    IniFile file(path);
    ASSERT_TRUE(file.Save());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Mended: a file with a byte-order mark and CR line ends was read as one key, and the
// save on destruction then wrote that key alone.
TEST_F(IniFileTest, SaveOnDestroyKeepsAFileWithAMarkAndCrLineEnds)
{
    const std::string path = PathOf("Settings.ini");
    WriteFile(path, "\xEF\xBB\xBF[Range]\rStart=998\rStep=0.2\r\r[Other]\rA=1\r");
    {
        IniFile file(path, false, 100000, true);
        file.section = "Range";
        EXPECT_EQ(file.GetString("Step", ""), "0.2");
        file.section.clear();
    }
    EXPECT_EQ(ReadFile(path), "\n[Other]\nA=1\n\n[Range]\nStart=998\nStep=0.2\n");
}

// Mended: saving truncated the file first and checked nothing, so a failed write lost
// every setting and was reported as success.
class FailedSaveTest : public IniFileTest
{
protected:
    void SetUp() override
    {
        previousLevel = Vyr::Trace::GetGlobalLevel();
        Vyr::Trace::SetGlobalLevel(5);
        previousSink = Vyr::Platform::SetDebugSink(
            [this](const std::string& text) { traced.push_back(text); });
    }
    void TearDown() override
    {
        Vyr::Platform::SetDebugSink(previousSink);
        Vyr::Trace::SetGlobalLevel(previousLevel);
    }

    std::vector<std::string> traced;
    Vyr::Platform::DebugSink previousSink;
    int previousLevel = 0;
};

TEST_F(FailedSaveTest, FullDiskKeepsTheOldFileAndReportsTheFailure)
{
    const std::string path = PathOf("Settings.ini");
    const std::string old = "Poll=0\nKst=kst2.exe\n";
    WriteFile(path, old);
    IniFile file(path);
    file.SetString("Big", std::string(100000, 'x'));

    // A file-size limit makes every write past 64 bytes fail as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved_ok = file.Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_FALSE(file.LastError().empty());
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_TRUE(OtherEntries("Settings.ini").isEmpty());
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].rfind("Settings not saved: ", 0), 0u) << traced[0];
}

TEST_F(FailedSaveTest, UnwritablePlacesFailWithoutSideEffects)
{
    // A folder that does not exist, and a folder standing where the file should be.
    IniFile missingFolder(PathOf("no/such/folder/Settings.ini"), true);
    missingFolder.SetInt("A", 1);
    EXPECT_FALSE(missingFolder.Save());

    ASSERT_TRUE(QDir(dir.path()).mkdir("Settings.ini"));
    IniFile overFolder(PathOf("Settings.ini"), true);
    overFolder.SetInt("A", 1);
    EXPECT_FALSE(overFolder.Flush());
    EXPECT_FALSE(overFolder.LastError().empty());
    EXPECT_TRUE(OtherEntries("Settings.ini").isEmpty());
    EXPECT_EQ(traced.size(), 2u);
}

TEST(IniMemory, SetTextReplacesTheContent)
{
    Vyr::IniMemory memory("A=1\n[S]\nB=2\n", 100000);
    memory.section = "S";
    memory.SetText("C=3\n");
    EXPECT_TRUE(memory.section.empty());
    EXPECT_FALSE(memory.HasSection("S"));
    EXPECT_EQ(memory.ToString(), "C=3\n");
    EXPECT_EQ(Vyr::IniMemory().LineLength(), 100000);
}

} // namespace

} // namespace test_inifile
