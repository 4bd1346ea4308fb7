/*
 * Implements the calls of one open VISA session on top of a transport, independent of its kind.
 * Reads drain rx_ and ask the transport for more, while writes go straight through; each direction
 * has its own mutex, and code that needs both takes writeMutex_ before readMutex_. A reply given
 * up is marked by the read side and discarded when the next request goes out. Service requests are
 * counted by Post and run by a dispatcher thread, exceptions run on the failing call's thread, and
 * both use RunChain. Close stops events, aborts I/O and then waits for handlers.
 */
#include "platform/visa/Instrument.h"

#include "platform/visa/Deadline.h"
#include "platform/visa/HandlerRuns.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace Vyr::Visa {

namespace {

// Service requests waiting for the dispatcher; Post drops those beyond this.
constexpr std::size_t kMaxQueue = 50;
constexpr ViUInt32 kImplementationVersion = 0x00010000;
constexpr ViUInt32 kSpecVersion = 0x00700000;

// Copies bytes, so the caller's pointer needs no alignment for T. Call sites name T explicitly
// because it fixes how many bytes are written: Put<ViUInt16> writes two, whatever type the value
// had.
template <typename T> ViStatus Put(T v, void* value)
{
    std::memcpy(value, &v, sizeof v);
    return VI_SUCCESS;
}

bool Supported(ViEventType type)
{
    return type == VI_EVENT_SERVICE_REQ || type == VI_EVENT_EXCEPTION;
}

// Wider than Supported: DisableEvent accepts these types too and answers that they were already
// disabled, while EnableEvent refuses those that are not supported.
bool Known(ViEventType type)
{
    return Supported(type) || type == VI_EVENT_TRIG || type == VI_EVENT_IO_COMPLETION ||
           type == VI_EVENT_CLEAR;
}

} // namespace

