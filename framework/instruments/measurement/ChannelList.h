// Channel lists as instruments read them: "(@" then entries, ")". The (card, channel)
// entries a switch-matrix driver takes become their instrument text here; caller text
// that goes into a command line as a channel list is checked here first, so that it can
// only name channels and never end the line or add a command.
//
//     Vyr::ChannelList list = {{1, 7}, {1, 8}, {1, 9}, {1, 12}};
//     Vyr::FormatChannelList(list, true);             // "(@K1_7:K1_9,K1_12)"
//     Vyr::FormatChannelList({{1, 2}}, false);        // "(@R1_2)"
//     Vyr::RequireChannelListText(text, "Scan list"); // throws unless "(@101,103:110)"-like
//
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace Vyr {

/// One channel of one card.
struct ChannelEntry
{
    int card;
    int channel;
};

/// Channels in the caller's order; nothing sorts or merges them but the text form.
using ChannelList = std::vector<ChannelEntry>;

/// "(@", the items joined by ",", ")". Consecutive channels of one card merge as they
/// come: a run of three or more is a range ("K1_1:K1_3"), a run of two is a range when
/// more entries follow it and two items when it ends the list. The list is never
/// reordered. The prefix letter is "K" (channels) with kPrefix, else "R" (group relays).
std::string FormatChannelList(const ChannelList& list, bool kPrefix);

/// True when text has the form "(@n[,n|:n]...)": "(@", a decimal channel number, any
/// number of "," or ":" each followed by a decimal number, then ")". Nothing else is
/// taken: no blanks, signs, empty entries or text after the ")".
bool IsChannelListText(const std::string& text);

/// Throws Vyr::Exception ("<what> refused: ...") unless IsChannelListText(text). Call it
/// before anything is sent.
void RequireChannelListText(const std::string& text, const std::string& what);

} // namespace Vyr
