/*
 * Answers VXI-11 clients over ONC RPC on loopback, with separate listeners for the core program,
 * the abort program and a portmapper that also replies over UDP. One thread accepts connections
 * and watches them for hang-ups, and each connection has a worker that serves its calls strictly
 * one after another. Links belong to the connection that made them; written lines go from a link
 * to the server core, and replies come back through SendReply to wake a waiting read. When mutexes
 * nest, the endpoint's mutex_ comes first, then a link's, then a connection's. Stop must wake
 * every kind of wait before it joins the workers.
 */
#include "tools/loopback/Vxi11Endpoint.h"

#include "platform/visa/Deadline.h"
#include "platform/visa/Tcp.h"
#include "platform/visa/Vxi11.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vyr::Loopback {

using namespace Vyr::Visa::Vxi11;
using Vyr::Visa::Clock;
using Vyr::Visa::Deadline;
using Vyr::Visa::Rpc::AcceptStat;
using Vyr::Visa::Rpc::RecordStream;
using Vyr::Visa::Rpc::XdrReader;
using Vyr::Visa::Rpc::XdrWriter;
namespace Rpc = Vyr::Visa::Rpc;

namespace {

// Caps both the write size announced to a new link and the bytes one device_read returns, however
// much the client requests.
constexpr std::uint32_t kMaxRecvSize = 1u << 20;
/// The VI_GPIB_REN_ modes the log shows for device_remote and device_local.
constexpr int kRemoteMode = 3;
constexpr int kLocalMode = 6;

/// Bytes a closing link must have held for the memory to be handed back to the system.
constexpr std::size_t kTrimAfter = 1u << 20;

/// How long a reply or a service request may wait for its client to take it.
constexpr std::chrono::milliseconds kSendWait{10000};

// Taken afresh for each reply, so the time a call spent waiting for a lock or for data does not
// shorten the time allowed for sending.
Deadline SendDeadline()
{
    return Clock::now() + kSendWait;
}

std::string Lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, so a char above 0x7F has to pass
    // through unsigned char first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The error word comes first in the results, so whatever else a reply carries, such as a status
// byte, must be written after it.
void Error(XdrWriter& out, std::int32_t error)
{
    out.I32(error);
}

} // namespace

Vxi11Endpoint::Vxi11Endpoint(Server::Impl& core, std::vector<std::string> devices)
    : core_(core), devices_(std::move(devices)), backoff_(core, Channel::Vxi11),
      unreadBudget_(core.options.vxi11UnreadTotal)
{
}

