// The VXI-11 protocol (TCP/IP instrument protocol, with the GPIB gateway names of its
// part 2): program and procedure numbers, flags, error codes and the XDR form of every
// argument and result. Both our VISA client and the loopback instrument server encode
// and decode through this; decoding is bounded by the caller's limits.
#pragma once

#include "platform/visa/Rpc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vyr::Visa::Vxi11 {

constexpr std::uint32_t kCoreProgram = 0x0607AF;
constexpr std::uint32_t kAsyncProgram = 0x0607B0;
constexpr std::uint32_t kInterruptProgram = 0x0607B1;
constexpr std::uint32_t kVersion = 1;

enum Procedure : std::uint32_t
{
    DeviceAbort = 1, // abort channel
    CreateLink = 10,
    DeviceWrite = 11,
    DeviceRead = 12,
    DeviceReadStb = 13,
    DeviceTrigger = 14,
    DeviceClear = 15,
    DeviceRemote = 16,
    DeviceLocal = 17,
    DeviceLock = 18,
    DeviceUnlock = 19,
    DeviceEnableSrq = 20,
    DeviceDocmd = 22,
    DestroyLink = 23,
    CreateIntrChan = 25,
    DestroyIntrChan = 26,
    DeviceIntrSrq = 30, // interrupt channel, from the device to the client
};

// Device_Flags bits.
constexpr std::uint32_t FlagWaitLock = 1;
constexpr std::uint32_t FlagEnd = 8;
constexpr std::uint32_t FlagTermCharSet = 128;

/// Why a device_read ended (bits).
enum Reason : std::int32_t
{
    ReasonRequestCount = 1,
    ReasonTermChar = 2,
    ReasonEnd = 4,
};

enum Error : std::int32_t
{
    NoError = 0,
    SyntaxError = 1,
    DeviceNotAccessible = 3,
    InvalidLink = 4,
    ParameterError = 5,
    ChannelNotEstablished = 6,
    OperationNotSupported = 8,
    OutOfResources = 9,
    DeviceLocked = 11,
    NoLockHeld = 12,
    IoTimeout = 15,
    IoError = 17,
    InvalidAddress = 21,
    Aborted = 23,
    ChannelAlreadyEstablished = 29,
};

constexpr std::uint32_t kFamilyTcp = 0;
/// The longest device name and interrupt handle taken from a peer.
constexpr std::size_t kMaxDeviceName = 256;
constexpr std::size_t kMaxHandle = 40;

struct CreateLinkParms
{
    std::int32_t clientId = 0;
    bool lockDevice = false;
    std::uint32_t lockTimeout = 0;
    std::string device;
};

struct CreateLinkResp
{
    std::int32_t error = 0;
    std::int32_t lid = 0;
    std::uint16_t abortPort = 0;
    std::uint32_t maxRecvSize = 0;
};

struct WriteParms
{
    std::int32_t lid = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::uint32_t flags = 0;
    const std::uint8_t* data = nullptr; // a view into the message
    std::size_t size = 0;
};

struct WriteResp
{
    std::int32_t error = 0;
    std::uint32_t size = 0;
};

struct ReadParms
{
    std::int32_t lid = 0;
    std::uint32_t requestSize = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::uint32_t flags = 0;
    std::uint8_t termChar = 0;
};

struct ReadResp
{
    std::int32_t error = 0;
    std::int32_t reason = 0;
    const std::uint8_t* data = nullptr; // a view into the message
    std::size_t size = 0;
};

/// The arguments of readstb, trigger, clear, remote and local.
struct GenericParms
{
    std::int32_t lid = 0;
    std::uint32_t flags = 0;
    std::uint32_t lockTimeout = 0;
    std::uint32_t ioTimeout = 0;
};

/// The arguments of device_lock.
struct LockParms
{
    std::int32_t lid = 0;
    std::uint32_t flags = 0;
    std::uint32_t lockTimeout = 0;
};

struct EnableSrqParms
{
    std::int32_t lid = 0;
    bool enable = false;
    std::vector<std::uint8_t> handle;
};

struct RemoteFunc
{
    std::uint32_t hostAddress = 0; // IPv4, host order
    std::uint16_t hostPort = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t family = kFamilyTcp;
};

void Encode(Rpc::XdrWriter& out, const CreateLinkParms& v);
void Encode(Rpc::XdrWriter& out, const CreateLinkResp& v);
void Encode(Rpc::XdrWriter& out, const WriteParms& v);
void Encode(Rpc::XdrWriter& out, const WriteResp& v);
void Encode(Rpc::XdrWriter& out, const ReadParms& v);
void Encode(Rpc::XdrWriter& out, const ReadResp& v);
void Encode(Rpc::XdrWriter& out, const GenericParms& v);
void Encode(Rpc::XdrWriter& out, const LockParms& v);
void Encode(Rpc::XdrWriter& out, const EnableSrqParms& v);
void Encode(Rpc::XdrWriter& out, const RemoteFunc& v);

bool Decode(Rpc::XdrReader& in, CreateLinkParms& v);
bool Decode(Rpc::XdrReader& in, CreateLinkResp& v);
/// At most `maxData` bytes of data.
bool Decode(Rpc::XdrReader& in, WriteParms& v, std::size_t maxData);
bool Decode(Rpc::XdrReader& in, WriteResp& v);
bool Decode(Rpc::XdrReader& in, ReadParms& v);
bool Decode(Rpc::XdrReader& in, ReadResp& v, std::size_t maxData);
bool Decode(Rpc::XdrReader& in, GenericParms& v);
bool Decode(Rpc::XdrReader& in, LockParms& v);
bool Decode(Rpc::XdrReader& in, EnableSrqParms& v);
bool Decode(Rpc::XdrReader& in, RemoteFunc& v);

/// Whether `name` is a device name this layer passes on: "inst<n>", "gpib<n>,<primary>"
/// with an optional ",<secondary>" (primary 0-30, secondary 0-30) or another name of
/// letters, digits and ",._-[]" (a gateway's own), at most 64 characters.
bool IsDeviceName(const std::string& name);

} // namespace Vyr::Visa::Vxi11
