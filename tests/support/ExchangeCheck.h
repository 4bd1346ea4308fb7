// Checks of what a scripted instrument received, for driver tests: the exact lines (or
// log entries) between two points, with unexpected lines and other faults the instrument
// kept turned into test failures. DriverCase.h runs a driver's table of cases on it; by
// hand a test reads:
//
//     Vyr::Loopback::ScriptedInstrument gen;       // + its table; the driver opened on it
//     TestSupport::ExchangeCheck check(gen, [&](const std::string& q) { return drv.Query(q); });
//     const struct { const char* name; std::function<void()> setup; std::function<double()> call;
//                    std::vector<std::string> lines; double result; } cases[] = {...};
//     for (const auto& c : cases) {
//         SCOPED_TRACE(c.name);
//         c.setup();                                // gen.On("FREQ?", "1000"), ...
//         check.Mark();
//         EXPECT_EQ(c.result, c.call());
//         EXPECT_TRUE(check.Received(c.lines));     // exactly these lines, nothing else
//     }
//
// With a sync query (a query through the same session as the driver), Mark and every
// check first ask the instrument's marker query, so every line sent before has been
// handled: a span holds exactly what was sent between its two points, and an extra line
// is seen in the step that sent it. The marker and its reply are left out of what is
// checked. Without one, a check waits until as many lines as expected have come, and a
// line still on its way at Mark may fall into the span.
//
// An instrument that answers on its own (a simulator on the loopback server) is checked
// through its server's log, without a marker and with no failures of its own:
//
//     Vyr::Sim7265::SimServer lia;                  // the driver opened on it
//     TestSupport::ExchangeCheck check(lia.Transport());
//     drv.filters.SetTimeConstant(0, 5);
//     EXPECT_TRUE(check.Received({"TC 5"}));
#pragma once

#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

class ExchangeCheck
{
public:
    using Query = std::function<std::string(const std::string&)>;

    /// Marks the start (with `sync`, which may be empty, usable from here on).
    explicit ExchangeCheck(Vyr::Loopback::ScriptedInstrument& instrument, Query sync = {});
    /// The log of any loopback server, without a sync query; the instrument keeps no
    /// failures.
    explicit ExchangeCheck(Vyr::Loopback::Server& transport);
    /// Fails the test with any instrument failure not yet reported.
    ~ExchangeCheck();
    ExchangeCheck(const ExchangeCheck&) = delete;
    ExchangeCheck& operator=(const ExchangeCheck&) = delete;

    /// Starts a new span at the end of the log (after syncing).
    void Mark();
    /// The lines received since the mark (at least `atLeast` of them, unless the deadline
    /// passes first).
    std::vector<std::string> Lines(std::size_t atLeast = 0);
    /// The log since the mark as texts ("line X", "reply Y\n", "stb 96", "srq 96", ...),
    /// without connection entries.
    std::vector<std::string> Entries(std::size_t atLeast = 0);
    /// Waits, without the sync query (the driver's session may be busy), until `count`
    /// lines have come since the mark; false when the deadline passes first.
    bool WaitForLines(std::size_t count);

    /// The lines since the mark are exactly `lines` and the instrument kept no failure;
    /// then marks anew.
    ::testing::AssertionResult Received(const std::vector<std::string>& lines);
    /// The same for whole log entries.
    ::testing::AssertionResult Logged(const std::vector<std::string>& entries);

    /// How long a check waits for lines to come.
    static constexpr int kDeadlineMs = 10000;

private:
    void Sync();
    std::vector<std::string> Collect(bool linesOnly, std::size_t atLeast, bool& lost,
                                     bool sync = true);
    ::testing::AssertionResult Compare(const std::vector<std::string>& expected, bool linesOnly);

    Vyr::Loopback::Server& transport_;
    std::function<std::vector<std::string>()> takeFailures_;
    Query sync_;
    bool serverOnly_ = false; // no sync, no failures: the server log alone
    std::uint64_t mark_ = 0;
    std::uint64_t collectedEnd_ = 0; // past the last entry the last collection read
};

} // namespace TestSupport
