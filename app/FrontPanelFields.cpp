/*
 * Builds one flat list of rows that tie the form's controls to members of the settings record,
 * then looks up which amplifier setting carries each member. Small helpers compose a row by value:
 * Kept fills it, Shown marks it for the refresh, Second narrows that to the second channel and
 * SentBy names a button. The rows are appended first and matched with the amplifier's list in one
 * last pass, by the address of the member they mirror, so that list has to be built beforehand
 * from the same record. FieldOf then searches the finished table by widget.
 */
#include "app/FrontPanelFields.h"

#include "app/ApplicationIo.h"
#include "app/forms/MainWindowForm.h"

#include <utility>

namespace {

using Field = FrontPanelField;

/// A field the bindings alone keep: an application setting, never refreshed or sent.
Field Kept(const char* label, QWidget* widget, SettingRef setting, const FieldRule* rule = nullptr)
{
    // Refresh stays Never and sentBy null unless a caller changes them; state and member wait for
    // the last loop of FrontPanelFields.
    Field f;
    f.label = label;
    f.widget = widget;
    f.setting = setting;
    // The mirrored member starts as the setting itself. For an application setting the final
    // lookup finds no amplifier row with this address, so state stays null.
    f.instrument = setting;
    f.rule = rule;
    return f;
}

/// A field of the amplifier's state, which the refresh shows.
Field Shown(const char* label, QWidget* widget, SettingRef setting, const FieldRule* rule = nullptr)
{
    // Built on Kept so that instrument is filled in the same way; only the refresh differs.
    Field f = Kept(label, widget, setting, rule);
    f.refresh = Field::Always;
    return f;
}

/// Shown, on the second channel.
Field Second(Field f)
{
    // Replaces the Always that Shown has put there, hence the nesting Second(Shown(...)).
    f.refresh = Field::SecondChannel;
    return f;
}

/// Sent by button's press, not by a change of its own.
Field SentBy(QWidget* button, Field f)
{
    // Touches sentBy alone, so the refresh and the rule of the wrapped row survive.
    f.sentBy = button;
    return f;
}

} // namespace

