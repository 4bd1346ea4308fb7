/*
 * Pure lookups and number formatting with no state between calls. Setting, time-constant and slope
 * indices are clamped before they select a value, so one out of range gives the nearest end.
 */
#include "tools/sim7265/SimTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vyr::Sim7265 {

namespace {

// 1-2-5 series starting at `first`: index 0 = first, 1 = 2.5 x first, ...
double Series125(double first, int index)
{
    static const double mult[3] = {1.0, 2.5, 5.0};
    // The quotient picks the decade and the remainder the step: from 2e-9, index 26 gives 2e-9 x
    // 1e8 x 5 = 1. A negative index would read outside `mult`.
    return first * std::pow(10.0, index / 3) * mult[index % 3];
}

} // namespace

double FullScale(int setting, int imode)
{
    const int i = std::clamp(setting, 1, kSensitivityCount) - 1;
    if (imode == 1)
        return Series125(2e-15, i);
    // Settings 1 to 7 share 2e-15; setting 8 has i = 7 and gives 5e-15.
    if (imode == 2)
        return i <= 6 ? 2e-15 : Series125(2e-15, i - 6);
    return Series125(2e-9, i);
}

int MinimumSensitivity(int imode)
{
    return imode == 2 ? 7 : 1;
}

int SensitivityCode(int setting, int imode)
{
    return (setting & 0x1F) | ((imode & 3) << 5);
}

double TimeConstantSeconds(int index)
{
    static const double table[kTimeConstantCount] = {
        10e-6, 20e-6,  40e-6,  80e-6,  160e-6, 320e-6, 640e-6, 5e-3, 10e-3, 20e-3,
        50e-3, 100e-3, 200e-3, 500e-3, 1,      2,      5,      10,   20,    50,
        100,   200,    500,    1e3,    2e3,    5e3,    10e3,   20e3, 50e3,  100e3};
    return table[std::clamp(index, 0, kTimeConstantCount - 1)];
}

double NoiseBandwidth(double tcSeconds, int slope)
{
    static const double factor[4] = {1.0 / 4, 1.0 / 8, 3.0 / 32, 5.0 / 64};
    // For 100 ms and slope 1 this is 0.125 / 0.1 = 1.25 Hz.
    return factor[std::clamp(slope, 0, 3)] / tcSeconds;
}

std::string Sci(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.5E", v);
    return buf;
}

std::string Fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::int16_t Word(double v)
{
    const double r = std::round(v);
    // NaN passes through std::clamp and has no defined integer conversion, so it becomes 0.
    if (!(r == r))
        return 0;
    return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

} // namespace Vyr::Sim7265
