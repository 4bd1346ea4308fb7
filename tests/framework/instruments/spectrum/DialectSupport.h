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

} // namespace SpectrumTest
