// Replacing a settings file: what interrupted saves left behind, and symbolic links at the
// settings path.
#include "framework/core/core_test_support.h"
#include "framework/settings/FileReplace.h"
#include "framework/settings/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_filereplace {

namespace {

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

bool Exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A process id that was just in use and is now free.
pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class FileReplaceTest : public ::testing::Test
{
protected:
    std::string PathOf(const std::string& name) const
    {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }

    QTemporaryDir dir;
};

// Mended: a save killed part-way left its temporary file for good, one more per kill.
TEST_F(FileReplaceTest, SaveRemovesTheTemporaryFilesOfInterruptedSaves)
{
    const std::string dead = std::to_string(DeadPid());
    const std::string own = std::to_string(::getpid());
    const std::string live = std::to_string(::getppid());
    struct Planted
    {
        std::string name;
        bool removed;
    };
    const Planted planted[] = {
        {"Settings.ini.tmp." + dead + ".0", true},   {"Settings.ini.tmp." + dead + ".12", true},
        {"Settings.ini.tmp." + own + ".99", true},  // a dead process that had our pid
        {"Settings.ini.tmp." + live + ".3", false}, // another process may be saving now
        {"Other.ini.tmp." + dead + ".0", false},    // another file's
        {"Settings.ini.tmp." + dead + ".x", false}, // not the pattern
        {"Settings.ini.tmp." + dead, false},         {"Settings.ini.bak", false},
        {"XSettings.ini.tmp." + dead + ".0", false},
    };
    for (const Planted& p : planted)
        WriteFile(PathOf(p.name), "old");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromStdString("Settings.ini.tmp." + dead + ".7")));

    CoreTest::DebugCapture capture;
    Vyr::IniFile file(PathOf("Settings.ini"), true);
    file.SetInt("A", 1);
    ASSERT_TRUE(file.Save());

    EXPECT_EQ(ReadFile(PathOf("Settings.ini")), "A=1\n");
    int removed = 0;
    for (const Planted& p : planted) {
        EXPECT_EQ(Exists(PathOf(p.name)), !p.removed) << p.name;
        removed += p.removed;
    }
    EXPECT_TRUE(Exists(PathOf("Settings.ini.tmp." + dead + ".7"))); // a folder is left be
    int traced = 0;
    for (const std::string& line : capture.Lines())
        traced += line.find("interrupted save") != std::string::npos;
    EXPECT_EQ(traced, removed);
}

// Mended: the save renamed its new file over the link, which became a plain file and
// left its target with the old settings.
TEST_F(FileReplaceTest, ALinkAtThePathStaysALinkAndItsTargetIsWritten)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // link, what it points to
        std::string target;
    };
    const Case cases[] = {
        {"relative", {{"Settings.ini", "real/Settings.ini"}}, "real/Settings.ini"},
        {"absolute", {{"Settings.ini", PathOf("real/Settings.ini")}}, "real/Settings.ini"},
        {"chain",
         {{"Settings.ini", "Middle.ini"}, {"Middle.ini", "real/Chained.ini"}},
         "real/Chained.ini"},
        {"dangling", {{"Settings.ini", "real/New.ini"}}, "real/New.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& link : c.links) {
            ::unlink(PathOf(link.first).c_str());
            ASSERT_EQ(::symlink(link.second.c_str(), PathOf(link.first).c_str()), 0);
        }
        if (std::string(c.what) != "dangling")
            WriteFile(PathOf(c.target), "Old=1\n");
        std::string error;
        ASSERT_TRUE(Vyr::ReplaceFileContents(PathOf("Settings.ini"), "New=2\n", error)) << error;
        EXPECT_TRUE(IsLink(PathOf("Settings.ini")));
        EXPECT_EQ(ReadFile(PathOf(c.target)), "New=2\n");
        EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp.*"}).size(), 0);
        EXPECT_EQ(QDir(PathOf("real").c_str()).entryList({"*.tmp.*"}).size(), 0);
    }

    // A loop of links is an error, and nothing is written.
    ::unlink(PathOf("Settings.ini").c_str());
    ASSERT_EQ(::symlink("Loop.ini", PathOf("Settings.ini").c_str()), 0);
    ASSERT_EQ(::symlink("Settings.ini", PathOf("Loop.ini").c_str()), 0);
    std::string error;
    EXPECT_FALSE(Vyr::ReplaceFileContents(PathOf("Settings.ini"), "x", error));
    EXPECT_NE(error.find("links"), std::string::npos) << error;
    EXPECT_TRUE(IsLink(PathOf("Settings.ini")));
}

} // namespace

} // namespace test_filereplace
