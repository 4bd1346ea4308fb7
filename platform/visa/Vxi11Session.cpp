/*
 * Carries the session's operations over ONC RPC calls. Open finds the core port, connects, creates
 * the link whose id the later calls carry, then tries the abort and interrupt channels. Write,
 * Receive and the generic operations encode their arguments, pass through CoreCall and decode the
 * reply, so a failure is either a transport error (CallStatus) or a code the device returned
 * (DeviceStatus). A separate thread serves the interrupt channel and raises service requests.
 * Closing sets aborted_ first, then tears down link, sockets and thread in that order.
 */
#include "platform/visa/Vxi11Session.h"

#include "platform/visa/Vxi11.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace Vyr::Visa {

using namespace Vxi11;

namespace {

/// What a reply may hold besides the data of a device_read.
constexpr std::size_t kReplyOverhead = 4096;
/// How long closing waits for the device, in all: to end a pending call, to destroy the
/// interrupt channel and the link.
constexpr auto kCloseWait = std::chrono::milliseconds(1000);
/// How long the interrupt channel waits to send one reply to the device.
constexpr auto kInterruptReplyWait = std::chrono::milliseconds(100);

// `status` is consulted only for Refused, where it tells a procedure the device lacks from other
// refusals. The return after the switch covers a value outside the enumeration.
ViStatus CallStatus(Rpc::Client::Result r, Rpc::ReplyStatus status)
{
    switch (r) {
    case Rpc::Client::Result::Ok:
        return VI_SUCCESS;
    case Rpc::Client::Result::Timeout:
        return VI_ERROR_TMO;
    case Rpc::Client::Result::Closed:
        return VI_ERROR_CONN_LOST;
    case Rpc::Client::Result::Malformed:
        return VI_ERROR_IO;
    case Rpc::Client::Result::Refused:
        return status == Rpc::ReplyStatus::ProcedureUnavailable ? VI_ERROR_NSUP_OPER : VI_ERROR_IO;
    }
    return VI_ERROR_IO;
}

/// A device's error code in VISA terms.
ViStatus DeviceStatus(std::int32_t error)
{
    switch (error) {
    case NoError:
        return VI_SUCCESS;
    case InvalidLink:
        return VI_ERROR_CONN_LOST; // the link is gone on the device
    case OperationNotSupported:
        return VI_ERROR_NSUP_OPER;
    case DeviceLocked:
        return VI_ERROR_RSRC_LOCKED;
    case IoTimeout:
        return VI_ERROR_TMO;
    case Aborted:
        return VI_ERROR_ABORT;
    case ParameterError:
        return VI_ERROR_INV_PARAMETER;
    default:
        return VI_ERROR_IO;
    }
}

// The process id fills the upper bits and a counter the low 8. For process 1000 the first link
// gets 256000 and the third 256002. Shifting leaves the low byte zero, so adding the counter never
// carries, and the mask keeps the result non-negative. After 256 links the ids of one process
// repeat.
std::int32_t ClientId()
{
    static std::atomic<std::int32_t> next{0};
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(::getpid()) << 8) & 0x7FFFFFFF) +
           (next++ & 0xFF);
}

} // namespace

