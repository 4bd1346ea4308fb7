/*
 * Runs a HiSLIP client session over two connections to the same server. Open performs the
 * handshakes in a fixed order and then starts a thread that alone reads the asynchronous channel;
 * that thread passes on service requests and hands the awaited answer to AsyncRequest through
 * answer_, under answerMutex_. Write, Receive and AssertTrigger use the synchronous channel, where
 * message ids tell a current reply from an abandoned one. Clear uses both channels and starts the
 * id sequence afresh. Abort shuts both sockets down, which is also how the destructor gets the
 * reader thread to end.
 */
#include "platform/visa/HislipSession.h"

#include "platform/os.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vyr::Visa {

using namespace Hislip;

namespace {

constexpr std::uint16_t kClientVendor = VendorId('V', 'Y');

// Closed leaves the switch and shares the final return, so a value outside the enumeration would
// also count as a lost connection.
ViStatus ChannelStatus(Channel::Result r)
{
    switch (r) {
    case Channel::Result::Ok:
        return VI_SUCCESS;
    case Channel::Result::Timeout:
        return VI_ERROR_TMO;
    case Channel::Result::Malformed:
        return VI_ERROR_IO;
    case Channel::Result::Closed:
        break;
    }
    return VI_ERROR_CONN_LOST;
}

} // namespace

ViStatus HislipSession::Open(const std::string& host, std::uint16_t port,
                             const std::string& subAddress, std::uint32_t connectTimeoutMs,
                             std::unique_ptr<Session>& out)
{
    // One deadline covers both connects and all the handshakes, so a slow step leaves less time
    // for the next ones.
    const Deadline deadline = DeadlineIn(connectTimeoutMs);
    // A half-opened session is destroyed on every early return; out is set only when all steps
    // have succeeded. The private constructor rules out make_unique.
    std::unique_ptr<HislipSession> s(new HislipSession);
    s->host_ = host;
    std::string error;
    Platform::Descriptor syncFd = TcpConnect(host, port, deadline, error);
    if (!syncFd.Valid())
        return VI_ERROR_RSRC_NFOUND;
    s->tcp_.SetPeer(host, PeerAddress(syncFd.Get()), port, subAddress);
    // Nothing but the initialisation answers arrive before the size is agreed.
    s->sync_ = std::make_unique<Channel>(std::move(syncFd), kClientMaxMessage);

    // Version in the high half, vendor id in the low half: 0x0100 and 'V', 'Y' (0x56, 0x59) give
    // 0x01005659.
    const std::uint32_t hello =
        (static_cast<std::uint32_t>(kProtocolVersion) << 16) | kClientVendor;
    if (s->sync_->Send(Initialize, 0, hello, subAddress.data(), subAddress.size(), deadline) !=
        Channel::Result::Ok)
        return VI_ERROR_RSRC_NFOUND;
    Message m;
    Channel::Result r = s->sync_->Receive(m, deadline);
    if (r != Channel::Result::Ok)
        return r == Channel::Result::Timeout ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
    if (m.type == FatalError)
        return m.control == FatalTooManyClients ? VI_ERROR_RSRC_BUSY : VI_ERROR_RSRC_NFOUND;
    if (m.type != InitializeResponse)
        return VI_ERROR_IO;
    s->overlapped_ = (m.control & 1) != 0;
    // Starts from the mode the server chose, so that a later device clear asks for the same mode
    // unless the attribute was changed.
    s->overlapRequest_ = s->overlapped_.load();
    // The answer packs two values: a parameter of 0x01000007 means server version 0x0100 and
    // session id 7.
    s->serverVersion_ = static_cast<std::uint16_t>(m.parameter >> 16);
    s->sessionId_ = static_cast<std::uint16_t>(m.parameter & 0xFFFF);

    Platform::Descriptor asyncFd = TcpConnect(host, port, deadline, error);
    if (!asyncFd.Valid())
        return VI_ERROR_RSRC_NFOUND;
    s->async_ = std::make_unique<Channel>(std::move(asyncFd), kClientMaxMessage);
    // The session id ties this second connection to the first; it is known only from the
    // InitializeResponse, so the order of the two connections is fixed.
    if (s->async_->Send(AsyncInitialize, 0, s->sessionId_, nullptr, 0, deadline) !=
        Channel::Result::Ok)
        return VI_ERROR_RSRC_NFOUND;
    r = s->ReceiveHandshake(m, deadline);
    if (r != Channel::Result::Ok)
        return r == Channel::Result::Timeout ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
    if (m.type != AsyncInitializeResponse)
        return m.type == FatalError ? VI_ERROR_RSRC_NFOUND : VI_ERROR_IO;

    std::uint8_t size[8];
    // Big-endian like the header: 1 << 20 becomes 00 00 00 00 00 10 00 00.
    for (int i = 0; i < 8; ++i)
        size[i] = static_cast<std::uint8_t>(kClientMaxMessage >> (56 - 8 * i));
    if (s->async_->Send(AsyncMaximumMessageSize, 0, 0, size, sizeof size, deadline) !=
        Channel::Result::Ok)
        return VI_ERROR_RSRC_NFOUND;
    r = s->ReceiveHandshake(m, deadline);
    if (r != Channel::Result::Ok)
        return r == Channel::Result::Timeout ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
    // A response whose payload is not 8 bytes long is accepted but leaves serverMaxMessage_ at its
    // default of 1 MiB.
    if (m.type == AsyncMaximumMessageSizeResponse && m.payload.size() == 8) {
        std::uint64_t v = 0;
        for (std::uint8_t b : m.payload)
            v = (v << 8) | b;
        // The floor is 33 bytes. Write subtracts the 16 header bytes from this value, so a server
        // announcing 0 or 10 would otherwise make the subtraction wrap; now a fragment holds at
        // least 17 bytes.
        s->serverMaxMessage_ = std::max<std::uint64_t>(v, 2 * kHeaderSize + 1);
    } else if (m.type != AsyncMaximumMessageSizeResponse) {
        return VI_ERROR_IO;
    }

    // Started last, because only one thread may receive on a channel and ReceiveHandshake has been
    // doing so until now. The raw pointer stays valid: the destructor joins the thread before the
    // members go.
    HislipSession* raw = s.get();
    s->asyncReader_ = std::thread([raw] { raw->ReadAsync(); });
    out = std::move(s);
    return VI_SUCCESS;
}

