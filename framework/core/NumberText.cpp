/*
 * Turns numbers into text and back in one fixed format that does not depend on the process locale.
 * Streams carry a locale whose floating-point facet formats into a string, widens the exponent to
 * three digits and only then pads to the requested width. The fixed, scientific and engineering
 * helpers all end in such a stream, so they share that format. Reading goes through a separate C
 * locale, and the stepping function joins both directions by parsing, adding one step and
 * formatting again.
 */
#include "framework/core/NumberText.h"

#include "framework/core/TextNumber.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <limits>
#include <locale.h>

namespace Vyr {

namespace {

using StringIterator = std::back_insert_iterator<std::string>;

// The standard formatter, writing into a string instead of a stream buffer.
class StringNumPut : public std::num_put<char, StringIterator>
{
public:
    // The reference count of 1 keeps any locale from deleting the facet, since it lives as a
    // static object and not on the heap.
    StringNumPut() : std::num_put<char, StringIterator>(1) {}
    // The destructor of std::num_put is protected; a public one is needed to create the object
    // directly.
    ~StringNumPut() override = default;
};

// Floating-point output with three-digit exponents; everything else as the classic
// locale writes it.
class ExponentNumPut : public std::num_put<char>
{
public:
    // With refs at 0 the locale that receives the facet owns it and deletes it with its last
    // reference.
    explicit ExponentNumPut(std::size_t refs = 0) : std::num_put<char>(refs) {}

protected:
    iter_type do_put(iter_type out, std::ios_base& str, char_type fill, double v) const override
    {
        return Put(out, str, fill, v);
    }
    iter_type do_put(iter_type out, std::ios_base& str, char_type fill,
                     long double v) const override
    {
        return Put(out, str, fill, v);
    }

private:
    template <typename T> iter_type Put(iter_type out, std::ios_base& str, char fill, T v) const
    {
        static const StringNumPut formatter;
        // Reads and clears the width, so that the inner formatter does not pad. Padding must wait
        // until the exponent has grown: 1e-5 in width 8 becomes "1e-05", then "1e-005", then gets
        // two fill characters.
        const std::streamsize width = str.width(0);
        std::string text;
        formatter.put(StringIterator(text), str, fill, v);
        // Both flags together mean hexadecimal floating point, where 'e' can be a mantissa digit:
        // "0x1.e8p+0" would be damaged by widening.
        const auto floatfield = str.flags() & std::ios_base::floatfield;
        if (floatfield != (std::ios_base::fixed | std::ios_base::scientific))
            text = WidenExponent(text);
        if (width > 0 && static_cast<std::streamsize>(text.size()) < width) {
            const std::size_t pad = static_cast<std::size_t>(width) - text.size();
            const auto adjust = str.flags() & std::ios_base::adjustfield;
            if (adjust == std::ios_base::left) {
                text.append(pad, fill);
            } else if (adjust == std::ios_base::internal && !text.empty() &&
                       (text[0] == '-' || text[0] == '+')) {
                // Internal adjustment puts the fill between sign and digits; unsigned text falls
                // through to padding in front.
                text.insert(1, pad, fill);
            } else {
                text.insert(0, pad, fill);
            }
        }
        for (char c : text)
            *out++ = c;
        return out;
    }
};

template <typename T> std::string IntegerToText(T value, int base, bool prefix)
{
    TextStream stream;
    SetIntegerBase(stream, base, prefix);
    stream << value;
    return stream.str();
}

locale_t ClassicCLocale()
{
    // Created once and kept until exit, so strtod_l reads '.' as the decimal point whatever
    // setlocale has selected.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// 1000^-d without overflowing for the exponent groups of tiny values.
double ScaleByGroups(double value, int d)
{
    const double scale = std::pow(1000.0, -d);
    if (std::isfinite(scale) && scale != 0.0)
        return value * scale;
    // For the smallest subnormals the single factor is infinite: d = -108 needs 10^324. Splitting
    // it into 10^162 twice keeps each factor finite.
    const int e1 = (-3 * d) / 2;
    const int e2 = -3 * d - e1;
    return value * std::pow(10.0, e1) * std::pow(10.0, e2);
}

} // namespace

const std::locale& NumberLocale()
{
    // The locale takes ownership of the new facet; all other facets remain those of the classic
    // locale.
    static const std::locale locale(std::locale::classic(), new ExponentNumPut);
    return locale;
}

std::string WidenExponent(const std::string& text)
{
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos)
        return text;
    std::size_t pos = e + 1;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    std::size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    const std::size_t digits = end - pos;
    // Zeros go in right after the sign, "1.5E+10" to "1.5E+010". An 'e' with no digits behind it
    // is not an exponent, and three or more digits are already wide enough.
    if (digits == 0 || digits >= 3)
        return text;
    std::string widened = text;
    widened.insert(pos, 3 - digits, '0');
    return widened;
}

std::ostream& WriteDouble(std::ostream& stream, double value)
{
    // The value is formatted and padded on a private stream with copied settings, so the target's
    // locale plays no part. The target's width ends at 0, as after any formatted output; its other
    // settings stay.
    TextStream text;
    text.flags(stream.flags());
    text.precision(stream.precision());
    text.width(stream.width());
    text.fill(stream.fill());
    text << value;
    stream.width(0);
    return stream << text.str();
}

std::string FormatDouble(double value, int precision, std::ios_base::fmtflags floatfield)
{
    TextStream stream;
    stream.setf(floatfield, std::ios_base::floatfield);
    stream.precision(precision);
    stream << value;
    return stream.str();
}

const char* const SiPrefixTable[2][9] = {
    {"", "m", "\xC2\xB5", "n", "p", "f", "a", "z", "y"},
    {"", "k", "M", "G", "T", "P", "E", "Z", "Y"},
};

const char* const ExponentSuffixTable[2][9] = {
    {"e0", "e-3", "e-6", "e-9", "e-12", "e-15", "e-18", "e-21", "e-24"},
    {"e0", "e3", "e6", "e9", "e12", "e15", "e18", "e21", "e24"},
};

void SetIntegerBase(std::ostream& stream, int base, bool prefix)
{
    // The base stays set on the stream, while the prefix is written at once, so the number must be
    // written next. A pending width would be spent on the prefix.
    if (base == 16) {
        stream.setf(std::ios_base::hex, std::ios_base::basefield);
        if (prefix)
            stream << "0x";
    } else if (base == 8) {
        stream.setf(std::ios_base::oct, std::ios_base::basefield);
        if (prefix)
            stream << "0";
    }
}

std::string IntToText(int value, int base, bool prefix)
{
    return IntegerToText(value, base, prefix);
}

std::string UIntToText(unsigned int value, int base, bool prefix)
{
    return IntegerToText(value, base, prefix);
}

std::string Int64ToText(std::int64_t value, int base, bool prefix)
{
    return IntegerToText(static_cast<long long>(value), base, prefix);
}

std::string UInt64ToText(std::uint64_t value, int base, bool prefix)
{
    return IntegerToText(static_cast<unsigned long long>(value), base, prefix);
}

std::string DoubleToText(double value, int precision, bool fixed)
{
    return FormatDouble(value, precision, fixed ? std::ios_base::fixed : std::ios_base::scientific);
}

std::string FloatToText(float value, int precision, bool fixed)
{
    // The float is widened exactly, so many decimals show its binary rounding: 0.1f with 10
    // decimals prints 0.1000000015.
    return DoubleToText(static_cast<double>(value), precision, fixed);
}

std::string FormatEngineering(double value, int digits, bool exponentForm, const std::string& unit,
                              const std::string& separator)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return "INFINITE";
    // d is the power-of-1000 group. Rounding down keeps the mantissa at 1 or more for small
    // values: 0.005 gives -1 and so 5 m. Zero is handled apart because its logarithm is infinite.
    const int d = value == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3));
    // The tables end at index 8; beyond that the exponent text is built here, even when a prefix
    // was asked for.
    const bool forced = d < -8 || d > 8;
    const bool exponent = exponentForm || forced;
    std::string suffix;
    if (forced)
        suffix = "e" + std::to_string(3 * d);
    else if (exponentForm)
        suffix = ExponentSuffixTable[d < 0 ? 0 : 1][d < 0 ? -d : d];
    else if (d != 0)
        suffix = separator + SiPrefixTable[d < 0 ? 0 : 1][d < 0 ? -d : d];

    const double m = ScaleByGroups(value, d);
    const std::string between = (!unit.empty() && (d == 0 || exponent)) ? separator : "";
    // In double, so that no digit count overflows an int; truncated toward zero, and a
    // negative count falls back to six decimals as a stream's does.
    const double decimals =
        m != 0.0 ? digits - std::log10(std::fabs(m)) - 4.440892098500626e-16 : digits - 1.0;
    // The decimals are what the digits before the point leave over: with 3 digits, 1.2345 gets 2,
    // 12.345 gets 1 and 123.45 gets 0. The tiny subtraction makes a mantissa of exactly 1 get 2,
    // not 3.
    int precision = 6;
    if (decimals >= static_cast<double>(std::numeric_limits<int>::max()))
        precision = std::numeric_limits<int>::max();
    else if (decimals > -1.0)
        precision = static_cast<int>(decimals);
    return DoubleToText(m, precision, true) + suffix + between + unit;
}

