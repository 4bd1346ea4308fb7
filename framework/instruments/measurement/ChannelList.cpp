#include "framework/instruments/measurement/ChannelList.h"

#include "framework/core/Exception.h"
#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"

#include <cstddef>

namespace Vyr {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string EntryText(const ChannelEntry& e)
{
    return std::to_string(e.card) + "_" + std::to_string(e.channel);
}

/// p follows b on the same card (no overflow at the top of the int range).
bool Continues(const ChannelEntry& b, const ChannelEntry& p)
{
    return p.card == b.card && static_cast<long long>(p.channel) == b.channel + 1LL;
}

} // namespace

std::string FormatChannelList(const ChannelList& list, bool kPrefix)
{
    const std::string letter = kPrefix ? "K" : "R";
    StringList items;
    // The pending run: its first entry and, when it has grown, its last one.
    std::size_t pending = 0;
    ChannelEntry first{0, 0};
    ChannelEntry last{0, 0};
    for (const ChannelEntry& p : list) {
        if (pending == 0) {
            first = p;
            pending = 1;
        } else if (pending == 1) {
            if (Continues(first, p)) {
                last = p;
                pending = 2;
            } else {
                items.Append(EntryText(first));
                first = p;
            }
        } else if (Continues(last, p)) {
            last = p;
        } else {
            items.Append(EntryText(first) + ":" + letter + EntryText(last));
            first = p;
            pending = 1;
        }
    }
    if (pending == 2 && static_cast<long long>(last.channel) == first.channel + 1LL) {
        items.Append(EntryText(first));
        items.Append(EntryText(last));
    } else if (pending == 2) {
        items.Append(EntryText(first) + ":" + letter + EntryText(last));
    } else if (pending == 1) {
        items.Append(EntryText(first));
    }

    std::string text = "(@";
    bool separate = false;
    while (items.Count() > 0) {
        if (separate)
            text += ",";
        text += letter + items.PopFront();
        separate = true;
    }
    return text + ")";
}

bool IsChannelListText(const std::string& text)
{
    if (text.size() < 4 || text.compare(0, 2, "(@") != 0 || text.back() != ')')
        return false;
    const std::size_t end = text.size() - 1;
    std::size_t i = 2;
    for (;;) {
        const std::size_t first = i;
        while (i < end && IsDigit(text[i]))
            ++i;
        if (i == first)
            return false; // an entry without a number
        if (i == end)
            return true;
        if (text[i] != ',' && text[i] != ':')
            return false;
        ++i;
    }
}

void RequireChannelListText(const std::string& text, const std::string& what)
{
    if (IsChannelListText(text))
        return;
    throw Exception(what + " refused: \"" + EscapeControls(text) +
                    "\" is not a channel list of the form (@n[,n|:n]...)");
}

} // namespace Vyr