// Either everything is listening and the accept thread runs, or every listener is closed again and
// the result is false.
bool Vxi11Endpoint::Start()
{
    bool ok = ListenOnLoopback(coreFd_, corePort_, SOCK_STREAM) &&
              ListenOnLoopback(abortFd_, abortPort_, SOCK_STREAM);
    // The portmapper answers on one port number over both protocols.
    for (int attempt = 0; ok && attempt < 16 && !portmapFd_.Valid(); ++attempt) {
        // The UDP socket gets its port first and the TCP listener then asks for the same number.
        // If that number is taken on TCP, the UDP socket is dropped here so that another port can
        // be tried, 16 times at most.
        udpFd_.Reset();
        if (!ListenOnLoopback(udpFd_, portmapperPort_, SOCK_DGRAM)) {
            ok = false;
            break;
        }
        std::uint16_t same = 0;
        // The result needs no check here: the loop's condition looks at portmapFd_ itself.
        ListenOnLoopback(portmapFd_, same, SOCK_STREAM, portmapperPort_);
    }
    if (!ok || !portmapFd_.Valid() || !waker_.Valid()) {
        for (Platform::Descriptor* fd : {&coreFd_, &abortFd_, &portmapFd_, &udpFd_})
            fd->Reset();
        return false;
    }
    // Started last, because the loop reads the listener descriptors without a lock and they must
    // not change under it.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// Runs until the wait ends in anything but Ready, which is how Stop's wake ends it. The wait has
// no time limit; the poll set is rebuilt on every round, so a connection accepted in one round is
// watched from the next.
void Vxi11Endpoint::AcceptLoop()
{
    // Must equal the number of fixed entries in p: watched[0] is polled at p[4], watched[1] at
    // p[5] and so on.
    constexpr std::size_t kListeners = 4;
    std::vector<pollfd> p;
    // Holding the connections here keeps them alive through the wait, even when a worker drops its
    // own from connections_ meanwhile.
    std::vector<std::shared_ptr<Connection>> watched;
    for (;;) {
        // The listeners, then every connection whose client has not gone: a hang-up or
        // a reset ends the calls it has waiting.
        p = {{coreFd_.Get(), POLLIN, 0},
             {abortFd_.Get(), POLLIN, 0},
             {portmapFd_.Get(), POLLIN, 0},
             {udpFd_.Get(), POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watched.clear();
            for (const auto& c : connections_) {
                // A hang-up stays signalled, so an ended connection left in the set would make the
                // wait return at once, over and over, until its worker has removed it.
                if (!c->ended) {
                    watched.push_back(c);
                    // Only the client's going away is watched. Incoming data is the worker's to
                    // read and must not wake this thread.
                    p.push_back({c->stream.Fd(), POLLRDHUP, 0});
                }
            }
        }
        if (Visa::WaitWithWake(p.data(), p.size(), waker_, Deadline::max()) !=
            Visa::WakeWait::Ready)
            return;
        for (std::size_t i = 0; i < watched.size(); ++i)
            if (p[kListeners + i].revents & (POLLRDHUP | POLLHUP | POLLERR))
                EndConnection(watched[i]);
        if (p[3].revents & POLLIN)
            AnswerDatagram();
        // The order must match the first three entries of p, since the index picks both the
        // listener and the kind.
        const Kind kinds[3] = {Kind::Core, Kind::Abort, Kind::Portmap};
        for (int i = 0; i < 3; ++i)
            if (p[static_cast<std::size_t>(i)].revents & POLLIN)
                Accept(p[static_cast<std::size_t>(i)].fd, kinds[i]);
    }
}

// Turns a waiting client into a connection with its own worker. The limit counts connections of
// all three kinds together.
void Vxi11Endpoint::Accept(int listener, Kind kind)
{
    Platform::Descriptor fd = backoff_.Accept(listener, waker_);
    if (!fd.Valid())
        return;
    auto connection = std::make_shared<Connection>(kind, std::move(fd));
    std::lock_guard<std::mutex> lock(mutex_);
    // Stop sets stopping_ under this mutex, so no worker can be added once it has begun.
    if (stopping_)
        return;
    // Finished workers are collected on the next accept, which keeps the list from growing with
    // every connection there has ever been.
    JoinFinished(workers_);
    if (connections_.size() >= core_.options.maxConnections) {
        core_.Record({LogEntry::Kind::Refused, Channel::Vxi11, "too many connections", 0});
        return; // the connection closes with its last reference
    }
    connections_.push_back(connection);
    workers_.push_back(StartWorker([this, connection] { Serve(connection); }));
}

// Ends the waits of a connection whose client has gone; its worker does the cleaning up. The flag
// is set before the mutexes are taken, so a waiter either sees it when it checks or is already
// asleep and gets the notification. Reads sleep on their link's condition and lock waits on
// lockChanged_, hence both.
void Vxi11Endpoint::EndConnection(const std::shared_ptr<Connection>& connection)
{
    connection->ended = true;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, link] : links_) {
        if (link->connection != connection)
            continue;
        std::lock_guard<std::mutex> linkLock(link->mutex);
        link->changed.notify_all();
    }
    lockChanged_.notify_all();
}

// Tells whether an idle connection may be closed. A core connection is kept for its links or its
// interrupt channel, while a portmapper connection never has anything to keep.
bool Vxi11Endpoint::HoldsNothing(Connection& connection, const std::vector<std::int32_t>& links)
{
    switch (connection.kind) {
    case Kind::Core: {
        std::lock_guard<std::mutex> lock(connection.mutex);
        return links.empty() && !connection.interrupt;
    }
    case Kind::Abort: {
        // An abort channel is no link's own: it is kept while any link is open.
        std::lock_guard<std::mutex> lock(mutex_);
        return links_.empty();
    }
    case Kind::Portmap:
        break;
    }
    return true;
}

// The whole life of one connection, on its own thread. As it takes no new call while one is
// waiting, a pending read can be aborted only through another connection.
void Vxi11Endpoint::Serve(std::shared_ptr<Connection> connection)
{
    std::vector<std::int32_t> links; // the links made on this connection
    std::vector<std::uint8_t> record;
    // With an option of 0 or less each Receive would time out at once, and a connection that still
    // holds something would spin in this loop.
    const auto idle = std::chrono::milliseconds(std::max(core_.options.vxi11IdleMs, 1));
    bool idled = false;
    for (;;) {
        // What a connection holds may change while it idles (an abort channel's links go
        // on another connection): it is looked at again after every idle time.
        const RecordStream::Result r = connection->stream.Receive(record, Clock::now() + idle);
        if (r == RecordStream::Result::Timeout) {
            idled = HoldsNothing(*connection, links);
            if (!idled)
                continue;
            break;
        }
        if (r != RecordStream::Result::Ok)
            break;
        XdrWriter reply;
        std::function<void()> then;
        if (Dispatch(connection, record, reply, links, then))
            connection->stream.Send(reply.Bytes(), SendDeadline());
        // A written line or a trigger is handled after its reply has gone out, so the client's
        // call returns without waiting for the work. It still runs before the next call is read,
        // which keeps the calls in order.
        if (then)
            then();
    }
    // The connection is let go first: once its links are logged gone, another client
    // may take its place.
    connection->stream.Shutdown();
    {
        // SendServiceRequest uses the channel under this same mutex, so it cannot vanish in the
        // middle of queuing.
        std::lock_guard<std::mutex> lock(connection->mutex);
        connection->interrupt.reset();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                           connections_.end());
    }
    // EndLink takes mutex_ itself, so it can only be called after the block above has released it.
    for (std::int32_t id : links)
        EndLink(id);
    if (idled)
        core_.Record({LogEntry::Kind::Refused, Channel::Vxi11, "idle connection closed", 0});
}

