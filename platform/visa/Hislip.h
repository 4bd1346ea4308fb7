// The HiSLIP wire protocol (IVI-6.1, version 1.0): message types, the 16-byte header and
// a socket that carries whole messages with deadlines. Both our VISA client and the
// loopback instrument server speak through this; each owns its sockets.
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Deadline.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Vyr::Visa::Hislip {

constexpr std::uint16_t kDefaultPort = 4880;
constexpr std::uint16_t kProtocolVersion = 0x0100; // 1.0: major in the high byte
constexpr std::uint32_t kFirstMessageId = 0xFFFFFF00u;
constexpr std::size_t kHeaderSize = 16;

enum MessageType : std::uint8_t
{
    Initialize = 0,
    InitializeResponse = 1,
    FatalError = 2,
    Error = 3,
    AsyncLock = 4,
    AsyncLockResponse = 5,
    Data = 6,
    DataEnd = 7,
    DeviceClearComplete = 8,
    DeviceClearAcknowledge = 9,
    AsyncRemoteLocalControl = 10,
    AsyncRemoteLocalResponse = 11,
    Trigger = 12,
    Interrupted = 13,
    AsyncInterrupted = 14,
    AsyncMaximumMessageSize = 15,
    AsyncMaximumMessageSizeResponse = 16,
    AsyncInitialize = 17,
    AsyncInitializeResponse = 18,
    AsyncDeviceClear = 19,
    AsyncServiceRequest = 20,
    AsyncStatusQuery = 21,
    AsyncStatusResponse = 22,
    AsyncDeviceClearAcknowledge = 23,
    AsyncLockInfo = 24,
    AsyncLockInfoResponse = 25,
};

/// Fatal error codes (control code of FatalError).
enum FatalCode : std::uint8_t
{
    FatalUnidentified = 0,
    FatalBadHeader = 1,
    FatalNoChannels = 2,
    FatalBadInitialization = 3,
    FatalTooManyClients = 4,
};

/// Non-fatal error codes (control code of Error).
enum ErrorCode : std::uint8_t
{
    ErrorUnidentified = 0,
    ErrorUnknownMessageType = 1,
    ErrorUnknownControlCode = 2,
    ErrorUnknownVendorMessage = 3,
    ErrorMessageTooLarge = 4,
};

struct Message
{
    std::uint8_t type = 0;
    std::uint8_t control = 0;
    std::uint32_t parameter = 0;
    std::vector<std::uint8_t> payload;
};

/// Header layout: "HS", type, control code, parameter (big-endian 32 bits), payload
/// length (big-endian 64 bits).
void EncodeHeader(std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                  std::uint64_t length, std::uint8_t out[kHeaderSize]);
/// False when the prologue is not "HS".
bool DecodeHeader(const std::uint8_t in[kHeaderSize], std::uint8_t& type, std::uint8_t& control,
                  std::uint32_t& parameter, std::uint64_t& length);

enum class FrameStatus
{
    Complete, // one whole message, `consumed` bytes long
    NeedMore, // the message has not fully arrived yet
    Malformed // no "HS" prologue, or a payload longer than allowed
};

/// Frames the message at the start of a received byte stream. Pure: the stream parser
/// of Channel::Receive, usable on any bytes (fuzzers, tests).
FrameStatus ParseFrame(const std::uint8_t* data, std::size_t size, std::uint64_t maxPayload,
                       Message& out, std::size_t& consumed);

/// Packs two ASCII characters into the 16-bit vendor id.
constexpr std::uint16_t VendorId(char a, char b)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(a) << 8) |
                                      static_cast<unsigned char>(b));
}

/// One TCP connection carrying HiSLIP messages. Owns the socket. Receive is for one
/// thread at a time; Send is serialised internally, so several threads may send. A
/// message split by a time-out keeps the stream in step: the bytes already received
/// stay for the next Receive.
class Channel
{
public:
    enum class Result
    {
        Ok,
        Timeout,
        Closed,
        Malformed
    };

    /// `maxPayload` bounds what Receive accepts; a longer message is Malformed.
    Channel(Platform::Descriptor fd, std::uint64_t maxPayload);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    Result Receive(Message& message, Deadline deadline);
    /// Sends one whole message. A time-out part-way leaves the stream broken.
    Result Send(std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                const void* payload, std::size_t length, Deadline deadline);
    Result Send(std::uint8_t type, std::uint8_t control, std::uint32_t parameter)
    {
        return Send(type, control, parameter, nullptr, 0, Clock::now() + std::chrono::seconds(5));
    }

    void SetMaxPayload(std::uint64_t maxPayload) { maxPayload_ = maxPayload; }
    /// Wakes every pending Receive and Send (they return Closed) and refuses new ones.
    void Shutdown();
    int Fd() const { return fd_.Get(); }
    bool Broken() const { return broken_; }

private:
    static constexpr std::size_t kReceiveChunk = 65536;
    static constexpr long kReceiveSliceMs = 50;

    Result WaitFor(short events, Deadline deadline);
    /// Sets the socket's receive time-out for a blocking recv towards the deadline: no
    /// limit for an endless deadline, else one slice; false (poll instead) near the
    /// deadline or when the socket refuses.
    bool SetReceiveSlice(Deadline deadline);

    Platform::Descriptor fd_;
    std::uint64_t maxPayload_;
    std::vector<std::uint8_t> in_; // received bytes are [inHead_, inEnd_)
    std::size_t inHead_ = 0;
    std::size_t inEnd_ = 0;
    bool blocking_ = false;    // the socket waits in recv (else every wait polls)
    long receiveSliceMs_ = -1; // the socket's receive time-out as last set; -1 unknown
    std::mutex sendMutex_;
    std::atomic<bool> broken_{false};
};

} // namespace Vyr::Visa::Hislip
