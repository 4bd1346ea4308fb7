/*
 * Collects what an instrument's loopback server logged since a mark and compares it with an
 * expected list. The constructors set the first mark, and each comparison collects the span, takes
 * the instrument's failures and moves the mark on, so successive checks cover successive spans.
 * Where a sync query was given, it runs before a mark is set and before a comparison collects, and
 * its own traffic is filtered out of the result.
 */
#include "ExchangeCheck.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <sstream>
#include <thread>

namespace TestSupport {

using Vyr::Loopback::LogEntry;
using Vyr::Loopback::ScriptedInstrument;

namespace {

bool IsSync(const LogEntry& e)
{
    if (e.kind == LogEntry::Kind::Line)
        return e.text == ScriptedInstrument::kSyncLine;
    // The reply must be the marker followed by nothing but line-end characters; a longer reply
    // that merely starts with the marker still counts as the driver's traffic.
    if (e.kind == LogEntry::Kind::Reply)
        return e.text.rfind(ScriptedInstrument::kSyncReply, 0) == 0 &&
               e.text.find_first_not_of(
                   "\r\n", std::string(ScriptedInstrument::kSyncReply).size()) == std::string::npos;
    return false;
}

bool IsConnection(const LogEntry& e)
{
    return e.kind == LogEntry::Kind::Connect || e.kind == LogEntry::Kind::Disconnect ||
           e.kind == LogEntry::Kind::Refused;
}

std::string Show(const std::vector<std::string>& texts)
{
    std::ostringstream out;
    out << "{";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out << (i ? ", " : "") << '"' << texts[i] << '"';
    out << "}";
    return out.str();
}

} // namespace

// The instrument is held by reference, also inside the lambda that the destructor calls, so it
// must outlive this object.
ExchangeCheck::ExchangeCheck(ScriptedInstrument& instrument, Query sync)
    : transport_(instrument.Transport()),
      takeFailures_([&instrument] { return instrument.TakeFailures(); }), sync_(std::move(sync))
{
    Mark();
}

ExchangeCheck::ExchangeCheck(Vyr::Loopback::Server& transport)
    : transport_(transport), takeFailures_([] { return std::vector<std::string>(); }),
      serverOnly_(true)
{
    Mark();
}

ExchangeCheck::~ExchangeCheck()
{
    for (const auto& f : takeFailures_())
        ADD_FAILURE() << "scripted instrument: " << f;
}

void ExchangeCheck::Sync()
{
    if (!sync_)
        return;
    const std::string reply = sync_(ScriptedInstrument::kSyncLine);
    if (reply.find(ScriptedInstrument::kSyncReply) == std::string::npos)
        ADD_FAILURE() << "the sync query was answered \"" << reply << "\"";
}

void ExchangeCheck::Mark()
{
    // Syncing has to come first: reading the position before it would let lines still on their way
    // land in the new span.
    Sync();
    mark_ = transport_.LogPosition();
}

std::vector<std::string> ExchangeCheck::Collect(bool linesOnly, std::size_t atLeast, bool& lost,
                                                bool sync)
{
    if (sync)
        Sync();
    // With nothing logged the end stays at the mark, so a later move of the mark skips nothing.
    collectedEnd_ = mark_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    for (;;) {
        // Each pass rereads the whole span into a fresh list, so polling again adds no duplicates.
        std::vector<std::string> out;
        for (const auto& e : transport_.LogSince(mark_, &lost)) {
            // Advanced before the filter, so skipped entries count as read too: sequences 5, 6 and
            // 7 give 8.
            collectedEnd_ = e.sequence + 1;
            if (IsSync(e) || IsConnection(e))
                continue;
            if (!linesOnly)
                out.push_back(e.ToString());
            else if (e.kind == LogEntry::Kind::Line)
                out.push_back(e.text);
        }
        // This is a minimum, not a limit: waiting for 2 when 3 have come returns all 3, which lets
        // a comparison see the extra one. With 0 the first pass returns.
        if (out.size() >= atLeast || std::chrono::steady_clock::now() >= deadline)
            return out;
        // A driver's completion callbacks run on the GUI thread: keep its events moving.
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<std::string> ExchangeCheck::Lines(std::size_t atLeast)
{
    bool lost = false;
    return Collect(true, atLeast, lost);
}

std::vector<std::string> ExchangeCheck::Entries(std::size_t atLeast)
{
    bool lost = false;
    return Collect(false, atLeast, lost);
}

bool ExchangeCheck::WaitForLines(std::size_t count)
{
    bool lost = false;
    // Compares the size again because the collection also returns, with fewer lines, at the
    // deadline.
    return Collect(true, count, lost, false).size() >= count;
}

::testing::AssertionResult ExchangeCheck::Compare(const std::vector<std::string>& expected,
                                                  bool linesOnly)
{
    bool lost = false;
    const std::vector<std::string> got = Collect(linesOnly, expected.size(), lost);
    const std::vector<std::string> failures = takeFailures_();
    // Just synced; without a sync, a line that came after the collection is the next span's.
    mark_ = serverOnly_ ? collectedEnd_ : transport_.LogPosition();
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    // Lost entries fail the check even when the lists match, since what was dropped is unknown.
    if (got != expected || !failures.empty() || lost) {
        result = ::testing::AssertionFailure();
        if (got != expected)
            result << "\n  expected " << Show(expected) << "\n  received " << Show(got);
        if (lost)
            result << "\n  the log ring dropped entries of this span";
        for (const auto& f : failures)
            result << "\n  scripted instrument: " << f;
    }
    return result;
}

::testing::AssertionResult ExchangeCheck::Received(const std::vector<std::string>& lines)
{
    return Compare(lines, true);
}

::testing::AssertionResult ExchangeCheck::Logged(const std::vector<std::string>& entries)
{
    return Compare(entries, false);
}

} // namespace TestSupport