// Returns true when reply holds something to send. The RPC version, program, program version and
// procedure are checked in that order, and each mismatch has its own kind of answer. A record that
// is no call, or a call whose client or server is going away, gets no answer.
bool Vxi11Endpoint::Dispatch(const std::shared_ptr<Connection>& connection,
                             const std::vector<std::uint8_t>& call, XdrWriter& reply,
                             std::vector<std::int32_t>& links, std::function<void()>& then)
{
    const Kind kind = connection->kind;
    XdrReader in(call);
    Rpc::CallHeader h;
    bool versionOk = false;
    if (!Rpc::ParseCall(in, h, versionOk))
        return false; // not a call: nothing to answer
    if (!versionOk) {
        Rpc::DeniedReply(reply, h.xid);
        return true;
    }
    // Each port serves one program only: a core call sent to the abort port is answered with
    // ProgramUnavailable.
    const std::uint32_t program = kind == Kind::Core    ? kCoreProgram
                                  : kind == Kind::Abort ? kAsyncProgram
                                                        : Rpc::kPortmapProgram;
    const std::uint32_t version = kind == Kind::Portmap ? Rpc::kPortmapVersion : kVersion;
    if (h.program != program) {
        Rpc::BeginReply(reply, h.xid, AcceptStat::ProgramUnavailable);
        return true;
    }
    if (h.version != version) {
        // The version is given twice because this answer names the lowest and the highest version
        // supported, and here they are the same.
        Rpc::BeginReply(reply, h.xid, AcceptStat::ProgramMismatch, version, version);
        return true;
    }
    // Results are collected apart from the reply, because the reply's header depends on the
    // outcome and has to come before them.
    XdrWriter results;
    CoreCall coreCall{h.procedure, in, connection, results, links, then};
    const Outcome outcome = kind == Kind::Portmap ? Portmap(h.procedure, in, results)
                            : kind == Kind::Abort ? Abort(h.procedure, in, results)
                                                  : Core(coreCall);
    switch (outcome) {
    case Outcome::Results:
        Rpc::BeginReply(reply, h.xid, AcceptStat::Success);
        reply.Append(results);
        return true;
    case Outcome::Garbage:
        Rpc::BeginReply(reply, h.xid, AcceptStat::GarbageArguments);
        return true;
    case Outcome::Unknown:
        Rpc::BeginReply(reply, h.xid, AcceptStat::ProcedureUnavailable);
        return true;
    case Outcome::Unanswered:
        break;
    }
    return false;
}

// Uses Find and not LinkOf, since an abort arrives on a different connection from the one that
// owns the link. The flag stays set until a waiting read or lock wait takes it.
Vxi11Endpoint::Outcome Vxi11Endpoint::Abort(std::uint32_t procedure, XdrReader& in, XdrWriter& out)
{
    if (procedure != DeviceAbort)
        return Outcome::Unknown;
    std::int32_t lid = 0;
    if (!in.I32(lid))
        return Outcome::Garbage;
    const auto link = Find(lid);
    if (link) {
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->abortRequested = true;
            link->changed.notify_all();
        }
        // AwaitLock checks the abort flag under mutex_, so notifying under it cannot fall between
        // that check and the sleep. The link's mutex is released first to keep the locking order.
        std::lock_guard<std::mutex> lock(mutex_);
        lockChanged_.notify_all(); // a wait for the lock ends too
    }
    Error(out, link ? NoError : InvalidLink);
    return Outcome::Results;
}

// Shared by the TCP and UDP portmappers. Only the core program over TCP is known: asked for it
// over UDP, or for the abort program, the answer is port 0, meaning not registered. Clients learn
// the abort port from the reply to create_link.
Vxi11Endpoint::Outcome Vxi11Endpoint::Portmap(std::uint32_t procedure, XdrReader& in,
                                              XdrWriter& out)
{
    if (procedure == 0)
        return Outcome::Results; // NULL: nothing
    if (procedure != Rpc::kPortmapGetPort)
        return Outcome::Unknown;
    Rpc::Mapping m;
    if (!Rpc::Decode(in, m))
        return Outcome::Garbage;
    const bool core =
        m.program == kCoreProgram && m.version == kVersion && m.protocol == Rpc::kProtocolTcp;
    out.U32(core ? corePort_ : 0);
    return Outcome::Results;
}