HislipSession::~HislipSession()
{
    // Must come before the join: the reader waits without a deadline and returns only when its
    // socket is shut down.
    Abort();
    if (asyncReader_.joinable())
        asyncReader_.join();
}

Channel::Result HislipSession::ReceiveHandshake(Message& m, Deadline deadline)
{
    for (;;) {
        const Channel::Result r = async_->Receive(m, deadline);
        if (r != Channel::Result::Ok || m.type != AsyncServiceRequest)
            return r;
        KeepServiceRequest();
    }
}

// Runs on the reader thread until the channel fails or the server reports a fatal error. It must
// not wait for a request itself, since the answers reach AsyncRequest only through this loop.
void HislipSession::ReadAsync()
{
    Message m;
    for (;;) {
        if (async_->Receive(m, Deadline::max()) != Channel::Result::Ok)
            break;
        if (m.type == AsyncServiceRequest) {
            RaiseServiceRequest();
            continue;
        }
        if (m.type == FatalError)
            break;
        {
            std::lock_guard<std::mutex> lock(answerMutex_);
            // Only the first answer of the expected type is kept; a second one before the waiter
            // has woken counts as stray. The swap hands the old payload buffer back to m for
            // reuse.
            if (expected_ != 0 && m.type == expected_ && !hasAnswer_) {
                std::swap(answer_, m);
                hasAnswer_ = true;
                answered_.notify_all();
                continue;
            }
        }
        if (m.type == AsyncInterrupted || m.type == Error)
            continue; // nothing to act on here: the synchronous channel says what matters
        // Unasked or late: dropped, so that a peer that keeps sending costs no memory.
        // Traced at the 1st, 10th, 100th... drop.
        if (++strayDropped_ >= nextStrayTrace_) {
            nextStrayTrace_ *= 10;
            Platform::DebugOutput("HiSLIP " + host_ + ": unasked asynchronous message (type " +
                                  std::to_string(m.type) + ") dropped; " +
                                  std::to_string(strayDropped_) + " so far");
        }
    }
    // Set under the lock, so that a request between its check and its wait cannot miss the
    // wake-up. Later requests fail at once instead of waiting for an answer nobody would read.
    std::lock_guard<std::mutex> lock(answerMutex_);
    asyncClosed_ = true;
    answered_.notify_all();
}

