#include "platform/visa/SocketSession.h"

#include "platform/visa/Hislip.h"
#include "platform/visa/Rpc.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vyr::Visa {

ViStatus SocketSession::Open(const std::string& host, std::uint16_t port,
                             std::uint32_t connectTimeoutMs, std::unique_ptr<Session>& out)
{
    std::string error;
    const int fd =
        Hislip::Channel::Connect(host, port, Hislip::DeadlineIn(connectTimeoutMs), error);
    if (fd < 0)
        return VI_ERROR_RSRC_NFOUND;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        return VI_ERROR_SYSTEM_ERROR;
    }
    std::unique_ptr<SocketSession> s(new SocketSession(fd, wake));
    s->host_ = host;
    s->port_ = port;
    s->address_ = Hislip::Channel::PeerAddress(fd);
    out = std::move(s);
    return VI_SUCCESS;
}

SocketSession::~SocketSession()
{
    ::close(fd_);
    ::close(wakeFd_);
}

ViStatus SocketSession::Send(const ViByte* data, std::size_t count, Deadline deadline,
                             std::size_t& sent)
{
    while (sent < count) {
        if (aborted_)
            return VI_ERROR_ABORT;
        const ssize_t n = ::send(fd_, data + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return VI_ERROR_CONN_LOST;
        pollfd p[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(p, 2, Rpc::PollMs(deadline));
        if (r == 0)
            return VI_ERROR_TMO;
        if (r < 0 && errno != EINTR)
            return VI_ERROR_IO;
    }
    return VI_SUCCESS;
}

ViStatus SocketSession::Write(const ViByte* data, std::size_t count, const WriteOptions&,
                              Deadline deadline, std::size_t& written)
{
    written = 0;
    if (aborted_)
        return VI_ERROR_ABORT;
    if (dropBeforeWrite_.exchange(false)) {
        const ViStatus s = Drop(deadline);
        if (s == VI_ERROR_ABORT || s == VI_ERROR_CONN_LOST)
            return s;
    }
    return Send(data, count, deadline, written);
}

ViStatus SocketSession::Receive(RxBuffer& rx, Deadline deadline)
{
    for (;;) {
        if (aborted_)
            return VI_ERROR_ABORT;
        if (closed_)
            return VI_ERROR_CONN_LOST;
        ViByte chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            rx.Append(chunk, static_cast<std::size_t>(n));
            return VI_SUCCESS;
        }
        if (n == 0) {
            closed_ = true; // nothing more will come
            return VI_ERROR_CONN_LOST;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return VI_ERROR_CONN_LOST;
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(p, 2, Rpc::PollMs(deadline));
        if (r == 0)
            return VI_ERROR_TMO;
        if (r < 0 && errno != EINTR)
            return VI_ERROR_IO;
    }
}

ViStatus SocketSession::Drop(Deadline deadline)
{
    std::size_t dropped = 0;
    while (dropped < kMaxDrop) {
        if (aborted_)
            return VI_ERROR_ABORT;
        if (Clock::now() >= deadline)
            return VI_ERROR_TMO;
        ViByte chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            closed_ = true;
            return VI_ERROR_CONN_LOST;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? VI_SUCCESS : VI_ERROR_CONN_LOST;
    }
    return VI_ERROR_IO; // still more: the peer sends faster than it can be dropped
}

ViStatus SocketSession::ReadStb(ViUInt16&, Deadline)
{
    return VI_ERROR_NSUP_OPER; // the generic session asks "*STB?"
}

ViStatus SocketSession::Clear(Deadline deadline)
{
    return Drop(deadline);
}

ViStatus SocketSession::AssertTrigger(ViUInt16 protocol, Deadline deadline)
{
    if (protocol != VI_TRIG_PROT_DEFAULT)
        return VI_ERROR_INV_PROT;
    if (aborted_)
        return VI_ERROR_ABORT;
    static const char trigger[] = "*TRG\n";
    std::size_t sent = 0;
    return Send(reinterpret_cast<const ViByte*>(trigger), sizeof trigger - 1, deadline, sent);
}

ViStatus SocketSession::ControlRen(ViUInt16, Deadline)
{
    return VI_ERROR_NSUP_OPER;
}

ViStatus SocketSession::Flush(ViUInt16 mask)
{
    if (mask & (VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD)) {
        const ViStatus s = Drop(Clock::now() + std::chrono::milliseconds(100));
        if (s == VI_ERROR_ABORT || s == VI_ERROR_CONN_LOST)
            return s;
    }
    return VI_SUCCESS; // writes go out at once; nothing is buffered here
}

ViStatus SocketSession::SetAttribute(ViAttr attr, ViAttrState value)
{
    switch (attr) {
    case VI_ATTR_TCPIP_NODELAY:
    case VI_ATTR_TCPIP_KEEPALIVE:
        return tcpOptions_.Set(attr, value, {fd_});
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_HOSTNAME:
    case VI_ATTR_TCPIP_PORT:
        return VI_ERROR_ATTR_READONLY;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus SocketSession::GetAttribute(ViAttr attr, void* value)
{
    switch (attr) {
    case VI_ATTR_TCPIP_ADDR:
        return PutString(address_, value);
    case VI_ATTR_TCPIP_HOSTNAME:
        return PutString(host_, value);
    case VI_ATTR_TCPIP_PORT:
        *static_cast<ViUInt16*>(value) = port_;
        return VI_SUCCESS;
    case VI_ATTR_TCPIP_NODELAY:
    case VI_ATTR_TCPIP_KEEPALIVE:
        return tcpOptions_.Get(attr, value);
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

void SocketSession::Abort()
{
    aborted_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

} // namespace Vyr::Visa
