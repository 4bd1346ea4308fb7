#include "tools/loopback/Vxi11Endpoint.h"

#include "platform/visa/Hislip.h"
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
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vyr::Loopback {

using namespace Vyr::Visa::Vxi11;
using Vyr::Visa::Rpc::AcceptStat;
using Vyr::Visa::Rpc::Clock;
using Vyr::Visa::Rpc::Deadline;
using Vyr::Visa::Rpc::RecordStream;
using Vyr::Visa::Rpc::XdrReader;
using Vyr::Visa::Rpc::XdrWriter;
namespace Rpc = Vyr::Visa::Rpc;

namespace {

constexpr std::uint32_t kMaxRecvSize = 1u << 20;
/// The VI_GPIB_REN_ modes the log shows for device_remote and device_local.
constexpr int kRemoteMode = 3;
constexpr int kLocalMode = 6;

/// Bytes a closing link must have held for the memory to be handed back to the system.
constexpr std::size_t kTrimAfter = 1u << 20;

/// How long a reply or a service request may wait for its client to take it.
constexpr std::chrono::milliseconds kSendWait{10000};

Deadline SendDeadline()
{
    return Clock::now() + kSendWait;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Error(XdrWriter& out, std::int32_t error)
{
    out.I32(error);
}

void Wake(int fd)
{
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
}

} // namespace

Vxi11Endpoint::Vxi11Endpoint(Server::Impl& core, std::vector<std::string> devices)
    : core_(core), devices_(std::move(devices)), unreadBudget_(core.options.vxi11UnreadTotal)
{
}

bool Vxi11Endpoint::Listen(int& fd, std::uint16_t& port, int type, std::uint16_t wanted)
{
    fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int one = 1;
    if (type == SOCK_STREAM)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(wanted);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        fd = -1;
        return false;
    }
    port = ntohs(addr.sin_port);
    return true;
}

bool Vxi11Endpoint::Start()
{
    bool ok =
        Listen(coreFd_, corePort_, SOCK_STREAM, 0) && Listen(abortFd_, abortPort_, SOCK_STREAM, 0);
    // The portmapper answers on one port number over both protocols.
    for (int attempt = 0; ok && attempt < 16 && portmapFd_ < 0; ++attempt) {
        if (udpFd_ >= 0)
            ::close(udpFd_);
        if (!Listen(udpFd_, portmapperPort_, SOCK_DGRAM, 0)) {
            ok = false;
            break;
        }
        std::uint16_t same = 0;
        Listen(portmapFd_, same, SOCK_STREAM, portmapperPort_);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!ok || portmapFd_ < 0 || wakeFd_ < 0) {
        for (int* fd : {&coreFd_, &abortFd_, &portmapFd_, &udpFd_, &wakeFd_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        return false;
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void Vxi11Endpoint::AcceptLoop()
{
    constexpr std::size_t kListeners = 5;
    std::vector<pollfd> p;
    std::vector<std::shared_ptr<Connection>> watched;
    for (;;) {
        // The listeners, then every connection whose client has not gone: a hang-up or
        // a reset ends the calls it has waiting.
        p = {{coreFd_, POLLIN, 0},
             {abortFd_, POLLIN, 0},
             {portmapFd_, POLLIN, 0},
             {udpFd_, POLLIN, 0},
             {wakeFd_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watched.clear();
            for (const auto& c : connections_) {
                if (!c->ended) {
                    watched.push_back(c);
                    p.push_back({c->stream.Fd(), POLLRDHUP, 0});
                }
            }
        }
        if (::poll(p.data(), p.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[4].revents)
            return;
        for (std::size_t i = 0; i < watched.size(); ++i)
            if (p[kListeners + i].revents & (POLLRDHUP | POLLHUP | POLLERR))
                EndConnection(watched[i]);
        if (p[3].revents & POLLIN)
            AnswerDatagram();
        const Kind kinds[3] = {Kind::Core, Kind::Abort, Kind::Portmap};
        for (int i = 0; i < 3; ++i)
            if (p[static_cast<std::size_t>(i)].revents & POLLIN)
                Accept(p[static_cast<std::size_t>(i)].fd, kinds[i]);
    }
}

void Vxi11Endpoint::Accept(int listener, Kind kind)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EINTR || error == ECONNABORTED)
            return;
        // Out of descriptors or the like: the connection stays queued, so wait rather
        // than spin.
        core_.Record({LogEntry::Kind::Refused, Channel::Vxi11,
                      "accept failed: " + std::string(std::strerror(error)), error});
        pollfd w{wakeFd_, POLLIN, 0};
        ::poll(&w, 1, 50);
        return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>(kind, fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return;
    JoinFinished(workers_);
    if (connections_.size() >= core_.options.maxConnections) {
        core_.Record({LogEntry::Kind::Refused, Channel::Vxi11, "too many connections", 0});
        return; // the connection closes with its last reference
    }
    connections_.push_back(connection);
    workers_.push_back(StartWorker([this, connection] { Serve(connection); }));
}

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

void Vxi11Endpoint::Serve(std::shared_ptr<Connection> connection)
{
    std::vector<std::int32_t> links; // the links made on this connection
    std::vector<std::uint8_t> record;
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
        if (then)
            then();
    }
    // The connection is let go first: once its links are logged gone, another client
    // may take its place.
    connection->stream.Shutdown();
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        connection->interrupt.reset();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                           connections_.end());
    }
    for (std::int32_t id : links)
        EndLink(id);
    if (idled)
        core_.Record({LogEntry::Kind::Refused, Channel::Vxi11, "idle connection closed", 0});
}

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
    const std::uint32_t program = kind == Kind::Core    ? kCoreProgram
                                  : kind == Kind::Abort ? kAsyncProgram
                                                        : Rpc::kPortmapProgram;
    const std::uint32_t version = kind == Kind::Portmap ? Rpc::kPortmapVersion : kVersion;
    if (h.program != program) {
        Rpc::BeginReply(reply, h.xid, AcceptStat::ProgramUnavailable);
        return true;
    }
    if (h.version != version) {
        Rpc::BeginReply(reply, h.xid, AcceptStat::ProgramMismatch, version, version);
        return true;
    }
    XdrWriter results;
    const Outcome outcome = kind == Kind::Portmap ? Portmap(h.procedure, in, results)
                            : kind == Kind::Abort
                                ? Abort(h.procedure, in, results)
                                : Core(h.procedure, in, connection, results, links, then);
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
        std::lock_guard<std::mutex> lock(mutex_);
        lockChanged_.notify_all(); // a wait for the lock ends too
    }
    Error(out, link ? NoError : InvalidLink);
    return Outcome::Results;
}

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
    const ssize_t n = ::recvfrom(udpFd_, datagram, sizeof datagram, MSG_TRUNC,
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
    ::sendto(udpFd_, reply.Bytes().data(), reply.Size(), MSG_NOSIGNAL,
             reinterpret_cast<sockaddr*>(&from), length);
}

std::shared_ptr<Vxi11Endpoint::Link> Vxi11Endpoint::Find(std::int32_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = links_.find(id);
    return it == links_.end() ? nullptr : it->second;
}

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
        ReleaseLockLocked(*link);
    }
    std::size_t released = 0;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->gone = true;
        // What it kept goes now, whoever still holds the link.
        released = link->unread.Held() + link->command.capacity();
        link->unread.Clear();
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

