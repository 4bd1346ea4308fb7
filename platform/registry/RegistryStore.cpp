#include "platform/registry/RegistryStore.h"

#include "platform/Descriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vyr::Platform::Registry {

struct KeyObject
{
    int hive = 0;
    std::vector<std::string> dirs; // on-disk directory names below the hive
    bool writable = false;
    bool predefined = false;
};

namespace {

const char* const hiveNames[] = {"HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE"};
const char* const valuesFile = ".values";
const std::size_t maxKeyName = 255;

KeyObject predefinedKeys[3] = {{0, {}, true, true}, {1, {}, true, true}, {2, {}, true, true}};

std::mutex& RootLock()
{
    static std::mutex m;
    return m;
}

std::string& RootOverride()
{
    static std::string root;
    return root;
}

// ---- names -------------------------------------------------------------------------

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    }
    return true;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(Upper(a[i]));
        const auto y = static_cast<unsigned char>(Upper(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

const char hexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string EncodeName(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = c >= 0x20 && c != 0x7F && c != '/' && c != '%' && !(i == 0 && c == '.');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0x0F];
        }
    }
    return out;
}

std::string DecodeName(const std::string& entry)
{
    std::string out;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '%' && i + 2 < entry.size() && HexValue(entry[i + 1]) >= 0 &&
            HexValue(entry[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(entry[i + 1]) * 16 + HexValue(entry[i + 2]));
            i += 2;
        } else {
            out += entry[i];
        }
    }
    return out;
}

bool ValidKeyName(const std::string& name)
{
    return !name.empty() && name.size() <= maxKeyName && name.find('\0') == std::string::npos &&
           EncodeName(name).size() <= 255;
}

// ---- files -------------------------------------------------------------------------

std::string DefaultRoot()
{
    if (const char* env = std::getenv("VYR_REGISTRY_ROOT"); env != nullptr && *env != '\0')
        return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/vyr-registry";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.config/vyr-registry";
}

