#include "tools/loopback/ReplyBytes.h"

#include <algorithm>

namespace Vyr::Loopback {

bool ReplyBytes::Add(const std::string& bytes, bool end)
{
    if (bytes_ + bytes.size() > maxBytes_)
        return false; // never read: not kept without bound
    chunks_.push_back({bytes, 0, end});
    bytes_ += bytes.size();
    return true;
}

void ReplyBytes::Take(std::string& data, std::size_t wanted, int termChar, bool& termSeen,
                      bool& end)
{
    termSeen = end = false;
    while (!chunks_.empty() && !termSeen && !end && data.size() < wanted) {
        Chunk& c = chunks_.front();
        std::size_t n = std::min(wanted - data.size(), c.bytes.size() - c.at);
        if (termChar >= 0) {
            const auto at = c.bytes.find(static_cast<char>(termChar), c.at);
            if (at != std::string::npos && at - c.at < n) {
                n = at - c.at + 1;
                termSeen = true;
            }
        }
        data.append(c.bytes, c.at, n);
        c.at += n;
        bytes_ -= n;
        if (c.at == c.bytes.size()) {
            end = c.end;
            chunks_.pop_front();
        }
    }
}

void ReplyBytes::Clear()
{
    chunks_.clear();
    bytes_ = 0;
}

} // namespace Vyr::Loopback
