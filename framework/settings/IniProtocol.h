// The settings-store interface and, in the same class, the in-memory INI store.
//
// A value is addressed by a key inside the current section (`section`, assigned by the
// caller before each typed call and emptied afterwards). Section and key names match
// without regard to ASCII letter case. Every value is kept as text; the typed operations
// convert to and from the INI text forms. The JSON store overrides every value operation.
// A store is used by one thread at a time and takes no lock.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Vyr {

class StringList;

/// Orders section and key names with the framework's case-insensitive comparison.
struct NoCaseLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};

class IniProtocol
{
public:
    using Section = std::map<std::string, std::string, NoCaseLess>;
    using SectionMap = std::map<std::string, Section, NoCaseLess>;

    /// The current section of every typed get and set; empty is the unnamed section.
    std::string section;

    /// `lineLength` is kept for callers that pass it; reading accepts lines of any length.
    explicit IniProtocol(int lineLength = 100000);
    virtual ~IniProtocol();

    IniProtocol(const IniProtocol&) = default;
    IniProtocol& operator=(const IniProtocol&) = default;

    virtual std::size_t GetStringList(const std::string& key, StringList& list, bool indexed);
    virtual bool GetBool(const std::string& key, bool defaultValue);
    virtual int GetInt(const std::string& key, int defaultValue);
    virtual unsigned GetUInt(const std::string& key, unsigned defaultValue);
    virtual std::uint64_t GetUInt64(const std::string& key, std::uint64_t defaultValue);
    virtual std::int64_t GetInt64(const std::string& key, std::int64_t defaultValue);
    virtual float GetFloat(const std::string& key, float defaultValue);
    virtual double GetDoubleValue(const std::string& key, double defaultValue);
    virtual double GetDouble(const std::string& key, double defaultValue);
    virtual std::string GetString(const std::string& key, const std::string& defaultValue);
    virtual std::size_t GetCharVector(const std::string& key, std::vector<char>& values);
    virtual std::size_t GetIntVector(const std::string& key, std::vector<int>& values);
    virtual std::size_t GetFloatVector(const std::string& key, std::vector<float>& values);

    virtual void SetStringList(const std::string& key, const StringList& list, bool indexed);
    virtual void SetBool(const std::string& key, bool value);
    virtual void SetInt(const std::string& key, int value);
    virtual void SetUInt(const std::string& key, unsigned value);
    virtual void SetUInt64(const std::string& key, std::uint64_t value);
    virtual void SetInt64(const std::string& key, std::int64_t value);
    virtual void SetFloat(const std::string& key, float value);
    virtual void SetDoubleValue(const std::string& key, double value);
    virtual void SetDouble(const std::string& key, double value);
    /// Line feeds and carriage returns in the value are stored as blanks, since the INI
    /// text has no way to carry them and they would start a new key on reading.
    virtual void SetString(const std::string& key, const std::string& value);
    virtual void SetCharVector(const std::string& key, const std::vector<char>& values);
    virtual void SetIntVector(const std::string& key, const std::vector<int>& values);
    virtual void SetFloatVector(const std::string& key, const std::vector<float>& values);

    /// Merges INI text into the store; LF, CR and CR LF end a line, and a byte-order mark
    /// at the start is skipped. Returns false when the stream failed before its end.
    virtual bool Read(std::istream& in);
    /// Writes the whole store as INI text; returns whether the stream is still good.
    virtual bool Write(std::ostream& out);
    /// Removes every section and entry and empties the current section.
    virtual void Clear();

    // Section operations of the INI store.
    std::string GetRaw(const std::string& sectionName, const std::string& key,
                       const std::string& defaultValue) const;
    /// Refuses (traced, store unchanged) what the INI text could not read back as stored:
    /// a section name with CR or LF; a key holding "=", CR or LF, starting with a
    /// byte-order mark, or starting with "[" when its line would hold a "]".
    void SetRaw(const std::string& sectionName, const std::string& key, const std::string& value);
    bool HasSection(const std::string& sectionName) const;
    bool HasKey(const std::string& sectionName, const std::string& key) const;
    bool HasKey(const std::string& key) const { return HasKey(section, key); }
    bool RemoveKey(const std::string& sectionName, const std::string& key);
    bool RemoveKey(const std::string& key) { return RemoveKey(section, key); }
    bool RemoveSection(const std::string& sectionName);
    bool RemoveSection() { return RemoveSection(section); }
    bool GetSectionLines(const std::string& sectionName, StringList& lines) const;
    bool GetSectionLines(StringList& lines) const { return GetSectionLines(section, lines); }
    void GetKeyNames(const std::string& sectionName, StringList& names) const;
    void GetKeyNames(StringList& names) const { GetKeyNames(section, names); }
    /// The text that `Write` produces.
    std::string ToString();

    const SectionMap& Sections() const { return sections; }
    int LineLength() const { return lineLength; }

protected:
    SectionMap sections;
    int lineLength;
};

} // namespace Vyr
