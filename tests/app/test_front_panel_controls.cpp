// The front-panel controls of the window against the simulated amplifier: one table of
// user actions and the command lines each sends, in single, dual-harmonic and
// dual-reference mode; the sweeps and the virtual-reference search with the order of
// their end events; and the mended faults (the phase keeps its fraction, a sensitivity
// rebuild sends only its final index and never -1, the busy dialog stays until the slow
// command's job has ended, a sweep without span reports 0 %).
#include "FrontPanelTestSupport.h"
#include "framework/core/NumberText.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace test_front_panel_controls {

using AppTest::WaitFor;
using front_panel_test::Finish;
using front_panel_test::FrontPanelTest;
using front_panel_test::Lines;

namespace {

/// Where a control lives: on every page set, on the Dual page (dual modes only) or in the
/// dual-harmonic group of that page (dual harmonic only).
enum class Page
{
    // Rows on this page run in each of the three reference modes; RunTable() picks the other two
    // by mode.
    Primary,
    Dual,
    // Reachable in mode 1 alone. In mode 2 the Dual page is usable but this group on it is
    // disabled, which is why it needs a value apart from Dual.
    DualHarmonic
};

/// "#" is the first channel's digit: nothing in single reference, "1" in a dual mode.
Lines ForMode(const Lines& lines, int mode)
{
    // Replaces the first "#" of each line and leaves the rest alone. "XOF# 1 1234" becomes "XOF 1
    // 1234" in mode 0 and "XOF1 1 1234" in modes 1 and 2. Lines for the second channel carry a
    // literal 2 and have no "#", so they pass through unchanged, as do commands without a channel
    // such as "IE 1".
    Lines out;
    for (std::string line : lines) {
        const auto at = line.find('#');
        if (at != std::string::npos)
            line.replace(at, 1, mode == 0 ? "" : "1");
        out.push_back(line);
    }
    return out;
}

// ---- The table ------------------------------------------------------------------------

struct Case
{
    // Goes into the failure trace together with the reference mode, as all rows run from one loop
    // and a source line alone would not tell which row failed.
    const char* what;
    Page page;
    // Acts on the same window as the rows before it, so the state a row leaves behind is the
    // starting point of the next.
    std::function<void(MainWindowForm&)> act;
    Lines lines;      // "#": the first channel's digit (see ForMode)
    const char* busy; // slow: the busy dialog's text, "" for none; nullptr: not slow
    // Called after the lines have been checked, with the settings locked. An empty function skips
    // the check.
    std::function<void(const ApplicationSettings&)> stored; // what the slot stored
    Lines optional = {}; // slow: lines that may also come before the read-back
    // In the dual modes, when the amplifier answers otherwise: the lines and the record.
    Lines dualLines = {};
    // Used in place of stored as soon as dualLines has an entry and the mode is a dual one. A row
    // that fills dualLines but leaves this empty therefore has no record check in those modes.
    std::function<void(const ApplicationSettings&)> dualStored = nullptr;
};

/// A pattern ending in "*" matches every line that starts with the rest.
bool Matches(const std::string& pattern, const std::string& line)
{
    // The empty() test must come first, since back() on an empty string is undefined. The
    // comparison covers the pattern without its star: "SEN2 *" accepts "SEN2 19" but not the query
    // "SEN2", which lacks the blank. A line shorter than the prefix compares unequal.
    if (!pattern.empty() && pattern.back() == '*')
        return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == line;
}

// An empty list of patterns matches nothing, so a row without optional lines permits none.
bool AnyMatches(const Lines& patterns, const std::string& line)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return Matches(p, line); });
}

// Stands for "no slow command" and is told from "" by comparing pointers: null means the lines are
// compared exactly, while an empty text means a slow command that shows no dialog. A row must
// therefore not write "" when it means this.
const char* const NotSlow = nullptr;