std::uint16_t Vxi11Session::QueryCorePort(const std::string& host, std::uint16_t portmapperPort,
                                          Deadline deadline)
{
    std::string error;
    Platform::Descriptor fd = TcpConnect(host, portmapperPort, deadline, error);
    if (!fd.Valid())
        return 0;
    // The connection lives only for this one call; the small record limit suits a reply that holds
    // a single number.
    Rpc::Client portmapper(std::move(fd), 1024);
    Rpc::XdrWriter args;
    Rpc::Encode(args, Rpc::Mapping{kCoreProgram, kVersion, Rpc::kProtocolTcp, 0});
    std::vector<std::uint8_t> results;
    if (portmapper.Call(Rpc::kPortmapProgram, Rpc::kPortmapVersion, Rpc::kPortmapGetPort, args,
                        deadline, results) != Rpc::Client::Result::Ok)
        return 0;
    Rpc::XdrReader in(results);
    std::uint32_t port = 0;
    // A registered port of 0 means the program is unknown there, so it falls together with the
    // failure value.
    return in.U32(port) && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

ViStatus Vxi11Session::Open(const ResourceName& name, std::uint32_t connectTimeoutMs,
                            std::unique_ptr<Session>& out)
{
    // One deadline covers every step of the open, so a slow portmapper leaves less time for the
    // connection and the link.
    const Deadline deadline = DeadlineIn(connectTimeoutMs);
    // Each early return below destroys this partly built session. The destructor copes with that:
    // without core_ nothing is sent, and without linked_ no link is destroyed.
    std::unique_ptr<Vxi11Session> s(new Vxi11Session);
    const std::uint16_t port =
        name.port != 0 ? name.port : QueryCorePort(name.host, name.portmapperPort, deadline);
    if (port == 0)
        return VI_ERROR_RSRC_NFOUND;
    std::string error;
    Platform::Descriptor fd = TcpConnect(name.host, port, deadline, error);
    if (!fd.Valid())
        return VI_ERROR_RSRC_NFOUND;
    s->address_ = PeerAddress(fd.Get());
    s->tcp_.SetPeer(name.host, s->address_, port, name.subAddress);
    // The record limit leaves room for the largest read asked for, 1048576 bytes, plus 4096 for
    // the RPC and result fields around it.
    s->core_ = std::make_unique<Rpc::Client>(std::move(fd), kReadChunk + kReplyOverhead);

    CreateLinkParms link;
    link.clientId = ClientId();
    link.lockTimeout = connectTimeoutMs; // the open time-out is VISA's lock time-out
    link.device = name.subAddress;
    Rpc::XdrWriter args;
    Encode(args, link);
    std::vector<std::uint8_t> results;
    ViStatus st = s->CoreCall(CreateLink, args, deadline, results);
    // A connection lost this early means no usable instrument was found, so it is reported as such
    // and not as a session breaking.
    if (st < 0)
        return st == VI_ERROR_CONN_LOST ? VI_ERROR_RSRC_NFOUND : st;
    CreateLinkResp created;
    Rpc::XdrReader in(results);
    if (!Decode(in, created))
        return VI_ERROR_IO;
    switch (created.error) {
    case NoError:
        break;
    case DeviceNotAccessible:
    case InvalidAddress:
        return VI_ERROR_RSRC_NFOUND;
    case OutOfResources:
        return VI_ERROR_RSRC_BUSY;
    case DeviceLocked:
        return VI_ERROR_RSRC_LOCKED;
    default:
        return VI_ERROR_IO;
    }
    // From here on the device holds a link, and linked_ makes Abort destroy it whatever happens in
    // the steps after.
    s->lid_ = created.lid;
    s->linked_ = true;
    // The device's figure sets the size of each write piece. At least 1 keeps Write moving forward
    // when a device reports 0; the upper bound limits how much one call carries.
    s->maxRecvSize_ = std::clamp<std::uint32_t>(created.maxRecvSize, 1, kReadChunk);

    // Port 0 means the device offers no abort channel. If there is none, or connecting fails,
    // abort_ stays null and closing skips the abort call.
    if (created.abortPort != 0) {
        Platform::Descriptor abortFd = TcpConnect(name.host, created.abortPort, deadline, error);
        if (abortFd.Valid())
            s->abort_ = std::make_unique<Rpc::Client>(std::move(abortFd), 1024);
    }
    s->interruptChannel_ = s->StartInterrupts(deadline);
    out = std::move(s);
    return VI_SUCCESS;
}

// After an explicit Abort the first call returns at once. The second covers a session whose Abort
// left early, and does nothing harmful when the thread has already been joined.
Vxi11Session::~Vxi11Session()
{
    Abort();
    StopInterrupts();
}

std::uint32_t Vxi11Session::DeviceTimeout(Deadline deadline)
{
    return MillisecondsLeft(deadline);
}

// An unlimited deadline is passed through, since adding to the maximum time point would overflow.
// Otherwise a deadline 2000 ms away gives the device 2000 ms and the client 2500 ms.
Deadline Vxi11Session::ReplyDeadline(Deadline deadline)
{
    return deadline == Deadline::max() ? deadline : deadline + kReplyWayBack;
}

// Success here means only that the RPC call was answered; the device's own error code is still in
// `results` for the caller to decode.
ViStatus Vxi11Session::CoreCall(std::uint32_t procedure, const Rpc::XdrWriter& arguments,
                                Deadline deadline, std::vector<std::uint8_t>& results)
{
    Rpc::ReplyStatus status = Rpc::ReplyStatus::Success;
    const auto r =
        core_->Call(kCoreProgram, kVersion, procedure, arguments, deadline, results, &status);
    const ViStatus s = CallStatus(r, status);
    // Closing shuts the socket under a waiting call, which then fails with a connection error.
    // aborted_ is set before that, so the caller sees VI_ERROR_ABORT instead. A call that did
    // succeed keeps its result.
    return s < 0 && aborted_ ? VI_ERROR_ABORT : s;
}

ViStatus Vxi11Session::Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                             Deadline deadline, std::size_t& written)
{
    // Set before the first return, so `written` is valid on each path out, errors included.
    written = 0;
    if (aborted_)
        return VI_ERROR_ABORT;
    // The exchange claims the request, so one abandoned reply causes one drain. Only a closed
    // session or a lost connection stops the write; after other drain failures it still goes
    // ahead.
    if (drainBeforeWrite_.exchange(false)) {
        const ViStatus s = Drain(deadline);
        if (s == VI_ERROR_ABORT || s == VI_ERROR_CONN_LOST)
            return s;
    }
    // An empty write with END still has to reach the device, which is why the loop below tests its
    // condition at the end and makes one call with no data.
    if (count == 0 && !options.sendEnd)
        return VI_SUCCESS;
    do {
        // A device that takes a piece at a time does not hold the write past its deadline.
        if (written > 0 && Clock::now() >= deadline)
            return VI_ERROR_TMO;
        // With a limit of 1024, 2500 bytes go out as 1024, 1024 and 452, and only the last piece
        // carries END. If the device takes fewer bytes than offered, the next piece starts right
        // after those it took.
        const std::size_t n = std::min<std::size_t>(maxRecvSize_, count - written);
        const bool last = written + n == count;
        WriteParms p;
        p.lid = lid_;
        p.ioTimeout = p.lockTimeout = DeviceTimeout(deadline);
        p.flags = FlagWaitLock | (last && options.sendEnd ? FlagEnd : 0);
        p.data = data + written;
        p.size = n;
        Rpc::XdrWriter args;
        Encode(args, p);
        std::vector<std::uint8_t> results;
        const ViStatus s = CoreCall(DeviceWrite, args, ReplyDeadline(deadline), results);
        if (s < 0)
            return s;
        WriteResp resp;
        Rpc::XdrReader in(results);
        // A count above what was offered would push `written` past `count`, and the next
        // subtraction would wrap around.
        if (!Decode(in, resp) || resp.size > n)
            return VI_ERROR_IO;
        // Counted before the error is looked at, so a write that times out midway still tells the
        // caller how much the device took.
        written += resp.size;
        if (resp.error != NoError)
            return DeviceStatus(resp.error);
        if (resp.size == 0 && n > 0)
            return VI_ERROR_IO; // a device that takes nothing and reports no error
    } while (written < count);
    return VI_SUCCESS;
}

