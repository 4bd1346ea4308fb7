/*
 * Trims, re-cases, escapes, quotes, compares and hex-codes byte strings, keeping no state between
 * calls. The comparisons share one walk over two C strings and differ in how many positions they
 * give it and in what they make of a tie. Tests for control and high bytes cast to unsigned first,
 * since plain char may be signed, while the walk casts to signed so that its order is the same on
 * every platform. The separator normaliser leaves splitting and joining to a StringList.
 */
#include "framework/core/StringUtil.h"

#include "framework/core/FilePath.h"
#include "framework/core/StringList.h"

#include <algorithm>

namespace Vyr {

namespace {

bool IsBlank(char c)
{
    // Without the cast a signed char would make 0x80-0xFF negative, below 0x20, and UTF-8 bytes
    // would be trimmed as blanks.
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
}

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A NUL lands here too, which is how a text that ends early stops HexToBytes.
    return -1;
}

const char hexDigits[] = "0123456789ABCDEF";

// The common walk of the comparisons: the result of the first differing pair, else 0.
int Walk(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n && a[i] != '\0' && b[i] != '\0'; ++i) {
        // As signed values, bytes from 0x80 sort before ASCII: 0xB5 is -75, 'A' is 65.
        const auto x = static_cast<signed char>(AsciiUpper(a[i]));
        const auto y = static_cast<signed char>(AsciiUpper(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace

std::string TrimLeft(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.substr(i);
}

std::string TrimRight(const std::string& text)
{
    std::size_t end = text.size();
    // Stopping at 1 also keeps the unsigned end from wrapping below zero on an empty text.
    while (end > 1 && IsBlank(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string Trim(const std::string& text)
{
    // TrimRight leaves one byte of an all-blank text; TrimLeft then removes it.
    return TrimLeft(TrimRight(text));
}

std::string StripTrailingNuls(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 1 && text[end - 1] == '\0')
        --end;
    return text.substr(0, end);
}

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasCommandBreak(const std::string& text)
{
    return text.find_first_of("\r\n;") != std::string::npos;
}

bool HasControlOrSemicolon(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || c == ';';
    });
}

std::string EscapeControls(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += hexDigits[b >> 4];
            out += hexDigits[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string ToUpper(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
    return out;
}

std::string ToLower(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
    return out;
}

int CompareNoCaseN(const char* a, const char* b, std::size_t n)
{
    // A null pointer, read as an empty text, ends the walk at once and so compares equal to
    // everything.
    return Walk(a != nullptr ? a : "", b != nullptr ? b : "", n);
}

int ComparePrefixNoCase(const std::string& a, const std::string& b)
{
    return CompareNoCaseN(a.c_str(), b.c_str(), std::min(a.size(), b.size()));
}

int CompareNoCaseLongerFirst(const char* a, const char* b, std::size_t n)
{
    a = a != nullptr ? a : "";
    b = b != nullptr ? b : "";
    const int r = Walk(a, b, n);
    if (r != 0)
        return r;
    // The lengths are those of the whole texts, not capped at n: "abcd" and "abx" with n = 2 tie,
    // and 4 > 3 gives -1.
    const std::size_t la = std::char_traits<char>::length(a);
    const std::size_t lb = std::char_traits<char>::length(b);
    return la > lb ? -1 : (la == lb ? 0 : 1);
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    return CompareNoCaseLongerFirst(a.c_str(), b.c_str(), std::min(a.size(), b.size()));
}

void BytesToHex(const unsigned char* bytes, char* out, std::size_t n)
{
    if (bytes == nullptr || out == nullptr)
        return;
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = hexDigits[bytes[i] >> 4];
        out[2 * i + 1] = hexDigits[bytes[i] & 0x0F];
    }
}

bool HexToBytes(const char* text, unsigned char* out, std::size_t n)
{
    if (text == nullptr || out == nullptr)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = HexValue(text[2 * i]);
        // The high digit is checked before the low one is read, so a NUL here stops the loop
        // without a read past the terminator.
        if (hi < 0)
            return false;
        const int lo = HexValue(text[2 * i + 1]);
        if (lo < 0)
            return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

std::string BytesToHexString(const void* bytes, std::size_t n)
{
    if (bytes == nullptr)
        return std::string();
    std::string out(2 * n, '0');
    // With n = 0, &out[0] is the string's own terminator and the loop writes nothing.
    BytesToHex(static_cast<const unsigned char*>(bytes), &out[0], n);
    return out;
}

std::size_t HexStringToBytes(const std::string& text, void* out, std::size_t outSize)
{
    if (out == nullptr)
        return 0;
    auto* bytes = static_cast<unsigned char*>(out);
    // Halving drops an odd last digit and outSize caps the rest: "ABC" gives one pair.
    const std::size_t n = std::min(text.size() / 2, outSize);
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return i;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return n;
}

std::string QuoteString(const std::string& text, char quote)
{
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote)
            out += c;
    }
    out += quote;
    return out;
}

std::string UnquoteString(const std::string& text, char quote)
{
    std::string out = text;
    if (!out.empty() && out.front() == quote) {
        out.erase(0, 1);
        // Tested again because a text of one lone quote is empty by now.
        if (!out.empty() && out.back() == quote)
            out.pop_back();
    } else if (!out.empty() && out.back() == quote) {
        out.pop_back();
    }
    const std::string pair(2, quote);
    // Each search restarts at the front, so the quote left over pairs with the next: four in a row
    // shrink to three, two, then one.
    for (std::size_t p = out.find(pair); p != std::string::npos; p = out.find(pair))
        out.erase(p, 1);
    return out;
}

std::string StripTrailingUnit(const std::string& text, const std::string& unit)
{
    if (text.empty() || unit.empty())
        return text;
    // Finds the last byte that is any of unit's, not the whole unit; what follows it is cut too,
    // so "10.5Hz\n" also gives "10.5".
    const std::size_t p = text.find_last_of(unit);
    if (p == std::string::npos)
        return text;
    // Guards the unsigned subtraction below: "z" with unit "Hz" has p + 1 = 1, less than 2.
    if (p + 1 < unit.size())
        return text;
    return text.substr(0, p + 1 - unit.size());
}

std::string AppendSlash(const std::string& text)
{
    // An empty text stays empty; a separator added to it would name the root directory.
    if (text.empty() || text.back() == PathSeparator())
        return text;
    return text + PathSeparator();
}

std::string SpacesToPlus(const std::string& text)
{
    std::string out = text;
    std::replace_if(out.begin(), out.end(), IsSpace, '+');
    return out;
}

std::string NormalizeSeparators(const std::string& text, char fill)
{
    StringList tokens;
    // The early return also protects pop_back, which must not run on an empty string.
    if (tokens.Tokenize(text, "\n\r\t: ,") == 0)
        return text;
    std::string out = tokens.Join(std::string(1, fill));
    // Join ends every item with fill, "a;b;c;", so the last one comes off.
    out.pop_back();
    return out;
}

} // namespace Vyr
