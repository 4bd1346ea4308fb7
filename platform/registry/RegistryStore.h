// Our stand-in for the per-user registry of the original platform: a tree of keys, each
// holding named, typed values, kept in plain files that people can read and edit.
//
// Layout: <root>/<hive>/<key>/<sub-key>/... one directory per key; the values of a key
// are in the file ".values" inside its directory, one value a line:
//     "Baud"="  9600"
//     "Data Bits"=dword:00000008
//     "Gain"=hex:00,00,00,00,00,00,f0,3f
//     "Total"=qword:0000000000000001
//     "Names"=multi_sz:"a","bc"
//     "Path"=expand_sz:"$HOME/data"
//     "Odd"=hex(1):41,42          (any data the forms above do not express exactly)
// In quoted text, \\ \" and \xHH stand for a backslash, a quote and any byte. Lines
// starting with ';' or '#' are comments and are kept, as is any line the store cannot
// read. String data is stored without its terminating NUL, which the store adds back.
//
// The root is $VYR_REGISTRY_ROOT when set, else $XDG_CONFIG_HOME/vyr-registry, else
// $HOME/.config/vyr-registry; SetRoot moves it for the whole process (tests).
// Key and value names match without regard to ASCII case and keep the case they were
// created with. A key name is one path component of at most 255 bytes; bytes that are
// not plain printable ASCII, '/', '%' and a leading '.' are written as %XX in the
// directory name, so no key name reaches outside its parent. Every change rewrites the
// key's file atomically (temporary file, fsync, rename) under an advisory lock of the
// store (<root>/.lock), so several processes can share it.
//
// Handles are heap objects: each OpenKey/CreateKey/DuplicateKey result needs CloseKey.
// The three hive roots are fixed handles that CloseKey ignores. A handle is used by one
// thread at a time; separate handles are independent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vyr::Platform::Registry {

/// Results, numbered as the original platform's error codes.
enum Status : long
{
    Success = 0,
    FileNotFound = 2,
    AccessDenied = 5, ///< also: deleting a key that still has sub-keys, writing read-only
    InvalidHandle = 6,
    InvalidParameter = 87,
    NoMoreItems = 259,
    WriteFault = 29
};

enum ValueType : std::uint32_t
{
    TypeNone = 0,
    TypeString = 1,
    TypeExpandString = 2,
    TypeBinary = 3,
    TypeDword = 4,
    TypeMultiString = 7,
    TypeQword = 11
};

struct KeyObject;
using Key = KeyObject*;

Key CurrentUser();
Key ClassesRoot();
Key LocalMachine();

/// The non-empty components of a key path whose parts are separated by backslashes.
std::vector<std::string> SplitKeyPath(const std::string& path);

/// The root directory of the store.
std::string Root();
/// Moves the store; an empty text goes back to the default.
void SetRoot(const std::string& directory);

/// Opens subKey (components separated by '\\'; empty components are skipped; "" opens
/// parent itself) for reading, or also for writing (whatever the parent's access).
/// Values can be set and deleted only through a writable handle; creating needs a
/// writable parent; deleting a key needs none.
Status OpenKey(Key parent, const std::string& subKey, bool writable, Key* result);
/// Opens subKey for writing, creating every missing component.
Status CreateKey(Key parent, const std::string& subKey, Key* result);
Status CloseKey(Key key);
/// A second handle to the same key with the same access.
Status DuplicateKey(Key key, Key* result);
/// Changes are on disk when each call returns; this only checks that the key exists.
Status FlushKey(Key key);

struct KeyInfo
{
    std::uint32_t subKeys = 0;
    std::uint32_t maxSubKeyLength = 0;
    std::uint32_t values = 0;
    std::uint32_t maxValueNameLength = 0;
    std::uint32_t maxValueLength = 0;
};
Status QueryInfoKey(Key key, KeyInfo* info);
/// Sub-keys in case-insensitive order of their names; NoMoreItems past the last.
Status EnumKey(Key key, std::uint32_t index, std::string* name);
/// Values in the order of the key's file; NoMoreItems past the last.
Status EnumValue(Key key, std::uint32_t index, std::string* name);

/// data receives the stored bytes (strings with their terminating NUL).
Status QueryValue(Key key, const std::string& name, ValueType* type, std::string* data);
Status SetValue(Key key, const std::string& name, ValueType type, const std::string& data);
Status DeleteValue(Key key, const std::string& name);
/// Deletes the last component of subKey below parent; refused (AccessDenied) while it
/// has sub-keys.
Status DeleteKey(Key parent, const std::string& subKey);

} // namespace Vyr::Platform::Registry
