#include "app/ApplicationSettings.h"

#include "app/FieldRules.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <string>
#include <strings.h>
#include <tuple>
#include <type_traits>
#include <utility>

using Vyr::IniSetting;

namespace {

template <class T>
IniSetting<std::vector<T>> VectorSetting(const std::string& key, std::vector<T>* member)
{
    // The member's initial content is the default; the key names its section.
    return IniSetting<std::vector<T>>(key, key, member, *member);
}

/// What a setting that holds the index of a combo box's item knows of its box.
class IndexRange
{
public:
    virtual ~IndexRange() = default;
    /// The number of the box's items when key is the setting's (for a vector, one of its
    /// elements'; ASCII case ignored), else -1.
    virtual int ItemsFor(const std::string& key) const = 0;
};

/// A setting of an int, or of each element of an int vector, that picks one of `items`
/// items of a combo box.
template <class T> class IndexSetting : public IniSetting<T>, public IndexRange
{
public:
    IndexSetting(const IniSetting<T>& setting, int items) : IniSetting<T>(setting), items(items) {}

    int ItemsFor(const std::string& key) const override
    {
        if constexpr (std::is_same<T, int>::value) {
            return strcasecmp(this->key.c_str(), key.c_str()) == 0 ? items : -1;
        } else {
            for (std::size_t i = 0; i < this->value->size(); ++i)
                if (strcasecmp(this->ElementKey(i).c_str(), key.c_str()) == 0)
                    return items;
            return -1;
        }
    }

    Vyr::IIniSaveable* Clone() const override { return new IndexSetting(*this); }

private:
    int items;
};

IndexSetting<int> Index(const std::string& key, int* member, int defaultValue, int items)
{
    return IndexSetting<int>(IniSetting<int>(key, member, defaultValue), items);
}

IndexSetting<std::vector<int>> IndexVector(const std::string& key, std::vector<int>* member,
                                           int items)
{
    return IndexSetting<std::vector<int>>(VectorSetting(key, member), items);
}

/// A text setting whose default is empty, left out of the store while it is empty: the
/// INI text would hold it as a key without "=".
class OptionalText : public Vyr::IIniSaveable
{
public:
    OptionalText(const std::string& key, std::string* value) : key(key), value(value) {}
    void Save(Vyr::IniProtocol& store) const override
    {
        if (value->empty())
            store.RemoveKey(std::string(), key);
        else
            store.SetRaw(std::string(), key, *value);
    }
    void Load(Vyr::IniProtocol& store) const override
    {
        *value = store.GetRaw(std::string(), key, std::string());
    }
    Vyr::IIniSaveable* Clone() const override { return new OptionalText(*this); }

    std::string key;
    std::string* value;
};

/// The keys of the OptionalText settings: settings of this program even when absent.
const char* const OptionalTextKeys[] = {"Host"};

} // namespace

ApplicationSettings::ApplicationSettings(ApplicationIo* owner)
    : Vyr::IniSaver(DefaultFileName(), true, true), Owner(owner)
{
    Register();
    ReadChecked();
    Load();
}

ApplicationSettings::ApplicationSettings(ApplicationIo* owner, const std::string& path)
    : Vyr::IniSaver(path, false, true), Owner(owner)
{
    Register();
    ReadChecked();
    Load();
}

ApplicationSettings::~ApplicationSettings()
{
    Save();
}

namespace {

using SetFromText = std::function<void(const std::string& text)>;

// The members a setting holds, each with its key and how an entry's text sets it alone:
// note(section, key, member, set).
template <class T, class U, class Note> void EachMember(const IniSetting<T, U>& setting, Note note)
{
    const IniSetting<T, U> one = setting;
    note(setting.section, setting.key, setting.value, SetFromText([one](const std::string& text) {
             Vyr::IniMemory store;
             store.SetRaw(one.section, one.key, text);
             one.Load(store);
         }));
}

template <class E, class Note>
void EachMember(const IniSetting<std::vector<E>, std::vector<E>>& setting, Note note)
{
    const IniSetting<std::vector<E>, std::vector<E>> all = setting;
    for (std::size_t i = 0; i < setting.value->size(); ++i)
        note(setting.section, setting.ElementKey(i), &(*setting.value)[i],
             SetFromText([all, i](const std::string& text) {
                 // The setting loads every element: the others get their values back.
                 const std::vector<E> before = *all.value;
                 Vyr::IniMemory store;
                 store.SetRaw(all.section, all.ElementKey(i), text);
                 all.Load(store);
                 for (std::size_t k = 0; k < before.size(); ++k)
                     if (k != i)
                         (*all.value)[k] = before[k];
             }));
}

template <class Note> void EachMember(const OptionalText& setting, Note note)
{
    std::string* value = setting.value;
    note(std::string(), setting.key, value,
         SetFromText([value](const std::string& text) { *value = text; }));
}

} // namespace

