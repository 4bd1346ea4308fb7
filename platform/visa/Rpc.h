// ONC RPC (version 2) as VXI-11 and the portmapper use it: XDR encoding and bounded
// decoding, call and reply headers with AUTH_NONE, record marking over TCP with
// deadlines, and a client that matches replies to calls by their transaction id. Our
// VXI-11 client and the loopback instrument server both speak through this; nothing here
// trusts a length it reads without checking it against a bound.
//
// A codec of our own rather than the system's ONC RPC library: the session needs calls on
// one connection from several threads with per-call deadlines, a read that the abort
// channel can end, an interrupt channel served by the session itself and several servers
// in one test process; the library's blocking clients and process-wide server loop give
// none of that, and the few messages VXI-11 has are small to encode with checked bounds.
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Deadline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Vyr::Visa::Rpc {

constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kPortmapGetPort = 3;
constexpr std::uint16_t kPortmapPort = 111;
constexpr std::uint32_t kProtocolTcp = 6;
constexpr std::uint32_t kProtocolUdp = 17;
/// The largest credential or verifier body (RFC 5531).
constexpr std::size_t kMaxAuthBytes = 400;

/// XDR encoding: big-endian 32-bit units, opaque data padded to four bytes.
class XdrWriter
{
public:
    void U32(std::uint32_t v);
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Bool(bool v) { U32(v ? 1 : 0); }
    /// Variable-length opaque data: its length, the bytes, the padding.
    void Opaque(const void* data, std::size_t size);
    void String(const std::string& text) { Opaque(text.data(), text.size()); }
    /// Appends another encoding (e.g. results after a reply header).
    void Append(const XdrWriter& other)
    {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

/// XDR decoding of a byte range it does not own. Every read checks the bounds; a failed
/// read leaves the reader failed, so a caller may check Ok() once after several reads.
class XdrReader
{
public:
    XdrReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit XdrReader(const std::vector<std::uint8_t>& bytes)
        : XdrReader(bytes.data(), bytes.size())
    {
    }

    bool U32(std::uint32_t& v);
    bool I32(std::int32_t& v);
    /// Only 0 and 1 are booleans.
    bool Bool(bool& v);
    /// Variable-length opaque data of at most `max` bytes, as a view into the input.
    bool Opaque(const std::uint8_t*& data, std::size_t& size, std::size_t max);
    bool Opaque(std::vector<std::uint8_t>& out, std::size_t max);
    bool String(std::string& out, std::size_t max);

    bool Ok() const { return ok_; }
    std::size_t Remaining() const { return ok_ ? size_ - at_ : 0; }
    std::size_t Position() const { return at_; }

private:
    bool Fail()
    {
        ok_ = false;
        return false;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

enum class AcceptStat : std::uint32_t
{
    Success = 0,
    ProgramUnavailable = 1,
    ProgramMismatch = 2,
    ProcedureUnavailable = 3,
    GarbageArguments = 4,
    SystemError = 5,
};

/// What a reply says about its call, before the results.
enum class ReplyStatus
{
    Success,
    ProgramUnavailable,
    ProgramMismatch,
    ProcedureUnavailable,
    GarbageArguments,
    SystemError,
    Denied,   // MSG_DENIED: RPC version mismatch or authentication error
    Malformed // not an RPC reply
};

struct CallHeader
{
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
};

/// Starts a call message (AUTH_NONE credential and verifier); the arguments follow.
void BeginCall(XdrWriter& out, std::uint32_t xid, std::uint32_t program, std::uint32_t version,
               std::uint32_t procedure);
/// Starts an accepted reply; with Success the results follow. ProgramMismatch takes the
/// version range it reports.
void BeginReply(XdrWriter& out, std::uint32_t xid, AcceptStat status, std::uint32_t low = 0,
                std::uint32_t high = 0);
/// A denied reply for a call of another RPC version.
void DeniedReply(XdrWriter& out, std::uint32_t xid);

/// A portmapper mapping: the argument of GETPORT (with port 0), whose result is the port.
struct Mapping
{
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t protocol = kProtocolTcp;
    std::uint32_t port = 0;
};
void Encode(XdrWriter& out, const Mapping& mapping);
bool Decode(XdrReader& in, Mapping& mapping);

/// Reads a call header; false when the message is no call or its credential is too long.
/// `rpcVersionOk` is false for a call of another RPC version (to be denied).
bool ParseCall(XdrReader& in, CallHeader& call, bool& rpcVersionOk);
/// Reads the transaction id of any message; false when there is none.
bool PeekXid(const std::vector<std::uint8_t>& message, std::uint32_t& xid);
/// Reads a reply header; on Success the reader stands at the results.
ReplyStatus ParseReply(XdrReader& in, std::uint32_t& xid);

/// One TCP connection carrying RPC records (record marking: fragments with a 4-byte
/// header, the top bit marking the last). Owns the socket. Receive is for one thread at a
/// time and keeps a partly received record across time-outs; Send is serialised, so
/// several threads may send. A record longer than its bound breaks the stream (it cannot
/// be skipped without reading it).
class RecordStream
{
public:
    enum class Result
    {
        Ok,
        Timeout,
        Closed,
        Malformed
    };

    RecordStream(Platform::Descriptor fd, std::size_t maxRecord);
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    Result Receive(std::vector<std::uint8_t>& record, Deadline deadline);
    /// Sends one record as one fragment. A time-out part-way leaves the stream broken.
    Result Send(const std::vector<std::uint8_t>& record, Deadline deadline);
    /// Wakes pending calls (they return Closed) and refuses new ones.
    void Shutdown();
    int Fd() const { return fd_.Get(); }
    bool Broken() const { return broken_; }
    void SetMaxRecord(std::size_t maxRecord) { maxRecord_ = maxRecord; }

private:
    Result WaitFor(short events, Deadline deadline);

    Platform::Descriptor fd_;
    std::size_t maxRecord_;
    std::vector<std::uint8_t> in_;     // bytes received and not yet parsed
    std::vector<std::uint8_t> record_; // fragments of the record in progress
    std::size_t fragments_ = 0;
    std::mutex sendMutex_;
    std::atomic<bool> broken_{false};
};

/// RPC calls over one TCP connection, from any number of threads at once: each caller
/// sends its call and waits for the reply with its transaction id, reading the stream
/// itself while no other caller does. A reply nobody waits for (its call timed out) is
/// dropped. Owns the stream.
class Client
{
public:
    enum class Result
    {
        Ok,
        Timeout,
        Closed,    // the connection is gone
        Malformed, // the reply is no valid RPC reply, or the stream broke on a bad record
                   // while this call waited
        Refused    // the server did not run the procedure (reason in `status`)
    };

    Client(Platform::Descriptor fd, std::size_t maxReply);
    ~Client();

    /// Calls a procedure; on Ok `results` holds the reply from its results on.
    Result Call(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                const XdrWriter& arguments, Deadline deadline, std::vector<std::uint8_t>& results,
                ReplyStatus* status = nullptr);
    /// Whether a call is waiting for its reply.
    bool Pending() const;
    /// Waits until no call is pending, at most until the deadline.
    bool WaitIdle(Deadline deadline);
    /// Wakes every pending call (Closed) and refuses new ones.
    void Shutdown();
    bool Broken() const { return stream_.Broken(); }
    int Fd() const { return stream_.Fd(); }
    /// Replies received that no call waited for (late or stray).
    std::uint64_t Dropped() const { return dropped_; }

private:
    RecordStream stream_;
    mutable std::mutex mutex_; // below
    std::condition_variable changed_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> arrived_; // replies of waiting calls
    std::map<std::uint32_t, bool> waiting_;                      // xid: reply arrived
    bool reading_ = false;
    bool closed_ = false;
    bool malformed_ = false; // closed on a record the stream cannot carry
    std::uint32_t nextXid_;
    std::atomic<std::uint64_t> dropped_{0};
};

/// A fresh transaction id base, different for every client.
std::uint32_t NewXidBase();

} // namespace Vyr::Visa::Rpc
