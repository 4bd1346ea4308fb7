/*
 * Turns reply text into numbers, keeping the position of what it cannot read. Point replies and
 * text dumps share one converter that gives NaN for a bad item, so later values do not shift. The
 * status reply is accepted whole or refused, and the binary dump is taken byte by byte with no
 * text conversion.
 */
#include "framework/instruments/sr7265/SR7265Replies.h"

#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <algorithm>
#include <limits>

namespace Vyr::SR7265Replies {

namespace {

float PieceValue(const std::string& piece)
{
    const std::string text = Trim(piece);
    bool ok = !text.empty();
    const float value = ParseFloat(text, &ok);
    return ok ? value : std::numeric_limits<float>::quiet_NaN();
}

} // namespace

std::vector<float> PointValues(const std::string& reply)
{
    std::vector<float> values;
    if (reply.empty())
        return values;
    for (std::size_t start = 0;;) {
        const std::size_t comma = reply.find(',', start);
        // Without a further comma the length wraps to a huge count, which substr cuts at the end
        // of the reply. "1,,3," gives 1, NaN, 3.
        const std::string piece = reply.substr(start, comma - start);
        if (comma == std::string::npos) {
            if (!piece.empty() || values.empty()) // a trailing comma adds nothing
                values.push_back(PieceValue(piece));
            break;
        }
        values.push_back(PieceValue(piece));
        start = comma + 1;
    }
    return values;
}

bool CurveStatus(const std::string& reply, SR7265::CurveStatus& status)
{
    StringList items;
    items.Tokenize(reply, SR7265::ReplyDelimiters);
    if (items.Count() < 4)
        return false;
    // Collected here first, so a bad third item cannot leave the caller's status half updated.
    int values[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        bool ok = true;
        values[i] = ParseIntAutoBase(items.At(i), &ok);
        if (!ok)
            return false;
    }
    status.acquisitionStatus = values[0];
    status.sweeps = values[1];
    status.statusByte = values[2];
    status.points = values[3];
    return true;
}

void AppendDumpLines(const std::string& reply, std::size_t limit, std::vector<float>& curve)
{
    std::size_t start = 0;
    // The limit counts values already in the curve, so successive replies can fill one vector.
    while (start < reply.size() && curve.size() < limit) {
        const std::size_t end = reply.find('\n', start);
        const std::string line = Trim(reply.substr(start, end - start));
        if (!line.empty())
            curve.push_back(PieceValue(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

std::vector<std::int16_t> DumpWords(const std::string& reply, std::size_t limit)
{
    const std::size_t words = std::min(limit, reply.size() / 2);
    std::vector<std::int16_t> curve(words);
    for (std::size_t k = 0; k < words; ++k) {
        const auto high = static_cast<unsigned char>(reply[2 * k]);
        const auto low = static_cast<unsigned char>(reply[2 * k + 1]);
        // The unsigned bytes keep a low byte of 0x80 or more from sign-extending over the high
        // one: FF FE becomes 65534, then -2.
        curve[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | low));
    }
    return curve;
}

} // namespace Vyr::SR7265Replies
