// Interval timing on the monotonic high-resolution counter, with a stack of start times
// so nested intervals can be timed with one object, and a busy-wait delay with
// microsecond resolution. A stop watch belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace Vyr {

class StopWatch
{
public:
    /// Throws Vyr::Exception "Performance timer unavailable!" without a counter.
    StopWatch();
    StopWatch(const StopWatch& other);
    /// Queries the frequency anew; the start stack stays as it was.
    StopWatch& operator=(const StopWatch& other);
    virtual ~StopWatch();

    /// Current counter reading in seconds (only useful as a difference).
    double Now() const;
    void Start();
    /// Seconds since the latest start, which is popped; 0.0 when never started.
    double Stop();
    /// As Stop, but the start stays.
    double Elapsed() const;
    /// Spins (no sleep, no yield) until the time has passed; returns at once for <= 0.
    void Delay(int microseconds) const;
    double TicksPerMicrosecond() const;

    /// Sets frequency to the counter's ticks per second; throws as the constructor.
    static void QueryFrequency(std::uint64_t& frequency);
    /// Current reading in seconds for a given frequency.
    static double ReadSeconds(std::uint64_t frequency);

private:
    std::deque<double> starts;
    std::unique_ptr<std::uint64_t> frequency;
};

} // namespace Vyr
