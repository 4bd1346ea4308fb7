// The VXI-11 side of the loopback server: the core and abort channels and a portmapper
// (TCP and UDP, for the broadcast search) on 127.0.0.1, each on a port the OS picks, for
// a list of device names ("inst0", a gateway's "gpib0,12"). One thread per TCP
// connection serves its calls in order, as a device's core channel does: a write that
// ends a command line is answered first, and then the line is handed to the server (so a
// reply delay holds the calls that follow, and a status read sees the line's status). A
// device_read waits for reply bytes up to its I/O time-out and then answers the time-out
// with what it has; device_abort on the abort channel ends it at once.
//
// A link may lock its device (device_lock, or create_link with lockDevice); while it
// holds the lock, the calls of other links to that device that take the lock flags wait
// for it up to their lock time-out when they ask to, and fail with "device locked"
// otherwise. Destroying the link releases its lock. The accept thread also watches the
// connections: one that its client closes or resets ends its waiting calls at once, and
// its links go with it. Service requests go out on the interrupt channel a client
// creates (to a loopback address only), each channel sending from a bounded queue of its
// own, so that a client that does not read its channel costs no one else anything.
#pragma once

#include "platform/visa/Rpc.h"
#include "tools/loopback/Acceptor.h"
#include "tools/loopback/RecordSender.h"
#include "tools/loopback/ReplyBytes.h"
#include "tools/loopback/ServerImpl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Vyr::Loopback {

class Vxi11Endpoint : public Endpoint
{
public:
    Vxi11Endpoint(Server::Impl& core, std::vector<std::string> devices);
    ~Vxi11Endpoint() override { Stop(); }

    bool Start();
    std::uint16_t CorePort() const { return corePort_; }
    std::uint16_t PortmapperPort() const { return portmapperPort_; }
    const std::vector<std::string>& Devices() const { return devices_; }

    void Stop() override;
    bool SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                   bool end) override;
    void SendServiceRequest(std::uint8_t status) override;

    /// Links served at once, and service requests queued for one interrupt channel.
    /// (Connections, unread replies and the length of a command are bounded by the
    /// server's options.)
    static constexpr std::size_t kMaxLinks = 64;
    static constexpr std::size_t kMaxQueuedInterrupts = 64;

