/*
 * Turns reads and writes into tagged bulk messages: a write is split into transfers, while a read
 * sends a request and waits for the transfer with the same tag. Status, clear and remote/local
 * requests go to the node directly. If the node reports service requests, a thread started by Open
 * raises them and then pauses until ReadStb has counted another status read. Abort is final: it
 * sets a flag that transfers and control requests check, then wakes the waits, and the destructor
 * relies on it to end the thread.
 */
#include "platform/visa/UsbTmcSession.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vyr::Visa {

using namespace UsbTmc;

ViStatus UsbTmcSession::Open(const UsbTmcDevice& device, std::unique_ptr<Session>& out)
{
    std::unique_ptr<UsbTmcSession> s(new UsbTmcSession(device));
    if (!s->waker_.Valid())
        return VI_ERROR_SYSTEM_ERROR;
    const ViStatus opened = UsbTmcNode::Open(device.devicePath, s->waker_, s->node_);
    if (opened < 0)
        return opened;
    // The thread starts last because it uses node_ and waker_ at once. Its raw pointer stays good
    // when s moves into out, since only ownership moves, and the destructor joins the thread
    // before the members go.
    if (s->node_->HasServiceRequests()) {
        UsbTmcSession* raw = s.get();
        s->serviceRequests_ = std::thread([raw] { raw->ServeServiceRequests(); });
    }
    out = std::move(s);
    return VI_SUCCESS;
}

UsbTmcSession::~UsbTmcSession()
{
    // Without the abort, the join could wait forever on a thread that is waiting for a service
    // request. After a failed Open there is no thread to join.
    Abort();
    if (serviceRequests_.joinable())
        serviceRequests_.join();
}

// Writes, read requests and triggers share one tag sequence; the lock keeps two threads from
// taking the same tag.
std::uint8_t UsbTmcSession::TakeTag()
{
    std::lock_guard<std::mutex> lock(tagMutex_);
    tag_ = NextTag(tag_);
    return tag_;
}

ViStatus UsbTmcSession::SendTransfer(const std::vector<std::uint8_t>& transfer, Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    return node_->Send(transfer, deadline);
}

ViStatus UsbTmcSession::Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                              Deadline deadline, std::size_t& written)
{
    written = 0;
    // A DEV_DEP_MSG_OUT carries at least one byte: an empty write sends nothing.
    while (written < count) {
        const std::size_t n = std::min<std::size_t>(kMaxTransfer, count - written);
        Header h;
        h.messageId = DevDepMsgOut;
        h.tag = TakeTag();
        h.transferSize = static_cast<std::uint32_t>(n);
        // Only the last transfer may end the message. With kMaxTransfer + 10 bytes, the first
        // transfer carries kMaxTransfer without the flag, and the second carries 10 with it if
        // sendEnd is set.
        h.attributes = written + n == count && options.sendEnd ? kEndOfMessage : 0;
        std::vector<std::uint8_t> transfer(TransferLength(n), 0);
        EncodeHeader(h, transfer.data());
        std::memcpy(transfer.data() + kHeaderSize, data + written, n);
        const ViStatus s = SendTransfer(transfer, deadline);
        if (s < 0)
            return s;
        // Counted only after the send succeeded, so after an error written holds the payload of
        // the completed transfers.
        written += n;
    }
    return VI_SUCCESS;
}

// Takes exactly one matching transfer. Older answers do not extend the wait, as each pass uses the
// same deadline.
ViStatus UsbTmcSession::ReceiveAnswer(std::uint8_t tag, Deadline deadline, RxBuffer& rx)
{
    for (;;) {
        Header h;
        const std::uint8_t* payload = nullptr;
        const ViStatus s = node_->ReceiveTransfer(deadline, h, payload);
        if (s < 0)
            return s;
        const bool ours = h.tag == tag;
        if (ours) {
            rx.Append(payload, h.transferSize);
            if (h.attributes & kEndOfMessage)
                rx.MarkEnd();
        }
        // Release ends the life of payload, so it must follow the Append; dropped answers are
        // released too.
        node_->Release();
        if (ours)
            return VI_SUCCESS;
        // The late answer to a request that timed out: dropped.
    }
}

ViStatus UsbTmcSession::Receive(RxBuffer& rx, Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    // Read once, because SetReadTermination may change it meanwhile; the flag and the character in
    // the header must come from the same value.
    const int term = termChar_;
    Header h;
    h.messageId = RequestDevDepMsgIn;
    h.tag = TakeTag();
    h.transferSize = kMaxTransfer;
    h.attributes = term >= 0 ? kTermCharEnabled : 0;
    h.termChar = static_cast<std::uint8_t>(term >= 0 ? term : 0);
    std::vector<std::uint8_t> request(kHeaderSize);
    EncodeHeader(h, request.data());
    ViStatus s = SendTransfer(request, deadline);
    if (s < 0)
        return s;
    s = ReceiveAnswer(h.tag, deadline, rx);
    if (s == VI_ERROR_TMO)
        node_->AbortIn(); // the device drops the answer it owes
    // An abort makes the pending node call fail with some other error, which is reported as
    // VI_ERROR_ABORT. An answer that arrived whole still counts as success.
    return s < 0 && aborted_ ? VI_ERROR_ABORT : s;
}

