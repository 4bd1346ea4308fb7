/*
 * Gathers time values in memory and writes them to a file in one go. Stamp and StampInterval
 * append to one deque and count along with it; both do nothing while the logger is disabled or
 * full. StampInterval reads the watch that StartInterval started, so the two are called in pairs.
 * Save empties the deque and so makes room again.
 */
#include "framework/core/TimeStampLog.h"

#include <Poco/Mutex.h>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>

namespace Vyr {

namespace {

Poco::FastMutex& InstanceLock()
{
    static Poco::FastMutex m;
    return m;
}

TimeStampLoggerImpl* instance = nullptr;

} // namespace

TimeStampLoggerImpl::TimeStampLoggerImpl() : TimeStampLoggerImpl(5000, "tsLog.txt") {}

TimeStampLoggerImpl::TimeStampLoggerImpl(std::uint64_t maxEntries, const std::string& fileName)
    : fileName(fileName), maxEntries(maxEntries)
{
}

TimeStampLoggerImpl* TimeStampLoggerImpl::Instance()
{
    // This first call also builds the mutex before atexit below; exit work runs in reverse order,
    // so DestroyInstance still finds the mutex alive.
    Poco::FastMutex::ScopedLock l(InstanceLock());
    if (instance == nullptr) {
        instance = new TimeStampLoggerImpl();
        // A static initialiser runs once, so a singleton made again after DestroyInstance adds no
        // second exit handler.
        static const bool registered = (std::atexit(&TimeStampLoggerImpl::DestroyInstance), true);
        (void)registered;
    }
    return instance;
}

void TimeStampLoggerImpl::DestroyInstance()
{
    Poco::FastMutex::ScopedLock l(InstanceLock());
    delete instance;
    instance = nullptr;
}

void TimeStampLoggerImpl::Enable()
{
    enabled = true;
    PrintState();
}

void TimeStampLoggerImpl::Disable()
{
    enabled = false;
    PrintState();
}

void TimeStampLoggerImpl::Stamp()
{
    if (enabled && count < maxEntries) {
        ++count;
        stamps.push_back(watch.Now());
    }
}

void TimeStampLoggerImpl::StartInterval()
{
    if (enabled)
        watch.Start();
}

void TimeStampLoggerImpl::StampInterval()
{
    // With maxEntries 2 a third value is dropped and the watch is not stopped.
    if (enabled && count < maxEntries) {
        ++count;
        stamps.push_back(watch.Stop());
    }
}

bool TimeStampLoggerImpl::Save()
{
    if (!enabled)
        return false;
    std::cout << "saving " << count << " entries into file: " << fileName << std::endl;
    std::ofstream file(fileName, std::ios::out | std::ios::trunc);
    if (file) {
        file << std::fixed << std::setprecision(6);
        for (double v : stamps)
            file << v << std::endl;
        file.close();
    }
    // Tested after close, so a failed open, write or final flush all end here.
    if (!file) {
        // Nothing is lost: the values stay for a later save.
        std::cout << "cannot write time stamps into file: " << fileName << std::endl;
        return false;
    }
    stamps.clear();
    count = 0;
    return true;
}

void TimeStampLoggerImpl::PrintState()
{
    if (enabled) {
        std::cout << "Time stamp: Enable" << std::endl;
        std::cout << "Log file name: " << fileName << std::endl;
    } else {
        std::cout << "Time stamp: Disable" << std::endl;
    }
}

} // namespace Vyr
