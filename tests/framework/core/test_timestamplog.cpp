/*
 * Exercises a logger that collects time values in memory up to a fixed capacity and writes them to
 * a text file on Save. It takes values only while enabled. A successful save empties it for the
 * next run, while a failed one keeps the values for another try. The fixture gives each test its
 * own temporary folder and redirects std::cout, so that the logger's messages can be compared as
 * text.
 */
#include "framework/core/TimeStampLog.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace test_timestamplog {

using Vyr::TimeStampLoggerImpl;

// A logger writing into a fresh folder, with standard output captured.
class TimeStampLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // rdbuf returns the buffer it replaces, which TearDown needs to restore.
        saved = std::cout.rdbuf(out.rdbuf());
    }
    // Has to happen before the fixture is destroyed, or std::cout would keep pointing into the
    // dead out.
    void TearDown() override { std::cout.rdbuf(saved); }

    // Only joins the names and creates nothing, so a test can also name a file in a folder that
    // does not exist.
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    // A file that cannot be opened gives an empty list, the same as an empty file.
    static std::vector<std::string> ReadLines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    QTemporaryDir dir;
    std::ostringstream out;
    std::streambuf* saved = nullptr;
};

TEST_F(TimeStampLog, DisabledLoggerIgnoresEverything)
{
    TimeStampLoggerImpl log(10, Path("ts.txt"));
    EXPECT_FALSE(log.IsEnabled());
    log.Stamp();
    log.StartInterval();
    log.StampInterval();
    EXPECT_EQ(0u, log.Count());
    EXPECT_FALSE(log.Save());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("ts.txt"))));
}

TEST_F(TimeStampLog, EnableAndDisablePrintTheirState)
{
    TimeStampLoggerImpl log(10, "x.txt");
    log.Enable();
    // Enabling twice prints twice: the message follows the call, not a change of state.
    log.Enable();
    log.Disable();
    EXPECT_EQ("Time stamp: Enable\nLog file name: x.txt\n"
              "Time stamp: Enable\nLog file name: x.txt\n"
              "Time stamp: Disable\n",
              out.str());
}

TEST_F(TimeStampLog, KeepsAtMostItsCapacityAndWritesOneFixedValuePerLine)
{
    const std::string file = Path("tsLog.txt");
    TimeStampLoggerImpl log(5000, file);
    log.Enable();
    log.StampInterval(); // no interval started: 0
    for (int i = 0; i < 5100; ++i)
        log.Stamp();
    // 5101 values were offered, one interval and 5100 stamps. The earliest are kept and later ones
    // dropped, which is why the interval's 0 is still the first line of the file.
    EXPECT_EQ(5000u, log.Count());
    // Discards what Enable printed, so that the comparison sees the output of Save alone.
    out.str("");
    ASSERT_TRUE(log.Save());
    EXPECT_EQ("saving 5000 entries into file: " + file + "\n", out.str());
    const auto lines = ReadLines(file);
    ASSERT_EQ(5000u, lines.size());
    EXPECT_EQ("0.000000", lines[0]);
    const std::regex fixed6("[0-9]+\\.[0-9]{6}");
    for (const auto& l : lines)
        ASSERT_TRUE(std::regex_match(l, fixed6)) << l;
    // Collects again from zero.
    EXPECT_EQ(0u, log.Count());
    // No new Enable is needed, as saving leaves the logger enabled.
    log.StartInterval();
    log.StampInterval();
    EXPECT_EQ(1u, log.Count());
}

TEST_F(TimeStampLog, FailedSaveKeepsTheValuesAndSaysSo)
{
    const std::string bad = Path("missing-folder/ts.txt");
    TimeStampLoggerImpl log(10, bad);
    log.Enable();
    log.Stamp();
    log.Stamp();
    EXPECT_FALSE(log.Save());
    EXPECT_EQ(2u, log.Count());
    EXPECT_NE(std::string::npos, out.str().find("cannot write time stamps into file: " + bad));
    // With the folder in place, the same logger and path succeed and write the two values kept
    // from the failed attempt.
    ASSERT_TRUE(QDir(dir.path()).mkdir("missing-folder"));
    EXPECT_TRUE(log.Save());
    EXPECT_EQ(2u, ReadLines(bad).size());
    EXPECT_EQ(0u, log.Count());
}

TEST_F(TimeStampLog, SingletonIsMadeOnceWithTheDefaults)
{
    TimeStampLoggerImpl* a = TimeStampLoggerImpl::Instance();
    EXPECT_EQ(a, TimeStampLoggerImpl::Instance());
    EXPECT_EQ("tsLog.txt", a->FileName());
    EXPECT_FALSE(a->IsEnabled());
    // Also leaves no instance behind for tests that run later; the pointer a must not be used from
    // here on.
    TimeStampLoggerImpl::DestroyInstance();
    TimeStampLoggerImpl::DestroyInstance(); // harmless twice
}

} // namespace test_timestamplog
