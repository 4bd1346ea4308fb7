/*
 * Moves registered settings between their variables and a store, and gives that store a file or
 * text to live in. Registration clones each setting into a list, and the base Load and Save walk
 * this list against whatever store they are handed. Each saver builds its store in its constructor
 * and passes it to those base functions. Saving through the INI file saver goes on to flush the
 * file, while the text and JSON savers stop once their store is filled.
 */
#include "framework/settings/IniSettingsStore.h"

#include "framework/core/AppPath.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <fstream>
#include <sstream>

namespace Vyr {

namespace {

std::string ExecutableDirectory()
{
    FilePath path = GetApplicationPath();
    return GetDirectoryName(path);
}

// A missing member and a JSON null both give empty text; a number becomes its text, so 5 gives
// "5".
std::string MemberText(const Poco::JSON::Object& object, const std::string& name)
{
    if (!object.has(name))
        return std::string();
    const Poco::Dynamic::Var member = object.get(name);
    return member.isEmpty() ? std::string() : member.convert<std::string>();
}

} // namespace

IniSettingsStore::~IniSettingsStore() = default;

void IniSettingsStore::Add(const IIniSaveable& setting)
{
    settings.push_back(CountedPtr<IIniSaveable>(setting.Clone()));
}

void IniSettingsStore::Clear()
{
    settings.clear();
}

// An exception from a getter ends the loop: settings before it already hold loaded values, later
// ones keep what they had.
void IniSettingsStore::Load(IniProtocol& store)
{
    for (const auto& setting : settings)
        setting->Load(store);
}

void IniSettingsStore::Save(IniProtocol& store)
{
    for (const auto& setting : settings)
        setting->Save(store);
}

IniSaver::IniSaver(const std::string& fileName, bool besideExecutable, bool saveOnDestroy)
    : directory(ExecutableDirectory()), fileName(fileName)
{
    const std::string path = besideExecutable ? directory + fileName : fileName;
    file = std::make_unique<IniFile>(path, false, 100000, saveOnDestroy);
}

IniSaver::~IniSaver()
{
    file.reset();
}

void IniSaver::Load()
{
    IniSettingsStore::Load(*file);
}

bool IniSaver::Save()
{
    IniSettingsStore::Save(*file);
    const bool saved = file->Flush();
    lastError = file->LastError();
    return saved;
}

// The first Save brings the variables into the store, which is then copied. Its result is not
// returned: the copy is tried even when the saver's own file could not be written.
bool IniSaver::SaveAs(const std::string& path)
{
    Save();
    std::string error;
    const bool copied = SaveIniText(*file, path, error);
    if (!copied)
        lastError = error;
    return copied;
}

bool IniSaver::LoadFrom(const std::string& path)
{
    bool read = false;
    {
        std::ifstream in(path);
        if (in.is_open())
            read = file->Read(in);
    }
    // Runs after a failed read too, so variables then go back to the store's values and lose
    // changes not yet saved.
    Load();
    return read;
}

IniParser::IniParser() : memory(std::make_unique<IniMemory>()) {}

IniParser::~IniParser() = default;

void IniParser::Load()
{
    IniSettingsStore::Load(*memory);
}

void IniParser::Save()
{
    IniSettingsStore::Save(*memory);
}

std::string IniParser::GetText()
{
    return memory->ToString();
}

void IniParser::SetText(const std::string& text)
{
    memory->SetText(text);
}

JsonSaver::JsonSaver(const std::string& fileName, bool besideExecutable, bool saveOnDestroy)
    : directory(ExecutableDirectory()), fileName(fileName)
{
    const std::string path = besideExecutable ? directory + fileName : fileName;
    file = std::make_unique<JsonFile>(path, false, 100000, saveOnDestroy);
}

JsonSaver::~JsonSaver()
{
    // With saveOnDestroy the file is written here from the tree, so variable changes made after
    // the last Save are not in it.
    file.reset();
}

void JsonSaver::Load()
{
    IniSettingsStore::Load(*file);
}

void JsonSaver::Save()
{
    IniSettingsStore::Save(*file);
}

std::string JsonSaver::GetValue(const std::string& name)
{
    if (name == ".") {
        std::ostringstream text;
        file->Write(text);
        return text.str();
    }
    return file->Configuration().getString(name, std::string());
}

// Changes the store, not the bound variables; those follow at the next Load.
// {"name":"A.B","value":5} stores the string "5" at A.B, while a top-level array or an empty value
// is ignored.
void JsonSaver::ApplyNameValue(const std::string& jsonText)
{
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var parsed = parser.parse(jsonText);
    if (parsed.type() != typeid(Poco::JSON::Object::Ptr))
        return;
    const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
    const std::string name = MemberText(*object, "name");
    const std::string value = MemberText(*object, "value");
    if (name.empty() || value.empty())
        return;
    if (name == ".") {
        std::istringstream document(value);
        file->Read(document);
    } else {
        file->Configuration().setString(name, value);
    }
}

} // namespace Vyr
