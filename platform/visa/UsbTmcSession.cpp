#include "platform/visa/UsbTmcSession.h"

#include "platform/os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Vyr::Visa {

using namespace UsbTmc;

namespace {

/// The driver refuses shorter time-outs.
constexpr std::uint32_t kMinDriverTimeoutMs = 100;
/// The first driver version with raw transfers.
constexpr std::uint32_t kRawApiVersion = 2;

ViStatus IoctlStatus(int result)
{
    if (result == 0)
        return VI_SUCCESS;
    switch (errno) {
    case ETIMEDOUT:
        return VI_ERROR_TMO;
    case ENODEV:
    case ESHUTDOWN:
        return VI_ERROR_CONN_LOST;
    case ENOTTY:
    case EINVAL:
    case EPERM:
        return VI_ERROR_NSUP_OPER;
    case ECANCELED:
        return VI_ERROR_ABORT;
    default:
        return VI_ERROR_IO;
    }
}

} // namespace

ViStatus UsbTmcSession::Open(const UsbTmcDevice& device, std::unique_ptr<Session>& out)
{
    Platform::Descriptor node(::open(device.devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!node.Valid())
        return errno == EBUSY ? VI_ERROR_RSRC_BUSY : VI_ERROR_RSRC_NFOUND;
    const int fd = node.Get();
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return VI_ERROR_RSRC_NFOUND;
    std::uint32_t version = 0;
    const bool kernel = ::ioctl(fd, USBTMC_IOCTL_API_VERSION, &version) == 0;
    if (kernel && version < kRawApiVersion) {
        Platform::DebugOutput("VISA: " + device.devicePath +
                              ": the usbtmc driver is too old for raw transfers\n");
        return VI_ERROR_RSRC_NFOUND;
    }
    if (!kernel)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<UsbTmcSession> s(new UsbTmcSession(std::move(node), kernel, device));
    if (!s->waker_.Valid())
        return VI_ERROR_SYSTEM_ERROR;
    if (kernel) {
        s->transfer_.resize(TransferLength(kMaxTransfer));
        UsbTmcSession* raw = s.get();
        s->serviceRequests_ = std::thread([raw] { raw->ServeServiceRequests(); });
    }
    out = std::move(s);
    return VI_SUCCESS;
}

UsbTmcSession::UsbTmcSession(Platform::Descriptor fd, bool kernel, UsbTmcDevice device)
    : fd_(std::move(fd)), kernel_(kernel), device_(std::move(device))
{
}

UsbTmcSession::~UsbTmcSession()
{
    Abort();
    if (serviceRequests_.joinable())
        serviceRequests_.join();
}

std::uint8_t UsbTmcSession::TakeTag()
{
    std::lock_guard<std::mutex> lock(tagMutex_);
    tag_ = NextTag(tag_);
    return tag_;
}

bool UsbTmcSession::DriverTimeout(Deadline deadline)
{
    const std::uint32_t left = MillisecondsLeft(deadline);
    if (left == 0)
        return false;
    std::uint32_t ms = std::max(left, kMinDriverTimeoutMs);
    ::ioctl(fd_.Get(), USBTMC_IOCTL_SET_TIMEOUT, &ms);
    return true;
}

ViStatus UsbTmcSession::SendTransfer(const std::vector<std::uint8_t>& transfer, Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    if (broken_)
        return VI_ERROR_CONN_LOST;
    if (kernel_) {
        if (!DriverTimeout(deadline))
            return VI_ERROR_TMO;
        usbtmc_message m{};
        m.transfer_size = static_cast<__u32>(transfer.size());
        m.message = const_cast<std::uint8_t*>(transfer.data());
        const ViStatus s = IoctlStatus(::ioctl(fd_.Get(), USBTMC_IOCTL_WRITE, &m));
        if (s == VI_ERROR_TMO)
            ::ioctl(fd_.Get(), USBTMC_IOCTL_ABORT_BULK_OUT); // the device drops the rest
        return s < 0 && aborted_ ? VI_ERROR_ABORT : s;
    }
    std::size_t done = 0;
    while (done < transfer.size()) {
        if (aborted_)
            return VI_ERROR_ABORT;
        const ssize_t n = ::write(fd_.Get(), transfer.data() + done, transfer.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            broken_ = true;
            return VI_ERROR_CONN_LOST;
        }
        if (WaitWithWake(fd_.Get(), POLLOUT, waker_, deadline) == WakeWait::Timeout) {
            if (done > 0)
                broken_ = true; // half a transfer cannot be taken back
            return VI_ERROR_TMO;
        }
    }
    return VI_SUCCESS;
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
        h.attributes = written + n == count && options.sendEnd ? kEndOfMessage : 0;
        std::vector<std::uint8_t> transfer(TransferLength(n), 0);
        EncodeHeader(h, transfer.data());
        std::memcpy(transfer.data() + kHeaderSize, data + written, n);
        const ViStatus s = SendTransfer(transfer, deadline);
        if (s < 0)
            return s;
        written += n;
    }
    return VI_SUCCESS;
}

