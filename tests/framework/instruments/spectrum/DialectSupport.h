// Test pieces for the spectrum drivers of other command sets: a table of acquisitions
// whose lines are written from a driver's command forms (Dialect, SpectrumTestSupport.h).
#pragma once

#include "SpectrumTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace SpectrumTest {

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
