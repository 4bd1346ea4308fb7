#pragma once
// The discovery record of a loopback HiSLIP instrument, as a scan would list it.
#include "framework/instruments/ResourceRecord.h"

#include <string>

namespace VyrBench {

inline Vyr::ResourceRecord HislipRecord(const std::string& resourceName, const std::string& model)
{
    Vyr::ResourceRecord record;
    record.resourceName = resourceName;
    record.interfaceType = Vyr::InterfaceTcpip;
    record.busName = Vyr::BusNameOf(Vyr::InterfaceTcpip);
    record.model = model;
    record.serial = "0";
    return record;
}

} // namespace VyrBench