// Builds the rows in the order they must run, because many expectations follow from earlier rows.
// The phase slider leaves -37, so the +90 row expects 53; the second phase is left at 30, so its
// +90 row expects 120. Inserting, moving or dropping a row can change what the later ones should
// see.
std::vector<Case> Table()
{
    using F = MainWindowForm;
    using S = ApplicationSettings;
    // The digital rows show the chain best. From 5 (bits 0 and 2), setting bit 3 gives 13,
    // clearing bit 0 gives 12, setting bit 1 gives 14, clearing bit 2 gives 10, then bits 4 to 7
    // add 16, 32, 64 and 128: 26, 58, 122, 250. Each click asks for the port with "BYTE" before it
    // writes the whole value back.
    return {
        // Reference.
        {"reference source",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.ReferenceSourceComboBox, 1); },
         {"IE 1"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.ReferenceSource, 1); }},
        {"harmonic",
         Page::Primary,
         [](F& f) { f.ReferenceHarmonicSpinBox->setValue(2); },
         {"REFN# 2"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Harmonic[0], 2); }},
        {"oscillator sync",
         Page::Primary,
         [](F& f) { f.ReferenceHarmonicSyncCheckBox->click(); },
         {"SYNCOSC 1"},
         NotSlow,
         [](const S& s) { EXPECT_TRUE(s.OscillatorSynchronous); }},
        {"phase with a fraction, slider elsewhere",
         Page::Primary,
         [](F& f) { f.ReferencePhaseSpinBox->setValue(45.5); },
         {"REFP#. 45.500"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[0], 45.5f); }},
        {"phase slider",
         Page::Primary,
         [](F& f) { f.ReferencePhaseSlider->setValue(-37); },
         {"REFP#. -37.000"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[0], -37.0f); }},
        {"phase edit finished: the amplifier holds it, nothing is sent",
         Page::Primary,
         [](F& f) { emit f.ReferencePhaseSpinBox->editingFinished(); },
         {},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[0], -37.0f); }},
        {"phase +90",
         Page::Primary,
         [](F& f) { f.ReferencePhase90Button->click(); },
         {"REFP#.", "REFP#. 53.000"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[0], 53.0f); }},
        {"second harmonic",
         Page::DualHarmonic,
         [](F& f) { f.DualReferenceHarmonicSpinBox->setValue(3); },
         {"REFN2 3"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Harmonic[1], 3); }},
        {"second phase",
         Page::Dual,
         [](F& f) { f.DualReferencePhaseSpinBox->setValue(12.25); },
         {"REFP2. 12.250"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[1], 12.25f); }},
        {"second phase slider",
         Page::Dual,
         [](F& f) { f.DualReferencePhaseSlider->setValue(30); },
         {"REFP2. 30.000"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[1], 30.0f); }},
        {"second phase edit finished: nothing is sent",
         Page::Dual,
         [](F& f) { emit f.DualReferencePhaseSpinBox->editingFinished(); },
         {},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[1], 30.0f); }},
        {"second phase +90",
         Page::Dual,
         [](F& f) { f.DualReferencePhase90Button->click(); },
         {"REFP2.", "REFP2. 120.000"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.ReferencePhase[1], 120.0f); }},
        // Input and filters.
        {"input device",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.InputDeviceComboBox, 0); },
         {"FET 0"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.HighImpedance, 0); }},
        {"voltage mode",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.InputModeComboBox, 0); },
         {"VMODE 0"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.VoltageMode, 0); }},
        {"coupling",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.InputCouplingComboBox, 1); },
         {"CP 1"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Dc, 1); }},
        {"shield",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.InputShieldComboBox, 1); },
         {"FLOAT 1"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Floating, 1); }},
        {"AC gain",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.InputAcGainComboBox, 3); },
         {"ACGAIN 3"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.AcGain, 3); }},
        {"sensitivity",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.InputSensitivityComboBox, 20); },
         {"SEN# 21"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Sensitivity[0], 20); }},
        {"second sensitivity",
         Page::Dual,
         [](F& f) { AppTest::Choose(f.DualInputSensitivityComboBox, 18); },
         {"SEN2 19"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Sensitivity[1], 18); }},
        {"current mode: the rebuilt list sends its index once",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.InputCurrentModeComboBox, 2); },
         {"IMODE 2", "SEN# 21"},
         NotSlow,
         [](const S& s) {
             // The sensitivity row left list index 20, and changing the mode sends it again as 21:
             // the command counts from 1 while the list and the record count from 0. Selecting the
             // index the list already had must not count as "nothing to send".
             EXPECT_EQ(s.CurrentMode, 2);
             EXPECT_EQ(s.Sensitivity[0], 20);
         }},
        {"operating mode",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.FiltersOperatingModeComboBox, 1); },
         {"RANGE 1"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.VectorVoltmeter, 1); }},
        {"line filter keeps the instrument's 50 Hz",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.FiltersLineComboBox, 3); },
         {"LF", "LF 3 1"},
         NotSlow,
         [](const S& s) {
             // The line filter and its centre frequency share one command, so changing one needs
             // the other. The slot asks with "LF" and sends back both: here type 3 is new and the
             // 1 for 50 Hz is what the instrument held.
             EXPECT_EQ(s.LineFilterType, 3);
             EXPECT_TRUE(s.LineFilter50Hz);
         }},
        {"line centre keeps the instrument's filter",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.FiltersCenterComboBox, 0); },
         {"LF", "LF 3 0"},
         NotSlow,
         [](const S& s) {
             // The mirror of the row before: the type 3 set there comes back from the query, and
             // only the second number changes, from 1 to 0.
             EXPECT_EQ(s.LineFilterType, 3);
             EXPECT_FALSE(s.LineFilter50Hz);
         }},
        // Outputs and equations.
        {"slope",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.OutputSlopeComboBox, 3); },
         {"SLOPE# 3"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Slope[0], 3); }},
        {"second slope",
         Page::Dual,
         [](F& f) { AppTest::Choose(f.DualOutputSlopeComboBox, 2); },
         {"SLOPE2 2"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Slope[1], 2); }},
        {"time constant",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.OutputTimeConstantComboBox, 5); },
         {"TC# 5"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.TimeConstant[0], 5); }},
        {"second time constant",
         Page::Dual,
         [](F& f) { AppTest::Choose(f.DualOutputTimeConstantComboBox, 6); },
         {"TC2 6"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.TimeConstant[1], 6); }},
        {"synchronous filter",
         Page::Primary,
         [](F& f) { f.OutputSynchronousCheckBox->click(); },
         {"SYNC 1"},
         NotSlow,
         [](const S& s) { EXPECT_TRUE(s.OutputFilterSynchronous); }},
        // The fast outputs exist in single reference only: in a dual mode the amplifier
        // refuses the command, and the read-back keeps the record at off.
        {"fast outputs",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.OutputFastComboBox, 1); },
         {"FASTMAG 1"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.OutputAmpFastYMag, 1); },
         {},
         {"FASTMAG 1", "REFMODE"},
         [](const S& s) { EXPECT_EQ(s.OutputAmpFastYMag, 0); }},
        {"rear output 1",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.OutputRear1ComboBox, 2); },
         {"CH 1 2"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Channel[0], 2); }},
        {"rear output 2",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.OutputRear2ComboBox, 3); },
         {"CH 2 3"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Channel[1], 3); }},
        {"X offset with the box ticked",
         Page::Primary,
         [](F& f) {
             // setChecked() emits toggled but not clicked, and the row expects a single line, so
             // ticking the box this way must send nothing by itself. The next step sends the tick
             // and the value together.
             f.OutputXOffsetCheckBox->setChecked(true);
             // The command takes hundredths of a percent: 12.34 goes out as 1234, and the record
             // keeps the percent value. The later row that clears the box must send the same 1234
             // with a 0 in front of it.
             Finish(f.OutputXOffsetEdit, "12.34");
         },
         {"XOF# 1 1234"},
         NotSlow,
         [](const S& s) {
             EXPECT_TRUE(s.XOffset[0].Enable);
             EXPECT_FLOAT_EQ(s.XOffset[0].Percent, 12.34f);
         }},
        {"X offset box cleared",
         Page::Primary,
         [](F& f) { f.OutputXOffsetCheckBox->click(); },
         {"XOF# 0 1234"},
         NotSlow,
         [](const S& s) { EXPECT_FALSE(s.XOffset[0].Enable); }},
        {"Y offset with the box clear",
         Page::Primary,
         [](F& f) { Finish(f.OutputYOffsetEdit, "-5.5"); },
         {"YOF# 0 -550"},
         NotSlow,
         [](const S& s) {
             // An offset that is switched off is still sent and stored: the 0 says off, and -550
             // is -5.5 in hundredths. The next row only ticks the box and relies on this value
             // having been kept.
             EXPECT_FALSE(s.YOffset[0].Enable);
             EXPECT_FLOAT_EQ(s.YOffset[0].Percent, -5.5f);
         }},
        {"Y offset box ticked",
         Page::Primary,
         [](F& f) { f.OutputYOffsetCheckBox->click(); },
         {"YOF# 1 -550"},
         NotSlow,
         [](const S& s) { EXPECT_TRUE(s.YOffset[0].Enable); }},
        {"second X offset not a number: refused",
         Page::Dual,
         [](F& f) { Finish(f.DualOutputXOffsetEdit, "abc"); },
         {},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.XOffset[1].Percent, 0.0f); }},
        {"second X offset box",
         Page::Dual,
         [](F& f) { f.DualOutputXOffsetCheckBox->click(); },
         {"XOF2 1 0"},
         NotSlow,
         [](const S& s) { EXPECT_TRUE(s.XOffset[1].Enable); }},
        {"second Y offset",
         Page::Dual,
         [](F& f) { Finish(f.DualOutputYOffsetEdit, "7.25"); },
         {"YOF2 0 725"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.YOffset[1].Percent, 7.25f); }},
        {"second Y offset box",
         Page::Dual,
         [](F& f) { f.DualOutputYOffsetCheckBox->click(); },
         {"YOF2 1 725"},
         NotSlow,
         [](const S& s) { EXPECT_TRUE(s.YOffset[1].Enable); }},
        {"equation 1",
         Page::Primary,
         [](F& f) {
             // Choosing the terms and typing the constants must send nothing, since the row
             // expects only the three lines of the Apply button. DEFEQU then carries the equation
             // number, A, the sign, B, C and D, in that order.
             f.Equation1SignComboBox->setCurrentIndex(1);
             f.Equation1AComboBox->setCurrentIndex(0);
             f.Equation1BComboBox->setCurrentIndex(1);
             f.Equation1CComboBox->setCurrentIndex(12);
             f.Equation1DComboBox->setCurrentIndex(13);
             // The leading zero checks that the text is read as decimal: it must give 10, where an
             // octal reading would give 8.
             f.Equation1C1Edit->setText("010");
             f.Equation1C2Edit->setText("16");
             f.Equation1ApplyButton->click();
         },
         {"DEFEQU 1 0 1 1 12 13", "C1 1 10", "C2 1 16"},
         NotSlow,
         [](const S& s) {
             // The fields are gathered into vectors so that one comparison covers all seven and a
             // failure prints both rows of numbers. The order is that of DEFEQU without its
             // equation number, then the two constants.
             const S::EquationSetting& e = s.Equation[0];
             EXPECT_EQ((std::vector<int>{e.A, e.Sign, e.B, e.C, e.D, e.C1, e.C2}),
                       (std::vector<int>{0, 1, 1, 12, 13, 10, 16}));
         }},
        {"equation 2",
         Page::Primary,
         [](F& f) {
             f.Equation2SignComboBox->setCurrentIndex(0);
             f.Equation2AComboBox->setCurrentIndex(2);
             f.Equation2BComboBox->setCurrentIndex(3);
             f.Equation2CComboBox->setCurrentIndex(4);
             f.Equation2DComboBox->setCurrentIndex(5);
             f.Equation2C1Edit->setText("7");
             // The blanks on both sides must be dropped: "C2 2 -3" is expected, with the sign
             // kept.
             f.Equation2C2Edit->setText(" -3 ");
             f.Equation2ApplyButton->click();
         },
         {"DEFEQU 2 2 0 3 4 5", "C1 2 7", "C2 2 -3"},
         NotSlow,
         [](const S& s) {
             const S::EquationSetting& e = s.Equation[1];
             EXPECT_EQ((std::vector<int>{e.A, e.Sign, e.B, e.C, e.D, e.C1, e.C2}),
                       (std::vector<int>{2, 0, 3, 4, 5, 7, -3}));
         }},
        // Oscillator and virtual-reference range.
        {"oscillator amplitude",
         Page::Primary,
         [](F& f) { Finish(f.OscillatorAmplitudeEdit, " 0.5 "); },
         {"OA. 0.5"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.Amplitude, 0.5f); }},
        {"oscillator frequency",
         Page::Primary,
         [](F& f) { Finish(f.OscillatorFrequencyEdit, "1234.5"); },
         {"OF. 1234.5"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.Frequency, 1234.5f); }},
        {"virtual-reference start",
         Page::Primary,
         [](F& f) { Finish(f.ReferenceVirtualStartFreqEdit, "990"); },
         {"FSTART. 990"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.SweepStartFrequency, 990.0f); }},
        {"virtual-reference stop",
         Page::Primary,
         [](F& f) { Finish(f.ReferenceVirtualStopFreqEdit, "1010"); },
         {"FSTOP. 1010"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.SweepStopFrequency, 1010.0f); }},
        // The virtual reference locks only with the internal reference.
        {"reference source internal again",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.ReferenceSourceComboBox, 0); },
         {"IE 0"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.ReferenceSource, 0); }},
        {"virtual reference on",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.ReferenceVirtualEnableComboBox, 1); },
         {"VRLOCK 1"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Virtual, 1); }},
        {"virtual reference off",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.ReferenceVirtualEnableComboBox, 0); },
         {"VRLOCK 0"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Virtual, 0); }},
        // Auxiliary page.
        {"DAC 1",
         Page::Primary,
         [](F& f) { Finish(f.AuxDac1Edit, "0.25"); },
         {"DAC. 1 0.25"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.Dac[0], 0.25f); }},
        {"DAC 2",
         Page::Primary,
         [](F& f) { Finish(f.AuxDac2Edit, "1.5"); },
         {"DAC. 2 1.5"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.Dac[1], 1.5f); }},
        {"DAC 3",
         Page::Primary,
         [](F& f) { Finish(f.AuxDac3Edit, "-2"); },
         {"DAC. 3 -2"},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.Dac[2], -2.0f); }},
        {"DAC 4 not a number: refused",
         Page::Primary,
         [](F& f) { Finish(f.AuxDac4Edit, "x"); },
         {},
         NotSlow,
         [](const S& s) { EXPECT_FLOAT_EQ(s.Dac[3], 0.0f); }},
        {"ADC 3 time",
         Page::Primary,
         [](F& f) { Finish(f.AuxAdc3IntegrationTimeEdit, "20"); },
         {"ADC3TIME 20"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Adc3Time, 20); }},
        {"ADC 3 time with a leading zero: decimal",
         Page::Primary,
         [](F& f) { Finish(f.AuxAdc3IntegrationTimeEdit, "010"); },
         {"ADC3TIME 10"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Adc3Time, 10); }},
        {"ADC trigger mode",
         Page::Primary,
         [](F& f) { AppTest::Choose(f.AuxAdcTriggerModeComboBox, 2); },
         {"TADC 2"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.AuxInputTriggerMode, 2); }},
        {"digital bit 3 set over port 0x05",
         Page::Primary,
         [](F& f) { f.AuxD3CheckBox->click(); },
         {"BYTE", "BYTE 13"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[3], 1); }},
        {"digital bit 0 cleared",
         Page::Primary,
         [](F& f) { f.AuxD0CheckBox->click(); },
         {"BYTE", "BYTE 12"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[0], 0); }},
        {"digital bit 1 set",
         Page::Primary,
         [](F& f) { f.AuxD1CheckBox->click(); },
         {"BYTE", "BYTE 14"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[1], 1); }},
        {"digital bit 2 cleared",
         Page::Primary,
         [](F& f) { f.AuxD2CheckBox->click(); },
         {"BYTE", "BYTE 10"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[2], 0); }},
        {"digital bit 4 set",
         Page::Primary,
         [](F& f) { f.AuxD4CheckBox->click(); },
         {"BYTE", "BYTE 26"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[4], 1); }},
        {"digital bit 5 set",
         Page::Primary,
         [](F& f) { f.AuxD5CheckBox->click(); },
         {"BYTE", "BYTE 58"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[5], 1); }},
        {"digital bit 6 set",
         Page::Primary,
         [](F& f) { f.AuxD6CheckBox->click(); },
         {"BYTE", "BYTE 122"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[6], 1); }},
        {"digital bit 7 set",
         Page::Primary,
         [](F& f) { f.AuxD7CheckBox->click(); },
         {"BYTE", "BYTE 250"},
         NotSlow,
         [](const S& s) { EXPECT_EQ(s.Digital[7], 1); }},
        {"backlight stores nothing",
         Page::Primary,
         [](F& f) { f.BacklightCheckBox->click(); },
         {"LTS 0"},
         NotSlow,
         [](const S& s) { EXPECT_TRUE(s.Backlight); }},
        // Slow commands: sent by the driver's interrogation job, then the state is read
        // back (from "ID" on). The second-channel buttons read their value back at once.
        {"automatic AC gain",
         Page::Primary,
         [](F& f) { f.InputAutoAcGainCheckBox->click(); },
         {"AUTOMATIC 1"},
         "",
         [](const S& s) { EXPECT_TRUE(s.AutomaticGain); }},
        {"auto phase",
         Page::Primary,
         [](F& f) { f.ReferencePhaseAutoButton->click(); },
         {"AQN#"},
         "Adjusting phase, please wait...",
         nullptr},
        {"second auto phase: the phase read at once is shown, not sent back",
         Page::Dual,
         [](F& f) { f.DualReferencePhaseAutoButton->click(); },
         {"AQN2", "REFP2."},
         "",
         nullptr},
        {"auto sensitivity",
         Page::Primary,
         [](F& f) { f.InputAutoSensitivityButton->click(); },
         {"AS#"},
         "Adjusting sensitivity, please wait...",
         nullptr},
        {"second auto sensitivity",
         Page::Dual,
         [](F& f) { f.DualInputAutoSensitivityButton->click(); },
         {"AS2", "SEN2"},
         "",
         nullptr,
         {"SEN2 *"}},
        {"auto measure",
         Page::Primary,
         [](F& f) { f.InputAutoMeasureButton->click(); },
         {"ASM"},
         "Adjusting sensitivity/phase, please wait...",
         nullptr},
        {"auto offset",
         Page::Primary,
         [](F& f) { f.OutputAutoOffsetButton->click(); },
         {"AXO#"},
         "Adjusting offset, please wait...",
         nullptr},
        {"second auto offset",
         Page::Dual,
         [](F& f) { f.DualOutputAutoOffsetButton->click(); },
         {"AXO2"},
         "",
         nullptr},
    };
}

