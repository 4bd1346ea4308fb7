/*
 * Opens TCP connections with a time limit and keeps the attributes of a connected session.
 * TcpConnect tries the addresses of a name in turn and returns the first socket that connects;
 * PeerAddress and SocketPeerGone question such a socket without changing it. TcpAttributes stores
 * what SetPeer was given and two switches. Set writes a switch to the sockets and to memory, so
 * that Get can answer from memory alone.
 */
#include "platform/visa/Tcp.h"

#include "platform/visa/Session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace Vyr::Visa {

Platform::Descriptor TcpConnect(const std::string& host, std::uint16_t port, Deadline deadline,
                                std::string& error)
{
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted; the socket type below keeps an address from being
    // listed once for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        error = ::gai_strerror(rc);
        return Platform::Descriptor();
    }
    Platform::Descriptor result;
    // Stands if the list is empty; otherwise each failure overwrites it, so the last one is
    // reported. It is not cleared on success: callers must test the descriptor, not the text.
    error = "no address";
    // One deadline covers the whole list: if the first address uses up all of 3000 ms, the second
    // has no time left to wait.
    for (addrinfo* a = list; a != nullptr && !result.Valid(); a = a->ai_next) {
        Platform::Descriptor fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.Valid()) {
            error = std::strerror(errno);
            continue;
        }
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
        // The socket must be non-blocking by now, or connect would wait for the system's own
        // time-out instead of the deadline. It stays non-blocking for the caller.
        int ok = ::connect(fd.Get(), a->ai_addr, a->ai_addrlen);
        if (ok != 0 && errno == EINPROGRESS) {
            pollfd p{fd.Get(), POLLOUT, 0};
            if (PollUntil(&p, 1, deadline) == 1) {
                // A socket polls writable when its connect has failed as well as when it has
                // succeeded, so SO_ERROR decides. A refused connection gives ECONNREFUSED here,
                // and errno takes it over for the message below.
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len);
                ok = soError == 0 ? 0 : -1;
                errno = soError;
            } else {
                // `ok` is still -1 from connect, so this goes on to the failure branch.
                errno = ETIMEDOUT;
            }
        }
        if (ok == 0) {
            // Short commands then go out at once instead of waiting for earlier data to be
            // acknowledged. noDelay_ starts as true to match.
            int one = 1;
            ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result = std::move(fd);
        } else {
            error = std::strerror(errno);
        }
    }
    ::freeaddrinfo(list);
    return result;
}

std::string PeerAddress(int fd)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return "";
    // Long enough for either family, and empty at first, so a peer of another family gives "".
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text,
                    sizeof text);
    return text;
}

bool SocketPeerGone(int fd)
{
    // POLLHUP and POLLERR are reported without being asked for; POLLRDHUP must be requested. It
    // shows a peer that closed after its last reply even while that reply is still unread.
    pollfd p{fd, POLLRDHUP, 0};
    const int r = ::poll(&p, 1, 0);
    return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void TcpAttributes::SetPeer(const std::string& host, const std::string& address, std::uint16_t port,
                            const std::string& deviceName)
{
    // These fields have no lock, and Get reads them without one; only the two switches are atomic
    // and may change while other threads read.
    host_ = host;
    address_ = address;
    port_ = port;
    deviceName_ = deviceName;
}

ViStatus TcpAttributes::Set(ViAttr attr, ViAttrState value, std::initializer_list<int> fds)
{
    switch (attr) {
    case VI_ATTR_TCPIP_NODELAY:
    case VI_ATTR_TCPIP_KEEPALIVE: {
        // setsockopt expects an int here, and any value but 0 means on: 5 is passed as 1.
        const int on = value != 0;
        const bool nodelay = attr == VI_ATTR_TCPIP_NODELAY;
        for (int fd : fds)
            ::setsockopt(fd, nodelay ? IPPROTO_TCP : SOL_SOCKET,
                         nodelay ? TCP_NODELAY : SO_KEEPALIVE, &on, sizeof on);
        (nodelay ? noDelay_ : keepAlive_) = on != 0;
        return VI_SUCCESS;
    }
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_HOSTNAME:
    case VI_ATTR_TCPIP_PORT:
        return VI_ERROR_ATTR_READONLY;
    case VI_ATTR_TCPIP_DEVICE_NAME:
    case VI_ATTR_TCPIP_IS_HISLIP:
        return Named() ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus TcpAttributes::Get(ViAttr attr, void* value) const
{
    // `value` must point to the attribute's own type: a ViUInt16 for the port, a ViBoolean for the
    // switches and the HiSLIP flag, a 256-character buffer for text.
    switch (attr) {
    case VI_ATTR_TCPIP_ADDR:
        return PutString(address_, value);
    case VI_ATTR_TCPIP_HOSTNAME:
        return PutString(host_, value);
    case VI_ATTR_TCPIP_PORT:
        *static_cast<ViUInt16*>(value) = port_;
        return VI_SUCCESS;
    case VI_ATTR_TCPIP_NODELAY:
    case VI_ATTR_TCPIP_KEEPALIVE: {
        const bool on = attr == VI_ATTR_TCPIP_NODELAY ? noDelay_.load() : keepAlive_.load();
        *static_cast<ViBoolean*>(value) = on ? VI_TRUE : VI_FALSE;
        return VI_SUCCESS;
    }
    case VI_ATTR_TCPIP_DEVICE_NAME:
        if (!Named())
            return VI_ERROR_NSUP_ATTR;
        return PutString(deviceName_, value);
    // A VXI-11 session succeeds with VI_FALSE, while a raw socket does not know the attribute.
    case VI_ATTR_TCPIP_IS_HISLIP:
        if (!Named())
            return VI_ERROR_NSUP_ATTR;
        *static_cast<ViBoolean*>(value) = kind_ == Kind::Hislip ? VI_TRUE : VI_FALSE;
        return VI_SUCCESS;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

} // namespace Vyr::Visa
