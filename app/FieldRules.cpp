#include "app/FieldRules.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <cmath>
#include <strings.h>

namespace FieldRules {

// The amplifier's ranges.
const FieldRule OscillatorFrequency{"Oscillator frequency", 0.0, 250e3, 3};
const FieldRule OscillatorAmplitude{"Oscillator amplitude", 0.0, 5.0, 6};
const FieldRule VirtualStartFrequency{"Virtual reference start frequency", 0.0, 250e3, 3};
const FieldRule VirtualStopFrequency{"Virtual reference stop frequency", 0.0, 250e3, 3};
const FieldRule SweepStartFrequency{"Sweep start frequency", 0.0, 250e3, 3};
const FieldRule SweepStopFrequency{"Sweep stop frequency", 0.0, 250e3, 3};
const FieldRule SweepFrequencyStep{"Sweep frequency step", 0.0, 250e3, 3};
const FieldRule SweepStartAmplitude{"Sweep start amplitude", 0.0, 5.0, 6};
const FieldRule SweepStopAmplitude{"Sweep stop amplitude", 0.0, 5.0, 6};
const FieldRule SweepAmplitudeStep{"Sweep amplitude step", 0.0, 5.0, 6};
const FieldRule SweepStepRate{"Sweep step rate", 0.001, 1000.0, 3};
const FieldRule Dac{"DAC output", -12.0, 12.0, 3};
const FieldRule Offset{"Offset", -300.0, 300.0, 2};
const FieldRule Adc3Time{"ADC3 integration time", 1, 100000, -1};
const FieldRule EquationConstant{"Equation constant", -100000, 100000, -1};
const FieldRule CaptureLength{"Capture length", 1, 32768, -1};
const FieldRule CaptureInterval{"Capture interval", 5, 1000000000, -1};

std::string Check(const std::string& text, const FieldRule& rule, double& value)
{
    const std::string trimmed = Vyr::Trim(text);
    bool ok = !trimmed.empty();
    const double parsed = rule.decimals < 0 ? double(Vyr::ParseIntAutoBase(trimmed, &ok))
                                            : Vyr::ParseDouble(trimmed, &ok);
    if (!ok || !std::isfinite(parsed))
        return std::string(rule.label) + ": \"" + trimmed + "\" is not a number";
    if (parsed < rule.min || parsed > rule.max)
        return std::string(rule.label) + ": " + trimmed + " is outside " +
               Vyr::FormatDouble(rule.min, 10) + " to " + Vyr::FormatDouble(rule.max, 10);
    value = parsed;
    return std::string();
}

std::string Format(double value, const FieldRule& rule)
{
    if (rule.decimals < 0)
        return Vyr::IntToText(static_cast<int>(std::lround(value)), 10);
    return Vyr::DoubleToText(value, rule.decimals, true);
}

const FieldRule* ForKey(const std::string& key)
{
    static const struct
    {
        const char* key;
        const FieldRule* rule;
    } keys[] = {{"Frequency", &OscillatorFrequency},
                {"Amplitude", &OscillatorAmplitude},
                {"VirtualStartFrequency", &VirtualStartFrequency},
                {"VirtualStopFrequency", &VirtualStopFrequency},
                {"SweepStartFrequency", &SweepStartFrequency},
                {"SweepStopFrequency", &SweepStopFrequency},
                {"SweepFrequencyStepIncrement", &SweepFrequencyStep},
                {"SweepStartAmplitude", &SweepStartAmplitude},
                {"SweepStopAmplitude", &SweepStopAmplitude},
                {"SweepAmplitudeStep", &SweepAmplitudeStep},
                {"SweepStepRate", &SweepStepRate},
                {"DacField0", &Dac},
                {"DacField1", &Dac},
                {"DacField2", &Dac},
                {"DacField3", &Dac},
                {"XOffset0Percent", &Offset},
                {"XOffset1Percent", &Offset},
                {"YOffset0Percent", &Offset},
                {"YOffset1Percent", &Offset},
                {"Adc3Time", &Adc3Time},
                {"Eq0_C1", &EquationConstant},
                {"Eq0_C2", &EquationConstant},
                {"Eq1_C1", &EquationConstant},
                {"Eq1_C2", &EquationConstant},
                {"CaptureRecordLength", &CaptureLength},
                {"CaptureRecordInterval", &CaptureInterval}};
    for (const auto& k : keys)
        if (strcasecmp(k.key, key.c_str()) == 0)
            return k.rule;
    return nullptr;
}

} // namespace FieldRules