ViStatus HislipSession::AsyncRequest(std::uint8_t type, std::uint8_t control,
                                     std::uint32_t parameter, const void* payload,
                                     std::size_t length, std::uint8_t answer, Deadline deadline,
                                     Message& response)
{
    // Held until the answer or the time-out, because expected_ and answer_ have room for one
    // request. Other callers queue here, and that wait is not bounded by their deadline.
    std::lock_guard<std::mutex> request(requestMutex_);
    {
        // Expected before it is sent, so that an answer that comes at once is kept.
        std::lock_guard<std::mutex> lock(answerMutex_);
        if (asyncClosed_)
            return VI_ERROR_CONN_LOST;
        expected_ = answer;
        hasAnswer_ = false;
    }
    // Resets the expectation on every way out, so that an answer arriving while no request waits
    // is dropped. It is declared before the unique_lock below and so destroyed after it; in the
    // other order its destructor would lock answerMutex_ twice on one thread.
    struct Done
    {
        HislipSession& s;
        ~Done()
        {
            std::lock_guard<std::mutex> lock(s.answerMutex_);
            s.expected_ = 0;
            s.hasAnswer_ = false;
        }
    } done{*this};
    const ViStatus sent =
        ChannelStatus(async_->Send(type, control, parameter, payload, length, deadline));
    if (sent < 0)
        return sent;
    std::unique_lock<std::mutex> lock(answerMutex_);
    for (;;) {
        // Looked at before the closed flag and the deadline, so an answer that has arrived counts
        // even when the channel closed or time ran out just after it.
        if (hasAnswer_) {
            response = std::move(answer_);
            return VI_SUCCESS;
        }
        if (asyncClosed_)
            return VI_ERROR_CONN_LOST;
        // A plain wait for the endless deadline avoids time arithmetic on the largest time point,
        // which can overflow.
        if (deadline == Deadline::max())
            answered_.wait(lock);
        else if (Clock::now() >= deadline)
            return VI_ERROR_TMO;
        else
            answered_.wait_until(lock, deadline);
    }
}

// Splits the data into messages the server can take; only the last one carries END, and only if
// asked for. With a limit of 1 MiB a fragment holds 1048560 bytes, so 2500000 bytes go out as two
// full Data messages and a DataEnd of 402880 bytes.
ViStatus HislipSession::Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                              Deadline deadline, std::size_t& written)
{
    written = 0;
    if (aborted_)
        return VI_ERROR_ABORT;
    const std::size_t fragment = static_cast<std::size_t>(
        std::min<std::uint64_t>(serverMaxMessage_ - kHeaderSize, 1u << 24));
    // An empty write still has a meaning when END is wanted: a DataEnd without payload ends the
    // message begun by earlier writes.
    if (count == 0) {
        if (!options.sendEnd)
            return VI_SUCCESS;
        const ViStatus s =
            ChannelStatus(sync_->Send(DataEnd, TakeRmt(), messageId_, nullptr, 0, deadline));
        messageId_ += 2;
        return s;
    }
    while (written < count) {
        const std::size_t n = std::min(fragment, count - written);
        const bool last = written + n == count;
        // TakeRmt clears the flag as it reads it, so the end of the previous reply is reported on
        // the first message after it and not again on later fragments.
        const ViStatus s =
            ChannelStatus(sync_->Send(last && options.sendEnd ? DataEnd : Data, TakeRmt(),
                                      messageId_, data + written, n, deadline));
        if (s < 0)
            return s;
        // Advanced after a successful send, so written counts whole fragments handed to the
        // socket.
        messageId_ += 2;
        written += n;
    }
    return VI_SUCCESS;
}