void Vxi11Endpoint::AnswerDatagram()
{
    std::uint8_t datagram[1024];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // With MSG_TRUNC the result is the datagram's full length, not the part that fitted: one of
    // 1500 bytes gives 1500, exceeds the 1024 of the buffer and is dropped instead of being parsed
    // cut short.
    const ssize_t n = ::recvfrom(udpFd_.Get(), datagram, sizeof datagram, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0 || static_cast<std::size_t>(n) > sizeof datagram)
        return;
    XdrReader in(datagram, static_cast<std::size_t>(n));
    Rpc::CallHeader h;
    bool versionOk = false;
    if (!Rpc::ParseCall(in, h, versionOk) || !versionOk || h.program != Rpc::kPortmapProgram ||
        h.version != Rpc::kPortmapVersion)
        return; // a broadcast search gets no error answers
    XdrWriter results;
    if (Portmap(h.procedure, in, results) != Outcome::Results)
        return;
    XdrWriter reply;
    Rpc::BeginReply(reply, h.xid, AcceptStat::Success);
    reply.Append(results);
    ::sendto(udpFd_.Get(), reply.Bytes().data(), reply.Size(), MSG_NOSIGNAL,
             reinterpret_cast<sockaddr*>(&from), length);
}

// The returned pointer keeps the link usable after mutex_ is released, even if the link is ended
// meanwhile; its gone flag then tells.
std::shared_ptr<Vxi11Endpoint::Link> Vxi11Endpoint::Find(std::int32_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = links_.find(id);
    return it == links_.end() ? nullptr : it->second;
}

// Removes a link, frees its device lock and ends its pending read. An unknown id is ignored. The
// two mutexes are taken one after the other here, not nested.
void Vxi11Endpoint::EndLink(std::int32_t id)
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = links_.find(id);
        if (it == links_.end())
            return;
        link = it->second;
        links_.erase(it);
        // Done in the same hold of mutex_ as the erase, so the lock is never seen held by a link
        // that is no longer in the table.
        ReleaseLockLocked(*link);
    }
    // Measured before clearing, and by the command's capacity, since that is the memory it
    // occupies. For example, 600 KiB unread and a 500 KiB command buffer together pass the 1 MiB
    // of kTrimAfter.
    std::size_t released = 0;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->gone = true;
        // What it kept goes now, whoever still holds the link.
        released = link->unread.Held() + link->command.capacity();
        link->unread.Clear();
        // clear() would keep the buffer's capacity; swapping with an empty string gives the memory
        // up.
        std::string().swap(link->command);
        link->changed.notify_all();
    }
#ifdef __GLIBC__
    // Large replies freed by many threads stay with the allocator unless handed back.
    if (released >= kTrimAfter)
        ::malloc_trim(0);
#endif
    core_.Record({LogEntry::Kind::Disconnect, Channel::Vxi11, link->device, link->id});
}

// Waits until the device is free for this link, meaning that nobody or the link itself holds the
// lock, and takes the lock only if asked to. Freedom is checked before abort and timeout, so a
// lock that has just come free wins over both. Must be called without mutex_ or the link's mutex
// held.
Vxi11Endpoint::LockState Vxi11Endpoint::AwaitLock(Link& link, std::uint32_t flags,
                                                  std::uint32_t lockTimeoutMs, bool take)
{
    // Without FlagWaitLock the deadline is now, so a held lock gives Locked after a single look,
    // whatever the timeout says.
    const Deadline deadline =
        (flags & FlagWaitLock) ? Visa::DeadlineIn(lockTimeoutMs) : Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_ || link.connection->ended)
            return LockState::Gone;
        const auto held = lockHolders_.find(link.lockKey);
        if (held == lockHolders_.end() || held->second == link.id) {
            if (take)
                lockHolders_[link.lockKey] = link.id;
            return LockState::Free;
        }
        // Reading the flag also clears it, so one abort ends one wait.
        if (link.abortRequested.exchange(false))
            return LockState::Aborted;
        if (Clock::now() >= deadline)
            return LockState::Locked;
        if (deadline == Deadline::max())
            lockChanged_.wait(lock);
        else
            lockChanged_.wait_until(lock, deadline);
    }
}

bool Vxi11Endpoint::ReleaseLock(const Link& link)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ReleaseLockLocked(link);
}

// Needs mutex_ held. The holder's id is compared, so a link cannot free a lock that another link
// holds; false means it held none.
bool Vxi11Endpoint::ReleaseLockLocked(const Link& link)
{
    const auto held = lockHolders_.find(link.lockKey);
    if (held == lockHolders_.end() || held->second != link.id)
        return false;
    lockHolders_.erase(held);
    // Waiters for all devices share this condition. Waking just one might pick a waiter for
    // another device and leave the right one asleep.
    lockChanged_.notify_all();
    return true;
}

