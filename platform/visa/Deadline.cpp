#include "platform/visa/Deadline.h"

namespace Vyr::Visa {

Deadline DeadlineIn(std::uint32_t ms)
{
    if (ms == 0xFFFFFFFFu)
        return Deadline::max();
    return Clock::now() + std::chrono::milliseconds(ms);
}

std::uint32_t MillisecondsLeft(Deadline deadline)
{
    if (deadline == Deadline::max())
        return 0xFFFFFFFFu;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left >= 0xFFFFFFFELL ? 0xFFFFFFFEu : static_cast<std::uint32_t>(left);
}

int PollMs(Deadline deadline)
{
    if (deadline == Deadline::max())
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left) + 1;
}

} // namespace Vyr::Visa
