// The raw-socket side of the loopback server: listens on 127.0.0.1 and serves each TCP
// connection on a thread of its own. A command line ends at "\n" (one "\r" before it is
// removed); replies go out as their bytes, since a socket has no END.
#pragma once

#include "tools/loopback/Acceptor.h"
#include "tools/loopback/ServerImpl.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vyr::Loopback {

class SocketEndpoint : public Endpoint
{
public:
    explicit SocketEndpoint(Server::Impl& core) : core_(core), acceptor_(core, Channel::Socket) {}
    ~SocketEndpoint() override { Stop(); }

    bool Start();
    std::uint16_t Port() const { return acceptor_.Port(); }

    void Stop() override;
    bool SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                   bool end) override;

    /// A line longer than this without "\n" is handed over as it is.
    static constexpr std::size_t kMaxLine = 1u << 20;

private:
    struct Connection
    {
        int id = 0;
        Platform::Descriptor fd;
        std::mutex writeMutex;
    };

    void Accepted(Platform::Descriptor fd);
    void Serve(const std::shared_ptr<Connection>& connection);

    Server::Impl& core_;
    Acceptor acceptor_;

    std::mutex mutex_; // below
    bool stopping_ = false;
    int nextId_ = 1;
    std::map<int, std::shared_ptr<Connection>> connections_;
    std::vector<Worker> workers_;
};

} // namespace Vyr::Loopback