class ControlTable : public FrontPanelTest
{
protected:
    // Opens the window in the given mode and plays the rows in order. A row whose control is
    // disabled in that mode is only checked to be disabled. The others act, have their lines
    // compared (exactly for fast commands, by content for slow ones) and then have the stored
    // settings checked. The checks in the loop do not stop it, so one run can report several
    // broken rows.
    void RunTable(int mode)
    {
        Open(mode);
        // A fatal assertion inside Open() leaves only Open(), not this method. Without this return
        // the rows would run on a window that did not come up.
        if (HasFatalFailure())
            return;
        MainWindowForm& f = Form();
        for (const Case& c : Table()) {
            SCOPED_TRACE(std::string(c.what) + ", reference mode " + std::to_string(mode));
            // A Dual row needs mode 1 or 2 and a DualHarmonic row needs mode 1, so mode 1 is the
            // one mode in which every row acts.
            const bool reachable = c.page == Page::Primary || (c.page == Page::Dual && mode != 0) ||
                                   (c.page == Page::DualHarmonic && mode == 1);
            if (!reachable) {
                // The user cannot reach it: its page or group is disabled.
                EXPECT_FALSE(c.page == Page::Dual ? f.DualTab->isEnabled()
                                                  : f.DualHarmonicGroupBox->isEnabled());
                continue;
            }
            // Only rows that list dualLines differ in the dual modes. "Fast outputs" is such a
            // row: "FASTMAG 1" is then followed by the query "REFMODE", and the record is expected
            // to be 0 and not 1.
            const bool dualAnswer = mode != 0 && !c.dualLines.empty();
            const Lines expected = ForMode(dualAnswer ? c.dualLines : c.lines, mode);
            if (c.busy == NotSlow) {
                // Compared as a whole, so an extra line, a repeated line or a wrong order fails. A
                // row with no lines expects silence.
                EXPECT_EQ(LinesOf([&] { c.act(f); }, expected.size()), expected);
            } else {
                // One line more than the row lists is awaited, because "ID", the start of the
                // read-back, has to follow the command. The larger quiet time lets the read-back
                // run out before the lines are judged.
                Lines lines = LinesOf(
                    [&] {
                        // The dialog is checked inside the action, right after the click, because
                        // once LinesOf() has returned it is expected to be closed again.
                        c.act(f);
                        if (*c.busy == '\0') {
                            EXPECT_TRUE(window->busyDialog.isNull());
                        } else {
                            EXPECT_FALSE(window->busyDialog.isNull());
                            // The expectation above does not stop the test, so this second test
                            // keeps a missing dialog from being dereferenced and lets the failure
                            // be reported instead of crashing.
                            if (!window->busyDialog.isNull()) {
                                EXPECT_EQ(window->busyDialog->labelText().toStdString(), c.busy);
                            }
                        }
                    },
                    expected.size() + 1, 400);
                // The job sends the slow command; a second-channel read-back may
                // take the I/O lock before or after it.
                const auto readBack = std::find(lines.begin(), lines.end(), "ID");
                // If "ID" never came, readBack is the end of the list. The loops below then still
                // run, over all the lines, and their failures show what was sent.
                EXPECT_NE(readBack, lines.end()) << "the state is read back";
                // Each expected line may stand anywhere, even after "ID", since the order of the
                // job and a second-channel query is not fixed.
                for (const std::string& pattern : expected)
                    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                        return Matches(pattern, l);
                    })) << pattern;
                // The opposite check: nothing else may come before the read-back. For the second
                // auto sensitivity, "AS2" and "SEN2" are expected and "SEN2 *" is merely allowed.
                // Lines from "ID" on belong to the read-back and are not looked at.
                for (auto it = lines.begin(); it != readBack; ++it)
                    EXPECT_TRUE(AnyMatches(expected, *it) || AnyMatches(c.optional, *it)) << *it;
                EXPECT_TRUE(window->busyDialog.isNull());
            }
            // Follows the same choice as the lines above, so commands and record are judged
            // against the same answer of the amplifier.
            const auto& stored = dualAnswer ? c.dualStored : c.stored;
            if (stored) {
                // Held for the checks only. The guard goes at the end of this block, before the
                // next row acts and its slot stores something.
                const auto guard = Settings().Lock();
                stored(Settings());
            }
        }
    }
};

// Mode 0 turns "#" into nothing and runs the Primary rows; for the rest it checks that the Dual
// page or the dual-harmonic group is disabled.
TEST_F(ControlTable, EachControlSendsItsCommandInSingleReference)
{
    RunTable(0);
}

// The fullest run: the Primary, Dual and DualHarmonic rows all act, and "#" becomes 1.
TEST_F(ControlTable, EachControlSendsItsCommandInDualHarmonic)
{
    RunTable(1);
}

// Differs from the dual-harmonic run in the second harmonic, the one row whose group must be
// disabled here.
TEST_F(ControlTable, EachControlSendsItsCommandInDualReference)
{
    RunTable(2);
}

// ---- Start-up in a dual mode ------------------------------------------------------------

TEST_F(FrontPanelTest, AStoredDualModeDoesNotHoldUpTheStartUp)
{
    // Loading the stored mode runs the reference-mode slot before any instrument is open;
    // the channel commands the other loaded widgets send must not wait for that change
    // (a wait would end refused, in the log, each after its bound).
    QElapsedTimer took;
    // Started before Open() so that the whole start-up is measured, the loading of the stored
    // widgets included.
    took.start();
    Open(2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(Form().EventLog->toPlainText().contains("Error in"))
        << Form().EventLog->toPlainText().toStdString();
    // The bound is the time a single command may wait to be reported done, so even one command
    // that waited in vain during start-up would break it.
    EXPECT_LT(took.elapsed(), Vyr::SR7265::DefaultCommandDoneTimeoutMs);
    EXPECT_TRUE(Form().DualTab->isEnabled());
    EXPECT_EQ(Form().ReferencePhaseSpinBox->value(), 0.0);
}

// ---- Phase ---------------------------------------------------------------------------

TEST_F(FrontPanelTest, APhaseKeepsTheFractionTheUserSet)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Puts the slider on 10, so that the 45.5 below really moves it. Only then could the slider's
    // slot send its own whole degree as a second command.
    EXPECT_EQ(LinesOf([&] { f.ReferencePhaseSlider->setValue(10); }, 1), Lines{"REFP. 10.000"});
    EXPECT_DOUBLE_EQ(f.ReferencePhaseSpinBox->value(), 10.0);

    // The whole degree moves the slider; the slider's slot does not send 45 after it.
    EXPECT_EQ(LinesOf([&] { f.ReferencePhaseSpinBox->setValue(45.5); }, 1), Lines{"REFP. 45.500"});
    EXPECT_DOUBLE_EQ(f.ReferencePhaseSpinBox->value(), 45.5);
    // The slider holds whole degrees, so 45.5 leaves it at 45 while the spin box, the record and
    // the amplifier keep the half. If the slider wrote its value back, all three would drop to 45.
    EXPECT_EQ(f.ReferencePhaseSlider->value(), 45);
    EXPECT_FLOAT_EQ(Settings().ReferencePhase[0], 45.5f);
    // The simulator counts in thousandths of a degree, so 45.5 must arrive as 45500.
    EXPECT_EQ(lia.Sim().GetSettings().channel[0].phaseMilli, 45500);

    // Negative: the slider truncates toward zero.
    EXPECT_EQ(LinesOf([&] { f.ReferencePhaseSpinBox->setValue(-12.75); }, 1),
              Lines{"REFP. -12.750"});
    EXPECT_EQ(f.ReferencePhaseSlider->value(), -12);
    EXPECT_DOUBLE_EQ(f.ReferencePhaseSpinBox->value(), -12.75);

    // Same whole degree: the slider stays.
    EXPECT_EQ(LinesOf([&] { f.ReferencePhaseSpinBox->setValue(-12.3); }, 1),
              Lines{"REFP. -12.300"});

    // +90 from 45.5 gives 135; from 100 and 180 gives 180; from -135.7 gives -45. Each press
    // sends, 180 from 180 too.
    const std::pair<int, Lines> ninety[] = {{45500, {"REFP.", "REFP. 135.000"}},
                                            {100000, {"REFP.", "REFP. 180.000"}},
                                            {180000, {"REFP.", "REFP. 180.000"}},
                                            {-135700, {"REFP.", "REFP. -45.000"}}};
    // The expected values follow from adding 90, dropping the fraction and stopping at 180: 45.5
    // gives 135.5 and so 135, 100 gives 190 and so 180, and -135.7 gives -45.7, cut toward zero to
    // -45.
    for (const auto& c : ninety) {
        // The phase is changed in the amplifier alone, behind the window's back. A button that
        // added 90 to its own record would give another result, so this proves that the value
        // asked for with "REFP." is the one used.
        lia.Sim().ModifySettings(
            [&](Vyr::Sim7265::Settings& s) { s.channel[0].phaseMilli = c.first; });
        EXPECT_EQ(LinesOf([&] { f.ReferencePhase90Button->click(); }, c.second.size()), c.second)
            << c.first;
    }
    // The last case also has to reach the widgets, which means that the button shows the new phase
    // without a second command being sent.
    EXPECT_EQ(f.ReferencePhaseSlider->value(), -45);
    EXPECT_DOUBLE_EQ(f.ReferencePhaseSpinBox->value(), -45.0);
}

