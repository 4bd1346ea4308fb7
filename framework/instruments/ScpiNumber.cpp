/*
 * Turns reply text into measurement values: the text is parsed first, and the resulting number is
 * then compared with SCPI's two marks, so both text readers share one rule.
 */
#include "framework/instruments/ScpiNumber.h"

#include "framework/core/TextNumber.h"

#include <cmath>
#include <limits>

namespace Vyr {

namespace {

bool Near(double magnitude, double mark)
{
    // The tolerance is relative: around 9.91E37 it is 9.91E31, far below the 1E35 between the two
    // marks, so no number matches both.
    return std::fabs(magnitude - mark) <= mark * 1e-6;
}

} // namespace

double ScpiValue(double number)
{
    const double magnitude = std::fabs(number);
    if (Near(magnitude, ScpiNotANumber))
        return std::numeric_limits<double>::quiet_NaN();
    if (Near(magnitude, ScpiOverload))
        return number > 0 ? std::numeric_limits<double>::infinity()
                          : -std::numeric_limits<double>::infinity();
    return number;
}

double ParseScpiNumber(const std::string& text, bool* ok)
{
    return ScpiValue(ParseDouble(text, ok));
}

double ToScpiNumber(const std::string& text, double def)
{
    bool ok = true;
    const double number = ParseDouble(text, &ok);
    return ok ? ScpiValue(number) : def;
}

} // namespace Vyr
