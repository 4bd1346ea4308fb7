/*
 * Decides whether a text is one decimal number that a setting accepts, and writes a number back in
 * that setting's form. ForKey finds the rule for a settings key, and Check runs a text through
 * Parse and then through the rule's range. Parse measures the text with NumberLength before the
 * framework converts it, so trailing characters are refused, not ignored. Each refusal comes back
 * as a message that starts with the rule's label; an empty message means accepted, and only then
 * is the caller's value written.
 */
#include "app/FieldRules.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <cmath>
#include <cstddef>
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
// One rule serves DacField0 to DacField3, so a refusal names the label but not which of the four
// fields it was.
const FieldRule Dac{"DAC output", -12.0, 12.0, 3};
const FieldRule Offset{"Offset", -300.0, 300.0, 2};
// Negative decimals mark a whole-number setting: Parse then refuses a point or an exponent, and
// Format writes an integer.
const FieldRule Adc3Time{"ADC3 integration time", 1, 100000, -1};
const FieldRule EquationConstant{"Equation constant", -100000, 100000, -1};
const FieldRule CaptureLength{"Capture length", 1, 32768, -1};
const FieldRule CaptureInterval{"Capture interval", 5, 1000000000, -1};

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Length of the decimal number at the start of text: sign, digits with an optional
/// fraction (at least one digit), an optional exponent; 0 when there is none.
std::size_t NumberLength(const std::string& text)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t digits = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
        ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        for (; at < text.size() && IsDigit(text[at]); ++at)
            ++digits;
    }
    // A lone sign or point is no number, while "5." and ".5" each have a digit and pass.
    if (digits == 0)
        return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        // The exponent counts only once it has a digit: "1e5" measures 3, but "10em" measures 2
        // and leaves "em" for the message to quote.
        if (exponent < text.size() && IsDigit(text[exponent])) {
            while (exponent < text.size() && IsDigit(text[exponent]))
                ++exponent;
            at = exponent;
        }
    }
    return at;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

/// Why a text whose number ends at length is not one number.
std::string WhyNotANumber(const std::string& text, std::size_t length)
{
    if (length == 0)
        return Quoted(text) + " is not a number";
    // Within the text: Parse comes here only for an empty text, answered above, or for a length
    // short of the end.
    const char next = text[length];
    if (next == ',') {
        std::string pointed = text;
        pointed[length] = '.';
        // The corrected number is offered only if the one replacement makes the whole text a
        // number: "1,5" gives "1.5", but "1,234,5" becomes "1.234,5" and gets no hint.
        const std::string hint =
            NumberLength(pointed) == pointed.size() ? " (" + pointed + ")" : std::string();
        return Quoted(text) + " has a comma: the decimal sign is a point" + hint;
    }
    const std::string number = text.substr(0, length);
    if ((next == 'x' || next == 'X') && (number == "0" || number == "+0" || number == "-0"))
        return Quoted(text) + " is hexadecimal: only decimal numbers are taken";
    return Quoted(text) + " is not a number (" + Quoted(text.substr(length)) + " after " + number +
           ")";
}

} // namespace

std::string Parse(const std::string& text, const FieldRule& rule, double& value)
{
    const std::string trimmed = Vyr::Trim(text);
    const std::string label = std::string(rule.label) + ": ";
    const std::size_t length = NumberLength(trimmed);
    // An empty text needs its own test, as its length 0 is not below its size 0.
    if (trimmed.empty() || length < trimmed.size())
        return label + WhyNotANumber(trimmed, length);
    bool ok = true;
    const double parsed = Vyr::ParseDouble(trimmed, &ok);
    // A text such as "1e999" has the form of a number but no finite value, so it is reported as
    // out of range.
    if (!ok || !std::isfinite(parsed))
        return label + trimmed + " is outside " + Vyr::FormatDouble(rule.min, 10) + " to " +
               Vyr::FormatDouble(rule.max, 10);
    // Both paths refuse: "2.5" is not whole, while "1e3" is, and its message shows the digits to
    // type, 1000.
    if (rule.decimals < 0 && trimmed.find_first_of(".eE") != std::string::npos) {
        // The settings files read integers in digits only: so does the field.
        if (parsed != std::floor(parsed) || std::fabs(parsed) > 1e15)
            return label + Quoted(trimmed) + " is not a whole number";
        return label + Quoted(trimmed) + " is not a whole number in digits (" +
               Vyr::FormatDouble(parsed, 15) + ")";
    }
    value = parsed;
    return std::string();
}

std::string Check(const std::string& text, const FieldRule& rule, double& value)
{
    double parsed = 0;
    const std::string why = Parse(text, rule, parsed);
    if (!why.empty())
        return why;
    // Both bounds are allowed: a capture length of 32768 passes and 32769 is refused.
    if (parsed < rule.min || parsed > rule.max)
        return std::string(rule.label) + ": " + Vyr::Trim(text) + " is outside " +
               Vyr::FormatDouble(rule.min, 10) + " to " + Vyr::FormatDouble(rule.max, 10);
    value = parsed;
    return std::string();
}

std::string Format(double value, const FieldRule& rule)
{
    // The value must fit an int, which the whole-number rules ensure for a checked one, their
    // largest bound being 1000000000. CheckValue relies on this form to turn "010" into "10".
    if (rule.decimals < 0)
        return Vyr::IntToText(static_cast<int>(std::lround(value)), 10);
    return Vyr::DoubleToText(value, rule.decimals, true);
}

// Case is ignored, as in CheckValue's own key comparisons. Null means that no rule covers the key,
// and CheckValue then goes on to its mask, index and plain number checks. The pointer refers to a
// constant above, so callers may keep it, as FieldLoader does.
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
