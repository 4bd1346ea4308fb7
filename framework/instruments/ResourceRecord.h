// One VISA resource found by discovery: its VISA attributes and its identity (maker,
// model, serial, firmware). Records are values. The description (model, " #", serial, " ",
// bus name) is what lists show; two records are the same resource when their description
// and their resource name are equal, so two identical instruments at different addresses
// stay two records.
#pragma once

#include <cstdint>
#include <string>

namespace Vyr {

/// The VISA interface types (VI_INTF_) by which records name their bus.
enum InterfaceType
{
    InterfaceUnknown = 0,
    InterfaceGpib = 1,
    InterfaceVxi = 2,
    InterfaceGpibVxi = 3,
    InterfaceAsrl = 4,
    InterfacePxi = 5,
    InterfaceTcpip = 6,
    InterfaceUsb = 7
};

/// "Unknown", "GPIB", "VXI", "GPIB_VXI", "ASRL", "PXI", "TCPIP", "USB" for 0 to 7;
/// "Unknown" for any other type.
std::string BusNameOf(std::int32_t interfaceType);

class ResourceRecord
{
public:
    std::string Description() const;
    /// `interfaceName` up to its first ","; it names the port's serial settings.
    std::string InterfaceName() const;

    bool operator==(const ResourceRecord& other) const;
    bool operator!=(const ResourceRecord& other) const { return !(*this == other); }

    std::int32_t manufacturerId = 0;
    std::int32_t modelCode = 0;
    /// GPIB primary address on GPIB, otherwise the interface number.
    std::int32_t address = 0;
    std::int32_t interfaceType = InterfaceUnknown;
    std::int32_t slot = 0;
    /// The descriptor the search returned; what Open opens.
    std::string resourceName;
    std::string manufacturer;
    std::string model;
    std::string option;
    std::string serial;
    std::string interfaceName;
    std::string busName;
    std::string firmware;
};

} // namespace Vyr
