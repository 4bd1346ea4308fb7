// A process-wide collector of time stamps for performance measurements: code marks
// instants or intervals, and on request the values are written to a text file, one
// value in seconds per line (fixed notation, six decimals), in the order taken. At most
// maxEntries values are kept; further stamps are dropped until the next save.
//
// The logger's operations belong to one thread at a time; only creating and deleting
// the singleton are serialised.
#pragma once

#include "framework/core/StopWatch.h"

#include <cstdint>
#include <deque>
#include <string>

namespace Vyr {

class ITimeStampLogger
{
public:
    virtual ~ITimeStampLogger() = default;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool IsEnabled() = 0;
    virtual void Stamp() = 0;
    /// Writes and then forgets the values; true when the file was written. A file that
    /// cannot be written keeps every value and is reported on standard output.
    virtual bool Save() = 0;
    virtual void StartInterval() = 0;
    virtual void StampInterval() = 0;
    virtual void PrintState() = 0;
};

class TimeStampLoggerImpl : public ITimeStampLogger
{
public:
    /// 5000 entries into "tsLog.txt", disabled.
    TimeStampLoggerImpl();
    TimeStampLoggerImpl(std::uint64_t maxEntries, const std::string& fileName);

    /// The singleton, made on first use; deleted at exit.
    static TimeStampLoggerImpl* Instance();
    /// Deletes the singleton if it exists; harmless to call more than once.
    static void DestroyInstance();

    void Enable() override;
    void Disable() override;
    bool IsEnabled() override { return enabled; }
    void Stamp() override;
    bool Save() override;
    void StartInterval() override;
    void StampInterval() override;
    void PrintState() override;

    /// Values collected and not yet saved.
    std::uint64_t Count() const { return count; }
    const std::string& FileName() const { return fileName; }

private:
    std::uint64_t count = 0;
    bool enabled = false;
    std::string fileName;
    StopWatch watch;
    std::deque<double> stamps;
    std::uint64_t maxEntries;
};

} // namespace Vyr
