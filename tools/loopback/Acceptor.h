// The accepting side of the loopback server's TCP endpoints: a listener on 127.0.0.1, the
// thread that accepts on it and the waker that stops it. A failed accept (descriptors
// used up, say) is logged and waited out, 50 ms doubling up to a second while the
// failures go on, since the connection stays queued and would fail again at once; only a
// stop ends the wait early.
//
//     Acceptor acceptor(core, Channel::Socket);
//     acceptor.Start([this](Platform::Descriptor fd) { Serve(std::move(fd)); });
//     ...
//     acceptor.Stop(); // before the connections are shut down and their threads joined
#pragma once

#include "platform/Descriptor.h"
#include "tools/loopback/ServerImpl.h"

#include <cstdint>
#include <functional>
#include <thread>

namespace Vyr::Loopback {

/// Accepts with back-off: the part of the acceptor an endpoint with several listeners
/// (VXI-11) runs in its own wait.
class AcceptBackoff
{
public:
    AcceptBackoff(Server::Impl& core, Channel channel) : core_(core), channel_(channel) {}
    /// One accept on a ready listener, TCP_NODELAY set; none when it failed (a failure
    /// that lasts is logged and waited out, or cut short by the waker).
    Platform::Descriptor Accept(int listener, const Platform::Waker& waker);

private:
    Server::Impl& core_;
    const Channel channel_;
    int backoffMs_ = 0;
};

/// A socket of `type` bound to 127.0.0.1:`wanted` (0: a port the OS picks), listening
/// when it is a stream socket; its port in `port`.
bool ListenOnLoopback(Platform::Descriptor& fd, std::uint16_t& port, int type,
                      std::uint16_t wanted = 0);

class Acceptor
{
public:
    /// Gets every accepted connection on the accept thread.
    using Handler = std::function<void(Platform::Descriptor)>;

    Acceptor(Server::Impl& core, Channel channel) : backoff_(core, channel) {}
    ~Acceptor() { Stop(); }
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    /// Listens on a port the OS picks and starts accepting; false when it cannot.
    bool Start(Handler handler);
    std::uint16_t Port() const { return port_; }
    /// Ends the accept thread and closes the listener; no handler runs once it returns.
    void Stop();

private:
    void Run();

    AcceptBackoff backoff_;
    Platform::Descriptor listener_;
    Platform::Waker waker_;
    std::uint16_t port_ = 0;
    Handler handler_;
    std::thread thread_;
};

} // namespace Vyr::Loopback
