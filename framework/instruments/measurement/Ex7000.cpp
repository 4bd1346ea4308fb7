/*
 * Turns switch-group positions and channel lists into "ROUTe" commands, and comma-separated
 * replies into integer flags. Group operations look up their channels and relay in the group
 * table, then go through the channel operations, which end in SendAndWait for settings or
 * QueryFlags for readings. Multi-command sequences hold the I/O lock from first to last, and the
 * helpers they call take it again on the same thread. The Ex7204 constructor fills the table, so a
 * plain Ex7000 has no valid group number until a derived class adds some.
 */
#include "framework/instruments/measurement/Ex7000.h"

#include "framework/core/Exception.h"
#include "framework/core/StringList.h"
#include "framework/core/TextNumber.h"

#include <cstddef>

namespace Vyr {

namespace {

const char* Flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

std::string Ex7000::FormatChannelList(const ChannelList& channels, bool kPrefix)
{
    return Vyr::FormatChannelList(channels, kPrefix);
}

// A bad item keeps its place as 0, so later flags still line up with their channels: "1,x,0" gives
// 1, 0, 0 and sets numbers to false.
std::vector<int> Ex7000::ParseFlags(const std::string& reply, bool* numbers)
{
    StringList items;
    items.Tokenize(reply, ",");
    std::vector<int> flags;
    flags.reserve(items.Count());
    bool all = true;
    for (const std::string& item : items) {
        bool ok = true;
        const int flag = ParseIntAutoBase(item, &ok);
        flags.push_back(ok ? flag : 0);
        all = all && ok;
    }
    if (numbers != nullptr)
        *numbers = all;
    return flags;
}

const MuxGroup& Ex7000::Group(int group) const
{
    if (group < 0 || static_cast<std::size_t>(group) >= groups.size())
        throw Exception("Switch group " + std::to_string(group) +
                        " does not exist: the table has " + std::to_string(groups.size()) +
                        " groups");
    return groups[static_cast<std::size_t>(group)];
}

// One lock over both sends keeps another thread's command from slipping between a setting and its
// wait.
void Ex7000::SendAndWait(const std::string& command)
{
    IoLock lock(*this);
    Send(command);
    WaitForModule();
}

void Ex7000::SelectPosition(int group, int index)
{
    const MuxGroup& g = Group(group);
    // Both numbers are checked before the first send, so a bad request throws with no relay moved.
    if (index < 0 || static_cast<std::size_t>(index) >= g.channels.size())
        throw Exception("Position " + std::to_string(index) + " does not exist in switch group " +
                        std::to_string(group) + " of " + std::to_string(g.channels.size()) +
                        " channels");
    IoLock lock(*this);
    if (g.channels.size() >= 3)
        PulseGroupRelay(group);
    // The whole group is opened before one channel closes, so two positions are not commanded
    // closed together. On the Ex7204, group 2 with index 3 pulses relay 2, opens channels 7 to 12,
    // then closes channel 10.
    OpenChannels(g.channels);
    CloseChannels({g.channels[static_cast<std::size_t>(index)]});
}

int Ex7000::GetPosition(int group)
{
    const std::vector<int> flags = QueryClosedChannels(Group(group).channels);
    std::size_t best = 0;
    // The strict comparison keeps the lowest index on a tie: 0, 1, 1 gives 1. All zeros, or no
    // flags from a closed session, give 0, the same result as the first position being closed.
    for (std::size_t i = 1; i < flags.size(); ++i) {
        if (flags[i] > flags[best])
            best = i;
    }
    return static_cast<int>(best);
}

void Ex7000::PulseGroupRelay(int group)
{
    const MuxGroup& g = Group(group);
    const std::string relay =
        "(@R" + std::to_string(g.card) + "_" + std::to_string(g.relayChannel) + ")";
    IoLock lock(*this);
    SendAndWait("ROUTe:CLOSe" + relay);
    SendAndWait("ROUTe:OPEN" + relay);
}

void Ex7000::OpenAllGroups()
{
    IoLock lock(*this);
    // Every group is pulsed here, even those of two channels that SelectPosition leaves unpulsed;
    // a relay shared by two groups is pulsed once for each.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        PulseGroupRelay(static_cast<int>(i));
        OpenChannels(groups[i].channels);
    }
}

void Ex7000::CloseChannels(const ChannelList& channels)
{
    SendAndWait("ROUTe:CLOSe" + FormatChannelList(channels, true));
}

std::vector<int> Ex7000::QueryClosedChannels(const ChannelList& channels)
{
    return QueryFlags("ROUTe:CLOSe?", channels);
}

void Ex7000::OpenChannels(const ChannelList& channels)
{
    SendAndWait("ROUTe:OPEN" + FormatChannelList(channels, true));
}

void Ex7000::OpenAllChannels()
{
    SendAndWait("ROUTe:OPEN:ALL;");
}

void Ex7000::SetVerify(const ChannelList& channels, bool on)
{
    SendAndWait(std::string("ROUTe:CHANnel:VERify ") + Flag(on) + "," +
                FormatChannelList(channels, true));
}

std::vector<int> Ex7000::GetVerify(const ChannelList& channels)
{
    return QueryFlags("ROUTe:CHANnel:VERify?", channels);
}

void Ex7000::SetVerifyPolarity(const ChannelList& channels, bool on)
{
    SendAndWait(std::string("ROUTe:CHANnel:VERify:POLarity ") + Flag(on) + "," +
                FormatChannelList(channels, true));
}

std::vector<int> Ex7000::GetVerifyPolarity(const ChannelList& channels)
{
    return QueryFlags("ROUTe:CHANnel:VERify:POLarity?", channels);
}

std::vector<int> Ex7000::QueryFlags(const std::string& header, const ChannelList& channels)
{
    // Closed, nothing is asked and nothing is said: no flags.
    if (!IsOpen())
        return {};
    const std::string query = header + FormatChannelList(channels, true);
    // Across the report too: a time-out of the query is raised after it.
    IoLock lock(*this);
    const std::string reply = Query(query);
    bool numbers = true;
    std::vector<int> flags = ParseFlags(reply, &numbers);
    // A flag missing or no number reads as 0, not closed: said, so that no position is
    // taken from it unnoticed.
    if (!numbers || flags.size() < channels.size())
        ReportNoValue(query, reply, "flag for every channel");
    // The flags go back even after a report, and may be fewer than the channels, so check the size
    // before indexing.
    return flags;
}

void Ex7000::WaitForModule()
{
    Send("ROUTe:MODule:WAIT");
}

bool Ex7000::IsModuleBusy()
{
    return QueryInteger("ROUT:MOD:BUSY?") != 0;
}

Ex7204::Ex7204()
{
    // Group 5 (channels 43, 44) stands before the groups of channels 19 to 23.
    const struct
    {
        // A row's place is its group number, so reordering rows changes what callers select. Row
        // {7, 2, 6} becomes group 2: channels 7 to 12 with relay 2.
        int first, relay, count;
    } table[] = {{1, 1, 2},  {4, 1, 2},  {7, 2, 6},  {13, 3, 2}, {16, 3, 2},
                 {43, 8, 2}, {19, 4, 2}, {22, 4, 2}, {49, 9, 2}};
    for (const auto& row : table) {
        MuxGroup g{{}, 1, row.first, row.relay};
        for (int c = 0; c < row.count; ++c)
            g.channels.push_back({1, row.first + c});
        groups.push_back(g);
    }
}

} // namespace Vyr
