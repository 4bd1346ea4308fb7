// Drivers of switch units that speak the EX7000 "ROUTe" command set with channel lists:
// Vyr::Ex7000 (no group table of its own) and the EX7204L, Vyr::Ex7204, whose constructor
// fills its nine fixed switch groups.
//
//     Vyr::Ex7204 mux;                           // or through Vyr::MuxInstrument
//     mux.CloseChannels({{1, 3}, {1, 4}, {1, 5}});  // "ROUTe:CLOSe(@K1_3:K1_5)", then
//                                                //   "ROUTe:MODule:WAIT"
//     std::vector<int> on = mux.QueryClosedChannels({{1, 3}, {1, 4}});  // one flag each
//     mux.SetVerify({{1, 3}}, true);             // "ROUTe:CHANnel:VERify 1,(@K1_3)"
//
// Every setting is followed by "ROUTe:MODule:WAIT" (no reply read); queries are not. No
// error is asked for and nothing is read back. The group table is owned by the driver
// and fixed after construction.
#pragma once

#include "framework/instruments/measurement/ChannelList.h"
#include "framework/instruments/measurement/VisaMuxBase.h"

#include <string>
#include <vector>

namespace Vyr {

/// A one-of-N selector of one card and the group relay that is pulsed before a large
/// group changes position.
struct MuxGroup
{
    ChannelList channels;
    int card;
    /// The group's first channel; kept for reference, read by no operation.
    int firstChannel;
    int relayChannel;
};

class Ex7000 : public VisaMuxBase
{
public:
    Ex7000() = default;

    void SelectPosition(int group, int index) override;
    int GetPosition(int group) override;
    void PulseGroupRelay(int group) override;
    void OpenAllGroups() override;

    virtual void CloseChannels(const ChannelList& channels);
    /// One flag per channel of the list, in reply order (ParseFlags). The three flag
    /// queries say on visaErrorOutput when the reply holds fewer flags than the list has
    /// channels or a flag that is no number (read as 0); closed, they give no flags.
    virtual std::vector<int> QueryClosedChannels(const ChannelList& channels);
    virtual void OpenChannels(const ChannelList& channels);
    /// "ROUTe:OPEN:ALL;" with its semicolon.
    virtual void OpenAllChannels();
    virtual void SetVerify(const ChannelList& channels, bool on);
    virtual std::vector<int> GetVerify(const ChannelList& channels);
    virtual void SetVerifyPolarity(const ChannelList& channels, bool on);
    virtual std::vector<int> GetVerifyPolarity(const ChannelList& channels);

    /// Vyr::FormatChannelList: "K" entries with kPrefix, "R" without.
    static std::string FormatChannelList(const ChannelList& channels, bool kPrefix);
    /// The comma-separated reply as integers (auto base, 0 for an item that is none);
    /// runs of commas count as one; an empty reply gives no flags. `numbers`, when given,
    /// tells whether every item was a number.
    static std::vector<int> ParseFlags(const std::string& reply, bool* numbers = nullptr);
    /// "ROUTe:MODule:WAIT"; reads no reply.
    void WaitForModule();
    /// "ROUT:MOD:BUSY?" is not 0; a reply without a number reads idle, and
    /// visaErrorOutput says so.
    bool IsModuleBusy();

    /// The group table.
    const std::vector<MuxGroup>& Groups() const { return groups; }

protected:
    /// The group's record; throws Vyr::Exception for a number outside the table.
    const MuxGroup& Group(int group) const;
    /// Sends the command, then waits for the module, under one I/O lock.
    void SendAndWait(const std::string& command);
    /// header + the list's text, its reply as flags (checked as QueryClosedChannels says).
    std::vector<int> QueryFlags(const std::string& header, const ChannelList& channels);

    std::vector<MuxGroup> groups;
};

/// The EX7204L: nine switch groups on card 1 (groups 0 and 1 share relay 1, 3 and 4
/// relay 3, 6 and 7 relay 4; group 2 is the one of six channels).
class Ex7204 : public Ex7000
{
public:
    Ex7204();
};

} // namespace Vyr
