// Deadlines of the VISA layer: steady-clock time points, and what the transports' waits
// and writes make of them. Every transport, the RPC codec, the HiSLIP channel and the
// loopback peers share these.
#pragma once

#include "platform/Descriptor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <poll.h>

namespace Vyr::Visa {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

/// A deadline `ms` milliseconds from now; 0xFFFFFFFF (VI_TMO_INFINITE) never expires.
Deadline DeadlineIn(std::uint32_t ms);
/// Milliseconds from now to the deadline, 0 when it has passed, 0xFFFFFFFF for none.
std::uint32_t MillisecondsLeft(Deadline deadline);
/// poll() time-out for a deadline: -1 for none, else rounded up so a wait ends no earlier
/// (at most poll's longest, about 24 days: PollUntil waits on past it).
int PollMs(Deadline deadline);
/// poll() until an event or the deadline: a wait that is interrupted, or that poll ends
/// before the deadline, goes on. poll's result: 0 only once the deadline has passed, -1
/// when poll itself fails (errno tells why).
int PollUntil(pollfd* fds, nfds_t count, Deadline deadline);

enum class FdWait
{
    Ready, // readable, writable or hung up: the call that follows tells
    Timeout,
    Closed // an error on the socket, or no socket
};
/// Waits for `events` (poll's) on fd until the deadline; an interrupted wait goes on.
FdWait WaitForFd(int fd, short events, Deadline deadline);

/// The same wait, told as a stream's own Result (its Ok, Timeout and Closed).
template <class Result> Result WaitForFdAs(int fd, short events, Deadline deadline)
{
    switch (WaitForFd(fd, events, deadline)) {
    case FdWait::Ready:
        return Result::Ok;
    case FdWait::Timeout:
        return Result::Timeout;
    case FdWait::Closed:
        break;
    }
    return Result::Closed;
}

enum class WakeWait
{
    Ready,   // an event on a descriptor (its revents tell which)
    Woken,   // the waker was woken (whatever the descriptors report)
    Timeout, // the deadline passed
    Failed   // poll itself failed
};
/// Waits for the events of `fds` (poll's; a negative fd is left out) or for the waker,
/// until the deadline; an interrupted wait goes on. The revents are left in `fds`.
WakeWait WaitWithWake(pollfd* fds, std::size_t count, const Platform::Waker& waker,
                      Deadline deadline);
/// The same for one descriptor; its revents in `revents` when given.
WakeWait WaitWithWake(int fd, short events, const Platform::Waker& waker, Deadline deadline,
                      short* revents = nullptr);
/// Waits for the waker alone (a pause that a stop cuts short).
inline WakeWait WaitForWake(const Platform::Waker& waker, Deadline deadline)
{
    return WaitWithWake(nullptr, 0, waker, deadline);
}

/// How a WriteAll ended.
enum class WriteEnd
{
    Written, // every byte went
    Timeout, // the deadline came first (also between two partial writes)
    Woken,   // the waker was woken
    Lost,    // the other end is gone: the connection closed or reset, the line hung up
    Failed   // any other error of the write, or poll itself failed
};

/// One piece of what a WriteAll writes.
struct WritePart
{
    const void* data;
    std::size_t size;
};

/// The one write loop of every transport and stream: writes the parts (at most 4) to fd
/// in order, never blocking in a write (a socket gets MSG_DONTWAIT and no SIGPIPE, any
/// other descriptor must be non-blocking), and while fd is full waits for room or for
/// the waker (when given) until the deadline. The first write is always tried; once the
/// deadline has passed no further write begins, so a peer that takes a few bytes at a
/// time cannot hold the call past it. `written` counts the bytes that went, also when it
/// ends early. Errors: EPIPE, ECONNRESET, ECONNABORTED, ENOTCONN, ETIMEDOUT and EIO (a
/// hung-up terminal, a pseudo-terminal without its other side) are Lost; any other is
/// Failed.
WriteEnd WriteAll(int fd, std::initializer_list<WritePart> parts, const Platform::Waker* waker,
                  Deadline deadline, std::size_t& written);

} // namespace Vyr::Visa