// Creates a link for a served device, whose name is compared without regard to case. Failures
// travel as an error inside a normal result; only a client or server that is going away leaves the
// call unanswered.
Vxi11Endpoint::Outcome Vxi11Endpoint::OpenLink(CoreCall& call)
{
    XdrReader& in = call.in;
    XdrWriter& out = call.out;
    CreateLinkParms p;
    if (!Decode(in, p))
        return Outcome::Garbage;
    CreateLinkResp r;
    const bool served = std::any_of(devices_.begin(), devices_.end(), [&](const std::string& d) {
        return Lower(d) == Lower(p.device);
    });
    auto link = std::make_shared<Link>(core_.options.vxi11UnreadBytes, unreadBudget_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!served) {
            r.error = DeviceNotAccessible;
        } else if (links_.size() >= kMaxLinks || stopping_) {
            r.error = OutOfResources;
        } else {
            // Link ids are never given twice by one server.
            link->id = nextLink_++;
            link->device = p.device;
            // Links opened as INST0 and inst0 get the same key and so compete for the same lock.
            link->lockKey = Lower(p.device);
            link->connection = call.connection;
            // The link is in the table while it still waits for its lock, so it already counts
            // towards kMaxLinks.
            links_[link->id] = link;
        }
    }
    if (r.error == NoError && p.lockDevice) {
        // The link is made with the device's lock, or not at all.
        const LockState state = AwaitLock(*link, FlagWaitLock, p.lockTimeout, true);
        if (state != LockState::Free) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Erased directly and not through EndLink: it holds no lock, and as no Connect was
            // logged, no Disconnect should be either.
            links_.erase(link->id);
            if (state == LockState::Gone)
                return Outcome::Unanswered;
            r.error = state == LockState::Aborted ? Aborted : DeviceLocked;
        }
    }
    if (r.error == NoError) {
        r.lid = link->id;
        r.abortPort = abortPort_;
        // An option of 4 MiB is announced as 1 MiB, one of 64 KiB as it stands.
        r.maxRecvSize = std::min<std::uint32_t>(core_.options.vxi11MaxRecvSize, kMaxRecvSize);
        // This list is what makes Serve end the link when the connection closes, and what
        // CloseLink checks.
        call.links.push_back(link->id);
        core_.Record({LogEntry::Kind::Connect, Channel::Vxi11, link->device, link->id});
    }
    Encode(out, r);
    return Outcome::Results;
}

// Collects reply bytes until there is a reason to stop: the termination character, the end of a
// reply or the requested count. Failing that, it sleeps on the link's condition until SendReply,
// an abort, a clear, the deadline or the end of the link wakes it.
Vxi11Endpoint::Outcome Vxi11Endpoint::Read(CoreCall& call)
{
    const std::shared_ptr<Connection>& connection = call.connection;
    ReadParms p;
    if (!Decode(call.in, p))
        return Outcome::Garbage;
    const std::shared_ptr<Link> link = LinkOf(call, p.lid);
    std::string data;
    std::int32_t reason = 0, error = link ? NoError : InvalidLink;
    // Without a link there is no lock to wait for; Free merely lets the call go on to report
    // InvalidLink.
    const LockState state =
        link ? AwaitLock(*link, p.flags, p.lockTimeout, false) : LockState::Free;
    if (state == LockState::Gone)
        return Outcome::Unanswered;
    if (state != LockState::Free)
        error = state == LockState::Aborted ? Aborted : DeviceLocked;
    if (link && error == NoError) {
        const std::size_t wanted = std::min<std::size_t>(p.requestSize, kMaxRecvSize);
        const bool term = (p.flags & FlagTermCharSet) != 0;
        const Deadline deadline =
            p.ioTimeout == 0xFFFFFFFFu ? Deadline::max() : Visa::DeadlineIn(p.ioTimeout);
        std::unique_lock<std::mutex> lock(link->mutex);
        // Ends unanswered when the server stops or the client goes away.
        auto over = [&] { return link->gone || connection->ended; };
        for (;;) {
            bool termSeen = false, end = false;
            link->unread.Take(data, wanted, term ? p.termChar : -1, termSeen, end);
            // These are bits, so a reply whose last byte is the termination character can report
            // both.
            reason = (termSeen ? ReasonTermChar : 0) | (end ? ReasonEnd : 0);
            // Reported only when nothing else ended the read. A 25-byte reply read 10 bytes at a
            // time gives 10 and 10 with ReasonRequestCount, then 5 with ReasonEnd.
            if (wanted > 0 && data.size() == wanted && reason == 0)
                reason = ReasonRequestCount;
            if (reason != 0 || over())
                break;
            if (link->abortRequested.exchange(false)) {
                error = Aborted;
                break;
            }
            if (Clock::now() >= deadline) {
                error = IoTimeout; // with what has come so far
                break;
            }
            // Known to the server's tests while it waits (no link lock is held then).
            lock.unlock();
            core_.ReadWaits(+1);
            lock.lock();
            // The mutex was open for a moment, and a reply, abort or end that came then has
            // already sent its notification. Sleeping without looking again would miss it.
            if (!over() && !link->abortRequested && link->unread.Empty()) {
                if (deadline == Deadline::max())
                    link->changed.wait(lock);
                else
                    link->changed.wait_until(lock, deadline);
            }
            lock.unlock();
            core_.ReadWaits(-1);
            lock.lock();
        }
        if (over())
            return Outcome::Unanswered;
    }
    ReadResp r;
    r.error = error;
    r.reason = reason;
    // Points into data without copying, so data has to live until Encode has run.
    r.data = reinterpret_cast<const std::uint8_t*>(data.data());
    r.size = data.size();
    Encode(call.out, r);
    return Outcome::Results;
}

