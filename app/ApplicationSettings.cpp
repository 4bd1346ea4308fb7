#include "app/ApplicationSettings.h"

#include "app/FieldRules.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <fstream>
#include <string>
#include <strings.h>
#include <tuple>
#include <utility>

using Vyr::IniSetting;

namespace {

template <class T>
IniSetting<std::vector<T>> VectorSetting(const std::string& key, std::vector<T>* member)
{
    // The member's initial content is the default; the key names its section.
    return IniSetting<std::vector<T>>(key, key, member, *member);
}

} // namespace

ApplicationSettings::ApplicationSettings(ApplicationIo* owner)
    : Vyr::IniSaver(DefaultFileName(), true, true), Owner(owner)
{
    Register();
    Load();
}

ApplicationSettings::ApplicationSettings(ApplicationIo* owner, const std::string& path)
    : Vyr::IniSaver(path, false, true), Owner(owner)
{
    Register();
    Load();
}

ApplicationSettings::~ApplicationSettings()
{
    Save();
}

void ApplicationSettings::Register()
{
    Add(IniSetting<bool>("Poll", &Poll, true));
    Add(VectorSetting("ToDisplay", &ToDisplay));
    Add(IniSetting<int>("ReferenceMode", &ReferenceMode, 0));
    Add(IniSetting<float, double>("VirtualStartFrequency", &VirtualStartFrequency, 998.0));
    Add(IniSetting<float, double>("VirtualStopFrequency", &VirtualStopFrequency, 1002.0));
    Add(IniSetting<int>("CaptureRecordLength", &CaptureRecordLength, 150));
    Add(IniSetting<int>("CaptureRecordInterval", &CaptureRecordInterval, 50));
    Add(IniSetting<int>("CaptureRecordMode", &CaptureRecordMode, 0));
    Add(IniSetting<int>("HighImpedance", &HighImpedance, 0));
    Add(IniSetting<int>("VoltageMode", &VoltageMode, 0));
    Add(IniSetting<int>("Floating", &Floating, 1));
    Add(VectorSetting("Sensitivity", &Sensitivity));
    Add(IniSetting<int>("CurrentMode", &CurrentMode, 0));
    Add(IniSetting<int>("Dc", &Dc, 0));
    Add(IniSetting<bool>("AutomaticGain", &AutomaticGain, false));
    Add(IniSetting<int>("AcGain", &AcGain, 0));
    Add(IniSetting<int>("LineFilterType", &LineFilterType, 0));
    Add(IniSetting<bool, int>("LineFilter50Hz", &LineFilter50Hz, 0));
    Add(IniSetting<int>("VectorVoltmeter", &VectorVoltmeter, 0));
    Add(IniSetting<int>("ReferenceSource", &ReferenceSource, 0));
    Add(VectorSetting("ReferencePhase", &ReferencePhase));
    Add(VectorSetting("Harmonic", &Harmonic));
    Add(IniSetting<bool>("OscillatorSynchronous", &OscillatorSynchronous, false));
    Add(VectorSetting("Slope", &Slope));
    Add(VectorSetting("TimeConstant", &TimeConstant));
    Add(IniSetting<bool>("OutputFilterSynchronous", &OutputFilterSynchronous, false));
    Add(IniSetting<int>("OutputAmpFastYMag", &OutputAmpFastYMag, 0));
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
    Add(VectorSetting("Channel", &Channel));
    for (int i = 0; i < 2; ++i) {
        const std::string stem = "Eq" + std::to_string(i) + "_";
        EquationSetting& equation = Equation[i];
        Add(IniSetting<int>(stem + "A", &equation.A, 0));
        Add(IniSetting<bool, int>(stem + "Sign", &equation.Sign, 0));
        Add(IniSetting<int>(stem + "B", &equation.B, 0));
        Add(IniSetting<int>(stem + "C", &equation.C, 0));
        Add(IniSetting<int>(stem + "D", &equation.D, 0));
        Add(IniSetting<int>(stem + "C1", &equation.C1, 0));
        Add(IniSetting<int>(stem + "C2", &equation.C2, 0));
    }
    Add(IniSetting<float, double>("Amplitude", &Amplitude, 1.0));
    Add(IniSetting<float, double>("Frequency", &Frequency, 1000.0));
    Add(IniSetting<int>("Virtual", &Virtual, 0));
    Add(IniSetting<float, double>("VirtualStartFrequency", &VirtualStartFrequency, 998.0));
    Add(IniSetting<float, double>("VirtualStopFrequency", &VirtualStopFrequency, 1002.0));
    Add(IniSetting<float, double>("SweepStartFrequency", &SweepStartFrequency, 950.0));
    Add(IniSetting<float, double>("SweepStopFrequency", &SweepStopFrequency, 1050.0));
    Add(IniSetting<float, int>("SweepFrequencyStepIncrement", &SweepFrequencyStepIncrement, 1));
    Add(IniSetting<int>("SweepFrequencyStepType", &SweepFrequencyStepType, 0));
    Add(IniSetting<float, double>("SweepStartAmplitude", &SweepStartAmplitude, 0.0));
    Add(IniSetting<float, double>("SweepStopAmplitude", &SweepStopAmplitude, 1.0));
    Add(IniSetting<float, double>("SweepAmplitudeStep", &SweepAmplitudeStep, 0.2));
    Add(IniSetting<float, double>("SweepStepRate", &SweepStepRate, 0.5));
    Add(IniSetting<int>("AuxInputTriggerMode", &AuxInputTriggerMode, 0));
    Add(IniSetting<int>("Adc3Time", &Adc3Time, 100));
    Add(VectorSetting("Dac", &Dac));
    Add(VectorSetting("Digital", &Digital));
    Add(IniSetting<bool>("Backlight", &Backlight, true));
    Add(IniSetting<int>("CaptureRecordLength", &CaptureRecordLength, 150));
    Add(IniSetting<int>("CaptureRecordInterval", &CaptureRecordInterval, 50));
    Add(IniSetting<int>("CaptureRecordMode", &CaptureRecordMode, 0));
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
    Add(IniSetting<std::string, const char*>("Host", &Host, ""));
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

} // namespace