// Each read asks for at most 1 MiB with both time-outs 0, and no termination character is set, so
// a line end does not split what is dropped. The loop stops at the first error code or empty read.
ViStatus Vxi11Session::Drain(Deadline deadline)
{
    // The bound ends the drain on a device that always has more to send; reaching it counts as
    // success.
    for (int i = 0; i < 64; ++i) {
        ReadParms p;
        p.lid = lid_;
        p.requestSize = kReadChunk;
        p.flags = FlagWaitLock; // time-outs 0: only what is there
        Rpc::XdrWriter args;
        Encode(args, p);
        std::vector<std::uint8_t> results;
        // Uses the plain deadline without the extra reply time, because the device is not asked to
        // wait here.
        const ViStatus s = CoreCall(DeviceRead, args, deadline, results);
        if (s < 0)
            return s;
        ReadResp resp;
        Rpc::XdrReader in(results);
        if (!Decode(in, resp, kReadChunk))
            return VI_ERROR_IO;
        if (resp.error != NoError || resp.size == 0)
            return VI_SUCCESS; // nothing more ready
    }
    return VI_SUCCESS;
}

ViStatus Vxi11Session::Receive(RxBuffer& rx, Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    ReadParms p;
    p.lid = lid_;
    p.requestSize = kReadChunk;
    p.ioTimeout = p.lockTimeout = DeviceTimeout(deadline);
    // Read once into a local: termChar_ may change on another thread, and the flag and the
    // character must come from the same value. A negative value means no termination character.
    const int term = termChar_;
    p.flags = FlagWaitLock | (term >= 0 ? FlagTermCharSet : 0);
    p.termChar = static_cast<std::uint8_t>(term >= 0 ? term : 0);
    Rpc::XdrWriter args;
    Encode(args, p);
    std::vector<std::uint8_t> results;
    const ViStatus s = CoreCall(DeviceRead, args, ReplyDeadline(deadline), results);
    if (s < 0)
        return s;
    ReadResp resp;
    Rpc::XdrReader in(results);
    // resp.data points into `results`, so it must be copied to `rx` before that vector goes away.
    if (!Decode(in, resp, kReadChunk))
        return VI_ERROR_IO;
    // Appended before the error code is considered, since a failed read can still bring data. END
    // is marked only when the device reports no error together with the END reason; a full buffer
    // or a termination character alone does not mark it.
    rx.Append(resp.data, resp.size);
    if (resp.error == NoError && (resp.reason & ReasonEnd))
        rx.MarkEnd();
    // The data of a read that timed out on the device goes to the caller now; the
    // time-out comes with the next read, on what is left of the time.
    if (resp.error == IoTimeout && resp.size > 0)
        return VI_SUCCESS;
    return DeviceStatus(resp.error);
}

