// The device node under a USB-TMC session (UsbTmcSession.h): how whole bulk transfers and
// the USB488 control requests reach the device. The session frames the transfers and
// keeps the tags, the message ends and the abandoned replies; a node only moves them. Two
// nodes: a node of Linux's usbtmc driver (raw transfer calls, the control requests, the
// poll priority event of a service request), and a byte stream carrying the same bulk
// transfers (a test's pseudo-terminal standing in for a device), which has no control
// requests.
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Deadline.h"
#include "platform/visa/UsbTmc.h"
#include "platform/visa/visa.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vyr::Visa {

class UsbTmcNode
{
public:
    virtual ~UsbTmcNode() = default;

    /// Sends one whole transfer (header, payload, padding).
    virtual ViStatus Send(const std::vector<std::uint8_t>& transfer, Deadline deadline) = 0;
    /// Reads the next whole DEV_DEP_MSG_IN transfer: its header and its payload, which
    /// stays valid until Release.
    virtual ViStatus ReceiveTransfer(Deadline deadline, UsbTmc::Header& header,
                                     const std::uint8_t*& payload) = 0;
    /// The session is done with the transfer ReceiveTransfer gave.
    virtual void Release() {}
    /// The device drops the answer it still owes (a read that timed out or was given up);
    /// a byte stream drops it by its tag instead, when it comes.
    virtual void AbortIn() {}
    /// The USB488 control requests; VI_ERROR_NSUP_OPER where the node has none.
    virtual ViStatus ReadStb(std::uint8_t& stb, Deadline deadline);
    virtual ViStatus Clear(Deadline deadline);
    virtual ViStatus ControlRen(ViUInt16 mode, Deadline deadline);
    /// Whether the node reports service requests (WaitServiceRequest).
    virtual bool HasServiceRequests() const { return false; }
    /// Waits until the device raises a service request (true) or the waker wakes or the
    /// node fails (false).
    virtual bool WaitServiceRequest(const Platform::Waker& waker);
    /// Wakes a call waiting on the device (it fails); the waker ends the node's own waits.
    virtual void Cancel() {}

    /// Opens the node at `path`: the usbtmc driver's when it takes its calls, else a byte
    /// stream. VI_ERROR_RSRC_NFOUND for no character device or a driver too old for raw
    /// transfers, VI_ERROR_RSRC_BUSY for a device in use.
    static ViStatus Open(const std::string& path, const Platform::Waker& waker,
                         std::unique_ptr<UsbTmcNode>& out);
};

} // namespace Vyr::Visa
