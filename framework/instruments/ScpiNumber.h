// Numbers of instrument replies as measurements: SCPI marks a reading that has no value
// with 9.91E37 (not a number) and an overload with 9.9E37 / -9.9E37 (plus or minus
// infinity). Readings, scan readings and trace points are read here, so that no caller
// plots or files one of these marks as data.
//
//     bool ok = true;
//     double v = Vyr::ParseScpiNumber("+9.91000000E+37", &ok); // NaN, ok stays true
//     v = Vyr::ToScpiNumber("-9.9E37", 0.0);                    // -infinity
//     v = Vyr::ToScpiNumber("-2.5E-03", 0.0);                   // -0.0025
//
// Reading follows ParseDouble / ToDouble (TextNumber.h): "" reads 0 without failure and
// the text after the number is ignored. Pure functions: callable from any thread.
#pragma once

#include <string>

namespace Vyr {

/// SCPI's not-a-number and overload marks.
constexpr double ScpiNotANumber = 9.91e37;
constexpr double ScpiOverload = 9.9e37;

/// The value a parsed number stands for: NaN for +/-9.91E37, +/-infinity for +/-9.9E37
/// (each within a relative 1e-6, so that digits a float lost still match), else itself.
double ScpiValue(double number);
/// ParseDouble, then ScpiValue.
double ParseScpiNumber(const std::string& text, bool* ok);
/// ToDouble, then ScpiValue (a failure gives `def` as it is).
double ToScpiNumber(const std::string& text, double def);

} // namespace Vyr
