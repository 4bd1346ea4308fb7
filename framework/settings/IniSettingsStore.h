// Settings stores: ordered lists of typed settings moved at once between their variables
// and a store, which is an INI file (`IniSaver`), INI text in memory (`IniParser`) or a
// JSON file (`JsonSaver`).
//
// The usual life: construct (the file is read), `Add` every setting, `Load` once, and
// `Save` (or `SaveAs`) when the values must reach a file. The settings keep pointers to
// the owner's variables, which must outlive the last Load or Save. Used by one thread.
#pragma once

#include "framework/settings/CountedPtr.h"
#include "framework/settings/IniFile.h"
#include "framework/settings/IniSetting.h"
#include "framework/settings/JsonProtocol.h"

#include <memory>
#include <string>
#include <vector>

namespace Vyr {

class IniSettingsStore
{
public:
    /// In registration order; a key registered twice is two entries.
    std::vector<CountedPtr<IIniSaveable>> settings;

    IniSettingsStore() = default;
    virtual ~IniSettingsStore();

    IniSettingsStore(const IniSettingsStore&) = delete;
    IniSettingsStore& operator=(const IniSettingsStore&) = delete;

    /// Appends a clone of the setting; the argument stays the caller's.
    void Add(const IIniSaveable& setting);
    void Append(const IIniSaveable& setting) { Add(setting); }
    void Clear();
    void Load(IniProtocol& store);
    void Save(IniProtocol& store);
};

/// The settings over an INI file, by default "Settings.ini" beside the executable.
class IniSaver : public IniSettingsStore
{
public:
    /// The executable's folder, ending with a path separator.
    std::string directory;
    /// The file name as given to the constructor.
    std::string fileName;

    /// Reads the file at once: `directory` + `fileName` when `besideExecutable`, else
    /// `fileName` as given.
    IniSaver(const std::string& fileName, bool besideExecutable, bool saveOnDestroy);
    ~IniSaver() override;

    static std::string DefaultFileName() { return "Settings.ini"; }

    /// Every setting from the file store.
    void Load();
    /// Every setting into the file store, then the file is written; false (and traced)
    /// when it was not.
    bool Save();
    /// `Save`, then the whole file store (registered keys or not) written to path; true
    /// when the copy was written.
    bool SaveAs(const std::string& path);
    /// Merges the file at path over the file store's entries (keys the file lacks keep
    /// the store's values), then `Load`s every setting, read or not. True when the file
    /// was opened and read.
    bool LoadFrom(const std::string& path);

    IniFile& File() { return *file; }
    /// What the last failed save or copy reported; empty after a successful one.
    const std::string& LastError() const { return lastError; }

private:
    std::unique_ptr<IniFile> file;
    std::string lastError;
};

/// The settings over INI text held in memory.
class IniParser : public IniSettingsStore
{
public:
    IniParser();
    ~IniParser() override;

    void Load();
    void Save();
    /// The INI text of the memory store.
    std::string GetText();
    /// Replaces the memory store's content with the parsed text.
    void SetText(const std::string& text);

    IniMemory& Memory() { return *memory; }

private:
    std::unique_ptr<IniMemory> memory;
};

/// The settings over a JSON file. `Save` fills the JSON store only; the file is written
/// when the saver is destroyed with `saveOnDestroy` (or through `File().Save()`).
class JsonSaver : public IniSettingsStore
{
public:
    std::string directory;
    std::string fileName;

    JsonSaver(const std::string& fileName, bool besideExecutable, bool saveOnDestroy);
    ~JsonSaver() override;

    void Load();
    void Save();
    /// "." gives the whole store as JSON text; any other name the text stored at that
    /// path, or empty text.
    std::string GetValue(const std::string& name);
    /// Takes the members "name" and "value" of a JSON object text; when both are set,
    /// name "." replaces the whole store with the document in value, any other name stores
    /// value as a string at that path. A text that does not parse throws the JSON
    /// library's exception.
    void ApplyNameValue(const std::string& jsonText);

    JsonFile& File() { return *file; }

private:
    std::unique_ptr<JsonFile> file;
};

} // namespace Vyr
