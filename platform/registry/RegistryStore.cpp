/*
 * Maps registry calls onto a directory tree. A handle is just a hive number plus on-disk directory
 * names, so lookups go to the disk afresh and moving the root also redirects handles that are
 * already open. Opening, creating and deleting keys go through Resolve, which walks a path
 * component by component; work on an existing key goes through a KeyView, which takes the store
 * lock and then finds the directory. Values are read as a list of entries, changed in memory and
 * written back whole.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/Descriptor.h"
#include "platform/registry/RegistryValues.h"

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

// Holds names and no open descriptor, so a key can be deleted while a handle to it exists; lookups
// through that handle then report FileNotFound until the key is created again.
struct KeyObject
{
    int hive = 0;
    // Spelled as on disk, escapes included, so they join into a path directly but need DecodeName
    // before being shown.
    std::vector<std::string> dirs; // on-disk directory names below the hive
    bool writable = false;
    bool predefined = false;
};

namespace {

// Indexed by KeyObject::hive. These are also directory names under the root, so changing one would
// cut the store off from data already saved.
const char* const hiveNames[] = {"HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE"};
const std::size_t maxKeyName = 255;

// The position must equal the hive number in the first field: the accessors pick a root by
// position, while hiveNames is indexed by that field.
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
    // Handles ASCII alone and ignores the locale, so processes sharing the store agree on which
    // names match; bytes from 0x80 up must be identical.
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

// A '/' would start another path component, and a leading '.' could give ".." or clash with the
// store's own dot files, so both are escaped; escaping '%' keeps decoding unambiguous. "a/b"
// becomes "a%2Fb" and ".x" becomes "%2Ex". Bytes from 0x80 up pass through unchanged.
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
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        }
    }
    return out;
}

std::string DecodeName(const std::string& entry)
{
    std::string out;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        // In "a%2Fb" the digits give 2 * 16 + 15 = 47, which is '/'. A '%' without two hex digits
        // after it stays as it is, so a directory made by hand as "50%" keeps its name.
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
    // The encoded length counts too, since an escape turns one byte into three: 86 slashes are a
    // short name but encode to 258 bytes, too long for one directory name.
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
    // EEXIST covers another process making the directory after the check above.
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
        // Leaves out "." and ".." together with the store's lock, value and temporary files. A key
        // name with a leading dot is not lost, because EncodeName writes that dot as %2E.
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
        // flock belongs to this open file, not to the process, so two threads with a StoreLock
        // each exclude one another just as two processes do. For the same reason a thread holding
        // an exclusive lock must not take a second one: it would wait for itself. The lock ends
        // when the destructor of fd closes the file.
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
        // Decoding first lets an entry match whatever case or escaping it was created with.
        if (SameName(DecodeName(entry), name))
            return entry;
    }
    return std::string();
}

std::string HumanPath(const KeyObject& key)
{
    std::string path = hiveNames[key.hive];
    for (const auto& d : key.dirs)
        path += "\\" + DecodeName(d);
    return path;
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
    // The walk goes on from the entry found on disk, whose case may differ from the request:
    // asking for "app\Port" when "App" exists puts "App" into dirs and searches inside it.
    // Components created before a later one fails are left in place.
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
    // Members are initialised in the order of their declarations: root, lock, directory, status.
    // The lock must be taken before the directory is checked, and directory must be constructed
    // before ExistingDirectory writes to it, so the declarations below must keep their order.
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
    // Names are gathered first and unlinked after closedir, because what readdir returns for
    // entries removed during a scan is unspecified.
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
    // The result is a copy, so an operation keeps one root from start to end even if SetRoot runs
    // meanwhile.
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
    // Exclusive before Resolve looks for anything: otherwise two processes could both miss the key
    // and create "App" and "APP", two directories for one name.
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

// The duplicate of a hive root is an ordinary heap object, with predefined cleared so that
// CloseKey frees it.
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
        // Counts the terminating NUL of a string, so the text "9600" has length 5.
        info->maxValueLength = std::max<std::uint32_t>(info->maxValueLength,
                                                       static_cast<std::uint32_t>(e.data.size()));
    }
    return Success;
}

// Lists and sorts afresh on each call, so changes between calls shift the numbering: once the
// sub-key at index 0 is deleted, the next one is found at index 0.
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
        // The && skips the increment for comment lines, so they take up no index. In a file with a
        // comment, "A" and "B", index 1 gives "B".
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
        // The first match wins when a hand-edited file holds a name twice.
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
    // Held from before the read until after the write. If two processes read the same file and
    // then wrote in turn, the later write would drop the other's change.
    const KeyView view(key, true);
    if (view.status != Success)
        return view.status;
    const std::string& directory = view.directory;
    // A hive root passes the check above before its directory exists, so it may have to be made
    // here.
    if (!MakeDirectories(directory))
        return WriteFault;
    auto entries = ReadValues(directory);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.isValue && SameName(e.name, name); });
    // A new value goes to the end; an existing one is changed in place and keeps its position and
    // the case of its name.
    if (it == entries.end()) {
        Entry e;
        e.isValue = true;
        e.name = name;
        it = entries.insert(entries.end(), e);
    }
    it->type = type;
    it->data = data;
    return WriteValues(directory, HumanPath(*key), entries) ? Success : WriteFault;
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
    return WriteValues(directory, HumanPath(*key), entries) ? Success : WriteFault;
}

Status DeleteKey(Key parent, const std::string& subKey)
{
    if (!ValidHandle(parent))
        return InvalidHandle;
    // A path such as "" or "\" names parent itself, and refusing it keeps a hive root from being
    // removed this way.
    if (SplitKeyPath(subKey).empty())
        return InvalidParameter;
    const std::string root = Root();
    StoreLock lock(root, true);
    KeyObject key;
    const Status s = Resolve(root, parent, subKey, false, &key);
    if (s != Success)
        return s;
    const std::string directory = KeyDirectory(root, key);
    // The exclusive lock keeps other users of the store from adding a sub-key between this test
    // and the removal.
    if (!DirectoryEntries(directory).empty())
        return AccessDenied;
    return RemoveTreeFiles(directory) ? Success : AccessDenied;
}

} // namespace Vyr::Platform::Registry