// The unsigned difference is small when messageId is at or before the abandoned id, also across
// the wrap. With abandonedId_ 0, message 0xFFFFFFFE gives 2 and is stale; message 2 gives
// 0xFFFFFFFE and is not.
bool HislipSession::IsStale(std::uint32_t messageId) const
{
    // Message ids grow by two and wrap around. Until a newer request is written, the
    // abandoned reply may still be read; after it, it is the past.
    const std::uint32_t last = LastMessageId();
    return abandoned_ && last != abandonedId_ && abandonedId_ - messageId < 0x80000000u;
}

// The reply is known by the id of the last message sent, which is what LastMessageId computes from
// the next free id.
void HislipSession::AbandonReply()
{
    abandoned_ = true;
    abandonedId_ = LastMessageId();
}

// Returns after one useful message, which need not complete the reply; the caller loops until the
// buffer shows an end. received_ is reused from call to call, so one thread may be in here at a
// time.
ViStatus HislipSession::Receive(RxBuffer& rx, Deadline deadline)
{
    Message& m = received_;
    for (bool first = true;; first = false) {
        if (aborted_)
            return VI_ERROR_ABORT;
        if (!first && Clock::now() >= deadline)
            return VI_ERROR_TMO; // stray messages do not stretch the time-out
        const ViStatus s = ChannelStatus(sync_->Receive(m, deadline));
        if (s < 0)
            return s;
        switch (m.type) {
        case Data:
        case DataEnd:
            if (IsStale(m.parameter))
                break; // the late reply of a request given up: it answers no later one
            // True for ids 1 to 0x7FFFFFFF ahead of the abandoned one. The same id gives
            // 0xFFFFFFFF and keeps the mark, since more of that reply may follow.
            if (abandoned_ && m.parameter - abandonedId_ - 1 < 0x7FFFFFFFu)
                abandoned_ = false; // a newer reply: the older cannot follow any more
            rx.Append(m.payload.data(), m.payload.size());
            if (m.type == DataEnd)
                rx.MarkEnd();
            return VI_SUCCESS;
        case Interrupted:
            // The server dropped a response that a newer message overtook.
            rx.Interrupt();
            return VI_SUCCESS;
        case FatalError:
            // The session cannot go on after this, so pending and later calls on the channel are
            // made to fail at once.
            sync_->Shutdown();
            return VI_ERROR_CONN_LOST;
        default:
            break; // non-fatal errors and stray messages carry no data
        }
    }
}

ViStatus HislipSession::ReadStb(ViUInt16& stb, Deadline deadline)
{
    Message m;
    // rmtDelivered_ is read but not cleared, unlike in TakeRmt: the next message on the
    // synchronous channel still has to report it. The status byte comes back as the control code.
    const ViStatus s = AsyncRequest(AsyncStatusQuery, rmtDelivered_ ? 1 : 0, LastMessageId(),
                                    nullptr, 0, AsyncStatusResponse, deadline, m);
    if (s < 0)
        return s;
    stb = m.control;
    return VI_SUCCESS;
}

// Two steps in fixed order: the server acknowledges on the asynchronous channel first, then
// DeviceClearComplete and its acknowledgement bring the synchronous one back in step. This reads
// sync_ itself, so no Receive may run meanwhile; Instrument::Clear holds both its I/O mutexes for
// that.
ViStatus HislipSession::Clear(Deadline deadline)
{
    Message m;
    ViStatus s =
        AsyncRequest(AsyncDeviceClear, 0, 0, nullptr, 0, AsyncDeviceClearAcknowledge, deadline, m);
    if (s < 0)
        return s;
    s = ChannelStatus(
        sync_->Send(DeviceClearComplete, overlapRequest_ ? 1 : 0, 0, nullptr, 0, deadline));
    if (s < 0)
        return s;
    // Everything before the acknowledgement belongs to the cleared exchange.
    for (bool first = true;; first = false) {
        if (!first && Clock::now() >= deadline)
            return VI_ERROR_TMO;
        s = ChannelStatus(sync_->Receive(m, deadline));
        if (s < 0)
            return s;
        if (m.type == DeviceClearAcknowledge)
            break;
        if (m.type == FatalError)
            return VI_ERROR_CONN_LOST;
    }
    // The server's acknowledgement decides the mode, not the request. Ids restart with it, so an
    // abandoned id of the old sequence would mean nothing and is forgotten.
    overlapped_ = (m.control & 1) != 0;
    messageId_ = kFirstMessageId;
    rmtDelivered_ = false;
    abandoned_ = false;
    return VI_SUCCESS;
}

