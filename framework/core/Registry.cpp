/*
 * Keeps a stack of open keys as a cursor and stores typed values under the key on top. The
 * constructor puts the root at the back of the deque, then walks down to the base key, and each
 * later Open pushes onto the front. Values, sub-keys and deletions are resolved against
 * CurrentHandle(), so Open, Close and DeleteTree decide where the other calls act. The typed
 * writers turn their argument into bytes for Write, and the readers go through Read, which fetches
 * bytes without asking for the stored type.
 */
#include "framework/core/Registry.h"

#include "framework/core/StringUtil.h"

#include <cstring>

namespace Vyr {

namespace Reg = Platform::Registry;

namespace {

// Copies the object's memory as it lies, in the machine's own byte order; ReadFixed reverses this
// with a memcpy of the same size.
template <typename T> std::string BytesOf(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

// A root name leaves sub empty, so parent itself is opened and this object gets a handle of its
// own to close. CreateKey is tried only for a writable key whose open failed; a reader never
// creates anything.
RegistryKey::RegistryKey(RegistryHandle parent, const std::string& path, bool writable) : path(path)
{
    const std::string sub = path.compare(0, 5, "HKEY_") == 0 ? std::string() : path;
    if (Reg::OpenKey(parent, sub, writable, &handle) != Reg::Success && writable) {
        if (Reg::CreateKey(parent, path, &handle) != Reg::Success)
            handle = nullptr;
    }
}

// Each object closes its handle in the destructor, so a copy needs a duplicate; sharing one would
// close it twice. Registry::Open depends on this when it pushes its local key and then lets it go
// out of scope.
RegistryKey::RegistryKey(const RegistryKey& other) : path(other.path)
{
    if (other.handle == nullptr || Reg::DuplicateKey(other.handle, &handle) != Reg::Success)
        handle = nullptr;
}

RegistryKey& RegistryKey::operator=(const RegistryKey& other)
{
    // The duplicate is made before the old handle is closed. If duplication fails the key ends up
    // null, yet still takes over the path text.
    if (this != &other) {
        RegistryHandle copy = nullptr;
        if (other.handle != nullptr && Reg::DuplicateKey(other.handle, &copy) != Reg::Success)
            copy = nullptr;
        if (handle != nullptr)
            Reg::CloseKey(handle);
        handle = copy;
        path = other.path;
    }
    return *this;
}

RegistryKey::~RegistryKey()
{
    if (handle != nullptr)
        Reg::CloseKey(handle);
}

Registry::Registry(RegistryHandle root, const std::string& rootName, const std::string& product,
                   const std::string& company)
    : product(product), company(company)
{
    // The root must be on the stack first, because OpenBase opens "Software" below whatever key is
    // current.
    keys.emplace_front(root, rootName, true);
    OpenBase();
}

Registry::~Registry()
{
    // Flush works on the current key, so it has to come before the pops. Popping from the front
    // then closes the deepest key first and the root last.
    Flush();
    while (!keys.empty())
        keys.pop_front();
}

bool Registry::OpenBase()
{
    CloseAll();
    bool ok = Open("Software", true);
    // Open stands to the left of && so that it runs even when an earlier step failed. An empty
    // company or product skips its level: without a company, the product key lies directly under
    // Software.
    if (!company.empty())
        ok = Open(company, true) && ok;
    if (!product.empty())
        ok = Open(product, true) && ok;
    return ok;
}

bool Registry::Open(const std::string& path, bool create)
{
    const StringList parts = SplitPath(path);
    for (const auto& part : parts) {
        // CurrentHandle() is asked again for each part, since the push below has just made the
        // previous part current. From depth 1, "A\B" opens A under the root, then B under A, and
        // ends at depth 3.
        RegistryKey key(CurrentHandle(), part, create);
        if (key.GetHandle() == nullptr)
            return false;
        keys.push_front(key);
    }
    return true;
}

// This can pop the root as well, after which CurrentHandle() is null; CloseAll stops at one key so
// that OpenBase still has a root to start from.
bool Registry::Close()
{
    if (keys.empty())
        return false;
    keys.pop_front();
    return true;
}

bool Registry::CloseAll()
{
    while (keys.size() > 1)
        Close();
    return true;
}

bool Registry::Flush()
{
    if (keys.empty())
        return true;
    return Reg::FlushKey(CurrentHandle()) == Reg::Success;
}

std::string Registry::CurrentPath() const
{
    std::string path;
    // The front is the deepest key, so the walk runs backwards to begin at the root, giving for
    // example "HKEY_CURRENT_USER\Software\Vyr Solutions\Visa\".
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        path += it->GetPath() + "\\";
    return path;
}

RegistryHandle Registry::CurrentHandle() const
{
    return keys.empty() ? nullptr : keys.front().GetHandle();
}

StringList Registry::SplitPath(const std::string& path)
{
    StringList parts;
    for (const std::string& part : Platform::Registry::SplitKeyPath(path))
        parts.Append(part);
    return parts;
}

StringList Registry::SubKeys() const
{
    StringList names;
    Reg::KeyInfo info;
    if (Reg::QueryInfoKey(CurrentHandle(), &info) != Reg::Success)
        return names;
    std::string name;
    // Indexes count up from 0 until a call does not succeed, so the end of the list and an error
    // both simply end the loop.
    for (std::uint32_t i = 0; Reg::EnumKey(CurrentHandle(), i, &name) == Reg::Success; ++i)
        names.Append(name);
    return names;
}

StringList Registry::Values() const
{
    StringList names;
    std::string name;
    for (std::uint32_t i = 0; Reg::EnumValue(CurrentHandle(), i, &name) == Reg::Success; ++i)
        names.Append(name);
    return names;
}

bool Registry::KeyExists(const std::string& path) const
{
    RegistryHandle key = nullptr;
    if (Reg::OpenKey(CurrentHandle(), path, false, &key) != Reg::Success)
        return false;
    Reg::CloseKey(key);
    return true;
}

bool Registry::DeleteKey(const std::string& name)
{
    return Reg::DeleteKey(CurrentHandle(), name) == Reg::Success;
}

bool Registry::DeleteTree(const std::string& name)
{
    // A name without components would let Open succeed without moving, and the loop below would
    // then delete the children of the current key itself.
    if (SplitPath(name).Count() == 0)
        return false;
    const std::size_t depth = keys.size();
    const bool opened = Open(name, false);
    if (opened) {
        // The names are collected before anything is deleted, because removing keys while
        // enumerating by index could shift the ones still to come. Each recursive call returns
        // with the cursor back on this key.
        const StringList subKeys = SubKeys();
        for (const auto& sub : subKeys)
            DeleteTree(sub);
    }
    // Comparing with the saved depth also undoes an Open that failed halfway: if "A\B" opened only
    // A, one key is closed. The cursor must be back at the start before DeleteKey, as name is
    // relative to that key. A child that could not be deleted makes DeleteKey refuse, so the
    // result is false.
    while (keys.size() > depth)
        Close();
    return opened && DeleteKey(name);
}

bool Registry::ValueExists(const std::string& name) const
{
    // Needed because the test below takes every result other than FileNotFound as "exists", which
    // could include the error for a null handle.
    if (CurrentHandle() == nullptr)
        return false;
    return Reg::QueryValue(CurrentHandle(), name, nullptr, nullptr) != Reg::FileNotFound;
}

bool Registry::DeleteValue(const std::string& name)
{
    return Reg::DeleteValue(CurrentHandle(), name) == Reg::Success;
}

// Reads the whole value to measure it. The terminating NUL written by WriteString counts, so "abc"
// gives 4; an empty value gives 0 just like a missing one.
unsigned Registry::ValueSize(const std::string& name) const
{
    std::string data;
    return Read(name, &data) ? static_cast<unsigned>(data.size()) : 0u;
}

bool Registry::Write(const std::string& name, Reg::ValueType type, const std::string& data)
{
    return Reg::SetValue(CurrentHandle(), name, type, data) == Reg::Success;
}

bool Registry::Read(const std::string& name, std::string* data) const
{
    return Reg::QueryValue(CurrentHandle(), name, nullptr, data) == Reg::Success;
}

// The terminating NUL is stored as part of the data, and ReadString takes it off again.
bool Registry::WriteString(const std::string& name, const std::string& value)
{
    return Write(name, Reg::TypeString, value + '\0');
}

bool Registry::WriteString(const std::string& name, const char* value)
{
    return WriteString(name, std::string(value != nullptr ? value : ""));
}

bool Registry::WriteExpandString(const std::string& name, const std::string& value)
{
    return Write(name, Reg::TypeExpandString, value + '\0');
}

bool Registry::WriteDword(const std::string& name, std::int32_t value)
{
    return Write(name, Reg::TypeDword, BytesOf(value));
}

bool Registry::WriteDword(const std::string& name, std::uint32_t value)
{
    return Write(name, Reg::TypeDword, BytesOf(value));
}

bool Registry::WriteDword(const std::string& name, bool value)
{
    return WriteDword(name, static_cast<std::uint32_t>(value ? 1 : 0));
}

bool Registry::WriteDouble(const std::string& name, double value)
{
    return Write(name, Reg::TypeBinary, BytesOf(value));
}

bool Registry::WriteQword(const std::string& name, std::int64_t value)
{
    return Write(name, Reg::TypeQword, BytesOf(value));
}

bool Registry::WriteQword(const std::string& name, std::uint64_t value)
{
    return Write(name, Reg::TypeQword, BytesOf(value));
}

// Stores the same eight bytes as WriteQword under the binary type. Since reading checks only the
// size, ReadInt64 and ReadQword each accept what either writer stored.
bool Registry::WriteInt64(const std::string& name, std::int64_t value)
{
    return Write(name, Reg::TypeBinary, BytesOf(value));
}

bool Registry::WriteBinary(const std::string& name, const std::vector<std::int32_t>& value)
{
    return Write(name, Reg::TypeBinary,
                 std::string(reinterpret_cast<const char*>(value.data()), value.size() * 4));
}

bool Registry::WriteBinary(const std::string& name, const std::vector<std::uint32_t>& value)
{
    return Write(name, Reg::TypeBinary,
                 std::string(reinterpret_cast<const char*>(value.data()), value.size() * 4));
}

bool Registry::WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value)
{
    return Write(name, Reg::TypeBinary,
                 std::string(reinterpret_cast<const char*>(value.data()), value.size()));
}

// Ends every string with a NUL and the list with one more: {"ab", "c"} becomes "ab\0c\0\0", 6
// bytes. An empty element looks like that end mark, so ReadMultiString stops there.
bool Registry::WriteMultiString(const std::string& name, const std::vector<std::string>& value)
{
    std::string data;
    for (const auto& s : value)
        data += s + '\0';
    data += '\0';
    return Write(name, Reg::TypeMultiString, data);
}

std::string Registry::ReadString(const std::string& name, const std::string& def) const
{
    std::string data;
    if (!Read(name, &data))
        return def;
    // A stored empty string comes back as "", not as def; the default is for values that cannot be
    // read.
    if (data.find_first_not_of('\0') == std::string::npos)
        return std::string();
    return StripTrailingNuls(data);
}

std::string Registry::ReadString(const std::string& name, const char* def) const
{
    return ReadString(name, std::string(def != nullptr ? def : ""));
}

template <typename T> T Registry::ReadFixed(const std::string& name, T def) const
{
    std::string data;
    // Only the size is compared, not the stored type. A 4-byte value read as a 64-bit one
    // therefore gives def rather than a widened number.
    if (!Read(name, &data) || data.size() != sizeof(T))
        return def;
    T value;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
}

std::int32_t Registry::ReadDword(const std::string& name, std::int32_t def) const
{
    return ReadFixed(name, def);
}

std::uint32_t Registry::ReadDword(const std::string& name, std::uint32_t def) const
{
    return ReadFixed(name, def);
}

bool Registry::ReadDword(const std::string& name, bool def) const
{
    return ReadFixed<std::uint32_t>(name, def ? 1u : 0u) != 0;
}

double Registry::ReadDouble(const std::string& name, double def) const
{
    return ReadFixed(name, def);
}

std::int64_t Registry::ReadQword(const std::string& name, std::int64_t def) const
{
    return ReadFixed(name, def);
}

std::uint64_t Registry::ReadQword(const std::string& name, std::uint64_t def) const
{
    return ReadFixed(name, def);
}

std::int64_t Registry::ReadInt64(const std::string& name, std::int64_t def) const
{
    return ReadFixed(name, def);
}

template <typename T>
bool Registry::ReadElements(const std::string& name, std::vector<T>& value) const
{
    std::string data;
    if (!Read(name, &data))
        return false;
    // Integer division drops a partial element: 10 bytes read as 32-bit numbers give 2 elements
    // and ignore the last 2 bytes. The vector's old content is replaced, but left alone when Read
    // fails.
    value.resize(data.size() / sizeof(T));
    if (!value.empty())
        std::memcpy(value.data(), data.data(), value.size() * sizeof(T));
    return true;
}

bool Registry::ReadBinary(const std::string& name, std::vector<std::int32_t>& value) const
{
    return ReadElements(name, value);
}

bool Registry::ReadBinary(const std::string& name, std::vector<std::uint32_t>& value) const
{
    return ReadElements(name, value);
}

bool Registry::ReadBinary(const std::string& name, std::vector<std::uint8_t>& value) const
{
    return ReadElements(name, value);
}

bool Registry::ReadMultiString(const std::string& name, std::vector<std::string>& value) const
{
    std::string data;
    if (!Read(name, &data))
        return false;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\0', start);
        // Data that lacks its last NUL still yields its final string. With "ab\0c" the first pass
        // takes "ab" and moves start to 3, the second takes "c" up to the end.
        if (end == std::string::npos)
            end = data.size();
        if (end == start)
            break;
        value.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string Registry::DefaultCompany()
{
    return "Vyr Solutions";
}

UserRegistry::UserRegistry(const std::string& product, const std::string& company)
    : Registry(Reg::CurrentUser(), "HKEY_CURRENT_USER", product, company)
{
}

SystemRegistry::SystemRegistry(const std::string& product, const std::string& company)
    : Registry(Reg::ClassesRoot(), "HKEY_CLASSES_ROOT", product, company)
{
}

MachineRegistry::MachineRegistry(const std::string& product, const std::string& company)
    : Registry(Reg::LocalMachine(), "HKEY_LOCAL_MACHINE", product, company)
{
}

} // namespace Vyr
