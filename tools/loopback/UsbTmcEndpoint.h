// A fake USB-TMC device for the loopback server: a folder holding a device root with the
// node usbtmc0 (a link to a pseudo-terminal) and a sysfs root that describes it as the
// usbtmc interface of a USB device (vendor 0x5659, product 0x0001, serial "LOOP0001",
// maker "Vyr", model "Loopback"). Pointed at those roots (Vyr::Visa::SetUsbTmcRoots), our
// VISA layer finds it as USB0::0x5659::0x0001::LOOP0001::INSTR and talks USB-TMC bulk
// messages to it over the terminal: DEV_DEP_MSG_OUT up to EOM is a command line,
// REQUEST_DEV_DEP_MSG_IN is answered with reply bytes as they come (EOM at a reply's END),
// TRIGGER is a trigger. The control requests of a real device (status byte, clear) have
// no path over a terminal. The folder is removed on Stop.
#pragma once

#include "platform/visa/UsbTmc.h"
#include "tools/loopback/ReplyBytes.h"
#include "tools/loopback/ServerImpl.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vyr::Loopback {

class UsbTmcEndpoint : public Endpoint
{
public:
    explicit UsbTmcEndpoint(Server::Impl& core) : core_(core) {}
    ~UsbTmcEndpoint() override { Stop(); }

    bool Start();
    std::string DeviceRoot() const { return folder_ + "/dev"; }
    std::string SysfsRoot() const { return folder_ + "/sys"; }

    void Stop() override;
    bool SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                   bool end) override;

    static constexpr std::uint16_t kVendor = 0x5659;
    static constexpr std::uint16_t kProduct = 0x0001;
    static constexpr const char* kSerial = "LOOP0001";
    /// Reply bytes kept unread (the longest command is the server's option).
    static constexpr std::size_t kMaxUnread = 64u << 20;

private:
    bool MakeTree(const std::string& terminal);
    void ReadLoop();
    /// Answers the pending request when reply bytes are there; `mutex_` held.
    void AnswerLocked();

    Server::Impl& core_;
    std::string folder_;
    std::vector<std::string> made_; // files, links and folders of the tree, in order
    Platform::Descriptor master_;
    Platform::Descriptor slave_;
    Platform::Waker waker_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;

    std::mutex mutex_; // below
    ReplyBytes unread_{kMaxUnread};
    bool pending_ = false;
    Visa::UsbTmc::Header request_;
};

} // namespace Vyr::Loopback
