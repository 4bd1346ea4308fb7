/*
 * Collects the instrument resources the machine knows of and filters them by a VISA search
 * expression. FindResources compiles the expression first, then gathers candidates from serial
 * ports, USB-TMC, the resource file and, if enabled there, a network broadcast. The order of the
 * sources matters: the resource file also supplies the broadcast settings, and of two equal names
 * the earlier one is kept.
 */
#include "platform/visa/Discovery.h"

#include "platform/Descriptor.h"
#include "platform/visa/ResourceText.h"
#include "platform/visa/SearchExpression.h"
#include "platform/visa/UsbTmc.h"
#include "platform/visa/UsbTmcSearch.h"
#include "platform/visa/Vxi11Search.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Vyr::Visa {

using namespace ResourceText;

namespace {

bool IsSerialNumbered(const std::string& name, const char* prefix, int& number)
{
    const std::string p = prefix;
    // At most six digits may follow the prefix, which keeps std::stoi within int. number is left
    // alone when the name is refused.
    if (name.rfind(p, 0) != 0 || !AllDigits(name.substr(p.size())) || name.size() > p.size() + 6)
        return false;
    number = std::stoi(name.substr(p.size()));
    return true;
}

bool HasUart(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal. A port this process may not open counts as having no
    // UART.
    const Platform::Descriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    serial_struct info{};
    return ::ioctl(fd.Get(), TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

} // namespace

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
                // The ttyS nodes can exist without hardware behind them, so these are probed; the
                // USB and ACM names are taken as they are, without opening the device.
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
    // readdir gives no useful order. Comparing numbers rather than names puts ttyS2 before ttyS10,
    // and the groups keep built-in ports ahead of USB and ACM ones.
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
        return a.group != b.group ? a.group < b.group : a.number < b.number;
    });
    std::vector<ResourceEntry> out;
    for (const Port& p : ports) {
        const std::string path = "/dev/" + p.name;
        // ttyS0 becomes ASRL1::INSTR, while ttyUSB0 becomes ASRL/dev/ttyUSB0::INSTR; both carry
        // the device path beside the name.
        out.push_back({p.group == 0 ? "ASRL" + std::to_string(p.number + 1) + "::INSTR"
                                    : "ASRL" + path + "::INSTR",
                       path});
    }
    return out;
}

ViStatus MatchExpression(const std::string& expression, const std::string& name, bool& matches)
{
    SearchExpression compiled;
    // matches is not written when the expression fails to compile.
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
    // Compiled before any source is asked, so a bad expression costs no device scan or broadcast.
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
        // Names that differ only in case count as one, and the first spelling is the one reported.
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
