/*
 * Scans sysfs for usbtmc nodes, reads each one's ids and texts with size limits, and returns them
 * sorted by node number. Listing and resolving both run a new scan, so nothing is cached and a
 * device that has gone is simply not found. Listed names carry the cleaned serial that the scan
 * stores, and resolving compares with that same cleaned form, so the two must change together. The
 * two root paths are the only shared state; a scan copies them first and then works on its copies.
 */
#include "platform/visa/UsbTmcSearch.h"

#include "platform/Descriptor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Vyr::Visa {

namespace {

constexpr std::size_t kMaxAttributeBytes = 256;

std::mutex gRootsMutex;
std::string gDeviceRoot = "/dev";
std::string gSysfsRoot = "/sys";

// Copies both roots under one lock, so a scan cannot pair an old device root with a new sysfs
// root, and no file is touched while the mutex is held.
void Roots(std::string& device, std::string& sysfs)
{
    std::lock_guard<std::mutex> lock(gRootsMutex);
    device = gDeviceRoot;
    sysfs = gSysfsRoot;
}

/// A sysfs attribute: a regular file, at most kMaxAttributeBytes, without its line end.
bool ReadAttribute(const std::string& path, std::string& out)
{
    out.clear();
    // The file type is known only after the open, so the flags cover other types: O_NONBLOCK keeps
    // a FIFO from blocking the open, O_NOCTTY keeps a terminal from becoming the controlling one.
    const Platform::Descriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return false;
    struct stat st
    {
    };
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char buffer[kMaxAttributeBytes];
    ssize_t n;
    do
        n = ::read(fd.Get(), buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    // Only one read's worth is kept: longer text is cut without an error, and an empty file gives
    // true with empty text.
    out.assign(buffer, static_cast<std::size_t>(n));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return true;
}

// Accepts bare hexadecimal digits only, so "0x12" or "-1" fails. Eight digits fit 32 bits, so
// stoul cannot throw. Text that fails this check leaves value as it was.
bool HexAttribute(const std::string& path, unsigned long max, unsigned long& value)
{
    std::string text;
    if (!ReadAttribute(path, text) || text.empty() || text.size() > 8 ||
        !std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return false;
    value = std::stoul(text, nullptr, 16);
    return value <= max;
}

/// Device-supplied text as the layer shows it: printable ASCII, trimmed.
std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    // Blank text has to return here, since npos is no valid start for substr. Otherwise "  AB "
    // gives b = 2 and a last position of 3, hence 3 - 2 + 1 = 2 characters.
    const auto b = out.find_first_not_of(' ');
    if (b == std::string::npos)
        return "";
    return out.substr(b, out.find_last_not_of(' ') - b + 1);
}

bool SerialChar(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
}

// Printable trims first, so outer blanks vanish while inner ones become "_": " SN 1/2 " gives
// "SN_1_2". The cut at 64 is the length limit of IsUsbSerial.
std::string SerialForName(const std::string& text)
{
    std::string out;
    for (unsigned char c : Printable(text))
        out += SerialChar(c) ? static_cast<char>(c) : '_';
    return out.substr(0, 64);
}

bool NodeNumber(const std::string& name, int& number)
{
    const std::string prefix = "usbtmc";
    // At most four digits may follow the prefix, so the number stays at or below 9999 and cannot
    // overflow an int.
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() ||
        name.size() > prefix.size() + 4)
        return false;
    number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
        number = number * 10 + (name[i] - '0');
    }
    return true;
}

// Fills out only once the ids and the device node are found; the other attributes are optional and
// fall back to defaults.
bool Lookup(const std::string& deviceRoot, const std::string& classDir, const std::string& node,
            UsbTmcDevice& out)
{
    // "device" is a symbolic link that the system follows before it applies "..", so
    // "/../idVendor" is looked up above the interface's real directory, not in the class
    // directory.
    const std::string iface = classDir + "/" + node + "/device";
    unsigned long vendor = 0, product = 0, number = 0;
    if (!HexAttribute(iface + "/../idVendor", 0xFFFF, vendor) ||
        !HexAttribute(iface + "/../idProduct", 0xFFFF, product))
        return false;
    // The result is ignored on purpose: without the attribute the number stays 0, which resource
    // names leave out.
    HexAttribute(iface + "/bInterfaceNumber", 255, number);
    const std::string path = deviceRoot + "/" + node;
    if (::access(path.c_str(), F_OK) != 0)
        return false; // no node (yet): nothing to open
    std::string serial, manufacturer, model;
    ReadAttribute(iface + "/../serial", serial);
    ReadAttribute(iface + "/../manufacturer", manufacturer);
    ReadAttribute(iface + "/../product", model);
    out.node = node;
    out.devicePath = path;
    out.vendor = static_cast<std::uint16_t>(vendor);
    out.product = static_cast<std::uint16_t>(product);
    out.interfaceNumber = static_cast<int>(number);
    out.serial = SerialForName(serial);
    // The check comes after cleaning, so a serial of blanks alone also falls back to the node
    // name.
    if (out.serial.empty())
        out.serial = node;
    out.manufacturer = Printable(manufacturer);
    out.model = Printable(model);
    return true;
}

