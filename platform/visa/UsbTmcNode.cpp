#include "platform/visa/UsbTmcNode.h"

#include "platform/os.h"
#include "platform/visa/Session.h"

#include <algorithm>
#include <cerrno>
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

/// A header that may begin the answer to a REQUEST_DEV_DEP_MSG_IN.
bool IsAnswer(const std::uint8_t* bytes, Header& header)
{
    return DecodeHeader(bytes, header) && header.messageId == DevDepMsgIn &&
           header.transferSize <= kMaxTransfer;
}

/// A node of the usbtmc driver: every transfer is one raw transfer call.
class KernelNode : public UsbTmcNode
{
public:
    explicit KernelNode(Platform::Descriptor fd)
        : fd_(std::move(fd)), transfer_(TransferLength(kMaxTransfer))
    {
    }

    ViStatus Send(const std::vector<std::uint8_t>& transfer, Deadline deadline) override
    {
        if (!DriverTimeout(deadline))
            return VI_ERROR_TMO;
        usbtmc_message m{};
        m.transfer_size = static_cast<__u32>(transfer.size());
        m.message = const_cast<std::uint8_t*>(transfer.data());
        const ViStatus s = IoctlStatus(::ioctl(fd_.Get(), USBTMC_IOCTL_WRITE, &m));
        if (s == VI_ERROR_TMO)
            ::ioctl(fd_.Get(), USBTMC_IOCTL_ABORT_BULK_OUT); // the device drops the rest
        return s < 0 && cancelled_ ? VI_ERROR_ABORT : s;
    }