TEST_F(FrontPanelTest, TheSecondPhaseKeepsItsFractionToo)
{
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Only moves the slider away from 45 and waits for its line, so that the next check starts
    // from a quiet log.
    LinesOf([&] { f.DualReferencePhaseSlider->setValue(10); }, 1);
    EXPECT_EQ(LinesOf([&] { f.DualReferencePhaseSpinBox->setValue(45.5); }, 1),
              Lines{"REFP2. 45.500"});
    EXPECT_EQ(f.DualReferencePhaseSlider->value(), 45);
    EXPECT_DOUBLE_EQ(f.DualReferencePhaseSpinBox->value(), 45.5);
    EXPECT_FLOAT_EQ(Settings().ReferencePhase[1], 45.5f);
    // The refresh after a read of the state shows the second phase the instrument holds,
    // and sends it nothing back.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[1].phaseMilli = -20250; });
    const Lines lines = LinesOf(
        [&] {
            // The read's end is reported from a thread of its own, not from the one that owns the
            // widgets. The join keeps the captured references valid until the call is over; the
            // display may still follow later, which is why the test then waits for it.
            std::thread reader([&] { window->io->OnConfigurationRead(Plexcast::NotifyEvent()); });
            reader.join();
        },
        0);
    ASSERT_TRUE(WaitFor([&] { return f.DualReferencePhaseSpinBox->value() == -20.25; }));
    // The blank after the point makes the difference: "REFP2. 12.250" sets the phase, while the
    // bare query "REFP2." is allowed here.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("REFP2. ", 0) == 0; }),
              0);
    EXPECT_DOUBLE_EQ(f.DualReferencePhaseSpinBox->value(), -20.25);
    // -20250 thousandths is -20.25 degrees, which the slider cuts toward zero to -20.
    EXPECT_EQ(f.DualReferencePhaseSlider->value(), -20);
    // Entered again, the value the amplifier holds is not sent either.
    EXPECT_EQ(LinesOf([&] { emit f.DualReferencePhaseSpinBox->editingFinished(); }, 0), Lines{});
}

// ---- Sensitivity lists -----------------------------------------------------------------

// ---- Numeric fields ----------------------------------------------------------------------

TEST_F(FrontPanelTest, ANumericFieldRefusesNoNumberOrOutOfRangeAndShowsItsLastGoodValue)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Splitting an empty text still yields one empty string, so last() is valid before anything
    // has been logged.
    const auto lastLog = [&] { return f.EventLog->toPlainText().split('\n').last().toStdString(); };
    struct Entry
    {
        QLineEdit* edit;
        const char* text;
        QAbstractButton* confirm; // null: leaving the field
        Lines lines;
        // Null where the test makes no claim about the text shown. An accepted entry stays as
        // typed ("1234.5"), while a refusal writes the kept value in the field's own format
        // ("1234.500").
        const char* shown;
        // Compared as a beginning, so a text that ends in "kept " leaves the kept value open. Null
        // means accepted, and then the log must not grow a new last line.
        const char* log; // the log's last line after a refusal
    } entries[] = {
        {f.OscillatorFrequencyEdit, "1234.5", nullptr, {"OF. 1234.5"}, "1234.5", nullptr},
        {f.OscillatorFrequencyEdit,
         "abc",
         nullptr,
         {},
         "1234.500",
         "Oscillator frequency: \"abc\" is not a number; kept 1234.500."},
        {f.OscillatorFrequencyEdit,
         "300000",
         nullptr,
         {},
         "1234.500",
         "Oscillator frequency: 300000 is outside 0 to 250000; kept 1234.500."},
        {f.OscillatorAmplitudeEdit, "0.5", nullptr, {"OA. 0.5"}, "0.5", nullptr},
        {f.OscillatorAmplitudeEdit,
         "xyz",
         nullptr,
         {},
         "0.500000",
         "Oscillator amplitude: \"xyz\" is not a number; kept 0.500000."},
        {f.AuxDac2Edit,
         "13",
         nullptr,
         {},
         "0.000",
         "DAC output: 13 is outside -12 to 12; kept 0.000."},
        {f.AuxAdc3IntegrationTimeEdit,
         "",
         nullptr,
         {},
         "10",
         "ADC3 integration time: \"\" is not a number; kept 10."},
        {f.OutputXOffsetEdit,
         "301",
         nullptr,
         {},
         "0.00",
         "Offset: 301 is outside -300 to 300; kept 0.00."},
        {f.Equation1C1Edit,
         "q",
         f.Equation1ApplyButton,
         {},
         "0",
         "Equation constant: \"q\" is not a number; kept 0."},
        {f.SweepFreqStartEdit,
         "banana",
         f.SweepStartButton,
         {},
         nullptr,
         "Sweep start frequency: \"banana\" is not a number; kept "},
        {f.ReferenceVirtualStopFreqEdit,
         "-1",
         nullptr,
         {},
         nullptr,
         "Virtual reference stop frequency: -1 is outside 0 to 250000; kept "},
    };
    // The entries depend on each other: the first stores 1234.5, and the two refusals after it
    // must both fall back to that value. The refusals of the amplitude likewise need the 0.5
    // accepted just before.
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.edit->objectName().toStdString() + " \"" + e.text + "\"");
        const std::string before = lastLog();
        const Lines lines = LinesOf(
            [&] {
                if (e.confirm != nullptr) {
                    // setText() does not emit editingFinished, so the bad text lies unnoticed
                    // until the button is pressed. The button's own slot has to examine it and
                    // send nothing at all.
                    e.edit->setText(QString::fromUtf8(e.text));
                    e.confirm->click();
                } else {
                    front_panel_test::Finish(e.edit, e.text);
                }
            },
            e.lines.size());
        // For a refusal both lists are empty. With the Apply and sweep buttons this means that not
        // even the valid fields next to the bad one go out.
        EXPECT_EQ(e.lines, lines);
        if (e.shown != nullptr) {
            EXPECT_EQ(e.shown, e.edit->text().toStdString());
        }
        if (e.log == nullptr) {
            EXPECT_EQ(before, lastLog());
        } else {
            // find() returning 0 means that the line begins with the expected text.
            EXPECT_EQ(0u, lastLog().find(e.log)) << lastLog();
            EXPECT_NE(e.text, e.edit->text().toStdString()); // the refused text is gone
            // Where the user is, whatever the page: the status line.
            EXPECT_EQ("Status: " + lastLog(), StatusLine());
        }
    }
    const auto guard = Settings().Lock();
    // The refusals must have left the record alone: it still holds the last accepted frequency,
    // not 300000.
    EXPECT_FLOAT_EQ(1234.5f, Settings().Frequency);
    EXPECT_FLOAT_EQ(0.5f, Settings().Amplitude);
}

TEST_F(FrontPanelTest, AFieldTakesItsWholeTextAsOneDecimalNumberOrNothing)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const auto lastLog = [&] { return f.EventLog->toPlainText().split('\n').last().toStdString(); };
    struct Entry
    {
        QLineEdit* edit;
        const char* text;
        QAbstractButton* confirm; // null: leaving the field
        Lines lines;              // patterns (Matches)
        // Null for an accepted entry. Where the text ends in "kept " the value is left open;
        // elsewhere it must be the one an earlier entry stored, such as 10 for the equation
        // constant after "010".
        const char* why;          // the refusal's start, up to the value kept
    } entries[] = {
        {f.OscillatorAmplitudeEdit, "0.5", nullptr, {"OA. 0.5"}, nullptr},
        {f.OscillatorAmplitudeEdit,
         "0,25",
         nullptr,
         {},
         "Oscillator amplitude: \"0,25\" has a comma: the decimal sign is a point (0.25); "
         "kept 0.500000."},
        {f.OscillatorFrequencyEdit, "2e3", nullptr, {"OF. 2000"}, nullptr},
        {f.OscillatorFrequencyEdit,
         "10k",
         nullptr,
         {},
         "Oscillator frequency: \"10k\" is not a number (\"k\" after 10); kept 2000.000."},
        {f.OscillatorFrequencyEdit,
         "1,5",
         nullptr,
         {},
         "Oscillator frequency: \"1,5\" has a comma: the decimal sign is a point (1.5); kept "},
        {f.AuxDac1Edit, "-1.25", nullptr, {"DAC. 1 -1.25"}, nullptr},
        {f.AuxDac1Edit,
         "-1,5",
         nullptr,
         {},
         "DAC output: \"-1,5\" has a comma: the decimal sign is a point (-1.5); kept -1.250."},
        {f.OutputXOffsetEdit,
         "12,5",
         nullptr,
         {},
         "Offset: \"12,5\" has a comma: the decimal sign is a point (12.5); kept "},
        {f.Equation1C1Edit,
         "010",
         f.Equation1ApplyButton,
         {"DEFEQU 1 *", "C1 1 10", "C2 1 *"},
         nullptr},
        {f.Equation1C1Edit,
         "1.5",
         f.Equation1ApplyButton,
         {},
         "Equation constant: \"1.5\" is not a whole number; kept 10."},
        {f.Equation1C1Edit,
         "0x10",
         f.Equation1ApplyButton,
         {},
         "Equation constant: \"0x10\" is hexadecimal: only decimal numbers are taken; kept 10."},
        {f.AuxAdc3IntegrationTimeEdit, "020", nullptr, {"ADC3TIME 20"}, nullptr},
        {f.AuxAdc3IntegrationTimeEdit,
         "1e2",
         nullptr,
         {},
         "ADC3 integration time: \"1e2\" is not a whole number in digits (100); kept 20."},
        {f.SweepFreqStartEdit,
         "1,5",
         f.SweepStartButton,
         {},
         "Sweep start frequency: \"1,5\" has a comma: the decimal sign is a point (1.5); kept "},
    };
    // Accepted and refused entries alternate on the same fields, so each refusal shows that the
    // value stored just before survives: "2e3" stores 2000, and "10k" after it must keep 2000.000
    // and not take the 10 it starts with.
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.edit->objectName().toStdString() + " \"" + e.text + "\"");
        const Lines lines = LinesOf(
            [&] {
                if (e.confirm != nullptr) {
                    e.edit->setText(QString::fromUtf8(e.text));
                    e.confirm->click();
                } else {
                    front_panel_test::Finish(e.edit, e.text);
                }
            },
            e.lines.size());
        // Fatal, because the loop below uses one index for both lists and needs them to be equally
        // long.
        ASSERT_EQ(e.lines.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(Matches(e.lines[i], lines[i])) << lines[i];
        if (e.why != nullptr) {
            EXPECT_EQ(0u, lastLog().find(e.why)) << lastLog();
            EXPECT_EQ("Status: " + lastLog(), StatusLine());
            EXPECT_NE(e.text, e.edit->text().toStdString());
        }
    }
    // Re-checks the accepted values after all the refusals. "010" must have been taken as 10 and
    // "020" as 20, both decimal.
    const auto guard = Settings().Lock();
    EXPECT_FLOAT_EQ(2000.0f, Settings().Frequency);
    EXPECT_FLOAT_EQ(0.5f, Settings().Amplitude);
    EXPECT_FLOAT_EQ(-1.25f, Settings().Dac[0]);
    EXPECT_EQ(10, Settings().Equation[0].C1);
    EXPECT_EQ(20, Settings().Adc3Time);
}

