// Helpers shared by the framework core tests: a monotonic clock in milliseconds, an
// event-loop pump with a deadline, and a capture of the debugger output.
#pragma once

#include "framework/core/Trace.h"
#include "platform/os.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace CoreTest {

inline double NowMs()
{
    return double(Vyr::Platform::PerformanceCounter()) * 1000.0 /
           double(Vyr::Platform::PerformanceFrequency());
}

/// Runs the GUI thread's event loop until done() holds or ms have passed; returns done().
/// The default deadline is generous: a starved test process under a sanitizer can go
/// seconds without running.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 30000)
{
    const double end = NowMs() + ms;
    while (!done() && NowMs() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

/// Runs the event loop for ms, whatever happens.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

/// Collects the debugger output and sets the global trace level for its lifetime.
class DebugCapture
{
public:
    explicit DebugCapture(int globalLevel = 5) : savedLevel(Vyr::Trace::GetGlobalLevel())
    {
        Vyr::Trace::SetGlobalLevel(globalLevel);
        old = Vyr::Platform::SetDebugSink([this](const std::string& s) {
            std::lock_guard<std::mutex> l(m);
            lines.push_back(s);
        });
    }
    ~DebugCapture()
    {
        Vyr::Platform::SetDebugSink(old);
        Vyr::Trace::SetGlobalLevel(savedLevel);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> l(m);
        return lines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m);
        lines.clear();
    }

private:
    int savedLevel;
    Vyr::Platform::DebugSink old;
    std::mutex m;
    std::vector<std::string> lines;
};

} // namespace CoreTest