bool ApplicationSettings::LoadUsableFrom(const std::string& path, std::vector<std::string>& refused)
{
    const auto guard = Lock();
    Vyr::IniMemory file;
    {
        std::ifstream in(path);
        if (in.is_open())
            file.Read(in);
    }
    // Every setting's present text, in the forms and places the store keeps them.
    Vyr::IniMemory present;
    IniSettingsStore::Save(present);
    std::vector<std::tuple<std::string, std::string, std::string>> kept;
    for (const auto& section : file.Sections()) {
        for (const auto& entry : section.second) {
            const std::string& key = entry.first;
            if (!present.HasKey(section.first, key) || IsTextKey(key))
                continue;
            const std::string text = Vyr::Trim(entry.second);
            std::string why;
            if (const FieldRule* rule = FieldRules::ForKey(key)) {
                double value = 0;
                why = FieldRules::Check(text, *rule, value);
                // The store reads an integer in its own base ("010" as 8): it gets the
                // decimal number the check took.
                if (why.empty() && rule->decimals < 0)
                    kept.emplace_back(section.first, key, FieldRules::Format(value, *rule));
            } else if (!IsNumber(text)) {
                why = key + ": \"" + text + "\" is not a number";
            }
            if (why.empty())
                continue;
            const std::string old = present.GetRaw(section.first, key, std::string());
            refused.push_back(why + "; kept " + old);
            kept.emplace_back(section.first, key, old);
        }
    }
    const bool read = IniSaver::LoadFrom(path);
    if (!kept.empty()) {
        for (const auto& k : kept)
            File().SetRaw(std::get<0>(k), std::get<1>(k), std::get<2>(k));
        IniSaver::Load();
    }
    return read;
}

ApplicationSettings::PollReadings ApplicationSettings::Readings() const
{
    const auto guard = Lock();
    PollReadings readings;
    readings.DisplayText = DisplayText;
    readings.MeasuredX = MeasuredX;
    readings.MeasuredY = MeasuredY;
    readings.NoiseBandwidth = NoiseBandwidth;
    readings.NoiseDensity = NoiseDensity;
    readings.MeasuredPhase = MeasuredPhase;
    readings.AdcVolts = AdcVolts;
    readings.OscillatorAmplitudeReading = OscillatorAmplitudeReading;
    readings.OscillatorFrequencyReading = OscillatorFrequencyReading;
    readings.ReferenceFrequencyReading = ReferenceFrequencyReading;
    return readings;
}

void ApplicationSettings::SetReadings(const PollReadings& readings)
{
    const auto guard = Lock();
    // Element-wise, so the vectors keep their sizes (and bound element pointers stay valid).
    for (std::size_t i = 0; i < DisplayText.size() && i < readings.DisplayText.size(); ++i)
        DisplayText[i] = readings.DisplayText[i];
    MeasuredX = readings.MeasuredX;
    MeasuredY = readings.MeasuredY;
    NoiseBandwidth = readings.NoiseBandwidth;
    NoiseDensity = readings.NoiseDensity;
    MeasuredPhase = readings.MeasuredPhase;
    for (std::size_t i = 0; i < AdcVolts.size() && i < readings.AdcVolts.size(); ++i)
        AdcVolts[i] = readings.AdcVolts[i];
    OscillatorAmplitudeReading = readings.OscillatorAmplitudeReading;
    OscillatorFrequencyReading = readings.OscillatorFrequencyReading;
    ReferenceFrequencyReading = readings.ReferenceFrequencyReading;
}
