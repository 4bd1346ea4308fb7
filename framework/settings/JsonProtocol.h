// The settings store over a JSON object tree, and its binding to a JSON file.
//
// The current section plays no part: the key alone is a path in the tree in the notation
// of `Poco::Util::JSONConfiguration` ("." between nested objects, "[i]" for array
// elements). Getters pass on the library's conversion exception when a stored value does
// not convert to the requested type. Setters refuse (traced, nothing stored) what JSON
// text cannot carry: keys and text that are not valid UTF-8, keys holding a NUL, numbers
// that are not finite.
#pragma once

#include "framework/settings/IniProtocol.h"

#include <Poco/AutoPtr.h>
#include <Poco/Util/JSONConfiguration.h>

namespace Vyr {

class JsonProtocol : public IniProtocol
{
public:
    explicit JsonProtocol(int lineLength = 100000);
    ~JsonProtocol() override;

    std::size_t GetStringList(const std::string& key, StringList& list, bool indexed) override;
    bool GetBool(const std::string& key, bool defaultValue) override;
    int GetInt(const std::string& key, int defaultValue) override;
    unsigned GetUInt(const std::string& key, unsigned defaultValue) override;
    std::uint64_t GetUInt64(const std::string& key, std::uint64_t defaultValue) override;
    std::int64_t GetInt64(const std::string& key, std::int64_t defaultValue) override;
    float GetFloat(const std::string& key, float defaultValue) override;
    double GetDoubleValue(const std::string& key, double defaultValue) override;
    double GetDouble(const std::string& key, double defaultValue) override;
    std::string GetString(const std::string& key, const std::string& defaultValue) override;
    std::size_t GetCharVector(const std::string& key, std::vector<char>& values) override;
    std::size_t GetIntVector(const std::string& key, std::vector<int>& values) override;
    std::size_t GetFloatVector(const std::string& key, std::vector<float>& values) override;

    void SetStringList(const std::string& key, const StringList& list, bool indexed) override;
    void SetBool(const std::string& key, bool value) override;
    void SetInt(const std::string& key, int value) override;
    void SetUInt(const std::string& key, unsigned value) override;
    void SetUInt64(const std::string& key, std::uint64_t value) override;
    void SetInt64(const std::string& key, std::int64_t value) override;
    void SetFloat(const std::string& key, float value) override;
    void SetDoubleValue(const std::string& key, double value) override;
    void SetDouble(const std::string& key, double value) override;
    void SetString(const std::string& key, const std::string& value) override;
    void SetCharVector(const std::string& key, const std::vector<char>& values) override;
    void SetIntVector(const std::string& key, const std::vector<int>& values) override;
    void SetFloatVector(const std::string& key, const std::vector<float>& values) override;

    /// Parses one JSON document and makes it the tree when its top level is an object
    /// (false when it is not); a syntax error throws the library's exception and leaves
    /// the tree as it was.
    bool Read(std::istream& in) override;
    /// `Read` that lets no parse failure out: false with the library's message in `error`,
    /// or with `error` empty when the document parsed but its top level is no object.
    bool TryRead(std::istream& in, std::string& error);
    /// Writes the tree as JSON text indented by 2.
    bool Write(std::ostream& out) override;
    /// Empties the INI part and the JSON tree.
    void Clear() override;

    std::size_t GetDoubleVector(const std::string& key, std::vector<double>& values);
    void SetDoubleVector(const std::string& key, const std::vector<double>& values);
    /// Appends key[0], key[1], ... while they exist.
    void GetStringArray(const std::string& key, std::vector<std::string>& values);
    /// Stores key.Data[i] for every item (no count entry).
    void SetStringData(const std::string& key, const std::vector<std::string>& values);

    Poco::Util::JSONConfiguration& Configuration() { return *configuration; }

protected:
    Poco::AutoPtr<Poco::Util::JSONConfiguration> configuration;
};

/// Reads its file when made (unless `noLoad`); a document that does not parse is traced
/// and leaves the tree as it was. Saving replaces the file in one step; a file that did
/// not load (no parse, or no object at the top) is first copied beside it as
/// "<path>.invalid" (or ".invalid.1", ...), so a save never overwrites what it could not read.
class JsonFile : public JsonProtocol
{
public:
    std::string path;
    bool saveOnDestroy;

    JsonFile(const std::string& path, bool noLoad = false, int lineLength = 100000,
             bool saveOnDestroy = false);
    ~JsonFile() override;

    JsonFile(const JsonFile&) = delete;
    JsonFile& operator=(const JsonFile&) = delete;

    /// False when the file does not open or does not parse.
    bool Load();
    /// False (and traced) when the file was not written.
    bool Save();
    bool Flush() { return Save(); }

    const std::string& LastError() const { return lastError; }

private:
    bool KeepUnreadableFile();

    std::string lastError;
    bool unreadable = false; // the file at path did not load and is not kept yet
};

} // namespace Vyr
