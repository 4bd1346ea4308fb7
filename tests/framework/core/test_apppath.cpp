/*
 * Compares the running program's path and arguments, as the framework reports them, with Qt's own
 * answers, and checks that a singleton can be destroyed and created again. One test starts this
 * same executable as a child process, which runs a normally disabled test to write its arguments
 * to a file that the parent then reads. The file's path travels in an environment variable, so it
 * never mixes with the arguments under test.
 */
#include "framework/core/AppPath.h"
#include "framework/core/StringList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace test_apppath {

using namespace Vyr;

TEST(AppPath, ApplicationPathIsTheRunningExecutable)
{
    FilePath path = GetApplicationPath();
    const std::string text = path.ToString();
    EXPECT_EQ(QCoreApplication::applicationFilePath().toStdString(), text);
    EXPECT_EQ('/', text.front()) << "absolute whatever argv[0] was";
    EXPECT_EQ(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString(),
              GetFileName(path));

    const std::string dir = GetDirectoryName(path);
    EXPECT_EQ(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath().toStdString() + "/",
              dir);
    EXPECT_EQ(dir, path.ToString()) << "the path object itself became the directory";
    // GetDirectoryName changes its argument, so this second call starts from the directory and
    // climbs one level: /a/b/prog gives /a/b/ first and /a/ now.
    const std::string parent = GetDirectoryName(path);
    EXPECT_LT(parent.size(), dir.size());
    EXPECT_EQ(0u, dir.rfind(parent, 0));
    EXPECT_EQ('/', parent.back());
}

TEST(AppPath, ArgumentsAreUtf8CopiesOfQtsArguments)
{
    const CommandLineArguments args;
    const QStringList qt = QCoreApplication::arguments();
    ASSERT_EQ(static_cast<std::size_t>(qt.size()), args.Count());
    ASSERT_GE(args.Count(), 1u);
    for (std::size_t i = 0; i < args.Count(); ++i)
        EXPECT_STREQ(qt[static_cast<int>(i)].toUtf8().constData(), args.args[i]);
    // An index equal to the count is one past the end and must give an empty string.
    EXPECT_EQ("", args.At(args.Count()));
}

// Run by the test below in a child process: writes its arguments, one a line, to the
// file named by VYR_ARGS_OUT.
TEST(AppPath, DISABLED_WriteArguments)
{
    const char* out = std::getenv("VYR_ARGS_OUT");
    ASSERT_NE(nullptr, out);
    StringList lines;
    const CommandLineArguments args;
    // Starts at 1 to leave out the program name. The test flags may land in the file too, which is
    // harmless because the parent searches for its argument instead of comparing the whole list.
    for (std::size_t i = 1; i < args.Count(); ++i)
        lines.Append(args.At(i));
    lines.SaveLinesToFile(out);
}

TEST(AppPath, NonAsciiArgumentsArriveAsUtf8)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("args.txt");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VYR_ARGS_OUT", out);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=AppPath.DISABLED_WriteArguments",
                 QString::fromUtf8("\xC2\xB5V-\xC3\xA9t\xC3\xA9")});
    // The file is read only once the child has ended, and a failed assertion in the child shows up
    // as a non-zero exit code.
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(0, child.exitCode()) << child.readAllStandardOutput().toStdString();
    StringList lines;
    ASSERT_TRUE(lines.LoadFromFile(out.toStdString()));
    EXPECT_GE(lines.IndexOf("\xC2\xB5V-\xC3\xA9t\xC3\xA9"), 0) << lines.Join("|");
}

TEST(TorlanImpl, OneServiceWithABuildStamp)
{
    TorlanImpl* a = TorlanImpl::Instance();
    EXPECT_EQ(a, TorlanImpl::Instance());
    const std::string stamp = a->BuildStamp();
    // The day needs two digits, so a day below ten padded with a space, as __DATE__ writes it,
    // would not match.
    EXPECT_TRUE(std::regex_match(
        stamp, std::regex("[A-Z][a-z]{2} [0-9]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << stamp;
    ITorlan* base = a;
    EXPECT_EQ(stamp, base->BuildStamp());
    // The stamp was copied into a string beforehand, so the comparison below needs nothing from
    // the destroyed instance.
    TorlanImpl::DestroyInstance();
    TorlanImpl* b = TorlanImpl::Instance();
    EXPECT_EQ(stamp, b->BuildStamp());
    InitFrameworkSingletons();
}

} // namespace test_apppath