void UsbTmcSession::AbandonReply()
{
    node_->AbortIn();
}

ViStatus UsbTmcSession::ReadStb(ViUInt16& stb, Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    std::uint8_t value = 0;
    const ViStatus s = node_->ReadStb(value, deadline);
    {
        // Failed reads count as well, so the service request thread is released either way. The
        // lock keeps the change from slipping in between that thread's check and its sleep.
        std::lock_guard<std::mutex> lock(stbMutex_);
        ++stbReads_;
    }
    stbRead_.notify_all();
    if (s < 0)
        return s;
    stb = value;
    return VI_SUCCESS;
}

ViStatus UsbTmcSession::Clear(Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    return node_->Clear(deadline);
}

ViStatus UsbTmcSession::AssertTrigger(ViUInt16 protocol, Deadline deadline)
{
    // The protocol is checked before a tag is taken; SendTransfer makes the abort check. The
    // message is a header without payload.
    if (protocol != VI_TRIG_PROT_DEFAULT)
        return VI_ERROR_INV_PROT;
    Header h;
    h.messageId = Trigger;
    h.tag = TakeTag();
    std::vector<std::uint8_t> transfer(kHeaderSize);
    EncodeHeader(h, transfer.data());
    return SendTransfer(transfer, deadline);
}

ViStatus UsbTmcSession::ControlRen(ViUInt16 mode, Deadline deadline)
{
    if (mode > VI_GPIB_REN_ADDRESS_GTL)
        return VI_ERROR_INV_MODE;
    if (aborted_)
        return VI_ERROR_ABORT;
    return node_->ControlRen(mode, deadline);
}

ViStatus UsbTmcSession::Flush(ViUInt16)
{
    return VI_SUCCESS; // every transfer goes out whole
}

ViStatus UsbTmcSession::SetAttribute(ViAttr attr, ViAttrState)
{
    switch (attr) {
    case VI_ATTR_MANF_ID:
    case VI_ATTR_MODEL_CODE:
    case VI_ATTR_MANF_NAME:
    case VI_ATTR_MODEL_NAME:
    case VI_ATTR_USB_SERIAL_NUM:
    case VI_ATTR_USB_INTFC_NUM:
        return VI_ERROR_ATTR_READONLY;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

// The caller's storage must fit the attribute: ViUInt16 for the two ids, ViInt16 for the interface
// number, a character buffer for the texts.
ViStatus UsbTmcSession::GetAttribute(ViAttr attr, void* value)
{
    switch (attr) {
    case VI_ATTR_MANF_ID:
        *static_cast<ViUInt16*>(value) = device_.vendor;
        return VI_SUCCESS;
    case VI_ATTR_MODEL_CODE:
        *static_cast<ViUInt16*>(value) = device_.product;
        return VI_SUCCESS;
    case VI_ATTR_MANF_NAME:
        return PutString(device_.manufacturer, value);
    case VI_ATTR_MODEL_NAME:
        return PutString(device_.model, value);
    case VI_ATTR_USB_SERIAL_NUM:
        return PutString(device_.serial, value);
    case VI_ATTR_USB_INTFC_NUM:
        *static_cast<ViInt16*>(value) = static_cast<ViInt16>(device_.interfaceNumber);
        return VI_SUCCESS;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

void UsbTmcSession::Abort()
{
    // Only the first call does the work. node_ is still null when Open gave up before it had a
    // node.
    if (aborted_.exchange(true))
        return;
    if (node_)
        node_->Cancel();
    waker_.Wake();
    stbRead_.notify_all();
}

void UsbTmcSession::ServeServiceRequests()
{
    // One is reported until the status byte is read, or again a second later.
    while (!aborted_) {
        // False means an abort or a failed node; either way the thread ends and no further service
        // requests are reported.
        if (!node_->WaitServiceRequest(waker_))
            return;
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(stbMutex_);
            // The count is taken before the request is raised, so a status read made by the
            // handler itself is noticed: seen is 4, the handler's read makes it 5, and the wait
            // below ends at once.
            seen = stbReads_;
        }
        RaiseServiceRequest();
        std::unique_lock<std::mutex> lock(stbMutex_);
        stbRead_.wait_for(lock, std::chrono::seconds(1),
                          [&] { return aborted_ || stbReads_ != seen; });
    }
}

} // namespace Vyr::Visa
