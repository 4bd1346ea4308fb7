// Remaining time of a millisecond wait, measured on the monotonic counter. Internal to
// the waitable objects and wait sets.
#pragma once

#include "platform/os.h"

#include <cstdint>

namespace Vyr {

class Deadline
{
public:
    /// ms < 0: no limit.
    explicit Deadline(int ms)
        : unlimited(ms < 0),
          end(Platform::PerformanceCounter() +
              (ms < 0 ? 0 : std::int64_t(ms) * Platform::PerformanceFrequency() / 1000))
    {
    }

    bool IsUnlimited() const { return unlimited; }

    /// Milliseconds left, rounded up so a wait never ends early; 0 when the time is up;
    /// -1 without limit.
    long Remaining() const
    {
        if (unlimited)
            return -1;
        const std::int64_t left = end - Platform::PerformanceCounter();
        if (left <= 0)
            return 0;
        const std::int64_t f = Platform::PerformanceFrequency();
        return long((left * 1000 + f - 1) / f);
    }

private:
    bool unlimited;
    std::int64_t end;
};

} // namespace Vyr
