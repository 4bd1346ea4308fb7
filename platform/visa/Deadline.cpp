#include "platform/visa/Deadline.h"

#include <cerrno>

#include <poll.h>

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

FdWait WaitForFd(int fd, short events, Deadline deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, PollMs(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FdWait::Closed;
        if (n == 0)
            return FdWait::Timeout;
        if (p.revents & (POLLERR | POLLNVAL))
            return FdWait::Closed;
        return FdWait::Ready;
    }
}

} // namespace Vyr::Visa
