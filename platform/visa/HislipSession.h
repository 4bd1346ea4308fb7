// HiSLIP (IVI-6.1) client transport: a synchronous channel for data with END and an
// asynchronous channel for the status byte, device clear, remote/local and service
// requests. A thread of the session reads the asynchronous channel, so service requests
// arrive while no call is pending and status queries answer during a pending read.
#pragma once

#include "platform/visa/Hislip.h"
#include "platform/visa/Session.h"
#include "platform/visa/Tcp.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Vyr::Visa {

class HislipSession : public Session
{
public:
    /// Connects both channels and runs the initialisation handshakes within
    /// `connectTimeoutMs`.
    static ViStatus Open(const std::string& host, std::uint16_t port, const std::string& subAddress,
                         std::uint32_t connectTimeoutMs, std::unique_ptr<Session>& out);
    ~HislipSession() override;

    ViStatus Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                   Deadline deadline, std::size_t& written) override;
    ViStatus Receive(RxBuffer& rx, Deadline deadline) override;
    void EndDelivered() override { rmtDelivered_ = true; }
    ViStatus ReadStb(ViUInt16& stb, Deadline deadline) override;
    void AbandonReply() override;
    ViStatus Clear(Deadline deadline) override;
    ViStatus AssertTrigger(ViUInt16 protocol, Deadline deadline) override;
    ViStatus ControlRen(ViUInt16 mode, Deadline deadline) override;
    ViStatus Flush(ViUInt16 mask) override;
    ViStatus SetAttribute(ViAttr attr, ViAttrState value) override;
    ViStatus GetAttribute(ViAttr attr, void* value) override;
    void Abort() override;
    /// The server closed or reset either channel, or sent a fatal error.
    bool PeerGone() override;

    /// The largest message this client accepts, announced to the server.
    static constexpr std::uint64_t kClientMaxMessage = 1u << 20;

private:
    HislipSession() = default;
    /// The next answer of the opening handshake on the asynchronous channel; service
    /// requests may come before it and are kept.
    Hislip::Channel::Result ReceiveHandshake(Hislip::Message& m, Deadline deadline);
    void ReadAsync();
    /// A message of the synchronous channel that belongs to an abandoned reply.
    bool IsStale(std::uint32_t messageId) const;
    /// One request on the asynchronous channel and its answer of type `answer`.
    ViStatus AsyncRequest(std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                          const void* payload, std::size_t length, std::uint8_t answer,
                          Deadline deadline, Hislip::Message& response);
    std::uint32_t LastMessageId() const { return messageId_ - 2; }
    std::uint8_t TakeRmt() { return rmtDelivered_.exchange(false) ? 1 : 0; }

    std::unique_ptr<Hislip::Channel> sync_;
    std::unique_ptr<Hislip::Channel> async_;
    std::thread asyncReader_;

    std::mutex requestMutex_; // one asynchronous request at a time
    std::mutex answerMutex_;  // the four below
    std::condition_variable answered_;
    /// The answer type the pending request waits for; 0 while none waits. Anything else
    /// the asynchronous channel brings (but service requests) is dropped, not queued.
    std::uint8_t expected_ = 0;
    bool hasAnswer_ = false;
    Hislip::Message answer_;
    bool asyncClosed_ = false;
    std::uint64_t strayDropped_ = 0; // asynchronous reader only
    std::uint64_t nextStrayTrace_ = 1;

    // Under the session's read lock: the message being read (kept, so its payload buffer
    // is reused), the reply given up last and whether it may still come.
    Hislip::Message received_;
    bool abandoned_ = false;
    std::uint32_t abandonedId_ = 0;

    std::atomic<std::uint32_t> messageId_{Hislip::kFirstMessageId};
    std::atomic<bool> rmtDelivered_{false};
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> overlapRequest_{false};
    std::atomic<bool> aborted_{false};
    std::uint16_t serverVersion_ = 0;
    std::uint16_t sessionId_ = 0;
    std::uint64_t serverMaxMessage_ = 1u << 20;
    std::string host_;
    TcpAttributes tcp_{TcpAttributes::Kind::Hislip};
};

} // namespace Vyr::Visa