private:
    enum class Kind
    {
        Core,
        Abort,
        Portmap
    };
    struct Connection;
    struct Link
    {
        Link(std::size_t maxUnread, ReplyBudget& budget) : unread(maxUnread, &budget) {}
        std::int32_t id = 0;
        std::string device;
        std::string lockKey; // the device a lock of this link is on
        std::shared_ptr<Connection> connection;

        std::mutex mutex; // below
        std::condition_variable changed;
        ReplyBytes unread;
        std::string command; // written without END so far
        bool commandTooLong = false;
        std::atomic<bool> abortRequested{false};
        bool gone = false;
        bool srqEnabled = false;
        std::vector<std::uint8_t> handle;
    };
    struct Connection
    {
        Connection(Kind k, Platform::Descriptor fd) : kind(k), stream(std::move(fd), kMaxRecord) {}
        const Kind kind;
        Visa::Rpc::RecordStream stream;
        /// The client closed or reset it: calls that wait end unanswered.
        std::atomic<bool> ended{false};
        std::mutex mutex; // interrupt
        std::unique_ptr<RecordSender> interrupt;
    };

    static constexpr std::size_t kMaxRecord = (1u << 20) + 4096;

    void AcceptLoop();
    void Accept(int listener, Kind kind);
    /// The client has closed or reset the connection: its waiting calls end.
    void EndConnection(const std::shared_ptr<Connection>& connection);
    void Serve(std::shared_ptr<Connection> connection);
    /// Whether a connection holds nothing and may be closed once idle.
    bool HoldsNothing(Connection& connection, const std::vector<std::int32_t>& links);
    /// What a procedure made of its call.
    enum class Outcome
    {
        Results,   // the results are in `out`
        Garbage,   // the arguments did not decode
        Unknown,   // no such procedure
        Unanswered // no reply at all (the server stops, the client has gone)
    };
    /// One call: its reply in `reply`, or false for no reply; `then` is what the call
    /// does once its reply has gone.
    bool Dispatch(const std::shared_ptr<Connection>& connection,
                  const std::vector<std::uint8_t>& call, Visa::Rpc::XdrWriter& reply,
                  std::vector<std::int32_t>& links, std::function<void()>& then);
    /// One call of the core program, as its handler gets it.
    struct CoreCall
    {
        std::uint32_t procedure;
        Visa::Rpc::XdrReader& in;
        const std::shared_ptr<Connection>& connection;
        Visa::Rpc::XdrWriter& out;
        std::vector<std::int32_t>& links; // made on this connection
        std::function<void()>& then;
    };
    /// Runs the handler of the call's procedure (a table from procedure to handler).
    Outcome Core(CoreCall& call);
    Outcome OpenLink(CoreCall& call);
    Outcome Write(CoreCall& call);
    Outcome Read(CoreCall& call);
    /// readstb, trigger, clear, remote and local.
    Outcome Generic(CoreCall& call);
    Outcome Lock(CoreCall& call);
    Outcome Unlock(CoreCall& call);
    Outcome EnableSrq(CoreCall& call);
    Outcome Docmd(CoreCall& call);
    Outcome CloseLink(CoreCall& call);
    Outcome CreateInterrupt(CoreCall& call);
    Outcome DestroyInterrupt(CoreCall& call);
    /// The link of a call, which must be one made on the call's connection.
    std::shared_ptr<Link> LinkOf(const CoreCall& call, std::int32_t lid);
    /// The error a call that needs the lock free fails with (NoError: it may go on); false
    /// when the call goes unanswered.
    bool LockError(Link& link, std::uint32_t flags, std::uint32_t lockTimeout, std::int32_t& error);
    Outcome Portmap(std::uint32_t procedure, Visa::Rpc::XdrReader& in, Visa::Rpc::XdrWriter& out);
    Outcome Abort(std::uint32_t procedure, Visa::Rpc::XdrReader& in, Visa::Rpc::XdrWriter& out);
    void AnswerDatagram();
    std::shared_ptr<Link> Find(std::int32_t id);
    void EndLink(std::int32_t id);

    /// How a call that needs the device's lock to be free or its own may go on.
    enum class LockState
    {
        Free,    // no other link holds it (with `take`, this link now does)
        Locked,  // another link holds it past the call's lock time-out
        Aborted, // device_abort ended the wait
        Gone     // the client went away or the server stops: no answer
    };
    /// Waits, when `flags` ask to, up to `lockTimeoutMs` for no other link to hold the
    /// lock of `link`'s device; with `take`, takes it.
    LockState AwaitLock(Link& link, std::uint32_t flags, std::uint32_t lockTimeoutMs, bool take);
    /// Releases the lock `link` holds; false when it holds none.
    bool ReleaseLock(const Link& link);
    bool ReleaseLockLocked(const Link& link); // `mutex_` held

    Server::Impl& core_;
    const std::vector<std::string> devices_;
    Platform::Descriptor coreFd_;
    Platform::Descriptor abortFd_;
    Platform::Descriptor portmapFd_;
    Platform::Descriptor udpFd_;
    Platform::Waker waker_;
    AcceptBackoff backoff_; // accept thread only
    std::uint16_t corePort_ = 0;
    std::uint16_t abortPort_ = 0;
    std::uint16_t portmapperPort_ = 0;
    std::thread acceptThread_;

    ReplyBudget unreadBudget_;

    std::mutex mutex_;                    // below
    std::condition_variable lockChanged_; // a lock was released, or a lock wait must end
    bool stopping_ = false;
    std::int32_t nextLink_ = 1;
    std::map<std::int32_t, std::shared_ptr<Link>> links_;
    std::map<std::string, std::int32_t> lockHolders_; // device (lower case): link
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<Worker> workers_; // finished ones are joined as new connections arrive
};

} // namespace Vyr::Loopback
