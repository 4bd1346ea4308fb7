// The application's settings record: every persisted setting, kept in "Settings.ini"
// beside the executable, plus the run-time readings of the latest poll.
//
// Built by the application core (its owner) before the main window binds its widgets:
// the constructor reads "Settings.ini", registers every setting and loads them, a missing
// file or key giving the defaults; the destructor stores every setting and writes the
// file. Configuration files and each experiment's "Config.ini" are written by `SaveAs`
// and loaded by `LoadUsableFrom` (ApplicationSettingsFiles.cpp, with the checks of the
// start-up read). Vector members keep their sizes for the record's whole
// life, so pointers to their elements (widget bindings) stay valid.
//
// Threads. The GUI thread owns the record. Any other thread that reads or writes a member
// (the driver's support thread loading a configuration or storing the instrument's state)
// holds `Lock()` for the whole access, and the GUI thread holds it around its own accesses
// that can overlap such a job (widget passes, stores of user changes while a job runs).
// `Load`, `Save`, `SaveAs`, `LoadFrom` and `LoadUsableFrom` take the lock themselves. The
// poll readings are handed over as a whole: the poll thread fills a `PollReadings` and
// calls `SetReadings`, the GUI thread takes a copy with `Readings()` after the poll's
// notification arrives.
#pragma once

#include "framework/settings/IniSettingsStore.h"

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

class ApplicationIo;

class ApplicationSettings : public Vyr::IniSaver
{
public:
    struct OffsetSetting
    {
        bool Enable = false;
        float Percent = 0;
    };

    struct EquationSetting
    {
        int A = 0;
        bool Sign = false; // true for plus
        int B = 0;
        int C = 0;
        int D = 0;
        int C1 = 0;
        int C2 = 0;
    };

    /// The run-time values of one poll; NaN (a display text "") for a reading the amplifier
    /// gave no number for.
    struct PollReadings
    {
        std::vector<std::string> DisplayText = std::vector<std::string>(2);
        float MeasuredX = 0;
        float MeasuredY = 0;
        float NoiseBandwidth = 0;
        float NoiseDensity = 0;
        float MeasuredPhase = 0;
        std::vector<float> AdcVolts = std::vector<float>(3, 0.0f);
        float OscillatorAmplitudeReading = 0;
        float OscillatorFrequencyReading = 0;
        float ReferenceFrequencyReading = 0;
    };

    /// Reads and loads "Settings.ini" beside the executable.
    explicit ApplicationSettings(ApplicationIo* owner);
    /// The same over the INI file at `path` (tests and tools).
    ApplicationSettings(ApplicationIo* owner, const std::string& path);
    /// Stores every setting and writes the file.
    ~ApplicationSettings() override;

    /// Guards every member against concurrent access (see the file comment). Recursive.
    std::unique_lock<std::recursive_mutex> Lock() const
    {
        return std::unique_lock<std::recursive_mutex>(mutex);
    }

    void Load();
    bool Save();
    bool SaveAs(const std::string& path);
    bool LoadFrom(const std::string& path);

    /// What a configuration file gave the record (LoadUsableFrom).
    struct LoadedFile
    {
        /// Whether the file was opened and read; when not, why holds the system's reason.
        bool read = false;
        std::string why;
        /// One reason per refused entry, and per dropped line (the first ten).
        std::vector<std::string> refused;
        /// The members the file's usable entries set (MemberOf), in the file's order, once.
        std::vector<const void*> members;
    };
    /// A configuration file merged over the record as it stands: each usable entry sets the
    /// one member its key names, and every member the file does not name keeps its value
    /// (the file store's text, which may be older, plays no part). Dropped: lines that are
    /// no entry of the INI text (no "=" and no setting's name, a "[" without "]", bytes
    /// that are no text) and entries of keys or sections that are no setting of this
    /// program. Refused: a numeric setting without a value or whose text is no number, a
    /// field's value outside the amplifier's range (FieldRules), an index outside its combo
    /// box's items (IndexCount); the setting keeps its value. A file that cannot be read
    /// changes nothing.
    LoadedFile LoadUsableFrom(const std::string& path);

    /// The member (a scalar member, an element of a vector member, or a field of one) the
    /// setting of key in section holds, as the file store names it (ASCII case ignored);
    /// null for no setting's key.
    const void* MemberOf(const std::string& section, const std::string& key) const;
    /// The key of the setting that holds member (a vector's element key, "SlopeField1");
    /// empty for a member no setting holds.
    std::string KeyOf(const void* member) const;

    /// What the constructor's read of the settings file dropped or refused, with the checks
    /// of LoadUsableFrom (but a key without a value, which gives the default); a refused
    /// setting has its default. Empty for a clean file.
    const std::vector<std::string>& StartupRefusals() const { return startupRefusals; }

    /// The number of items of the combo box whose index the setting of key holds, as its
    /// registration gives it; -1 for a key that holds no such index.
    int IndexCount(const std::string& key) const;
    /// "" when value is usable for the setting of key; otherwise the reason. An integer
    /// field's value is rewritten as the plain decimal number it was read as.
    std::string CheckValue(const std::string& key, std::string& value) const;

