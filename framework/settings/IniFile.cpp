/*
 * Ties the INI store to a disk file or to a text. Loading parses a stream into the store, and
 * saving renders the whole store to one string before handing it to the file replacement.
 */
#include "framework/settings/IniFile.h"

#include "framework/core/Trace.h"
#include "framework/settings/FileReplace.h"

#include <fstream>
#include <sstream>

namespace Vyr {

bool SaveIniText(IniProtocol& store, const std::string& path, std::string& error)
{
    error.clear();
    if (ReplaceFileContents(path, store.ToString(), error))
        return true;
    Trace trace(true, 5);
    trace.Log("Settings not saved: " + error);
    return false;
}

IniFile::IniFile(const std::string& path, bool noLoad, int lineLength, bool saveOnDestroy)
    : IniProtocol(lineLength), path(path), saveOnDestroy(saveOnDestroy)
{
    // The result is dropped: a missing file just leaves the store empty.
    if (!noLoad)
        Load();
}

IniFile::~IniFile()
{
    if (!saveOnDestroy)
        return;
    try {
        // During destruction virtual calls stop at this class, so an override of Write further
        // down is not used here.
        Save();
    } catch (...) {
        // A destructor must not throw; the failure was traced where it could be.
    }
}

bool IniFile::Load()
{
    std::ifstream in(path);
    if (!in.is_open())
        return false;
    return Read(in);
}

bool IniFile::Save()
{
    return SaveIniText(*this, path, lastError);
}

IniMemory::IniMemory() : IniProtocol(100000) {}

IniMemory::IniMemory(const std::string& text, int lineLength) : IniProtocol(lineLength)
{
    SetText(text);
}

void IniMemory::SetText(const std::string& text)
{
    // Needed because Read merges; this also resets the current section.
    Clear();
    std::istringstream in(text);
    Read(in);
}

} // namespace Vyr
