/*
 * Keeps settings as text in a two-level sorted map, section then key, and converts between that
 * text and typed values. The typed operations here work in the current section and end in GetRaw
 * or SetRaw. SetRaw is the gate for new entries: it blanks out line ends and refuses what the INI
 * text could not give back. Read sends each parsed line through the same gate with a section of
 * its own, so loading merges into the store, and Write prints the map in its sorted order.
 */
#include "framework/settings/IniProtocol.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/core/Trace.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace Vyr {

namespace {

// The INI text has no escape for line ends; a value holding one would end its line and
// the rest would read back as a key of its own.
std::string WithoutLineEnds(const std::string& value)
{
    std::string clean = value;
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    std::replace(clean.begin(), clean.end(), '\r', ' ');
    return clean;
}

const char Bom[] = "\xEF\xBB\xBF";

bool StartsWithBom(const std::string& text)
{
    // A text shorter than three bytes compares unequal, so no length check is needed.
    return text.compare(0, 3, Bom) == 0;
}

// Whether an entry written as one line reads back as the same section, key and value.
// The reader splits at the first "=", ends lines at CR and LF, takes a line that starts
// with "[" and holds a "]" as a header, and skips a byte-order mark at the start.
bool RoundTrips(const std::string& sectionName, const std::string& key, const std::string& value)
{
    // An empty key asks for the section alone, so just its name matters. A section name may hold
    // "]" because the reader looks for the last one. With key "[a", the value "x" passes but "x]"
    // is refused: the line "[a=x]" would read back as a header.
    if (sectionName.find_first_of("\r\n") != std::string::npos)
        return false;
    if (key.empty())
        return true;
    if (key.find_first_of("=\r\n") != std::string::npos || StartsWithBom(key))
        return false;
    return key[0] != '[' ||
           (key.find(']') == std::string::npos && value.find(']') == std::string::npos);
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Feeds the lines of the stream to `line`; LF, CR and CR LF all end a line.
template <class F> void ForEachLine(std::istream& in, F line)
{
    std::string text;
    bool first = true;
    while (std::getline(in, text)) {
        if (first && StartsWithBom(text))
            text.erase(0, 3);
        first = false;
        // getline has already split at LF, so just CR is left to cut. "a=1" followed by CR LF
        // arrives as "a=1" and then an empty piece, which Read skips.
        std::size_t start = 0;
        for (std::size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1)
            line(text.substr(start, cr - start));
        line(start == 0 ? text : text.substr(start));
    }
}

std::string IndexText(std::size_t index)
{
    return IntToText(static_cast<int>(index), 10, false);
}

template <class E>
void SetHexVector(IniProtocol& store, const std::string& key, const std::vector<E>& values)
{
    // The bytes are taken as they lie in memory, so the text depends on the machine's byte order
    // and element size.
    store.SetString(key, BytesToHexString(values.data(), values.size() * sizeof(E)));
}

// Decodes as many whole elements as the text holds, lengthening (never shortening) the
// vector; decoding stops at the first pair that is not hexadecimal, and elements beyond
// the decoded bytes keep their values.
template <class E>
std::size_t GetHexVector(IniProtocol& store, const std::string& key, std::vector<E>& values)
{
    const std::string text = store.GetString(key, std::string());
    if (text.empty())
        return 0;
    // Each byte takes two digits, so 16 digits hold two four-byte ints. A vector of one grows to
    // two; a vector of five keeps its size and its last three values. The result is the vector's
    // size, not the number of elements decoded, and 0 means the entry was missing or empty.
    const std::size_t count = text.size() / (2 * sizeof(E));
    if (values.size() < count)
        values.resize(count, E());
    HexStringToBytes(text, values.data(), values.size() * sizeof(E));
    return values.size();
}

} // namespace

// The framework's case-insensitive order (upper-cased bytes taken as signed, a longer name
// before its prefix) over the whole strings: a NUL inside a name is a byte like any other.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    // Names that differ only in ASCII case compare equal and share one map slot. "item10" comes
    // before "item1", bytes from 0x80 up come before ASCII, and the empty name comes last.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(UpperAscii(a[i]));
        const auto y = static_cast<signed char>(UpperAscii(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() > b.size();
}

IniProtocol::IniProtocol(int lineLength) : lineLength(lineLength) {}

IniProtocol::~IniProtocol() = default;

std::size_t IniProtocol::GetStringList(const std::string& key, StringList& list, bool indexed)
{
    list.Clear();
    if (indexed) {
        // The numbering must have no gap: with "item0", "item1" and "item3" present, the list gets
        // two entries.
        for (std::size_t i = 0;; ++i) {
            const std::string itemKey = key + IndexText(i);
            if (!HasKey(section, itemKey))
                break;
            list.Append(GetString(itemKey, std::string()));
        }
        return list.Count();
    }
    const std::string joined = GetString(key, std::string());
    if (joined.empty())
        return 0;
    StringList pieces;
    pieces.SplitDefault(joined);
    const std::size_t count = pieces.Count();
    for (std::size_t i = 0; i < count; ++i) {
        std::string piece = pieces.At(i);
        // Just an empty last piece is dropped; empty pieces before it stay in the list.
        if (i + 1 == count && piece.empty())
            break;
        list.Append(piece);
    }
    return list.Count();
}

bool IniProtocol::GetBool(const std::string& key, bool defaultValue)
{
    // An entry that is present but empty counts as unset here and in the other numeric getters.
    // The parser's own fallback is 0, not the caller's default.
    const std::string text = GetRaw(section, key, std::string());
    if (text.empty())
        return defaultValue;
    return ToInt(text, 0) != 0;
}

int IniProtocol::GetInt(const std::string& key, int defaultValue)
{
    const std::string text = GetRaw(section, key, std::string());
    if (text.empty())
        return defaultValue;
    return ToIntAutoBase(text, 0);
}

unsigned IniProtocol::GetUInt(const std::string& key, unsigned defaultValue)
{
    // Goes through the signed form that SetUInt stores: 4000000000 is kept as -294967296, and the
    // cast here turns it back.
    return static_cast<unsigned>(GetInt(key, static_cast<int>(defaultValue)));
}

std::uint64_t IniProtocol::GetUInt64(const std::string& key, std::uint64_t defaultValue)
{
    // Each half falls back separately, so if just one key is present the other half comes from the
    // default. The cast to 32 unsigned bits must come before widening, or a low half stored as -1
    // would spread its sign over the high half.
    const auto low = static_cast<std::uint32_t>(
        GetInt(key, static_cast<int>(static_cast<std::uint32_t>(defaultValue))));
    const auto high = static_cast<std::uint32_t>(
        GetInt(key + "_", static_cast<int>(static_cast<std::uint32_t>(defaultValue >> 32))));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::int64_t IniProtocol::GetInt64(const std::string& key, std::int64_t defaultValue)
{
    return static_cast<std::int64_t>(GetUInt64(key, static_cast<std::uint64_t>(defaultValue)));
}

float IniProtocol::GetFloat(const std::string& key, float defaultValue)
{
    const std::string text = GetRaw(section, key, std::string());
    if (text.empty())
        return defaultValue;
    return ToFloat(text, 0.0f);
}

// Forwards to the virtual GetDouble, so overriding that one changes both.
double IniProtocol::GetDoubleValue(const std::string& key, double defaultValue)
{
    return GetDouble(key, defaultValue);
}

double IniProtocol::GetDouble(const std::string& key, double defaultValue)
{
    const std::string text = GetRaw(section, key, std::string());
    if (text.empty())
        return defaultValue;
    return ToDouble(text, 0.0);
}

std::string IniProtocol::GetString(const std::string& key, const std::string& defaultValue)
{
    return GetRaw(section, key, defaultValue);
}

std::size_t IniProtocol::GetCharVector(const std::string& key, std::vector<char>& values)
{
    return GetHexVector(*this, key, values);
}

std::size_t IniProtocol::GetIntVector(const std::string& key, std::vector<int>& values)
{
    return GetHexVector(*this, key, values);
}

std::size_t IniProtocol::GetFloatVector(const std::string& key, std::vector<float>& values)
{
    return GetHexVector(*this, key, values);
}

void IniProtocol::SetStringList(const std::string& key, const StringList& list, bool indexed)
{
    if (!indexed) {
        SetString(key, list.JoinDefault());
        return;
    }
    for (std::size_t i = 0; i < list.Count(); ++i)
        SetString(key + IndexText(i), list.At(i));
}

void IniProtocol::SetBool(const std::string& key, bool value)
{
    SetRaw(section, key, value ? "1" : "0");
}

void IniProtocol::SetInt(const std::string& key, int value)
{
    SetRaw(section, key, IntToText(value, 10, false));
}

void IniProtocol::SetUInt(const std::string& key, unsigned value)
{
    SetInt(key, static_cast<int>(value));
}

void IniProtocol::SetUInt64(const std::string& key, std::uint64_t value)
{
    // Two entries hold one value: 8589934597 is 2 * 2^32 + 5, so the key gets 5 and the key with
    // "_" added gets 2. Both must be kept or removed together.
    SetInt(key, static_cast<int>(static_cast<std::uint32_t>(value)));
    SetInt(key + "_", static_cast<int>(static_cast<std::uint32_t>(value >> 32)));
}

void IniProtocol::SetInt64(const std::string& key, std::int64_t value)
{
    SetUInt64(key, static_cast<std::uint64_t>(value));
}

void IniProtocol::SetFloat(const std::string& key, float value)
{
    SetRaw(section, key, FormatDouble(static_cast<double>(value), 6));
}

void IniProtocol::SetDoubleValue(const std::string& key, double value)
{
    SetDouble(key, value);
}

void IniProtocol::SetDouble(const std::string& key, double value)
{
    SetRaw(section, key, FormatDouble(value, 16));
}

void IniProtocol::SetString(const std::string& key, const std::string& value)
{
    SetRaw(section, key, value);
}

void IniProtocol::SetCharVector(const std::string& key, const std::vector<char>& values)
{
    SetHexVector(*this, key, values);
}

void IniProtocol::SetIntVector(const std::string& key, const std::vector<int>& values)
{
    SetHexVector(*this, key, values);
}

void IniProtocol::SetFloatVector(const std::string& key, const std::vector<float>& values)
{
    SetHexVector(*this, key, values);
}

bool IniProtocol::Read(std::istream& in)
{
    // Local to the call, so the caller's current section is left alone and entries before the
    // first header go to the unnamed section.
    std::string sectionOfRead;
    ForEachLine(in, [&](const std::string& line) {
        if (!line.empty() && line[0] == '[') {
            // The last "]" closes the name, so "[a]b]" names "a]b", and text after it is ignored.
            // A line that opens with "[" but has no "]" falls through and is stored as an entry.
            const std::size_t close = line.rfind(']');
            if (close != std::string::npos) {
                sectionOfRead = line.substr(1, close - 1);
                // The empty key creates the section even when no entry follows, so empty sections
                // survive a load and save.
                SetRaw(sectionOfRead, std::string(), std::string());
                return;
            }
        }
        if (line.empty())
            return;
        // "path=a=b" gives the key "path" and the value "a=b". Nothing is trimmed, so "a = 1" has
        // a key ending in a blank, and a line starting with ";" is stored as a key like any other.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            SetRaw(sectionOfRead, line.substr(0, equals), line.substr(equals + 1));
        else
            SetRaw(sectionOfRead, line, std::string());
    });
    // Reaching the end also sets the fail bit, so just the bad bit tells a real read error.
    return !in.bad();
}

bool IniProtocol::Write(std::ostream& out)
{
    const auto writeEntries = [&out](const Section& entries) {
        for (const auto& entry : entries) {
            out << entry.first;
            // A bare key reads back as a key with an empty value, so nothing is lost by leaving
            // out "=".
            if (!entry.second.empty())
                out << '=' << entry.second;
            out << '\n';
        }
    };
    // The unnamed section sorts last in the map but has no header, so it must be written first;
    // after another section its entries would be read as part of that one.
    const auto unnamed = sections.find(std::string());
    if (unnamed != sections.end())
        writeEntries(unnamed->second);
    for (const auto& named : sections) {
        if (named.first.empty())
            continue;
        out << "\n[" << named.first << "]\n";
        writeEntries(named.second);
    }
    out.flush();
    return out.good();
}

void IniProtocol::Clear()
{
    sections.clear();
    section.clear();
}

std::string IniProtocol::GetRaw(const std::string& sectionName, const std::string& key,
                                const std::string& defaultValue) const
{
    const auto found = sections.find(sectionName);
    if (found == sections.end())
        return defaultValue;
    const auto entry = found->second.find(key);
    // The default stands in for an absent entry only; a stored empty value comes back empty.
    return entry == found->second.end() ? defaultValue : entry->second;
}

void IniProtocol::SetRaw(const std::string& sectionName, const std::string& key,
                         const std::string& value)
{
    // Cleaning must come before the check, which looks for line ends in the section name and key
    // but not in the value.
    const std::string clean = WithoutLineEnds(value);
    if (!RoundTrips(sectionName, key, clean)) {
        Trace trace(true, 5);
        trace.Log("Setting refused, INI text cannot hold it: [" + sectionName + "] " + key);
        return;
    }
    // A section keeps the letter case of the call that created it, unlike a key.
    auto found = sections.find(sectionName);
    if (found == sections.end()) {
        found = sections.emplace(sectionName, Section()).first;
        if (!key.empty())
            found->second.emplace(key, clean);
        return;
    }
    if (key.empty())
        return;
    // The entry takes the letter case of the latest key that set it.
    found->second.erase(key);
    // emplace leaves an existing entry untouched, so without the erase a new value would be
    // ignored.
    found->second.emplace(key, clean);
}

bool IniProtocol::HasSection(const std::string& sectionName) const
{
    return sections.find(sectionName) != sections.end();
}

bool IniProtocol::HasKey(const std::string& sectionName, const std::string& key) const
{
    const auto found = sections.find(sectionName);
    return found != sections.end() && found->second.find(key) != found->second.end();
}

bool IniProtocol::RemoveKey(const std::string& sectionName, const std::string& key)
{
    const auto found = sections.find(sectionName);
    if (found == sections.end())
        return false;
    // The result tells whether the section exists, not whether the key was there. A section
    // emptied this way remains.
    found->second.erase(key);
    return true;
}

bool IniProtocol::RemoveSection(const std::string& sectionName)
{
    return sections.erase(sectionName) != 0;
}

bool IniProtocol::GetSectionLines(const std::string& sectionName, StringList& lines) const
{
    const auto found = sections.find(sectionName);
    if (found == sections.end())
        return false;
    // Lines are added to what the list already holds, and "=" is present even for an empty value,
    // unlike in Write. An empty section adds nothing and still gives true.
    for (const auto& entry : found->second)
        lines.Append(entry.first + "=" + entry.second);
    return true;
}

void IniProtocol::GetKeyNames(const std::string& sectionName, StringList& names) const
{
    const auto found = sections.find(sectionName);
    if (found == sections.end())
        return;
    // Appends as well, so a caller that reuses a list must clear it first.
    for (const auto& entry : found->second)
        names.Append(entry.first);
}

std::string IniProtocol::ToString()
{
    std::ostringstream text;
    // Write is virtual, so a derived store's own format ends up in the text.
    Write(text);
    return text.str();
}

} // namespace Vyr
