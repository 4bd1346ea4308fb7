/*
 * Keeps settings in a JSON tree and moves that tree to and from a file. Setters check keys, texts
 * and numbers before they touch the tree, because one bad value would make the whole written
 * document unreadable. Getters hand the key to the tree as a path and fall back to the caller's
 * default or current value when nothing is there. The file class records whether its file failed
 * to load, and saving depends on that record: the unread file is first copied aside, then replaced
 * by the serialized tree.
 */
#include "framework/settings/JsonProtocol.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringList.h"
#include "framework/core/Trace.h"
#include "framework/settings/FileReplace.h"

#include <Poco/Exception.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <sys/stat.h>

namespace Vyr {

namespace {

// Path of one array element: key "Speed" and index 2 give "Speed[2]".
std::string ElementKey(const std::string& key, std::size_t index)
{
    return key + "[" + IntToText(static_cast<int>(index), 10, false) + "]";
}

// Path of one string list item: key "Names" and index 1 give "Names.Data[1]". The item count of a
// list lives next to it, at "Names.Size".
std::string DataKey(const std::string& key, std::size_t index)
{
    return ElementKey(key + ".Data", index);
}

// Strict UTF-8, as the JSON reader demands: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool IsValidUtf8(const std::string& text)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests below.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;
        int more;
        unsigned low = 0x80, high = 0xBF; // bounds of the byte after the lead
        // The lead byte fixes how many bytes follow, and the special cases narrow the first of
        // them. Leads C0 and C1 could start only overlong forms, so the range begins at C2. After
        // E0 a byte below A0 would be overlong, after ED one above 9F a surrogate; after F0 a byte
        // below 90 would be overlong, after F4 one above 8F would pass U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length test must come first: it keeps *p and the p[i] reads below inside the text.
        // For E2 82 AC, more is 2, *p is 82 and p[1] is AC; a text cut after 82 fails here.
        if (end - p < more || *p < low || *p > high)
            return false;
        for (int i = 1; i < more; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += more;
    }
    return true;
}

// Returns false in every case, so a check can be written as "valid || Refuse(...)" and yield the
// verdict directly.
bool Refuse(const std::string& key, const char* reason)
{
    Trace trace(true, 5);
    trace.Log(std::string("Setting refused, JSON cannot hold ") + reason + ": " + key);
    return false;
}

// JSON text holds only valid UTF-8 and finite numbers; anything else would be written as
// a document that no longer reads back, so it is refused and nothing is stored.
bool Storable(const std::string& key)
{
    if (key.find('\0') != std::string::npos)
        return Refuse(key, "a key with a NUL"); // the reader ends member names there
    return IsValidUtf8(key) || Refuse(key, "a key that is not UTF-8");
}

bool Storable(const std::string& key, const std::string& text)
{
    return Storable(key) && (IsValidUtf8(text) || Refuse(key, "text that is not UTF-8"));
}

// Also serves float values: widening to double keeps an infinity or NaN as it is, so the test
// still catches it.
bool Storable(const std::string& key, double value)
{
    return Storable(key) && (std::isfinite(value) || Refuse(key, "a number that is not finite"));
}

// The whole vector is checked before its caller stores the first element, so a refusal leaves no
// half-written array. Checking the bare key is enough, since the index suffix adds plain ASCII.
template <class E> bool StorableNumbers(const std::string& key, const std::vector<E>& values)
{
    for (E value : values)
        if (!std::isfinite(value))
            return Refuse(key, "a number that is not finite");
    return Storable(key);
}

bool StorableTexts(const std::string& key, const std::vector<std::string>& values)
{
    for (const std::string& value : values)
        if (!IsValidUtf8(value))
            return Refuse(key, "text that is not UTF-8");
    return Storable(key);
}

// The first free name of "<path>.invalid", "<path>.invalid.1", ...
bool FreeAsideName(const std::string& path, std::string& aside)
{
    // lstat looks at a link itself, so a dangling link counts as a taken name. Only ENOENT proves
    // a name free; another error, such as a denied directory, moves on to the next one. The names
    // run from ".invalid" through ".invalid.999", after which the search gives up.
    for (int n = 0; n < 1000; ++n) {
        aside = path + ".invalid" + (n == 0 ? std::string() : "." + std::to_string(n));
        struct stat info;
        if (::lstat(aside.c_str(), &info) != 0 && errno == ENOENT)
            return true;
    }
    return false;
}

} // namespace

// The AutoPtr takes over the reference that new created, so the configuration goes away with this
// object.
JsonProtocol::JsonProtocol(int lineLength)
    : IniProtocol(lineLength), configuration(new Poco::Util::JSONConfiguration)
{
}

JsonProtocol::~JsonProtocol() = default;

// The list is emptied first, so a key without a size entry gives an empty list. With Size 3 but
// only Data[0] and Data[1] present, the result is 2.
std::size_t JsonProtocol::GetStringList(const std::string& key, StringList& list, bool)
{
    list.Clear();
    // A count beyond the stored items (a hand-edited file) ends at the first missing one.
    const unsigned count = configuration->getUInt(key + ".Size", 0);
    for (unsigned i = 0; i < count; ++i) {
        const std::string item = DataKey(key, i);
        if (!configuration->has(item))
            break;
        list.Append(configuration->getString(item));
    }
    return list.Count();
}

