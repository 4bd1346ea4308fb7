// The HiSLIP side of the loopback server: listens on 127.0.0.1, pairs each client's
// synchronous and asynchronous connections by session id and serves both.
#pragma once

#include "platform/visa/Hislip.h"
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
    explicit HislipEndpoint(Server::Impl& core) : core_(core) {}
    ~HislipEndpoint() override { Stop(); }

    bool Start();
    std::uint16_t Port() const { return port_; }

    void Stop() override;
    bool SendReply(int connection, const std::string& bytes, bool end) override;
    void SendServiceRequest(std::uint8_t status) override;

private:
    struct Client
    {
        int id = 0;
        std::shared_ptr<Visa::Hislip::Channel> sync;
        std::shared_ptr<Visa::Hislip::Channel> async;
        std::atomic<std::uint32_t> lastMessageId{Visa::Hislip::kFirstMessageId};
        std::atomic<std::uint64_t> clientMaxMessage{1u << 20};
        std::mutex replyMutex; // keeps the fragments of one reply together

        std::mutex progressMutex; // handledId and gone
        std::condition_variable progressed;
        /// The last message of the synchronous channel that is fully handled (the one
        /// before the first id while none is).
        std::uint32_t handledId = Visa::Hislip::kFirstMessageId - 2;
        /// No more messages will be handled: the synchronous channel or the server ended.
        bool gone = false;
    };

    void AcceptLoop();
    void Serve(std::shared_ptr<Visa::Hislip::Channel> channel);
    void ServeSync(const std::shared_ptr<Client>& client);
    void ServeAsync(const std::shared_ptr<Client>& client);
    std::shared_ptr<Client> Find(int id);
    static void MarkHandled(Client& client, std::uint32_t messageId);
    static void MarkGone(Client& client);
    /// Waits, bounded by the server's option, until the message `messageId` is handled.
    void WaitUntilHandled(Client& client, std::uint32_t messageId);

    Server::Impl& core_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;

    std::mutex mutex_; // below
    bool stopping_ = false;
    int nextId_ = 1;
    std::map<int, std::shared_ptr<Client>> clients_;
    std::vector<std::shared_ptr<Visa::Hislip::Channel>> channels_;
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_; // finished ones are joined as new clients arrive
};

} // namespace Vyr::Loopback
