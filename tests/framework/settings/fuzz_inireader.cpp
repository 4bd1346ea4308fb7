// Fuzzes the INI reader. Whatever text it is given, the store must come out of it whole,
// its typed getters must cope with every value, and the text the store writes must read
// back as the same store (what a later save-and-load does with a settings file).
#include "framework/core/StringList.h"
#include "framework/settings/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Vyr::IniMemory store(text);

    // An unnamed section without entries ("[]") writes no line and is the only thing
    // the text does not carry.
    Vyr::IniProtocol::SectionMap read = store.Sections();
    const auto unnamed = read.find(std::string());
    if (unnamed != read.end() && unnamed->second.empty())
        read.erase(unnamed);
    const std::string written = store.ToString();
    Vyr::IniMemory again(written);
    if (again.Sections() != read || again.ToString() != written)
        std::abort();

    for (const auto& section : store.Sections()) {
        store.section = section.first;
        for (const auto& entry : section.second) {
            const std::string& key = entry.first;
            (void)store.GetBool(key, true);
            (void)store.GetInt(key, 1);
            (void)store.GetUInt64(key, 2);
            (void)store.GetFloat(key, 3.0f);
            (void)store.GetDouble(key, 4.0);
            std::vector<char> bytes(1);
            std::vector<int> ints(2);
            std::vector<float> floats;
            store.GetCharVector(key, bytes);
            store.GetIntVector(key, ints);
            store.GetFloatVector(key, floats);
            Vyr::StringList list;
            store.GetStringList(key, list, false);
            store.GetStringList(key, list, true);
        }
    }
    store.section.clear();
    return 0;
}