ViStatus EventContext::GetAttribute(ViAttr attr, void* value) const
{
    switch (attr) {
    case VI_ATTR_EVENT_TYPE:
        return Put<ViEventType>(type, value);
    case VI_ATTR_STATUS:
        // Only an exception has a status and an operation name; for a service request the
        // attributes do not exist.
        if (type != VI_EVENT_EXCEPTION)
            return VI_ERROR_NSUP_ATTR;
        return Put<ViStatus>(status, value);
    case VI_ATTR_OPER_NAME:
        if (type != VI_EVENT_EXCEPTION)
            return VI_ERROR_NSUP_ATTR;
        return PutString(operation, value);
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

Instrument::Instrument(std::unique_ptr<Session> transport, ResourceName name, ViSession manager)
    : transport_(std::move(transport)), name_(std::move(name)), manager_(manager)
{
}

Instrument::~Instrument()
{
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        stopping_ = true;
        eventChanged_.notify_all();
    }
    if (dispatcher_.joinable()) {
        // The dispatcher holds a reference to the session, so the last one may be released on that
        // very thread. A thread cannot join itself, so it is detached there.
        if (std::this_thread::get_id() == dispatcherId_)
            dispatcher_.detach();
        else
            dispatcher_.join();
    }
    transport_->SetServiceRequestSink({});
}

Deadline Instrument::IoDeadline() const
{
    // Computed anew for each call, so a changed time-out applies from the next operation and not
    // to one under way.
    return DeadlineIn(timeout_);
}

ViStatus Instrument::Read(ViByte* buffer, ViUInt32 count, ViUInt32* returned)
{
    if (returned)
        *returned = 0;
    if (buffer == nullptr && count > 0)
        return VI_ERROR_USER_BUF;
    std::lock_guard<std::mutex> lock(readMutex_);
    ViUInt32 got = 0;
    const ViStatus s = ReadLocked(buffer, count, got);
    // Set on failure as well, so a caller sees how many bytes came before a time-out.
    if (returned)
        *returned = got;
    return s;
}

// Gives up what is left of the current reply: the bytes buffered here, those the transport may
// still receive, and, through abandoned_, what reaches rx_ before the next write. The caller holds
// readMutex_, which guards rx_.
void Instrument::AbandonReply()
{
    rx_.Clear();
    transport_->AbandonReply();
    abandoned_ = true;
}

// The caller holds readMutex_. Each round first takes what rx_ already has and receives only if
// that does not finish the read, so buffered data is returned without touching the connection.
ViStatus Instrument::ReadLocked(ViByte* buffer, ViUInt32 count, ViUInt32& returned, bool line)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    const Deadline deadline = IoDeadline();
    if (dropBuffered_.exchange(false))
        rx_.Clear(); // left of an abandoned reply when the next request went out
    // -1 means no termination character. With line set, a newline ends the read even if the user's
    // termination character is off or different.
    const int termChar = line ? '\n' : termCharEnabled_ ? termChar_.load() : -1;
    const ViByte endChar = static_cast<ViByte>(termChar_.load());
    std::function<bool(ViByte)> isEnd;
    // Only a serial port lets the transport decide which byte ends a message; elsewhere isEnd
    // stays empty.
    if (name_.interfaceType == VI_INTF_ASRL)
        isEnd = [this, endChar](ViByte b) { return transport_->IsEndByte(b, endChar); };
    std::size_t got = 0;
    bool received = false;
    for (;;) {
        std::size_t taken = 0;
        const RxBuffer::Stop stop = rx_.Take(buffer + got, count - got, termChar, isEnd, taken);
        got += taken;
        returned = static_cast<ViUInt32>(got);
        // END wins over the termination character and a full buffer, as VISA ranks them.
        if (stop == RxBuffer::Stop::End) {
            // Tells the transport that the reader has seen the end; HislipSession reports it to
            // the server with its next message.
            transport_->EndDelivered();
            return VI_SUCCESS;
        }
        if (stop == RxBuffer::Stop::TermChar)
            return VI_SUCCESS_TERM_CHAR;
        // More may follow: the rest of the message stays in rx_ for the next read.
        if (got == count)
            return VI_SUCCESS_MAX_CNT;
        // Input that keeps coming without an end does not stretch the time-out; what is
        // already here is still taken after it (also with a time-out of 0).
        ViStatus s = VI_ERROR_TMO;
        // At least one Receive is made even if the time-out is 0. After that the deadline decides,
        // and s keeps the time-out error when no further call is made.
        if (!received || Clock::now() < deadline)
            s = transport_->Receive(rx_, deadline);
        received = true;
        if (rx_.TakeInterrupted()) {
            // The bytes already copied are overwritten from the start of the buffer by the message
            // that follows.
            got = 0; // an interrupted message yields none of its bytes
            returned = 0;
        }
        // After a time-out the reply may still arrive late, so it is marked now. When the session
        // is closing there is no later request to protect.
        if (s == VI_ERROR_TMO && !closed_)
            AbandonReply();
        // Close sets closed_ before it aborts the transport, so any failure from then on is
        // reported as an abort instead of a lost connection.
        if (s < 0)
            return closed_ ? VI_ERROR_ABORT : s;
    }
}

ViStatus Instrument::Write(const ViByte* buffer, ViUInt32 count, ViUInt32* returned)
{
    if (returned)
        *returned = 0;
    if (buffer == nullptr && count > 0)
        return VI_ERROR_USER_BUF;
    // Separate from readMutex_, so a write can go out while another thread waits in Read.
    std::lock_guard<std::mutex> lock(writeMutex_);
    ViUInt32 written = 0;
    const ViStatus s = WriteLocked(buffer, count, written);
    if (returned)
        *returned = written;
    return s;
}

ViStatus Instrument::WriteLocked(const ViByte* buffer, ViUInt32 count, ViUInt32& returned)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    // The writer does not hold readMutex_ and so must not touch rx_. It passes the duty on through
    // dropBuffered_, and the next ReadLocked clears the buffer before taking from it.
    if (abandoned_.exchange(false))
        dropBuffered_ = true; // a new request: nothing of the abandoned reply may answer it
    WriteOptions options;
    options.sendEnd = sendEnd_;
    options.termChar = static_cast<ViByte>(termChar_.load());
    std::size_t written = 0;
    const ViStatus s = transport_->Write(buffer, count, options, IoDeadline(), written);
    returned = static_cast<ViUInt32>(written);
    return s;
}

// The caller holds writeMutex_. The text is sent as it stands, so it has to bring its own newline.
ViStatus Instrument::WriteCommand(const char* command)
{
    ViUInt32 written = 0;
    return WriteLocked(reinterpret_cast<const ViByte*>(command),
                       static_cast<ViUInt32>(std::strlen(command)), written);
}

