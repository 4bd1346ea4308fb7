// Test pieces for the spectrum drivers of other command sets: a command table run line by
// line against the scripted instrument for any driver, and the lines of a whole
// acquisition written from a driver's command forms.
#pragma once

#include "SpectrumTestSupport.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SpectrumTest {

struct Exchange
{
    Exchange(std::string line, std::optional<std::string> reply = std::nullopt)
        : line(std::move(line)), reply(std::move(reply))
    {
    }
    std::string line;
    std::optional<std::string> reply; // none: a command
};

template <class Driver> struct CommandCase
{
    const char* name;
    std::function<double(Driver&)> call;
    std::vector<Exchange> exchange;
    double result;
};

inline double Done()
{
    return 0.0;
}

/// Each case's exchanges scripted, the call made, its result and exactly its lines checked.
template <class Driver>
void RunCommandCases(Driver& driver, ScriptedInstrument& sa,
                     const std::vector<CommandCase<Driver>>& cases)
{
    TestSupport::ExchangeCheck check(sa, [&](const std::string& q) { return driver.Query(q); });
    for (const CommandCase<Driver>& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        for (const Exchange& e : c.exchange) {
            sa.On(e.line, e.reply ? Answers(*e.reply) : Answers());
            lines.push_back(e.line);
        }
        check.Mark();
        EXPECT_DOUBLE_EQ(c.result, c.call(driver));
        EXPECT_TRUE(check.Received(lines));
    }
}

/// A driver's command forms around an acquisition.
struct Dialect
{
    std::string single, continuous; // the sweep-mode commands
    Lines afterSingle;
    std::string startQuery, stopQuery;
    std::function<std::string(const std::string&)> start, stop; // a value's command
    Lines sweepStart, sweepEnd;
    std::function<std::string(int)> traceQuery;
};

/// The lines of one acquisition in the dialect (see Acquisition in SpectrumTestSupport.h).
inline Lines DialectAcquisition(const Dialect& d, int trace, const std::string& firstStop,
                                const std::vector<Segment>& further, const Segment& restore)
{
    const Lines read = Join({d.sweepEnd, {d.traceQuery(trace)}});
    Lines out = Join({{d.single}, d.afterSingle, {d.startQuery, d.stopQuery}});
    if (!firstStop.empty())
        out.push_back(d.stop(firstStop));
    out = Join({out, d.sweepStart, read});
    for (const Segment& s : further)
        out = Join({out, {d.stopQuery, d.start(s.start), d.stop(s.stop)}, d.sweepStart, read});
    return Join({out, {d.start(restore.start), d.stop(restore.stop), d.continuous}});
}

} // namespace SpectrumTest
