// The application path, the command-line arguments and the framework service object.
//
// Files that belong to the installation (Settings.ini, the trace log) lie beside the
// executable: GetDirectoryName(GetApplicationPath()) + "Settings.ini". The path comes
// from the running executable itself (Qt's application file path, or /proc/self/exe
// before a Qt application exists), never from a bare argv[0] looked up on PATH, so the
// directory is always absolute and ends in '/'.
#pragma once

#include "framework/core/FilePath.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Vyr {

/// The arguments as NUL-terminated byte strings (UTF-8), owned by the list; the first
/// is the program as it was started. Built from QCoreApplication::arguments, so a Qt
/// application object must exist (without one the list is empty).
class CommandLineArguments
{
public:
    CommandLineArguments();
    virtual ~CommandLineArguments();

    CommandLineArguments(const CommandLineArguments&) = delete;
    CommandLineArguments& operator=(const CommandLineArguments&) = delete;

    std::size_t Count() const { return args.size(); }
    /// The argument at index; "" when index is not below Count.
    std::string At(std::size_t index) const;

    std::vector<char*> args;

protected:
    struct Empty
    {
    };
    explicit CommandLineArguments(Empty) {}
};

/// Fills the list from QCoreApplication::arguments.
class qt4CommandLineArguments : public CommandLineArguments
{
public:
    qt4CommandLineArguments();
    ~qt4CommandLineArguments() override;
};

/// The running executable's path.
FilePath GetApplicationPath();
/// Turns path into its parent and returns its text: the directory of a file path,
/// ending in '/'. The argument is changed.
std::string GetDirectoryName(FilePath& path);
std::string GetDirectoryName(FilePath&& path);
/// The file-name part of path.
std::string GetFileName(FilePath& path);

/// The framework service: reports the framework's build stamp.
class ITorlan
{
public:
    virtual ~ITorlan() = default;
    virtual std::string BuildStamp() = 0;
};

/// Process-wide, created on first use under its own lock and deleted at exit.
class TorlanImpl : public ITorlan
{
public:
    static TorlanImpl* Instance();
    static void DestroyInstance();
    /// "Mmm dd yyyy hh:mm:ss", the time the framework was compiled.
    std::string BuildStamp() override { return buildStamp; }

private:
    TorlanImpl();
    std::string buildStamp;
};

/// The module's static initialiser: prepares the service singleton and registers its
/// destruction at exit. Runs before main; harmless to call again.
void InitFrameworkSingletons();

} // namespace Vyr