ViStatus Vxi11Session::GenericCall(std::uint32_t procedure, Deadline deadline,
                                   std::vector<std::uint8_t>& results)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    // Fields in order: link, flags, lock time-out, I/O time-out. Both time-outs are the time left
    // until the deadline.
    GenericParms p{lid_, FlagWaitLock, DeviceTimeout(deadline), DeviceTimeout(deadline)};
    Rpc::XdrWriter args;
    Encode(args, p);
    return CoreCall(procedure, args, ReplyDeadline(deadline), results);
}

ViStatus Vxi11Session::ReadStb(ViUInt16& stb, Deadline deadline)
{
    std::vector<std::uint8_t> results;
    const ViStatus s = GenericCall(DeviceReadStb, deadline, results);
    if (s < 0)
        return s;
    Rpc::XdrReader in(results);
    std::int32_t error = 0;
    std::uint32_t value = 0;
    // Both words must be present even when the device reports an error; a shorter reply is an I/O
    // error.
    if (!in.I32(error) || !in.U32(value))
        return VI_ERROR_IO;
    if (error != NoError)
        return DeviceStatus(error);
    // Only the low 8 bits are the status byte: 0x150 becomes 0x50. On each failure path `stb`
    // keeps the caller's value.
    stb = static_cast<ViUInt16>(value & 0xFF);
    return VI_SUCCESS;
}

// The results are decoded only after the call itself went through, so a transport failure takes
// precedence over the device's code.
ViStatus Vxi11Session::Generic(std::uint32_t procedure, Deadline deadline)
{
    std::vector<std::uint8_t> results;
    const ViStatus s = GenericCall(procedure, deadline, results);
    if (s < 0)
        return s;
    Rpc::XdrReader in(results);
    std::int32_t error = 0;
    if (!in.I32(error))
        return VI_ERROR_IO;
    return DeviceStatus(error);
}

ViStatus Vxi11Session::Clear(Deadline deadline)
{
    return Generic(DeviceClear, deadline);
}

ViStatus Vxi11Session::AssertTrigger(ViUInt16 protocol, Deadline deadline)
{
    // Refused here, before anything is sent to the device.
    if (protocol != VI_TRIG_PROT_DEFAULT)
        return VI_ERROR_INV_PROT;
    return Generic(DeviceTrigger, deadline);
}

ViStatus Vxi11Session::ControlRen(ViUInt16 mode, Deadline deadline)
{
    // The modes in each group lead to the same call, so the device cannot tell, for example, the
    // lockout variants from a plain assert. An unknown mode is refused without a call.
    switch (mode) {
    case VI_GPIB_REN_ASSERT:
    case VI_GPIB_REN_ASSERT_ADDRESS:
    case VI_GPIB_REN_ASSERT_LLO:
    case VI_GPIB_REN_ASSERT_ADDRESS_LLO:
        return Generic(DeviceRemote, deadline);
    case VI_GPIB_REN_DEASSERT:
    case VI_GPIB_REN_DEASSERT_GTL:
    case VI_GPIB_REN_ADDRESS_GTL:
        return Generic(DeviceLocal, deadline);
    default:
        return VI_ERROR_INV_MODE;
    }
}

