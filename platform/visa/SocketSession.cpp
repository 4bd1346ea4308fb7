/*
 * Carries an instrument's bytes over one non-blocking TCP connection. The calls share three flags:
 * aborted_, set by Abort; closed_, set when recv reports the end of the peer's stream; and
 * dropBeforeWrite_, set when a reply is given up. Write looks at all three before it hands the
 * bytes to Send, while Receive alternates between a recv that cannot block and a wait that Abort
 * can wake. Drop throws away unread input for Write, Clear and Flush.
 */
#include "platform/visa/SocketSession.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace Vyr::Visa {

ViStatus SocketSession::Open(const std::string& host, std::uint16_t port,
                             std::uint32_t connectTimeoutMs, std::unique_ptr<Session>& out)
{
    std::string error;
    Platform::Descriptor fd = TcpConnect(host, port, DeadlineIn(connectTimeoutMs), error);
    if (!fd.Valid())
        return VI_ERROR_RSRC_NFOUND;
    const std::string address = PeerAddress(fd.Get());
    // `out` is assigned only after the last check, so on failure the caller's pointer keeps what
    // it held.
    std::unique_ptr<SocketSession> s(new SocketSession(std::move(fd)));
    if (!s->waker_.Valid())
        return VI_ERROR_SYSTEM_ERROR;
    s->tcp_.SetPeer(host, address, port);
    out = std::move(s);
    return VI_SUCCESS;
}

ViStatus SocketSession::Send(const ViByte* data, std::size_t count, Deadline deadline,
                             std::size_t& sent)
{
    // A write that finished keeps its own result even if Abort came meanwhile; only an unfinished
    // one turns into VI_ERROR_ABORT.
    const WriteEnd end = WriteAll(fd_.Get(), {{data, count}}, &waker_, deadline, sent);
    // Abort shuts the socket down: what a write sees then is the abort.
    return end != WriteEnd::Written && aborted_ ? VI_ERROR_ABORT : WriteStatus(end);
}

ViStatus SocketSession::Write(const ViByte* data, std::size_t count, const WriteOptions&,
                              Deadline deadline, std::size_t& written)
{
    written = 0;
    if (aborted_)
        return VI_ERROR_ABORT;
    // A peer seen gone takes nothing more: the bytes would be lost while the call succeeded.
    if (closed_)
        return VI_ERROR_CONN_LOST;
    // Reading and clearing the flag in one step keeps an AbandonReply that comes during the drop:
    // it stays set for the next Write.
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
        // Tried before any wait, so bytes that have already arrived are returned even when the
        // deadline has passed. One call takes at most 65536 bytes: 100000 waiting bytes need two.
        const ssize_t n = ::recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            rx.Append(chunk, static_cast<std::size_t>(n));
            return VI_SUCCESS;
        }
        // recv gives 0 only after everything sent before the close has been read, so setting
        // closed_ here loses no input.
        if (n == 0) {
            closed_ = true; // nothing more will come
            return VI_ERROR_CONN_LOST;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return VI_ERROR_CONN_LOST;
        // Ready and woken both go round again. After a wake the test at the top of the loop finds
        // aborted_, because Abort sets it before it wakes.
        const WakeWait w = WaitWithWake(fd_.Get(), POLLIN, waker_, deadline);
        if (w == WakeWait::Timeout)
            return VI_ERROR_TMO;
        if (w == WakeWait::Failed)
            return VI_ERROR_IO;
    }
}

ViStatus SocketSession::Drop(Deadline deadline)
{
    std::size_t dropped = 0;
    // The limit is tested between chunks of at most 65536 bytes, so 16 MiB takes at least 256
    // rounds. An expired deadline drops nothing, as it is tested before the recv.
    while (dropped < kMaxDrop) {
        if (aborted_)
            return VI_ERROR_ABORT;
        if (Clock::now() >= deadline)
            return VI_ERROR_TMO;
        ViByte chunk[65536];
        const ssize_t n = ::recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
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
        // EAGAIN means that the receive buffer is empty now, which is success; bytes still on
        // their way are not waited for.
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
    // The array holds six bytes with its closing zero; sizeof minus 1 sends the five of the
    // command.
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
        // Flush is given no deadline, so it allows the drop 100 ms of its own.
        const ViStatus s = Drop(Clock::now() + std::chrono::milliseconds(100));
        if (s == VI_ERROR_ABORT || s == VI_ERROR_CONN_LOST)
            return s;
    }
    return VI_SUCCESS; // writes go out at once; nothing is buffered here
}

ViStatus SocketSession::SetAttribute(ViAttr attr, ViAttrState value)
{
    return tcp_.Set(attr, value, {fd_.Get()});
}

ViStatus SocketSession::GetAttribute(ViAttr attr, void* value)
{
    return tcp_.Get(attr, value);
}

void SocketSession::Abort()
{
    // The flag comes first, so a call that the shutdown or the waker brings back already sees it.
    // The descriptor is shut down but not closed here, so its number cannot be reused while
    // another thread is still in a call on it.
    aborted_ = true;
    ::shutdown(fd_.Get(), SHUT_RDWR);
    waker_.Wake();
}

} // namespace Vyr::Visa
