// The loopback server's exchange log: what the transports record, kept in a bounded
// ring, and the calls by which a test reads it and waits on it.
#include "tools/loopback/Server.h"

#include "tools/loopback/LogRing.h"
#include "tools/loopback/ServerImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Vyr::Loopback {

namespace {

// Turns bytes into one line of printable ASCII. The backslash is doubled so that the result stays
// unambiguous: a newline becomes \n, while a backslash followed by the letter n becomes \\n.
std::string Escape(const std::string& bytes)
{
    std::string out;
    // Read as unsigned, so byte 0xE9 is 233 and prints as \xE9; as a signed char it would be
    // negative and print as a longer, sign-extended number.
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// LogText, WaitForText and WaitForCount skip these entries, so that what a test compares or counts
// does not shift with clients coming and going.
bool IsConnection(const LogEntry& e)
{
    return e.kind == LogEntry::Kind::Connect || e.kind == LogEntry::Kind::Disconnect ||
           e.kind == LogEntry::Kind::Refused;
}

} // namespace

// WaitForText compares its argument with this exact form, so a change of wording here changes what
// waiting tests must pass.
std::string LogEntry::ToString() const
{
    switch (kind) {
    case Kind::Connect:
        return "connect";
    case Kind::Disconnect:
        return "disconnect";
    case Kind::Line:
        return "line " + Escape(text);
    case Kind::Reply:
        return "reply " + Escape(text);
    case Kind::Dropped:
        return "dropped " + Escape(text);
    case Kind::Withheld:
        return "withheld " + Escape(text);
    case Kind::DeviceClear:
        return "clear";
    case Kind::Trigger:
        return "trigger";
    case Kind::RemoteLocal:
        return "remote " + std::to_string(value);
    case Kind::StatusQuery:
        return "stb " + std::to_string(value);
    case Kind::ServiceRequest:
        return "srq " + std::to_string(value);
    case Kind::Refused:
        return "refused " + Escape(text);
    }
    return "?";
}

// The caller must hold mutex. Numbering and appending under one lock keeps the ring in sequence
// order, which LogSince relies on for its index arithmetic.
void Server::Impl::AppendLocked(LogEntry entry)
{
    entry.sequence = nextSequence++;
    entry.time = std::chrono::steady_clock::now();
    // The callback moves droppedUpTo one past the entry it is given; LogSince compares positions
    // with that mark to tell whether something was lost.
    AppendBounded(log, logTextBytes, std::move(entry), {options.logCapacity, options.logBytes},
                  [this](const LogEntry& e) { droppedUpTo = e.sequence + 1; });
    changed.notify_all();
}

void Server::Impl::Record(LogEntry entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    AppendLocked(std::move(entry));
}

std::vector<LogEntry> Server::Log() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return {impl_->log.begin(), impl_->log.end()};
}

// The sequence the next entry will get. Taken before an action, it lets LogSince or
// WaitForDisconnect look at just what the action caused.
std::uint64_t Server::LogPosition() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->nextSequence;
}

std::vector<LogEntry> Server::LogSince(std::uint64_t position, bool* lost) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (lost)
        *lost = position < impl_->droppedUpTo;
    const auto& log = impl_->log;
    // Sequences in the ring are consecutive.
    std::size_t from = 0;
    // With sequences 5 to 9 in the ring, position 7 gives index 2, position 12 is capped at 5 and
    // yields an empty result, and position 3 starts at the front. The comparison also keeps the
    // unsigned subtraction from wrapping.
    if (!log.empty() && position > log.front().sequence)
        from = static_cast<std::size_t>(
            std::min<std::uint64_t>(position - log.front().sequence, log.size()));
    return {log.begin() + static_cast<std::ptrdiff_t>(from), log.end()};
}

std::vector<std::string> Server::LogText() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& e : impl_->log)
        if (!IsConnection(e))
            out.push_back(e.ToString());
    return out;
}

// nextSequence is left alone, so numbering goes on and positions taken before the clear keep their
// meaning. The byte total goes back to 0 together with the ring it measures.
void Server::ClearLog()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
    impl_->logTextBytes = 0;
}

// The predicate is tested before the first sleep, so an entry already in the log returns true at
// once, and a timeout of 0 is a plain check.
bool Server::WaitForText(const std::string& text, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& e : impl_->log)
            if (!IsConnection(e) && e.ToString() == text)
                return true;
        return false;
    });
}

// The position keeps a disconnect logged earlier from satisfying the wait.
bool Server::WaitForDisconnect(std::uint64_t position, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& e : impl_->log)
            if (e.sequence >= position && e.kind == LogEntry::Kind::Disconnect)
                return true;
        return false;
    });
}

bool Server::WaitForPendingRead(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->pendingReads > 0; });
}

// Counts what the ring holds now: entries dropped or cleared no longer add to it.
bool Server::WaitForCount(std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t n = 0;
        for (const auto& e : impl_->log)
            if (!IsConnection(e))
                ++n;
        return n >= count;
    });
}

} // namespace Vyr::Loopback