ViStatus UsbTmcSession::Fill(std::size_t count, Deadline deadline)
{
    while (in_.size() < count) {
        if (aborted_)
            return VI_ERROR_ABORT;
        std::uint8_t chunk[65536];
        const ssize_t n = ::read(fd_.Get(), chunk, std::min(sizeof chunk, count - in_.size()));
        if (n > 0) {
            in_.insert(in_.end(), chunk, chunk + n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            broken_ = true; // the device is gone (a pseudo-terminal without its other side)
            return VI_ERROR_CONN_LOST;
        }
        if (errno == EINTR)
            continue;
        short revents = 0;
        const WakeWait w = WaitWithWake(fd_.Get(), POLLIN, waker_, deadline, &revents);
        if (w == WakeWait::Timeout)
            return VI_ERROR_TMO;
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) {
            broken_ = true;
            return VI_ERROR_CONN_LOST;
        }
    }
    return VI_SUCCESS;
}

ViStatus UsbTmcSession::ReceiveAnswer(std::uint8_t tag, Deadline deadline, RxBuffer& rx)
{
    for (;;) {
        Header h;
        const std::uint8_t* payload = nullptr;
        std::size_t consumed = 0;
        if (kernel_) {
            // One transfer, in as many reads as the device splits it into.
            std::size_t have = 0;
            do {
                if (!DriverTimeout(deadline))
                    return VI_ERROR_TMO;
                usbtmc_message m{};
                m.transfer_size = static_cast<__u32>(transfer_.size() - have);
                m.message = transfer_.data() + have;
                const ViStatus s = IoctlStatus(::ioctl(fd_.Get(), USBTMC_IOCTL_READ, &m));
                if (s < 0)
                    return s;
                if (m.transferred == 0 || m.transferred > transfer_.size() - have)
                    return VI_ERROR_IO;
                have += m.transferred;
                if (have >= kHeaderSize &&
                    (!DecodeHeader(transfer_.data(), h) || h.messageId != DevDepMsgIn ||
                     h.transferSize > kMaxTransfer))
                    return VI_ERROR_IO; // the driver's abort calls bring the device back
            } while (have < kHeaderSize || have < kHeaderSize + h.transferSize);
            payload = transfer_.data() + kHeaderSize;
        } else {
            ViStatus s = Fill(kHeaderSize, deadline);
            if (s < 0)
                return s;
            if (!DecodeHeader(in_.data(), h) || h.messageId != DevDepMsgIn ||
                h.transferSize > kMaxTransfer) {
                broken_ = true; // a stream out of step cannot be read on
                return VI_ERROR_IO;
            }
            consumed = TransferLength(h.transferSize);
            s = Fill(consumed, deadline);
            if (s < 0)
                return s; // what came of the transfer stays for the next read
            payload = in_.data() + kHeaderSize;
        }
        const bool ours = h.tag == tag;
        if (ours) {
            rx.Append(payload, h.transferSize);
            if (h.attributes & kEndOfMessage)
                rx.MarkEnd();
        }
        if (consumed > 0)
            in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(consumed));
        if (ours)
            return VI_SUCCESS;
        // The late answer to a request that timed out: dropped.
    }
}

