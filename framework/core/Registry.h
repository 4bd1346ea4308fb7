// Registry access: a cursor over the per-user (or machine) registry that holds the path
// of open keys from a root down to the current key. Made for one product of one company:
// construction opens, creating where needed, "Software", the company's key and the
// product's key; later operations work relative to the current key. The serial-port
// settings are read through UserRegistry("Visa", "Vyr Solutions").
//
// On this platform the registry is the store of platform/registry/RegistryStore.h
// (plain files under the user's configuration directory). Nothing here throws: failures
// give false or the caller's default. A cursor is used by one thread at a time.
#pragma once

#include "framework/core/StringList.h"
#include "platform/registry/RegistryStore.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Vyr {

using RegistryHandle = Platform::Registry::Key;

/// One open key; owns its handle (null when opening and creating failed). A copy owns
/// a duplicate of the handle.
class RegistryKey
{
public:
    /// path is one component or a root name; a path beginning with "HKEY_" opens parent
    /// itself. Opens for reading, or for writing and creating when writable.
    RegistryKey(RegistryHandle parent, const std::string& path, bool writable);
    RegistryKey(const RegistryKey& other);
    RegistryKey& operator=(const RegistryKey& other);
    virtual ~RegistryKey();

    RegistryHandle GetHandle() const { return handle; }
    std::string GetPath() const { return path; }

private:
    RegistryHandle handle = nullptr;
    std::string path;
};

class Registry
{
public:
    Registry(RegistryHandle root, const std::string& rootName, const std::string& product,
             const std::string& company);
    virtual ~Registry();
    Registry(const Registry&) = default;
    Registry& operator=(const Registry&) = default;

    /// Back to the root, then opens (creating) Software, company and product; all three
    /// are attempted; true when all succeeded.
    bool OpenBase();
    /// Walks down the components of path; false at the first that cannot be opened (or
    /// created), leaving the keys opened so far open and the last of them current.
    bool Open(const std::string& path, bool create);
    /// Closes the current key, making its parent current; false when no key is left.
    bool Close();
    /// Closes down to the root; true.
    bool CloseAll();
    bool Flush();
    /// Every key's path text from the root, each followed by '\'.
    std::string CurrentPath() const;
    RegistryHandle CurrentHandle() const;

    /// The non-empty components of path between backslashes.
    static StringList SplitPath(const std::string& path);
    StringList SubKeys() const;
    StringList Values() const;
    /// Whether path (resolved whole) can be opened below the current key for reading.
    bool KeyExists(const std::string& path) const;
    /// Deletes a sub-key of the current key; refused while it has sub-keys.
    bool DeleteKey(const std::string& name);
    /// Deletes a sub-key with everything below it. A key that cannot be opened is left
    /// alone (nothing is created) and gives false; the current key stays current.
    bool DeleteTree(const std::string& name);
    bool ValueExists(const std::string& name) const;
    bool DeleteValue(const std::string& name);
    /// Stored size in bytes; 0 for a missing value.
    unsigned ValueSize(const std::string& name) const;

    bool WriteString(const std::string& name, const std::string& value);
    bool WriteString(const std::string& name, const char* value);
    bool WriteExpandString(const std::string& name, const std::string& value);
    bool WriteDword(const std::string& name, std::int32_t value);
    bool WriteDword(const std::string& name, std::uint32_t value);
    bool WriteDword(const std::string& name, bool value);
    bool WriteDouble(const std::string& name, double value);
    bool WriteQword(const std::string& name, std::int64_t value);
    bool WriteQword(const std::string& name, std::uint64_t value);
    bool WriteInt64(const std::string& name, std::int64_t value);
    bool WriteBinary(const std::string& name, const std::vector<std::int32_t>& value);
    bool WriteBinary(const std::string& name, const std::vector<std::uint32_t>& value);
    bool WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value);
    bool WriteMultiString(const std::string& name, const std::vector<std::string>& value);

    /// Stored bytes without trailing NULs; a value of NULs only reads as "".
    std::string ReadString(const std::string& name, const std::string& def) const;
    std::string ReadString(const std::string& name, const char* def) const;
    /// Fixed-size reads give the default unless exactly 4 (8) bytes are stored.
    std::int32_t ReadDword(const std::string& name, std::int32_t def) const;
    std::uint32_t ReadDword(const std::string& name, std::uint32_t def) const;
    bool ReadDword(const std::string& name, bool def) const;
    double ReadDouble(const std::string& name, double def) const;
    std::int64_t ReadQword(const std::string& name, std::int64_t def) const;
    std::uint64_t ReadQword(const std::string& name, std::uint64_t def) const;
    std::int64_t ReadInt64(const std::string& name, std::int64_t def) const;
    /// Whole elements of the stored bytes (a partial last element is dropped).
    bool ReadBinary(const std::string& name, std::vector<std::int32_t>& value) const;
    bool ReadBinary(const std::string& name, std::vector<std::uint32_t>& value) const;
    bool ReadBinary(const std::string& name, std::vector<std::uint8_t>& value) const;
    /// Appends each NUL-terminated string up to an empty one or the end of the data.
    bool ReadMultiString(const std::string& name, std::vector<std::string>& value) const;

    /// "Vyr Solutions".
    static std::string DefaultCompany();

private:
    bool Write(const std::string& name, Platform::Registry::ValueType type,
               const std::string& data);
    bool Read(const std::string& name, std::string* data) const;
    template <typename T> T ReadFixed(const std::string& name, T def) const;
    template <typename T> bool ReadElements(const std::string& name, std::vector<T>& value) const;

    std::deque<RegistryKey> keys; // front: the current key; back: the root
    std::string product;
    std::string company;
};

/// The current user's registry (HKEY_CURRENT_USER).
class UserRegistry : public Registry
{
public:
    UserRegistry(const std::string& product, const std::string& company);
};

/// HKEY_CLASSES_ROOT; a per-user hive of the store here.
class SystemRegistry : public Registry
{
public:
    SystemRegistry(const std::string& product, const std::string& company);
};

/// HKEY_LOCAL_MACHINE; a per-user hive of the store here.
class MachineRegistry : public Registry
{
public:
    MachineRegistry(const std::string& product, const std::string& company);
};

} // namespace Vyr
