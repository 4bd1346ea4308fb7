// Inside of the loopback server: the state every transport shares (log, status byte,
// faults, handler), and the interface each transport implements.
#pragma once

#include "platform/Descriptor.h"
#include "tools/loopback/Server.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vyr::Loopback {

/// A command as the handler gets it: one trailing "\n" and then one "\r" removed.
std::string StripTerminator(std::string line);

/// Writes all `size` bytes to a non-blocking descriptor (a pseudo-terminal's master),
/// waiting while it is full; false on an error or once `stopping` is set (waking `waker`
/// ends the wait at once).
bool WriteAll(int fd, const void* data, std::size_t size, const Platform::Waker& waker,
              const std::atomic<bool>& stopping);

/// A thread of a transport that serves one connection, and whether it has finished.
struct Worker
{
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};
/// Runs `serve` on a worker thread of its own.
Worker StartWorker(std::function<void()> serve);
/// Joins and removes the workers that have finished.
void JoinFinished(std::vector<Worker>& workers);

/// One transport of the server (HiSLIP, VXI-11 or socket listener, pseudo-terminal, fake
/// USB-TMC device).
class Endpoint
{
public:
    virtual ~Endpoint() = default;
    /// Stops serving and joins every thread of the transport.
    virtual void Stop() = 0;
    /// Sends reply bytes to one connection as the answer to message `messageId`; false
    /// when the connection is gone.
    virtual bool SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                           bool end) = 0;
    virtual void SendServiceRequest(std::uint8_t status) { (void)status; }
};

class Server::Impl
{
public:
    explicit Impl(Handler h, ServerOptions o) : options(std::move(o)), handler(std::move(h)) {}

    // Called by the transports on their threads.
    void Record(LogEntry entry);
    /// Runs the handler on one line and delivers its reply. `handled` is called once the
    /// handler is done with the line: when it returns (before the reply it returns is
    /// delivered), or earlier when a reply it sends itself starts to wait out a delay.
    void OnLine(Channel channel, int connection, std::uint32_t messageId, const std::string& line,
                const std::function<void()>& handled = {});
    void OnClear(Channel channel);
    void OnTrigger(Channel channel);
    void OnRemoteLocal(Channel channel, int mode);
    std::uint8_t OnStatusQuery(Channel channel);

    /// Sends, drops, withholds or delays one reply under the fault settings.
    void Deliver(const Origin& to, const Reply& reply);
    Endpoint* EndpointFor(Channel channel);
    /// A read starts (+1) or stops (-1) waiting for reply bytes.
    void ReadWaits(int change);

    /// Adds an entry to the ring; `mutex` held.
    void AppendLocked(LogEntry entry);

    const ServerOptions options;

    mutable std::mutex mutex; // everything below, up to the handler
    mutable std::condition_variable changed;
    std::deque<LogEntry> log;
    std::uint64_t nextSequence = 0;
    std::uint64_t droppedUpTo = 0; // entries before this sequence were dropped by the ring
    std::size_t logTextBytes = 0;
    std::uint8_t status = 0;
    int remoteMode = -1;
    int replyDelayMs = 0;
    int dropCount = 0;
    bool withhold = false;
    bool withholdStatus = false;
    struct Kept
    {
        Origin to;
        std::string bytes;
        bool end;
    };
    std::vector<Kept> withheld;
    std::uint64_t clearGeneration = 0;
    int pendingReads = 0; // reads waiting on the server for reply bytes
    bool stopping = false;
    Origin last; // the origin of the last command line

    std::mutex sourceMutex; // statusSource
    std::function<std::uint8_t()> statusSource;

    std::mutex handlerMutex; // serialises the handler and hooks
    Handler handler;
    std::function<void()> clearHook;
    std::function<void()> triggerHook;
    std::function<void(int)> remoteHook;

    std::unique_ptr<Endpoint> hislip;
    std::unique_ptr<Endpoint> pty;
    std::unique_ptr<Endpoint> vxi11;
    std::unique_ptr<Endpoint> socket;
    std::unique_ptr<Endpoint> usbtmc;
};

} // namespace Vyr::Loopback