ViStatus Vxi11Session::Flush(ViUInt16)
{
    return VI_SUCCESS; // every write is a call the device has answered
}

ViStatus Vxi11Session::SetAttribute(ViAttr attr, ViAttrState value)
{
    // Socket options are applied to the core channel alone; the abort and interrupt connections
    // are not passed on.
    return tcp_.Set(attr, value, {core_->Fd()});
}

ViStatus Vxi11Session::GetAttribute(ViAttr attr, void* value)
{
    return tcp_.Get(attr, value);
}

void Vxi11Session::Abort()
{
    // The exchange lets only the first caller close the session, and it makes later operations and
    // failing calls report VI_ERROR_ABORT. Without core_ the open never got a connection, so there
    // is nothing to end.
    if (aborted_.exchange(true) || !core_)
        return;
    const Deadline closeBy = Clock::now() + kCloseWait;
    // A read still waiting on the device ends with the device's abort answer.
    if (core_->Pending() && abort_ && !core_->Broken()) {
        // Sent on its own connection because the core channel is taken by the pending call.
        // Waiting for idle afterwards gives that call time to receive its answer, which frees the
        // core channel for the teardown below.
        Rpc::XdrWriter args;
        args.I32(lid_);
        std::vector<std::uint8_t> results;
        abort_->Call(kAsyncProgram, kVersion, DeviceAbort, args, closeBy, results);
        core_->WaitIdle(closeBy);
    }
    // Skipped when a call is still pending or the channel is broken; shutting the socket is then
    // all that tells the device. The interrupt channel goes before the link, and the results are
    // ignored because closing continues either way.
    if (linked_ && !core_->Broken() && !core_->Pending()) {
        std::vector<std::uint8_t> results;
        if (interruptChannel_)
            core_->Call(kCoreProgram, kVersion, DestroyIntrChan, Rpc::XdrWriter{}, closeBy,
                        results);
        Rpc::XdrWriter args;
        args.I32(lid_);
        core_->Call(kCoreProgram, kVersion, DestroyLink, args, closeBy, results);
    }
    // Shutdown comes after the teardown calls, which still need the connection.
    core_->Shutdown();
    if (abort_)
        abort_->Shutdown();
    StopInterrupts();
}

// Returns whether the device accepted the interrupt channel. On false the session works without
// service requests and closing sends no destroy call for the channel.
bool Vxi11Session::StartInterrupts(Deadline deadline)
{
    // The device calls back to the address it reaches us at, which is IPv4 in VXI-11.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(core_->Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.ss_family != AF_INET)
        return false;
    // Listens on the same local address the core connection uses, which the device can evidently
    // reach. Port 0 lets the system choose a free one, and the second getsockname reads back
    // which.
    sockaddr_in listenAt = *reinterpret_cast<sockaddr_in*>(&local);
    listenAt.sin_port = 0;
    listenFd_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    length = sizeof listenAt;
    if (!listenFd_.Valid() || !waker_.Valid() ||
        ::bind(listenFd_.Get(), reinterpret_cast<sockaddr*>(&listenAt), sizeof listenAt) != 0 ||
        ::listen(listenFd_.Get(), 2) != 0 ||
        ::getsockname(listenFd_.Get(), reinterpret_cast<sockaddr*>(&listenAt), &length) != 0) {
        StopInterrupts();
        return false;
    }
    // The device repeats this handle in each service request, and requests with another handle are
    // ignored. Its 8 bytes stay well within the 40 accepted on decoding.
    std::random_device random;
    for (int i = 0; i < 8; ++i)
        handle_.push_back(static_cast<std::uint8_t>(random()));

    RemoteFunc callback;
    callback.hostAddress = ntohl(listenAt.sin_addr.s_addr);
    callback.hostPort = ntohs(listenAt.sin_port);
    callback.program = kInterruptProgram;
    callback.version = kVersion;
    callback.family = kFamilyTcp;
    Rpc::XdrWriter args;
    Encode(args, callback);
    std::vector<std::uint8_t> results;
    std::int32_t error = -1;
    if (CoreCall(CreateIntrChan, args, deadline, results) < 0 ||
        !Rpc::XdrReader(results).I32(error) || error != NoError) {
        StopInterrupts();
        return false;
    }
    // Started before service requests are enabled, so one the device sends at once already finds a
    // server. handle_ and address_ are complete by now and do not change afterwards, so the thread
    // reads them without a lock.
    interrupts_ = std::thread([this] { ServeInterrupts(); });
    EnableSrqParms enable;
    enable.lid = lid_;
    enable.enable = true;
    enable.handle = handle_;
    Rpc::XdrWriter enableArgs;
    Encode(enableArgs, enable);
    // Refused, the channel stays (for destroy_intr_chan); the device reports nothing on it.
    CoreCall(DeviceEnableSrq, enableArgs, deadline, results);
    return true;
}

