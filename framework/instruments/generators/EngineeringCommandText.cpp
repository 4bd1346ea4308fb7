#include "framework/instruments/generators/EngineeringCommandText.h"

#include "framework/core/NumberText.h"
#include "framework/instruments/CommandShapes.h"

#include <cmath>

namespace Vyr {

namespace {

constexpr int kDigits = 9;

/// Whether an instrument reads the prefix of this power of 1000 before the unit as meant.
bool ReadsAsMeant(int group, const std::string& unit)
{
    switch (group) {
    case 0: // none
    case 1: // k
    case 3: // G
        return true;
    case 2: // M: mega only in "MHZ"
        return unit == "Hz";
    case -1: // m: milli except in "MHZ"
        return unit != "Hz";
    default: // the micro sign is no suffix; the rest are not taken by these instruments
        return false;
    }
}

} // namespace

std::string EngineeringCommandText(double value, const std::string& unit)
{
    if (!std::isfinite(value) || value == 0.0)
        return FormatEngineering(value, kDigits, false, unit, " ");
    // The power of 1000 that FormatEngineering picks.
    const int group = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3));
    if (ReadsAsMeant(group, unit))
        return FormatEngineering(value, kDigits, false, unit, " ");
    return ClassicNumberText(value, kDigits) + " " + unit;
}

} // namespace Vyr