template <class Setting> void ApplicationSettings::Add(const Setting& setting)
{
    IniSettingsStore::Add(setting);
    EachMember(setting, [this](const std::string& section, const std::string& key,
                               const void* member, SetFromText set) {
        // A setting registered twice holds the same members.
        if (Find(section, key) == nullptr)
            members.push_back(Member{section, key, member, std::move(set)});
    });
}

const ApplicationSettings::Member* ApplicationSettings::Find(const std::string& section,
                                                             const std::string& key) const
{
    for (const Member& m : members)
        if (strcasecmp(m.section.c_str(), section.c_str()) == 0 &&
            strcasecmp(m.key.c_str(), key.c_str()) == 0)
            return &m;
    return nullptr;
}

const void* ApplicationSettings::MemberOf(const std::string& section, const std::string& key) const
{
    const Member* m = Find(section, key);
    return m != nullptr ? m->address : nullptr;
}

std::string ApplicationSettings::KeyOf(const void* member) const
{
    for (const Member& m : members)
        if (m.address == member)
            return m.key;
    return std::string();
}

void ApplicationSettings::Register()
{
    // A setting that holds the index of a combo box's item gives the box's item count.
    // Five settings are registered twice (the first block, and again in their place).
    const IniSetting<float, double> virtualStart("VirtualStartFrequency", &VirtualStartFrequency,
                                                 998.0);
    const IniSetting<float, double> virtualStop("VirtualStopFrequency", &VirtualStopFrequency,
                                                1002.0);
    const IniSetting<int> captureLength("CaptureRecordLength", &CaptureRecordLength, 150);
    const IniSetting<int> captureInterval("CaptureRecordInterval", &CaptureRecordInterval, 50);
    const IndexSetting<int> captureMode = Index("CaptureRecordMode", &CaptureRecordMode, 0, 4);

    Add(IniSetting<bool>("Poll", &Poll, true));
    Add(IndexVector("ToDisplay", &ToDisplay, 17));
    Add(Index("ReferenceMode", &ReferenceMode, 0, 3));
    Add(virtualStart);
    Add(virtualStop);
    Add(captureLength);
    Add(captureInterval);
    Add(captureMode);
    Add(Index("HighImpedance", &HighImpedance, 0, 2));
    Add(Index("VoltageMode", &VoltageMode, 0, 4));
    Add(Index("Floating", &Floating, 1, 2));
    Add(IndexVector("Sensitivity", &Sensitivity, 27));
    Add(Index("CurrentMode", &CurrentMode, 0, 3));
    Add(Index("Dc", &Dc, 0, 2));
    Add(IniSetting<bool>("AutomaticGain", &AutomaticGain, false));
    Add(Index("AcGain", &AcGain, 0, 10));
    Add(Index("LineFilterType", &LineFilterType, 0, 4));
    Add(IniSetting<bool, int>("LineFilter50Hz", &LineFilter50Hz, 0));
    Add(Index("VectorVoltmeter", &VectorVoltmeter, 0, 2));
    Add(Index("ReferenceSource", &ReferenceSource, 0, 3));
    Add(VectorSetting("ReferencePhase", &ReferencePhase));
    Add(VectorSetting("Harmonic", &Harmonic));
    Add(IniSetting<bool>("OscillatorSynchronous", &OscillatorSynchronous, false));
    Add(IndexVector("Slope", &Slope, 4));
    Add(IndexVector("TimeConstant", &TimeConstant, 30));
    Add(IniSetting<bool>("OutputFilterSynchronous", &OutputFilterSynchronous, false));
    Add(Index("OutputAmpFastYMag", &OutputAmpFastYMag, 0, 2));
    const std::pair<const char*, std::vector<OffsetSetting>*> offsets[] = {{"XOffset", &XOffset},
                                                                           {"YOffset", &YOffset}};
    for (const auto& offset : offsets) {
        for (int i = 0; i < 2; ++i) {
            const std::string stem = offset.first + std::to_string(i);
            OffsetSetting& element = (*offset.second)[i];
            Add(IniSetting<bool, int>(stem + "Enable", &element.Enable, 0));
            Add(IniSetting<float, int>(stem + "Percent", &element.Percent, 0));
        }
    }
    Add(IndexVector("Channel", &Channel, 15));
    for (int i = 0; i < 2; ++i) {
        const std::string stem = "Eq" + std::to_string(i) + "_";
        EquationSetting& equation = Equation[i];
        Add(Index(stem + "A", &equation.A, 0, 17));
        Add(IniSetting<bool, int>(stem + "Sign", &equation.Sign, 0));
        Add(Index(stem + "B", &equation.B, 0, 17));
        Add(Index(stem + "C", &equation.C, 0, 17));
        Add(Index(stem + "D", &equation.D, 0, 17));
        Add(IniSetting<int>(stem + "C1", &equation.C1, 0));
        Add(IniSetting<int>(stem + "C2", &equation.C2, 0));
    }
    Add(IniSetting<float, double>("Amplitude", &Amplitude, 1.0));
    Add(IniSetting<float, double>("Frequency", &Frequency, 1000.0));
    Add(Index("Virtual", &Virtual, 0, 2));
    Add(virtualStart);
    Add(virtualStop);
    Add(IniSetting<float, double>("SweepStartFrequency", &SweepStartFrequency, 950.0));
    Add(IniSetting<float, double>("SweepStopFrequency", &SweepStopFrequency, 1050.0));
    Add(IniSetting<float, int>("SweepFrequencyStepIncrement", &SweepFrequencyStepIncrement, 1));
    Add(Index("SweepFrequencyStepType", &SweepFrequencyStepType, 0, 3));
    Add(IniSetting<float, double>("SweepStartAmplitude", &SweepStartAmplitude, 0.0));
    Add(IniSetting<float, double>("SweepStopAmplitude", &SweepStopAmplitude, 1.0));
    Add(IniSetting<float, double>("SweepAmplitudeStep", &SweepAmplitudeStep, 0.2));
    Add(IniSetting<float, double>("SweepStepRate", &SweepStepRate, 0.5));
    Add(Index("AuxInputTriggerMode", &AuxInputTriggerMode, 0, 15));
    Add(IniSetting<int>("Adc3Time", &Adc3Time, 100));
    Add(VectorSetting("Dac", &Dac));
    Add(VectorSetting("Digital", &Digital));
    Add(IniSetting<bool>("Backlight", &Backlight, true));
    Add(captureLength);
    Add(captureInterval);
    Add(captureMode);
    Add(IniSetting<std::string, const char*>("Kst", &Kst, "kst2.exe"));
    Add(IniSetting<bool>("PlotEnabled", &PlotEnabled, false));
    Add(IniSetting<std::string, const char*>("ExpName", &ExpName, "Test"));
    Add(IniSetting<int>("ExpIndex", &ExpIndex, 0));
    Add(IniSetting<bool>("BinaryTransfer", &BinaryTransfer, false));
    Add(IniSetting<bool>("CaptureX", &CaptureX, false));
    Add(IniSetting<bool>("CaptureY", &CaptureY, false));
    Add(IniSetting<bool>("CaptureMag", &CaptureMag, false));
    Add(IniSetting<bool>("CapturePhase", &CapturePhase, false));
    Add(VectorSetting("CaptureAdc", &CaptureAdc));
    Add(VectorSetting("CaptureDac", &CaptureDac));
    Add(IniSetting<bool>("CaptureNoise", &CaptureNoise, false));
    Add(IniSetting<bool>("CaptureRatio", &CaptureRatio, false));
    Add(IniSetting<bool>("CaptureLogRatio", &CaptureLogRatio, false));
    Add(IniSetting<bool>("CaptureEvent", &CaptureEvent, false));
    Add(IniSetting<bool>("CaptureRefOsc", &CaptureRefOsc, false));
    Add(IniSetting<bool>("CaptureX2", &CaptureX2, false));
    Add(IniSetting<bool>("CaptureY2", &CaptureY2, false));
    Add(IniSetting<bool>("CaptureMag2", &CaptureMag2, false));
    Add(IniSetting<bool>("CapturePhase2", &CapturePhase2, false));
    Add(IniSetting<unsigned, int>("Mask", &Mask, 1));
    Add(OptionalText("Host", &Host));
}

