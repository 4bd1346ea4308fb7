/*
 * Passes records from callers to one thread that writes them to the stream in queue order. Queue
 * and Shutdown touch the queue under mutex_, which Run lets go of during a send, so a slow peer
 * holds up neither. Once closing_ is set it stays set, and the thread ends.
 */
#include "tools/loopback/RecordSender.h"

#include <utility>

namespace Vyr::Loopback {

RecordSender::RecordSender(Platform::Descriptor fd, std::size_t maxQueued,
                           std::chrono::milliseconds sendWait)
    : stream_(std::move(fd), 1024), maxQueued_(maxQueued), sendWait_(sendWait)
{
    thread_ = std::thread([this] { Run(); });
}

RecordSender::~RecordSender()
{
    Shutdown();
    thread_.join();
}

bool RecordSender::Queue(std::vector<std::uint8_t> record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The record being sent has already left the queue, so with maxQueued_ at 4 five records can
    // be outstanding.
    if (closing_ || queue_.size() >= maxQueued_)
        return false;
    queue_.push_back(std::move(record));
    changed_.notify_all();
    return true;
}

void RecordSender::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        queue_.clear();
        changed_.notify_all();
    }
    stream_.Shutdown();
}

void RecordSender::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (closing_)
            return;
        const std::vector<std::uint8_t> record = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const auto sent = stream_.Send(record, Visa::Clock::now() + sendWait_);
        lock.lock();
        if (sent != Visa::Rpc::RecordStream::Result::Ok) {
            // Shutdown locks mutex_ itself, so calling it with the lock still held would deadlock.
            lock.unlock();
            Shutdown(); // a peer that does not take its calls is not waited for again
            return;
        }
    }
}

} // namespace Vyr::Loopback
