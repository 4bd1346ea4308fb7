/*
 * Derives simulated time on demand as a base plus the real seconds passed since that base was
 * taken, times the scale. SetScale and SetManual first fold the elapsed time into the base, so
 * simulated time never jumps.
 */
#include "tools/sim7265/SimClock.h"

#include "platform/os.h"

namespace Vyr::Sim7265 {

SimClock::SimClock() : realBase_(RealSeconds()) {}

double SimClock::RealSeconds()
{
    return double(Platform::PerformanceCounter()) / double(Platform::PerformanceFrequency());
}

double SimClock::NowLocked() const
{
    if (manual_)
        return base_;
    return base_ + (RealSeconds() - realBase_) * scale_;
}

double SimClock::Now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return NowLocked();
}

void SimClock::SetScale(double scale)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the next three lines: NowLocked still needs the old reference, scale and
    // mode to work out the present time.
    base_ = NowLocked();
    realBase_ = RealSeconds();
    scale_ = scale > 0 ? scale : 1.0;
    manual_ = false;
}

double SimClock::Scale() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return scale_;
}

void SimClock::SetManual(bool manual)
{
    std::lock_guard<std::mutex> lock(mutex_);
    base_ = NowLocked();
    realBase_ = RealSeconds();
    manual_ = manual;
}

bool SimClock::IsManual() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return manual_;
}

void SimClock::Step(double seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (seconds > 0)
        base_ += seconds;
}

} // namespace Vyr::Sim7265
