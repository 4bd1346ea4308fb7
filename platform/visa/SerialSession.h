// Serial ports (ASRL) through termios, also pseudo-terminals: the line settings in VISA
// terms, and the session transport of an open port.
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Session.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct termios;

namespace Vyr::Visa {

/// Serial line settings with the VISA attribute values.
struct SerialLine
{
    std::uint32_t baud = 9600;
    int dataBits = 8;
    int parity = VI_ASRL_PAR_NONE;
    int stopBits = VI_ASRL_STOP_ONE;
    int flow = VI_ASRL_FLOW_NONE;
};

/// Sets raw mode and these settings in `t` (a rate without a termios constant leaves
/// 9600 there); VI_ERROR_NSUP_ATTR_STATE for what Linux cannot do.
ViStatus EncodeSerialLine(const SerialLine& line, termios& t);
/// Puts the terminal in raw mode with these settings; VI_ERROR_NSUP_ATTR_STATE for what
/// Linux cannot do (1.5 stop bits, DTR/DSR flow control, a rate the driver refuses).
ViStatus ApplySerialLine(int fd, const SerialLine& line);
/// Reads the settings of a terminal back (any rate, also a non-standard one).
bool ReadSerialLine(int fd, SerialLine& line);

/// An open serial port. Owns the file descriptor.
class SerialSession : public Session
{
public:
    /// Opens the device and applies 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
    /// control in raw mode.
    static ViStatus Open(const std::string& devicePath, std::unique_ptr<Session>& out);

    ViStatus Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                   Deadline deadline, std::size_t& written) override;
    ViStatus Receive(RxBuffer& rx, Deadline deadline) override;
    bool IsEndByte(ViByte byte, ViByte termChar) const override;
    ViStatus ReadStb(ViUInt16& stb, Deadline deadline) override;
    void AbandonReply() override;
    ViStatus Clear(Deadline deadline) override;
    ViStatus AssertTrigger(ViUInt16 protocol, Deadline deadline) override;
    ViStatus ControlRen(ViUInt16 mode, Deadline deadline) override;
    ViStatus Flush(ViUInt16 mask) override;
    ViStatus SetAttribute(ViAttr attr, ViAttrState value) override;
    ViStatus GetAttribute(ViAttr attr, void* value) override;
    void Abort() override;
    /// The terminal hung up (a pty whose other end is gone, a port that went away).
    bool PeerGone() override;

private:
    explicit SerialSession(Platform::Descriptor fd);
    /// Writes all bytes, waiting for the port; the count written so far on time-out.
    ViStatus Send(const ViByte* data, std::size_t count, Deadline deadline, std::size_t& written);

    Platform::Descriptor fd_;
    Platform::Waker waker_; // Abort wakes a pending wait
    std::atomic<bool> aborted_{false};
    std::atomic<bool> stale_{false}; // a reply was given up: the next write flushes input
    mutable std::mutex lineMutex_;
    SerialLine line_;
    std::atomic<int> endIn_{VI_ASRL_END_TERMCHAR};
    std::atomic<int> endOut_{VI_ASRL_END_NONE};
};

} // namespace Vyr::Visa
