// The values file of a key of the registry store (RegistryStore.h describes its text
// form): its lines as entries, read whole and rewritten whole, atomically. Used by the
// store under its lock only.
#pragma once

#include "platform/registry/RegistryStore.h"

#include <string>
#include <vector>

namespace Vyr::Platform::Registry {

/// One line of a values file: a value, or a line kept as it is.
struct Entry
{
    bool isValue = false;
    std::string raw; // the line as read, for comments and lines the store cannot read
    std::string name;
    ValueType type = TypeNone;
    std::string data;
};

/// The entries of the values file in `directory`; none when it has no file.
std::vector<Entry> ReadValues(const std::string& directory);
/// Rewrites the values file in `directory` (temporary file, fsync, rename); a file
/// without a leading comment gets "; values of <keyPath>" first.
bool WriteValues(const std::string& directory, const std::string& keyPath,
                 const std::vector<Entry>& entries);

/// Upper-case hexadecimal digits, and a digit's value (-1 for another character): the
/// values file's hex data and the %XX of key directory names.
extern const char kHexDigits[];
int HexValue(char c);

} // namespace Vyr::Platform::Registry
