// Small ASCII text helpers of the resource names, the resource file and the search.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace Vyr::Visa::ResourceText {

// Here and below, characters go through unsigned char because the <cctype> functions are undefined
// for negative values.
inline std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

inline std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Inner spaces stay: "  a b\r\n" gives "a b". Text of nothing but whitespace gives an empty
// string.
inline std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

inline bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

inline bool AllDigits(const std::string& s)
{
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// At most nine digits, leading zeros included, so the value fits a 32-bit unsigned long and stoul
// cannot throw. `out` is written even when the value exceeds `max`, so use it only after a true
// result.
inline bool ToNumber(const std::string& s, unsigned long max, unsigned long& out)
{
    if (!AllDigits(s) || s.size() > 9)
        return false;
    out = std::stoul(s);
    return out <= max;
}

} // namespace Vyr::Visa::ResourceText
