// USB-TMC instruments (the USB test and measurement class with its USB488 subclass) as
// Linux's usbtmc driver serves them: the bulk message framing, which this layer does
// itself through the driver's raw transfer calls. Finding the devices is UsbTmcSearch.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vyr::Visa {

namespace UsbTmc {

constexpr std::size_t kHeaderSize = 12;
/// The most payload one transfer carries either way.
constexpr std::uint32_t kMaxTransfer = 1u << 20;

enum MessageId : std::uint8_t
{
    DevDepMsgOut = 1,       // host to device: message bytes
    RequestDevDepMsgIn = 2, // host to device: asks for up to TransferSize bytes
    DevDepMsgIn = 2,        // device to host: the bytes asked for
    Trigger = 128,          // USB488: a group execute trigger
};

/// bmTransferAttributes bits.
constexpr std::uint8_t kEndOfMessage = 0x01;    // DEV_DEP_MSG_OUT and DEV_DEP_MSG_IN
constexpr std::uint8_t kTermCharEnabled = 0x02; // REQUEST_DEV_DEP_MSG_IN
constexpr std::uint8_t kTermCharSeen = 0x02;    // DEV_DEP_MSG_IN: ended at the term char

/// The 12-byte bulk header: MsgID, bTag, its inverse, a reserved 0, TransferSize
/// (little-endian), bmTransferAttributes, TermChar (REQUEST_DEV_DEP_MSG_IN) and reserved
/// bytes. A TRIGGER header carries only MsgID and the tags.
struct Header
{
    std::uint8_t messageId = 0;
    std::uint8_t tag = 0;
    std::uint32_t transferSize = 0;
    std::uint8_t attributes = 0;
    std::uint8_t termChar = 0;
};

void EncodeHeader(const Header& header, std::uint8_t out[kHeaderSize]);
/// False when the tag and its inverse do not agree or the tag is 0.
bool DecodeHeader(const std::uint8_t in[kHeaderSize], Header& header);
/// A transfer's length: the header, the payload and the padding to four bytes.
inline std::size_t TransferLength(std::size_t payload)
{
    return kHeaderSize + payload + (4 - payload % 4) % 4;
}
/// The tag after `tag` (1 to 255, never 0).
inline std::uint8_t NextTag(std::uint8_t tag)
{
    return static_cast<std::uint8_t>(tag == 255 ? 1 : tag + 1);
}

} // namespace UsbTmc

} // namespace Vyr::Visa