ViStatus Instrument::Flush(ViUInt16 mask)
{
    // Refuses an empty mask, bits above the low eight, and asking for a buffer to be both flushed
    // and discarded.
    if (mask == 0 || (mask & ~0xFFu) || ((mask & VI_READ_BUF) && (mask & VI_READ_BUF_DISCARD)) ||
        ((mask & VI_WRITE_BUF) && (mask & VI_WRITE_BUF_DISCARD)) ||
        ((mask & VI_IO_IN_BUF) && (mask & VI_IO_IN_BUF_DISCARD)) ||
        ((mask & VI_IO_OUT_BUF) && (mask & VI_IO_OUT_BUF_DISCARD)))
        return VI_ERROR_INV_MASK;
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    // For the read side, flush and discard come to the same thing. readMutex_ is released at the
    // end of this block, before writeMutex_ is taken; holding both in this order could deadlock
    // with ReadStb or Clear.
    if (mask & (VI_READ_BUF | VI_READ_BUF_DISCARD | VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) {
        // The rest of the message being read is not wanted either.
        std::lock_guard<std::mutex> lock(readMutex_);
        AbandonReply();
    }
    std::lock_guard<std::mutex> lock(writeMutex_);
    return transport_->Flush(mask);
}

ViStatus Instrument::ReadStb(ViUInt16* status)
{
    if (status == nullptr)
        return VI_ERROR_USER_BUF;
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    // A socket has no status byte out of band: it is asked for, as on a serial port with
    // IEEE 488.2 strings, and its reply is a line whatever the read termination.
    const bool socket = name_.resourceClass == "SOCKET";
    if (name_.interfaceType != VI_INTF_ASRL && !socket)
        return transport_->ReadStb(*status, IoDeadline());
    // A serial port answers the query only in the IEEE 488.2 protocol mode; a socket is asked in
    // either mode.
    if (!socket && ioProtocol_ != VI_PROT_4882_STRS)
        return VI_ERROR_NSUP_OPER;
    // Both are held across query and answer, so that no other thread's request comes between them
    // and no other read takes the reply. Clear locks in the same order.
    std::lock_guard<std::mutex> w(writeMutex_);
    std::lock_guard<std::mutex> r(readMutex_);
    ViStatus s = WriteCommand("*STB?\n");
    if (s < 0)
        return s;
    char reply[64] = {};
    ViUInt32 got = 0;
    // One byte of the 64 stays free for the terminator written below, so at most 63 are read.
    s = ReadLocked(reinterpret_cast<ViByte*>(reply), sizeof reply - 1, got, socket);
    // A reply that does not end within the buffer is no status byte.
    if (s == VI_SUCCESS_MAX_CNT)
        s = VI_ERROR_IO;
    reply[got] = '\0';
    char* end = nullptr;
    const long value = s < 0 ? -1 : std::strtol(reply, &end, 10);
    // "16\n" gives 16, as strtol stops at the newline. A blank line leaves end at reply, and 70000
    // exceeds 16 bits; both are I/O errors, as is a negative number.
    if (s < 0 || end == reply || value < 0 || value > 0xFFFF) {
        // What is left of the reply never answers a later request.
        AbandonReply();
        return s < 0 ? s : VI_ERROR_IO;
    }
    *status = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

// Waits for reads and writes in progress before it clears, since it takes both mutexes.
ViStatus Instrument::Clear()
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> w(writeMutex_);
    std::lock_guard<std::mutex> r(readMutex_);
    const ViStatus s = transport_->Clear(IoDeadline());
    // Local leftovers are dropped even when the transport reports a failure, and with no old reply
    // remembered the next write has nothing to discard.
    rx_.Clear();
    abandoned_ = false;
    dropBuffered_ = false;
    if (s < 0)
        return s;
    // A serial port in 488.2 mode is also told to clear its status, and the result of that write
    // becomes the result of the call.
    if (name_.interfaceType == VI_INTF_ASRL && ioProtocol_ == VI_PROT_4882_STRS)
        return WriteCommand("*CLS\n");
    return s;
}

ViStatus Instrument::AssertTrigger(ViUInt16 protocol)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    // Keeps the trigger from landing in the middle of another thread's write.
    std::lock_guard<std::mutex> w(writeMutex_);
    if (name_.interfaceType != VI_INTF_ASRL)
        return transport_->AssertTrigger(protocol, IoDeadline());
    if (protocol != VI_TRIG_PROT_DEFAULT)
        return VI_ERROR_INV_PROT;
    // On a serial port the trigger is a text command, which only makes sense in 488.2 mode.
    if (ioProtocol_ != VI_PROT_4882_STRS)
        return VI_ERROR_NSUP_OPER;
    return WriteCommand("*TRG\n");
}

