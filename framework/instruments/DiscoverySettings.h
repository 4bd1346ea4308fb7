// The user's choice of where a VISA discovery searches, and the search expression built
// from it. The GUI keeps one and carries it in its bus-selection event.
#pragma once

#include "framework/core/Events.h"
#include "framework/core/StringList.h"

#include <string>

namespace Vyr {

/// Where a VISA discovery searches: the bus types (bit 0 USB, 1 TCPIP, 2 GPIB, 3 ASRL,
/// 4 PXI, 5 VXI; higher bits count nowhere) and the VISA server host (empty: the local
/// machine), with the six bus names in bit order for the GUI's bus list. A plain value.
class DiscoverySettings
{
public:
    /// Stores the mask unchanged and the host, and fills busNames.
    explicit DiscoverySettings(int busMask = 0, const std::string& host = std::string());

    int GetBusMask() const { return busMask; }
    /// Keeps only the six bus bits.
    void SetBusMask(int mask) { busMask = mask & AllBuses; }

    /// The VISA search expression: "visa://" host "/" when a host is set, then "(", the
    /// names of the set bus bits joined by "|", ")?*INSTR". Mask 0 and no host give
    /// "()?*INSTR". A host that is not a host name or IP address (with an optional port)
    /// is refused: the result is "" and a trace line says why.
    std::string Expression() const;

    /// A host name (letters, digits and hyphens in dot-separated labels), an IPv4 address
    /// or a bracketed IPv6 address, each with an optional ":port" (1 to 65535).
    static bool IsValidHost(const std::string& host);

    /// Why a search through this host cannot run, in words; "" for the local machine (an
    /// empty host) and for a server the VISA library can search. Asks the library with a
    /// search of the server ("visa://" host "/?*INSTR") when the host is well formed.
    static std::string HostRefusal(const std::string& host);

    /// What a search with these settings covers, in words: the set buses and where
    /// ("TCPIP, GPIB on this computer", "GPIB through the VISA server lab1"); "no bus"
    /// when none is set.
    std::string Searched() const;

    /// Equal when the bus bits and the host are equal (the bus names are always the same).
    bool operator==(const DiscoverySettings& other) const
    {
        return (busMask & AllBuses) == (other.busMask & AllBuses) && host == other.host;
    }
    bool operator!=(const DiscoverySettings& other) const { return !(*this == other); }

    static constexpr int AllBuses = 0x3f;

    int busMask;
    std::string host;
    StringVector busNames;
};

/// The buses and host chosen in the discovery-options dialog.
class BusMaskChangeEvent : public Plexcast::Event
{
public:
    explicit BusMaskChangeEvent(const DiscoverySettings& settings = DiscoverySettings())
        : settings(settings)
    {
    }
    DiscoverySettings settings;
};

} // namespace Vyr
