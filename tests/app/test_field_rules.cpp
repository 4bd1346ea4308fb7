// The field rules: a text is taken only when the whole of it is one decimal number of the
// field's kind within the amplifier's range; every refusal names its real reason.
#include "app/FieldRules.h"

#include <gtest/gtest.h>

#include <string>

namespace test_field_rules {

namespace {

// One row of the table: a text offered to a rule, and either the number it must give or the exact
// refusal. An empty why marks a row that must be taken, so the same string serves as both verdict
// and message.
struct Case
{
    // Refers to the rule object itself and holds no copy, so the rule must outlive the table.
    const FieldRule& rule;
    const char* text;
    const char* why; // "" when taken
    // Refused rows put 0 here only as filler; when the refusal comes as expected, the loop doesn't
    // read it.
    double value;    // when taken
};

// Runs each row through Check and compares the whole message, so a change to a rule's label, range
// or wording in FieldRules must be matched in the rows here.
TEST(FieldRules, TheWholeTextMustBeOneNumberOfTheFieldsKind)
{
    using namespace FieldRules;
    // Rows are grouped by reason. Leading zeros stay decimal: "010" must give 10, not the octal 8.
    // "1e400" is too big for a double, yet must be refused for its range and quoted as typed, not
    // called no number. In a whole-number field "8.0" is refused with the digits to type (8),
    // while "1.5" has no such hint, since no whole number equals it.
    const Case cases[] = {
        // Taken.
        {OscillatorFrequency, "1234.5", "", 1234.5},
        {OscillatorFrequency, "  12.5 ", "", 12.5},
        {OscillatorFrequency, "1e3", "", 1000},
        {OscillatorFrequency, "2.5E+2", "", 250},
        {OscillatorAmplitude, ".5", "", 0.5},
        {OscillatorAmplitude, "5.", "", 5},
        {Dac, "-1.5", "", -1.5},
        {Dac, "+3", "", 3},
        {EquationConstant, "010", "", 10},
        {EquationConstant, "-007", "", -7},
        {Adc3Time, "020", "", 20},
        {CaptureLength, "010", "", 10},
        {CaptureInterval, "1000", "", 1000},
        // A comma is not the decimal sign.
        {OscillatorAmplitude, "0,25",
         "Oscillator amplitude: \"0,25\" has a comma: the decimal sign is a point (0.25)", 0},
        {OscillatorAmplitude, "1,5",
         "Oscillator amplitude: \"1,5\" has a comma: the decimal sign is a point (1.5)", 0},
        {Dac, "-1,5", "DAC output: \"-1,5\" has a comma: the decimal sign is a point (-1.5)", 0},
        {Offset, "12,5", "Offset: \"12,5\" has a comma: the decimal sign is a point (12.5)", 0},
        {OscillatorFrequency, "1,000,000",
         "Oscillator frequency: \"1,000,000\" has a comma: the decimal sign is a point", 0},
        // No units or other trailing text.
        {OscillatorFrequency, "10k",
         "Oscillator frequency: \"10k\" is not a number (\"k\" after 10)", 0},
        {OscillatorFrequency, "1 2",
         "Oscillator frequency: \"1 2\" is not a number (\" 2\" after 1)", 0},
        {OscillatorFrequency, "1e", "Oscillator frequency: \"1e\" is not a number (\"e\" after 1)",
         0},
        {OscillatorFrequency, "abc", "Oscillator frequency: \"abc\" is not a number", 0},
        {OscillatorFrequency, "", "Oscillator frequency: \"\" is not a number", 0},
        {OscillatorFrequency, "-", "Oscillator frequency: \"-\" is not a number", 0},
        {OscillatorFrequency, ".", "Oscillator frequency: \".\" is not a number", 0},
        {OscillatorFrequency, "inf", "Oscillator frequency: \"inf\" is not a number", 0},
        {OscillatorFrequency, "nan", "Oscillator frequency: \"nan\" is not a number", 0},
        // No hexadecimal.
        {EquationConstant, "0x10",
         "Equation constant: \"0x10\" is hexadecimal: only decimal numbers are taken", 0},
        {OscillatorFrequency, "-0X1",
         "Oscillator frequency: \"-0X1\" is hexadecimal: only decimal numbers are taken", 0},
        {OscillatorFrequency, "10x",
         "Oscillator frequency: \"10x\" is not a number (\"x\" after 10)", 0},
        // An integer field takes digits only.
        {EquationConstant, "1.5", "Equation constant: \"1.5\" is not a whole number", 0},
        {CaptureInterval, "1e3", "Capture interval: \"1e3\" is not a whole number in digits (1000)",
         0},
        {CaptureLength, "8.0", "Capture length: \"8.0\" is not a whole number in digits (8)", 0},
        // The range.
        {CaptureInterval, "2", "Capture interval: 2 is outside 5 to 1000000000", 0},
        {OscillatorFrequency, "1e400", "Oscillator frequency: 1e400 is outside 0 to 250000", 0},
        {Dac, "-12.001", "DAC output: -12.001 is outside -12 to 12", 0},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as all rows share the same expectations below.
        SCOPED_TRACE(std::string(c.rule.label) + " \"" + c.text + "\"");
        // No taken row expects -99, so a value left unwritten on success shows up as well as one
        // written on refusal.
        double value = -99;
        const std::string why = FieldRules::Check(c.text, c.rule, value);
        EXPECT_EQ(why, c.why);
        // Branches on what Check returned, not on what the row expected.
        if (why.empty())
            EXPECT_DOUBLE_EQ(value, c.value);
        else
            EXPECT_EQ(value, -99); // untouched
    }
}

// Calls Parse directly, with one variable carried through all three calls, so their order matters.
TEST(FieldRules, ParseLeavesTheRangeToCheck)
{
    double value = 0;
    EXPECT_EQ(FieldRules::Parse("40000", FieldRules::CaptureLength, value), "");
    EXPECT_EQ(value, 40000);
    // The minus sign is accepted even for a length: Parse judges only the form of the number.
    EXPECT_EQ(FieldRules::Parse("-1", FieldRules::CaptureLength, value), "");
    EXPECT_EQ(value, -1);
    EXPECT_EQ(FieldRules::Parse("0x4000", FieldRules::CaptureLength, value),
              "Capture length: \"0x4000\" is hexadecimal: only decimal numbers are taken");
    // Still the -1 of the call before: a refused text must leave value alone. Reading the
    // hexadecimal would have given 16384, and stopping at the x would have given 0.
    EXPECT_EQ(value, -1);
}

} // namespace

} // namespace test_field_rules
