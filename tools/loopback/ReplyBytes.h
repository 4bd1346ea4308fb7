// Reply bytes a transport of the loopback server keeps until its client asks for them (a
// VXI-11 device_read, a USB-TMC REQUEST_DEV_DEP_MSG_IN), with the places where a reply
// ends. Bounded. Not locked: the transport's own lock guards it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace Vyr::Loopback {

class ReplyBytes
{
public:
    explicit ReplyBytes(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    /// Keeps one reply's bytes (`end`: the reply ends after them); false, keeping nothing,
    /// when that would pass the bound.
    bool Add(const std::string& bytes, bool end);
    /// Appends to `data` until it holds `wanted` bytes, or up to and with `termChar` (0-255;
    /// -1: none), or to the end of a reply, whichever comes first; says which of the last
    /// two ended it.
    void Take(std::string& data, std::size_t wanted, int termChar, bool& termSeen, bool& end);
    bool Empty() const { return chunks_.empty(); }
    void Clear();

private:
    struct Chunk
    {
        std::string bytes;
        std::size_t at = 0;
        bool end = false;
    };
    std::size_t maxBytes_;
    std::deque<Chunk> chunks_;
    std::size_t bytes_ = 0;
};

} // namespace Vyr::Loopback