ViStatus HislipSession::AssertTrigger(ViUInt16 protocol, Deadline deadline)
{
    if (protocol != VI_TRIG_PROT_DEFAULT)
        return VI_ERROR_INV_PROT;
    // Sent on the synchronous channel with an id of its own, so the trigger keeps its place among
    // the data messages.
    const ViStatus s =
        ChannelStatus(sync_->Send(Trigger, TakeRmt(), messageId_, nullptr, 0, deadline));
    messageId_ += 2;
    return s;
}

ViStatus HislipSession::ControlRen(ViUInt16 mode, Deadline deadline)
{
    // The bound also makes the cast to one byte below lossless.
    if (mode > VI_GPIB_REN_ADDRESS_GTL)
        return VI_ERROR_INV_MODE;
    // The HiSLIP request codes are the VI_GPIB_REN_ modes.
    Message m;
    return AsyncRequest(AsyncRemoteLocalControl, static_cast<std::uint8_t>(mode), LastMessageId(),
                        nullptr, 0, AsyncRemoteLocalResponse, deadline, m);
}

ViStatus HislipSession::Flush(ViUInt16)
{
    return VI_SUCCESS; // writes go out at once; nothing is buffered here
}

ViStatus HislipSession::SetAttribute(ViAttr attr, ViAttrState value)
{
    switch (attr) {
    case VI_ATTR_TCPIP_HISLIP_OVERLAP_EN:
        overlapRequest_ = value != 0; // takes effect at the next device clear
        return VI_SUCCESS;
    case VI_ATTR_TCPIP_HISLIP_VERSION:
    case VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB:
        return VI_ERROR_ATTR_READONLY;
    default:
        // Both sockets are handed over, as the session consists of two connections.
        return tcp_.Set(attr, value, {sync_->Fd(), async_->Fd()});
    }
}

ViStatus HislipSession::GetAttribute(ViAttr attr, void* value)
{
    switch (attr) {
    case VI_ATTR_TCPIP_HISLIP_OVERLAP_EN:
        *static_cast<ViBoolean*>(value) = overlapped_ ? VI_TRUE : VI_FALSE;
        return VI_SUCCESS;
    // The lower of the two versions is the one in use: a server at 0x0200 still gives 0x0100.
    case VI_ATTR_TCPIP_HISLIP_VERSION:
        *static_cast<ViUInt32*>(value) = std::min(serverVersion_, kProtocolVersion);
        return VI_SUCCESS;
    case VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB:
        *static_cast<ViUInt32*>(value) = static_cast<ViUInt32>(kClientMaxMessage / 1024);
        return VI_SUCCESS;
    default:
        return tcp_.Get(attr, value);
    }
}

bool HislipSession::PeerGone()
{
    // Checked first, because our own shutdown would look like a closed peer to the tests below.
    // asyncClosed_ covers a fatal error, after which the socket may still be open.
    if (aborted_)
        return false; // closed by us
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        if (asyncClosed_)
            return true;
    }
    return SocketPeerGone(sync_->Fd()) || SocketPeerGone(async_->Fd());
}

void HislipSession::Abort()
{
    // Only shuts the sockets down and keeps the channels, since other threads may still be inside
    // them. Either may be missing when Open failed early and the destructor calls this.
    aborted_ = true;
    if (sync_)
        sync_->Shutdown();
    if (async_)
        async_->Shutdown();
}

} // namespace Vyr::Visa
