// The HiSLIP side of the loopback server: listens on 127.0.0.1, pairs each client's
// synchronous and asynchronous connections by session id and serves both, one thread per
// TCP connection, up to ServerOptions::maxConnections of them.
#pragma once

#include "platform/visa/Hislip.h"
#include "tools/loopback/Acceptor.h"
#include "tools/loopback/ServerImpl.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vyr::Loopback {

class HislipEndpoint : public Endpoint
{
public:
    explicit HislipEndpoint(Server::Impl& core) : core_(core), acceptor_(core, Channel::Hislip) {}
    ~HislipEndpoint() override { Stop(); }

    bool Start();
    std::uint16_t Port() const { return acceptor_.Port(); }

    void Stop() override;
    bool SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                   bool end) override;
    void SendServiceRequest(std::uint8_t status) override;
    /// Shuts every client's synchronous connection; their asynchronous ones stay served
    /// until Stop.
    void ShutSynchronousChannels();

private:
    struct Client
    {
        int connection = 0;        // the server's key, never reused
        std::uint16_t session = 0; // the HiSLIP session id, unique among live clients
        std::shared_ptr<Visa::Hislip::Channel> sync;
        std::shared_ptr<Visa::Hislip::Channel> async;
        std::atomic<std::uint64_t> clientMaxMessage{1u << 20};
        std::mutex replyMutex; // keeps the fragments of one reply together

        std::mutex progressMutex; // handledId and gone
        std::condition_variable progressed;
        /// The last message of the synchronous channel that is fully handled (the one
        /// before the first id while none is).
        std::uint32_t handledId = Visa::Hislip::kFirstMessageId - 2;
        /// No more messages will be handled: the synchronous channel or the server ended.
        bool gone = false;
        /// The asynchronous channel is served on once the synchronous one ends (under the
        /// endpoint's mutex_).
        bool asyncOutlivesSync = false;
    };

    void Accepted(Platform::Descriptor fd);
    /// Sends a fatal error on a connection that is not served and closes it.
    void Refuse(Platform::Descriptor fd, const std::string& why);
    void Serve(std::shared_ptr<Visa::Hislip::Channel> channel);
    /// Registers a new client under a free session id; false when every id is live.
    bool Register(const std::shared_ptr<Client>& client);
    void ServeSync(const std::shared_ptr<Client>& client);
    void ServeAsync(const std::shared_ptr<Client>& client);
    std::shared_ptr<Client> Find(int connection);
    std::shared_ptr<Client> FindSession(std::uint16_t session);
    static void MarkHandled(Client& client, std::uint32_t messageId);
    static void MarkGone(Client& client);
    /// Waits, bounded by the server's option, until the message `messageId` is handled.
    void WaitUntilHandled(Client& client, std::uint32_t messageId);

    Server::Impl& core_;
    Acceptor acceptor_;

    std::mutex mutex_; // below
    bool stopping_ = false;
    int nextConnection_ = 1;
    std::uint32_t nextSession_ = 1;
    std::map<int, std::shared_ptr<Client>> clients_;            // by connection
    std::map<std::uint16_t, std::shared_ptr<Client>> sessions_; // by session id
    std::vector<std::shared_ptr<Visa::Hislip::Channel>> channels_;
    std::vector<Worker> workers_; // finished ones are joined as new clients arrive
};

} // namespace Vyr::Loopback
