#include "platform/visa/Deadline.h"

#include <cerrno>
#include <limits>
#include <vector>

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
    constexpr int longest = std::numeric_limits<int>::max();
    return left >= longest ? longest : static_cast<int>(left) + 1;
}

int PollUntil(pollfd* fds, nfds_t count, Deadline deadline)
{
    for (;;) {
        const int n = ::poll(fds, count, PollMs(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && Clock::now() < deadline)
            continue; // a deadline further than one poll can wait
        return n;
    }
}

FdWait WaitForFd(int fd, short events, Deadline deadline)
{
    pollfd p{fd, events, 0};
    const int n = PollUntil(&p, 1, deadline);
    if (n < 0)
        return FdWait::Closed;
    if (n == 0)
        return FdWait::Timeout;
    if (p.revents & (POLLERR | POLLNVAL))
        return FdWait::Closed;
    return FdWait::Ready;
}

WakeWait WaitWithWake(pollfd* fds, std::size_t count, const Platform::Waker& waker,
                      Deadline deadline)
{
    // The waker goes last, so a caller's indices stay its own.
    pollfd local[4];
    std::vector<pollfd> many;
    pollfd* all = local;
    if (count + 1 > sizeof local / sizeof local[0]) {
        many.resize(count + 1);
        all = many.data();
    }
    for (std::size_t i = 0; i < count; ++i)
        all[i] = {fds[i].fd, fds[i].events, 0};
    all[count] = {waker.Fd(), POLLIN, 0};
    const int n = PollUntil(all, static_cast<nfds_t>(count + 1), deadline);
    for (std::size_t i = 0; i < count; ++i)
        fds[i].revents = n > 0 ? all[i].revents : 0;
    if (n < 0)
        return WakeWait::Failed;
    if (n == 0)
        return WakeWait::Timeout;
    return all[count].revents ? WakeWait::Woken : WakeWait::Ready;
}

WakeWait WaitWithWake(int fd, short events, const Platform::Waker& waker, Deadline deadline,
                      short* revents)
{
    pollfd p{fd, events, 0};
    const WakeWait w = WaitWithWake(&p, 1, waker, deadline);
    if (revents)
        *revents = p.revents;
    return w;
}

} // namespace Vyr::Visa
