// A HiSLIP peer for tests that does what a sound instrument never does. It listens on
// 127.0.0.1, answers the opening handshake by hand (service requests may be mixed into
// it), then hands both channels to the test, which sends and receives raw messages at
// will, or floods them from a thread of the peer.
//
//     HostileHislip peer;
//     auto opened = std::async(std::launch::async, [&] { return viOpen(rm, peer.Name()...); });
//     ASSERT_TRUE(peer.Accept());
//     Message m;
//     ASSERT_TRUE(peer.Next(peer.Sync(), m, Hislip::DataEnd)); // the client's request
//     peer.Sync().Send(Hislip::DataEnd, 0, m.parameter, "reply\n", 6, peer.SendDeadline());
#pragma once

#include "platform/visa/Hislip.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace VyrTest {

/// What the peer mixes into the opening handshake.
struct HostileHandshake
{
    int serviceRequestsBeforeAsyncInitialize = 0;
    int serviceRequestsBeforeMaximumSize = 0;
    std::uint64_t maximumMessageSize = 1u << 20;
};

class HostileHislip
{
public:
    using Channel = Vyr::Visa::Hislip::Channel;
    using Message = Vyr::Visa::Hislip::Message;

    using Handshake = HostileHandshake;

    HostileHislip()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
    }

    ~HostileHislip()
    {
        stop_ = true;
        if (sync_)
            sync_->Shutdown(); // wakes a flood waiting to send
        if (async_)
            async_->Shutdown();
        StopFlood();
        if (listener_ >= 0)
            ::close(listener_);
    }

    HostileHislip(const HostileHislip&) = delete;
    HostileHislip& operator=(const HostileHislip&) = delete;

    std::string Name() const
    {
        return "TCPIP0::127.0.0.1::hislip0," + std::to_string(port_) + "::INSTR";
    }

    static Vyr::Visa::Deadline SendDeadline()
    {
        return Vyr::Visa::Clock::now() + std::chrono::seconds(5);
    }

    /// Accepts one client and answers its handshake (session id 1, synchronized mode);
    /// false when something did not come within ten seconds.
    bool Accept(const Handshake& h = {})
    {
        using namespace Vyr::Visa::Hislip;
        Message m;
        const int sync = AcceptOne();
        if (sync < 0)
            return false;
        sync_ = std::make_unique<Channel>(Vyr::Platform::Descriptor(sync), 1u << 24);
        if (!Next(*sync_, m, Initialize))
            return false;
        sync_->Send(InitializeResponse, 0, (std::uint32_t{kProtocolVersion} << 16) | 1u);
        const int async = AcceptOne();
        if (async < 0)
            return false;
        async_ = std::make_unique<Channel>(Vyr::Platform::Descriptor(async), 1u << 24);
        if (!Next(*async_, m, AsyncInitialize))
            return false;
        for (int i = 0; i < h.serviceRequestsBeforeAsyncInitialize; ++i)
            async_->Send(AsyncServiceRequest, 0x40, 0);
        async_->Send(AsyncInitializeResponse, 0, VendorId('H', 'O'));
        if (!Next(*async_, m, AsyncMaximumMessageSize))
            return false;
        for (int i = 0; i < h.serviceRequestsBeforeMaximumSize; ++i)
            async_->Send(AsyncServiceRequest, 0x40, 0);
        std::uint8_t size[8];
        for (int i = 0; i < 8; ++i)
            size[i] = static_cast<std::uint8_t>(h.maximumMessageSize >> (56 - 8 * i));
        return async_->Send(AsyncMaximumMessageSizeResponse, 0, 0, size, sizeof size,
                            SendDeadline()) == Channel::Result::Ok;
    }

    Channel& Sync() { return *sync_; }
    Channel& Async() { return *async_; }

    /// The next message of `type` (any type for -1) within ten seconds; others are skipped.
    static bool Next(Channel& channel, Message& m, int type = -1)
    {
        const auto deadline = Vyr::Visa::Clock::now() + std::chrono::seconds(10);
        while (channel.Receive(m, deadline) == Channel::Result::Ok)
            if (type < 0 || m.type == type)
                return true;
        return false;
    }

    /// `count` copies of one message in one stream, so that they arrive faster than any
    /// client takes them in.
    static std::string Batch(std::uint8_t type, std::uint32_t parameter, const std::string& payload,
                             int count)
    {
        std::uint8_t header[Vyr::Visa::Hislip::kHeaderSize];
        Vyr::Visa::Hislip::EncodeHeader(type, 0, parameter, payload.size(), header);
        std::string one(reinterpret_cast<const char*>(header), sizeof header);
        one += payload;
        std::string all;
        all.reserve(one.size() * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            all += one;
        return all;
    }

    /// Writes raw bytes on a channel (only one thread may write this way), whole, so that
    /// the stream stays in step; false when the peer is stopped before it starts, the
    /// connection is gone, or the client takes nothing for ten seconds.
    bool SendRaw(Channel& channel, const std::string& bytes)
    {
        if (stop_)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (std::size_t done = 0; done < bytes.size();) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            const ssize_t n = ::send(channel.Fd(), bytes.data() + done, bytes.size() - done,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{channel.Fd(), POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }

    /// Runs `step` on a thread of the peer until it returns false, StopFlood, or 20 s have
    /// passed (so that a client that never gives up fails its test instead of hanging it).
    void Flood(std::function<bool()> step)
    {
        StopFlood();
        stop_ = false;
        flood_ = std::thread([this, step = std::move(step)] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop_ && std::chrono::steady_clock::now() < end && step()) {
            }
        });
    }

    /// Ends the flood after the message it is sending; `wait` for that to have happened
    /// (the client must be reading for it to come soon).
    void StopFlood(bool wait = true)
    {
        stop_ = true;
        if (wait && flood_.joinable())
            flood_.join();
    }

private:
    int AcceptOne()
    {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return -1;
        return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::unique_ptr<Channel> sync_;
    std::unique_ptr<Channel> async_;
    std::atomic<bool> stop_{false};
    std::thread flood_;
};

} // namespace VyrTest
