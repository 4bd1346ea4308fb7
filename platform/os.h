// Small operating-system services the framework needs and Linux names differently:
// thread ids, millisecond sleeps, the monotonic high-resolution counter and the
// debugger-output sink that tracing writes to. Nothing else of the project calls the
// OS for these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Vyr::Platform {

/// OS id of the calling thread (Linux `gettid`).
std::uint32_t CurrentThreadId();

/// Sleeps the calling thread for `ms` milliseconds; 0 yields.
void SleepMs(unsigned ms);

/// Monotonic counter in ticks of `PerformanceFrequency()` per second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

/// Writes one text to the debugger output (stderr unless a sink is installed).
/// The text is written as it is: no newline is added.
void DebugOutput(const std::string& text);

/// Replaces the debugger-output sink; an empty function restores stderr.
/// Returns the previous sink (empty when it was stderr).
using DebugSink = std::function<void(const std::string&)>;
DebugSink SetDebugSink(DebugSink sink);

} // namespace Vyr::Platform
