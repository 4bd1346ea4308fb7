// The checks of the INI text that reaches the settings record, and the merge of a loaded
// configuration file: the start-up read of "Settings.ini" keeps only what the checks let
// through (ReadChecked), and File > Load merges each usable entry of a file over the record
// as it stands (LoadUsableFrom). A value is checked by its setting's registration (a combo
// box's item count), its field's rule (FieldRules) or its kind (a number, the bus mask).
#include "app/ApplicationSettings.h"

#include "app/FieldRules.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool IsTextKey(const std::string& key)
{
    for (const char* text : {"Kst", "ExpName", "Host"})
        if (strcasecmp(text, key.c_str()) == 0)
            return true;
    return false;
}

bool IsNumber(const std::string& text)
{
    bool integer = !text.empty();
    Vyr::ParseIntAutoBase(text, &integer);
    bool real = !text.empty();
    Vyr::ParseDouble(text, &real);
    return integer || real;
}

// Whether text is a decimal integer, nothing before or after it.
bool IsDecimalInteger(const std::string& text, long& value)
{
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size() || text.size() - i > 9)
        return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    value = std::stol(text);
    return true;
}

// Bytes that INI text of this program never holds: control characters (tab aside) and
// anything that is not UTF-8.
bool IsText(const std::string& line)
{
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return false;
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (length == 0 || c > 0xf4 || i + length > line.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A line as a reason may quote it: short, and printable.
std::string Quoted(const std::string& line)
{
    std::string shown = line.size() > 40 ? line.substr(0, 40) + "..." : line;
    return "\"" + shown + "\"";
}

// Feeds the lines of INI text to line with their numbers; LF, CR and CR LF end a line and
// a byte-order mark at the start is skipped, as the INI store reads them.
template <class F> void ForEachLine(std::istream& in, F line)
{
    std::string text;
    int number = 0;
    bool first = true;
    while (std::getline(in, text)) {
        if (first && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        first = false;
        std::size_t start = 0;
        for (std::size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1)
            line(++number, text.substr(start, cr - start));
        line(++number, start == 0 ? text : text.substr(start));
    }
}

/// At most this many dropped lines are named one by one; the rest are counted.
constexpr std::size_t NamedLines = 10;

} // namespace

std::string ApplicationSettings::CheckValue(const std::string& key, std::string& value) const
{
    if (IsTextKey(key))
        return std::string();
    const std::string text = Vyr::Trim(value);
    // An empty value is a missing one: the setting keeps its default.
    if (text.empty())
        return std::string();
    if (const FieldRule* rule = FieldRules::ForKey(key)) {
        double number = 0;
        std::string why = FieldRules::Check(text, *rule, number);
        // The store reads an integer in its own base ("010" as 8): it gets the decimal
        // number the check took.
        if (why.empty() && rule->decimals < 0)
            value = FieldRules::Format(number, *rule);
        return why;
    }
    if (strcasecmp(key.c_str(), "Mask") == 0) {
        // Six bus bits: USB 1, TCPIP 2, GPIB 4, ASRL 8, PXI 16, VXI 32.
        long mask = 0;
        if (!IsDecimalInteger(text, mask))
            return key + ": \"" + text + "\" is not a number";
        if (mask < 0 || mask > 0x3f)
            return key + ": " + text + " is outside 0 to 63";
        return std::string();
    }
    const int count = IndexCount(key);
    if (count > 0) {
        long index = 0;
        if (!IsDecimalInteger(text, index))
            return key + ": \"" + text + "\" is not a number";
        if (index < 0 || index >= count)
            return key + ": " + text + " is outside 0 to " + std::to_string(count - 1);
        return std::string();
    }
    if (!IsNumber(text))
        return key + ": \"" + text + "\" is not a number";
    return std::string();
}

std::vector<ApplicationSettings::Entry>
ApplicationSettings::UsableEntries(std::istream& in, std::vector<std::string>& dropped,
                                   std::vector<Entry>& refused)
{
    // Every registered setting's key, in the sections the store keeps them.
    Vyr::IniMemory registered;
    IniSettingsStore::Save(registered);
    for (const char* key : OptionalTextKeys)
        registered.SetRaw(std::string(), key, "-");
    std::vector<Entry> usable;
    std::string section;
    bool knownSection = true;
    std::size_t droppedLines = 0;
    const auto drop = [&](int number, const std::string& why) {
        if (++droppedLines <= NamedLines)
            dropped.push_back("line " + std::to_string(number) + " " + why + "; dropped");
    };
    ForEachLine(in, [&](int number, const std::string& line) {
        if (line.empty())
            return;
        if (!IsText(line)) {
            drop(number, "holds bytes that are no text");
            return;
        }
        if (line[0] == '[') {
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos) {
                drop(number, Quoted(line) + " is no section header (no \"]\")");
                return;
            }
            section = line.substr(1, close - 1);
            knownSection = registered.HasSection(section);
            if (!knownSection)
                drop(number, Quoted(line) + " is no section of this program, nor its entries");
            return;
        }
        if (!knownSection)
            return;
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        // A line without "=" is a key with an empty value, as the store writes one.
        std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (!registered.HasKey(section, key)) {
            drop(number,
                 Quoted(line) + (equals == std::string::npos ? " is no setting (key=value)"
                                                             : " is no setting of this program"));
            return;
        }
        const std::string why = CheckValue(key, value);
        if (why.empty())
            usable.push_back(Entry{section, key, value, std::string()});
        else
            refused.push_back(Entry{section, key, value, why});
    });
    if (droppedLines > NamedLines)
        dropped.push_back(std::to_string(droppedLines - NamedLines) + " more lines dropped");
    return usable;
}

void ApplicationSettings::ReadChecked()
{
    std::ifstream in(File().path, std::ios::binary);
    if (!in.is_open())
        return;
    std::vector<Entry> refused;
    const std::vector<Entry> usable = UsableEntries(in, startupRefusals, refused);
    bool maskRefused = false;
    for (const Entry& e : refused) {
        // With no bus to search the amplifier is not found: the buses this program reaches.
        if (strcasecmp(e.key.c_str(), "Mask") == 0) {
            startupRefusals.push_back(e.why + "; USB, TCPIP and ASRL are searched instead");
            maskRefused = true;
            continue;
        }
        startupRefusals.push_back(e.why + "; the default is used");
    }
    // The store holds only what the checks let through: nothing else is written back.
    File().Clear();
    for (const Entry& e : usable)
        File().SetRaw(e.section, e.key, e.value);
    if (maskRefused)
        File().SetRaw(std::string(), "Mask", std::to_string(FallbackMask));
}

ApplicationSettings::LoadedFile ApplicationSettings::LoadUsableFrom(const std::string& path)
{
    const auto guard = Lock();
    LoadedFile loaded;
    const auto systemReason = [] {
        return errno != 0 ? std::string(std::strerror(errno)) : std::string("it could not be read");
    };
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        loaded.why = systemReason();
        return loaded;
    }
    std::vector<Entry> unusable;
    std::vector<Entry> usable = UsableEntries(in, loaded.refused, unusable);
    if (in.bad()) {
        loaded.why = systemReason();
        loaded.refused.clear();
        return loaded;
    }
    loaded.read = true;
    // An entry without a value names no value: the setting keeps its own.
    const auto valueless = [](const Entry& e) {
        return !IsTextKey(e.key) && Vyr::Trim(e.value).empty();
    };
    for (auto it = usable.begin(); it != usable.end();) {
        if (valueless(*it)) {
            unusable.push_back(Entry{it->section, it->key, it->value, it->key + ": no value"});
            it = usable.erase(it);
        } else {
            ++it;
        }
    }
    if (!unusable.empty()) {
        // Every setting's present text, in the forms and places the store keeps them.
        Vyr::IniMemory present;
        IniSettingsStore::Save(present);
        for (const Entry& e : unusable)
            loaded.refused.push_back(e.why + "; kept " +
                                     present.GetRaw(e.section, e.key, std::string()));
    }
    for (const Entry& e : usable) {
        const Member* member = Find(e.section, e.key);
        if (member == nullptr)
            continue;
        member->set(e.value);
        if (std::find(loaded.members.begin(), loaded.members.end(), member->address) ==
            loaded.members.end())
            loaded.members.push_back(member->address);
    }
    return loaded;
}