std::string UpperAscii(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

void SetUsbTmcRoots(const std::string& deviceRoot, const std::string& sysfsRoot)
{
    std::lock_guard<std::mutex> lock(gRootsMutex);
    gDeviceRoot = deviceRoot.empty() ? "/dev" : deviceRoot;
    gSysfsRoot = sysfsRoot.empty() ? "/sys" : sysfsRoot;
}

std::vector<UsbTmcDevice> UsbTmcDevices()
{
    std::string deviceRoot, sysfsRoot;
    Roots(deviceRoot, sysfsRoot);
    std::vector<std::pair<int, UsbTmcDevice>> found;
    // Kernels before the usbmisc class listed the nodes under the usb class.
    for (const char* cls : {"/class/usbmisc", "/class/usb"}) {
        const std::string classDir = sysfsRoot + cls;
        DIR* dir = ::opendir(classDir.c_str());
        if (!dir)
            continue;
        while (dirent* e = ::readdir(dir)) {
            int number = 0;
            UsbTmcDevice device;
            // The checks run from cheap to costly, and Lookup reads files only for a new node
            // number. A node already found under the first class is not added again from the
            // second.
            if (found.size() < 256 && NodeNumber(e->d_name, number) &&
                std::none_of(found.begin(), found.end(),
                             [&](const auto& f) { return f.first == number; }) &&
                Lookup(deviceRoot, classDir, e->d_name, device))
                found.emplace_back(number, device);
        }
        ::closedir(dir);
    }
    // Directory order is arbitrary. Sorting by number puts usbtmc2 before usbtmc10, which sorting
    // by text would not.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsbTmcDevice> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

std::vector<ResourceEntry> UsbTmcResources()
{
    std::vector<ResourceEntry> out;
    for (const UsbTmcDevice& d : UsbTmcDevices()) {
        ResourceEntry e;
        e.name = UsbResourceName(0, d.vendor, d.product, d.serial, d.interfaceNumber);
        e.devicePath = d.devicePath;
        out.push_back(e);
    }
    return out;
}

// When several devices match, the one with the lowest node number wins. The board number is not
// compared, and out stays unchanged when nothing matches.
ViStatus ResolveUsbDevice(const ResourceName& name, UsbTmcDevice& out)
{
    for (const UsbTmcDevice& d : UsbTmcDevices()) {
        if (d.vendor == name.usbVendor && d.product == name.usbProduct &&
            d.interfaceNumber == name.usbInterface &&
            UpperAscii(d.serial) == UpperAscii(name.usbSerial)) {
            out = d;
            return VI_SUCCESS;
        }
    }
    return VI_ERROR_RSRC_NFOUND;
}

bool IsUsbSerial(const std::string& text)
{
    return !text.empty() && text.size() <= 64 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return SerialChar(c); });
}

// Vendor 0x1234, product 0xAB, serial "SN1" and interface 2 on board 0 give
// "USB0::0x1234::0x00AB::SN1::2::INSTR". The ids part is 18 characters long, well within its
// buffer.
std::string UsbResourceName(ViUInt16 board, std::uint16_t vendor, std::uint16_t product,
                            const std::string& serial, int interfaceNumber)
{
    char ids[32];
    std::snprintf(ids, sizeof ids, "::0x%04X::0x%04X::", vendor, product);
    std::string name = "USB" + std::to_string(board) + ids + serial;
    if (interfaceNumber != 0)
        name += "::" + std::to_string(interfaceNumber);
    return name + "::INSTR";
}

} // namespace Vyr::Visa
