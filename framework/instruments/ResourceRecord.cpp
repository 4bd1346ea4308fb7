/*
 * Names buses and builds the texts by which records are shown and compared. Equality uses
 * Description, so changing its format also changes which records count as duplicates.
 */
#include "framework/instruments/ResourceRecord.h"

namespace Vyr {

std::string BusNameOf(std::int32_t interfaceType)
{
    static const char* const names[] = {"Unknown", "GPIB", "VXI",   "GPIB_VXI",
                                        "ASRL",    "PXI",  "TCPIP", "USB"};
    if (interfaceType < 0 || interfaceType > 7)
        return names[0];
    return names[interfaceType];
}

std::string ResourceRecord::Description() const
{
    return model + " #" + serial + " " + busName;
}

std::string ResourceRecord::InterfaceName() const
{
    // Without a comma, find returns npos and substr keeps the whole name.
    return interfaceName.substr(0, interfaceName.find(','));
}

bool ResourceRecord::operator==(const ResourceRecord& other) const
{
    return resourceName == other.resourceName && Description() == other.Description();
}

} // namespace Vyr