double ParseWithSiPrefix(const char* text)
{
    if (text == nullptr)
        return 0.0;
    char* end = nullptr;
    double value = strtod_l(text, &end, ClassicCLocale());
    if (end == text)
        value = 0.0;
    const char* rest = end;
    while (*rest == ' ' || (*rest >= '\t' && *rest <= '\r'))
        ++rest;
    for (int row = 0; row < 2; ++row) {
        // Starts at 1 because the empty entry at 0 would match any text. Lengths are measured with
        // strlen since the micro sign takes two bytes.
        for (int i = 1; i < 9; ++i) {
            const char* prefix = SiPrefixTable[row][i];
            if (std::strncmp(rest, prefix, std::strlen(prefix)) == 0)
                return value * std::pow(10.0, row == 0 ? -3 * i : 3 * i);
        }
    }
    return value;
}

std::string StepEngineeringText(const std::string& text, int digits, bool exponentForm, bool up)
{
    const double v = ParseWithSiPrefix(text.c_str());
    // g is the number of digits before the point. 1230 has 4, so with n = 3 the step is 10 and
    // stepping up gives "1.24 k"; zero counts as one digit and steps by 0.01. The unit of the
    // input is not carried over.
    const int g = v == 0.0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
    const int n = digits < 3 ? 3 : digits;
    const double step = std::pow(10.0, g - n);
    return FormatEngineering(up ? v + step : v - step, n, exponentForm, "", " ");
}

