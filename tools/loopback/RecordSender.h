// RPC records sent to one peer from a queue of their own, by a thread of their own: the
// loopback VXI-11 server's calls on a client's interrupt channel. Whoever queues a record
// never waits for the peer. A record that finds the queue full is dropped; a peer that
// takes none within the send wait loses the channel, and what comes after is dropped.
#pragma once

#include "platform/visa/Rpc.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Vyr::Loopback {

class RecordSender
{
public:
    /// Takes the connected socket `fd`.
    RecordSender(Platform::Descriptor fd, std::size_t maxQueued,
                 std::chrono::milliseconds sendWait);
    /// Shuts the channel down and joins the thread.
    ~RecordSender();
    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;

    /// Queues one record; false when it is dropped (the queue is full, the channel gone).
    bool Queue(std::vector<std::uint8_t> record);
    /// Ends the channel: a send under way is woken, the records still queued are dropped.
    void Shutdown();

private:
    void Run();

    Visa::Rpc::RecordStream stream_;
    const std::size_t maxQueued_;
    const std::chrono::milliseconds sendWait_;
    std::mutex mutex_; // below
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> queue_;
    bool closing_ = false;
    std::thread thread_;
};

} // namespace Vyr::Loopback