Vxi11Endpoint::LockState Vxi11Endpoint::AwaitLock(Link& link, std::uint32_t flags,
                                                  std::uint32_t lockTimeoutMs, bool take)
{
    const Deadline deadline =
        (flags & FlagWaitLock) ? Rpc::DeadlineIn(lockTimeoutMs) : Clock::now();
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

bool Vxi11Endpoint::ReleaseLockLocked(const Link& link)
{
    const auto held = lockHolders_.find(link.lockKey);
    if (held == lockHolders_.end() || held->second != link.id)
        return false;
    lockHolders_.erase(held);
    lockChanged_.notify_all();
    return true;
}

Vxi11Endpoint::Outcome Vxi11Endpoint::OpenLink(XdrReader& in,
                                               const std::shared_ptr<Connection>& connection,
                                               XdrWriter& out, std::vector<std::int32_t>& links)
{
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
            link->lockKey = Lower(p.device);
            link->connection = connection;
            links_[link->id] = link;
        }
    }
    if (r.error == NoError && p.lockDevice) {
        // The link is made with the device's lock, or not at all.
        const LockState state = AwaitLock(*link, FlagWaitLock, p.lockTimeout, true);
        if (state != LockState::Free) {
            std::lock_guard<std::mutex> lock(mutex_);
            links_.erase(link->id);
            if (state == LockState::Gone)
                return Outcome::Unanswered;
            r.error = state == LockState::Aborted ? Aborted : DeviceLocked;
        }
    }
    if (r.error == NoError) {
        r.lid = link->id;
        r.abortPort = abortPort_;
        r.maxRecvSize = std::min<std::uint32_t>(core_.options.vxi11MaxRecvSize, kMaxRecvSize);
        links.push_back(link->id);
        core_.Record({LogEntry::Kind::Connect, Channel::Vxi11, link->device, link->id});
    }
    Encode(out, r);
    return Outcome::Results;
}