// ---- Spin boxes ------------------------------------------------------------------------

TEST_F(FrontPanelTest, ASpinBoxSendsWhenEditingEndsAndAtEachArrowStep)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // The old text is selected first so that the keys replace it; otherwise they would be added to
    // it.
    const auto type = [](QAbstractSpinBox* box, const char* text) {
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
    };
    // clearFocus() delivers a focus-out only to a box that had the focus, which a test window may
    // never have given it, so the event is also sent by hand. If both arrive, the box must still
    // send no more than once.
    const auto leave = [](QAbstractSpinBox* box) {
        box->clearFocus();
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        Lines lines; // every line the step sends
    };
    // The steps run in this order on two boxes and build on each other: 45 is typed and entered,
    // so one arrow up gives 45.1; 99 is left, so one arrow down gives 98.
    const Step steps[] = {
        {"typing a phase sends nothing", [&] { type(f.ReferencePhaseSpinBox, "45"); }, {}},
        {"Enter sends the phase typed, once",
         [&] { QTest::keyClick(f.ReferencePhaseSpinBox, Qt::Key_Return); },
         {"REFP. 45.000"}},
        {"leaving it after Enter sends nothing more", [&] { leave(f.ReferencePhaseSpinBox); }, {}},
        {"an arrow sends its step",
         [&] { QTest::keyClick(f.ReferencePhaseSpinBox, Qt::Key_Up); },
         {"REFP. 45.100"}},
        {"typing a harmonic sends nothing", [&] { type(f.ReferenceHarmonicSpinBox, "99"); }, {}},
        {"leaving the harmonic sends it", [&] { leave(f.ReferenceHarmonicSpinBox); }, {"REFN 99"}},
        {"an arrow sends the harmonic's step",
         [&] { QTest::keyClick(f.ReferenceHarmonicSpinBox, Qt::Key_Down); },
         {"REFN 98"}},
        {"typing the value it holds and leaving sends it, once",
         [&] {
             // The text typed equals the value held, so the box ends where it began. Sending must
             // therefore hang on the editing having ended, not on the value having changed.
             type(f.ReferenceHarmonicSpinBox, "98");
             leave(f.ReferenceHarmonicSpinBox);
         },
         {"REFN 98"}},
        {"leaving it again sends nothing", [&] { leave(f.ReferenceHarmonicSpinBox); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A step that sends nothing waits its quiet time for a line that must not come.
        EXPECT_EQ(step.lines, LinesOf(step.act, step.lines.size(), 300));
    }
    const auto guard = Settings().Lock();
    // 45 plus one arrow step of 0.1, and 99 less one.
    EXPECT_FLOAT_EQ(45.1f, Settings().ReferencePhase[0]);
    EXPECT_EQ(98, Settings().Harmonic[0]);
}

TEST_F(FrontPanelTest, ACurrentModeChangeSendsTheRememberedSensitivityOnce)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Sets the sensitivity that the mode change has to remember; its own line is awaited here so
    // that it cannot mix with those below.
    LinesOf([&] { AppTest::Choose(f.InputSensitivityComboBox, 20); }, 1);
    EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.InputCurrentModeComboBox, 2); }, 2),
              (Lines{"IMODE 2", "SEN 21"}));
    // Ranges that the mode lacks stay in the list as "n/a" instead of being removed. That keeps
    // all 27 positions, so an index means the same command number in every current mode.
    ASSERT_EQ(f.InputSensitivityComboBox->count(), 27);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.InputSensitivityComboBox->itemText(i).toStdString(), "n/a") << i;
    EXPECT_NE(f.InputSensitivityComboBox->itemText(6).toStdString(), "n/a");
    // The same position after the rebuild, and the record agrees. Emptying a combo box sets its
    // index to -1, which a slot running during the rebuild would have stored.
    EXPECT_EQ(f.InputSensitivityComboBox->currentIndex(), 20);
    EXPECT_EQ(Settings().Sensitivity[0], 20);

    // Index 0 remembered (in wide bandwidth, where the amplifier has it): still sent once,
    // as the final index.
    EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.InputCurrentModeComboBox, 1); }, 2),
              (Lines{"IMODE 1", "SEN 21"}));
    // Index 0 is the delicate case: a combo box takes it by itself when its first item is added,
    // so the final selection is no change and raises no signal. "SEN 1" must nevertheless go out
    // after "IMODE 0", and just once.
    EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.InputSensitivityComboBox, 0); }, 1), Lines{"SEN 1"});
    EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.InputCurrentModeComboBox, 0); }, 2),
              (Lines{"IMODE 0", "SEN 1"}));
    EXPECT_EQ(f.InputSensitivityComboBox->currentIndex(), 0);
}

TEST_F(FrontPanelTest, ACurrentModeRelabelsBothChannelsAndItsMissingRangesCannotBeChosen)
{
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Gives the second channel a known index, 9, which must outlive the relabelling started by the
    // first channel's current mode.
    LinesOf([&] { AppTest::Choose(f.DualInputSensitivityComboBox, 9); }, 1);
    EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.InputCurrentModeComboBox, 2); }, 2).front(),
              "IMODE 2");
    const QStringList lowNoise = MainWindow::SensitivityLabelList(2);
    // Fatal, as the labels are indexed below at 9, 12 and at each position of the lists.
    ASSERT_EQ(lowNoise.size(), 27);
    ASSERT_EQ(lowNoise[0], "n/a");
    const auto items = [](const QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    // The second channel shows its setting in the same units as the first.
    EXPECT_EQ(items(f.DualInputSensitivityComboBox), lowNoise);
    // Position 9 is kept and only its text changes with the mode; picking 12 afterwards sends 13,
    // so the offset of one between list and command holds in the rebuilt list too.
    EXPECT_EQ(f.DualInputSensitivityComboBox->currentIndex(), 9);
    EXPECT_EQ(f.DualInputSensitivityComboBox->currentText(), lowNoise[9]);
    EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.DualInputSensitivityComboBox, 12); }, 1),
              Lines{"SEN2 13"});
    EXPECT_EQ(f.DualInputSensitivityComboBox->currentText(), lowNoise[12]);

    // The ranges the mode lacks keep their places but are no choice, by mouse or keyboard.
    for (QComboBox* box : {f.InputSensitivityComboBox, f.DualInputSensitivityComboBox}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Also guarantees equal lengths, so that lowNoise[i] is valid for each index of the loop
        // below.
        ASSERT_EQ(items(box), lowNoise);
        for (int i = 0; i < box->count(); ++i)
            EXPECT_EQ(box->model()->flags(box->model()->index(i, 0)).testFlag(Qt::ItemIsEnabled),
                      lowNoise[i] != "n/a")
                << i;
        // Index 6 is the first range this mode offers; the six above it are "n/a". From here each
        // of the three keys leads only toward entries that are disabled.
        LinesOf([&] { AppTest::Choose(box, 6); }, 1);
        const Lines sent = LinesOf(
            [&] {
                for (Qt::Key key : {Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Home})
                    QTest::keyClick(box, key);
            },
            0, 300);
        // Both must hold: nothing is sent, and the box stays on 6. A key that landed on an entry
        // from 0 to 5 would move the index and send a number from 1 to 6.
        EXPECT_EQ(sent, Lines{});
        EXPECT_EQ(box->currentIndex(), 6);
    }
}

