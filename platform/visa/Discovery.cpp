#include "platform/visa/Discovery.h"

#include "platform/Descriptor.h"

#include "platform/os.h"
#include "platform/visa/SearchExpression.h"
#include "platform/visa/UsbTmc.h"
#include "platform/visa/Vxi11.h"
#include "platform/visa/Vxi11Search.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vyr::Visa {

namespace {

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

bool AllDigits(const std::string& s)
{
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool ToNumber(const std::string& s, unsigned long max, unsigned long& out)
{
    if (!AllDigits(s) || s.size() > 9)
        return false;
    out = std::stoul(s);
    return out <= max;
}

/// Splits at "::", keeping a bracketed IPv6 address whole.
std::vector<std::string> SplitName(const std::string& text)
{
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
    const std::string rest = first.substr(4);
    out.interfaceType = VI_INTF_ASRL;
    if (!rest.empty() && rest[0] == '/') {
        out.devicePath = rest;
        out.board = 0;
        out.canonical = "ASRL" + rest + "::INSTR";
    } else {
        unsigned long board = 0;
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
        if (parts.size() != 4 || Trim(parts[1]).empty() || !ToNumber(parts[2], 65535, port) ||
            port == 0)
            return VI_ERROR_INV_RSRC_NAME;
        out.lan = LanProtocol::Socket;
        out.resourceClass = "SOCKET";
        out.host = Host(parts[1]);
        out.port = static_cast<std::uint16_t>(port);
        out.canonical = prefix + parts[1] + "::" + std::to_string(port) + "::SOCKET";
        return VI_SUCCESS;
    }
    if (parts.size() >= 2 && Upper(parts.back()) == "INSTR")
        parts.pop_back();
    if (parts.size() < 2 || parts.size() > 3 || Trim(parts[1]).empty())
        return VI_ERROR_INV_RSRC_NAME;
    out.host = Host(parts[1]);
    const std::string device = parts.size() == 3 ? parts[2] : "inst0";
    if (!StartsWithNoCase(device, "hislip")) {
        if (!Vxi11::IsDeviceName(device))
            return VI_ERROR_INV_RSRC_NAME;
        out.lan = LanProtocol::Vxi11;
        out.subAddress = device;
        out.port = 0;
        out.canonical = prefix + parts[1] + "::" + device + "::INSTR";
        return VI_SUCCESS;
    }
    std::string sub = Lower(device);
    unsigned long port = 4880;
    const auto comma = sub.find(',');
    if (comma != std::string::npos) {
        if (!ToNumber(sub.substr(comma + 1), 65535, port) || port == 0)
            return VI_ERROR_INV_RSRC_NAME;
        sub = sub.substr(0, comma);
    }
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

bool IsSerialNumbered(const std::string& name, const char* prefix, int& number)
{
    const std::string p = prefix;
    if (name.rfind(p, 0) != 0 || !AllDigits(name.substr(p.size())) || name.size() > p.size() + 6)
        return false;
    number = std::stoi(name.substr(p.size()));
    return true;
}

bool HasUart(const std::string& path)
{
    const Platform::Descriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    serial_struct info{};
    return ::ioctl(fd.Get(), TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

/// Reads at most `limit` bytes of a regular file; false (with the reason) for anything
/// else, so that a FIFO cannot block a search and a device cannot feed it for ever.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& problem)
{
    text.clear();
    const Platform::Descriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return false; // a missing file lists nothing, silently
    struct stat st
    {
    };
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "not a regular file, ignored";
        return false;
    }
    char chunk[65536];
    for (;;) {
        const std::size_t want = std::min(sizeof chunk, limit + 1 - text.size());
        const ssize_t n = ::read(fd.Get(), chunk, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > limit) {
            // Cut after the last whole line within the limit.
            text.resize(limit);
            const auto lastLine = text.rfind('\n');
            text.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
            problem = "longer than " + std::to_string(limit) + " bytes, the rest ignored";
            break;
        }
    }
    return true;
}

/// The fields after a resource name: a serial device path, or VXI-11 port options.
bool EntryOptions(const ResourceName& name, const std::vector<std::string>& rest,
                  ResourceEntry& entry)
{
    if (name.interfaceType == VI_INTF_ASRL) {
        if (rest.size() > 1)
            return false;
        entry.devicePath = rest.empty() ? "" : rest.front();
        return true;
    }
    for (const std::string& option : rest) {
        const auto equals = option.find('=');
        unsigned long port = 0;
        if (name.interfaceType != VI_INTF_TCPIP || name.lan != LanProtocol::Vxi11 ||
            equals == std::string::npos || !ToNumber(option.substr(equals + 1), 65535, port) ||
            port == 0)
            return false;
        const std::string key = Lower(option.substr(0, equals));
        std::uint16_t* slot = key == "port"         ? &entry.port
                              : key == "portmapper" ? &entry.portmapperPort
                                                    : nullptr;
        if (slot == nullptr || *slot != 0)
            return false; // unknown or repeated
        *slot = static_cast<std::uint16_t>(port);
    }
    return true;
}

} // namespace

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

std::string ResourceFilePath()
{
    if (const char* env = std::getenv("VYR_VISA_RESOURCES"))
        return env;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        return "";
    return base + "/tivane/visa-resources";
}

std::vector<ResourceEntry> ReadResourceFile(const std::string& path, LanSearchSettings* search)
{
    std::vector<ResourceEntry> entries;
    if (path.empty())
        return entries;
    std::string text, problem;
    const bool read = ReadSmallFile(path, kMaxResourceFileBytes, text, problem);
    if (!problem.empty())
        Platform::DebugOutput("VISA resource file " + path + ": " + problem);
    if (!read)
        return entries;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3); // a UTF-8 byte-order mark
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Lines end in LF, CRLF or CR.
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at =
            end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'
                ? end + 2
                : end + 1;
        ++number;
        const std::string where = "VISA resource file " + path + ":" + std::to_string(number);
        if (line.size() > kMaxResourceLineBytes) {
            Platform::DebugOutput(where + ": longer than " + std::to_string(kMaxResourceLineBytes) +
                                  " characters, skipped");
            continue;
        }
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line = line.substr(0, hash);
        std::istringstream fields(line);
        std::string name;
        if (!(fields >> name))
            continue;
        std::vector<std::string> rest;
        for (std::string field; fields >> field;)
            rest.push_back(field);
        if (IsSearchSetting(name)) {
            LanSearchSettings ignored;
            if (!ApplySearchSetting(name, rest, search ? *search : ignored))
                Platform::DebugOutput(where + ": not a valid " + name + " setting, skipped");
            continue;
        }
        ResourceName parsed;
        ResourceEntry entry;
        if (ParseResourceName(name, parsed) != VI_SUCCESS || !EntryOptions(parsed, rest, entry)) {
            Platform::DebugOutput(where + ": not a resource name with options it takes, skipped");
            continue;
        }
        entry.name = parsed.canonical;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<ResourceEntry> MachineSerialPorts()
{
    struct Port
    {
        int group;
        int number;
        std::string name;
    };
    std::vector<Port> ports;
    if (DIR* dir = ::opendir("/dev")) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            int n = 0;
            if (IsSerialNumbered(name, "ttyS", n)) {
                if (HasUart("/dev/" + name))
                    ports.push_back({0, n, name});
            } else if (IsSerialNumbered(name, "ttyUSB", n)) {
                ports.push_back({1, n, name});
            } else if (IsSerialNumbered(name, "ttyACM", n)) {
                ports.push_back({2, n, name});
            }
        }
        ::closedir(dir);
    }
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
        return a.group != b.group ? a.group < b.group : a.number < b.number;
    });
    std::vector<ResourceEntry> out;
    for (const Port& p : ports) {
        const std::string path = "/dev/" + p.name;
        out.push_back({p.group == 0 ? "ASRL" + std::to_string(p.number + 1) + "::INSTR"
                                    : "ASRL" + path + "::INSTR",
                       path});
    }
    return out;
}