ViStatus UsbTmcSession::Receive(RxBuffer& rx, Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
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
    if (s == VI_ERROR_TMO && kernel_)
        ::ioctl(fd_.Get(), USBTMC_IOCTL_ABORT_BULK_IN); // the device drops the answer it owes
    return s < 0 && aborted_ ? VI_ERROR_ABORT : s;
}

void UsbTmcSession::AbandonReply()
{
    if (kernel_)
        ::ioctl(fd_.Get(), USBTMC_IOCTL_ABORT_BULK_IN);
}

ViStatus UsbTmcSession::ReadStb(ViUInt16& stb, Deadline deadline)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    if (!kernel_)
        return VI_ERROR_NSUP_OPER;
    if (!DriverTimeout(deadline))
        return VI_ERROR_TMO;
    unsigned char value = 0;
    const ViStatus s = IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_READ_STB, &value));
    {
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
    if (!kernel_)
        return VI_ERROR_NSUP_OPER;
    if (!DriverTimeout(deadline))
        return VI_ERROR_TMO;
    return IoctlStatus(::ioctl(fd_.Get(), USBTMC_IOCTL_CLEAR));
}

ViStatus UsbTmcSession::AssertTrigger(ViUInt16 protocol, Deadline deadline)
{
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
    if (!kernel_)
        return VI_ERROR_NSUP_OPER;
    if (!DriverTimeout(deadline))
        return VI_ERROR_TMO;
    // USB488 has REN, go-to-local and local lockout; addressing is implied.
    unsigned char on = 1, off = 0;
    switch (mode) {
    case VI_GPIB_REN_DEASSERT:
        return IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_REN_CONTROL, &off));
    case VI_GPIB_REN_DEASSERT_GTL: {
        const ViStatus s = IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_GOTO_LOCAL));
        return s < 0 ? s : IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_REN_CONTROL, &off));
    }
    case VI_GPIB_REN_ADDRESS_GTL:
        return IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_GOTO_LOCAL));
    case VI_GPIB_REN_ASSERT_LLO:
    case VI_GPIB_REN_ASSERT_ADDRESS_LLO: {
        const ViStatus s = IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_REN_CONTROL, &on));
        return s < 0 ? s : IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_LOCAL_LOCKOUT));
    }
    default: // assert, assert and address
        return IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_REN_CONTROL, &on));
    }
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
    if (aborted_.exchange(true))
        return;
    if (kernel_)
        ::ioctl(fd_.Get(), USBTMC_IOCTL_CANCEL_IO); // wakes a call waiting on the device
    waker_.Wake();
    stbRead_.notify_all();
}

void UsbTmcSession::ServeServiceRequests()
{
    // The driver raises the poll priority event while a service request is unread; one
    // is reported until the status byte is read, or again a second later.
    while (!aborted_) {
        short revents = 0;
        if (WaitWithWake(fd_.Get(), POLLPRI, waker_, Deadline::max(), &revents) !=
                WakeWait::Ready ||
            (revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
        if (!(revents & POLLPRI))
            continue;
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(stbMutex_);
            seen = stbReads_;
        }
        RaiseServiceRequest();
        std::unique_lock<std::mutex> lock(stbMutex_);
        stbRead_.wait_for(lock, std::chrono::seconds(1),
                          [&] { return aborted_ || stbReads_ != seen; });
    }
}

} // namespace Vyr::Visa
