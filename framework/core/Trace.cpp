/*
 * Turns text and named values into lines for the debugger output. The LogValue overloads format
 * their value and pass it to Log, which checks the level, adds the prefix and newline, and hands a
 * POCO message to Output. The check compares one process-wide level with the top of the tracer's
 * own stack, or with its default. PushLevel and PopLevel also set the level of the POCO root
 * logger, which the tracers share, so the latest call decides it; that level does not filter the
 * lines written here.
 */
#include "framework/core/Trace.h"

#include "platform/os.h"

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Path.h>
#include <QCoreApplication>
#include <QStringList>
#include <iomanip>

namespace Vyr {

std::atomic<int> Trace::globalLevel{0};

namespace {

// Indexed by level minus one; the values are POCO priorities, so level 1 gives 2 (critical) and
// level 10 gives 8 (trace).
const int priorityTable[10] = {2, 4, 6, 6, 6, 6, 7, 6, 6, 8};

// Digits of a stream with its base set; negative values show their unsigned bit pattern.
template <typename U> std::string Digits(U value, int base)
{
    // The value 8 gives " [010]" in base 8 and " [0x8]" in base 16; a base other than these two
    // prints decimal.
    std::ostringstream os;
    if (base == 8)
        os << " [0" << std::oct << value << "]";
    else if (base == 16)
        os << " [0x" << std::hex << value << "]";
    else
        os << " [" << value << "]";
    return os.str();
}

// For an int, -1 gives " [0xffffffff]" in base 16 but " [-1]" in base 10, where the sign is kept.
template <typename S> std::string SignedDigits(S value, int base)
{
    using U = std::make_unsigned_t<S>;
    if (base == 8 || base == 16)
        return Digits(static_cast<U>(value), base);
    std::ostringstream os;
    os << " [" << value << "]";
    return os.str();
}

// The executable's directory from the first command-line argument, with a trailing '/';
// empty when there is no application object (the file then lands in the working folder).
std::string ApplicationDirectory()
{
    if (QCoreApplication::instance() == nullptr)
        return {};
    const QStringList args = QCoreApplication::arguments();
    if (args.isEmpty())
        return {};
    Poco::Path exe(args.front().toUtf8().toStdString());
    return exe.parent().toString();
}

} // namespace

void TraceLogFile::Open()
{
    const std::string path = ApplicationDirectory() + "log.txt";
    // The AutoPtr takes over the first reference and the root logger holds its own, so the channel
    // outlives this call.
    Poco::AutoPtr<Poco::FileChannel> channel(new Poco::FileChannel(path));
    Poco::Logger::root().setChannel(channel);
}

Trace::Trace(bool enabled, int defaultLevel)
    : enabled(enabled), defaultLevel(defaultLevel), rootLogger(&Poco::Logger::root())
{
}

Trace::~Trace() = default;

void Trace::SetGlobalLevel(int level)
{
    // The level publishes no other data, so relaxed order is enough; another thread may just see
    // the change a little later.
    globalLevel.store(level, std::memory_order_relaxed);
}

int Trace::GetGlobalLevel()
{
    return globalLevel.load(std::memory_order_relaxed);
}

void Trace::PushLevel(unsigned level)
{
    {
        MutexLock l(lock);
        levelStack.push_back(level);
    }
    rootLogger->setLevel(LevelToPriority(level));
}

void Trace::PopLevel()
{
    {
        MutexLock l(lock);
        if (!levelStack.empty())
            levelStack.pop_back();
    }
    // CurrentLevel takes the lock itself, so the block above has released it first. When the last
    // pushed level goes, the default counts again: 5 sets priority 6.
    rootLogger->setLevel(LevelToPriority(CurrentLevel()));
}

unsigned Trace::CurrentLevel()
{
    MutexLock l(lock);
    return levelStack.empty() ? unsigned(defaultLevel) : levelStack.back();
}

bool Trace::IsLevelActive()
{
    // A higher current level makes the tracer quieter: with global level 5, level 5 is written and
    // level 7 is not. A negative global level becomes a huge unsigned number and lets every level
    // through.
    return unsigned(GetGlobalLevel()) >= CurrentLevel();
}

bool Trace::IsActive()
{
    return enabled && IsLevelActive();
}

int Trace::LevelToPriority(unsigned level)
{
    if (level >= 1 && level <= 10)
        return priorityTable[level - 1];
    return 6;
}

void Trace::Log(const std::string& text)
{
    if (!IsActive())
        return;
    std::ostringstream line;
    if (!prefix.empty())
        line << prefix << " | ";
    line << text;
    if (appendNewline)
        line << std::endl;
    // The record is built as for a POCO logger but never handed to one: only its text
    // reaches the debugger output.
    const Poco::Message record(
        source, line.str(), static_cast<Poco::Message::Priority>(LevelToPriority(CurrentLevel())));
    Output(record);
}

void Trace::LogStream(const std::ostringstream& stream)
{
    Log(stream.str());
}

void Trace::LogValue(const std::string& name, const std::string& value)
{
    // Log checks again; the test here saves building the string while tracing is off.
    if (IsActive())
        Log(name + " " + value);
}

// Without this overload a string literal would choose the bool one, because C++ prefers that
// conversion to std::string. A null pointer is logged as empty text.
void Trace::LogValue(const std::string& name, const char* value)
{
    if (IsActive())
        Log(name + " " + (value ? value : ""));
}

void Trace::LogValue(const std::string& name, bool value)
{
    if (IsActive())
        Log(name + (value ? " true" : " false"));
}

void Trace::LogValue(const std::string& name, int value, int base)
{
    if (IsActive())
        Log(name + SignedDigits(value, base));
}

void Trace::LogValue(const std::string& name, unsigned value, int base)
{
    if (IsActive())
        Log(name + Digits(value, base));
}

void Trace::LogValue(const std::string& name, std::int64_t value, int base)
{
    if (IsActive())
        Log(name + SignedDigits(value, base));
}

void Trace::LogValue(const std::string& name, std::uint64_t value, int base)
{
    if (IsActive())
        Log(name + Digits(value, base));
}

void Trace::LogValue(const std::string& name, float value)
{
    if (!IsActive())
        return;
    std::ostringstream os;
    // Seven significant digits hide the float's rounding: 0.1f prints as 0.1, where nine would
    // show 0.100000001.
    os << name << " [" << std::setprecision(7) << value << "]";
    Log(os.str());
}

void Trace::LogValue(const std::string& name, double value)
{
    if (!IsActive())
        return;
    std::ostringstream os;
    os << name << " [" << std::setprecision(14) << value << "]";
    Log(os.str());
}

void Trace::OpenLogFile()
{
    logFile.Open();
}

void Trace::Output(const Poco::Message& record)
{
    Platform::DebugOutput(record.getText());
}

// A null tracer makes the scope silent. The pointer is used again in the destructor, so the tracer
// must outlive the scope.
TraceScope::TraceScope(const std::string& name, Trace* trace) : name(name), trace(trace)
{
    if (trace)
        trace->Log("+" + name);
}

TraceScope::~TraceScope()
{
    if (trace)
        trace->Log("-" + name);
}

OwnedTraceScope::OwnedTraceScope(const std::string& name) : name(name), trace(true, 5)
{
    trace.Log("+" + name);
}

OwnedTraceScope::~OwnedTraceScope()
{
    // Members are destroyed after this body, so the tracer can still write the closing line.
    trace.Log("-" + name);
}

void OpenTraceLogFile()
{
    // The channel is kept by the root logger, so it stays in place when this tracer is gone.
    Trace trace(true, 5);
    trace.OpenLogFile();
}

} // namespace Vyr
