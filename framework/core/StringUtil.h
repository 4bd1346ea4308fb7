// String utilities on 8-bit byte strings: trimming of replies, ASCII case mapping, the
// case-insensitive comparisons that order INI keys, hexadecimal encoding of byte
// vectors, quoting of instrument arguments and a few small transformations.
//
// A blank is a control byte (0x00-0x1F, 0x7F) or white space; bytes 0x80-0xFF never
// are. Case mapping touches the ASCII letters only, whatever locale the process runs in.
// Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vyr {

/// Without leading blanks.
std::string TrimLeft(const std::string& text);
/// Without trailing blanks; the first byte is always kept (" " stays " ").
std::string TrimRight(const std::string& text);
/// TrimLeft(TrimRight(text)); a text of blanks only gives "".
std::string Trim(const std::string& text);
/// Without trailing NUL bytes; the first byte is always kept.
std::string StripTrailingNuls(const std::string& text);

std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);
/// One byte: only 'a'-'z' (or 'A'-'Z') change; any other byte, 0x80-0xFF included (the
/// micro sign's bytes), comes back as it is.
char AsciiUpper(char c);
char AsciiLower(char c);

/// True when text holds a CR, LF or ';': inside a command line it would end the line or
/// start another command.
bool HasCommandBreak(const std::string& text);
/// True when text holds a control byte (0x00-0x1F, 0x7F) or ';'.
bool HasControlOrSemicolon(const std::string& text);
/// The text with control bytes and bytes from 0x80 written as \r, \n, \t or \xHH, for
/// messages that quote outside text.
std::string EscapeControls(const std::string& text);

/// Compares at most n positions without regard to ASCII case (bytes compared as signed
/// 8-bit values after upper-casing), stopping at the end of either text; a prefix
/// compares equal. Returns -1, 0 or 1. A null pointer reads as "".
int CompareNoCaseN(const char* a, const char* b, std::size_t n);
/// CompareNoCaseN over the length of the shorter text: "FREQ" equals "frequency".
int ComparePrefixNoCase(const std::string& a, const std::string& b);
/// As CompareNoCaseN, but when no position differs the longer text comes first (-1).
int CompareNoCaseLongerFirst(const char* a, const char* b, std::size_t n);
/// The INI key order: CompareNoCaseLongerFirst over the shorter length; "Freq" and
/// "FREQ" are the same key, "ABC" sorts before "ab", "ab" before "A".
int CompareNoCase(const std::string& a, const std::string& b);

/// Writes 2n upper-case hexadecimal digits (no terminator) for n bytes; `out` must hold
/// 2n characters. Null pointers write nothing.
void BytesToHex(const unsigned char* bytes, char* out, std::size_t n);
/// Reads n pairs of hexadecimal digits (either case) into n bytes; false at the first
/// pair that is not two digits (also at the terminating NUL of a short text), with the
/// bytes of the earlier pairs written; `out` must hold n bytes. False for null pointers.
bool HexToBytes(const char* text, unsigned char* out, std::size_t n);
/// Bounded forms: the hexadecimal text of n bytes, and the decoding of the complete
/// pairs at the start of text into at most outSize bytes, stopping at the first bad
/// pair; returns the number of bytes written.
std::string BytesToHexString(const void* bytes, std::size_t n);
std::size_t HexStringToBytes(const std::string& text, void* out, std::size_t outSize);

/// quote, text with every quote doubled, quote.
std::string QuoteString(const std::string& text, char quote);
/// Drops an enclosing (or a lone trailing) quote, then reduces every run of quotes
/// inside to a single one.
std::string UnquoteString(const std::string& text, char quote);

/// Cuts the unit off a reply: with p the last position of a byte that occurs in unit,
/// the first p + 1 - length(unit) bytes ("10.5Hz" -> "10.5"); unchanged when no byte of
/// unit occurs or the count would be negative.
std::string StripTrailingUnit(const std::string& text, const std::string& unit);

/// text + '/' unless empty or already ending in '/'.
std::string AppendSlash(const std::string& text);
/// Every white-space byte becomes '+'.
std::string SpacesToPlus(const std::string& text);
/// The tokens of text at "\n\r\t: ," joined with fill ("a, b:c" -> "a;b;c"); unchanged
/// when there is no token.
std::string NormalizeSeparators(const std::string& text, char fill);

} // namespace Vyr