    /// A copy of the latest poll's readings, taken under the lock.
    PollReadings Readings() const;
    /// Replaces the poll readings in one locked step.
    void SetReadings(const PollReadings& next);

    ApplicationIo* Owner;

    bool Poll = true;
    std::vector<int> ToDisplay{5, 13};
    int HighImpedance = 0;
    int VoltageMode = 0;
    int Floating = 1;
    std::vector<int> Sensitivity{26, 26};
    int CurrentMode = 0;
    int Dc = 0;
    bool AutomaticGain = false;
    int AcGain = 0;
    int LineFilterType = 0;
    bool LineFilter50Hz = false;
    int VectorVoltmeter = 0;
    int ReferenceMode = 0;
    int ReferenceSource = 0;
    std::vector<float> ReferencePhase{0, 0};
    std::vector<int> Harmonic{0, 0};
    bool OscillatorSynchronous = false;
    std::vector<int> Slope{1, 1};
    std::vector<int> TimeConstant{10, 10};
    bool OutputFilterSynchronous = false;
    int OutputAmpFastYMag = 0;
    std::vector<OffsetSetting> XOffset = std::vector<OffsetSetting>(2);
    std::vector<OffsetSetting> YOffset = std::vector<OffsetSetting>(2);
    std::vector<int> Channel{0, 0};
    std::vector<EquationSetting> Equation = std::vector<EquationSetting>(2);
    float Amplitude = 1;
    float Frequency = 1000;
    int Virtual = 0;
    float VirtualStartFrequency = 998;
    float VirtualStopFrequency = 1002;
    float SweepStartFrequency = 950;
    float SweepStopFrequency = 1050;
    float SweepFrequencyStepIncrement = 1;
    int SweepFrequencyStepType = 3;
    float SweepStartAmplitude = 0;
    float SweepStopAmplitude = 1;
    float SweepAmplitudeStep = 0.2f;
    float SweepStepRate = 0.5f;
    int AuxInputTriggerMode = 0;
    int Adc3Time = 100;
    std::vector<float> Dac{0, 0, 0, 0};
    std::vector<char> Digital = std::vector<char>(8, 0);
    bool Backlight = true;
    int CaptureRecordLength = 150;
    int CaptureRecordInterval = 50;
    int CaptureRecordMode = 0;
    std::string Kst;
    bool PlotEnabled = false;
    std::string ExpName;
    int ExpIndex = 0;
    bool BinaryTransfer = false;
    bool CaptureX = false;
    bool CaptureY = false;
    bool CaptureMag = false;
    bool CapturePhase = false;
    std::vector<char> CaptureAdc = std::vector<char>(3, 0);
    std::vector<char> CaptureDac = std::vector<char>(2, 0);
    bool CaptureNoise = false;
    bool CaptureRatio = false;
    bool CaptureLogRatio = false;
    bool CaptureEvent = false;
    bool CaptureRefOsc = false;
    bool CaptureX2 = false;
    bool CaptureY2 = false;
    bool CaptureMag2 = false;
    bool CapturePhase2 = false;

    // Run-time values, never persisted (the poll's readings are `Readings()`).
    std::string Model;
    std::string Firmware;

    /// Discovery bus mask (bits USB, TCPIP, GPIB, ASRL, PXI, VXI) and VISA server host.
    /// An empty host is not written (a line without "=" would be no entry).
    unsigned Mask = 1;
    std::string Host;
    /// The buses searched when "Settings.ini" holds a Mask that is no bus mask: those this
    /// program reaches (USB, TCPIP, ASRL).
    static constexpr unsigned FallbackMask = 0x01 | 0x02 | 0x08;

private:
    void Register();
    /// The keys of the OptionalText settings: settings of this program even when absent.
    static constexpr const char* OptionalTextKeys[] = {"Host"};
    /// The store's Add, noting the members the setting holds under their keys (MemberOf).
    template <class Setting> void Add(const Setting& setting);

    /// One key of the store and the member it holds; set gives the member the value of an
    /// entry's text as the setting's Load reads it, and nothing else.
    struct Member
    {
        std::string section, key;
        const void* address;
        std::function<void(const std::string& text)> set;
    };
    std::vector<Member> members;
    const Member* Find(const std::string& section, const std::string& key) const;

    /// The latest poll's, under the lock.
    PollReadings readings;

    struct Entry
    {
        std::string section, key, value, why;
    };
    /// The entries of INI text that name a setting and hold a value it can use; the lines
    /// dropped and the entries refused (with why) go to the other two.
    std::vector<Entry> UsableEntries(std::istream& in, std::vector<std::string>& dropped,
                                     std::vector<Entry>& refused);
    /// Replaces the file store's content, as the constructor read it, by what
    /// UsableEntries lets through, noting the rest in startupRefusals.
    void ReadChecked();

    std::vector<std::string> startupRefusals;

    mutable std::recursive_mutex mutex;
};