ViStatus ResolveSerialDevice(ResourceName& name)
{
    if (name.interfaceType != VI_INTF_ASRL)
        return VI_ERROR_RSRC_NFOUND;
    if (!name.devicePath.empty())
        return VI_SUCCESS;
    for (const ResourceEntry& e : ReadResourceFile(ResourceFilePath())) {
        if (!e.devicePath.empty() && Upper(e.name) == Upper(name.canonical)) {
            name.devicePath = e.devicePath;
            return VI_SUCCESS;
        }
    }
    if (name.board >= 1) {
        name.devicePath = "/dev/ttyS" + std::to_string(name.board - 1);
        return VI_SUCCESS;
    }
    return VI_ERROR_RSRC_NFOUND;
}

void ResolveLanPorts(ResourceName& name)
{
    if (name.interfaceType != VI_INTF_TCPIP || name.lan != LanProtocol::Vxi11)
        return;
    // The entry of this name, else one of the same host: its core channel serves every
    // device of the host.
    const ResourceEntry* chosen = nullptr;
    const std::vector<ResourceEntry> entries = ReadResourceFile(ResourceFilePath());
    for (const ResourceEntry& e : entries) {
        ResourceName other;
        if ((e.port == 0 && e.portmapperPort == 0) ||
            ParseResourceName(e.name, other) != VI_SUCCESS || other.lan != LanProtocol::Vxi11 ||
            Lower(other.host) != Lower(name.host))
            continue;
        if (Upper(e.name) == Upper(name.canonical)) {
            chosen = &e;
            break;
        }
        if (!chosen)
            chosen = &e;
    }
    if (chosen) {
        if (chosen->port != 0)
            name.port = chosen->port;
        if (chosen->portmapperPort != 0)
            name.portmapperPort = chosen->portmapperPort;
        return;
    }
    if (const std::uint16_t learnt = BroadcastPortmapperPort(name.host))
        name.portmapperPort = learnt;
}