Vxi11Endpoint::Outcome
Vxi11Endpoint::Read(XdrReader& in, const std::shared_ptr<Connection>& connection, XdrWriter& out)
{
    ReadParms p;
    if (!Decode(in, p))
        return Outcome::Garbage;
    std::shared_ptr<Link> link = Find(p.lid);
    if (link && link->connection != connection)
        link.reset();
    std::string data;
    std::int32_t reason = 0, error = link ? NoError : InvalidLink;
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
            p.ioTimeout == 0xFFFFFFFFu ? Deadline::max() : Rpc::DeadlineIn(p.ioTimeout);
        std::unique_lock<std::mutex> lock(link->mutex);
        // Ends unanswered when the server stops or the client goes away.
        auto over = [&] { return link->gone || connection->ended; };
        for (;;) {
            bool termSeen = false, end = false;
            link->unread.Take(data, wanted, term ? p.termChar : -1, termSeen, end);
            reason = (termSeen ? ReasonTermChar : 0) | (end ? ReasonEnd : 0);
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
    r.data = reinterpret_cast<const std::uint8_t*>(data.data());
    r.size = data.size();
    Encode(out, r);
    return Outcome::Results;
}

Vxi11Endpoint::Outcome Vxi11Endpoint::Core(std::uint32_t procedure, XdrReader& in,
                                           const std::shared_ptr<Connection>& connection,
                                           XdrWriter& out, std::vector<std::int32_t>& links,
                                           std::function<void()>& then)
{
    // The link of a call, which must be one made on this connection.
    auto linkOf = [&](std::int32_t lid) -> std::shared_ptr<Link> {
        auto link = Find(lid);
        return link && link->connection == connection ? link : nullptr;
    };
    // The error a call that needs the lock free fails with; none when it may go on.
    auto lockError = [&](Link& link, std::uint32_t flags, std::uint32_t lockTimeout,
                         std::int32_t& error) {
        const LockState state = AwaitLock(link, flags, lockTimeout, false);
        error = state == LockState::Free      ? NoError
                : state == LockState::Aborted ? Aborted
                                              : DeviceLocked;
        return state != LockState::Gone;
    };
    switch (procedure) {
    case CreateLink:
        return OpenLink(in, connection, out, links);
    case DeviceWrite: {
        WriteParms p;
        if (!Decode(in, p, kMaxRecord))
            return Outcome::Garbage;
        WriteResp r;
        const auto link = linkOf(p.lid);
        if (!link) {
            r.error = InvalidLink;
            Encode(out, r);
            return Outcome::Results;
        }
        if (!lockError(*link, p.flags, p.lockTimeout, r.error))
            return Outcome::Unanswered;
        if (r.error != NoError) {
            Encode(out, r); // nothing taken
            return Outcome::Results;
        }
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->command.size() + p.size > core_.options.maxCommandBytes) {
            link->commandTooLong = true;
            link->command.clear();
        } else if (!link->commandTooLong) {
            link->command.append(reinterpret_cast<const char*>(p.data), p.size);
        }
        r.size = static_cast<std::uint32_t>(p.size);
        if (p.flags & FlagEnd) {
            if (link->commandTooLong) {
                r.error = OutOfResources;
            } else {
                const std::int32_t id = link->id;
                std::string line = StripTerminator(link->command);
                then = [this, id, line] { core_.OnLine(Channel::Vxi11, id, 0, line); };
            }
            link->command.clear();
            link->commandTooLong = false;
        }
        Encode(out, r);
        return Outcome::Results;
    }
    case DeviceRead:
        return Read(in, connection, out);
    case DeviceReadStb:
    case DeviceTrigger:
    case DeviceClear:
    case DeviceRemote:
    case DeviceLocal: {
        GenericParms p;
        if (!Decode(in, p))
            return Outcome::Garbage;
        const auto link = linkOf(p.lid);
        std::int32_t error = InvalidLink;
        if (link && !lockError(*link, p.flags, p.lockTimeout, error))
            return Outcome::Unanswered;
        if (error != NoError) {
            Error(out, error);
            if (procedure == DeviceReadStb)
                out.U32(0);
            return Outcome::Results;
        }
        if (procedure == DeviceReadStb) {
            // The lines written before it have been handled: calls are served in order.
            Error(out, NoError);
            out.U32(core_.OnStatusQuery(Channel::Vxi11));
            return Outcome::Results;
        }
        if (procedure == DeviceTrigger) {
            then = [this] { core_.OnTrigger(Channel::Vxi11); };
        } else if (procedure == DeviceClear) {
            core_.OnClear(Channel::Vxi11);
            std::lock_guard<std::mutex> lock(link->mutex);
            link->unread.Clear();
            link->command.clear();
            link->commandTooLong = false;
            link->changed.notify_all();
        } else {
            core_.OnRemoteLocal(Channel::Vxi11,
                                procedure == DeviceRemote ? kRemoteMode : kLocalMode);
        }
        Error(out, NoError);
        return Outcome::Results;
    }
    case DeviceLock: {
        LockParms p;
        if (!Decode(in, p))
            return Outcome::Garbage;
        const auto link = linkOf(p.lid);
        if (!link) {
            Error(out, InvalidLink);
            return Outcome::Results;
        }
        // A link that holds the lock already keeps it.
        const LockState state = AwaitLock(*link, p.flags, p.lockTimeout, true);
        if (state == LockState::Gone)
            return Outcome::Unanswered;
        Error(out, state == LockState::Free      ? NoError
                   : state == LockState::Aborted ? Aborted
                                                 : DeviceLocked);
        return Outcome::Results;
    }
    case DeviceUnlock: {
        std::int32_t lid = 0;
        if (!in.I32(lid))
            return Outcome::Garbage;
        const auto link = linkOf(lid);
        Error(out, !link ? InvalidLink : ReleaseLock(*link) ? NoError : NoLockHeld);
        return Outcome::Results;
    }
    case DeviceEnableSrq: {
        EnableSrqParms p;
        if (!Decode(in, p))
            return Outcome::Garbage;
        const auto link = linkOf(p.lid);
        if (link) {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->srqEnabled = p.enable;
            link->handle = p.handle;
        }
        Error(out, link ? NoError : InvalidLink);
        return Outcome::Results;
    }
    case DeviceDocmd:
        Error(out, OperationNotSupported);
        out.Opaque(nullptr, 0);
        return Outcome::Results;
    case DestroyLink: {
        std::int32_t lid = 0;
        if (!in.I32(lid))
            return Outcome::Garbage;
        const auto mine = std::find(links.begin(), links.end(), lid);
        if (mine == links.end()) {
            Error(out, InvalidLink);
            return Outcome::Results;
        }
        links.erase(mine);
        EndLink(lid);
        Error(out, NoError);
        return Outcome::Results;
    }
    case CreateIntrChan: {
        RemoteFunc f;
        if (!Decode(in, f))
            return Outcome::Garbage;
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (connection->interrupt) {
            Error(out, ChannelAlreadyEstablished);
            return Outcome::Results;
        }
        // This server calls back to loopback addresses only.
        if ((f.hostAddress >> 24) != 127 || f.family != kFamilyTcp) {
            Error(out, ChannelNotEstablished);
            return Outcome::Results;
        }
        in_addr a{};
        a.s_addr = htonl(f.hostAddress);
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        std::string why;
        const int fd = Visa::Hislip::Channel::Connect(text, f.hostPort,
                                                      Clock::now() + std::chrono::seconds(2), why);
        if (fd < 0) {
            Error(out, ChannelNotEstablished);
            return Outcome::Results;
        }
        connection->interrupt = std::make_unique<RecordSender>(fd, kMaxQueuedInterrupts, kSendWait);
        Error(out, NoError);
        return Outcome::Results;
    }
    case DestroyIntrChan: {
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (!connection->interrupt) {
            Error(out, ChannelNotEstablished);
            return Outcome::Results;
        }
        connection->interrupt.reset();
        Error(out, NoError);
        return Outcome::Results;
    }
    default:
        return Outcome::Unknown;
    }
}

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

void Vxi11Endpoint::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    Wake(wakeFd_);
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<Worker> workers;
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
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
        c->stream.Shutdown();
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->interrupt)
            c->interrupt->Shutdown();
    }
    for (auto& w : workers)
        w.thread.join();
    for (int* fd : {&coreFd_, &abortFd_, &portmapFd_, &udpFd_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace Vyr::Loopback
