#include "tools/loopback/Acceptor.h"

#include "platform/visa/Deadline.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace Vyr::Loopback {

namespace {

constexpr int kFirstBackoffMs = 50;
constexpr int kMaxBackoffMs = 1000;

std::string ErrorText(int error)
{
    char buffer[128];
    return ::strerror_r(error, buffer, sizeof buffer); // the GNU form returns the text
}

} // namespace

Platform::Descriptor AcceptBackoff::Accept(int listener, const Platform::Waker& waker)
{
    Platform::Descriptor fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.Valid()) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        // These say nothing lasting about the listener, such as a client that left before it was
        // accepted, so the caller simply waits again and the delay stays as it was.
        if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED)
            return fd;
        core_.Record(
            {LogEntry::Kind::Refused, channel_, "accept failed: " + ErrorText(error), error});
        // Failures in a row wait 50, 100, 200, 400, 800 and then 1000 ms; a success sets the delay
        // back to zero.
        backoffMs_ = backoffMs_ == 0 ? kFirstBackoffMs : std::min(2 * backoffMs_, kMaxBackoffMs);
        Visa::WaitForWake(waker, Visa::Clock::now() + std::chrono::milliseconds(backoffMs_));
        return fd;
    }
    backoffMs_ = 0;
    int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool ListenOnLoopback(Platform::Descriptor& fd, std::uint16_t& port, int type, std::uint16_t wanted)
{
    fd.Reset(::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid())
        return false;
    int one = 1;
    if (type == SOCK_STREAM)
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(wanted);
    socklen_t len = sizeof addr;
    // getsockname runs last because with `wanted` 0 the port is known only after the bind.
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && ::listen(fd.Get(), 16) != 0) ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        fd.Reset();
        return false;
    }
    port = ntohs(addr.sin_port);
    return true;
}

bool Acceptor::Start(Handler handler)
{
    if (!waker_.Valid() || !ListenOnLoopback(listener_, port_, SOCK_STREAM))
        return false;
    // Stored before the thread starts, because Run reads it without a lock.
    handler_ = std::move(handler);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Acceptor::Run()
{
    for (;;) {
        if (Visa::WaitWithWake(listener_.Get(), POLLIN, waker_, Visa::Deadline::max()) !=
            Visa::WakeWait::Ready)
            return;
        Platform::Descriptor fd = backoff_.Accept(listener_.Get(), waker_);
        if (fd.Valid())
            handler_(std::move(fd));
    }
}

void Acceptor::Stop()
{
    waker_.Wake();
    // Not joinable after a failed Start or an earlier Stop, so the destructor may call this again.
    if (thread_.joinable())
        thread_.join();
    listener_.Reset();
}

} // namespace Vyr::Loopback