ViStatus Instrument::ControlRen(ViUInt16 mode)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    if (mode > VI_GPIB_REN_ADDRESS_GTL)
        return VI_ERROR_INV_MODE;
    // Takes neither I/O mutex, so it need not wait for a pending read; HislipSession sends it on
    // the asynchronous channel.
    return transport_->ControlRen(mode, IoDeadline());
}

ViStatus Instrument::SetAttribute(ViAttr attr, ViAttrState value)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    switch (attr) {
    case VI_ATTR_TMO_VALUE:
        // ViAttrState can be wider than the 32-bit time-out, so a larger value is refused rather
        // than cut off.
        if (value > 0xFFFFFFFFu)
            return VI_ERROR_NSUP_ATTR_STATE;
        timeout_ = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        if (value > 0xFF)
            return VI_ERROR_NSUP_ATTR_STATE;
        termChar_ = static_cast<int>(value);
        // The transport gets the effective setting, -1 while termination is off. It is passed on
        // when either the character or its enable flag changes, so the order in which a program
        // sets the two does not matter.
        transport_->SetReadTermination(termCharEnabled_ ? termChar_.load() : -1);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_SEND_END_EN:
        // Both attributes are booleans and share the range check; the conditional below picks the
        // flag to change.
        if (value > 1)
            return VI_ERROR_NSUP_ATTR_STATE;
        (attr == VI_ATTR_TERMCHAR_EN ? termCharEnabled_ : sendEnd_) = value != 0;
        transport_->SetReadTermination(termCharEnabled_ ? termChar_.load() : -1);
        return VI_SUCCESS;
    case VI_ATTR_IO_PROT:
        if (value != VI_PROT_NORMAL && value != VI_PROT_4882_STRS)
            return VI_ERROR_NSUP_ATTR_STATE;
        ioProtocol_ = static_cast<int>(value);
        return VI_SUCCESS;
    case VI_ATTR_USER_DATA:
        userData_ = value;
        return VI_SUCCESS;
    case VI_ATTR_MAX_QUEUE_LENGTH:
        return VI_SUCCESS; // handlers only: the queue is the dispatcher's, fixed in length
    // Answered here, so that these never reach the transport.
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_IMPL_VERSION:
    case VI_ATTR_RSRC_SPEC_VERSION:
    case VI_ATTR_RSRC_MANF_NAME:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_INTF_INST_NAME:
    case VI_ATTR_VYR_CONN_LOST:
        return VI_ERROR_ATTR_READONLY;
    default:
        return transport_->SetAttribute(attr, value);
    }
}

