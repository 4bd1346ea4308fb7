// Numbers with a unit for the command lines of generators that take SI-prefixed values
// (the SML family): engineering text with 9 significant digits, a blank, the prefix and
// the unit, "2.50000000 MHz", "500.000000 mV", "0.00000000 Hz".
//
// SCPI reads a suffix without regard to case and takes "M" as milli except in "MHZ":
// "100.000000 mHz" would be read as 100 megahertz and "2.00000000 MV" as 2 millivolts,
// and the micro sign is no suffix at all. A value whose prefix would be misread or is not
// a suffix therefore goes out in the base unit with up to 9 significant digits ("0.1 Hz",
// "0.0005 V", "1e+12 Hz"); NaN and infinities give FormatEngineering's texts.
//
// A pure function; callable from any thread.
#pragma once

#include <string>

namespace Vyr {

/// `unit` is "Hz" or "V" (any other unit keeps only the prefixes k and G).
std::string EngineeringCommandText(double value, const std::string& unit);

} // namespace Vyr