// Finds a link only for the connection that made it; the id of another connection's link is
// treated as invalid.
std::shared_ptr<Vxi11Endpoint::Link> Vxi11Endpoint::LinkOf(const CoreCall& call, std::int32_t lid)
{
    auto link = Find(lid);
    return link && link->connection == call.connection ? link : nullptr;
}

// Checks the lock without taking it. False means the call must go unanswered, and the value left
// in error is then not to be sent.
bool Vxi11Endpoint::LockError(Link& link, std::uint32_t flags, std::uint32_t lockTimeout,
                              std::int32_t& error)
{
    const LockState state = AwaitLock(link, flags, lockTimeout, false);
    error = state == LockState::Free      ? NoError
            : state == LockState::Aborted ? Aborted
                                          : DeviceLocked;
    return state != LockState::Gone;
}

// Looks the procedure up in a table. Several procedures share Generic, which tells them apart by
// call.procedure, so a new entry pointing there also needs a branch in it.
Vxi11Endpoint::Outcome Vxi11Endpoint::Core(CoreCall& call)
{
    using Handler = Outcome (Vxi11Endpoint::*)(CoreCall&);
    struct Entry
    {
        std::uint32_t procedure;
        Handler handler;
    };
    static const Entry kHandlers[] = {
        {CreateLink, &Vxi11Endpoint::OpenLink},
        {DeviceWrite, &Vxi11Endpoint::Write},
        {DeviceRead, &Vxi11Endpoint::Read},
        {DeviceReadStb, &Vxi11Endpoint::Generic},
        {DeviceTrigger, &Vxi11Endpoint::Generic},
        {DeviceClear, &Vxi11Endpoint::Generic},
        {DeviceRemote, &Vxi11Endpoint::Generic},
        {DeviceLocal, &Vxi11Endpoint::Generic},
        {DeviceLock, &Vxi11Endpoint::Lock},
        {DeviceUnlock, &Vxi11Endpoint::Unlock},
        {DeviceEnableSrq, &Vxi11Endpoint::EnableSrq},
        {DeviceDocmd, &Vxi11Endpoint::Docmd},
        {DestroyLink, &Vxi11Endpoint::CloseLink},
        {CreateIntrChan, &Vxi11Endpoint::CreateInterrupt},
        {DestroyIntrChan, &Vxi11Endpoint::DestroyInterrupt},
    };
    for (const Entry& e : kHandlers)
        if (e.procedure == call.procedure)
            return (this->*e.handler)(call);
    return Outcome::Unknown;
}

// Gathers the pieces of a command until one carries FlagEnd, then passes the whole line on. A
// refused lock leaves the gathered command untouched.
Vxi11Endpoint::Outcome Vxi11Endpoint::Write(CoreCall& call)
{
    WriteParms p;
    if (!Decode(call.in, p, kMaxRecord))
        return Outcome::Garbage;
    WriteResp r;
    const auto link = LinkOf(call, p.lid);
    if (!link) {
        r.error = InvalidLink;
        Encode(call.out, r);
        return Outcome::Results;
    }
    if (!LockError(*link, p.flags, p.lockTimeout, r.error))
        return Outcome::Unanswered;
    if (r.error != NoError) {
        Encode(call.out, r); // nothing taken
        return Outcome::Results;
    }
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->command.size() + p.size > core_.options.maxCommandBytes) {
        // The mark outlives the clearing, so later pieces are dropped up to the end. With a limit
        // of 100, pieces of 60, 60 and 30 overflow at the second; without the mark the last 30
        // bytes would run as a command of their own.
        link->commandTooLong = true;
        link->command.clear();
    } else if (!link->commandTooLong) {
        link->command.append(reinterpret_cast<const char*>(p.data), p.size);
    }
    // A dropped piece is reported as taken too, and the error follows with the piece that carries
    // FlagEnd.
    r.size = static_cast<std::uint32_t>(p.size);
    if (p.flags & FlagEnd) {
        if (link->commandTooLong) {
            r.error = OutOfResources;
        } else {
            const std::int32_t id = link->id;
            std::string line = StripTerminator(link->command);
            // The line is copied, as the buffer is cleared just below. It must not be handled
            // here: SendReply takes the link's mutex, which this method still holds.
            call.then = [this, id, line] { core_.OnLine(Channel::Vxi11, id, 0, line); };
        }
        link->command.clear();
        link->commandTooLong = false;
    }
    Encode(call.out, r);
    return Outcome::Results;
}

