/*
 * Turns a text file of resource names into entries and LAN search settings, and fills in what a
 * resource name leaves open: the device path of a serial port, the ports of a VXI-11 host. The
 * file is read whole within a size limit, then split into lines, and a line that does not parse is
 * reported and skipped without losing the others. Both resolvers read the file anew on each call
 * and keep nothing between calls, so an edit counts from the next call on. What they find is
 * written into the caller's name.
 */
#include "platform/visa/ResourceFile.h"

#include "platform/Descriptor.h"
#include "platform/os.h"
#include "platform/visa/ResourceText.h"
#include "platform/visa/Vxi11Search.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Vyr::Visa {

using namespace ResourceText;

namespace {

/// Reads at most `limit` bytes of a regular file; false (with the reason) for anything
/// else, so that a FIFO cannot block a search and a device cannot feed it for ever.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& problem)
{
    text.clear();
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both matter because the file type is only known
    // after the open.
    const Platform::Descriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return false; // a missing file lists nothing, silently
    struct stat st
    {
    };
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "not a regular file, ignored";
        return false;
    }
    char chunk[65536];
    for (;;) {
        // One byte more than the limit is asked for, to tell a file of exactly that size from a
        // longer one: with a limit of 10, an 11th byte proves the excess. The size never passes
        // the limit here, so the count stays at least 1 and a result of 0 means end of file.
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
            // Without a line feed in the kept part nothing remains, as a cut line could pass for a
            // valid shorter one. The result is still true, with the problem set.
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
        // Ports run from 1 to 65535, because 0 marks a port as not set in the entry. On false the
        // entry may be partly filled, so the caller must drop it.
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

std::string ResourceFilePath()
{
    // Taken as it is when set, even if empty, which then means no file; an empty XDG_CONFIG_HOME
    // or HOME counts as not set.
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
    // Tested apart from the result, since a shortened file has a problem to report and entries to
    // use.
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
        // CR LF counts as one end, so line numbers match an editor's: in "A\r\nB" the first line
        // ends at 1 and the next starts at 3. After a last line without an end, this passes the
        // size and stops the loop.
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
            // Without a place for settings they are still checked, so a bad one is reported either
            // way.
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

ViStatus ResolveSerialDevice(ResourceName& name)
{
    if (name.interfaceType != VI_INTF_ASRL)
        return VI_ERROR_RSRC_NFOUND;
    if (!name.devicePath.empty())
        return VI_SUCCESS;
    // The first entry of this name that has a device path wins.
    for (const ResourceEntry& e : ReadResourceFile(ResourceFilePath())) {
        if (!e.devicePath.empty() && Upper(e.name) == Upper(name.canonical)) {
            name.devicePath = e.devicePath;
            return VI_SUCCESS;
        }
    }
    // Boards count from 1 and the system's ports from 0, so board 1 gives /dev/ttyS0. Board 0 has
    // no such default and needs an entry.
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
    // Kept in a variable because the chosen entry is pointed to until the end of the function.
    const std::vector<ResourceEntry> entries = ReadResourceFile(ResourceFilePath());
    for (const ResourceEntry& e : entries) {
        ResourceName other;
        if ((e.port == 0 && e.portmapperPort == 0) ||
            ParseResourceName(e.name, other) != VI_SUCCESS || other.lan != LanProtocol::Vxi11 ||
            Lower(other.host) != Lower(name.host))
            continue;
        // An exact name ends the search even after a host match; otherwise the first entry of the
        // host stays.
        if (Upper(e.name) == Upper(name.canonical)) {
            chosen = &e;
            break;
        }
        if (!chosen)
            chosen = &e;
    }
    if (chosen) {
        // A port the entry leaves at 0 does not overwrite the one the name already has.
        if (chosen->port != 0)
            name.port = chosen->port;
        if (chosen->portmapperPort != 0)
            name.portmapperPort = chosen->portmapperPort;
        return;
    }
    // Reached only when no entry gives a port for the host, so the file takes precedence over what
    // a broadcast search learnt.
    if (const std::uint16_t learnt = BroadcastPortmapperPort(name.host))
        name.portmapperPort = learnt;
}

} // namespace Vyr::Visa
