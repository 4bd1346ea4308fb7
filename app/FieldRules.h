// What the window's numeric fields and a loaded configuration may hold: the amplifier's
// range of each value, the decimals its field shows, and the check that refuses a text
// that is no number, or a number outside the range, with the reason in words.
//
//     double v = 0;
//     const std::string why = FieldRules::Check("abc", FieldRules::OscillatorFrequency, v);
//     // why: "Oscillator frequency: \"abc\" is not a number"
//
// Plain values and pure functions; any thread.
#pragma once

#include <string>

struct FieldRule
{
    const char* label;
    double min;
    double max;
    /// Decimals the field shows; -1 for an integer field.
    int decimals;
};

namespace FieldRules {

extern const FieldRule OscillatorFrequency;
extern const FieldRule OscillatorAmplitude;
extern const FieldRule VirtualStartFrequency;
extern const FieldRule VirtualStopFrequency;
extern const FieldRule SweepStartFrequency;
extern const FieldRule SweepStopFrequency;
extern const FieldRule SweepFrequencyStep;
extern const FieldRule SweepStartAmplitude;
extern const FieldRule SweepStopAmplitude;
extern const FieldRule SweepAmplitudeStep;
extern const FieldRule SweepStepRate;
extern const FieldRule Dac;
extern const FieldRule Offset;
extern const FieldRule Adc3Time;
extern const FieldRule EquationConstant;
extern const FieldRule CaptureLength;
extern const FieldRule CaptureInterval;

/// "" when text is a number (an integer in its own base for an integer rule, else a
/// decimal number; text after the number is ignored, as everywhere in the framework)
/// within the rule's range, value then holding it; otherwise the reason, value untouched.
std::string Check(const std::string& text, const FieldRule& rule, double& value);

/// The value as its field shows it.
std::string Format(double value, const FieldRule& rule);

/// The rule of a settings key ("Frequency", "DacField2", "Eq1_C1", ...); null for keys
/// that hold no such field's value.
const FieldRule* ForKey(const std::string& key);

} // namespace FieldRules
