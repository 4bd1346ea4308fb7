#include "framework/settings/JsonProtocol.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringList.h"
#include "framework/core/Trace.h"
#include "framework/settings/FileReplace.h"

#include <Poco/JSON/JSONException.h>

#include <fstream>
#include <sstream>

namespace Vyr {

namespace {

std::string ElementKey(const std::string& key, std::size_t index)
{
    return key + "[" + IntToText(static_cast<int>(index), 10, false) + "]";
}

std::string DataKey(const std::string& key, std::size_t index)
{
    return ElementKey(key + ".Data", index);
}

} // namespace

JsonProtocol::JsonProtocol(int lineLength)
    : IniProtocol(lineLength), configuration(new Poco::Util::JSONConfiguration)
{
}

JsonProtocol::~JsonProtocol() = default;

std::size_t JsonProtocol::GetStringList(const std::string& key, StringList& list, bool)
{
    list.Clear();
    // A count beyond the stored items (a hand-edited file) ends at the first missing one.
    const unsigned count = configuration->getUInt(key + ".Size", 0);
    for (unsigned i = 0; i < count; ++i) {
        const std::string item = DataKey(key, i);
        if (!configuration->has(item))
            break;
        list.Append(configuration->getString(item));
    }
    return list.Count();
}

bool JsonProtocol::GetBool(const std::string& key, bool defaultValue)
{
    return configuration->getBool(key, defaultValue);
}

int JsonProtocol::GetInt(const std::string& key, int defaultValue)
{
    return configuration->getInt(key, defaultValue);
}

unsigned JsonProtocol::GetUInt(const std::string& key, unsigned defaultValue)
{
    return configuration->getUInt(key, defaultValue);
}

std::uint64_t JsonProtocol::GetUInt64(const std::string& key, std::uint64_t defaultValue)
{
    return configuration->getUInt64(key, defaultValue);
}

std::int64_t JsonProtocol::GetInt64(const std::string& key, std::int64_t defaultValue)
{
    return configuration->getInt64(key, defaultValue);
}

float JsonProtocol::GetFloat(const std::string& key, float defaultValue)
{
    return static_cast<float>(configuration->getDouble(key, defaultValue));
}

double JsonProtocol::GetDoubleValue(const std::string& key, double defaultValue)
{
    return configuration->getDouble(key, defaultValue);
}

double JsonProtocol::GetDouble(const std::string& key, double defaultValue)
{
    return configuration->getDouble(key, defaultValue);
}

std::string JsonProtocol::GetString(const std::string& key, const std::string& defaultValue)
{
    return configuration->getString(key, defaultValue);
}

std::size_t JsonProtocol::GetCharVector(const std::string& key, std::vector<char>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = configuration->getBool(element) ? 1 : 0;
    }
    return values.size();
}

std::size_t JsonProtocol::GetIntVector(const std::string& key, std::vector<int>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = configuration->getInt(element);
    }
    return values.size();
}

std::size_t JsonProtocol::GetFloatVector(const std::string& key, std::vector<float>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = static_cast<float>(configuration->getDouble(element));
    }
    return values.size();
}

std::size_t JsonProtocol::GetDoubleVector(const std::string& key, std::vector<double>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = ElementKey(key, i);
        if (configuration->has(element))
            values[i] = configuration->getDouble(element);
    }
    return values.size();
}

void JsonProtocol::GetStringArray(const std::string& key, std::vector<std::string>& values)
{
    for (std::size_t i = 0;; ++i) {
        const std::string element = ElementKey(key, i);
        if (!configuration->has(element))
            break;
        values.push_back(configuration->getString(element));
    }
}

void JsonProtocol::SetStringList(const std::string& key, const StringList& list, bool)
{
    configuration->setInt(key + ".Size", static_cast<int>(list.Count()));
    for (std::size_t i = 0; i < list.Count(); ++i)
        configuration->setString(DataKey(key, i), list.At(i));
}

void JsonProtocol::SetStringData(const std::string& key, const std::vector<std::string>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setString(DataKey(key, i), values[i]);
}

void JsonProtocol::SetBool(const std::string& key, bool value)
{
    configuration->setBool(key, value);
}

void JsonProtocol::SetInt(const std::string& key, int value)
{
    configuration->setInt(key, value);
}

void JsonProtocol::SetUInt(const std::string& key, unsigned value)
{
    configuration->setUInt(key, value);
}

void JsonProtocol::SetUInt64(const std::string& key, std::uint64_t value)
{
    configuration->setUInt64(key, value);
}

void JsonProtocol::SetInt64(const std::string& key, std::int64_t value)
{
    configuration->setInt64(key, value);
}

void JsonProtocol::SetFloat(const std::string& key, float value)
{
    configuration->setDouble(key, value);
}

void JsonProtocol::SetDoubleValue(const std::string& key, double value)
{
    configuration->setDouble(key, value);
}

void JsonProtocol::SetDouble(const std::string& key, double value)
{
    configuration->setDouble(key, value);
}

void JsonProtocol::SetString(const std::string& key, const std::string& value)
{
    configuration->setString(key, value);
}

void JsonProtocol::SetCharVector(const std::string& key, const std::vector<char>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setBool(ElementKey(key, i), values[i] != 0);
}

void JsonProtocol::SetIntVector(const std::string& key, const std::vector<int>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setInt(ElementKey(key, i), values[i]);
}

void JsonProtocol::SetFloatVector(const std::string& key, const std::vector<float>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setDouble(ElementKey(key, i), values[i]);
}

void JsonProtocol::SetDoubleVector(const std::string& key, const std::vector<double>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        configuration->setDouble(ElementKey(key, i), values[i]);
}

bool JsonProtocol::Read(std::istream& in)
{
    configuration->load(in);
    return true;
}

bool JsonProtocol::Write(std::ostream& out)
{
    configuration->save(out, 2);
    out.flush();
    return out.good();
}

void JsonProtocol::Clear()
{
    IniProtocol::Clear();
    std::istringstream empty("{}");
    configuration->load(empty);
}

JsonFile::JsonFile(const std::string& path, bool noLoad, int lineLength, bool saveOnDestroy)
    : JsonProtocol(lineLength), path(path), saveOnDestroy(saveOnDestroy)
{
    if (!noLoad)
        Load();
}

JsonFile::~JsonFile()
{
    if (!saveOnDestroy)
        return;
    try {
        Save();
    } catch (...) {
        // A destructor must not throw; the failure was traced where it could be.
    }
}

bool JsonFile::Load()
{
    std::ifstream in(path);
    if (!in.is_open())
        return false;
    try {
        return Read(in);
    } catch (const Poco::JSON::JSONException& e) {
        Trace trace(true, 5);
        trace.Log("JSON Syntax is invalid. -- " + e.message());
        return false;
    }
}

bool JsonFile::Save()
{
    std::ostringstream text;
    Write(text);
    lastError.clear();
    if (ReplaceFileContents(path, text.str(), lastError))
        return true;
    Trace trace(true, 5);
    trace.Log("Settings not saved: " + lastError);
    return false;
}

} // namespace Vyr
