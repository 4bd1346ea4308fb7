/*
 * Finds the running executable, splits its path, copies Qt's command-line arguments and keeps one
 * service object, created on first use. Argument strings are heap copies that each list frees
 * itself. The service pointer is read and written only under one mutex, and a static initialiser
 * registers its deletion for process exit.
 */
#include "framework/core/AppPath.h"

#include <Poco/Mutex.h>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Vyr {

namespace {

char* CopyOf(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void FreeAll(std::vector<char*>& args)
{
    for (char*& arg : args) {
        delete[] arg;
        arg = nullptr;
    }
    args.clear();
}

std::string ExecutablePath()
{
    if (QCoreApplication::instance() != nullptr) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path.toUtf8().toStdString();
    }
    std::vector<char> buffer(4096);
    // readlink adds no terminator and returns the byte count, so the string is built from n; a
    // failed call returns -1 and yields an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// __DATE__ pads the day with a blank ("Dec  5 2026"); the stamp uses two digits.
std::string MakeBuildStamp()
{
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ')
        date[4] = '0';
    return date + " " + __TIME__;
}

Poco::FastMutex& ServiceLock()
{
    static Poco::FastMutex lock;
    return lock;
}

TorlanImpl* service = nullptr;

struct Initialiser
{
    Initialiser() { InitFrameworkSingletons(); }
} initialiser;

} // namespace

CommandLineArguments::CommandLineArguments()
{
    // The strings are copied again because qt frees its own when this constructor ends.
    qt4CommandLineArguments qt;
    for (const char* arg : qt.args)
        args.push_back(CopyOf(arg));
}

CommandLineArguments::~CommandLineArguments()
{
    FreeAll(args);
}

std::string CommandLineArguments::At(std::size_t index) const
{
    return index < args.size() && args[index] != nullptr ? std::string(args[index]) : std::string();
}

// The Empty tag picks the base constructor that does nothing; the default one builds a
// qt4CommandLineArguments itself and would recurse without end.
qt4CommandLineArguments::qt4CommandLineArguments() : CommandLineArguments(Empty{})
{
    if (QCoreApplication::instance() == nullptr)
        return;
    const QStringList list = QCoreApplication::arguments();
    for (const QString& arg : list)
        args.push_back(CopyOf(arg.toUtf8().toStdString()));
}

qt4CommandLineArguments::~qt4CommandLineArguments()
{
    // Leaves args empty, so the base destructor, which runs next, deletes nothing twice.
    FreeAll(args);
}

FilePath GetApplicationPath()
{
    return FilePath(ExecutablePath());
}

std::string GetDirectoryName(FilePath& path)
{
    return path.MakeParent();
}

std::string GetDirectoryName(FilePath&& path)
{
    return path.MakeParent();
}

std::string GetFileName(FilePath& path)
{
    return path.FileName();
}

TorlanImpl::TorlanImpl() : buildStamp(MakeBuildStamp()) {}

TorlanImpl* TorlanImpl::Instance()
{
    Poco::FastMutex::ScopedLock lock(ServiceLock());
    if (service == nullptr)
        service = new TorlanImpl;
    return service;
}

void TorlanImpl::DestroyInstance()
{
    Poco::FastMutex::ScopedLock lock(ServiceLock());
    delete service;
    service = nullptr;
}

void InitFrameworkSingletons()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Constructing the mutex before the atexit call makes it outlive DestroyInstance, which locks
    // it: exit undoes the two in reverse order.
    ServiceLock();
    std::atexit(TorlanImpl::DestroyInstance);
}

} // namespace Vyr