    ViStatus ReceiveTransfer(Deadline deadline, Header& h, const std::uint8_t*& payload) override
    {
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
            if (have >= kHeaderSize && !IsAnswer(transfer_.data(), h))
                return VI_ERROR_IO; // the driver's abort calls bring the device back
        } while (have < kHeaderSize || have < kHeaderSize + h.transferSize);
        payload = transfer_.data() + kHeaderSize;
        return VI_SUCCESS;
    }

    void AbortIn() override { ::ioctl(fd_.Get(), USBTMC_IOCTL_ABORT_BULK_IN); }

    ViStatus ReadStb(std::uint8_t& stb, Deadline deadline) override
    {
        if (!DriverTimeout(deadline))
            return VI_ERROR_TMO;
        unsigned char value = 0;
        const ViStatus s = IoctlStatus(::ioctl(fd_.Get(), USBTMC488_IOCTL_READ_STB, &value));
        stb = value;
        return s;
    }

    ViStatus Clear(Deadline deadline) override
    {
        if (!DriverTimeout(deadline))
            return VI_ERROR_TMO;
        return IoctlStatus(::ioctl(fd_.Get(), USBTMC_IOCTL_CLEAR));
    }

    ViStatus ControlRen(ViUInt16 mode, Deadline deadline) override
    {
        if (!DriverTimeout(deadline))
            return VI_ERROR_TMO;
        // USB488 has REN, go-to-local and local lockout; addressing is implied.
        const int fd = fd_.Get();
        unsigned char on = 1, off = 0;
        switch (mode) {
        case VI_GPIB_REN_DEASSERT:
            return IoctlStatus(::ioctl(fd, USBTMC488_IOCTL_REN_CONTROL, &off));
        case VI_GPIB_REN_DEASSERT_GTL: {
            const ViStatus s = IoctlStatus(::ioctl(fd, USBTMC488_IOCTL_GOTO_LOCAL));
            return s < 0 ? s : IoctlStatus(::ioctl(fd, USBTMC488_IOCTL_REN_CONTROL, &off));
        }
        case VI_GPIB_REN_ADDRESS_GTL:
            return IoctlStatus(::ioctl(fd, USBTMC488_IOCTL_GOTO_LOCAL));
        case VI_GPIB_REN_ASSERT_LLO:
        case VI_GPIB_REN_ASSERT_ADDRESS_LLO: {
            const ViStatus s = IoctlStatus(::ioctl(fd, USBTMC488_IOCTL_REN_CONTROL, &on));
            return s < 0 ? s : IoctlStatus(::ioctl(fd, USBTMC488_IOCTL_LOCAL_LOCKOUT));
        }
        default: // assert, assert and address
            return IoctlStatus(::ioctl(fd, USBTMC488_IOCTL_REN_CONTROL, &on));
        }
    }

    bool HasServiceRequests() const override { return true; }

    bool WaitServiceRequest(const Platform::Waker& waker) override
    {
        // The driver raises the poll priority event while a service request is unread.
        for (;;) {
            short revents = 0;
            if (WaitWithWake(fd_.Get(), POLLPRI, waker, Deadline::max(), &revents) !=
                    WakeWait::Ready ||
                (revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            if (revents & POLLPRI)
                return true;
        }
    }

    void Cancel() override
    {
        cancelled_ = true;
        ::ioctl(fd_.Get(), USBTMC_IOCTL_CANCEL_IO); // wakes a call waiting on the device
    }

private:
    /// The driver's time-out for the next call; false when the deadline has passed. (The
    /// driver keeps one time-out per open file: a write and a read at once may each run on
    /// the other's, which the later of the two deadlines bounds.)
    bool DriverTimeout(Deadline deadline)
    {
        const std::uint32_t left = MillisecondsLeft(deadline);
        if (left == 0)
            return false;
        std::uint32_t ms = std::max(left, kMinDriverTimeoutMs);
        ::ioctl(fd_.Get(), USBTMC_IOCTL_SET_TIMEOUT, &ms);
        return true;
    }

    const Platform::Descriptor fd_;
    std::atomic<bool> cancelled_{false};
    std::vector<std::uint8_t> transfer_; // the bulk-in buffer (the session's read lock)
};

/// The bulk transfers as a byte stream, framed by their headers.
class StreamNode : public UsbTmcNode
{
public:
    StreamNode(Platform::Descriptor fd, const Platform::Waker& waker)
        : fd_(std::move(fd)), waker_(waker)
    {
    }

    ViStatus Send(const std::vector<std::uint8_t>& transfer, Deadline deadline) override
    {
        if (broken_)
            return VI_ERROR_CONN_LOST;
        if (cancelled_)
            return VI_ERROR_ABORT;
        std::size_t done = 0;
        const WriteEnd end =
            WriteAll(fd_.Get(), {{transfer.data(), transfer.size()}}, &waker_, deadline, done);
        // Half a transfer cannot be taken back; a device gone takes nothing more.
        if (end == WriteEnd::Lost || (end != WriteEnd::Written && done > 0))
            broken_ = true;
        return WriteStatus(end);
    }

    ViStatus ReceiveTransfer(Deadline deadline, Header& h, const std::uint8_t*& payload) override
    {
        ViStatus s = Fill(kHeaderSize, deadline);
        if (s < 0)
            return s;
        if (!IsAnswer(in_.data(), h)) {
            broken_ = true; // a stream out of step cannot be read on
            return VI_ERROR_IO;
        }
        consumed_ = TransferLength(h.transferSize);
        s = Fill(consumed_, deadline);
        if (s < 0)
            return s; // what came of the transfer stays for the next read
        payload = in_.data() + kHeaderSize;
        return VI_SUCCESS;
    }

    void Release() override
    {
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }

    void Cancel() override { cancelled_ = true; }

private:
    /// Waits until `in_` holds `count` bytes.
    ViStatus Fill(std::size_t count, Deadline deadline)
    {
        while (in_.size() < count) {
            if (cancelled_)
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
            if (w == WakeWait::Failed)
                return VI_ERROR_IO; // no wait (no descriptor or memory left); the bytes stay
            if (w == WakeWait::Woken)
                return VI_ERROR_ABORT;
            if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) {
                broken_ = true;
                return VI_ERROR_CONN_LOST;
            }
        }
        return VI_SUCCESS;
    }

    const Platform::Descriptor fd_;
    const Platform::Waker& waker_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> broken_{false}; // out of step, or gone
    std::vector<std::uint8_t> in_;    // received, not parsed (the session's read lock)
    std::size_t consumed_ = 0;        // the length of the transfer given out
};

} // namespace

ViStatus UsbTmcNode::ReadStb(std::uint8_t&, Deadline)
{
    return VI_ERROR_NSUP_OPER;
}

ViStatus UsbTmcNode::Clear(Deadline)
{
    return VI_ERROR_NSUP_OPER;
}

ViStatus UsbTmcNode::ControlRen(ViUInt16, Deadline)
{
    return VI_ERROR_NSUP_OPER;
}

bool UsbTmcNode::WaitServiceRequest(const Platform::Waker&)
{
    return false;
}

ViStatus UsbTmcNode::Open(const std::string& path, const Platform::Waker& waker,
                          std::unique_ptr<UsbTmcNode>& out)
{
    Platform::Descriptor node(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!node.Valid())
        return errno == EBUSY ? VI_ERROR_RSRC_BUSY : VI_ERROR_RSRC_NFOUND;
    const int fd = node.Get();
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return VI_ERROR_RSRC_NFOUND;
    std::uint32_t version = 0;
    if (::ioctl(fd, USBTMC_IOCTL_API_VERSION, &version) == 0) {
        if (version < kRawApiVersion) {
            Platform::DebugOutput("VISA: " + path +
                                  ": the usbtmc driver is too old for raw transfers\n");
            return VI_ERROR_RSRC_NFOUND;
        }
        out = std::make_unique<KernelNode>(std::move(node));
        return VI_SUCCESS;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    out = std::make_unique<StreamNode>(std::move(node), waker);
    return VI_SUCCESS;
}

} // namespace Vyr::Visa
