/*
 * Exercises the file helpers against a real temporary directory, then checks FilePath and
 * NumberedFileName as pure text and counter logic without touching the disk. The temporary
 * directory removes its whole tree when it goes out of scope, so the helper tests need no clean-up
 * of their own. The path and counter tests edit one object step by step, which means an
 * expectation depends on the edits made above it and the statements cannot be reordered freely.
 */
#include "framework/core/FilePath.h"

#include <Poco/Exception.h>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace test_filepath {

using namespace Vyr;

TEST(FileHelpers, ExistenceAndSizeOfRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string empty = root + "/empty", full = root + "/full";
    std::ofstream(empty).close();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before its size is read.
    std::ofstream(full) << std::string(1234, 'x');
    EXPECT_EQ(0u, FileSize(root + "/missing"));
    EXPECT_EQ(0u, FileSize(empty));
    EXPECT_EQ(1234u, FileSize(full));
    EXPECT_EQ(0u, FileSize(root)) << "a directory has no file size";
    // The cast gives the null a pointer type; a null path must count as size 0.
    EXPECT_EQ(0u, FileSize(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(FileExists(root));
    EXPECT_TRUE(FileExists(full.c_str()));
    EXPECT_FALSE(FileExists(root + "/missing"));

    DeleteFileIfExists(full);
    EXPECT_FALSE(FileExists(full));
    // The file is already gone, so this second call shows that deleting a missing file does no
    // harm.
    DeleteFileIfExists(full);
}

TEST(FileHelpers, CurrentDirectoryFollowsChangeDirectory)
{
    QTemporaryDir dir;
    const std::string before = CurrentDirectory();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(0, ChangeDirectory(dir.path().toStdString()));
    // A slash is added to both sides so that both texts parse as directories and compare in the
    // same form.
    EXPECT_EQ(FilePath(dir.path().toStdString() + "/").ToString(),
              FilePath(CurrentDirectory() + "/").ToString());
    EXPECT_EQ(-1, ChangeDirectory(dir.path().toStdString() + "/missing"));
    // The working directory belongs to the whole process, so it is put back for later tests and
    // before the temporary directory is removed.
    EXPECT_EQ(0, ChangeDirectory(before));
}

TEST(FileHelpers, SanitizeReplacesTheEightUnsafeCharacters)
{
    // Each unsafe character becomes one underscore, so the length is kept: ">|" gives two. Seven
    // of the eight appear here and the double quote follows below, while the asterisk passes
    // unchanged.
    EXPECT_EQ("Ch1_ V_Hz _x__y_z_w", SanitizeFileName("Ch1: V/Hz <x>|y?z\\w"));
    EXPECT_EQ("a*b", SanitizeFileName("a*b"));
    EXPECT_EQ("__", SanitizeFileName("\"/"));
    EXPECT_EQ('/', PathSeparator());
    EXPECT_EQ('/', NativePathSeparator());
}

TEST(FilePath, PartsOfAnAbsoluteFilePath)
{
    FilePath p("/data/run/file.txt");
    EXPECT_EQ("/data/run/file.txt", p.ToString());
    // The leading slash belongs to the root part and the trailing one to the directory part, so
    // root, directory and file name joined give the full path again.
    EXPECT_EQ("data/run/", p.DirectoryPart());
    EXPECT_EQ("/", p.RootPart());
    EXPECT_EQ("file.txt", p.FileName());
    EXPECT_EQ("txt", p.Extension());
    EXPECT_EQ(".txt", p.DottedExtension());
    EXPECT_FALSE(p.IsDirectory());
    p.SetDottedExtension(".csv");
    EXPECT_EQ("file.csv", p.FileName());
    p.SetExtension("");
    EXPECT_EQ("file", p.FileName());
    // The dot is reported even with an empty extension, although the file name itself has lost it.
    EXPECT_EQ(".", p.DottedExtension());
    p.SetFileName("other.ini");
    EXPECT_EQ("/data/run/other.ini", p.ToString());

    const FilePath relative("Data/Test000/Async/");
    EXPECT_EQ("Data/Test000/Async/", relative.DirectoryPart());
    EXPECT_EQ("", relative.RootPart());
    EXPECT_TRUE(relative.IsDirectory());
}

TEST(FilePath, ParentRule)
{
    FilePath p("/a/b/prog");
    // The first step only drops the file name; directories go one by one after that.
    EXPECT_EQ("/a/b/", p.MakeParent());
    EXPECT_EQ("/a/", p.MakeParent());
    EXPECT_EQ("/", p.MakeParent());
    EXPECT_EQ("/", p.MakeParent()) << "the root stays";
    FilePath r("x/");
    EXPECT_EQ("", r.MakeParent());
    // Once a relative path is used up, each further step is written as another "../".
    EXPECT_EQ("../", r.MakeParent());
    EXPECT_EQ("../../", r.MakeParent());
}

TEST(FilePath, TrailingSeparatorMovesTheLastPart)
{
    FilePath p("/data/run");
    // Without a trailing slash "run" is the file name; setting the separator moves it into the
    // directory part, and clearing it moves it back.
    p.SetTrailingSeparator(true);
    EXPECT_EQ("/data/run/", p.ToString());
    EXPECT_TRUE(p.IsDirectory());
    p.SetTrailingSeparator(true);
    EXPECT_EQ("/data/run/", p.ToString());
    p.SetTrailingSeparator(false);
    EXPECT_EQ("/data/run", p.ToString());
    EXPECT_EQ("run", p.FileName());
    FilePath empty;
    // An empty path must stay empty, as a lone slash would turn it into the root.
    empty.SetTrailingSeparator(true);
    EXPECT_EQ("", empty.ToString());
}

TEST(FilePath, SetDirectoryKeepsRootAndFileName)
{
    FilePath p("/data/run/file.txt");
    // The new directory text decides whether the result has a root: a relative one makes the
    // absolute path relative, and "/abs/" makes it absolute again.
    p.SetDirectory("x/y/");
    EXPECT_EQ("x/y/file.txt", p.ToString());
    p.SetDirectory("/abs/");
    EXPECT_EQ("/abs/file.txt", p.ToString());
    FilePath copy = p;
    p.Assign("/other/");
    EXPECT_EQ("/abs/file.txt", copy.ToString());
    copy = p;
    EXPECT_EQ("/other/", copy.ToString());
}

TEST(NumberedFileName, PaddedCounterAndWrap)
{
    NumberedFileName log("log", ".txt", "_");
    EXPECT_EQ("log_000.txt", log.Current());
    EXPECT_EQ(1u, log.Increment());
    EXPECT_EQ("log_001.txt", log.Current());
    // The width of three is a minimum, so 1234 is written in full.
    log.SetCounter(1234);
    EXPECT_EQ("log_1234.txt", log.Current());
    EXPECT_EQ("run000.dat", NumberedFileName("run", ".dat").Current());

    NumberedFileName digit("d", "", "", 1, true);
    for (unsigned i = 1; i <= 9; ++i)
        EXPECT_EQ(i, digit.Increment());
    // On the wrap, Increment returns the 10 it reached while the stored counter is already back at
    // 0.
    EXPECT_EQ(10u, digit.Increment());
    EXPECT_EQ(0u, digit.Counter());
    EXPECT_EQ("d0", digit.Current());

    NumberedFileName noWidth("n", "", "", 0, true);
    EXPECT_EQ(1u, noWidth.Increment());
    EXPECT_EQ(0u, noWidth.Counter()) << "width 0 wraps at 1";
    // Twelve digits would wrap at 10^12, which a 32-bit counter cannot reach.
    NumberedFileName wide("w", "", "", 12, true);
    wide.SetCounter(4000000000u);
    EXPECT_EQ(4000000001u, wide.Increment()) << "widths beyond the counter never wrap early";
}

} // namespace test_filepath