// Serves the procedures that share one argument layout. All of them respect another link's device
// lock before they act.
Vxi11Endpoint::Outcome Vxi11Endpoint::Generic(CoreCall& call)
{
    const std::uint32_t procedure = call.procedure;
    GenericParms p;
    if (!Decode(call.in, p))
        return Outcome::Garbage;
    const auto link = LinkOf(call, p.lid);
    // Stays InvalidLink when there is no link; otherwise LockError replaces it.
    std::int32_t error = InvalidLink;
    if (link && !LockError(*link, p.flags, p.lockTimeout, error))
        return Outcome::Unanswered;
    if (error != NoError) {
        Error(call.out, error);
        // A status reply has a field for the byte even when it reports an error, so a zero fills
        // it.
        if (procedure == DeviceReadStb)
            call.out.U32(0);
        return Outcome::Results;
    }
    if (procedure == DeviceReadStb) {
        // The lines written before it have been handled: calls are served in order.
        Error(call.out, NoError);
        call.out.U32(core_.OnStatusQuery(Channel::Vxi11));
        return Outcome::Results;
    }
    if (procedure == DeviceTrigger) {
        call.then = [this] { core_.OnTrigger(Channel::Vxi11); };
    } else if (procedure == DeviceClear) {
        // Called before the link's mutex is taken, so the core is free to call back into
        // SendReply. What is cleared below belongs to this link alone.
        core_.OnClear(Channel::Vxi11);
        std::lock_guard<std::mutex> lock(link->mutex);
        link->unread.Clear();
        link->command.clear();
        link->commandTooLong = false;
        link->changed.notify_all();
    } else {
        // Only DeviceRemote and DeviceLocal get this far, since the table in Core sends no other
        // procedure here.
        core_.OnRemoteLocal(Channel::Vxi11, procedure == DeviceRemote ? kRemoteMode : kLocalMode);
    }
    Error(call.out, NoError);
    return Outcome::Results;
}

// Besides create_link, this is the only call that takes the lock; the others just test it.
Vxi11Endpoint::Outcome Vxi11Endpoint::Lock(CoreCall& call)
{
    LockParms p;
    if (!Decode(call.in, p))
        return Outcome::Garbage;
    const auto link = LinkOf(call, p.lid);
    if (!link) {
        Error(call.out, InvalidLink);
        return Outcome::Results;
    }
    // A link that holds the lock already keeps it.
    const LockState state = AwaitLock(*link, p.flags, p.lockTimeout, true);
    if (state == LockState::Gone)
        return Outcome::Unanswered;
    Error(call.out, state == LockState::Free      ? NoError
                    : state == LockState::Aborted ? Aborted
                                                  : DeviceLocked);
    return Outcome::Results;
}

Vxi11Endpoint::Outcome Vxi11Endpoint::Unlock(CoreCall& call)
{
    std::int32_t lid = 0;
    if (!call.in.I32(lid))
        return Outcome::Garbage;
    const auto link = LinkOf(call, lid);
    Error(call.out, !link ? InvalidLink : ReleaseLock(*link) ? NoError : NoLockHeld);
    return Outcome::Results;
}

// Keeps the client's handle, which SendServiceRequest sends back with each request. No interrupt
// channel has to exist yet; until there is one, requests for the link are skipped.
Vxi11Endpoint::Outcome Vxi11Endpoint::EnableSrq(CoreCall& call)
{
    EnableSrqParms p;
    if (!Decode(call.in, p))
        return Outcome::Garbage;
    const auto link = LinkOf(call, p.lid);
    if (link) {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->srqEnabled = p.enable;
        link->handle = p.handle;
    }
    Error(call.out, link ? NoError : InvalidLink);
    return Outcome::Results;
}

Vxi11Endpoint::Outcome Vxi11Endpoint::Docmd(CoreCall& call)
{
    Error(call.out, OperationNotSupported);
    // The reply has a data field even on an error, so an empty one is written.
    call.out.Opaque(nullptr, 0);
    return Outcome::Results;
}

