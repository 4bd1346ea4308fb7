// Typed settings: one program variable tied to one key of a settings store.
//
// A scalar setting lives in the unnamed section under its key. A vector setting lives in
// its own section, one key per element: the key followed by "Field" and the element
// index (SlopeField0, SlopeField1). Load always assigns: a missing key gives the default.
// The bound variable is not owned and must outlive the setting and every clone of it.
#pragma once

#include "framework/core/NumberText.h"
#include "framework/settings/IniProtocol.h"

#include <string>
#include <utility>
#include <vector>

namespace Vyr {

/// One persisted value. Load and Save are const: they change the bound variable and the
/// store, never the setting.
class IIniSaveable
{
public:
    virtual ~IIniSaveable() = default;
    virtual void Save(IniProtocol& store) const = 0;
    virtual void Load(IniProtocol& store) const = 0;
    /// A new object of the same type, owned by the caller.
    virtual IIniSaveable* Clone() const = 0;
};

namespace SettingValue {

// The store call each variable type uses.
inline void Put(IniProtocol& s, const std::string& k, bool v)
{
    s.SetBool(k, v);
}
inline void Put(IniProtocol& s, const std::string& k, int v)
{
    s.SetInt(k, v);
}
inline void Put(IniProtocol& s, const std::string& k, unsigned v)
{
    s.SetUInt(k, v);
}
inline void Put(IniProtocol& s, const std::string& k, float v)
{
    s.SetFloat(k, v);
}
inline void Put(IniProtocol& s, const std::string& k, const std::string& v)
{
    s.SetString(k, v);
}
inline bool Get(IniProtocol& s, const std::string& k, bool d)
{
    return s.GetBool(k, d);
}
inline int Get(IniProtocol& s, const std::string& k, int d)
{
    return s.GetInt(k, d);
}
inline unsigned Get(IniProtocol& s, const std::string& k, unsigned d)
{
    return s.GetUInt(k, d);
}
inline float Get(IniProtocol& s, const std::string& k, float d)
{
    return s.GetFloat(k, d);
}
inline std::string Get(IniProtocol& s, const std::string& k, const std::string& d)
{
    return s.GetString(k, d);
}

// Elements of vector settings: 8-bit values travel as ints, sign-extended on the way out
// (0xFF is written as -1) and cut to their low 8 bits on the way in.
inline void PutElement(IniProtocol& s, const std::string& k, char v)
{
    s.SetInt(k, static_cast<signed char>(v));
}
inline void PutElement(IniProtocol& s, const std::string& k, signed char v)
{
    s.SetInt(k, v);
}
inline void PutElement(IniProtocol& s, const std::string& k, int v)
{
    s.SetInt(k, v);
}
inline void PutElement(IniProtocol& s, const std::string& k, float v)
{
    s.SetFloat(k, v);
}
inline char GetElement(IniProtocol& s, const std::string& k, char d)
{
    return static_cast<char>(s.GetInt(k, static_cast<signed char>(d)) & 0xFF);
}
inline signed char GetElement(IniProtocol& s, const std::string& k, signed char d)
{
    return static_cast<signed char>(s.GetInt(k, d) & 0xFF);
}
inline int GetElement(IniProtocol& s, const std::string& k, int d)
{
    return s.GetInt(k, d);
}
inline float GetElement(IniProtocol& s, const std::string& k, float d)
{
    return s.GetFloat(k, d);
}

// The constructor's default, given as U, becomes the variable's type T.
template <class T, class U> T ConvertDefault(const U& value)
{
    return static_cast<T>(value);
}
template <> inline std::string ConvertDefault<std::string, const char*>(const char* const& value)
{
    return value != nullptr ? std::string(value) : std::string();
}

/// Sets the store's current section for one typed call and empties it again, also when
/// the call throws.
class SectionScope
{
public:
    SectionScope(IniProtocol& store, const std::string& section) : store(store)
    {
        store.section = section;
    }
    ~SectionScope() { store.section.clear(); }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    IniProtocol& store;
};

} // namespace SettingValue

/// A scalar setting: bool, int, unsigned, float or text, with the default given as U
/// (bool from int: non-zero is true; unsigned from int: the same bits; float from double
/// or int; text from a C string).
template <class T, class U = T> class IniSetting : public IIniSaveable
{
public:
    std::string section;
    std::string key;
    T* value;
    T defaultValue;

    IniSetting(const std::string& key, T* value, const U& defaultValue)
        : key(key), value(value), defaultValue(SettingValue::ConvertDefault<T, U>(defaultValue))
    {
    }

    void Save(IniProtocol& store) const override
    {
        SettingValue::SectionScope scope(store, section);
        SettingValue::Put(store, key, *value);
    }

    void Load(IniProtocol& store) const override
    {
        SettingValue::SectionScope scope(store, section);
        *value = SettingValue::Get(store, key, defaultValue);
    }

    IIniSaveable* Clone() const override { return new IniSetting(*this); }
};

/// A vector setting: one key per element in its own section. Load reads exactly as many
/// elements as the bound vector holds and never resizes it; an element beyond the
/// default vector keeps its current value when its key is missing.
template <class E> class IniSetting<std::vector<E>, std::vector<E>> : public IIniSaveable
{
public:
    std::string section;
    std::string key;
    std::vector<E>* value;
    std::vector<E> defaultValue;

    IniSetting(const std::string& section, const std::string& key, std::vector<E>* value,
               std::vector<E> defaultValue)
        : section(section), key(key), value(value), defaultValue(std::move(defaultValue))
    {
    }

    void Save(IniProtocol& store) const override
    {
        for (std::size_t i = 0; i < value->size(); ++i) {
            SettingValue::SectionScope scope(store, section);
            SettingValue::PutElement(store, ElementKey(i), (*value)[i]);
        }
    }

    void Load(IniProtocol& store) const override
    {
        for (std::size_t i = 0; i < value->size(); ++i) {
            const E fallback = i < defaultValue.size() ? defaultValue[i] : (*value)[i];
            SettingValue::SectionScope scope(store, section);
            (*value)[i] = SettingValue::GetElement(store, ElementKey(i), fallback);
        }
    }

    IIniSaveable* Clone() const override { return new IniSetting(*this); }

    std::string ElementKey(std::size_t index) const
    {
        return key + "Field" + IntToText(static_cast<int>(index), 10, false);
    }
};

} // namespace Vyr
