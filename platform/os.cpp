/*
 * Wraps Linux calls for threads, time and debug text; one mutex guards the sink, which is read,
 * replaced and called under it.
 */
#include "platform/os.h"

#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace Vyr::Platform {

namespace {
std::mutex& SinkMutex()
{
    static std::mutex m;
    return m;
}
DebugSink& Sink()
{
    static DebugSink sink;
    return sink;
}
} // namespace

std::uint32_t CurrentThreadId()
{
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

void SleepMs(unsigned ms)
{
    if (ms == 0) {
        ::sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in req, so the loop sleeps on for the
    // remainder.
    while (::nanosleep(&req, &req) != 0) {
    }
}

std::int64_t PerformanceCounter()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::int64_t PerformanceFrequency()
{
    return 1000000000LL;
}

void DebugOutput(const std::string& text)
{
    // Held while the sink runs, so a sink must not call DebugOutput or SetDebugSink itself.
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        Sink()(text);
        return;
    }
    // One write per call keeps lines of different threads apart.
    std::string line = text;
    line += '\n';
    ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
    (void)r;
}

DebugSink SetDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    DebugSink old = std::move(Sink());
    Sink() = std::move(sink);
    return old;
}

} // namespace Vyr::Platform
