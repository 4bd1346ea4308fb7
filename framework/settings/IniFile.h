// The INI store bound to a file on disk, and the INI store filled from text in memory.
#pragma once

#include "framework/settings/IniProtocol.h"

#include <string>

namespace Vyr {

/// Reads its file when made (unless `noLoad`) and writes it on `Save`/`Flush` and, with
/// `saveOnDestroy`, when destroyed. Saving replaces the file in one step: a failed write
/// leaves the previous file whole, is traced and makes `Save` return false.
class IniFile : public IniProtocol
{
public:
    std::string path;
    bool saveOnDestroy;

    IniFile(const std::string& path, bool noLoad = false, int lineLength = 100000,
            bool saveOnDestroy = false);
    ~IniFile() override;

    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    /// Merges the file into the store; false when it does not open or fails to read.
    bool Load();
    /// Writes the store to the file; false (and traced) when the file was not written.
    bool Save();
    bool Flush() { return Save(); }

    /// What the last failed `Save` reported; empty after a successful one.
    const std::string& LastError() const { return lastError; }

private:
    std::string lastError;
};

/// An INI store filled from a text; `SetText` replaces the whole content.
class IniMemory : public IniProtocol
{
public:
    IniMemory();
    explicit IniMemory(const std::string& text, int lineLength = 100000);

    void SetText(const std::string& text);
};

/// Writes the INI text of `store` to `path` in one step (see `ReplaceFileContents`); on
/// failure traces the reason, stores it in `error` and returns false.
bool SaveIniText(IniProtocol& store, const std::string& path, std::string& error);

} // namespace Vyr
