/*
 * Turns millisecond time-outs into steady-clock points and runs poll and write loops against them.
 * A caller makes one deadline and passes it down; each round works out afresh what is left, so
 * interruptions and partial writes do not lengthen the whole wait. PollUntil is the base: the
 * descriptor waits, the wait with a waker and WriteAll go through it and translate its count into
 * their own result. Deadline::max() stands for no deadline throughout and is tested before any
 * subtraction.
 */
#include "platform/visa/Deadline.h"

#include <cerrno>
#include <limits>
#include <sys/socket.h>
#include <sys/uio.h>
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
    // A finite deadline is capped one below the infinite value, so that a long wait is not taken
    // for an endless one.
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
    // The cast above drops the fraction, so 2.3 ms left counts as 2 and polls for 3. Testing with
    // >= keeps the + 1 from overflowing int.
    return left >= longest ? longest : static_cast<int>(left) + 1;
}

int PollUntil(pollfd* fds, nfds_t count, Deadline deadline)
{
    for (;;) {
        // The time-out is computed anew on each round. With the deadline already past it is 0, and
        // poll still reports events that are pending.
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
    // POLLERR and POLLNVAL win even when the wanted event is set as well; POLLHUP alone counts as
    // Ready.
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
    // Three descriptors and the waker fit the local array; a fourth descriptor moves the set to
    // the heap.
    if (count + 1 > sizeof local / sizeof local[0]) {
        many.resize(count + 1);
        all = many.data();
    }
    for (std::size_t i = 0; i < count; ++i)
        all[i] = {fds[i].fd, fds[i].events, 0};
    all[count] = {waker.Fd(), POLLIN, 0};
    const int n = PollUntil(all, static_cast<nfds_t>(count + 1), deadline);
    // On a time-out or failure the caller's revents are cleared, so no stale events from an
    // earlier wait remain.
    for (std::size_t i = 0; i < count; ++i)
        fds[i].revents = n > 0 ? all[i].revents : 0;
    if (n < 0)
        return WakeWait::Failed;
    if (n == 0)
        return WakeWait::Timeout;
    // The waker takes precedence, but events on the descriptors were already copied out above. Its
    // descriptor is only polled here, not read.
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

namespace {

WriteEnd WriteError(int error)
{
    switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ETIMEDOUT:
    case EIO:
        return WriteEnd::Lost;
    default:
        return WriteEnd::Failed;
    }
}

} // namespace

WriteEnd WriteAll(int fd, std::initializer_list<WritePart> parts, const Platform::Waker* waker,
                  Deadline deadline, std::size_t& written)
{
    constexpr std::size_t kMaxParts = 4;
    // The array of remaining pieces below has room for this many, and the loop that fills it does
    // not check again.
    if (parts.size() > kMaxParts)
        return WriteEnd::Failed;
    std::size_t total = 0;
    for (const WritePart& p : parts)
        total += p.size;
    written = 0;
    bool socket = true; // until the descriptor says it is none
    // With nothing to write the loop is not entered and the result is Written, without touching
    // fd.
    for (bool first = true; written < total; first = false) {
        if (!first && Clock::now() >= deadline)
            return WriteEnd::Timeout;
        // What is left: the parts from the one the last write ended in.
        iovec rest[kMaxParts];
        int count = 0;
        std::size_t skip = written;
        for (const WritePart& p : parts) {
            // With parts of 4 and 10 bytes and 6 written, the first is passed over, leaving a skip
            // of 2, and the second goes from its byte 2 with 8 left. Empty parts are dropped here
            // too.
            if (skip >= p.size) {
                skip -= p.size;
                continue;
            }
            rest[count++] = {static_cast<std::uint8_t*>(const_cast<void*>(p.data)) + skip,
                             p.size - skip};
            skip = 0;
        }
        ssize_t n;
        if (socket) {
            msghdr message{};
            message.msg_iov = rest;
            message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
            n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == ENOTSOCK) {
                // Remembered for the rest of the call, so later rounds go straight to writev. The
                // result and errno of this writev then take the same path as those of sendmsg.
                socket = false;
                n = ::writev(fd, rest, count);
            }
        } else {
            n = ::writev(fd, rest, count);
        }
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return WriteError(errno);
        // Full (or a write of nothing): wait for room; an error on fd shows in the next write.
        pollfd p[2] = {{fd, POLLOUT, 0}, {waker ? waker->Fd() : -1, POLLIN, 0}};
        const int ready = PollUntil(p, waker ? 2 : 1, deadline);
        if (ready < 0)
            return WriteEnd::Failed;
        if (ready == 0)
            return WriteEnd::Timeout;
        // The waker is looked at only when fd had no room, and it then wins over room that has
        // appeared. Bytes that went before stay counted in written.
        if (waker && p[1].revents)
            return WriteEnd::Woken;
    }
    return WriteEnd::Written;
}

} // namespace Vyr::Visa
