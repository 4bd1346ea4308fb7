// The USB-TMC devices of the machine, found in sysfs: a device node usbtmc<n> belongs to
// the interface that <sysfs>/class/usbmisc/usbtmc<n>/device points at; the USB device
// above it gives the vendor and product ids, the serial number and the maker and model
// strings.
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

#include <cstdint>
#include <string>
#include <vector>

namespace Vyr::Visa {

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
