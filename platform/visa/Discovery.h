// Resource names, the resource file and discovery: what viOpen and viFindRsrc know of the
// machine. Serial ports are found under /dev (ttyS*, ttyUSB*, ttyACM*) and USB-TMC
// instruments in sysfs (UsbTmc.h); LAN instruments and serial aliases (such as a
// pseudo-terminal) come from the resource file, one resource name a line with an optional
// device path (serial) or port options (VXI-11: "port=" the core channel's fixed port,
// "portmapper=" where the portmapper listens instead of port 111):
//
//     # comment
//     TCPIP0::192.168.1.20::hislip0::INSTR
//     TCPIP0::192.168.1.21::inst0::INSTR
//     TCPIP0::192.168.1.30::gpib0,12::INSTR port=1024
//     TCPIP0::192.168.1.40::5025::SOCKET
//     ASRL50::INSTR /dev/pts/4
//
// and the settings of the VXI-11 broadcast search (Vxi11Search.h), off unless listed:
//
//     vxi11-broadcast on
//     vxi11-broadcast-address 192.168.1.255
//
// The file is $VYR_VISA_RESOURCES when that is set, else
// $XDG_CONFIG_HOME/tivane/visa-resources (by default ~/.config/tivane/visa-resources); it
// is read anew by every search and open, and a missing file lists nothing.
#pragma once

#include "platform/visa/visa.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

/// The ports of a VXI-11 name: its "port=" and "portmapper=" options in the resource
/// file, else what the last broadcast search learnt of its host, else port 111.
void ResolveLanPorts(ResourceName& name);

/// Finds the device of a serial name: the path it names, its alias in the resource file,
/// or /dev/ttyS<n-1> for ASRL<n>. VI_ERROR_RSRC_NFOUND when there is none.
ViStatus ResolveSerialDevice(ResourceName& name);

struct ResourceEntry
{
    std::string name; // canonical
    std::string devicePath;
    std::uint16_t port = 0;           // VXI-11 "port="
    std::uint16_t portmapperPort = 0; // VXI-11 "portmapper="
};

/// Bounds of a resource file: only a regular file is read, only its first
/// kMaxResourceFileBytes, and longer lines are skipped (each with a trace).
constexpr std::size_t kMaxResourceFileBytes = 1u << 20;
constexpr std::size_t kMaxResourceLineBytes = 4096;

struct LanSearchSettings;

std::string ResourceFilePath();
/// The valid entries of a resource file (LF, CRLF or CR line ends, a leading UTF-8
/// byte-order mark skipped); lines that are no resource name with the options it takes
/// are skipped with a trace. The search settings lines go to `search` when given.
std::vector<ResourceEntry> ReadResourceFile(const std::string& path,
                                            LanSearchSettings* search = nullptr);
/// The serial ports of the machine as resources: ttyS<k> as ASRL<k+1>::INSTR (only ports
/// with a UART behind them), USB and ACM ports as ASRL/dev/<name>::INSTR.
std::vector<ResourceEntry> MachineSerialPorts();

/// Whether `name` matches a VISA search expression (SearchExpression.h).
/// VI_ERROR_INV_EXPR for an expression that cannot be read.
ViStatus MatchExpression(const std::string& expression, const std::string& name, bool& matches);

/// The resource names that match a search expression, in the order: machine serial ports,
/// USB-TMC instruments, the resource file, then the instruments that answered a VXI-11
/// broadcast (only when the resource file turns it on). VI_ERROR_RSRC_NFOUND when none
/// does, VI_ERROR_MACHINE_NAVAIL for a "visa://" search.
ViStatus FindResources(const std::string& expression, std::vector<std::string>& found);

} // namespace Vyr::Visa