bool IsDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectories(const std::string& path)
{
    if (path.empty() || IsDirectory(path))
        return true;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::vector<std::string> DirectoryEntries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        if (IsDirectory(path + "/" + name))
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Advisory lock of the whole store, shared for reading, exclusive for changes.
class StoreLock
{
public:
    StoreLock(const std::string& root, bool exclusive)
    {
        if (exclusive)
            MakeDirectories(root);
        fd.Reset(::open((root + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!fd.Valid() && !exclusive)
            return; // a store that does not exist yet has nothing to read
        if (fd.Valid()) {
            while (::flock(fd.Get(), exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    Platform::Descriptor fd;
};

std::string HiveDirectory(const std::string& root, int hive)
{
    return root + "/" + hiveNames[hive];
}

std::string KeyDirectory(const std::string& root, const KeyObject& key)
{
    std::string path = HiveDirectory(root, key.hive);
    for (const auto& d : key.dirs)
        path += "/" + d;
    return path;
}

// The on-disk entry of the sub-key `name` in `directory`, or "" when there is none.
std::string FindEntry(const std::string& directory, const std::string& name)
{
    for (const auto& entry : DirectoryEntries(directory)) {
        if (SameName(DecodeName(entry), name))
            return entry;
    }
    return std::string();
}

// ---- the values file ---------------------------------------------------------------

struct Entry
{
    bool isValue = false;
    std::string raw; // the line as read, for comments and lines the store cannot read
    std::string name;
    ValueType type = TypeNone;
    std::string data;
};

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0x0F];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string HexBytes(const std::string& data)
{
    static const char lower[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += ',';
        const auto c = static_cast<unsigned char>(data[i]);
        out += lower[c >> 4];
        out += lower[c & 0x0F];
    }
    return out;
}

std::string FixedHex(const std::string& data)
{
    static const char lower[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = data.size(); i-- > 0;) {
        const auto c = static_cast<unsigned char>(data[i]);
        out += lower[c >> 4];
        out += lower[c & 0x0F];
    }
    return out;
}

// Strings of a multi-string, when its data is exactly non-empty strings each ended by a
// NUL and a final NUL.
bool SplitMulti(const std::string& data, std::vector<std::string>* parts)
{
    if (data.empty() || data.back() != '\0')
        return false;
    const std::string body = data.substr(0, data.size() - 1);
    if (body.empty())
        return true;
    if (body.back() != '\0')
        return false;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find('\0', start);
        if (end == start)
            return false;
        parts->push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string FormatData(ValueType type, const std::string& data)
{
    switch (type) {
    case TypeString:
    case TypeExpandString:
        if (!data.empty() && data.back() == '\0') {
            const std::string text = Quote(data.substr(0, data.size() - 1));
            return type == TypeString ? text : "expand_sz:" + text;
        }
        break;
    case TypeMultiString: {
        std::vector<std::string> parts;
        if (SplitMulti(data, &parts)) {
            std::string out = "multi_sz:";
            for (std::size_t i = 0; i < parts.size(); ++i)
                out += (i > 0 ? "," : "") + Quote(parts[i]);
            return out;
        }
        break;
    }
    case TypeDword:
        if (data.size() == 4)
            return "dword:" + FixedHex(data);
        break;
    case TypeQword:
        if (data.size() == 8)
            return "qword:" + FixedHex(data);
        break;
    case TypeBinary:
        return "hex:" + HexBytes(data);
    default:
        break;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    return prefix + HexBytes(data);
}

class Reader
{
public:
    explicit Reader(const std::string& text) : s(text) {}
    void Blanks()
    {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
            ++p;
    }
    bool Take(const char* word)
    {
        const std::size_t n = std::strlen(word);
        if (s.compare(p, n, word) != 0)
            return false;
        p += n;
        return true;
    }
    bool Quoted(std::string* out)
    {
        if (p >= s.size() || s[p] != '"')
            return false;
        ++p;
        out->clear();
        while (p < s.size() && s[p] != '"') {
            char c = s[p++];
            if (c == '\\') {
                if (p >= s.size())
                    return false;
                c = s[p++];
                if (c == 'x') {
                    if (p + 1 >= s.size() || HexValue(s[p]) < 0 || HexValue(s[p + 1]) < 0)
                        return false;
                    c = static_cast<char>(HexValue(s[p]) * 16 + HexValue(s[p + 1]));
                    p += 2;
                } else if (c == 'n') {
                    c = '\n';
                } else if (c == 't') {
                    c = '\t';
                } else if (c == 'r') {
                    c = '\r';
                } else if (c == '0') {
                    c = '\0';
                }
            }
            *out += c;
        }
        if (p >= s.size())
            return false;
        ++p;
        return true;
    }
    bool HexList(std::string* out)
    {
        out->clear();
        Blanks();
        if (AtEnd())
            return true;
        for (;;) {
            Blanks();
            if (p + 1 >= s.size() || HexValue(s[p]) < 0 || HexValue(s[p + 1]) < 0)
                return false;
            *out += static_cast<char>(HexValue(s[p]) * 16 + HexValue(s[p + 1]));
            p += 2;
            Blanks();
            if (AtEnd())
                return true;
            if (s[p] != ',')
                return false;
            ++p;
        }
    }
    bool Number(std::size_t bytes, std::string* out)
    {
        Blanks();
        std::uint64_t v = 0;
        std::size_t digits = 0;
        while (p < s.size() && HexValue(s[p]) >= 0 && digits < 2 * bytes) {
            v = v * 16 + static_cast<std::uint64_t>(HexValue(s[p++]));
            ++digits;
        }
        if (digits == 0)
            return false;
        out->clear();
        for (std::size_t i = 0; i < bytes; ++i)
            *out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return true;
    }
    bool AtEnd()
    {
        Blanks();
        return p >= s.size() || s[p] == '\r';
    }
    std::size_t Position() const { return p; }

private:
    const std::string& s;
    std::size_t p = 0;
};

bool ParseValueLine(const std::string& line, Entry* e)
{
    Reader r(line);
    r.Blanks();
    if (!r.Quoted(&e->name))
        return false;
    r.Blanks();
    if (!r.Take("="))
        return false;
    r.Blanks();
    std::string text;
    if (r.Quoted(&text)) {
        e->type = TypeString;
        e->data = text + '\0';
    } else if (r.Take("expand_sz:")) {
        r.Blanks();
        if (!r.Quoted(&text))
            return false;
        e->type = TypeExpandString;
        e->data = text + '\0';
    } else if (r.Take("multi_sz:")) {
        e->type = TypeMultiString;
        e->data.clear();
        r.Blanks();
        while (!r.AtEnd()) {
            if (!r.Quoted(&text))
                return false;
            e->data += text + '\0';
            r.Blanks();
            if (!r.AtEnd() && !r.Take(","))
                return false;
            r.Blanks();
        }
        e->data += '\0';
    } else if (r.Take("dword:")) {
        e->type = TypeDword;
        if (!r.Number(4, &e->data))
            return false;
    } else if (r.Take("qword:")) {
        e->type = TypeQword;
        if (!r.Number(8, &e->data))
            return false;
    } else if (r.Take("hex:")) {
        e->type = TypeBinary;
        if (!r.HexList(&e->data))
            return false;
    } else if (r.Take("hex(")) {
        std::string number;
        if (!r.Number(4, &number) || !r.Take("):"))
            return false;
        std::uint32_t t = 0;
        for (std::size_t i = 0; i < 4; ++i)
            t |= static_cast<std::uint32_t>(static_cast<unsigned char>(number[i])) << (8 * i);
        e->type = static_cast<ValueType>(t);
        if (!r.HexList(&e->data))
            return false;
    } else {
        return false;
    }
    return r.AtEnd();
}

std::vector<Entry> ReadValues(const std::string& directory)
{
    std::vector<Entry> entries;
    FILE* f = std::fopen((directory + "/" + valuesFile).c_str(), "rb");
    if (f == nullptr)
        return entries;
    std::string content;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        content.append(buffer, n);
    std::fclose(f);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        Entry e;
        e.raw = line;
        std::size_t first = line.find_first_not_of(" \t");
        const bool comment = first == std::string::npos || line[first] == ';' || line[first] == '#';
        if (!comment && ParseValueLine(line, &e))
            e.isValue = true;
        if (e.isValue || !line.empty())
            entries.push_back(e);
    }
    return entries;
}

std::string HumanPath(const KeyObject& key)
{
    std::string path = hiveNames[key.hive];
    for (const auto& d : key.dirs)
        path += "\\" + DecodeName(d);
    return path;
}

bool WriteValues(const std::string& directory, const KeyObject& key,
                 const std::vector<Entry>& entries)
{
    std::string content;
    const bool hasHeader = !entries.empty() && !entries[0].isValue;
    if (!hasHeader)
        content += "; values of " + HumanPath(key) + "\n";
    for (const auto& e : entries)
        content += (e.isValue ? Quote(e.name) + "=" + FormatData(e.type, e.data) : e.raw) + "\n";

    static std::atomic<unsigned> counter{0};
    const std::string temp = directory + "/" + valuesFile + ".tmp-" + std::to_string(::getpid()) +
                             "-" + std::to_string(counter++);
    Platform::Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid())
        return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fd.Reset();
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd.Get()) == 0;
    fd.Reset();
    if (!synced || ::rename(temp.c_str(), (directory + "/" + valuesFile).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// ---- keys --------------------------------------------------------------------------

bool ValidHandle(Key key)
{
    return key != nullptr && key->hive >= 0 && key->hive < 3;
}

// Resolves the components below parent; creates missing ones when create is set (the
// caller holds the exclusive lock then).
Status Resolve(const std::string& root, Key parent, const std::string& subKey, bool create,
               KeyObject* out)
{
    *out = *parent;
    out->predefined = false;
    std::string directory = KeyDirectory(root, *out);
    const auto parts = SplitKeyPath(subKey);
    if (!IsDirectory(directory)) {
        if (!out->dirs.empty())
            return FileNotFound; // the key itself was deleted
        // A hive root exists before anything is stored in it.
        if (!create)
            return parts.empty() ? Success : FileNotFound;
        if (!MakeDirectories(directory))
            return WriteFault;
    }
    for (const auto& part : parts) {
        if (!ValidKeyName(part))
            return InvalidParameter;
        std::string entry = FindEntry(directory, part);
        if (entry.empty()) {
            if (!create)
                return FileNotFound;
            entry = EncodeName(part);
            if (::mkdir((directory + "/" + entry).c_str(), 0755) != 0 && errno != EEXIST)
                return WriteFault;
        }
        out->dirs.push_back(entry);
        directory += "/" + entry;
    }
    return Success;
}

Status ExistingDirectory(const std::string& root, Key key, std::string* directory)
{
    if (!ValidHandle(key))
        return InvalidHandle;
    *directory = KeyDirectory(root, *key);
    if (key->dirs.empty())
        return Success; // a hive root always exists, also before anything is stored
    return IsDirectory(*directory) ? Success : FileNotFound;
}

/// An existing key's directory, looked up and used under the store's lock (shared for
/// reading, exclusive for writing) for as long as the view lives.
class KeyView
{
public:
    KeyView(Key key, bool exclusive)
        : root(Root()), lock(root, exclusive), status(ExistingDirectory(root, key, &directory))
    {
    }

private:
    const std::string root;
    StoreLock lock;

public:
    std::string directory;
    const Status status;
};

std::vector<std::string> SortedSubKeys(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : DirectoryEntries(directory))
        names.push_back(DecodeName(entry));
    std::sort(names.begin(), names.end(), LessNoCase);
    return names;
}

bool RemoveTreeFiles(const std::string& directory)
{
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return false;
    std::vector<std::string> files;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            files.push_back(name);
    }
    ::closedir(dir);
    for (const auto& f : files) {
        if (IsDirectory(directory + "/" + f))
            return false;
        ::unlink((directory + "/" + f).c_str());
    }
    return ::rmdir(directory.c_str()) == 0;
}

} // namespace

std::vector<std::string> SplitKeyPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Key CurrentUser()
{
    return &predefinedKeys[0];
}

Key ClassesRoot()
{
    return &predefinedKeys[1];
}

Key LocalMachine()
{
    return &predefinedKeys[2];
}

std::string Root()
{
    std::lock_guard<std::mutex> l(RootLock());
    return RootOverride().empty() ? DefaultRoot() : RootOverride();
}

void SetRoot(const std::string& directory)
{
    std::lock_guard<std::mutex> l(RootLock());
    RootOverride() = directory;
}

Status OpenKey(Key parent, const std::string& subKey, bool writable, Key* result)
{
    if (result == nullptr || !ValidHandle(parent))
        return InvalidHandle;
    *result = nullptr;
    // As on the original platform, a key's access does not depend on its parent handle's.
    const std::string root = Root();
    StoreLock lock(root, false);
    KeyObject key;
    const Status s = Resolve(root, parent, subKey, false, &key);
    if (s != Success)
        return s;
    key.writable = writable;
    *result = new KeyObject(key);
    return Success;
}

Status CreateKey(Key parent, const std::string& subKey, Key* result)
{
    if (result == nullptr || !ValidHandle(parent))
        return InvalidHandle;
    *result = nullptr;
    if (!parent->writable)
        return AccessDenied;
    const std::string root = Root();
    StoreLock lock(root, true);
    KeyObject key;
    const Status s = Resolve(root, parent, subKey, true, &key);
    if (s != Success)
        return s;
    key.writable = true;
    *result = new KeyObject(key);
    return Success;
}

Status CloseKey(Key key)
{
    if (!ValidHandle(key))
        return InvalidHandle;
    if (!key->predefined)
        delete key;
    return Success;
}

Status DuplicateKey(Key key, Key* result)
{
    if (result == nullptr || !ValidHandle(key))
        return InvalidHandle;
    *result = new KeyObject(*key);
    (*result)->predefined = false;
    return Success;
}

Status FlushKey(Key key)
{
    return KeyView(key, false).status;
}

Status QueryInfoKey(Key key, KeyInfo* info)
{
    if (info == nullptr)
        return InvalidParameter;
    const KeyView view(key, false);
    if (view.status != Success)
        return view.status;
    const std::string& directory = view.directory;
    *info = KeyInfo();
    for (const auto& name : SortedSubKeys(directory)) {
        ++info->subKeys;
        info->maxSubKeyLength =
            std::max<std::uint32_t>(info->maxSubKeyLength, static_cast<std::uint32_t>(name.size()));
    }
    for (const auto& e : ReadValues(directory)) {
        if (!e.isValue)
            continue;
        ++info->values;
        info->maxValueNameLength = std::max<std::uint32_t>(
            info->maxValueNameLength, static_cast<std::uint32_t>(e.name.size()));
        info->maxValueLength = std::max<std::uint32_t>(info->maxValueLength,
                                                       static_cast<std::uint32_t>(e.data.size()));
    }
    return Success;
}

Status EnumKey(Key key, std::uint32_t index, std::string* name)
{
    if (name == nullptr)
        return InvalidParameter;
    const KeyView view(key, false);
    if (view.status != Success)
        return view.status;
    const std::string& directory = view.directory;
    const auto names = SortedSubKeys(directory);
    if (index >= names.size())
        return NoMoreItems;
    *name = names[index];
    return Success;
}

Status EnumValue(Key key, std::uint32_t index, std::string* name)
{
    if (name == nullptr)
        return InvalidParameter;
    const KeyView view(key, false);
    if (view.status != Success)
        return view.status;
    const std::string& directory = view.directory;
    std::uint32_t i = 0;
    for (const auto& e : ReadValues(directory)) {
        if (e.isValue && i++ == index) {
            *name = e.name;
            return Success;
        }
    }
    return NoMoreItems;
}

Status QueryValue(Key key, const std::string& name, ValueType* type, std::string* data)
{
    const KeyView view(key, false);
    if (view.status != Success)
        return view.status;
    const std::string& directory = view.directory;
    for (const auto& e : ReadValues(directory)) {
        if (e.isValue && SameName(e.name, name)) {
            if (type != nullptr)
                *type = e.type;
            if (data != nullptr)
                *data = e.data;
            return Success;
        }
    }
    return FileNotFound;
}

Status SetValue(Key key, const std::string& name, ValueType type, const std::string& data)
{
    if (!ValidHandle(key))
        return InvalidHandle;
    if (!key->writable)
        return AccessDenied;
    if (name.find('\0') != std::string::npos || name.size() > 16383)
        return InvalidParameter;
    const KeyView view(key, true);
    if (view.status != Success)
        return view.status;
    const std::string& directory = view.directory;
    if (!MakeDirectories(directory))
        return WriteFault;
    auto entries = ReadValues(directory);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.isValue && SameName(e.name, name); });
    if (it == entries.end()) {
        Entry e;
        e.isValue = true;
        e.name = name;
        it = entries.insert(entries.end(), e);
    }
    it->type = type;
    it->data = data;
    return WriteValues(directory, *key, entries) ? Success : WriteFault;
}

Status DeleteValue(Key key, const std::string& name)
{
    if (!ValidHandle(key))
        return InvalidHandle;
    if (!key->writable)
        return AccessDenied;
    const KeyView view(key, true);
    if (view.status != Success)
        return view.status;
    const std::string& directory = view.directory;
    auto entries = ReadValues(directory);
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.isValue && SameName(e.name, name);
    });
    if (it == entries.end())
        return FileNotFound;
    entries.erase(it);
    return WriteValues(directory, *key, entries) ? Success : WriteFault;
}

Status DeleteKey(Key parent, const std::string& subKey)
{
    if (!ValidHandle(parent))
        return InvalidHandle;
    if (SplitKeyPath(subKey).empty())
        return InvalidParameter;
    const std::string root = Root();
    StoreLock lock(root, true);
    KeyObject key;
    const Status s = Resolve(root, parent, subKey, false, &key);
    if (s != Success)
        return s;
    const std::string directory = KeyDirectory(root, key);
    if (!DirectoryEntries(directory).empty())
        return AccessDenied;
    return RemoveTreeFiles(directory) ? Success : AccessDenied;
}

} // namespace Vyr::Platform::Registry
