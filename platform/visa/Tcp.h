// TCP for the LAN transports (HiSLIP, VXI-11, raw socket) and the loopback peers: the
// connect with a deadline, what a connected socket tells of its peer, and the TCP
// attributes a LAN session answers.
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Deadline.h"
#include "platform/visa/visa.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace Vyr::Visa {

/// Connects a TCP socket to host:port within the deadline, with TCP_NODELAY; none on
/// failure, with the reason in `error`.
Platform::Descriptor TcpConnect(const std::string& host, std::uint16_t port, Deadline deadline,
                                std::string& error);
/// The numeric address of a connected socket's peer; "" when it has none.
std::string PeerAddress(int fd);
/// Whether the other end of a connected socket has closed or reset it; looks without
/// waiting and takes nothing of what has arrived.
bool SocketPeerGone(int fd);

/// The VI_ATTR_TCPIP_ attributes of a LAN session: where it is connected (read-only) and
/// VI_ATTR_TCPIP_NODELAY and VI_ATTR_TCPIP_KEEPALIVE, applied to each of its sockets. A
/// raw socket has no device name and no HiSLIP flag; the other two have both.
class TcpAttributes
{
public:
    enum class Kind
    {
        Socket,
        Vxi11,
        Hislip
    };
    explicit TcpAttributes(Kind kind) : kind_(kind) {}

    /// Fixed once the session is connected, before it is shared.
    void SetPeer(const std::string& host, const std::string& address, std::uint16_t port,
                 const std::string& deviceName = "");

    /// Sets one of the attributes on every socket of fds; VI_ERROR_NSUP_ATTR for another.
    ViStatus Set(ViAttr attr, ViAttrState value, std::initializer_list<int> fds);
    /// VI_ERROR_NSUP_ATTR for an attribute that is not one of these.
    ViStatus Get(ViAttr attr, void* value) const;

private:
    bool Named() const { return kind_ != Kind::Socket; }

    const Kind kind_;
    std::string host_;
    std::string address_; // numeric, of the peer
    std::string deviceName_;
    std::uint16_t port_ = 0;
    std::atomic<bool> noDelay_{true};
    std::atomic<bool> keepAlive_{false};
};

} // namespace Vyr::Visa