ViStatus Instrument::GetAttribute(ViAttr attr, void* value)
{
    if (value == nullptr)
        return VI_ERROR_USER_BUF;
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    switch (attr) {
    case VI_ATTR_TMO_VALUE:
        return Put<ViUInt32>(timeout_, value);
    case VI_ATTR_TERMCHAR:
        return Put<ViUInt8>(static_cast<ViUInt8>(termChar_.load()), value);
    case VI_ATTR_TERMCHAR_EN:
        return Put<ViBoolean>(termCharEnabled_ ? VI_TRUE : VI_FALSE, value);
    case VI_ATTR_SEND_END_EN:
        return Put<ViBoolean>(sendEnd_ ? VI_TRUE : VI_FALSE, value);
    case VI_ATTR_IO_PROT:
        return Put<ViUInt16>(static_cast<ViUInt16>(ioProtocol_.load()), value);
    case VI_ATTR_USER_DATA:
        return Put<ViUInt64>(userData_, value);
    case VI_ATTR_MAX_QUEUE_LENGTH:
        return Put<ViUInt32>(kMaxQueue, value);
    case VI_ATTR_RSRC_CLASS:
        return PutString(name_.resourceClass, value);
    case VI_ATTR_RSRC_NAME:
        return PutString(name_.canonical, value);
    case VI_ATTR_RSRC_IMPL_VERSION:
        return Put<ViUInt32>(kImplementationVersion, value);
    case VI_ATTR_RSRC_SPEC_VERSION:
        return Put<ViUInt32>(kSpecVersion, value);
    case VI_ATTR_RSRC_MANF_NAME:
        return PutString("Torlan VISA for Linux", value);
    case VI_ATTR_INTF_TYPE:
        return Put<ViUInt16>(name_.interfaceType, value);
    case VI_ATTR_INTF_NUM:
        return Put<ViUInt16>(name_.board, value);
    case VI_ATTR_INTF_INST_NAME:
        return PutString(name_.interfaceName, value);
    case VI_ATTR_VYR_CONN_LOST:
        // Asked of the transport each time, so the value is current when read.
        return Put<ViBoolean>(transport_->PeerGone() ? VI_TRUE : VI_FALSE, value);
    // The sum of what the transport has waiting and what rx_ has already taken from it: 10 and 5
    // give 15. rx_ may only be looked at under readMutex_.
    case VI_ATTR_ASRL_AVAIL_NUM: {
        ViUInt32 pending = 0;
        const ViStatus s = transport_->GetAttribute(attr, &pending);
        if (s < 0)
            return s;
        std::lock_guard<std::mutex> lock(readMutex_);
        return Put<ViUInt32>(pending + static_cast<ViUInt32>(rx_.Size()), value);
    }
    default:
        return transport_->GetAttribute(attr, value);
    }
}

ViStatus Instrument::InstallHandler(ViEventType type, ViHndlr handler, ViAddr user)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    if (!Supported(type))
        return VI_ERROR_INV_EVENT;
    if (handler == nullptr)
        return VI_ERROR_INV_HNDLR_REF;
    std::lock_guard<std::mutex> lock(eventMutex_);
    // The number identifies this registration. The same function and user value may be installed
    // twice, and each gets its own number, which Runs and WaitFor use to tell them apart.
    handlers_.push_back({type, handler, user, ++installed_});
    return VI_SUCCESS;
}

ViStatus Instrument::UninstallHandler(ViEventType type, ViHndlr handler, ViAddr user)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    if (!Supported(type))
        return VI_ERROR_INV_EVENT;
    std::vector<std::uint64_t> removed;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        // Handlers to keep move to the front in their old order, which ChainOf relies on.
        // VI_ANY_HNDLR removes all handlers of the type; otherwise function and user value must
        // both match.
        const auto gone =
            std::stable_partition(handlers_.begin(), handlers_.end(), [&](const Handler& h) {
                return h.type != type ||
                       (handler != VI_ANY_HNDLR && (h.function != handler || h.user != user));
            });
        // The numbers are saved before the entries are erased, because the wait below needs to
        // know whose runs to wait for.
        for (auto it = gone; it != handlers_.end(); ++it)
            removed.push_back(it->number);
        handlers_.erase(gone, handlers_.end());
    }
    if (removed.empty())
        return VI_ERROR_INV_HNDLR_REF;
    // Runs of the other handlers go on: a run that has yet to reach one removed skips it.
    WaitFor(type, std::move(removed), "viUninstallHandler");
    return VI_SUCCESS;
}

ViStatus Instrument::EnableEvent(ViEventType type, ViUInt16 mechanism)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    if (!Known(type) || type == VI_ALL_ENABLED_EVENTS)
        return VI_ERROR_INV_EVENT;
    if (!Supported(type))
        return VI_ERROR_INV_EVENT;
    // Queueing and suspended handlers are known mechanisms that are not offered here, hence a
    // different error from that for an unknown value.
    if (mechanism == VI_QUEUE || mechanism == VI_SUSPEND_HNDLR)
        return VI_ERROR_NSUP_MECH;
    if (mechanism != VI_HNDLR)
        return VI_ERROR_INV_MECH;
    std::unique_lock<std::mutex> lock(eventMutex_);
    // Without a handler an event would have nowhere to go, so InstallHandler has to come first.
    if (std::none_of(handlers_.begin(), handlers_.end(),
                     [&](const Handler& h) { return h.type == type; }))
        return VI_ERROR_HNDLR_NINSTALLED;
    bool& flag = type == VI_EVENT_SERVICE_REQ ? serviceRequestEnabled_ : exceptionEnabled_;
    if (flag)
        return VI_SUCCESS_EVENT_EN;
    flag = true;
    if (type != VI_EVENT_SERVICE_REQ)
        return VI_SUCCESS; // exception handlers run on the failing call's thread
    // Started on the first enabling and kept until the session closes; disabling and enabling
    // again reuses it. The thread holds a shared reference, so the session cannot vanish under it.
    if (!dispatcher_.joinable()) {
        auto self = shared_from_this();
        dispatcher_ = std::thread([self] { self->Dispatch(); });
        dispatcherId_ = dispatcher_.get_id();
    }
    lock.unlock(); // the sink's lock comes before the event lock (see Post)
    // The transport belongs to this object, so a shared reference in its sink would form a cycle
    // and keep the session alive. A request that arrives after the last reference is gone is
    // ignored.
    std::weak_ptr<Instrument> weak = shared_from_this();
    transport_->SetServiceRequestSink([weak] {
        if (auto self = weak.lock())
            self->Post();
    });
    return VI_SUCCESS;
}