// Stores addresses of the form's widgets, of the record's members and of elements of amplifier.
// All three have to outlive the table, and amplifier must not grow or be rebuilt while the table
// is in use.
std::vector<FrontPanelField> FrontPanelFields(Ui_MainWindow& f, ApplicationSettings& s,
                                              const std::vector<InstrumentSetting>& amplifier)
{
    std::vector<Field> rows;
    // Takes the row by value: temporaries from the helpers are moved in, while the named rows
    // start and stop are copied and so must be complete before the call.
    const auto add = [&](Field field) { rows.push_back(std::move(field)); };

    add(Kept("Poll", f.DisplayGroupBox, &s.Poll));
    add(Kept("Display 1", f.Display1ComboBox, &s.ToDisplay[0]));
    add(Kept("Display 2", f.Display2ComboBox, &s.ToDisplay[1]));
    add(Shown("Reference mode", f.RefModeComboBox, &s.ReferenceMode));
    // The virtual reference's range sets the sweep's start and stop.
    Field start = Shown("Virtual reference start frequency", f.ReferenceVirtualStartFreqEdit,
                        &s.VirtualStartFrequency, &FieldRules::VirtualStartFrequency);
    // Takes the field out of the refresh again, although its instrument still leads to an
    // amplifier setting.
    start.refresh = Field::Never;
    // No row of InstrumentSettings holds VirtualStartFrequency, so a lookup by it would leave
    // state null. With SweepStartFrequency the field gets the "Sweep start frequency" row and
    // member 0, the same as the Sweep page's own start field.
    start.instrument = &s.SweepStartFrequency;
    add(start);
    Field stop = Shown("Virtual reference stop frequency", f.ReferenceVirtualStopFreqEdit,
                       &s.VirtualStopFrequency, &FieldRules::VirtualStopFrequency);
    stop.refresh = Field::Never;
    // The same redirection for the upper end, to the "Sweep stop frequency" row.
    stop.instrument = &s.SweepStopFrequency;
    add(stop);
    add(Kept("Capture length", f.CaptureRecordLengthEdit, &s.CaptureRecordLength,
             &FieldRules::CaptureLength));
    add(Kept("Capture interval", f.CaptureRecordIntervalEdit, &s.CaptureRecordInterval,
             &FieldRules::CaptureInterval));
    add(Kept("Record mode", f.CaptureRecordModeComboBox, &s.CaptureRecordMode));

    // Input and filters.
    add(Shown("Input device", f.InputDeviceComboBox, &s.HighImpedance));
    add(Shown("Signal input", f.InputModeComboBox, &s.VoltageMode));
    add(Shown("Shield", f.InputShieldComboBox, &s.Floating));
    // Element 0 of a setting kept per channel is the first channel's and element 1 the second's,
    // which is why the rows with index 1 are wrapped in Second.
    add(Shown("Sensitivity", f.InputSensitivityComboBox, &s.Sensitivity[0]));
    add(Second(Shown("Second sensitivity", f.DualInputSensitivityComboBox, &s.Sensitivity[1])));
    add(Shown("Current mode", f.InputCurrentModeComboBox, &s.CurrentMode));
    add(Shown("Coupling", f.InputCouplingComboBox, &s.Dc));
    add(Shown("Automatic gain", f.InputAutoAcGainCheckBox, &s.AutomaticGain));
    add(Shown("Gain", f.InputAcGainComboBox, &s.AcGain));
    // Filter and centre are one setting (MainWindow::applyLineFilter).
    add(Shown("Line filter", f.FiltersLineComboBox, &s.LineFilterType));
    // Finds the same amplifier row as the filter above, at member 1 instead of 0, so sending
    // either one takes the values of both.
    add(Shown("Line filter centre", f.FiltersCenterComboBox, &s.LineFilter50Hz));
    add(Shown("Operating mode", f.FiltersOperatingModeComboBox, &s.VectorVoltmeter));

    // Reference.
    add(Shown("Reference source", f.ReferenceSourceComboBox, &s.ReferenceSource));
    add(Shown("Reference phase", f.ReferencePhaseSpinBox, &s.ReferencePhase[0]));
    add(Second(Shown("Second reference phase", f.DualReferencePhaseSpinBox, &s.ReferencePhase[1])));
    add(Shown("Harmonic", f.ReferenceHarmonicSpinBox, &s.Harmonic[0]));
    add(Second(Shown("Second harmonic", f.DualReferenceHarmonicSpinBox, &s.Harmonic[1])));
    add(Shown("Synchronous oscillator", f.ReferenceHarmonicSyncCheckBox, &s.OscillatorSynchronous));

    // Outputs.
    add(Shown("Synchronous filter", f.OutputSynchronousCheckBox, &s.OutputFilterSynchronous));
    add(Shown("Slope", f.OutputSlopeComboBox, &s.Slope[0]));
    add(Second(Shown("Second slope", f.DualOutputSlopeComboBox, &s.Slope[1])));
    add(Shown("Time constant", f.OutputTimeConstantComboBox, &s.TimeConstant[0]));
    add(Second(
        Shown("Second time constant", f.DualOutputTimeConstantComboBox, &s.TimeConstant[1])));
    add(Shown("Fast outputs", f.OutputFastComboBox, &s.OutputAmpFastYMag));
    // An offset's switch and percentage are one setting (MainWindow::applyOffset).
    add(Shown("X offset switch", f.OutputXOffsetCheckBox, &s.XOffset[0].Enable));
    // In the amplifier's offset row the percentage is member 0 and the switch member 1, the
    // reverse of their order in this table. Go by member, not by the order of the rows here.
    add(Shown("X offset", f.OutputXOffsetEdit, &s.XOffset[0].Percent, &FieldRules::Offset));
    add(Second(Shown("Second X offset switch", f.DualOutputXOffsetCheckBox, &s.XOffset[1].Enable)));
    add(Second(Shown("Second X offset", f.DualOutputXOffsetEdit, &s.XOffset[1].Percent,
                     &FieldRules::Offset)));
    add(Shown("Y offset switch", f.OutputYOffsetCheckBox, &s.YOffset[0].Enable));
    add(Shown("Y offset", f.OutputYOffsetEdit, &s.YOffset[0].Percent, &FieldRules::Offset));
    add(Second(Shown("Second Y offset switch", f.DualOutputYOffsetCheckBox, &s.YOffset[1].Enable)));
    add(Second(Shown("Second Y offset", f.DualOutputYOffsetEdit, &s.YOffset[1].Percent,
                     &FieldRules::Offset)));
    add(Shown("Rear output 1", f.OutputRear1ComboBox, &s.Channel[0]));
    add(Shown("Rear output 2", f.OutputRear2ComboBox, &s.Channel[1]));
    // The equations go with their Apply buttons (MainWindow::applyEquation).
    const char* const equationLabels[2][7] = {
        {"Equation 1 A", "Equation 1 sign", "Equation 1 B", "Equation 1 C", "Equation 1 D",
         "Equation 1 C1", "Equation 1 C2"},
        {"Equation 2 A", "Equation 2 sign", "Equation 2 B", "Equation 2 C", "Equation 2 D",
         "Equation 2 C1", "Equation 2 C2"}};
    // Has to keep the column order of equationLabels and of members below, since one index i picks
    // from all three. Two swapped entries would bind a control to another term's setting.
    QWidget* const equationWidgets[2][7] = {
        {f.Equation1AComboBox, f.Equation1SignComboBox, f.Equation1BComboBox, f.Equation1CComboBox,
         f.Equation1DComboBox, f.Equation1C1Edit, f.Equation1C2Edit},
        {f.Equation2AComboBox, f.Equation2SignComboBox, f.Equation2BComboBox, f.Equation2CComboBox,
         f.Equation2DComboBox, f.Equation2C1Edit, f.Equation2C2Edit}};
    QWidget* const applyButtons[2] = {f.Equation1ApplyButton, f.Equation2ApplyButton};
    for (std::size_t e = 0; e < 2; ++e) {
        // A reference, not a copy: the rows keep the addresses of its members, which must be those
        // in the record.
        ApplicationSettings::EquationSetting& q = s.Equation[e];
        const SettingRef members[7] = {&q.A, &q.Sign, &q.B, &q.C, &q.D, &q.C1, &q.C2};
        // Columns 0 to 4 are combo boxes and take no rule; 5 and 6 are the line edits of the
        // constants. With e = 1 and i = 5 the row is "Equation 2 C1", bound to s.Equation[1].C1
        // and sent by Equation2ApplyButton.
        for (std::size_t i = 0; i < 7; ++i)
            add(SentBy(applyButtons[e],
                       Shown(equationLabels[e][i], equationWidgets[e][i], members[i],
                             i >= 5 ? &FieldRules::EquationConstant : nullptr)));
    }

    // Oscillator, virtual reference and sweeps.
    add(Shown("Oscillator amplitude", f.OscillatorAmplitudeEdit, &s.Amplitude,
              &FieldRules::OscillatorAmplitude));
    add(Shown("Oscillator frequency", f.OscillatorFrequencyEdit, &s.Frequency,
              &FieldRules::OscillatorFrequency));
    add(Shown("Virtual reference", f.ReferenceVirtualEnableComboBox, &s.Virtual));
    // The Sweep page's fields go with its Start button.
    const std::size_t sweepRows = rows.size();
    add(Shown("Sweep start frequency", f.SweepFreqStartEdit, &s.SweepStartFrequency,
              &FieldRules::SweepStartFrequency));
    add(Shown("Sweep stop frequency", f.SweepFreqStopEdit, &s.SweepStopFrequency,
              &FieldRules::SweepStopFrequency));
    add(Shown("Sweep frequency step", f.SweepFreqStepEdit, &s.SweepFrequencyStepIncrement,
              &FieldRules::SweepFrequencyStep));
    // Member 1 of the amplifier's "Sweep frequency step" row, whose member 0 is the increment
    // above.
    add(Shown("Sweep law", f.SweepFreqRadixComboBox, &s.SweepFrequencyStepType));
    add(Shown("Sweep start amplitude", f.SweepAmplStartEdit, &s.SweepStartAmplitude,
              &FieldRules::SweepStartAmplitude));
    add(Shown("Sweep stop amplitude", f.SweepAmplStopEdit, &s.SweepStopAmplitude,
              &FieldRules::SweepStopAmplitude));
    add(Shown("Sweep amplitude step", f.SweepAmplStepEdit, &s.SweepAmplitudeStep,
              &FieldRules::SweepAmplitudeStep));
    add(Shown("Sweep step rate", f.SweepStepRateEdit, &s.SweepStepRate,
              &FieldRules::SweepStepRate));
    // Gives the button to every row added since sweepRows was taken, so a new sweep field belongs
    // between the two and a field of another page outside them.
    for (std::size_t i = sweepRows; i < rows.size(); ++i)
        rows[i].sentBy = f.SweepStartButton;

    // Auxiliary page.
    add(Shown("ADC trigger mode", f.AuxAdcTriggerModeComboBox, &s.AuxInputTriggerMode));
    add(Shown("ADC3 integration time", f.AuxAdc3IntegrationTimeEdit, &s.Adc3Time,
              &FieldRules::Adc3Time));
    const char* const dacLabels[4] = {"DAC 1", "DAC 2", "DAC 3", "DAC 4"};
    QWidget* const dacs[4] = {f.AuxDac1Edit, f.AuxDac2Edit, f.AuxDac3Edit, f.AuxDac4Edit};
    for (int i = 0; i < 4; ++i)
        add(Shown(dacLabels[i], dacs[i], &s.Dac[static_cast<std::size_t>(i)], &FieldRules::Dac));
    const char* const bitLabels[8] = {"Digital output D0", "Digital output D1", "Digital output D2",
                                      "Digital output D3", "Digital output D4", "Digital output D5",
                                      "Digital output D6", "Digital output D7"};
    QWidget* const bits[8] = {f.AuxD0CheckBox, f.AuxD1CheckBox, f.AuxD2CheckBox, f.AuxD3CheckBox,
                              f.AuxD4CheckBox, f.AuxD5CheckBox, f.AuxD6CheckBox, f.AuxD7CheckBox};
    // Each bit has an amplifier row of its own, so it is sent and read without the other seven.
    for (int i = 0; i < 8; ++i)
        add(Shown(bitLabels[i], bits[i], &s.Digital[static_cast<std::size_t>(i)]));
    add(Shown("Backlight", f.BacklightCheckBox, &s.Backlight));

    // The Experiment page.
    add(Kept("Plotting program", f.KstEdit, &s.Kst));
    add(Kept("Plot", f.PlotGroupBox, &s.PlotEnabled));
    add(Kept("Experiment name", f.ExperimentEdit, &s.ExpName));
    add(Kept("Experiment index", f.ExperimentIndexSpinBox, &s.ExpIndex));
    add(Kept("Binary", f.CaptureBinaryCheckBox, &s.BinaryTransfer));
    // Each check box stands beside its setting, so a new channel is one added line and cannot
    // shift the pairing of the others.
    const std::pair<QWidget*, SettingRef> channels[] = {
        {f.CaptureXCheckBox, &s.CaptureX},
        {f.CaptureYCheckBox, &s.CaptureY},
        {f.CaptureMagCheckBox, &s.CaptureMag},
        {f.CapturePhaseCheckBox, &s.CapturePhase},
        {f.CaptureDac1CheckBox, &s.CaptureDac[0]},
        {f.CaptureDac2CheckBox, &s.CaptureDac[1]},
        {f.CaptureNoiseCheckBox, &s.CaptureNoise},
        {f.CaptureRatioCheckBox, &s.CaptureRatio},
        {f.CaptureLogRatioCheckBox, &s.CaptureLogRatio},
        {f.CaptureEventCheckBox, &s.CaptureEvent},
        {f.CaptureRefOscCheckBox, &s.CaptureRefOsc},
        {f.CaptureX2CheckBox, &s.CaptureX2},
        {f.CaptureY2CheckBox, &s.CaptureY2},
        {f.CaptureMag2CheckBox, &s.CaptureMag2},
        {f.CapturePhase2CheckBox, &s.CapturePhase2}};
    // These rows share one label, so a label does not identify a row; the widget does.
    for (const auto& channel : channels)
        add(Kept("Capture channel", channel.first, channel.second));
    QWidget* const adcs[3] = {f.CaptureAdc1CheckBox, f.CaptureAdc2CheckBox, f.CaptureAdc3CheckBox};
    for (std::size_t i = 0; i < 3; ++i)
        add(Kept("Capture channel", adcs[i], &s.CaptureAdc[i]));
    // Has to come after the changes to instrument above, which it reads. SettingHolding writes
    // member only when it finds the address, so an application setting keeps null and 0.
    for (Field& row : rows)
        row.state = SettingHolding(amplifier, row.instrument.address, &row.member);
    return rows;
}

// Searches from the front and compares pointers. The result points into fields, so it goes stale
// once that vector is changed or destroyed; do not pass a temporary.
const FrontPanelField* FieldOf(const std::vector<FrontPanelField>& fields, const QWidget* widget)
{
    for (const FrontPanelField& field : fields)
        if (field.widget == widget)
            return &field;
    // An unbound control or an empty table ends here, so callers test the result before using it
    // unless they know the widget has a row.
    return nullptr;
}