void ApplicationSettings::Load()
{
    const auto guard = Lock();
    IniSaver::Load();
}

bool ApplicationSettings::Save()
{
    const auto guard = Lock();
    return IniSaver::Save();
}

bool ApplicationSettings::SaveAs(const std::string& path)
{
    const auto guard = Lock();
    return IniSaver::SaveAs(path);
}

bool ApplicationSettings::LoadFrom(const std::string& path)
{
    const auto guard = Lock();
    return IniSaver::LoadFrom(path);
}

namespace {

bool IsTextKey(const std::string& key)
{
    for (const char* text : {"Kst", "ExpName", "Host"})
        if (strcasecmp(text, key.c_str()) == 0)
            return true;
    return false;
}

bool IsNumber(const std::string& text)
{
    bool integer = !text.empty();
    Vyr::ParseIntAutoBase(text, &integer);
    bool real = !text.empty();
    Vyr::ParseDouble(text, &real);
    return integer || real;
}

// Whether text is a decimal integer, nothing before or after it.
bool IsDecimalInteger(const std::string& text, long& value)
{
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size() || text.size() - i > 9)
        return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    value = std::stol(text);
    return true;
}

// Bytes that INI text of this program never holds: control characters (tab aside) and
// anything that is not UTF-8.
bool IsText(const std::string& line)
{
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return false;
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (length == 0 || c > 0xf4 || i + length > line.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A line as a reason may quote it: short, and printable.
std::string Quoted(const std::string& line)
{
    std::string shown = line.size() > 40 ? line.substr(0, 40) + "..." : line;
    return "\"" + shown + "\"";
}

// Feeds the lines of INI text to line with their numbers; LF, CR and CR LF end a line and
// a byte-order mark at the start is skipped, as the INI store reads them.
template <class F> void ForEachLine(std::istream& in, F line)
{
    std::string text;
    int number = 0;
    bool first = true;
    while (std::getline(in, text)) {
        if (first && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        first = false;
        std::size_t start = 0;
        for (std::size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1)
            line(++number, text.substr(start, cr - start));
        line(++number, start == 0 ? text : text.substr(start));
    }
}

/// At most this many dropped lines are named one by one; the rest are counted.
constexpr std::size_t NamedLines = 10;

} // namespace

int ApplicationSettings::IndexCount(const std::string& key) const
{
    for (const auto& setting : settings) {
        const auto* range = dynamic_cast<const IndexRange*>(setting.Get());
        const int items = range != nullptr ? range->ItemsFor(key) : -1;
        if (items > 0)
            return items;
    }
    return -1;
}

std::string ApplicationSettings::CheckValue(const std::string& key, std::string& value) const
{
    if (IsTextKey(key))
        return std::string();
    const std::string text = Vyr::Trim(value);
    // An empty value is a missing one: the setting keeps its default.
    if (text.empty())
        return std::string();
    if (const FieldRule* rule = FieldRules::ForKey(key)) {
        double number = 0;
        std::string why = FieldRules::Check(text, *rule, number);
        // The store reads an integer in its own base ("010" as 8): it gets the decimal
        // number the check took.
        if (why.empty() && rule->decimals < 0)
            value = FieldRules::Format(number, *rule);
        return why;
    }
    if (strcasecmp(key.c_str(), "Mask") == 0) {
        // Six bus bits: USB 1, TCPIP 2, GPIB 4, ASRL 8, PXI 16, VXI 32.
        long mask = 0;
        if (!IsDecimalInteger(text, mask))
            return key + ": \"" + text + "\" is not a number";
        if (mask < 0 || mask > 0x3f)
            return key + ": " + text + " is outside 0 to 63";
        return std::string();
    }
    const int count = IndexCount(key);
    if (count > 0) {
        long index = 0;
        if (!IsDecimalInteger(text, index))
            return key + ": \"" + text + "\" is not a number";
        if (index < 0 || index >= count)
            return key + ": " + text + " is outside 0 to " + std::to_string(count - 1);
        return std::string();
    }
    if (!IsNumber(text))
        return key + ": \"" + text + "\" is not a number";
    return std::string();
}

std::vector<ApplicationSettings::Entry>
ApplicationSettings::UsableEntries(std::istream& in, std::vector<std::string>& dropped,
                                   std::vector<Entry>& refused)
{
    // Every registered setting's key, in the sections the store keeps them.
    Vyr::IniMemory registered;
    IniSettingsStore::Save(registered);
    for (const char* key : OptionalTextKeys)
        registered.SetRaw(std::string(), key, "-");
    std::vector<Entry> usable;
    std::string section;
    bool knownSection = true;
    std::size_t droppedLines = 0;
    const auto drop = [&](int number, const std::string& why) {
        if (++droppedLines <= NamedLines)
            dropped.push_back("line " + std::to_string(number) + " " + why + "; dropped");
    };
    ForEachLine(in, [&](int number, const std::string& line) {
        if (line.empty())
            return;
        if (!IsText(line)) {
            drop(number, "holds bytes that are no text");
            return;
        }
        if (line[0] == '[') {
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos) {
                drop(number, Quoted(line) + " is no section header (no \"]\")");
                return;
            }
            section = line.substr(1, close - 1);
            knownSection = registered.HasSection(section);
            if (!knownSection)
                drop(number, Quoted(line) + " is no section of this program, nor its entries");
            return;
        }
        if (!knownSection)
            return;
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        // A line without "=" is a key with an empty value, as the store writes one.
        std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (!registered.HasKey(section, key)) {
            drop(number,
                 Quoted(line) + (equals == std::string::npos ? " is no setting (key=value)"
                                                             : " is no setting of this program"));
            return;
        }
        const std::string why = CheckValue(key, value);
        if (why.empty())
            usable.push_back(Entry{section, key, value, std::string()});
        else
            refused.push_back(Entry{section, key, value, why});
    });
    if (droppedLines > NamedLines)
        dropped.push_back(std::to_string(droppedLines - NamedLines) + " more lines dropped");
    return usable;
}

void ApplicationSettings::ReadChecked()
{
    std::ifstream in(File().path, std::ios::binary);
    if (!in.is_open())
        return;
    std::vector<Entry> refused;
    const std::vector<Entry> usable = UsableEntries(in, startupRefusals, refused);
    bool maskRefused = false;
    for (const Entry& e : refused) {
        // With no bus to search the amplifier is not found: the buses this program reaches.
        if (strcasecmp(e.key.c_str(), "Mask") == 0) {
            startupRefusals.push_back(e.why + "; USB, TCPIP and ASRL are searched instead");
            maskRefused = true;
            continue;
        }
        startupRefusals.push_back(e.why + "; the default is used");
    }
    // The store holds only what the checks let through: nothing else is written back.
    File().Clear();
    for (const Entry& e : usable)
        File().SetRaw(e.section, e.key, e.value);
    if (maskRefused)
        File().SetRaw(std::string(), "Mask", std::to_string(FallbackMask));
}

ApplicationSettings::LoadedFile ApplicationSettings::LoadUsableFrom(const std::string& path)
{
    const auto guard = Lock();
    LoadedFile loaded;
    const auto systemReason = [] {
        return errno != 0 ? std::string(std::strerror(errno)) : std::string("it could not be read");
    };
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        loaded.why = systemReason();
        return loaded;
    }
    std::vector<Entry> unusable;
    std::vector<Entry> usable = UsableEntries(in, loaded.refused, unusable);
    if (in.bad()) {
        loaded.why = systemReason();
        loaded.refused.clear();
        return loaded;
    }
    loaded.read = true;
    // An entry without a value names no value: the setting keeps its own.
    const auto valueless = [](const Entry& e) {
        return !IsTextKey(e.key) && Vyr::Trim(e.value).empty();
    };
    for (auto it = usable.begin(); it != usable.end();) {
        if (valueless(*it)) {
            unusable.push_back(Entry{it->section, it->key, it->value, it->key + ": no value"});
            it = usable.erase(it);
        } else {
            ++it;
        }
    }
    if (!unusable.empty()) {
        // Every setting's present text, in the forms and places the store keeps them.
        Vyr::IniMemory present;
        IniSettingsStore::Save(present);
        for (const Entry& e : unusable)
            loaded.refused.push_back(e.why + "; kept " +
                                     present.GetRaw(e.section, e.key, std::string()));
    }
    for (const Entry& e : usable) {
        const Member* member = Find(e.section, e.key);
        if (member == nullptr)
            continue;
        member->set(e.value);
        if (std::find(loaded.members.begin(), loaded.members.end(), member->address) ==
            loaded.members.end())
            loaded.members.push_back(member->address);
    }
    return loaded;
}

ApplicationSettings::PollReadings ApplicationSettings::Readings() const
{
    const auto guard = Lock();
    return readings;
}

void ApplicationSettings::SetReadings(const PollReadings& next)
{
    const auto guard = Lock();
    readings = next;
}
