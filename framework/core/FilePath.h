// File and path helpers: separators, existence and size of files, the current
// directory, file names made safe for the file system, numbered file names, and
// `FilePath`, the path object the application path and the recorders work with.
//
// Paths are native (POSIX): the separator is '/', an absolute path keeps its leading
// root, a directory path ends in '/'.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Poco {
class Path;
}

namespace Vyr {

/// '/', the separator AppendSlash appends.
char PathSeparator();
/// The platform's own separator: '/' here.
char NativePathSeparator();

/// True when the path exists (a directory counts).
bool FileExists(const std::string& path);
bool FileExists(const char* path);
/// Size in bytes of a regular file; 0 when missing, not a regular file or unreadable.
std::uint64_t FileSize(const char* path);
std::uint64_t FileSize(const std::string& path);
/// 0 on success, -1 on failure. Changes the process-wide current directory.
int ChangeDirectory(const std::string& path);
/// The current directory; "" when it cannot be read.
std::string CurrentDirectory();
/// Every \ / : ? " < > | replaced by '_'; everything else (also '*') kept.
std::string SanitizeFileName(const std::string& name);
/// Removes the file (not recursively) when it exists; passes on Poco::File's exceptions.
void DeleteFileIfExists(const std::string& path);

/// A path: node, device, directory names, file name and whether it is absolute.
/// Owns its Poco::Path. Parsing errors raise Poco::PathSyntaxException.
class FilePath
{
public:
    FilePath();
    explicit FilePath(const std::string& text);
    FilePath(const FilePath& other);
    FilePath& operator=(const FilePath& other);
    ~FilePath();

    void Assign(const std::string& text);
    std::string ToString() const;
    /// "" for a directory path.
    std::string FileName() const;
    void SetFileName(const std::string& name);
    /// The parent: a file path loses its file name, a directory path its last directory
    /// ("/" stays "/", a relative path without directories becomes "../").
    std::string MakeParent();
    /// The directory names only, each followed by '/': no root, no file name.
    std::string DirectoryPart() const;
    /// "/" for an absolute path, "" otherwise.
    std::string RootPart() const;
    /// Kept for callers of the device (drive) part, which POSIX paths do not print.
    void SetDevice(const std::string& drive);
    /// The directories of text with this path's root and file name.
    void SetDirectory(const std::string& text);
    /// After the file name's last '.'; "" when there is none.
    std::string Extension() const;
    /// "." + Extension().
    std::string DottedExtension() const;
    /// Drops the last '.' and what follows; appends '.' + extension when not empty.
    void SetExtension(const std::string& extension);
    /// As SetExtension after dropping one leading '.'.
    void SetDottedExtension(const std::string& extension);
    /// true: a file name becomes the last directory; false: the last directory becomes
    /// the file name.
    void SetTrailingSeparator(bool directory);
    /// True when the file-name part is empty.
    bool IsDirectory() const;

private:
    std::unique_ptr<Poco::Path> path;
};

/// base + separator + counter padded with '0' to width digits + extension, as in
/// "log_000.txt"; the counter can wrap at 10^width.
class NumberedFileName
{
public:
    NumberedFileName(const std::string& base, const std::string& extension);
    NumberedFileName(const std::string& base, const std::string& extension,
                     const std::string& separator);
    NumberedFileName(const std::string& base, const std::string& extension,
                     const std::string& separator, int width, bool wrap);

    std::string Current() const;
    /// counter + 1, back to 0 when wrapping at the limit; returns the incremented value
    /// (also when the counter was just set back to 0).
    unsigned Increment();
    /// limit = 10^width (1 for width 0; the largest unsigned for widths beyond 9).
    void UpdateLimit();

    unsigned Counter() const { return counter; }
    void SetCounter(unsigned value) { counter = value; }

private:
    std::uint32_t counter = 0;
    std::string base;
    std::string extension;
    std::string separator;
    int width = 3;
    bool wrap = false;
    std::uint32_t limit = 1000;
};

} // namespace Vyr