ViStatus MatchExpression(const std::string& expression, const std::string& name, bool& matches)
{
    SearchExpression compiled;
    if (!compiled.Compile(expression))
        return VI_ERROR_INV_EXPR;
    matches = compiled.Matches(name);
    return VI_SUCCESS;
}

ViStatus FindResources(const std::string& expression, std::vector<std::string>& found)
{
    found.clear();
    const std::string expr = Trim(expression);
    if (StartsWithNoCase(expr, "visa://"))
        return VI_ERROR_MACHINE_NAVAIL; // no remote VISA protocol here
    SearchExpression compiled;
    if (!compiled.Compile(expr))
        return VI_ERROR_INV_EXPR;
    auto matches = [&](const std::string& name) { return compiled.Matches(name); };
    std::vector<ResourceEntry> candidates = MachineSerialPorts();
    for (const ResourceEntry& e : UsbTmcResources())
        candidates.push_back(e);
    LanSearchSettings search;
    for (const ResourceEntry& e : ReadResourceFile(ResourceFilePath(), &search))
        candidates.push_back(e);
    // The broadcast takes its wait: only for a search that can find what it finds.
    if (search.broadcast && (matches("TCPIP0::0.0.0.0::inst0::INSTR") ||
                             Upper(expr).find("TCPIP") != std::string::npos))
        for (const ResourceEntry& e : BroadcastSearch(search))
            candidates.push_back(e);
    std::vector<std::string> seen;
    for (const ResourceEntry& e : candidates) {
        const std::string key = Upper(e.name);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        if (matches(e.name))
            found.push_back(e.name);
    }
    return found.empty() ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS;
}

} // namespace Vyr::Visa
