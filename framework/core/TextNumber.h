// Text to number: the one way the framework reads numbers out of instrument replies,
// settings values, registry values and widget texts.
//
// Every function takes the text first. Each result type has two forms:
//  - the parse form `ParseX(text, &ok)` never sets `ok` to true; it only clears it on
//    failure, so one flag can collect the outcome of several calls (set it true first);
//  - the convenience form `ToX(text, def)` returns `def` when the parse form fails.
// Reading follows a standard input stream in the classic C locale, whatever locale the
// process runs in: leading white space is skipped, an optional sign, then digits of the
// base; reading stops at the first character that cannot continue the number and the
// rest is ignored ("12 V" reads 12). An empty text reads 0 without failure, so every
// convenience form returns 0 (not its default) for "". Out of range fails and yields the
// nearest limit. Unsigned types accept '-' and negate modulo 2^width ("-1" -> 0xFFFFFFFF).
// Floating point accepts no "inf"/"nan"/hex forms; "5e" fails, "1e-400" reads 0.
//
// Auto-base (ToIntAutoBase, ToInt64AutoBase, ToUInt64AutoBase): "0x"/"0X" hexadecimal,
// another leading '0' octal ("010" is 8, "08" is 0), anything else decimal; decided on the
// first two characters only (" 0x10" is decimal 0, "-010" is -10). The hexadecimal branch
// reads the unsigned type of the same width, so "0xFFFFFFFF" gives -1 as int.
//
// Pure functions: callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Vyr {

int ParseInt(const std::string& text, bool* ok);
unsigned int ParseUInt(const std::string& text, bool* ok);
std::int64_t ParseInt64(const std::string& text, bool* ok);
std::uint64_t ParseUInt64(const std::string& text, bool* ok);
int ParseOctalInt(const std::string& text, bool* ok);
std::uint64_t ParseOctalUInt64(const std::string& text, bool* ok);
/// A second character 'x' (lower case) drops the first two characters, whatever the first
/// is ("1x5" reads 5); the stream itself also accepts its own "0x"/"0X".
unsigned int ParseHexUInt(const std::string& text, bool* ok);
std::uint64_t ParseHexUInt64(const std::string& text, bool* ok);
int ParseIntAutoBase(const std::string& text, bool* ok);
std::uint64_t ParseUInt64AutoBase(const std::string& text, bool* ok);
std::int64_t ParseInt64AutoBase(const std::string& text, bool* ok);
float ParseFloat(const std::string& text, bool* ok);
double ParseDouble(const std::string& text, bool* ok);

int ToInt(const std::string& text, int def);
unsigned int ToUInt(const std::string& text, unsigned int def);
std::uint64_t ToUInt64(const std::string& text, std::uint64_t def);
int OctalToInt(const std::string& text, int def);
std::uint64_t OctalToUInt64(const std::string& text, std::uint64_t def);
unsigned int HexToUInt(const std::string& text, unsigned int def);
std::uint64_t HexToUInt64(const std::string& text, std::uint64_t def);
int ToIntAutoBase(const std::string& text, int def);
std::uint64_t ToUInt64AutoBase(const std::string& text, std::uint64_t def);
std::int64_t ToInt64AutoBase(const std::string& text, std::int64_t def);
float ToFloat(const std::string& text, float def);
double ToDouble(const std::string& text, double def);

} // namespace Vyr
