/*
 * Measures time by dividing counter ticks by a frequency queried on construction. Start pushes a
 * reading and Stop pops the latest, so nested intervals must end in reverse order. QueryFrequency
 * throws on zero, so a constructed object never divides by it.
 */
#include "framework/core/StopWatch.h"

#include "framework/core/Exception.h"
#include "platform/os.h"

namespace Vyr {

void StopWatch::QueryFrequency(std::uint64_t& frequency)
{
    frequency = 1;
    const std::int64_t f = Platform::PerformanceFrequency();
    frequency = f > 0 ? std::uint64_t(f) : 0;
    if (frequency == 0)
        throw Exception("Performance timer unavailable!");
}

double StopWatch::ReadSeconds(std::uint64_t frequency)
{
    return double(std::uint64_t(Platform::PerformanceCounter())) / double(frequency);
}

StopWatch::StopWatch() : frequency(std::make_unique<std::uint64_t>(0))
{
    QueryFrequency(*frequency);
}

StopWatch::StopWatch(const StopWatch& other)
    : starts(other.starts), frequency(std::make_unique<std::uint64_t>(0))
{
    QueryFrequency(*frequency);
}

StopWatch& StopWatch::operator=(const StopWatch& other)
{
    if (this != &other) {
        // The new frequency is queried into a separate object first, so an exception leaves this
        // watch unchanged.
        auto fresh = std::make_unique<std::uint64_t>(0);
        QueryFrequency(*fresh);
        frequency = std::move(fresh);
    }
    return *this;
}

StopWatch::~StopWatch() = default;

double StopWatch::Now() const
{
    return ReadSeconds(*frequency);
}

void StopWatch::Start()
{
    starts.push_back(Now());
}

double StopWatch::Stop()
{
    if (starts.empty())
        return 0.0;
    const double elapsed = Now() - starts.back();
    starts.pop_back();
    return elapsed;
}

double StopWatch::Elapsed() const
{
    if (starts.empty())
        return 0.0;
    return Now() - starts.back();
}

void StopWatch::Delay(int microseconds) const
{
    // Dividing by 1e6 keeps fractions: 250 gives 0.00025 seconds. Zero or less puts the target at
    // or before the next reading, so the loop ends immediately.
    const double target = microseconds / 1e6 + Now();
    while (Now() < target) {
    }
}

double StopWatch::TicksPerMicrosecond() const
{
    return double(*frequency) / 1e6;
}

} // namespace Vyr
