// The simulated amplifier's time base. By default it follows the monotonic counter;
// tests scale it (captures and sweeps run faster than real time) or freeze it and step
// it by hand, so that what happens at a given simulated time is deterministic.
#pragma once

#include <cstdint>
#include <mutex>

namespace Vyr::Sim7265 {

class SimClock
{
public:
    SimClock();

    /// Simulated seconds since construction.
    double Now() const;

    /// Real-clock mode at `scale` simulated seconds per real second (leaves manual mode).
    void SetScale(double scale);
    double Scale() const;

    /// Manual mode freezes the clock; only `Step` moves it. Leaving it resumes at the
    /// present simulated time.
    void SetManual(bool manual);
    bool IsManual() const;

    /// Moves the clock forward by `seconds` (in any mode; negative values are ignored).
    void Step(double seconds);

private:
    double NowLocked() const;
    static double RealSeconds();

    mutable std::mutex mutex_;
    bool manual_ = false;
    double scale_ = 1.0;
    double base_ = 0.0;     // simulated time at realBase_
    double realBase_ = 0.0; // real seconds when base_ was taken
};

} // namespace Vyr::Sim7265
