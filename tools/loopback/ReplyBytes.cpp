/*
 * Keeps replies as chunks and hands them out piece by piece, under two counts. bytes_ falls as
 * bytes are taken, while held_ and the shared budget fall only when a whole chunk goes, because a
 * partly read chunk still occupies all its memory.
 */
#include "tools/loopback/ReplyBytes.h"

#include <algorithm>

namespace Vyr::Loopback {

bool ReplyBudget::Take(std::size_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Since used_ never passes maxBytes_, the subtraction cannot wrap, as n + used_ could for a
    // huge n.
    if (n > maxBytes_ - used_)
        return false;
    used_ += n;
    return true;
}

void ReplyBudget::Give(std::size_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= std::min(n, used_);
}

std::size_t ReplyBudget::Used() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

bool ReplyBytes::Add(const std::string& bytes, bool end)
{
    if (bytes.size() > maxBytes_ - bytes_)
        return false; // never read: not kept without bound
    // The last test before the chunk is stored, so a refusal leaves nothing to give back.
    if (shared_ && !shared_->Take(bytes.size()))
        return false;
    chunks_.push_back({bytes, 0, end});
    bytes_ += bytes.size();
    held_ += bytes.size();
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
            // With "AB\nCD" in the chunk, 10 bytes wanted and '\n' as termChar, n becomes 3:
            // "AB\n" is taken, bytes_ falls by 3 and held_ stays as it was.
            if (at != std::string::npos && at - c.at < n) {
                n = at - c.at + 1;
                termSeen = true;
            }
        }
        data.append(c.bytes, c.at, n);
        c.at += n;
        bytes_ -= n;
        if (c.at == c.bytes.size()) {
            // A used-up chunk whose end is false lets the loop go on into the next one.
            end = c.end;
            Release(c.bytes.size());
            chunks_.pop_front();
        }
    }
}

void ReplyBytes::Clear()
{
    std::deque<Chunk>().swap(chunks_);
    Release(held_);
    bytes_ = 0;
}

void ReplyBytes::Release(std::size_t n)
{
    held_ -= n;
    if (shared_)
        shared_->Give(n);
}

} // namespace Vyr::Loopback
