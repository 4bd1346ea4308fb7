// Resource names, the resource file and discovery: what viOpen and viFindRsrc know of the
// machine. Serial ports are found under /dev (ttyS*, ttyUSB*, ttyACM*); LAN instruments and
// serial aliases (such as a pseudo-terminal) come from the resource file, one resource name
// a line with an optional device path:
//
//     # comment
//     TCPIP0::192.168.1.20::hislip0::INSTR
//     ASRL50::INSTR /dev/pts/4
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

/// A parsed instrument resource name.
struct ResourceName
{
    ViUInt16 interfaceType = 0; // VI_INTF_ASRL or VI_INTF_TCPIP
    ViUInt16 board = 0;
    std::string canonical;     // the name as the layer reports it (VI_ATTR_RSRC_NAME)
    std::string interfaceName; // VI_ATTR_INTF_INST_NAME
    // TCPIP
    std::string host;
    std::string subAddress; // "hislip0"
    std::uint16_t port = 4880;
    // ASRL
    std::string devicePath;
};

/// VI_ERROR_INV_RSRC_NAME for text that is no resource name, VI_ERROR_RSRC_NFOUND for a bus
/// or resource kind this layer has no driver for (GPIB, VXI, PXI, USB, VXI-11, sockets),
/// VI_ERROR_MACHINE_NAVAIL for a name on a remote VISA server.
ViStatus ParseResourceName(const std::string& text, ResourceName& out);

/// Finds the device of a serial name: the path it names, its alias in the resource file,
/// or /dev/ttyS<n-1> for ASRL<n>. VI_ERROR_RSRC_NFOUND when there is none.
ViStatus ResolveSerialDevice(ResourceName& name);

struct ResourceEntry
{
    std::string name; // canonical
    std::string devicePath;
};

/// Bounds of a resource file: only a regular file is read, only its first
/// kMaxResourceFileBytes, and longer lines are skipped (each with a trace).
constexpr std::size_t kMaxResourceFileBytes = 1u << 20;
constexpr std::size_t kMaxResourceLineBytes = 4096;

std::string ResourceFilePath();
/// The valid entries of a resource file (LF, CRLF or CR line ends, a leading UTF-8
/// byte-order mark skipped); lines that are not a serial or HiSLIP resource name are
/// skipped with a trace.
std::vector<ResourceEntry> ReadResourceFile(const std::string& path);
/// The serial ports of the machine as resources: ttyS<k> as ASRL<k+1>::INSTR (only ports
/// with a UART behind them), USB and ACM ports as ASRL/dev/<name>::INSTR.
std::vector<ResourceEntry> MachineSerialPorts();

/// Whether `name` matches a VISA search expression (SearchExpression.h).
/// VI_ERROR_INV_EXPR for an expression that cannot be read.
ViStatus MatchExpression(const std::string& expression, const std::string& name, bool& matches);

/// The resource names that match a search expression, in the order: machine serial ports,
/// then the resource file. VI_ERROR_RSRC_NFOUND when none does, VI_ERROR_MACHINE_NAVAIL for
/// a "visa://" search.
ViStatus FindResources(const std::string& expression, std::vector<std::string>& found);

} // namespace Vyr::Visa
