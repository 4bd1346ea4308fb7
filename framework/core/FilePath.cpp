/*
 * Answers questions about files through POSIX calls and edits paths through Poco::Path. The query
 * functions report failure in their result (false, 0, -1 or ""), while errors from Poco pass
 * through as exceptions. Each FilePath constructor creates the Poco::Path and nothing resets it,
 * so the methods use the pointer unchecked. Most edits forward to that object; SetDirectory and
 * SetTrailingSeparator parse text again instead. NumberedFileName stands apart: it keeps a counter
 * and a wrap limit that has to match its digit width.
 */
#include "framework/core/FilePath.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace Vyr {

char PathSeparator()
{
    return '/';
}

char NativePathSeparator()
{
    return '/';
}

bool FileExists(const std::string& path)
{
    return FileExists(path.c_str());
}

bool FileExists(const char* path)
{
    // Null counts as missing, and FileSize relies on this test to keep null away from stat. access
    // follows links, so a link to a missing target is reported as missing.
    return path != nullptr && ::access(path, F_OK) == 0;
}

std::uint64_t FileSize(const char* path)
{
    struct stat info
    {
    };
    // The type is checked before opening, so directories, pipes and devices give 0 without being
    // opened.
    if (!FileExists(path) || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    std::ifstream in(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!in.is_open())
        return 0;
    // The stream was opened at its end, so the position is the size; a failed tellg gives -1,
    // which becomes 0 below.
    const std::streamoff size = in.tellg();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::uint64_t FileSize(const std::string& path)
{
    return FileSize(path.c_str());
}

int ChangeDirectory(const std::string& path)
{
    return ::chdir(path.c_str()) == 0 ? 0 : -1;
}

std::string CurrentDirectory()
{
    char buffer[4096];
    // Fails too when the path and its terminating zero need more than 4096 bytes.
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return std::string();
    return buffer;
}

std::string SanitizeFileName(const std::string& name)
{
    static const std::string unsafe = "\\/:?\"<>|";
    std::string out = name;
    for (char& c : out) {
        if (unsafe.find(c) != std::string::npos)
            c = '_';
    }
    return out;
}

void DeleteFileIfExists(const std::string& path)
{
    if (FileExists(path))
        Poco::File(path).remove(false);
}

FilePath::FilePath() : path(std::make_unique<Poco::Path>()) {}

FilePath::FilePath(const std::string& text)
    : path(std::make_unique<Poco::Path>(text, Poco::Path::PATH_NATIVE))
{
}

FilePath::FilePath(const FilePath& other) : path(std::make_unique<Poco::Path>(*other.path)) {}

FilePath& FilePath::operator=(const FilePath& other)
{
    *path = *other.path;
    return *this;
}

FilePath::~FilePath() = default;

void FilePath::Assign(const std::string& text)
{
    path->assign(text, Poco::Path::PATH_NATIVE);
}

std::string FilePath::ToString() const
{
    return path->toString(Poco::Path::PATH_NATIVE);
}

std::string FilePath::FileName() const
{
    return path->getFileName();
}

void FilePath::SetFileName(const std::string& name)
{
    path->setFileName(name);
}

std::string FilePath::MakeParent()
{
    path->makeParent();
    return ToString();
}

std::string FilePath::DirectoryPart() const
{
    // "/a/b/c.txt" gives "a/b/"; prefixing RootPart restores the leading "/".
    std::string out;
    for (int i = 0; i < path->depth(); ++i) {
        out += path->directory(i);
        out += NativePathSeparator();
    }
    return out;
}

std::string FilePath::RootPart() const
{
    // A node takes precedence over the absolute flag: node "srv" gives "//srv/".
    if (!path->getNode().empty())
        return std::string(2, NativePathSeparator()) + path->getNode() + NativePathSeparator();
    return path->isAbsolute() ? std::string(1, NativePathSeparator()) : std::string();
}

void FilePath::SetDevice(const std::string& drive)
{
    path->setDevice(drive);
}

void FilePath::SetDirectory(const std::string& text)
{
    // A last name without a closing '/' is parsed as a file name and then replaced below: "/x/y"
    // on a path with file "f.txt" gives "/x/f.txt", while "/x/y/" gives "/x/y/f.txt".
    Poco::Path other(text, Poco::Path::PATH_NATIVE);
    other.setNode(path->getNode());
    other.setDevice(path->getDevice());
    other.setFileName(path->getFileName());
    *path = other;
}

std::string FilePath::Extension() const
{
    return path->getExtension();
}

std::string FilePath::DottedExtension() const
{
    // Without an extension this is ".", not "".
    return "." + Extension();
}

void FilePath::SetExtension(const std::string& extension)
{
    path->setExtension(extension);
}

void FilePath::SetDottedExtension(const std::string& extension)
{
    // Poco adds its own '.', so passing ".txt" on unchanged would give "name..txt".
    if (!extension.empty() && extension[0] == '.')
        SetExtension(extension.substr(1));
    else
        SetExtension(extension);
}

void FilePath::SetTrailingSeparator(bool directory)
{
    const std::string text = ToString();
    if (text.empty())
        return;
    // Changing the text and parsing it again moves the name between the two parts: "/a/b" becomes
    // "/a/b/" and back. The size test below keeps the root "/" from becoming empty.
    const bool hasFileName = !path->getFileName().empty();
    if (directory && hasFileName)
        Assign(text + NativePathSeparator());
    else if (!directory && !hasFileName && text.size() > 1)
        Assign(text.substr(0, text.size() - 1));
}

bool FilePath::IsDirectory() const
{
    // A default-constructed, empty path also counts as a directory.
    return path->getFileName().empty();
}

NumberedFileName::NumberedFileName(const std::string& base, const std::string& extension)
    : base(base), extension(extension)
{
}

NumberedFileName::NumberedFileName(const std::string& base, const std::string& extension,
                                   const std::string& separator)
    : base(base), extension(extension), separator(separator)
{
}

NumberedFileName::NumberedFileName(const std::string& base, const std::string& extension,
                                   const std::string& separator, int width, bool wrap)
    : base(base), extension(extension), separator(separator), width(width), wrap(wrap)
{
    // The preset limit of 1000 fits only width 3.
    UpdateLimit();
}

std::string NumberedFileName::Current() const
{
    // With width 3, 7 becomes "007"; 1234 is longer than the width and stays whole.
    std::string number = std::to_string(counter);
    if (width > 0 && number.size() < static_cast<std::size_t>(width))
        number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
    return base + separator + number + extension;
}

unsigned NumberedFileName::Increment()
{
    const std::uint32_t next = counter + 1;
    counter = next;
    // With width 3, 999 steps to 1000, is set to 0, and 1000 is returned. Testing with >= also
    // catches a counter that SetCounter put beyond the limit.
    if (wrap && counter >= limit)
        counter = 0;
    return next;
}

void NumberedFileName::UpdateLimit()
{
    // 64 bits hold the first power past the 32-bit range, where the loop stops: width 10 reaches
    // 10000000000 and is cut to 4294967295 below.
    std::uint64_t value = 1;
    for (int i = 0; i < width && value <= std::numeric_limits<std::uint32_t>::max(); ++i)
        value *= 10;
    limit = value > std::numeric_limits<std::uint32_t>::max()
                ? std::numeric_limits<std::uint32_t>::max()
                : static_cast<std::uint32_t>(value);
}

} // namespace Vyr