bool JsonProtocol::GetBool(const std::string& key, bool defaultValue)
{
    return configuration->getBool(key, defaultValue);
}

int JsonProtocol::GetInt(const std::string& key, int defaultValue)
{
    return configuration->getInt(key, defaultValue);
}

unsigned JsonProtocol::GetUInt(const std::string& key, unsigned defaultValue)
{
    return configuration->getUInt(key, defaultValue);
}

std::uint64_t JsonProtocol::GetUInt64(const std::string& key, std::uint64_t defaultValue)
{
    return configuration->getUInt64(key, defaultValue);
}

std::int64_t JsonProtocol::GetInt64(const std::string& key, std::int64_t defaultValue)
{
    return configuration->getInt64(key, defaultValue);
}

float JsonProtocol::GetFloat(const std::string& key, float defaultValue)
{
    // The tree is read as double; a float default survives the widening and narrowing unchanged.
    return static_cast<float>(configuration->getDouble(key, defaultValue));
}

double JsonProtocol::GetDoubleValue(const std::string& key, double defaultValue)
{
    return configuration->getDouble(key, defaultValue);
}

double JsonProtocol::GetDouble(const std::string& key, double defaultValue)
{
    return configuration->getDouble(key, defaultValue);
}

std::string JsonProtocol::GetString(const std::string& key, const std::string& defaultValue)
{
    return configuration->getString(key, defaultValue);
}

// Elements are read as booleans, so each one found becomes 1 or 0. The caller sizes the vector
// beforehand; elements missing from the tree keep their values, and the result is the vector's
// size, not the number found.
std::size_t JsonProtocol::GetCharVector(const std::string& key, std::vector<char>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = configuration->getBool(element) ? 1 : 0;
    }
    return values.size();
}

std::size_t JsonProtocol::GetIntVector(const std::string& key, std::vector<int>& values)
{
    // The vector's size sets how many elements are looked up: with 3 stored and 4 in the vector,
    // the last keeps its value; with 2 in the vector, the third stored one is ignored.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = configuration->getInt(element);
    }
    return values.size();
}

std::size_t JsonProtocol::GetFloatVector(const std::string& key, std::vector<float>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = static_cast<float>(configuration->getDouble(element));
    }
    return values.size();
}

std::size_t JsonProtocol::GetDoubleVector(const std::string& key, std::vector<double>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = configuration->getDouble(element);
    }
    return values.size();
}

void JsonProtocol::GetStringArray(const std::string& key, std::vector<std::string>& values)
{
    // No count is stored for such arrays, so the first missing index ends the loop and anything
    // behind a gap is not read. Items are added after those already in the vector.
    for (std::size_t i = 0;; ++i) {
        const std::string element = ElementKey(key, i);
        if (!configuration->has(element))
            break;
        values.push_back(configuration->getString(element));
    }
}

void JsonProtocol::SetStringList(const std::string& key, const StringList& list, bool)
{
    if (!StorableTexts(key, std::vector<std::string>(list.begin(), list.end())))
        return;
    // A shorter list does not remove old items from the tree. After 3 items are replaced by 1,
    // Data[1] and Data[2] are still there, but Size is 1 and GetStringList stops at it.
    configuration->setInt(key + ".Size", static_cast<int>(list.Count()));
    for (std::size_t i = 0; i < list.Count(); ++i)
        configuration->setString(DataKey(key, i), list.At(i));
}

// Leaves key.Size alone, so what GetStringList returns for this key still depends on a count set
// elsewhere.
void JsonProtocol::SetStringData(const std::string& key, const std::vector<std::string>& values)
{
    if (!StorableTexts(key, values))
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setString(DataKey(key, i), values[i]);
}

void JsonProtocol::SetBool(const std::string& key, bool value)
{
    if (!Storable(key))
        return;
    configuration->setBool(key, value);
}

void JsonProtocol::SetInt(const std::string& key, int value)
{
    if (!Storable(key))
        return;
    configuration->setInt(key, value);
}

void JsonProtocol::SetUInt(const std::string& key, unsigned value)
{
    if (!Storable(key))
        return;
    configuration->setUInt(key, value);
}

void JsonProtocol::SetUInt64(const std::string& key, std::uint64_t value)
{
    if (!Storable(key))
        return;
    configuration->setUInt64(key, value);
}

void JsonProtocol::SetInt64(const std::string& key, std::int64_t value)
{
    if (!Storable(key))
        return;
    configuration->setInt64(key, value);
}

void JsonProtocol::SetFloat(const std::string& key, float value)
{
    if (!Storable(key, value))
        return;
    // Stored as the exact double of the float: 0.1f becomes about 0.100000001490116, and the cast
    // in GetFloat turns it back into the same float.
    configuration->setDouble(key, value);
}

void JsonProtocol::SetDoubleValue(const std::string& key, double value)
{
    SetDouble(key, value);
}

void JsonProtocol::SetDouble(const std::string& key, double value)
{
    if (!Storable(key, value))
        return;
    configuration->setDouble(key, value);
}

