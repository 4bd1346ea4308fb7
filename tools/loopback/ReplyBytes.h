// Reply bytes a transport of the loopback server keeps until its client asks for them (a
// VXI-11 device_read, a USB-TMC REQUEST_DEV_DEP_MSG_IN), with the places where a reply
// ends. Bounded by itself and, when it has one, by a budget it shares with the others of
// its transport, so that the bound holds for all of them together. Not locked: the
// transport's own lock guards it (the budget locks itself).
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace Vyr::Loopback {

/// Bytes that several ReplyBytes hold in all (a reply's bytes until all are taken).
class ReplyBudget
{
public:
    explicit ReplyBudget(std::size_t maxBytes) : maxBytes_(maxBytes) {}
    /// Takes `n` bytes of the budget; false, taking none, when they are not there.
    bool Take(std::size_t n);
    void Give(std::size_t n);
    std::size_t Used() const;

private:
    mutable std::mutex mutex_;
    const std::size_t maxBytes_;
    std::size_t used_ = 0;
};

class ReplyBytes
{
public:
    explicit ReplyBytes(std::size_t maxBytes, ReplyBudget* shared = nullptr)
        : maxBytes_(maxBytes), shared_(shared)
    {
    }
    ~ReplyBytes() { Clear(); }
    ReplyBytes(const ReplyBytes&) = delete;
    ReplyBytes& operator=(const ReplyBytes&) = delete;

    /// Keeps one reply's bytes (`end`: the reply ends after them); false, keeping nothing,
    /// when that would pass a bound.
    bool Add(const std::string& bytes, bool end);
    /// Appends to `data` until it holds `wanted` bytes, or up to and with `termChar` (0-255;
    /// -1: none), or to the end of a reply, whichever comes first; says which of the last
    /// two ended it.
    void Take(std::string& data, std::size_t wanted, int termChar, bool& termSeen, bool& end);
    bool Empty() const { return chunks_.empty(); }
    /// Bytes of the replies held (those not yet taken, and what is left of one in part).
    std::size_t Held() const { return held_; }
    /// Drops every byte kept and gives back the memory.
    void Clear();

private:
    /// `n` bytes of the chunks are no longer held.
    void Release(std::size_t n);

    struct Chunk
    {
        std::string bytes;
        std::size_t at = 0;
        bool end = false;
    };
    std::size_t maxBytes_;
    ReplyBudget* shared_;
    std::deque<Chunk> chunks_;
    std::size_t bytes_ = 0; // not yet taken
    std::size_t held_ = 0;  // in the chunks kept (what the budget counts)
};

} // namespace Vyr::Loopback
