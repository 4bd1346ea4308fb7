/*
 * Ties the members of the settings record to keys of an INI store and moves values between the two
 * under one recursive lock. Construction runs in a fixed order: Register builds the list of
 * settings with their defaults, ReadChecked filters the file's text against it, and Load then
 * fills the members. While registering, Add also notes each member's address, its key and a setter
 * for it alone, which MemberOf and KeyOf search in either direction. Settings that hold combo box
 * indexes carry an item count, which IndexCount finds through a second base class. The poll
 * readings share the lock but have no INI key.
 */
#include "app/ApplicationSettings.h"

#include <string>
#include <strings.h>
#include <tuple>
#include <type_traits>
#include <utility>

using Vyr::IniSetting;

namespace {

// Takes the default from the member at the moment of the call, so it must run before anything is
// loaded; after a load, the loaded values would become the defaults. For TimeConstant the default
// is {10, 10}, from its initializer.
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
        // The branch is chosen at compile time because value points to a plain int here, and
        // value->size() in the other branch would not compile for it.
        if constexpr (std::is_same<T, int>::value) {
            return strcasecmp(this->key.c_str(), key.c_str()) == 0 ? items : -1;
        } else {
            // Each element answers to its own key, and all of them share one item count.
            for (std::size_t i = 0; i < this->value->size(); ++i)
                if (strcasecmp(this->ElementKey(i).c_str(), key.c_str()) == 0)
                    return items;
            return -1;
        }
    }

    // A copy made through the interface has to stay an IndexSetting; a copy of the IniSetting part
    // alone would fail the dynamic_cast in IndexCount and its item count would be lost.
    Vyr::IIniSaveable* Clone() const override { return new IndexSetting(*this); }

private:
    int items;
};

IndexSetting<int> Index(const std::string& key, int* member, int defaultValue, int items)
{
    return IndexSetting<int>(IniSetting<int>(key, member, defaultValue), items);
}

// The count bounds each element separately: Sensitivity has 27 items, so an element ranges from 0
// to 26, and its default {26, 26} picks the last item.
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
        // Clearing the text must also take away a value stored earlier, or the next Load would
        // bring the old text back.
        if (value->empty())
            store.RemoveKey(std::string(), key);
        else
            store.SetRaw(std::string(), key, *value);
    }
    // An absent key reads as empty text, which is the state Save expresses by removing the key, so
    // an empty value survives a round trip.
    void Load(Vyr::IniProtocol& store) const override
    {
        *value = store.GetRaw(std::string(), key, std::string());
    }
    Vyr::IIniSaveable* Clone() const override { return new OptionalText(*this); }

    std::string key;
    // Not owned: it points into the record, which must outlive this setting and its copies.
    std::string* value;
};

} // namespace

ApplicationSettings::ApplicationSettings(ApplicationIo* owner)
    : Vyr::IniSaver(DefaultFileName(), true, true), Owner(owner)
{
    // Must come first: the check of the file needs the registered keys to tell settings from
    // unknown entries, and Load needs both the settings and the checked text.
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
    // Done in the body because the members still exist here; they are destroyed before the base
    // class's destructor runs.
    Save();
}

namespace {

using SetFromText = std::function<void(const std::string& text)>;

// The members a setting holds, each with its key and how an entry's text sets it alone:
// note(section, key, member, set).
template <class T, class U, class Note> void EachMember(const IniSetting<T, U>& setting, Note note)
{
    // The setter outlives the setting passed in, often a temporary of Register, so it captures a
    // copy. Loading from a store that holds one entry gives the text the same conversion as a load
    // from file.
    const IniSetting<T, U> one = setting;
    note(setting.section, setting.key, setting.value, SetFromText([one](const std::string& text) {
             Vyr::IniMemory store;
             store.SetRaw(one.section, one.key, text);
             one.Load(store);
         }));
}

// Chosen over the general overload for vectors because it is more specialized. An IndexSetting
// argument matches through its IniSetting base. The noted element addresses stay valid as long as
// the vector is not resized.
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
                 // The one-entry store lacks the other elements' keys, so Load gave those their
                 // defaults. With Slope at {3, 2}, default {1, 1}, setting element 0 to "0" loads
                 // {0, 1}, and this loop puts the 2 back: {0, 2}.
                 for (std::size_t k = 0; k < before.size(); ++k)
                     if (k != i)
                         (*all.value)[k] = before[k];
             }));
}

// Text needs no conversion, so the setter assigns it directly. The empty section matches the one
// Save and Load use.
template <class Note> void EachMember(const OptionalText& setting, Note note)
{
    std::string* value = setting.value;
    note(std::string(), setting.key, value,
         SetFromText([value](const std::string& text) { *value = text; }));
}

} // namespace

// The EachMember overload is picked by the setting's static type, so this takes the concrete
// setting and not the IIniSaveable interface.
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
    // Section and key must both match. A returned pointer refers into members and stays valid
    // until another entry is added, which happens during Register.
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

// Compares addresses alone, so a structure's address finds its first field: that of Equation[0]
// gives "Eq0_A".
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

    // Scalar defaults are the arguments given here, and Load applies them over the header's
    // initializers when a key is absent: Kst starts empty but becomes "kst2.exe". Vector defaults
    // are the members' own initial content.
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
    // The fields differ in type, so each is registered as a scalar setting, with keys such as
    // "XOffset0Enable" and "YOffset1Percent". The bound of 2 must match the sizes of XOffset and
    // YOffset.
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
        // Gives keys from "Eq0_A" to "Eq1_C2". A, B, C and D are indexes of 17 items, 0 to 16,
        // while C1 and C2 are plain integers without an item count.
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
    // Held for the whole pass, so a thread that takes Lock() can't see some members loaded and
    // others still old. The mutex is recursive, so a caller already holding it can call this
    // without blocking itself.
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
    // Covers reading the file as well as setting the members, so other threads wait for the lock
    // until both are done.
    const auto guard = Lock();
    return IniSaver::LoadFrom(path);
}

// Looks at the key without a section and returns the first match. A setting registered twice is
// harmless, as both carry the same count: "capturerecordmode" gives 4, while "Poll" gives -1.
int ApplicationSettings::IndexCount(const std::string& key) const
{
    for (const auto& setting : settings) {
        // Settings without the IndexRange base, such as plain numbers and OptionalText, give null
        // here and are passed over.
        const auto* range = dynamic_cast<const IndexRange*>(setting.Get());
        const int items = range != nullptr ? range->ItemsFor(key) : -1;
        if (items > 0)
            return items;
    }
    return -1;
}

ApplicationSettings::PollReadings ApplicationSettings::Readings() const
{
    const auto guard = Lock();
    // The returned copy is made before the guard is released, so the caller gets the values of one
    // poll and can use them without the lock.
    return readings;
}

void ApplicationSettings::SetReadings(const PollReadings& next)
{
    const auto guard = Lock();
    // Assigned as a whole under the lock, so a copy taken by Readings can't mix values of two
    // polls.
    readings = next;
}
