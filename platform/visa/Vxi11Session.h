// VXI-11 client transport (TCPIP[n]::host[::device]::INSTR, also LAN-to-GPIB gateway
// devices "gpib0,<addr>"): a link on the core channel for data with END, the status byte,
// clear, trigger and remote/local; the abort channel, which ends a read still pending
// when the session closes; and an interrupt channel served here, on which the device
// reports service requests. The core channel's port comes from the portmapper unless the
// resource file fixes it.
//
// Time-outs as VISA gives them to the device: every call carries the time left to the
// session's deadline, so the device waits the caller's whole time-out; the client waits
// for the call's reply a little longer (kReplyWayBack), so that the device's own
// time-out answer, with what it has read so far, is still taken. The lock time-out is the
// same, with the wait-for-lock flag, so a device another client has locked is waited for
// within the I/O time-out. A reply that comes after its call gave up is dropped by its
// transaction id. viGpibControlREN maps the modes that assert
// remote to device_remote and the others to device_local.
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Discovery.h"
#include "platform/visa/Rpc.h"
#include "platform/visa/Session.h"
#include "platform/visa/Tcp.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Vyr::Visa {

class Vxi11Session : public Session
{
public:
    /// Finds the core port (portmapper or `name.port`), creates the link and sets up the
    /// abort and interrupt channels within `connectTimeoutMs` (the last two are optional:
    /// a device without them opens all the same).
    static ViStatus Open(const ResourceName& name, std::uint32_t connectTimeoutMs,
                         std::unique_ptr<Session>& out);
    ~Vxi11Session() override;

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
    /// Aborts a pending read on the abort channel, destroys the link and wakes every call,
    /// waiting for the device no longer than one close deadline in all; the interrupt
    /// channel drops the calls it still holds.
    void Abort() override;
    /// The device closed or reset the core channel.
    bool PeerGone() override { return !aborted_ && SocketPeerGone(core_->Fd()); }
    /// The reply being read is given up (its read timed out): what the device still holds
    /// of it is read and dropped before the next write, so it never answers a later
    /// request. (A reply the device makes only after that is the device's to order.)
    void AbandonReply() override { drainBeforeWrite_ = true; }

    /// The most reply data one device_read asks for.
    static constexpr std::uint32_t kReadChunk = 1u << 20;
    /// How long past the session's deadline the client waits for the reply of a call
    /// whose device time-out ends at that deadline: the answer's way back.
    static constexpr std::chrono::milliseconds kReplyWayBack{500};

    /// The port the portmapper at host:portmapperPort gives for the VXI-11 core program;
    /// 0 when it gives none or cannot be reached by the deadline.
    static std::uint16_t QueryCorePort(const std::string& host, std::uint16_t portmapperPort,
                                       Deadline deadline);

private:
    Vxi11Session() = default;
    /// One core-channel call; on success `results` holds its results to decode.
    ViStatus CoreCall(std::uint32_t procedure, const Rpc::XdrWriter& arguments, Deadline deadline,
                      std::vector<std::uint8_t>& results);
    /// A call of the generic arguments (readstb, trigger, clear, remote, local); on
    /// success `results` holds its results to decode.
    ViStatus GenericCall(std::uint32_t procedure, Deadline deadline,
                         std::vector<std::uint8_t>& results);
    /// A generic call whose result is an error code alone: trigger, clear, remote, local.
    ViStatus Generic(std::uint32_t procedure, Deadline deadline);
    /// The device's time-out for a call: the time left to the deadline (see above).
    static std::uint32_t DeviceTimeout(Deadline deadline);
    /// How long the client waits for the reply of a call given DeviceTimeout(deadline).
    static Deadline ReplyDeadline(Deadline deadline);
    /// Reads and drops what the device has ready, a bounded number of reads.
    ViStatus Drain(Deadline deadline);
    bool StartInterrupts(Deadline deadline);
    void ServeInterrupts();
    void StopInterrupts();

    std::unique_ptr<Rpc::Client> core_;
    std::unique_ptr<Rpc::Client> abort_;
    std::int32_t lid_ = 0;
    bool linked_ = false;
    std::uint32_t maxRecvSize_ = 1024;
    std::string address_; // numeric, of the core channel's peer
    std::atomic<int> termChar_{-1};
    std::atomic<bool> aborted_{false};
    std::atomic<bool> drainBeforeWrite_{false};
    TcpAttributes tcp_{TcpAttributes::Kind::Vxi11};

    // The interrupt channel: our listener, its thread and the handle the device names.
    Platform::Descriptor listenFd_;
    Platform::Waker waker_;
    std::thread interrupts_;
    std::atomic<bool> stopInterrupts_{false}; // the thread ends after the call it serves
    std::vector<std::uint8_t> handle_;
    bool interruptChannel_ = false;
};

} // namespace Vyr::Visa