TEST_F(FrontPanelTest, ARefreshRebuildsASensitivityListWithoutMinusOne)
{
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    {
        const auto guard = Settings().Lock();
        // Written straight into the record, past widgets and amplifier. The lists start elsewhere,
        // so the refresh has something to change, and the indices 20 and 7 checked below can only
        // come from here.
        Settings().Sensitivity = {20, 7};
    }
    {
        // Moves the first list to 18 without its slot running. Unblocked, the slot would store 18
        // over the 20 just written and send a command.
        const QSignalBlocker quiet(f.InputSensitivityComboBox);
        AppTest::Choose(f.InputSensitivityComboBox, 18);
    }
    // Shown as read, sent nowhere.
    const Lines lines = LinesOf([&] { window->refreshFromInstrument(); }, 0);
    // Any line that begins with "SEN" counts, so this covers both channels, and queries as well as
    // settings.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind("SEN", 0) == 0; }),
              0);
    EXPECT_EQ(f.InputSensitivityComboBox->currentIndex(), 20);
    EXPECT_EQ(f.DualInputSensitivityComboBox->currentIndex(), 7);
    EXPECT_EQ(Settings().Sensitivity[0], 20);
    EXPECT_EQ(Settings().Sensitivity[1], 7);

    // A sensitivity the read could not make out (-1): the list is refilled, shows none,
    // and nothing is sent.
    {
        // The inner block releases the lock before the refresh runs.
        const auto guard = Settings().Lock();
        Settings().Sensitivity[0] = -1;
    }
    const Lines none = LinesOf([&] { window->refreshFromInstrument(); }, 0);
    EXPECT_EQ(std::count_if(none.begin(), none.end(),
                            [](const std::string& l) { return l.rfind("SEN", 0) == 0; }),
              0);
    EXPECT_EQ(f.InputSensitivityComboBox->count(), 27);
    // A combo box being filled selects its first item by itself, so no selection at all means that
    // the index was put back to -1 after the 27 items were added, and that this -1 reached neither
    // the record's other users nor the amplifier as "SEN 0".
    EXPECT_EQ(f.InputSensitivityComboBox->currentIndex(), -1);
}

TEST_F(FrontPanelTest, SecondAutoSensitivityWithNoInstrumentStoresNothing)
{
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Stores index 9 in list and record, the value that must survive the failed read.
    LinesOf([&] { AppTest::Choose(f.DualInputSensitivityComboBox, 9); }, 1);
    f.CloseButton->click();
    ASSERT_FALSE(window->io->driver->IsOpen());
    // Closing the connection leaves the Dual page enabled, so a user really can get at the button
    // in this state.
    ASSERT_TRUE(f.DualTab->isEnabled());
    window->on_DualInputAutoSensitivityButton_clicked(); // the read gives -1
    // Neither the list nor the record may take the -1. Stored, it would stand for no entry of the
    // list and turn into 0 when sent.
    EXPECT_EQ(f.DualInputSensitivityComboBox->currentIndex(), 9);
    EXPECT_EQ(Settings().Sensitivity[1], 9);
    // A list without a current item stores nothing either.
    AppTest::Choose(f.DualInputSensitivityComboBox, -1);
    EXPECT_EQ(Settings().Sensitivity[1], 9);
    window->io->driver->StopThreads();
}

// ---- Busy dialog and progress ----------------------------------------------------------

TEST_F(FrontPanelTest, TheBusyDialogStaysUntilTheSlowCommandsJobHasEnded)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // From here on the bar's values are recorded, so that a 100 shown only for a moment would be
    // found too.
    RecordProgress();
    f.MainTab->setCurrentWidget(f.ConnectTab); // the refresh shows the Configure page
    lia.Sim().SetStuckStatus(0);               // the command is never reported done
    f.ReferencePhaseAutoButton->click();
    ASSERT_FALSE(window->busyDialog.isNull());
    // 25 checks of 250 ms take the count past 96; it stays at 99 while the job waits.
    ASSERT_TRUE(WaitFor([&] { return f.ConfigureProgressBar->value() == 99; }, 60000));
    // More than two further checks at 250 ms each, enough for a count without an upper stop to go
    // past 99.
    QTest::qWait(600);
    EXPECT_EQ(f.ConfigureProgressBar->value(), 99);
    EXPECT_FALSE(window->busyDialog.isNull());
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
    // The refresh switches pages, so a page that has not changed shows that no refresh has
    // happened yet.
    EXPECT_EQ(f.MainTab->currentWidget(), f.ConnectTab);

    // Takes the stuck status away, so the command can be reported done and the job can come to its
    // end.
    lia.Sim().SetStuckStatus(-1);
    ASSERT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
    // By then the state was read back and shown, the job's end emptied the bar, and the
    // I/O lock is free.
    EXPECT_EQ(f.MainTab->currentWidget(), f.ConfigureTab);
    EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
    QElapsedTimer took;
    took.start();
    // A query needs the I/O lock. Were the job still holding it when the dialog closes, this call
    // would have to wait and the time limit below would catch it.
    window->io->driver->filters.GetTimeConstant(0);
    EXPECT_LT(took.elapsed(), 1000);
}

// ---- Sweeps ------------------------------------------------------------------------------

class SweepTest : public FrontPanelTest
{
protected:
    // Fills every field of the Sweep page, whatever the kind of sweep. The amplitude range is
    // fixed at 0.1 to 0.5, which is where the 0.5 expected after amplitude sweeps comes from. kind
    // is a list index, one less than the number sent: 0, 1 and 2 start "SWEEP 1", "SWEEP 2" and
    // "SWEEP 3".
    void FillSweepPage(const char* start, const char* stop, const char* step, int radix, int kind,
                       const char* rate)
    {
        MainWindowForm& f = Form();
        f.SweepFreqStartEdit->setText(start);
        f.SweepFreqStopEdit->setText(stop);
        f.SweepFreqStepEdit->setText(step);
        f.SweepFreqRadixComboBox->setCurrentIndex(radix);
        f.SweepAmplStartEdit->setText("0.1");
        f.SweepAmplStopEdit->setText("0.5");
        f.SweepAmplStepEdit->setText("0.1");
        f.SweepStepRateEdit->setText(rate);
        f.SweepStepComboBox->setCurrentIndex(kind);
    }

    // Idle and busy each check all five widgets and are not each other's opposite: with only some
    // of the widgets switched, both are false, so a half-updated page passes neither.
    bool SweepPageIdle()
    {
        const MainWindowForm& f = Form();
        return f.SweepStartButton->isEnabled() && !f.SweepStopButton->isEnabled() &&
               f.SweepFrequencyGroupBox->isEnabled() && f.SweepAmplitudeGroupBox->isEnabled() &&
               f.SweepStepGroupBox->isEnabled();
    }
    bool SweepPageBusy()
    {
        const MainWindowForm& f = Form();
        return !f.SweepStartButton->isEnabled() && f.SweepStopButton->isEnabled() &&
               !f.SweepFrequencyGroupBox->isEnabled() && !f.SweepAmplitudeGroupBox->isEnabled() &&
               !f.SweepStepGroupBox->isEnabled();
    }

    /// The lines before the first one equal to line.
    static Lines Before(const Lines& lines, const std::string& line)
    {
        // Gives all the lines if none is equal, as find() then returns the end.
        return Lines(lines.begin(), std::find(lines.begin(), lines.end(), line));
    }
    /// The last n lines.
    static Lines Tail(const Lines& lines, std::size_t n)
    {
        // Taking the smaller number keeps the start inside the list when fewer than n lines exist.
        // The cast makes the count signed for the iterator arithmetic.
        return Lines(lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end());
    }

    /// Waits until no job of the support thread (a sweep monitor, an Auto function's wait) is
    /// wanted or runs, then until everything it raised is shown: a sweep's last progress and
    /// status come after the completion that idles the page.
    bool SupportJobsOver()
    {
        Vyr::SR7265& d = *window->io->driver;
        // Both parts are needed: a job can be asked for and not yet run, or run with its request
        // already taken. The delivery of the queued events comes last, and only if the wait
        // succeeded.
        return WaitFor(
                   [&] {
                       return (d.JobRequests() & Vyr::SR7265::SupportRequests) == 0 &&
                              d.GetSupportThread().CurrentJobId() == 0;
                   },
                   60000) &&
               AppTest::DeliverQueued(window.get());
    }

    /// The first n lines received since the log was cleared.
    Lines First(std::size_t n)
    {
        // The result of the wait is not used: after a timeout the lines that did come are
        // returned, and the caller's comparison shows what is missing.
        WaitFor([&] { return Received().size() >= n; }, 60000);
        Lines lines = Received();
        // Cuts off whatever arrived beyond n. The minimum matters because resize() would otherwise
        // fill a short list up with empty strings.
        lines.resize(std::min(n, lines.size()));
        return lines;
    }
};

TEST_F(SweepTest, AFrequencySweepReportsProgressAndEnds)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(SweepPageIdle());
    RecordProgress();
    FillSweepPage("100", "200", "20", 1, 0, "0.2");
    // Cleared just before Start, so that First(8) counts from the click.
    lia.Sim().ClearLog();
    Form().SweepStartButton->click();
    // All the values are sent before the sweep starts, including the amplitude range that this
    // sweep does not use.
    EXPECT_EQ(First(8), (Lines{"FSTART. 100", "FSTOP. 200", "FSTEP. 20 1", "ASTART. 0.1",
                               "ASTOP. 0.5", "ASTEP. 0.1", "SRATE. 0.2", "SWEEP 1"}));
    EXPECT_TRUE(SweepPageBusy());
    ASSERT_TRUE(WaitFor([&] { return SweepPageIdle(); }, 60000));
    const Lines lines = Received();
    // What came before the first "SWEEP 0" is the watching. The "OF." at the very end has to be
    // kept out, since it would satisfy the check below even if nobody had watched the frequency.
    const Lines watched = Before(lines, "SWEEP 0");
    EXPECT_NE(std::find(watched.begin(), watched.end(), "OF."), watched.end()); // as frequency
    // The end stops the sweep, then reads where it left the oscillator.
    EXPECT_EQ(Tail(lines, 2), (Lines{"SWEEP 0", "OF."}));
    // Progress rose between 0 and 100 on its way; the end leaves the bar empty.
    ASSERT_TRUE(SupportJobsOver());
    EXPECT_TRUE(
        std::any_of(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }));
    EXPECT_TRUE(
        std::all_of(progress.begin(), progress.end(), [](int p) { return p >= 0 && p < 100; }));
    EXPECT_EQ(Form().ConfigureProgressBar->value(), 0);
}

TEST_F(SweepTest, FrequencyAndAmplitudeIsWatchedAsAFrequencySweep)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    // Kind 2 moves frequency and amplitude together and has to go out as "SWEEP 3".
    FillSweepPage("100", "140", "20", 1, 2, "0.2");
    lia.Sim().ClearLog();
    Form().SweepStartButton->click();
    EXPECT_EQ(First(8).back(), "SWEEP 3");
    ASSERT_TRUE(WaitFor([&] { return SweepPageIdle(); }, 60000));
    const Lines lines = Received();
    const Lines watched = Before(lines, "SWEEP 0");
    EXPECT_NE(std::find(watched.begin(), watched.end(), "OF."), watched.end());
    // Progress is taken from the frequency alone. The amplitude is asked for once, after the stop,
    // because its field must follow as well.
    EXPECT_EQ(std::find(watched.begin(), watched.end(), "OA."), watched.end());
    EXPECT_EQ(Tail(lines, 3), (Lines{"SWEEP 0", "OF.", "OA."})); // both moved
}