void Vxi11Session::ServeInterrupts()
{
    std::unique_ptr<Rpc::RecordStream> channel;
    for (;;) {
        // While no device is connected the second descriptor is -1, which poll ignores.
        pollfd p[2] = {{listenFd_.Get(), POLLIN, 0}, {channel ? channel->Fd() : -1, POLLIN, 0}};
        // Waits without a time limit; the waker is what ends it at closing, and any result other
        // than Ready ends the thread.
        if (WaitWithWake(p, 2, waker_, Deadline::max()) != WakeWait::Ready)
            return;
        if (p[0].revents & POLLIN) {
            Platform::Descriptor fd(::accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            // Only the instrument's host may report its service requests; it keeps one
            // channel, and a new connection replaces the old.
            if (fd.Valid() && PeerAddress(fd.Get()) == address_)
                channel = std::make_unique<Rpc::RecordStream>(std::move(fd), 1024);
        }
        // These events were polled before the accept above, so after a replacement they describe
        // the former channel. The receive below takes the current time as its deadline and
        // therefore does not wait for data.
        if (!channel || !(p[1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        std::vector<std::uint8_t> record;
        // Starting from Timeout keeps the channel if the loop ends before its first receive.
        Rpc::RecordStream::Result r = Rpc::RecordStream::Result::Timeout;
        // Once closing has begun, calls still queued are dropped unanswered.
        while (!stopInterrupts_ &&
               (r = channel->Receive(record, Clock::now())) == Rpc::RecordStream::Result::Ok) {
            Rpc::XdrReader in(record);
            Rpc::CallHeader call;
            bool versionOk = false;
            std::vector<std::uint8_t> handle;
            if (!Rpc::ParseCall(in, call, versionOk))
                continue;
            if (versionOk && call.program == kInterruptProgram && call.version == kVersion &&
                call.procedure == DeviceIntrSrq) {
                // One-way: the device waits for no reply.
                if (in.Opaque(handle, kMaxHandle) && handle == handle_)
                    RaiseServiceRequest();
                continue;
            }
            // Anything but a service request gets a proper RPC refusal. The checks run from the
            // outside in (RPC version, program, program version, procedure), and the first
            // mismatch decides the answer.
            Rpc::XdrWriter reply;
            if (!versionOk)
                Rpc::DeniedReply(reply, call.xid);
            else if (call.program != kInterruptProgram)
                Rpc::BeginReply(reply, call.xid, Rpc::AcceptStat::ProgramUnavailable);
            else if (call.version != kVersion)
                Rpc::BeginReply(reply, call.xid, Rpc::AcceptStat::ProgramMismatch, kVersion,
                                kVersion);
            else
                Rpc::BeginReply(reply, call.xid, Rpc::AcceptStat::ProcedureUnavailable);
            // The short limit keeps a device that does not read its replies from holding up this
            // thread, and with it the join at closing.
            channel->Send(reply.Bytes(), Clock::now() + kInterruptReplyWait);
        }
        if (stopInterrupts_)
            return;
        // Timeout only means no complete record is there yet, so the channel stays. Any other
        // result drops it, while the listener remains open for the device to connect again.
        if (r != Rpc::RecordStream::Result::Timeout)
            channel.reset();
    }
}

// The order matters: the flag is set before the wake so the thread sees it, and the listener is
// closed only after the join because the thread still polls it. Repeated calls are fine, but not
// from the interrupt thread itself, which cannot join itself; a service request handler must
// therefore not close the session directly.
void Vxi11Session::StopInterrupts()
{
    stopInterrupts_ = true;
    waker_.Wake();
    if (interrupts_.joinable())
        interrupts_.join();
    listenFd_.Reset();
}

} // namespace Vyr::Visa
