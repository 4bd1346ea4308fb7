// The VXI-11 broadcast search: where the resource file turns it on, a search of the TCPIP
// bus asks the portmapper of every host on the listed broadcast addresses (UDP, port 111
// unless an address names another) for the VXI-11 core program, and lists each host that
// answers with a port as TCPIP0::<address>::inst0::INSTR. It is off by default; nothing is
// sent anywhere else. The resource file's lines:
//
//     vxi11-broadcast on                       # or off (the default)
//     vxi11-broadcast-address 192.168.1.255    # one a line, address[:port], at most 16;
//                                              # none listed: 255.255.255.255
//     vxi11-broadcast-wait 1000                # how long answers are collected, ms
//
// What a search learns (a host's portmapper answered from port p) is kept for the opens
// that follow, so a host found on a portmapper at another port than 111 opens too.
#pragma once

#include "platform/visa/Discovery.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vyr::Visa {

struct LanSearchSettings
{
    bool broadcast = false;
    std::vector<std::string> addresses; // "a.b.c.d" or "a.b.c.d:port"
    std::uint32_t waitMs = 1000;
};

constexpr std::size_t kMaxBroadcastAddresses = 16;
constexpr std::size_t kMaxBroadcastAnswers = 256;

/// Whether the first word of a resource-file line is a search setting.
bool IsSearchSetting(const std::string& word);
/// Applies one setting line; false (nothing changed) when its values are not valid.
bool ApplySearchSetting(const std::string& key, const std::vector<std::string>& values,
                        LanSearchSettings& settings);

/// Broadcasts the portmapper query and collects the answers for settings.waitMs; the
/// hosts in the order they answered, each once.
std::vector<ResourceEntry> BroadcastSearch(const LanSearchSettings& settings);
/// The portmapper port a broadcast search found `host` at (a numeric address); 0 when
/// none did.
std::uint16_t BroadcastPortmapperPort(const std::string& host);

} // namespace Vyr::Visa
