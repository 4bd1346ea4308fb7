// A log kept as a ring, for the loopback server and the simulators it serves: at most so
// many entries and so many bytes of text, the oldest dropped first. An entry's text past
// the byte bound is cut, with its length noted.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

namespace Vyr::Loopback {

struct LogBounds
{
    std::size_t entries = 100000; // 0 counts as 1: the newest entry always stays
    std::size_t bytes = 64u << 20;
};

/// Cuts a text longer than `maxBytes` to that length, ending in "...[<length> bytes]".
void CutLogText(std::string& text, std::size_t maxBytes);

/// Appends `entry` (any type with a std::string `text`) to `log`, whose texts hold
/// `textBytes` in all, and drops the oldest entries past the bounds, passing each to
/// `dropped` before it goes.
template <class Entry, class Dropped>
void AppendBounded(std::deque<Entry>& log, std::size_t& textBytes, Entry entry,
                   const LogBounds& bounds, Dropped&& dropped)
{
    CutLogText(entry.text, bounds.bytes);
    textBytes += entry.text.size();
    log.push_back(std::move(entry));
    const std::size_t maxEntries = bounds.entries > 0 ? bounds.entries : 1;
    while (log.size() > 1 && (log.size() > maxEntries || textBytes > bounds.bytes)) {
        dropped(log.front());
        textBytes -= log.front().text.size();
        log.pop_front();
    }
}

} // namespace Vyr::Loopback