std::string ExpandSiSuffix(const std::string& text, int precision)
{
    // Both arrays run in parallel, so a new letter needs its power at the same index.
    static const char letters[] = "YZEPTGMkhdcmunpfazy";
    static const int powers[] = {24, 21, 18, 15, 12,  9,   6,   3,   2,  -1,
                                 -2, -3, -6, -9, -12, -15, -18, -21, -24};
    if (text.empty())
        return text;
    const char* found = std::strchr(letters, text.back());
    // strchr also finds the terminating null, so a text ending in a null byte would index past the
    // powers.
    if (found == nullptr || text.back() == '\0')
        return text;
    bool ok = true;
    double value = ParseDouble(text.substr(0, text.size() - 1), &ok);
    // A suffix letter behind something ParseDouble refuses yields the text of zero, not the
    // original text.
    if (!ok)
        value = 0.0;
    value *= std::pow(10.0, powers[found - letters]);
    return DoubleToText(value, precision, false);
}

std::string FormatDuration(std::uint64_t seconds)
{
    const std::uint64_t days = seconds / 86400;
    const std::uint64_t hours = (seconds % 86400) / 3600;
    const std::uint64_t minutes = (seconds % 3600) / 60;
    TextStream stream;
    // The fill character persists on the stream but the width lasts for one output, hence the
    // repeated setw. Days above 999 widen the text.
    stream << std::setfill('0') << std::setw(3) << days << ' ' << std::setw(2) << hours << ':'
           << std::setw(2) << minutes << ':' << std::setw(2) << seconds % 60;
    return stream.str();
}

} // namespace Vyr
