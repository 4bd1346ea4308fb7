// Resource names as viOpen and viFindRsrc take them: ASRL, TCPIP (HiSLIP, VXI-11 and
// SOCKET) and USB, parsed to what opening needs and put in their canonical form.
#pragma once

#include "platform/visa/visa.h"

#include <cstdint>
#include <string>

namespace Vyr::Visa {

/// How a TCPIP resource is reached.
enum class LanProtocol
{
    Hislip, // TCPIP::host::hislip<n>[,port]::INSTR
    Vxi11,  // TCPIP::host[::inst<n> | ::gpib<n>,<addr> | ::<device>]::INSTR
    Socket  // TCPIP::host::port::SOCKET
};

/// A parsed instrument resource name.
struct ResourceName
{
    ViUInt16 interfaceType = 0; // VI_INTF_ASRL, VI_INTF_TCPIP or VI_INTF_USB
    ViUInt16 board = 0;
    std::string canonical;               // the name as the layer reports it (VI_ATTR_RSRC_NAME)
    std::string interfaceName;           // VI_ATTR_INTF_INST_NAME
    std::string resourceClass = "INSTR"; // or "SOCKET"
    // TCPIP
    LanProtocol lan = LanProtocol::Hislip;
    std::string host;
    std::string subAddress; // "hislip0", the VXI-11 device name ("inst0", "gpib0,12")
    /// HiSLIP and socket: the port. VXI-11: the core channel's port, 0 to ask the
    /// portmapper at portmapperPort.
    std::uint16_t port = 4880;
    std::uint16_t portmapperPort = 111;
    // USB
    std::uint16_t usbVendor = 0;
    std::uint16_t usbProduct = 0;
    std::string usbSerial;
    int usbInterface = 0;
    // ASRL and USB
    std::string devicePath;
};

/// VI_ERROR_INV_RSRC_NAME for text that is no resource name, VI_ERROR_RSRC_NFOUND for a bus
/// or resource kind this layer has no driver for (GPIB boards, VXI, PXI, USB RAW),
/// VI_ERROR_MACHINE_NAVAIL for a name on a remote VISA server.
ViStatus ParseResourceName(const std::string& text, ResourceName& out);

} // namespace Vyr::Visa