ViStatus Instrument::DisableEvent(ViEventType type, ViUInt16 mechanism)
{
    if (closed_)
        return VI_ERROR_INV_OBJECT;
    if (type != VI_ALL_ENABLED_EVENTS && !Known(type))
        return VI_ERROR_INV_EVENT;
    if (mechanism != VI_HNDLR && mechanism != VI_ALL_MECH && mechanism != VI_QUEUE &&
        mechanism != VI_SUSPEND_HNDLR)
        return VI_ERROR_INV_MECH;
    // Stays false when the event was already off or the mechanism is one that is never on, and the
    // call then answers VI_SUCCESS_EVENT_DIS.
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        for (ViEventType t : {ViEventType(VI_EVENT_SERVICE_REQ), ViEventType(VI_EVENT_EXCEPTION)}) {
            if (type != VI_ALL_ENABLED_EVENTS && type != t)
                continue;
            bool& flag = t == VI_EVENT_SERVICE_REQ ? serviceRequestEnabled_ : exceptionEnabled_;
            if (flag && (mechanism == VI_HNDLR || mechanism == VI_ALL_MECH)) {
                flag = false;
                changed = true;
            }
        }
        // Requests not yet dispatched are forgotten, so they do not surface when the event is
        // enabled again.
        if (!serviceRequestEnabled_)
            queued_ = 0;
    }
    WaitFor(type == VI_ALL_ENABLED_EVENTS ? 0 : type, {}, "viDisableEvent");
    return changed ? VI_SUCCESS : VI_SUCCESS_EVENT_DIS;
}

// Call without eventMutex_: a running chain takes it before each handler, so waiting with it held
// could block the run being waited for.
void Instrument::WaitFor(ViEventType type, std::vector<std::uint64_t> handlers,
                         const char* operation)
{
    HandlerRuns::Scope scope;
    scope.session = this;
    scope.type = type;
    scope.handlers = std::move(handlers);
    char what[96];
    std::snprintf(what, sizeof what, "%s of session 0x%lx", operation,
                  static_cast<unsigned long>(handle));
    HandlerRuns::WaitFor(scope, what);
}

// The caller holds eventMutex_. Chains are copies, so RunChain asks this before each handler to
// learn whether it was removed, disabled or stopped in the meantime. Comparing numbers keeps a
// reinstalled handler from being taken for its predecessor.
bool Instrument::Runs(const Handler& handler) const
{
    if (stopping_ ||
        !(handler.type == VI_EVENT_SERVICE_REQ ? serviceRequestEnabled_ : exceptionEnabled_))
        return false;
    return std::any_of(handlers_.begin(), handlers_.end(),
                       [&](const Handler& h) { return h.number == handler.number; });
}

// Newest first: handlers installed as 1, 2, 3 run as 3, 2, 1. The copy lets them run without
// eventMutex_, which the caller holds only for this call.
std::vector<Instrument::Handler> Instrument::ChainOf(ViEventType type) const
{
    std::vector<Handler> chain;
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
        if (it->type == type)
            chain.push_back(*it);
    return chain;
}

