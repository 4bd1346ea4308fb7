// Per-object diagnostic tracing. An object that wants diagnostics embeds a Trace and
// writes lines through it; a line reaches the debugger output only while the tracer is
// enabled and the process-wide trace level is at least the tracer's current level.
// The process-wide level is 0 at start, so nothing is written until a part raises it.
#pragma once

#include "framework/core/SyncObjects.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>

namespace Poco {
class Logger;
class Message;
} // namespace Poco

namespace Vyr {

/// Opens the (unused) POCO log file beside the executable.
class TraceLogFile
{
public:
    void Open();
};

/// The tracer. The level stack is guarded by its own lock; enabled, prefix and source
/// are set by the owner before other threads use the tracer.
class Trace : private Noncopyable
{
public:
    Trace(bool enabled = true, int defaultLevel = 5);
    virtual ~Trace();

    static void SetGlobalLevel(int level);
    static int GetGlobalLevel();

    void SetEnabled(bool on) { enabled = on; }
    bool IsEnabled() const { return enabled; }
    void SetPrefix(const std::string& p) { prefix = p; }
    std::string GetPrefix() const { return prefix; }
    void SetSource(const std::string& s) { source = s; }
    std::string GetSource() const { return source; }
    void SetAppendNewline(bool on) { appendNewline = on; }

    /// Pushes a level; the root logger's level follows its priority.
    void PushLevel(unsigned level);
    /// Pops the top level (nothing when empty); the root logger's level follows.
    void PopLevel();
    /// Top of the level stack, or the default level when it is empty.
    unsigned CurrentLevel();
    /// The global level is at least the current level (unsigned comparison).
    bool IsLevelActive();
    bool IsActive();
    /// Levels 1..10 give {2,4,6,6,6,6,7,6,6,8}; any other level 6.
    static int LevelToPriority(unsigned level);

    void Log(const std::string& text);
    void LogStream(const std::ostringstream& stream);

    void LogValue(const std::string& name, const std::string& value);
    void LogValue(const std::string& name, const char* value);
    void LogValue(const std::string& name, bool value);
    void LogValue(const std::string& name, int value, int base = 10);
    void LogValue(const std::string& name, unsigned value, int base = 10);
    void LogValue(const std::string& name, std::int64_t value, int base = 10);
    void LogValue(const std::string& name, std::uint64_t value, int base = 10);
    void LogValue(const std::string& name, float value);
    void LogValue(const std::string& name, double value);

    void OpenLogFile();
    /// Writes the record's text to the debugger output.
    static void Output(const Poco::Message& record);

private:
    bool enabled;
    bool appendNewline = false;
    std::string prefix;
    int defaultLevel;
    Mutex lock;
    std::deque<unsigned> levelStack;
    std::string source;
    TraceLogFile logFile;
    Poco::Logger* rootLogger;

    static std::atomic<int> globalLevel;
};

/// Logs "+name" on construction and "-name" on destruction through a tracer it does not own.
class TraceScope : private Noncopyable
{
public:
    TraceScope(const std::string& name, Trace* trace);
    ~TraceScope();

private:
    std::string name;
    Trace* trace;
};

/// The same through its own tracer (enabled, level 5).
class OwnedTraceScope : private Noncopyable
{
public:
    explicit OwnedTraceScope(const std::string& name);
    ~OwnedTraceScope();

private:
    std::string name;
    Trace trace;
};

/// OpenLogFile through a temporary tracer.
void OpenTraceLogFile();

} // namespace Vyr
