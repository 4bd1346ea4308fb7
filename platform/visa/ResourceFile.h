// The resource file: LAN instruments and serial aliases (such as a pseudo-terminal), one
// resource name a line with an optional device path (serial) or port options (VXI-11:
// "port=" the core channel's fixed port, "portmapper=" where the portmapper listens
// instead of port 111):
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

#include "platform/visa/ResourceName.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vyr::Visa {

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
/// The ports of a VXI-11 name: its "port=" and "portmapper=" options in the resource
/// file, else what the last broadcast search learnt of its host, else port 111.
void ResolveLanPorts(ResourceName& name);

/// Finds the device of a serial name: the path it names, its alias in the resource file,
/// or /dev/ttyS<n-1> for ASRL<n>. VI_ERROR_RSRC_NFOUND when there is none.
ViStatus ResolveSerialDevice(ResourceName& name);

} // namespace Vyr::Visa
