/*
 * Reads numbers by handing the text to a fresh string stream with a fixed locale. A parse function
 * picks the result type and base for that one reader; the hexadecimal ones first strip a prefix,
 * and the auto-base ones look at the first two characters and forward to another parse function.
 * The convenience functions run a parse function with a local flag and swap in the default when it
 * comes back cleared.
 */
#include "framework/core/TextNumber.h"

#include <cstring>
#include <ios>
#include <locale>
#include <sstream>

namespace Vyr {

namespace {

// One fresh stream per call keeps the functions free of shared state.
template <typename T>
T ReadNumber(const std::string& text, std::ios_base& (*base)(std::ios_base&), bool* ok)
{
    // An empty stream would fail the read; returning first makes "" a plain 0.
    if (text.empty())
        return T(0);
    std::istringstream in(text);
    // A stream starts with the global locale, under which a decimal comma would make "1.5" read as
    // 1.
    in.imbue(std::locale::classic());
    T value{};
    in >> base >> value;
    // Reaching the end of the text sets eof, not fail, so "12" counts as read. On failure value
    // holds 0 or the nearest limit.
    if (in.fail() && ok != nullptr)
        *ok = false;
    return value;
}

std::string HexBody(const std::string& text)
{
    if (text.size() >= 2 && text[1] == 'x') {
        // Read up to the first NUL, as a C string would be.
        const std::string rest = text.substr(2);
        return rest.substr(0, std::strlen(rest.c_str()));
    }
    return text;
}

template <typename T> T HexNumber(const std::string& text, bool* ok)
{
    if (text.empty())
        return T(0);
    const std::string body = HexBody(text);
    // Must be caught here, as ReadNumber takes an empty text for a success.
    if (body.empty()) {
        // "0x" alone leaves nothing to read.
        if (ok != nullptr)
            *ok = false;
        return T(0);
    }
    return ReadNumber<T>(body, std::hex, ok);
}

enum class Base
{
    Hex,
    Octal,
    Decimal
};

Base ChooseBase(const std::string& text)
{
    if (text.size() >= 2 && text[0] == '0')
        return (text[1] == 'x' || text[1] == 'X') ? Base::Hex : Base::Octal;
    // Either base would read 0 here; an empty text falls through to decimal.
    if (text == "0")
        return Base::Octal;
    return Base::Decimal;
}

template <typename T, typename Parse> T Convenience(const std::string& text, T def, Parse parse)
{
    // Starts true because the parse forms can only clear it. An out-of-range value is dropped for
    // def as well: ToInt("99999999999", 7) is 7, not the limit.
    bool ok = true;
    const T value = parse(text, &ok);
    return ok ? value : def;
}

} // namespace

int ParseInt(const std::string& text, bool* ok)
{
    // The base is fixed, so a leading zero has no meaning: "010" reads 10.
    return ReadNumber<int>(text, std::dec, ok);
}

unsigned int ParseUInt(const std::string& text, bool* ok)
{
    return ReadNumber<unsigned int>(text, std::dec, ok);
}

std::int64_t ParseInt64(const std::string& text, bool* ok)
{
    return ReadNumber<long long>(text, std::dec, ok);
}

std::uint64_t ParseUInt64(const std::string& text, bool* ok)
{
    return ReadNumber<unsigned long long>(text, std::dec, ok);
}

int ParseOctalInt(const std::string& text, bool* ok)
{
    // "17" reads 15; "8" has no octal digit and fails.
    return ReadNumber<int>(text, std::oct, ok);
}

std::uint64_t ParseOctalUInt64(const std::string& text, bool* ok)
{
    return ReadNumber<unsigned long long>(text, std::oct, ok);
}

unsigned int ParseHexUInt(const std::string& text, bool* ok)
{
    return HexNumber<unsigned int>(text, ok);
}

std::uint64_t ParseHexUInt64(const std::string& text, bool* ok)
{
    return HexNumber<unsigned long long>(text, ok);
}

int ParseIntAutoBase(const std::string& text, bool* ok)
{
    switch (ChooseBase(text)) {
    case Base::Hex:
        // Reading as int would fail above 0x7FFFFFFF; through unsigned, "0x80000000" becomes
        // -2147483648.
        return static_cast<int>(ParseHexUInt(text, ok));
    case Base::Octal:
        return ParseOctalInt(text, ok);
    default:
        return ParseInt(text, ok);
    }
}

std::uint64_t ParseUInt64AutoBase(const std::string& text, bool* ok)
{
    switch (ChooseBase(text)) {
    case Base::Hex:
        return ParseHexUInt64(text, ok);
    case Base::Octal:
        return ParseOctalUInt64(text, ok);
    default:
        return ParseUInt64(text, ok);
    }
}

std::int64_t ParseInt64AutoBase(const std::string& text, bool* ok)
{
    switch (ChooseBase(text)) {
    case Base::Hex:
        return static_cast<std::int64_t>(ParseHexUInt64(text, ok));
    case Base::Octal:
        // Octal also goes through the unsigned type here, so 2^64 - 1 in octal digits gives -1.
        return static_cast<std::int64_t>(ParseOctalUInt64(text, ok));
    default:
        return ParseInt64(text, ok);
    }
}

float ParseFloat(const std::string& text, bool* ok)
{
    // The base argument has no effect on floating-point reads.
    return ReadNumber<float>(text, std::dec, ok);
}

double ParseDouble(const std::string& text, bool* ok)
{
    return ReadNumber<double>(text, std::dec, ok);
}

int ToInt(const std::string& text, int def)
{
    return Convenience(text, def, ParseInt);
}

unsigned int ToUInt(const std::string& text, unsigned int def)
{
    return Convenience(text, def, ParseUInt);
}

std::uint64_t ToUInt64(const std::string& text, std::uint64_t def)
{
    return Convenience(text, def, ParseUInt64);
}

int OctalToInt(const std::string& text, int def)
{
    return Convenience(text, def, ParseOctalInt);
}

std::uint64_t OctalToUInt64(const std::string& text, std::uint64_t def)
{
    return Convenience(text, def, ParseOctalUInt64);
}

unsigned int HexToUInt(const std::string& text, unsigned int def)
{
    return Convenience(text, def, ParseHexUInt);
}

std::uint64_t HexToUInt64(const std::string& text, std::uint64_t def)
{
    return Convenience(text, def, ParseHexUInt64);
}

int ToIntAutoBase(const std::string& text, int def)
{
    // "08" gives 0, not def: the octal read stops before the 8 and succeeds.
    return Convenience(text, def, ParseIntAutoBase);
}

std::uint64_t ToUInt64AutoBase(const std::string& text, std::uint64_t def)
{
    return Convenience(text, def, ParseUInt64AutoBase);
}

std::int64_t ToInt64AutoBase(const std::string& text, std::int64_t def)
{
    return Convenience(text, def, ParseInt64AutoBase);
}

float ToFloat(const std::string& text, float def)
{
    return Convenience(text, def, ParseFloat);
}

double ToDouble(const std::string& text, double def)
{
    return Convenience(text, def, ParseDouble);
}

} // namespace Vyr
