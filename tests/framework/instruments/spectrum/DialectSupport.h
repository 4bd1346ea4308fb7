// Test pieces for the spectrum drivers of other command sets: the lines of a whole
// acquisition written from a driver's command forms.
#pragma once

#include "SpectrumTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace SpectrumTest {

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

/// The acquisitions over 1 GHz to 2 GHz in a dialect that sends the first stop only for
/// more than one segment, each of the trace given for it: 0 and 1 segments (one sweep, no
/// stop sent), 4 segments of 250 MHz, and 2 segments; `setup` before each.
inline std::vector<AcquisitionCase> SegmentCases(const Dialect& d, int zero, int one, int four,
                                                 int two,
                                                 std::function<void(ScriptedAnalyser&)> setup = {})
{
    const Segment full{"1e+09", "2e+09"};
    return {
        {"0 segments: no stop sent", setup, zero, 0, DialectAcquisition(d, zero, "", {}, full), 1},
        {"1 segment: no stop sent", setup, one, 1, DialectAcquisition(d, one, "", {}, full), 1},
        {"4 segments of 250 MHz", setup, four, 4,
         DialectAcquisition(
             d, four, "1.25e+09",
             {{"1.25e+09", "1.5e+09"}, {"1.5e+09", "1.75e+09"}, {"1.75e+09", "2e+09"}}, full),
         4},
        {"2 segments of trace index " + std::to_string(two), setup, two, 2,
         DialectAcquisition(d, two, "1.5e+09", {{"1.5e+09", "2e+09"}}, full), 2},
    };
}

} // namespace SpectrumTest
