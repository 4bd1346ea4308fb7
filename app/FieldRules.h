// What the window's numeric fields and a loaded configuration may hold: the amplifier's
// range of each value, the decimals its field shows, and the check that refuses a text
// that is not one number of the field's kind, or a number outside the range, with the
// reason in words.
//
//     double v = 0;
//     const std::string why = FieldRules::Check("10k", FieldRules::OscillatorFrequency, v);
//     // why: "Oscillator frequency: \"10k\" is not a number (\"k\" after 10)"
//
// A text is taken only whole: one decimal number with an optional sign, fraction and
// exponent, white space around it ignored. No octal ("010" is ten), no hexadecimal, no
// units or other trailing text, and no comma: the decimal sign is a point, and a comma is
// refused with that reason. An integer field takes digits only ("1e3" and "1.5" are
// refused, each with its reason).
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

/// "" when the whole text is one number of the rule's kind, value then holding it; the
/// range is not checked. Otherwise the reason (label first), value untouched.
std::string Parse(const std::string& text, const FieldRule& rule, double& value);

/// Parse, and the rule's range: "" when the number lies within it, value then holding
/// it; otherwise the reason, value untouched.
std::string Check(const std::string& text, const FieldRule& rule, double& value);

/// The value as its field shows it.
std::string Format(double value, const FieldRule& rule);

/// The rule of a settings key ("Frequency", "DacField2", "Eq1_C1", ...); null for keys
/// that hold no such field's value.
const FieldRule* ForKey(const std::string& key);

} // namespace FieldRules