TEST_F(SweepTest, AnAmplitudeSweepStillSendsTheFrequencyValues)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    RecordProgress();
    FillSweepPage("950", "1050", "1", 1, 1, "0.2");
    lia.Sim().ClearLog();
    Form().SweepStartButton->click();
    EXPECT_EQ(First(8), (Lines{"FSTART. 950", "FSTOP. 1050", "FSTEP. 1 1", "ASTART. 0.1",
                               "ASTOP. 0.5", "ASTEP. 0.1", "SRATE. 0.2", "SWEEP 2"}));
    ASSERT_TRUE(WaitFor([&] { return SweepPageIdle(); }, 60000));
    const Lines lines = Received();
    const Lines watched = Before(lines, "SWEEP 0");
    EXPECT_NE(std::find(watched.begin(), watched.end(), "OA."), watched.end()); // as amplitude
    // Only the amplitude is read back; the frequency did not move, so "OF." must not follow.
    EXPECT_EQ(Tail(lines, 2), (Lines{"SWEEP 0", "OA."}));
    EXPECT_TRUE(
        std::any_of(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }));
}

TEST_F(SweepTest, TheFixedPageFollowsWhatTheSweepChanged)
{
    const struct
    {
        // A quantity that was swept ends at its stop value, 1100 for the frequency or 0.5 for the
        // amplitude; the other keeps the 1000 or 1 it had before.
        int kind; // SweepStepComboBox: frequency, amplitude, both
        const char* frequency;
        const char* amplitude;
    } cases[] = {
        {0, "1100.000", "1.000000"},
        {1, "1000.000", "0.500000"},
        {2, "1100.000", "0.500000"},
    };
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    for (const auto& c : cases) {
        // 1 kHz and 1 V in the amplifier, the record and the fields ("1e3" as typed).
        lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            // Thousandths of a hertz and millionths of a volt. Each case sets these back, as the
            // sweep before it has moved them.
            s.oscFrequencyMilli = 1000000;
            s.oscAmplitudeMicro = 1000000;
        });
        {
            const auto guard = window->io->settings.Lock();
            Settings().Frequency = 1000;
            Settings().Amplitude = 1;
        }
        // Typed forms that the page would not write itself. If "1e3" is still there after an
        // amplitude sweep, the field was not touched; a needless rewrite would show as "1000.000".
        f.OscillatorFrequencyEdit->setText("1e3");
        f.OscillatorAmplitudeEdit->setText("1");
        FillSweepPage("900", "1100", "50", 1, c.kind, "0.1");
        f.SweepStartButton->click();
        ASSERT_TRUE(WaitFor([&] { return SweepPageIdle(); }, 60000)) << c.kind;
        EXPECT_EQ(f.OscillatorFrequencyEdit->text().toStdString(),
                  c.kind == 1 ? "1e3" : c.frequency)
            << c.kind;
        EXPECT_EQ(f.OscillatorAmplitudeEdit->text().toStdString(), c.kind == 0 ? "1" : c.amplitude)
            << c.kind;
        const auto guard = window->io->settings.Lock();
        // Formatting the record with the decimals of the fields, three and six, lets one expected
        // text serve for both, and it leaves out rounding noise of the floats.
        EXPECT_EQ(Vyr::FloatToText(Settings().Frequency, 3, true), c.frequency) << c.kind;
        EXPECT_EQ(Vyr::FloatToText(Settings().Amplitude, 6, true), c.amplitude) << c.kind;
    }
}

TEST_F(SweepTest, ASweepWithoutSpanShowsNoPercentButZero)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    RecordProgress();
    // Start equals stop, so the span is 0 and a share of it cannot be worked out by division; 0
    // must be shown instead.
    FillSweepPage("1000", "1000", "1", 1, 0, "0.8");
    lia.Sim().ClearLog();
    // The sweep lasts until the monitor has watched it twice, however slowly it runs.
    lia.Sim().SetManualTime(true);
    Form().SweepStartButton->click();
    // Counts the bare query "SWEEP", not the commands "SWEEP 1" or "SWEEP 0". Two of them mean
    // that the monitor has worked out a progress at least once with the sweep still running.
    const auto watched = [&] {
        const Lines lines = Received();
        return std::count(lines.begin(), lines.end(), "SWEEP") >= 2;
    };
    ASSERT_TRUE(WaitFor(watched, 60000));
    // Without this, a progress raised by the monitor could still be waiting in the event queue,
    // and the bar would read 0 for the wrong reason.
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    EXPECT_EQ(Form().ConfigureProgressBar->value(), 0);
    // Moves the simulated clock by 1.0, past the step rate of 0.8, so that the sweep can end.
    lia.Sim().StepTime(1.0);
    ASSERT_TRUE(WaitFor([&] { return SweepPageIdle(); }, 60000));
    // The page is idle at the sweep's completion, before the job's last progress.
    ASSERT_TRUE(SupportJobsOver());
    // Only 0, while sweeping and once the sweep has ended: the bar never moved.
    EXPECT_TRUE(progress.empty()) << progress.front();
    EXPECT_EQ(Form().ConfigureProgressBar->value(), 0);
}

TEST_F(SweepTest, StopEndsTheSweepWithoutAnEndEvent)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    // From 100 to 10000 in steps of 1, far too long to finish during the test. Any "SWEEP 0" seen
    // can therefore only come from the Stop button.
    FillSweepPage("100", "10000", "1", 1, 0, "0.5");
    Form().SweepStartButton->click();
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().SweepState() == 1; }));
    QTest::qWait(300);
    // Drops the start and the watching, so that what follows is counted from the stop on.
    lia.Sim().ClearLog();
    Form().SweepStopButton->click();
    // Checked with no wait in between: the page has to be idle again by the time the click
    // returns.
    EXPECT_TRUE(SweepPageIdle());
    // The monitor is over before the stop is sent; the stop itself lands a moment later.
    EXPECT_EQ((window->io->driver->JobRequests() & Vyr::SR7265::SupportRequests), 0u);
    EXPECT_TRUE(WaitFor([&] { return lia.Sim().SweepState() == 0; }));
    // Leaves time for a second "SWEEP 0", which the handling of a normal sweep end would send if
    // it ran as well.
    QTest::qWait(400);
    const Lines lines = Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SWEEP 0"), 1);
}

TEST_F(SweepTest, StopReadsBackWhatTheSweepMovedAndTheValuesBeforeItCanBeEnteredAgain)
{
    enum class ReadBack
    {
        Answered,
        // Silence counts as a lost amplifier, where each further question would cost another
        // timeout.
        Silent,   // no reply to "OF.": nothing more is asked
        // An answer that is not a number still shows that the amplifier is there, so the next
        // question is worth asking.
        NoNumber, // "OF." answered without a number: "OA." is still asked
    };
    const struct
    {
        const char* what;
        ReadBack readBack; // the read-back after Stop
        Lines sent;        // from the stop on
    } cases[] = {
        {"read back", ReadBack::Answered, {"SWEEP 0", "OF.", "OA."}},
        {"its read-back unanswered", ReadBack::Silent, {"SWEEP 0", "OF."}},
        {"its read-back without a number", ReadBack::NoNumber, {"SWEEP 0", "OF.", "OA."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the window opens, so that its fields start from 1000.000 and 1.000000, as the
        // assertions below demand.
        lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            s.oscFrequencyMilli = 1000000;
            s.oscAmplitudeMicro = 1000000;
        });
        Open(0);
        ASSERT_FALSE(HasFatalFailure());
        MainWindowForm& f = Form();
        // Shortens the wait for each answer that the case will drop.
        window->io->driver->SetTimeout(500);
        ASSERT_EQ(f.OscillatorFrequencyEdit->text().toStdString(), "1000.000");
        ASSERT_EQ(f.OscillatorAmplitudeEdit->text().toStdString(), "1.000000");
        FillSweepPage("100", "5000", "1", 1, 2, "0.1");
        f.SweepStartButton->click();
        // The sweep starts at 100 Hz, so more than 105000 thousandths shows that it has really
        // moved, and that the oscillator is no longer at what the page shows.
        ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().oscFrequencyMilli > 105000; }));
        // Two: the monitor's last query may take the first.
        if (c.readBack == ReadBack::Silent) {
            lia.Sim().DropReplies("OF", 2);
        } else if (c.readBack == ReadBack::NoNumber) {
            lia.Sim().GarbleReplies("OF", "#?x", 2);
        }
        const Lines lines = LinesOf([&] { f.SweepStopButton->click(); }, c.sent.size(), 300);
        // The faults have to be gone before the values are entered again further down.
        lia.Sim().ClearReplyFaults();
        // The monitor's last queries may still go out before the stop.
        const auto stop = std::find(lines.begin(), lines.end(), "SWEEP 0");
        for (auto it = lines.begin(); it != stop; ++it)
            EXPECT_TRUE(*it == "SWEEP" || *it == "OF.") << *it;
        // If no "SWEEP 0" was sent, stop is the end and the list is empty, which fails here
        // instead of reading past the lines.
        EXPECT_EQ(Lines(stop, lines.end()), c.sent);
        EXPECT_TRUE(SweepPageIdle());
        // Read after the stop, when the oscillator stands still, so it can be compared with what
        // the window read. The tolerances below are one unit of the last decimal shown.
        const Vyr::Sim7265::Settings held = lia.Sim().GetSettings();
        const double hertz = held.oscFrequencyMilli / 1000.0;
        const double volts = held.oscAmplitudeMicro / 1e6;
        if (c.readBack == ReadBack::Answered) {
            EXPECT_NEAR(f.OscillatorFrequencyEdit->text().toDouble(), hertz, 0.001);
            EXPECT_NEAR(f.OscillatorAmplitudeEdit->text().toDouble(), volts, 1e-6);
            const auto guard = Settings().Lock();
            EXPECT_NEAR(Settings().Frequency, hertz, 0.001);
            EXPECT_NEAR(Settings().Amplitude, volts, 1e-6);
        } else {
            // Nothing was read: the fields keep their values.
            EXPECT_EQ(f.OscillatorFrequencyEdit->text().toStdString(), "1000.000");
            EXPECT_EQ(f.OscillatorAmplitudeEdit->text().toStdString(), "1.000000");
        }
        // What the Fixed page showed before the sweep goes out when entered.
        const auto enter = [&](QLineEdit* edit, const char* text) {
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(text));
            QTest::keyClick(edit, Qt::Key_Return);
        };
        EXPECT_EQ(LinesOf([&] { enter(f.OscillatorFrequencyEdit, "1000"); }, 1), Lines{"OF. 1000"});
        EXPECT_EQ(LinesOf([&] { enter(f.OscillatorAmplitudeEdit, "1"); }, 1), Lines{"OA. 1"});
    }
}

