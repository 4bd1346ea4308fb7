/*
 * Encodes and decodes RPC messages, carries them as records over a TCP socket, and lets several
 * threads share one connection. Client::Call builds a message with XdrWriter, sends it through
 * RecordStream and waits for the reply with its transaction id. One waiting caller at a time reads
 * the stream and files each reply for its owner, while the others sleep on a condition variable.
 * The client's mutex guards the tables of calls and replies and is released during socket work, so
 * a slow peer does not hold up the bookkeeping.
 */
#include "platform/visa/Rpc.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <utility>

namespace Vyr::Visa::Rpc {

namespace {

constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kAccepted = 0;
constexpr std::uint32_t kDenied = 1;
constexpr std::uint32_t kAuthNone = 0;
constexpr std::uint32_t kRpcMismatch = 0;
// The low 31 bits of a fragment header are its length: 0x80000010 is a last fragment of 16 bytes.
constexpr std::uint32_t kLastFragment = 0x80000000u;
/// A record of more fragments than this is refused (each costs at least four bytes).
constexpr std::size_t kMaxFragments = 4096;

std::uint32_t Load32(const std::uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void Store32(std::uint32_t v, std::uint8_t* p)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Steps over a credential or verifier without looking at its flavor or body; fails when the body
// exceeds kMaxAuthBytes.
bool SkipAuth(XdrReader& in)
{
    std::uint32_t flavor = 0;
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
    return in.U32(flavor) && in.Opaque(body, size, kMaxAuthBytes);
}

} // namespace

void XdrWriter::U32(std::uint32_t v)
{
    std::uint8_t b[4];
    Store32(v, b);
    bytes_.insert(bytes_.end(), b, b + 4);
}

void XdrWriter::Opaque(const void* data, std::size_t size)
{
    U32(static_cast<std::uint32_t>(size));
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    // The outer modulo turns a padding of 4 into 0: 5 bytes get 3 zeros, 8 bytes get none.
    bytes_.resize(bytes_.size() + (4 - size % 4) % 4, 0);
}

bool XdrReader::U32(std::uint32_t& v)
{
    // at_ never passes size_, so the subtraction cannot wrap.
    if (!ok_ || size_ - at_ < 4)
        return Fail();
    v = Load32(data_ + at_);
    at_ += 4;
    return true;
}

bool XdrReader::I32(std::int32_t& v)
{
    std::uint32_t u = 0;
    if (!U32(u))
        return false;
    v = static_cast<std::int32_t>(u);
    return true;
}

bool XdrReader::Bool(bool& v)
{
    std::uint32_t u = 0;
    if (!U32(u) || u > 1)
        return Fail();
    v = u != 0;
    return true;
}

bool XdrReader::Opaque(const std::uint8_t*& data, std::size_t& size, std::size_t max)
{
    std::uint32_t n = 0;
    if (!U32(n) || n > max)
        return Fail();
    // The padding must be present as well: a length of 6 needs 8 bytes in the input, and the next
    // read starts after them.
    const std::size_t padded = static_cast<std::size_t>(n) + (4 - n % 4) % 4;
    if (size_ - at_ < padded)
        return Fail();
    data = data_ + at_;
    size = n;
    at_ += padded;
    return true;
}

// Copies the bytes, so the result outlives the input, unlike the view above. `out` keeps its old
// content on failure.
bool XdrReader::Opaque(std::vector<std::uint8_t>& out, std::size_t max)
{
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;
    if (!Opaque(p, n, max))
        return false;
    out.assign(p, p + n);
    return true;
}

bool XdrReader::String(std::string& out, std::size_t max)
{
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;
    if (!Opaque(p, n, max))
        return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    return true;
}

// Writes ten words, 40 bytes; the two empty authentication fields take two words each.
void BeginCall(XdrWriter& out, std::uint32_t xid, std::uint32_t program, std::uint32_t version,
               std::uint32_t procedure)
{
    out.U32(xid);
    out.U32(kCall);
    out.U32(kRpcVersion);
    out.U32(program);
    out.U32(version);
    out.U32(procedure);
    out.U32(kAuthNone); // credential
    out.U32(0);
    out.U32(kAuthNone); // verifier
    out.U32(0);
}

// The header is 24 bytes, or 32 with the version range. The range is written only for
// ProgramMismatch, as a reader would take it for results otherwise.
void BeginReply(XdrWriter& out, std::uint32_t xid, AcceptStat status, std::uint32_t low,
                std::uint32_t high)
{
    out.U32(xid);
    out.U32(kReply);
    out.U32(kAccepted);
    out.U32(kAuthNone);
    out.U32(0);
    out.U32(static_cast<std::uint32_t>(status));
    if (status == AcceptStat::ProgramMismatch) {
        out.U32(low);
        out.U32(high);
    }
}

void DeniedReply(XdrWriter& out, std::uint32_t xid)
{
    out.U32(xid);
    out.U32(kReply);
    out.U32(kDenied);
    out.U32(kRpcMismatch);
    out.U32(kRpcVersion);
    // Lowest and highest supported version are the same, so the word appears twice.
    out.U32(kRpcVersion);
}

bool ParseCall(XdrReader& in, CallHeader& call, bool& rpcVersionOk)
{
    std::uint32_t type = 0, rpcVersion = 0;
    if (!in.U32(call.xid) || !in.U32(type) || type != kCall || !in.U32(rpcVersion) ||
        !in.U32(call.program) || !in.U32(call.version) || !in.U32(call.procedure))
        return false;
    rpcVersionOk = rpcVersion == kRpcVersion;
    return SkipAuth(in) && SkipAuth(in);
}

bool PeekXid(const std::vector<std::uint8_t>& message, std::uint32_t& xid)
{
    if (message.size() < 4)
        return false;
    xid = Load32(message.data());
    return true;
}

// xid is set as soon as it is read, even if the rest proves malformed. A denial returns before its
// reason is read, and an accept status outside the enumeration falls through the switch to
// Malformed.
ReplyStatus ParseReply(XdrReader& in, std::uint32_t& xid)
{
    std::uint32_t type = 0, state = 0;
    if (!in.U32(xid) || !in.U32(type) || type != kReply || !in.U32(state))
        return ReplyStatus::Malformed;
    if (state == kDenied)
        return ReplyStatus::Denied;
    if (state != kAccepted || !SkipAuth(in))
        return ReplyStatus::Malformed;
    std::uint32_t accept = 0;
    if (!in.U32(accept))
        return ReplyStatus::Malformed;
    switch (static_cast<AcceptStat>(accept)) {
    case AcceptStat::Success:
        return ReplyStatus::Success;
    case AcceptStat::ProgramUnavailable:
        return ReplyStatus::ProgramUnavailable;
    case AcceptStat::ProgramMismatch:
        return ReplyStatus::ProgramMismatch;
    case AcceptStat::ProcedureUnavailable:
        return ReplyStatus::ProcedureUnavailable;
    case AcceptStat::GarbageArguments:
        return ReplyStatus::GarbageArguments;
    case AcceptStat::SystemError:
        return ReplyStatus::SystemError;
    }
    return ReplyStatus::Malformed;
}

void Encode(XdrWriter& out, const Mapping& mapping)
{
    out.U32(mapping.program);
    out.U32(mapping.version);
    out.U32(mapping.protocol);
    out.U32(mapping.port);
}

bool Decode(XdrReader& in, Mapping& mapping)
{
    return in.U32(mapping.program) && in.U32(mapping.version) && in.U32(mapping.protocol) &&
           in.U32(mapping.port);
}

std::uint32_t NewXidBase()
{
    // One generator serves every client, and it is not thread-safe by itself, hence the lock.
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::uint32_t>(random());
}

RecordStream::RecordStream(Platform::Descriptor fd, std::size_t maxRecord)
    : fd_(std::move(fd)), maxRecord_(maxRecord)
{
}

RecordStream::Result RecordStream::WaitFor(short events, Deadline deadline)
{
    return WaitForFdAs<Result>(fd_.Get(), events, deadline);
}

// Parses what is buffered before touching the socket, so a second record that came with the first
// is returned without waiting. On a time-out, in_ and record_ keep their content and the next call
// carries on from there.
RecordStream::Result RecordStream::Receive(std::vector<std::uint8_t>& record, Deadline deadline)
{
    for (;;) {
        // Take every whole fragment that is here.
        std::size_t at = 0;
        while (in_.size() - at >= 4) {
            const std::uint32_t header = Load32(in_.data() + at);
            const std::size_t length = header & ~kLastFragment;
            // The size is checked from the header alone, before the body is buffered. The fragment
            // count needs its own limit because empty fragments never make the record longer.
            if (length > maxRecord_ - record_.size() || fragments_ >= kMaxFragments) {
                broken_ = true;
                return Result::Malformed;
            }
            if (in_.size() - at - 4 < length)
                break;
            record_.insert(record_.end(), in_.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           in_.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            ++fragments_;
            at += 4 + length;
            if (header & kLastFragment) {
                in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
                record.swap(record_);
                record_.clear();
                fragments_ = 0;
                return Result::Ok;
            }
        }
        // Fragments already copied to record_ must leave in_ here, since the next pass parses from
        // its start and would append them twice.
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
        // Tested after the parsing, so a complete record already received is still delivered on a
        // broken stream.
        if (broken_)
            return Result::Closed;
        const Result w = WaitFor(POLLIN, deadline);
        if (w != Result::Ok)
            return w;
        std::uint8_t chunk[65536];
        // Does not block even if the data is gone after the poll; EAGAIN then leads back to the
        // wait, which honours the deadline.
        const ssize_t n = ::recv(fd_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            broken_ = true;
            return Result::Closed;
        }
        in_.insert(in_.end(), chunk, chunk + n);
    }
}

RecordStream::Result RecordStream::Send(const std::vector<std::uint8_t>& record, Deadline deadline)
{
    // Held for the whole write, so that records from different threads cannot mix on the wire.
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (broken_)
        return Result::Closed;
    std::uint8_t header[4];
    Store32(kLastFragment | static_cast<std::uint32_t>(record.size()), header);
    std::size_t done = 0;
    const WriteEnd end =
        WriteAll(fd_.Get(), {{header, 4}, {record.data(), record.size()}}, nullptr, deadline, done);
    if (end == WriteEnd::Written)
        return Result::Ok;
    // Half a record cannot be taken back; a peer gone takes nothing more.
    if (end == WriteEnd::Lost || done > 0)
        broken_ = true;
    return end == WriteEnd::Timeout ? Result::Timeout : Result::Closed;
}

// Shuts the socket down but does not close it, so a thread still polling it wakes up and the
// descriptor number cannot be reused under it.
void RecordStream::Shutdown()
{
    broken_ = true;
    if (fd_.Valid())
        ::shutdown(fd_.Get(), SHUT_RDWR);
}

Client::Client(Platform::Descriptor fd, std::size_t maxReply)
    : stream_(std::move(fd), maxReply), nextXid_(NewXidBase())
{
}

// Shutdown wakes the callers but does not wait for them to leave, so no thread may still be inside
// Call when the client is destroyed.
Client::~Client()
{
    Shutdown();
}

Client::Result Client::Call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                            const XdrWriter& arguments, Deadline deadline,
                            std::vector<std::uint8_t>& results, ReplyStatus* status)
{
    std::uint32_t xid = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return Result::Closed;
        // The counter may wrap around, so ids of calls still pending are skipped.
        do
            xid = nextXid_++;
        while (waiting_.count(xid) != 0);
        // Registered before sending: another thread may read the reply before this one takes the
        // lock again, and would drop it for an unknown id.
        waiting_[xid] = false;
    }
    // Needs mutex_ held. The notification is for WaitIdle, which waits for the table to become
    // empty.
    auto forget = [&] {
        waiting_.erase(xid);
        arrived_.erase(xid);
        changed_.notify_all();
    };
    XdrWriter call;
    BeginCall(call, xid, program, version, procedure);
    std::vector<std::uint8_t> message = call.Bytes();
    message.insert(message.end(), arguments.Bytes().begin(), arguments.Bytes().end());
    const RecordStream::Result sent = stream_.Send(message, deadline);
    std::unique_lock<std::mutex> lock(mutex_);
    if (sent != RecordStream::Result::Ok) {
        forget();
        // A time-out does not close the client. If part of the record had gone out, the stream is
        // broken and the next Send returns Closed.
        if (sent != RecordStream::Result::Timeout)
            closed_ = true;
        return sent == RecordStream::Result::Timeout ? Result::Timeout : Result::Closed;
    }
    for (;;) {
        // Looked up before the closed and deadline tests, so a reply that has arrived is returned
        // even if the connection has just ended or time has run out.
        const auto it = arrived_.find(xid);
        if (it != arrived_.end()) {
            std::vector<std::uint8_t> reply = std::move(it->second);
            forget();
            lock.unlock();
            XdrReader in(reply);
            std::uint32_t replyXid = 0;
            const ReplyStatus s = ParseReply(in, replyXid);
            if (status)
                *status = s;
            if (s == ReplyStatus::Malformed)
                return Result::Malformed;
            if (s != ReplyStatus::Success)
                return Result::Refused;
            // Cuts the header off, 24 bytes when the verifier is empty, so that the results start
            // at offset 0.
            reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(in.Position()));
            results.swap(reply);
            return Result::Ok;
        }
        if (closed_) {
            forget();
            return malformed_ ? Result::Malformed : Result::Closed;
        }
        if (Clock::now() >= deadline) {
            forget();
            return Result::Timeout;
        }
        if (reading_) {
            // max() stands for no limit, so this wait needs no end time.
            if (deadline == Deadline::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, deadline);
            continue;
        }
        // No one reads the stream: this caller does, for everyone.
        reading_ = true;
        // Released while receiving, so that other threads can register calls and Shutdown can end
        // this read.
        lock.unlock();
        std::vector<std::uint8_t> record;
        const RecordStream::Result r = stream_.Receive(record, deadline);
        lock.lock();
        reading_ = false;
        std::uint32_t got = 0;
        if (r == RecordStream::Result::Ok && PeekXid(record, got)) {
            const auto w = waiting_.find(got);
            // Only the first reply to a call is kept; a repeated one counts as dropped.
            if (w != waiting_.end() && !w->second) {
                w->second = true;
                arrived_[got] = std::move(record);
            } else {
                ++dropped_;
            }
        } else if (r == RecordStream::Result::Ok) {
            ++dropped_;
        } else if (r != RecordStream::Result::Timeout) {
            closed_ = true;
            malformed_ = r == RecordStream::Result::Malformed;
        }
        // Wakes all waiters: one may own the reply, and another has to take over reading if this
        // caller leaves.
        changed_.notify_all();
    }
}

bool Client::Pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !waiting_.empty();
}

bool Client::WaitIdle(Deadline deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return waiting_.empty(); });
}

// closed_ is set first so that no new call starts. Shutting down the stream ends the caller
// blocked in Receive, and the notification reaches those asleep on changed_.
void Client::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    stream_.Shutdown();
    changed_.notify_all();
}

} // namespace Vyr::Visa::Rpc
