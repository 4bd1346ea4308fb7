// USB-TMC transport (USB[n]::0xVVVV::0xPPPP::serial[::intf]::INSTR) over a node of Linux's
// usbtmc driver: this layer frames every bulk message itself (UsbTmc.h) and moves it with
// the driver's raw transfer calls, so message ends, tags and termination characters are
// ours to check; the status byte, device clear, remote/local and service requests (the
// driver's poll priority event) go through the driver's USB488 calls. A trigger is the
// USB488 bulk TRIGGER message.
//
// A node that takes no usbtmc calls (a test's pseudo-terminal standing in for a device)
// carries the same bulk messages as a byte stream; there the control requests (status
// byte, clear, remote/local) and service requests are not available. Either way the
// session's own logic (tags, message ends, abandoned replies) is the same: only the node
// under it differs (UsbTmcNode.h).
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Session.h"
#include "platform/visa/UsbTmc.h"
#include "platform/visa/UsbTmcNode.h"
#include "platform/visa/UsbTmcSearch.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Vyr::Visa {

class UsbTmcSession : public Session
{
public:
    static ViStatus Open(const UsbTmcDevice& device, std::unique_ptr<Session>& out);
    ~UsbTmcSession() override;

    ViStatus Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                   Deadline deadline, std::size_t& written) override;
    ViStatus Receive(RxBuffer& rx, Deadline deadline) override;
    void SetReadTermination(int termChar) override { termChar_ = termChar; }
    ViStatus ReadStb(ViUInt16& stb, Deadline deadline) override;
    ViStatus Clear(Deadline deadline) override;
    ViStatus AssertTrigger(ViUInt16 protocol, Deadline deadline) override;
    ViStatus ControlRen(ViUInt16 mode, Deadline deadline) override;
    ViStatus Flush(ViUInt16 mask) override;
    ViStatus SetAttribute(ViAttr attr, ViAttrState value) override;
    ViStatus GetAttribute(ViAttr attr, void* value) override;
    void Abort() override;
    /// The reply being read is given up: the device drops what it still has of it (a
    /// byte stream drops it by its tag when it comes).
    void AbandonReply() override;

    /// The most payload one transfer carries either way.
    static constexpr std::uint32_t kMaxTransfer = UsbTmc::kMaxTransfer;

private:
    explicit UsbTmcSession(UsbTmcDevice device) : device_(std::move(device)) {}
    std::uint8_t TakeTag();
    /// Sends one whole transfer (header, payload, padding).
    ViStatus SendTransfer(const std::vector<std::uint8_t>& transfer, Deadline deadline);
    /// Reads the answer to the request with `tag`; answers to older requests are dropped.
    ViStatus ReceiveAnswer(std::uint8_t tag, Deadline deadline, RxBuffer& rx);
    void ServeServiceRequests();

    const Platform::Waker waker_; // Abort wakes a pending wait
    std::unique_ptr<UsbTmcNode> node_;
    const UsbTmcDevice device_;
    std::mutex tagMutex_;
    std::uint8_t tag_ = 0;
    std::atomic<int> termChar_{-1};
    std::atomic<bool> aborted_{false};

    std::thread serviceRequests_;
    std::mutex stbMutex_;
    std::condition_variable stbRead_;
    std::uint64_t stbReads_ = 0;
};

} // namespace Vyr::Visa