// ---- Virtual reference -----------------------------------------------------------------

TEST_F(SweepTest, ASeekFindsTheToneAndLocksTheVirtualReference)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // The search asks for the time constant with "TC." before it sends its step rate, so the
    // expected "SRATE. 0.5" is tied to this setting.
    ASSERT_EQ(f.OutputTimeConstantComboBox->currentIndex(), 11); // 100 ms
    // A tone at 1000 Hz, in the middle of the 998 to 1002 searched below.
    lia.Sim().SetSignal(Vyr::Sim7265::Signal::External(1e-3, 1000.0));
    // Both connections write into this one list, which is what makes the order between the bar and
    // the list box visible.
    std::vector<std::string> events;
    QObject::connect(f.ConfigureProgressBar, &QProgressBar::valueChanged,
                     [&](int v) { events.push_back("progress " + std::to_string(v)); });
    QObject::connect(f.ReferenceVirtualEnableComboBox,
                     QOverload<int>::of(&QComboBox::currentIndexChanged),
                     [&](int i) { events.push_back("enable " + std::to_string(i)); });
    f.ReferenceVirtualStartFreqEdit->setText("998");
    f.ReferenceVirtualStopFreqEdit->setText("1002");
    lia.Sim().ClearLog();
    f.VirtualSeekButton->click();
    EXPECT_EQ(First(6), (Lines{"FSTART. 998", "FSTOP. 1002", "TC.", "SRATE. 0.5", "FSTEP. 0.2 2",
                               "SWEEP 1"}));
    // While the search runs, the two buttons are swapped: Seek is barred and Stop is usable.
    EXPECT_FALSE(f.VirtualSeekButton->isEnabled());
    EXPECT_TRUE(f.VirtualStopButton->isEnabled());

    ASSERT_TRUE(
        WaitFor([&] { return f.ReferenceVirtualEnableComboBox->currentIndex() == 1; }, 60000));
    EXPECT_TRUE(SweepPageIdle());
    EXPECT_TRUE(f.EventLog->toPlainText().contains("Virtual reference enabled."));
    // Locked is a third state in which both buttons are off: the search is over, and a new one
    // first needs the virtual reference switched off.
    EXPECT_FALSE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    EXPECT_EQ(Settings().Virtual, 1);
    Settle(200);
    const Lines lines = Received();
    const auto stop = std::find(lines.begin(), lines.end(), "SWEEP 0");
    const auto lock = std::find(lines.begin(), lines.end(), "VRLOCK 1");
    // Fatal, so that the positions compared below are those of real lines.
    ASSERT_NE(stop, lines.end());
    ASSERT_NE(lock, lines.end());
    EXPECT_LT(stop - lines.begin(), lock - lines.begin()); // the sweep end, then the lock
    EXPECT_TRUE(lia.Sim().GetSettings().virtualReference);
    // The bar is reset to 0 right after the lock.
    const auto on = std::find(events.begin(), events.end(), "enable 1");
    ASSERT_NE(on, events.end());
    // Makes sure that an event follows the lock before the next line reads it.
    ASSERT_NE(on + 1, events.end());
    EXPECT_EQ(*(on + 1), "progress 0");

    // "Off" unlocks and makes the search available again; no search runs to be stopped.
    EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.ReferenceVirtualEnableComboBox, 0); }, 1),
              Lines{"VRLOCK 0"});
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
}

TEST_F(SweepTest, StoppingASeekSendsNoLock)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    f.ReferenceVirtualStartFreqEdit->setText("500");
    f.ReferenceVirtualStopFreqEdit->setText("2000");
    f.VirtualSeekButton->click();
    // Waits until the amplifier really sweeps, so that Stop is tried on a running search and not
    // on one still being set up.
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().SweepState() == 1; }));
    lia.Sim().ClearLog();
    f.VirtualStopButton->click();
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    // Time for a lock that a late end of the search might still send; its absence is what this
    // test is about.
    QTest::qWait(400);
    const Lines lines = Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SWEEP 0"), 1);
    // Matches both "VRLOCK 1" and "VRLOCK 0", so the stop may touch the lock in neither direction.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("VRLOCK", 0) == 0; }),
              0);
    EXPECT_EQ(f.ReferenceVirtualEnableComboBox->currentIndex(), 0);
}

TEST_F(SweepTest, AStoppedSeekOfASilentAmplifierAsksNothingAfterTheFirstSilence)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    window->io->driver->SetTimeout(500);
    f.ReferenceVirtualStartFreqEdit->setText("500");
    f.ReferenceVirtualStopFreqEdit->setText("2000");
    lia.Sim().ClearLog();
    f.VirtualSeekButton->click();
    // The monitor has read the range and watches the sweep.
    ASSERT_TRUE(WaitFor([&] {
        const Lines lines = Received();
        return lia.Sim().SweepState() == 1 &&
               std::find(lines.begin(), lines.end(), "SWEEP") != lines.end();
    }));
    lia.Sim().DropReplies("OF", 2); // the monitor's last query may take the first
    const Lines lines = LinesOf([&] { f.VirtualStopButton->click(); }, 2, 300);
    lia.Sim().ClearReplyFaults();
    // The monitor's last queries may still go out before the stop.
    const auto stop = std::find(lines.begin(), lines.end(), "SWEEP 0");
    for (auto it = lines.begin(); it != stop; ++it)
        EXPECT_TRUE(*it == "SWEEP" || *it == "OF.") << *it;
    // One unanswered "OF." ends the read-back. With a timeout of 500, each further question would
    // hold up the user for that long again.
    EXPECT_EQ(Lines(stop, lines.end()), (Lines{"SWEEP 0", "OF."}));
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    // Nothing was read: the Sweep page keeps what it showed.
    EXPECT_EQ(f.SweepFreqStartEdit->text().toStdString(), "100.000");
}

// ---- What the bar shows once an operation has ended ------------------------------------

TEST_F(SweepTest, TheBarIsEmptyAndVirtualStopUnusableOnceAnyOperationHasEnded)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // No search has run yet.
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    RecordProgress();
    struct Step
    {
        const char* what;
        std::function<void()> act;
        // Tells when the operation itself is over. The job's last progress may come later and is
        // waited for separately in the loop.
        std::function<bool()> ended;
    };
    // The steps share one window and lean on each other: "and back" undoes the mode change, and
    // the last search reuses the range 998 to 1002 typed for the one before it.
    const Step steps[] = {
        {"an automatic function", [&] { f.ReferencePhaseAutoButton->click(); },
         [&] { return window->busyDialog.isNull(); }},
        {"a sweep",
         [&] {
             FillSweepPage("100", "140", "20", 1, 0, "0.1");
             f.SweepStartButton->click();
         },
         [&] { return SweepPageIdle(); }},
        {"a reference-mode change", [&] { AppTest::Choose(f.RefModeComboBox, 1); },
         [&] { return window->busyDialog.isNull() && window->io->driver->referenceMode == 1; }},
        {"and back", [&] { AppTest::Choose(f.RefModeComboBox, 0); },
         [&] { return window->busyDialog.isNull() && window->io->driver->referenceMode == 0; }},
        {"a seek that locks",
         [&] {
             lia.Sim().SetSignal(Vyr::Sim7265::Signal::External(1e-3, 1000.0));
             f.ReferenceVirtualStartFreqEdit->setText("998");
             f.ReferenceVirtualStopFreqEdit->setText("1002");
             f.VirtualSeekButton->click();
         },
         [&] { return f.ReferenceVirtualEnableComboBox->currentIndex() == 1; }},
        {"a seek that finds nothing",
         [&] {
             // The search before has locked, which disables Seek. Switching the virtual reference
             // off makes the button usable again; otherwise the click two lines down would do
             // nothing.
             AppTest::Choose(f.ReferenceVirtualEnableComboBox, 0);
             // A default signal in place of the tone at 1000 Hz, so the same range now yields
             // nothing to lock to.
             lia.Sim().SetSignal(Vyr::Sim7265::Signal());
             f.VirtualSeekButton->click();
         },
         [&] {
             return f.EventLog->toPlainText().contains(
                 "No reference found between 998 and 1002 Hz.");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Each step is judged on its own recording, so a 100 would be put down to the step that
        // showed it.
        progress.clear();
        step.act();
        ASSERT_TRUE(WaitFor(step.ended, 60000));
        ASSERT_TRUE(SupportJobsOver()); // the job's last progress has come
        EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
        // The final 0 alone would not rule out a jump to 100 just before it, so the recorded
        // values are searched too.
        EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
        EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    }

    // The amplifier goes while a sweep is part-way.
    FillSweepPage("100", "5000", "100", 1, 0, "0.05");
    f.SweepStartButton->click();
    ASSERT_TRUE(WaitFor([&] {
        // Each poll pushes the simulated time on by 0.05, the step rate just set, until the bar
        // has left 0. The loss below thus meets a bar that has something to clear.
        lia.Sim().StepTime(0.05);
        return f.ConfigureProgressBar->value() > 0;
    }));
    // Ends the connection from the amplifier's side, so no sweep end and no answer can come any
    // more; the window has to notice the loss and empty the bar by itself.
    lia.server.Stop();
    ASSERT_TRUE(WaitFor([&] { return !window->io->driver->IsOpen(); }, 60000));
    // Everything the sweep raised before the loss is delivered before a call queued now.
    ASSERT_TRUE(WaitFor([&] { return f.ConfigureProgressBar->value() == 0; }));
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    // Checked again after the delivery: a progress raised before the loss but shown late would
    // fill the emptied bar once more.
    EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
}

} // namespace

} // namespace test_front_panel_controls