// Goes by the connection's own list, so a link made on another connection is InvalidLink here.
Vxi11Endpoint::Outcome Vxi11Endpoint::CloseLink(CoreCall& call)
{
    std::int32_t lid = 0;
    if (!call.in.I32(lid))
        return Outcome::Garbage;
    const auto mine = std::find(call.links.begin(), call.links.end(), lid);
    if (mine == call.links.end()) {
        Error(call.out, InvalidLink);
        return Outcome::Results;
    }
    // Taken off the list so that Serve does not end it a second time.
    call.links.erase(mine);
    EndLink(lid);
    Error(call.out, NoError);
    return Outcome::Results;
}

// Connects back to the client, one channel per connection at most. The address arrives as a
// host-order number: 0x7F000001 shifted right by 24 gives 127 and passes, while 0x0A000001 gives
// 10 and is refused.
Vxi11Endpoint::Outcome Vxi11Endpoint::CreateInterrupt(CoreCall& call)
{
    RemoteFunc f;
    if (!Decode(call.in, f))
        return Outcome::Garbage;
    Connection& connection = *call.connection;
    std::lock_guard<std::mutex> lock(connection.mutex);
    if (connection.interrupt) {
        Error(call.out, ChannelAlreadyEstablished);
        return Outcome::Results;
    }
    // This server calls back to loopback addresses only.
    if ((f.hostAddress >> 24) != 127 || f.family != kFamilyTcp) {
        Error(call.out, ChannelNotEstablished);
        return Outcome::Results;
    }
    in_addr a{};
    // in_addr holds network byte order, so the decoded number is turned round before it is made
    // into text.
    a.s_addr = htonl(f.hostAddress);
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    std::string why;
    Platform::Descriptor fd =
        Visa::TcpConnect(text, f.hostPort, Clock::now() + std::chrono::seconds(2), why);
    if (!fd.Valid()) {
        Error(call.out, ChannelNotEstablished);
        return Outcome::Results;
    }
    connection.interrupt =
        std::make_unique<RecordSender>(std::move(fd), kMaxQueuedInterrupts, kSendWait);
    Error(call.out, NoError);
    return Outcome::Results;
}

Vxi11Endpoint::Outcome Vxi11Endpoint::DestroyInterrupt(CoreCall& call)
{
    Connection& connection = *call.connection;
    std::lock_guard<std::mutex> lock(connection.mutex);
    if (!connection.interrupt) {
        Error(call.out, ChannelNotEstablished);
        return Outcome::Results;
    }
    connection.interrupt.reset();
    Error(call.out, NoError);
    return Outcome::Results;
}

// Here connection is the link's id, the one Write handed to OnLine. False means that the link is
// gone or that its unread store did not accept the bytes.
bool Vxi11Endpoint::SendReply(int connection, std::uint32_t, const std::string& bytes, bool end)
{
    const auto link = Find(connection);
    if (!link)
        return false;
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->unread.Add(bytes, end))
        return false;
    link->changed.notify_all();
    return true;
}

// Queues a request on the interrupt channel of every link that has enabled them; links without a
// channel are skipped. All three mutexes are nested here, so this order binds the rest of the
// class.
void Vxi11Endpoint::SendServiceRequest(std::uint8_t)
{
    // Queued for each channel's own thread: a client that does not read its channel
    // loses its requests and holds up no one.
    static std::atomic<std::uint32_t> xid{Rpc::NewXidBase()};
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, link] : links_) {
        std::lock_guard<std::mutex> linkLock(link->mutex);
        if (!link->srqEnabled)
            continue;
        std::lock_guard<std::mutex> connectionLock(link->connection->mutex);
        if (!link->connection->interrupt)
            continue;
        XdrWriter call;
        Rpc::BeginCall(call, xid++, kInterruptProgram, kVersion, DeviceIntrSrq);
        call.Opaque(link->handle.data(), link->handle.size());
        link->connection->interrupt->Queue(call.Bytes());
    }
}

// Ends all waits, then joins all threads; a second call returns at once. The accept thread goes
// first, so that the lists of workers and connections can no longer grow when they are taken.
void Vxi11Endpoint::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    waker_.Wake();
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<Worker> workers;
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
        // Copied and not swapped out, because each worker still removes its own connection from
        // the list as it finishes.
        connections = connections_;
        for (auto& [id, link] : links_)
            links.push_back(link);
    }
    for (auto& link : links) {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->gone = true; // a pending read ends unanswered
        link->changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lockChanged_.notify_all(); // and a wait for a lock
    }
    for (auto& c : connections) {
        // Ends a worker's wait for the next call, which no condition variable would reach.
        c->stream.Shutdown();
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->interrupt)
            c->interrupt->Shutdown();
    }
    // Joined without mutex_, which the workers need for their own cleaning up; holding it here
    // would block both sides for good.
    for (auto& w : workers)
        w.thread.join();
    for (Platform::Descriptor* fd : {&coreFd_, &abortFd_, &portmapFd_, &udpFd_})
        fd->Reset();
}

} // namespace Vyr::Loopback