namespace {

/// An event context's handle, valid while the handlers run (also when one throws).
class EventHandle
{
public:
    EventHandle(ViEventType type, ViStatus status, const char* operation)
        : handle(Register(type, status, operation))
    {
    }
    ~EventHandle() { UnregisterObject(handle); }
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    const ViEvent handle;

private:
    static ViEvent Register(ViEventType type, ViStatus status, const char* operation)
    {
        auto context = std::make_shared<EventContext>();
        context->type = type;
        context->status = status;
        context->operation = operation;
        return RegisterObject(context);
    }
};

} // namespace

// Called without eventMutex_. Each handler is called unlocked, so it may itself install, remove or
// disable handlers. All handlers of a chain see the same event context.
void Instrument::RunChain(const std::vector<Handler>& chain, ViEventType type, ViStatus status,
                          const char* operation)
{
    const EventHandle context(type, status, operation);
    for (const Handler& h : chain) {
        // Marks the run until the end of this loop pass. It is set under the same lock as the Runs
        // check; with a gap between them, UninstallHandler could remove the handler, find no run
        // to wait for and return just before the call.
        std::optional<HandlerRuns::Inside> inside;
        {
            std::lock_guard<std::mutex> lock(eventMutex_);
            if (!Runs(h))
                continue;
            inside.emplace(this, type, h.number);
        }
        // This result keeps the older handlers in the chain from being called.
        if (h.function(handle, type, context.handle, h.user) == VI_SUCCESS_NCHAIN)
            break;
    }
}

// Returns the status unchanged, so it can wrap the result of a call. Warnings and successes pass
// straight through; a failure runs the exception handlers before the caller gets it.
ViStatus Instrument::Report(ViStatus status, const char* operation)
{
    if (status >= 0)
        return status;
    std::vector<Handler> chain;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        if (stopping_ || !exceptionEnabled_)
            return status;
        chain = ChainOf(VI_EVENT_EXCEPTION);
    }
    RunChain(chain, VI_EVENT_EXCEPTION, status, operation);
    return status;
}

// Only counts and wakes. Handlers run on the dispatcher, because one that calls ReadStb waits for
// an answer which, with HiSLIP, the thread reading the asynchronous channel has to deliver.
void Instrument::Post()
{
    std::lock_guard<std::mutex> lock(eventMutex_);
    // With 50 requests waiting, a further one is dropped.
    if (stopping_ || !serviceRequestEnabled_ || queued_ >= kMaxQueue)
        return;
    ++queued_;
    eventChanged_.notify_all();
}

void Instrument::Dispatch()
{
    std::unique_lock<std::mutex> lock(eventMutex_);
    for (;;) {
        // The condition is tested before sleeping, so requests counted while a chain was running
        // are handled without a new wake-up.
        eventChanged_.wait(lock, [&] { return stopping_ || queued_ > 0; });
        // Stopping wins over requests still queued.
        if (stopping_)
            return;
        --queued_;
        if (!serviceRequestEnabled_)
            continue;
        const std::vector<Handler> chain = ChainOf(VI_EVENT_SERVICE_REQ);
        // RunChain takes this mutex for each handler, and Post must be able to count while
        // handlers run.
        lock.unlock();
        RunChain(chain, VI_EVENT_SERVICE_REQ, VI_SUCCESS, "");
        lock.lock();
    }
}

void Instrument::Close()
{
    // Only the first call does the work; a second one, also from within a handler, returns at
    // once. From here on new operations are refused.
    if (closed_.exchange(true))
        return;
    // Done before eventMutex_ is taken, because the sink's lock comes first, as in EnableEvent.
    transport_->SetServiceRequestSink({});
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        // Set under the lock, so the dispatcher cannot miss it between its test and its sleep, and
        // a chain under way stops before its next handler.
        stopping_ = true;
        serviceRequestEnabled_ = exceptionEnabled_ = false;
        queued_ = 0;
        eventChanged_.notify_all();
    }
    // Pending I/O fails now, also a handler's, so that the wait below waits for no time-out.
    transport_->Abort();
    WaitFor(0, {}, "viClose");
    if (dispatcher_.joinable()) {
        // Still inside a handler only when it waits for this thread, or this thread runs
        // one of the session: it ends by itself, holding the session.
        if (std::this_thread::get_id() == dispatcherId_ ||
            HandlerRuns::IsInside(this, dispatcherId_))
            dispatcher_.detach();
        else
            dispatcher_.join();
    }
}

} // namespace Vyr::Visa
