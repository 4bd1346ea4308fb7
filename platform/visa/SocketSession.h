// Raw socket transport (TCPIP[n]::host::port::SOCKET): the bytes of the instrument's own
// protocol over one TCP connection, as VISA's sockets carry them. A socket has no END:
// reads end at the termination character when VI_ATTR_TERMCHAR_EN is on, at the count
// or at the time-out. The status byte is read with "*STB?" (by the generic session) and
// a trigger is "*TRG"; a device clear drops what has arrived and not been read.
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Session.h"
#include "platform/visa/Tcp.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace Vyr::Visa {

class SocketSession : public Session
{
public:
    /// Connects within `connectTimeoutMs`.
    static ViStatus Open(const std::string& host, std::uint16_t port,
                         std::uint32_t connectTimeoutMs, std::unique_ptr<Session>& out);

    ViStatus Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                   Deadline deadline, std::size_t& written) override;
    ViStatus Receive(RxBuffer& rx, Deadline deadline) override;
    ViStatus ReadStb(ViUInt16& stb, Deadline deadline) override;
    ViStatus Clear(Deadline deadline) override;
    ViStatus AssertTrigger(ViUInt16 protocol, Deadline deadline) override;
    ViStatus ControlRen(ViUInt16 mode, Deadline deadline) override;
    ViStatus Flush(ViUInt16 mask) override;
    ViStatus SetAttribute(ViAttr attr, ViAttrState value) override;
    ViStatus GetAttribute(ViAttr attr, void* value) override;
    void Abort() override;
    /// The peer closed or reset the connection (seen by a read or now).
    bool PeerGone() override { return closed_ || SocketPeerGone(fd_.Get()); }
    /// The reply being read is given up: what still arrives of it is dropped before the
    /// next write, so it never answers a later request.
    void AbandonReply() override { dropBeforeWrite_ = true; }

    /// The most one Drop takes from the connection before it gives up (a peer that floods
    /// cannot hold a clear for ever).
    static constexpr std::size_t kMaxDrop = 16u << 20;

private:
    explicit SocketSession(Platform::Descriptor fd) : fd_(std::move(fd)) {}
    ViStatus Send(const ViByte* data, std::size_t count, Deadline deadline, std::size_t& sent);
    /// Discards what has arrived and not been read, up to kMaxDrop or the deadline.
    ViStatus Drop(Deadline deadline);

    Platform::Descriptor fd_;
    Platform::Waker waker_; // Abort wakes a pending wait
    std::atomic<bool> aborted_{false};
    std::atomic<bool> closed_{false}; // the peer has closed its side
    std::atomic<bool> dropBeforeWrite_{false};
    TcpAttributes tcp_{TcpAttributes::Kind::Socket};
};

} // namespace Vyr::Visa
