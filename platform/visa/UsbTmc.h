// USB-TMC instruments (the USB test and measurement class with its USB488 subclass) as
// Linux's usbtmc driver serves them: the bulk message framing, which this layer does
// itself through the driver's raw transfer calls, and the discovery of the devices from
// sysfs. A device node usbtmc<n> belongs to the interface that
// <sysfs>/class/usbmisc/usbtmc<n>/device points at; the USB device above it gives the
// vendor and product ids, the serial number and the maker and model strings.
//
// Resource names: USB<board>::0x<vendor>::0x<product>::<serial>[::<interface>]::INSTR, the
// ids in four upper-case hexadecimal digits, the interface only when it is not 0. A
// serial number keeps letters, digits and "._-" (anything else becomes "_", so a device
// cannot put "::" into a name); a device without one is named by its node ("usbtmc0").
//
// The device root ("/dev") and the sysfs root ("/sys") are settable for tests, which
// point them at a fake tree whose device node is a pseudo-terminal (UsbTmcSession.h).
#pragma once

#include "platform/visa/Discovery.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

/// Where device nodes and sysfs are looked up; process-wide, for every later search and
/// open. Empty texts restore "/dev" and "/sys".
void SetUsbTmcRoots(const std::string& deviceRoot, const std::string& sysfsRoot);

/// One usbtmc device node and what sysfs tells of it.
struct UsbTmcDevice
{
    std::string node;       // "usbtmc0"
    std::string devicePath; // "<device root>/usbtmc0"
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    int interfaceNumber = 0;
    std::string serial;       // as in the resource name
    std::string manufacturer; // printable ASCII
    std::string model;
};

/// The usbtmc devices with a node, in node order.
std::vector<UsbTmcDevice> UsbTmcDevices();
/// The devices as resources (USB0 names).
std::vector<ResourceEntry> UsbTmcResources();
/// The device a USB resource name denotes (ids, serial without regard to case, interface);
/// VI_ERROR_RSRC_NFOUND when none is attached.
ViStatus ResolveUsbDevice(const ResourceName& name, UsbTmcDevice& out);

/// Whether text is a serial number as resource names hold it.
bool IsUsbSerial(const std::string& text);
std::string UsbResourceName(ViUInt16 board, std::uint16_t vendor, std::uint16_t product,
                            const std::string& serial, int interfaceNumber);

} // namespace Vyr::Visa
