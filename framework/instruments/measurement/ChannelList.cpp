/*
 * Checks a channel list in one left-to-right pass without converting the numbers, so their size
 * and order are not judged; the throwing form quotes the rejected text with control characters
 * escaped.
 */
#include "framework/instruments/measurement/ChannelList.h"

#include "framework/core/Exception.h"
#include "framework/core/StringUtil.h"

namespace Vyr {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool IsChannelListText(const std::string& text)
{
    if (text.size() < 4 || text.compare(0, 2, "(@") != 0 || text.back() != ')')
        return false;
    const std::size_t end = text.size() - 1;
    std::size_t i = 2;
    for (;;) {
        // Each pass needs at least one digit: in "(@1,)" the second pass starts at end, finds none
        // and returns false.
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
