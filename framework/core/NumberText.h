// Number to text: plain integer and floating-point text, engineering notation with SI
// prefixes, its inverse, and durations.
//
// The shared number format. Every text stream of the framework that writes numbers
// (instrument commands, settings values, these helpers) writes them in the classic C
// locale, and a number in exponent form has a signed exponent of at least three digits:
// 1e-5 prints as "1e-005", 1234567.0 as "1.23457e+006" (the C library gives two digits).
// Readers (TextNumber.h) accept any number of exponent digits. Command and settings code
// therefore never writes a double into a plain std::ostringstream; it uses one of:
//
//   Vyr::TextStream s;                  // an ostringstream already in NumberLocale()
//   s << "OA. " << amplitude;           // default 6 significant digits, like any stream
//   send(s.str());
//
//   Vyr::ImbueNumberLocale(anyStream);  // for a stream made elsewhere
//   Vyr::WriteDouble(anyStream, x);     // one value into a stream left as it is
//   Vyr::FormatDouble(x)                // "1e-005"; same as TextStream << x
//   Vyr::FormatDouble(x, 8)             // 8 significant digits
//   Vyr::DoubleToText(x, 3, false)      // fixed (true) or scientific with 3 decimals
//
// The stream's own flags (precision, fixed/scientific, showpos, uppercase, width, fill)
// apply as usual; only the exponent width and the locale differ. Integers are unchanged.
// A driver whose own command form asks for a different exponent (two digits, precision 8
// in a generator driver) formats its numbers itself.
//
// Pure functions on their own streams; callable from any thread.
#pragma once

#include <cstdint>
#include <ios>
#include <locale>
#include <sstream>
#include <string>

namespace Vyr {

/// The classic C locale with the three-digit-exponent number output. Built once.
const std::locale& NumberLocale();

/// Imbues a stream with NumberLocale() and returns it.
template <typename Stream> Stream& ImbueNumberLocale(Stream& stream)
{
    stream.imbue(NumberLocale());
    return stream;
}

/// An output string stream that writes numbers in the shared format.
class TextStream : public std::ostringstream
{
public:
    TextStream() { imbue(NumberLocale()); }
};

/// Writes value into any stream, whatever its locale, in the shared format with that
/// stream's flags, precision, width and fill.
std::ostream& WriteDouble(std::ostream& stream, double value);

/// Pads the exponent of a number text ("1e-05", "1.5E+10") to three digits; other text
/// is returned unchanged.
std::string WidenExponent(const std::string& text);

/// `value` as a stream in NumberLocale() writes it with the given precision;
/// floatfield is std::ios_base::fixed, std::ios_base::scientific or 0 (general).
std::string FormatDouble(double value, int precision = 6,
                         std::ios_base::fmtflags floatfield = std::ios_base::fmtflags());

/// Power-of-1000 prefix texts: row 0 for 10^-3i ("", "m", "µ" as UTF-8, "n" ... "y"),
/// row 1 for 10^3i ("", "k", "M" ... "Y").
extern const char* const SiPrefixTable[2][9];
/// Same layout: "e0", "e-3" ... "e-24" and "e0", "e3" ... "e24".
extern const char* const ExponentSuffixTable[2][9];

/// Base 16: hexadecimal, "0x" written when prefix; base 8: octal, "0" written when
/// prefix; any other base changes nothing.
void SetIntegerBase(std::ostream& stream, int base, bool prefix);

/// Hexadecimal digits are lower case; negative values print their two's complement in
/// bases 8 and 16 ("ffffffff" for -1).
std::string IntToText(int value, int base = 10, bool prefix = false);
std::string UIntToText(unsigned int value, int base = 10, bool prefix = false);
std::string Int64ToText(std::int64_t value, int base = 10, bool prefix = false);
std::string UInt64ToText(std::uint64_t value, int base = 10, bool prefix = false);

/// Fixed notation, or scientific when !fixed; precision = digits after the point
/// (1234.5678, 3: "1234.568" / "1.235e+003").
std::string DoubleToText(double value, int precision, bool fixed);
std::string FloatToText(float value, int precision, bool fixed);

/// Engineering notation: mantissa with `digits` significant digits, then an SI prefix
/// (or "e" and the exponent when exponentForm, or beyond 10^±24) and the unit.
/// (1234.5, 3, false, "Hz", " ") gives "1.23 kHz"; NaN "NaN", infinities "INFINITE".
std::string FormatEngineering(double value, int digits, bool exponentForm, const std::string& unit,
                              const std::string& separator);

/// A number at the start of text (classic locale), white space, then an optional SI
/// prefix (case-sensitive): "1.5 kHz" gives 1500, "2µV" 2e-6. 0 when no number.
double ParseWithSiPrefix(const char* text);

/// Moves the last of max(digits, 3) significant digits of a displayed value by one.
std::string StepEngineeringText(const std::string& text, int digits, bool exponentForm, bool up);

/// A trailing suffix letter of "YZEPTGMkhdcmunpfazy" becomes scientific text:
/// ("1.5k", 3) gives "1.500e+003"; text without one comes back unchanged.
std::string ExpandSiSuffix(const std::string& text, int precision);

/// "ddd hh:mm:ss" with days at least three digits: 90061 gives "001 01:01:01".
std::string FormatDuration(std::uint64_t seconds);

} // namespace Vyr