void JsonProtocol::SetString(const std::string& key, const std::string& value)
{
    if (!Storable(key, value))
        return;
    configuration->setString(key, value);
}

// Stores truth values, not the numbers: a 7 is stored as true and comes back from GetCharVector as
// 1.
void JsonProtocol::SetCharVector(const std::string& key, const std::vector<char>& values)
{
    if (!Storable(key))
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setBool(ElementKey(key, i), values[i] != 0);
}

void JsonProtocol::SetIntVector(const std::string& key, const std::vector<int>& values)
{
    if (!Storable(key))
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setInt(ElementKey(key, i), values[i]);
}

void JsonProtocol::SetFloatVector(const std::string& key, const std::vector<float>& values)
{
    if (!StorableNumbers(key, values))
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setDouble(ElementKey(key, i), values[i]);
}

void JsonProtocol::SetDoubleVector(const std::string& key, const std::vector<double>& values)
{
    if (!StorableNumbers(key, values))
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setDouble(ElementKey(key, i), values[i]);
}

bool JsonProtocol::Read(std::istream& in)
{
    // The text is kept because load consumes its stream and does not report the kind of the
    // top-level value.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::istringstream document(text);
    configuration->load(document);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Runs only when load did not throw, so the text is known to parse and its first non-blank
    // character tells the kind: "{" is an object, while "[1]" gives false. The npos test keeps the
    // index valid for blank text.
    return first != std::string::npos && text[first] == '{';
}

bool JsonProtocol::TryRead(std::istream& in, std::string& error)
{
    error.clear();
    try {
        return Read(in);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the document, so it is passed on. This handler
        // must stay ahead of the std::exception one, which would otherwise swallow it.
        throw;
    } catch (const Poco::Exception& e) {
        // displayText stands in for an empty message, so that a library failure is not mistaken
        // for the empty error that means "parsed, but no object".
        error = e.message().empty() ? e.displayText() : e.message();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool JsonProtocol::Write(std::ostream& out)
{
    configuration->save(out, 2);
    // Flushing before the test lets a failure of the buffered output show up in the result.
    out.flush();
    return out.good();
}

void JsonProtocol::Clear()
{
    IniProtocol::Clear();
    // Loading an empty object replaces the old tree as a whole, so no path needs to be removed one
    // by one.
    std::istringstream empty("{}");
    configuration->load(empty);
}

JsonFile::JsonFile(const std::string& path, bool noLoad, int lineLength, bool saveOnDestroy)
    : JsonProtocol(lineLength), path(path), saveOnDestroy(saveOnDestroy)
{
    // The result is dropped here, but a failed parse stays recorded in unreadable, where the next
    // Save finds it.
    if (!noLoad)
        Load();
}

JsonFile::~JsonFile()
{
    if (!saveOnDestroy)
        return;
    // Runs in the destructor body, while the tree in the base class still exists to be written.
    try {
        Save();
    } catch (...) {
        // A destructor must not throw; the failure was traced where it could be.
    }
}

bool JsonFile::Load()
{
    std::ifstream in(path);
    // A file that does not open leaves unreadable as it was; on a first start without a file, Save
    // therefore writes directly and makes no copy.
    if (!in.is_open())
        return false;
    std::string error;
    if (TryRead(in, error)) {
        unreadable = false;
        return true;
    }
    // Set for both kinds of failure. A file holding [1,2] parses, so error is empty and nothing is
    // traced, yet the file still has to be kept before a save.
    unreadable = true;
    if (!error.empty()) {
        Trace trace(true, 5);
        trace.Log("JSON Syntax is invalid. -- " + error);
    }
    return false;
}

bool JsonFile::KeepUnreadableFile()
{
    // Binary mode, so the copy receives the bytes as they are, without line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return true; // gone since: nothing to keep
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        lastError = "cannot read " + path + " to keep it";
        return false;
    }
    std::string aside;
    if (!FreeAsideName(path, aside)) {
        lastError = "no free name to keep " + path + " beside it";
        return false;
    }
    if (!ReplaceFileContents(aside, content, lastError))
        return false;
    Trace trace(true, 5);
    trace.Log("Settings file " + path + " did not load; kept as " + aside);
    return true;
}

// The tree is serialized into memory before any file is touched, so an exception while writing the
// text leaves the files on disk as they were.
bool JsonFile::Save()
{
    std::ostringstream text;
    Write(text);
    lastError.clear();
    if (unreadable) {
        // Must come before the replacement below, which would destroy the only copy of the unread
        // content. When keeping it fails, unreadable stays set and the next Save tries again.
        if (!KeepUnreadableFile()) {
            Trace trace(true, 5);
            trace.Log("Settings not saved: " + lastError);
            return false;
        }
        // Cleared as soon as the copy exists, even if the replacement below then fails, so a
        // repeated Save does not make a second copy.
        unreadable = false;
    }
    if (ReplaceFileContents(path, text.str(), lastError))
        return true;
    Trace trace(true, 5);
    trace.Log("Settings not saved: " + lastError);
    return false;
}

} // namespace Vyr
