/*
 * Turns the text of an instrument resource name into the fields needed to open it, plus one
 * canonical spelling, so that different ways of writing a name compare equal. ParseResourceName
 * trims and splits the text, then hands the parts to the serial, TCPIP or USB parser according to
 * the prefix of the first part. Prefixes and class suffixes match in either case. Nothing is
 * opened or looked up here: a serial number gets no device path, and a VXI-11 name gets port 0.
 */
#include "platform/visa/ResourceName.h"

#include "platform/visa/ResourceText.h"
#include "platform/visa/UsbTmcSearch.h"
#include "platform/visa/Vxi11.h"

#include <algorithm>
#include <cctype>

namespace Vyr::Visa {

using namespace ResourceText;

namespace {

/// Splits at "::", keeping a bracketed IPv6 address whole.
std::vector<std::string> SplitName(const std::string& text)
{
    // The result has at least one part, since the last piece is pushed even when empty, so callers
    // may use front() and back() unchecked. "TCPIP::[fe80::1]::INSTR" gives "TCPIP", "[fe80::1]"
    // and "INSTR". An unclosed bracket keeps the rest of the text in one part.
    std::vector<std::string> parts;
    std::string cur;
    bool bracket = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[')
            bracket = true;
        else if (c == ']')
            bracket = false;
        if (!bracket && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            parts.push_back(cur);
            cur.clear();
            ++i;
            continue;
        }
        cur += c;
    }
    parts.push_back(cur);
    return parts;
}

// Reads devicePath and canonical, so both must be set before the call. A name that spells out its
// path is named after the device, "/dev/pts/4" giving "pts4"; a numbered one stays "ASRL<n>" even
// when it has a device path.
std::string SerialInterfaceName(const ResourceName& n)
{
    if (n.devicePath.empty() || n.canonical.rfind("ASRL/", 0) != 0)
        return "ASRL" + std::to_string(n.board);
    std::string path = n.devicePath;
    if (path.rfind("/dev/", 0) == 0)
        path = path.substr(5);
    path.erase(std::remove(path.begin(), path.end(), '/'), path.end());
    return path;
}

ViStatus ParseSerial(const std::string& first, const std::vector<std::string>& parts,
                     ResourceName& out)
{
    if (parts.size() > 2 || (parts.size() == 2 && Upper(parts[1]) != "INSTR"))
        return VI_ERROR_INV_RSRC_NAME;
    // Taken from the text as written, not from an upper-cased copy, because device paths are
    // case-sensitive.
    const std::string rest = first.substr(4);
    out.interfaceType = VI_INTF_ASRL;
    if (!rest.empty() && rest[0] == '/') {
        out.devicePath = rest;
        out.board = 0;
        out.canonical = "ASRL" + rest + "::INSTR";
    } else {
        unsigned long board = 0;
        // A bare "ASRL" is refused here, as an empty string is no number; TCPIP and USB names take
        // a missing number as board 0.
        if (!ToNumber(rest, 0xFFFF, board))
            return VI_ERROR_INV_RSRC_NAME;
        out.board = static_cast<ViUInt16>(board);
        out.canonical = "ASRL" + std::to_string(board) + "::INSTR";
    }
    out.interfaceName = SerialInterfaceName(out);
    return VI_SUCCESS;
}

/// Host part of a TCPIP name, without the brackets of an IPv6 address.
std::string Host(const std::string& part)
{
    if (part.size() > 2 && part.front() == '[' && part.back() == ']')
        return part.substr(1, part.size() - 2);
    return part;
}

// Takes the parts by value because it drops a trailing "INSTR", which is optional. What is left is
// the interface, the host and at most one device name.
ViStatus ParseTcpip(const std::string& first, std::vector<std::string> parts, ResourceName& out)
{
    unsigned long board = 0;
    const std::string number = first.substr(5);
    if (!number.empty() && !ToNumber(number, 0xFFFF, board))
        return VI_ERROR_INV_RSRC_NAME;
    out.interfaceType = VI_INTF_TCPIP;
    out.board = static_cast<ViUInt16>(board);
    out.interfaceName = "TCPIP" + std::to_string(board);
    const std::string prefix = "TCPIP" + std::to_string(board) + "::";
    if (parts.size() >= 2 && Upper(parts.back()) == "SOCKET") {
        unsigned long port = 0;
        // A socket name needs exactly four parts, as in "TCPIP::host::5025::SOCKET". Port 0 passes
        // the range check of ToNumber and is refused separately.
        if (parts.size() != 4 || Trim(parts[1]).empty() || !ToNumber(parts[2], 65535, port) ||
            port == 0)
            return VI_ERROR_INV_RSRC_NAME;
        out.lan = LanProtocol::Socket;
        out.resourceClass = "SOCKET";
        out.host = Host(parts[1]);
        out.port = static_cast<std::uint16_t>(port);
        // The canonical name uses parts[1], not out.host, so an IPv6 address keeps its brackets
        // and the name can be split again.
        out.canonical = prefix + parts[1] + "::" + std::to_string(port) + "::SOCKET";
        return VI_SUCCESS;
    }
    if (parts.size() >= 2 && Upper(parts.back()) == "INSTR")
        parts.pop_back();
    if (parts.size() < 2 || parts.size() > 3 || Trim(parts[1]).empty())
        return VI_ERROR_INV_RSRC_NAME;
    out.host = Host(parts[1]);
    // "TCPIP::host" and "TCPIP::host::INSTR" both mean the VXI-11 device inst0.
    const std::string device = parts.size() == 3 ? parts[2] : "inst0";
    if (!StartsWithNoCase(device, "hislip")) {
        if (!Vxi11::IsDeviceName(device))
            return VI_ERROR_INV_RSRC_NAME;
        out.lan = LanProtocol::Vxi11;
        out.subAddress = device;
        // Replaces the HiSLIP default of 4880; 0 means that the portmapper has to be asked.
        out.port = 0;
        out.canonical = prefix + parts[1] + "::" + device + "::INSTR";
        return VI_SUCCESS;
    }
    // From here on the name is HiSLIP, which out.lan already says by default. "HiSLIP0,5000"
    // becomes sub-address "hislip0" and port 5000; without a comma the port is 4880.
    std::string sub = Lower(device);
    unsigned long port = 4880;
    const auto comma = sub.find(',');
    if (comma != std::string::npos) {
        if (!ToNumber(sub.substr(comma + 1), 65535, port) || port == 0)
            return VI_ERROR_INV_RSRC_NAME;
        sub = sub.substr(0, comma);
    }
    // Only digits may follow the six letters of "hislip"; none at all is accepted too.
    if (sub.size() > 6 && !AllDigits(sub.substr(6)))
        return VI_ERROR_INV_RSRC_NAME;
    out.subAddress = sub;
    out.port = static_cast<std::uint16_t>(port);
    out.canonical = prefix + parts[1] + "::" + sub +
                    (comma != std::string::npos ? "," + std::to_string(port) : "") + "::INSTR";
    return VI_SUCCESS;
}

/// A number as VISA writes USB ids: "0x" hexadecimal or decimal.
bool UsbId(const std::string& text, std::uint16_t& out)
{
    unsigned long v = 0;
    if (StartsWithNoCase(text, "0x")) {
        const std::string hex = text.substr(2);
        // One to four hex digits keep the value within 16 bits, and checking each digit first
        // means that stoul cannot throw or accept a sign. "0x0957" gives 2391.
        if (hex.empty() || hex.size() > 4 ||
            !std::all_of(hex.begin(), hex.end(),
                         [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return false;
        v = std::stoul(hex, nullptr, 16);
    } else if (!ToNumber(text, 0xFFFF, v)) {
        return false;
    }
    out = static_cast<std::uint16_t>(v);
    return true;
}

// The parts are board, vendor, product and serial number, with an optional interface number that
// defaults to 0. The RAW suffix is tested before the other parts, so such a name is reported as
// not found whatever else it holds.
ViStatus ParseUsb(const std::string& first, std::vector<std::string> parts, ResourceName& out)
{
    unsigned long board = 0;
    const std::string number = first.substr(3);
    if (!number.empty() && !ToNumber(number, 0xFFFF, board))
        return VI_ERROR_INV_RSRC_NAME;
    if (parts.size() >= 2 && Upper(parts.back()) == "RAW")
        return VI_ERROR_RSRC_NFOUND; // USB RAW: no driver here
    if (parts.size() >= 2 && Upper(parts.back()) == "INSTR")
        parts.pop_back();
    unsigned long intf = 0;
    if (parts.size() < 4 || parts.size() > 5 || !UsbId(parts[1], out.usbVendor) ||
        !UsbId(parts[2], out.usbProduct) || !IsUsbSerial(parts[3]) ||
        (parts.size() == 5 && !ToNumber(parts[4], 255, intf)))
        return VI_ERROR_INV_RSRC_NAME;
    out.interfaceType = VI_INTF_USB;
    out.board = static_cast<ViUInt16>(board);
    out.usbSerial = parts[3];
    out.usbInterface = static_cast<int>(intf);
    out.canonical =
        UsbResourceName(out.board, out.usbVendor, out.usbProduct, out.usbSerial, out.usbInterface);
    out.interfaceName = "USB" + std::to_string(board);
    return VI_SUCCESS;
}

} // namespace

// `out` is reset first, so nothing of an earlier name survives. A parser that fails may have
// filled some fields already, so on an error only the status counts.
ViStatus ParseResourceName(const std::string& text, ResourceName& out)
{
    out = ResourceName{};
    const std::string name = Trim(text);
    if (StartsWithNoCase(name, "visa://"))
        return VI_ERROR_MACHINE_NAVAIL;
    const std::vector<std::string> parts = SplitName(name);
    const std::string first = parts.front();
    const std::string upper = Upper(first);
    if (upper.rfind("ASRL", 0) == 0)
        return ParseSerial(first, parts, out);
    if (upper.rfind("TCPIP", 0) == 0)
        return ParseTcpip(first, parts, out);
    if (upper.rfind("USB", 0) == 0)
        return ParseUsb(first, parts, out);
    for (const char* bus : {"GPIB", "VXI", "PXI"})
        if (upper.rfind(bus, 0) == 0)
            return VI_ERROR_RSRC_NFOUND;
    return VI_ERROR_INV_RSRC_NAME;
}

} // namespace Vyr::Visa
