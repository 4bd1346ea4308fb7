#include "app/FrontPanelFields.h"

#include "app/ApplicationIo.h"
#include "app/forms/MainWindowForm.h"

#include <cmath>
#include <utility>

double SettingRef::Get() const
{
    switch (type) {
    case Int:
        return *static_cast<const int*>(address);
    case Bool:
        return *static_cast<const bool*>(address) ? 1.0 : 0.0;
    case Float:
        return *static_cast<const float*>(address);
    case Char:
        return *static_cast<const char*>(address);
    default:
        return 0.0;
    }
}

void SettingRef::Set(double value) const
{
    switch (type) {
    case Int:
        *static_cast<int*>(address) = static_cast<int>(std::lround(value));
        break;
    case Bool:
        *static_cast<bool*>(address) = value != 0.0;
        break;
    case Float:
        *static_cast<float*>(address) = static_cast<float>(value);
        break;
    case Char:
        *static_cast<char*>(address) = value != 0.0 ? 1 : 0;
        break;
    default:
        break;
    }
}

bool SettingRef::Same(double a, double b) const
{
    switch (type) {
    case Int:
        return std::lround(a) == std::lround(b);
    case Bool:
    case Char:
        return (a != 0.0) == (b != 0.0);
    case Float:
        return static_cast<float>(a) == static_cast<float>(b);
    default:
        return false;
    }
}

namespace {

using Field = FrontPanelField;
using Driver = Vyr::SR7265;

/// A field the bindings alone keep: an application setting, never refreshed or sent.
Field Kept(const char* label, QWidget* widget, SettingRef setting, const FieldRule* rule = nullptr)
{
    Field f;
    f.label = label;
    f.widget = widget;
    f.setting = setting;
    f.instrument = setting;
    f.rule = rule;
    return f;
}

/// A field of the amplifier's state that the refresh shows and nothing sends on its own.
Field Shown(const char* label, QWidget* widget, SettingRef setting, const FieldRule* rule = nullptr)
{
    Field f = Kept(label, widget, setting, rule);
    f.refresh = Field::Always;
    return f;
}

/// A field that sets the amplifier.
Field Sent(const char* label, QWidget* widget, SettingRef setting, Field::Send send,
           Field::Read read, const FieldRule* rule = nullptr)
{
    Field f = Shown(label, widget, setting, rule);
    f.send = std::move(send);
    f.read = std::move(read);
    return f;
}

/// Sent as a slow command of this mnemonic.
Field Slow(Field f, const char* mnemonic)
{
    f.slowCommand = mnemonic;
    return f;
}

/// Sent, on the second channel.
Field Second(Field f)
{
    f.refresh = Field::SecondChannel;
    return f;
}

int Whole(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

std::vector<FrontPanelField> FrontPanelFields(Ui_MainWindow& f, ApplicationSettings& s)
{
    std::vector<Field> rows;
    const auto add = [&](Field field) { rows.push_back(std::move(field)); };

    add(Kept("Poll", f.DisplayGroupBox, &s.Poll));
    add(Kept("Display 1", f.Display1ComboBox, &s.ToDisplay[0]));
    add(Kept("Display 2", f.Display2ComboBox, &s.ToDisplay[1]));
    // A slow command, with its busy dialog.
    add(Slow(Sent(
                 "Reference mode", f.RefModeComboBox, &s.ReferenceMode,
                 [](Driver& d, double v) { d.SetReferenceMode(Whole(v)); },
                 [](Driver& d) { return double(d.GetReferenceMode()); }),
             "REFMODE"));
    // The virtual reference's range sets the sweep's start and stop.
    Field start = Sent(
        "Virtual reference start frequency", f.ReferenceVirtualStartFreqEdit,
        &s.VirtualStartFrequency,
        [](Driver& d, double v) { d.SetFrequencySweepStart(static_cast<float>(v)); },
        [](Driver& d) { return double(d.GetFrequencySweepStart()); },
        &FieldRules::VirtualStartFrequency);
    start.refresh = Field::Never;
    start.instrument = &s.SweepStartFrequency;
    add(start);
    Field stop = Sent(
        "Virtual reference stop frequency", f.ReferenceVirtualStopFreqEdit, &s.VirtualStopFrequency,
        [](Driver& d, double v) { d.SetFrequencySweepStop(static_cast<float>(v)); },
        [](Driver& d) { return double(d.GetFrequencySweepStop()); },
        &FieldRules::VirtualStopFrequency);
    stop.refresh = Field::Never;
    stop.instrument = &s.SweepStopFrequency;
    add(stop);
    add(Kept("Capture length", f.CaptureRecordLengthEdit, &s.CaptureRecordLength,
             &FieldRules::CaptureLength));
    add(Kept("Capture interval", f.CaptureRecordIntervalEdit, &s.CaptureRecordInterval,
             &FieldRules::CaptureInterval));
    add(Kept("Record mode", f.CaptureRecordModeComboBox, &s.CaptureRecordMode));

    // Input and filters.
    add(Sent(
        "Input device", f.InputDeviceComboBox, &s.HighImpedance,
        [](Driver& d, double v) { d.SetFetDevice(v != 0); },
        [](Driver& d) { return d.GetFetDevice() ? 1.0 : 0.0; }));
    add(Sent(
        "Signal input", f.InputModeComboBox, &s.VoltageMode,
        [](Driver& d, double v) { d.SetVoltageMode(Whole(v)); },
        [](Driver& d) { return double(d.GetVoltageMode()); }));
    add(Sent(
        "Shield", f.InputShieldComboBox, &s.Floating,
        [](Driver& d, double v) { d.SetFloatingShield(v != 0); },
        [](Driver& d) { return d.GetFloatingShield() ? 1.0 : 0.0; }));
    add(Sent(
        "Sensitivity", f.InputSensitivityComboBox, &s.Sensitivity[0],
        [](Driver& d, double v) { d.SetSensitivity(0, Whole(v)); },
        [](Driver& d) { return double(d.GetSensitivity(0)); }));
    add(Second(Sent(
        "Second sensitivity", f.DualInputSensitivityComboBox, &s.Sensitivity[1],
        [](Driver& d, double v) { d.SetSensitivity(1, Whole(v)); },
        [](Driver& d) { return double(d.GetSensitivity(1)); })));
    add(Sent(
        "Current mode", f.InputCurrentModeComboBox, &s.CurrentMode,
        [](Driver& d, double v) { d.SetCurrentMode(Whole(v)); },
        [](Driver& d) { return double(d.GetCurrentMode()); }));
    add(Sent(
        "Coupling", f.InputCouplingComboBox, &s.Dc,
        [](Driver& d, double v) { d.SetDcCoupling(v != 0); },
        [](Driver& d) { return d.GetDcCoupling() ? 1.0 : 0.0; }));
    add(Slow(Sent(
                 "Automatic gain", f.InputAutoAcGainCheckBox, &s.AutomaticGain,
                 [](Driver& d, double v) { d.SetAutoAcGain(v != 0); },
                 [](Driver& d) { return d.GetAutoAcGain() ? 1.0 : 0.0; }),
             "AUTOMATIC"));
    add(Sent(
        "Gain", f.InputAcGainComboBox, &s.AcGain,
        [](Driver& d, double v) { d.SetAcGain(Whole(v)); },
        [](Driver& d) { return double(d.GetAcGain()); }));
    // Filter and centre travel in one command (MainWindow::applyLineFilter).
    add(Shown("Line filter", f.FiltersLineComboBox, &s.LineFilterType));
    add(Shown("Line filter centre", f.FiltersCenterComboBox, &s.LineFilter50Hz));
    add(Sent(
        "Operating mode", f.FiltersOperatingModeComboBox, &s.VectorVoltmeter,
        [](Driver& d, double v) { d.SetOperatingMode(v != 0); },
        [](Driver& d) { return d.GetOperatingMode() ? 1.0 : 0.0; }));

    // Reference.
    add(Sent(
        "Reference source", f.ReferenceSourceComboBox, &s.ReferenceSource,
        [](Driver& d, double v) { d.SetReferenceSource(Whole(v)); },
        [](Driver& d) { return double(d.GetReferenceSource()); }));
    add(Sent(
        "Reference phase", f.ReferencePhaseSpinBox, &s.ReferencePhase[0],
        [](Driver& d, double v) { d.SetReferencePhase(0, static_cast<float>(v)); },
        [](Driver& d) { return double(d.GetReferencePhase(0)); }));
    add(Second(Sent(
        "Second reference phase", f.DualReferencePhaseSpinBox, &s.ReferencePhase[1],
        [](Driver& d, double v) { d.SetReferencePhase(1, static_cast<float>(v)); },
        [](Driver& d) { return double(d.GetReferencePhase(1)); })));
    add(Sent(
        "Harmonic", f.ReferenceHarmonicSpinBox, &s.Harmonic[0],
        [](Driver& d, double v) { d.SetHarmonic(0, Whole(v)); },
        [](Driver& d) { return double(d.GetHarmonic(0)); }));
    add(Second(Sent(
        "Second harmonic", f.DualReferenceHarmonicSpinBox, &s.Harmonic[1],
        [](Driver& d, double v) { d.SetHarmonic(1, Whole(v)); },
        [](Driver& d) { return double(d.GetHarmonic(1)); })));
    add(Sent(
        "Synchronous oscillator", f.ReferenceHarmonicSyncCheckBox, &s.OscillatorSynchronous,
        [](Driver& d, double v) { d.SetOscillatorSync(v != 0); },
        [](Driver& d) { return d.GetOscillatorSync() ? 1.0 : 0.0; }));

    // Outputs.
    add(Sent(
        "Synchronous filter", f.OutputSynchronousCheckBox, &s.OutputFilterSynchronous,
        [](Driver& d, double v) { d.SetSynchronousFilter(v != 0); },
        [](Driver& d) { return d.GetSynchronousFilter() ? 1.0 : 0.0; }));
    add(Sent(
        "Slope", f.OutputSlopeComboBox, &s.Slope[0],
        [](Driver& d, double v) { d.SetSlope(0, Whole(v)); },
        [](Driver& d) { return double(d.GetSlope(0)); }));
    add(Second(Sent(
        "Second slope", f.DualOutputSlopeComboBox, &s.Slope[1],
        [](Driver& d, double v) { d.SetSlope(1, Whole(v)); },
        [](Driver& d) { return double(d.GetSlope(1)); })));
    add(Sent(
        "Time constant", f.OutputTimeConstantComboBox, &s.TimeConstant[0],
        [](Driver& d, double v) { d.SetTimeConstant(0, Whole(v)); },
        [](Driver& d) { return double(d.GetTimeConstant(0)); }));
    add(Second(Sent(
        "Second time constant", f.DualOutputTimeConstantComboBox, &s.TimeConstant[1],
        [](Driver& d, double v) { d.SetTimeConstant(1, Whole(v)); },
        [](Driver& d) { return double(d.GetTimeConstant(1)); })));
    add(Sent(
        "Fast outputs", f.OutputFastComboBox, &s.OutputAmpFastYMag,
        [](Driver& d, double v) { d.SetFastMode(v != 0); },
        [](Driver& d) { return d.GetFastMode() ? 1.0 : 0.0; }));
    // An offset's switch and percentage travel in one command (MainWindow::applyOffset).
    add(Shown("X offset switch", f.OutputXOffsetCheckBox, &s.XOffset[0].Enable));
    add(Shown("X offset", f.OutputXOffsetEdit, &s.XOffset[0].Percent, &FieldRules::Offset));
    add(Second(Shown("Second X offset switch", f.DualOutputXOffsetCheckBox, &s.XOffset[1].Enable)));
    add(Second(Shown("Second X offset", f.DualOutputXOffsetEdit, &s.XOffset[1].Percent,
                     &FieldRules::Offset)));
    add(Shown("Y offset switch", f.OutputYOffsetCheckBox, &s.YOffset[0].Enable));
    add(Shown("Y offset", f.OutputYOffsetEdit, &s.YOffset[0].Percent, &FieldRules::Offset));
    add(Second(Shown("Second Y offset switch", f.DualOutputYOffsetCheckBox, &s.YOffset[1].Enable)));
    add(Second(Shown("Second Y offset", f.DualOutputYOffsetEdit, &s.YOffset[1].Percent,
                     &FieldRules::Offset)));
    add(Sent(
        "Rear output 1", f.OutputRear1ComboBox, &s.Channel[0],
        [](Driver& d, double v) { d.SetRearOutput(0, Whole(v)); },
        [](Driver& d) { return double(d.GetRearOutput(0)); }));
    add(Sent(
        "Rear output 2", f.OutputRear2ComboBox, &s.Channel[1],
        [](Driver& d, double v) { d.SetRearOutput(1, Whole(v)); },
        [](Driver& d) { return double(d.GetRearOutput(1)); }));
    // The equations go with their Apply buttons (MainWindow::applyEquation).
    const char* const equationLabels[2][7] = {
        {"Equation 1 A", "Equation 1 sign", "Equation 1 B", "Equation 1 C", "Equation 1 D",
         "Equation 1 C1", "Equation 1 C2"},
        {"Equation 2 A", "Equation 2 sign", "Equation 2 B", "Equation 2 C", "Equation 2 D",
         "Equation 2 C1", "Equation 2 C2"}};
    QWidget* const equationWidgets[2][7] = {
        {f.Equation1AComboBox, f.Equation1SignComboBox, f.Equation1BComboBox, f.Equation1CComboBox,
         f.Equation1DComboBox, f.Equation1C1Edit, f.Equation1C2Edit},
        {f.Equation2AComboBox, f.Equation2SignComboBox, f.Equation2BComboBox, f.Equation2CComboBox,
         f.Equation2DComboBox, f.Equation2C1Edit, f.Equation2C2Edit}};
    for (std::size_t e = 0; e < 2; ++e) {
        ApplicationSettings::EquationSetting& q = s.Equation[e];
        const SettingRef members[7] = {&q.A, &q.Sign, &q.B, &q.C, &q.D, &q.C1, &q.C2};
        for (std::size_t i = 0; i < 7; ++i)
            add(Shown(equationLabels[e][i], equationWidgets[e][i], members[i],
                      i >= 5 ? &FieldRules::EquationConstant : nullptr));
    }

    // Oscillator, virtual reference and sweeps.
    add(Sent(
        "Oscillator amplitude", f.OscillatorAmplitudeEdit, &s.Amplitude,
        [](Driver& d, double v) { d.SetOscillatorAmplitude(static_cast<float>(v)); },
        [](Driver& d) { return double(d.GetOscillatorAmplitude()); },
        &FieldRules::OscillatorAmplitude));
    add(Sent(
        "Oscillator frequency", f.OscillatorFrequencyEdit, &s.Frequency,
        [](Driver& d, double v) { d.SetOscillatorFrequency(static_cast<float>(v)); },
        [](Driver& d) { return double(d.GetOscillatorFrequency()); },
        &FieldRules::OscillatorFrequency));
    add(Sent(
        "Virtual reference", f.ReferenceVirtualEnableComboBox, &s.Virtual,
        [](Driver& d, double v) { d.SetVirtualReference(v != 0); },
        [](Driver& d) { return d.GetVirtualReference() ? 1.0 : 0.0; }));
    // The Sweep page's fields go with its Start button.
    add(Shown("Sweep start frequency", f.SweepFreqStartEdit, &s.SweepStartFrequency,
              &FieldRules::SweepStartFrequency));
    add(Shown("Sweep stop frequency", f.SweepFreqStopEdit, &s.SweepStopFrequency,
              &FieldRules::SweepStopFrequency));
    add(Shown("Sweep frequency step", f.SweepFreqStepEdit, &s.SweepFrequencyStepIncrement,
              &FieldRules::SweepFrequencyStep));
    add(Shown("Sweep law", f.SweepFreqRadixComboBox, &s.SweepFrequencyStepType));
    add(Shown("Sweep start amplitude", f.SweepAmplStartEdit, &s.SweepStartAmplitude,
              &FieldRules::SweepStartAmplitude));
    add(Shown("Sweep stop amplitude", f.SweepAmplStopEdit, &s.SweepStopAmplitude,
              &FieldRules::SweepStopAmplitude));
    add(Shown("Sweep amplitude step", f.SweepAmplStepEdit, &s.SweepAmplitudeStep,
              &FieldRules::SweepAmplitudeStep));
    add(Shown("Sweep step rate", f.SweepStepRateEdit, &s.SweepStepRate,
              &FieldRules::SweepStepRate));

    // Auxiliary page.
    add(Sent(
        "ADC trigger mode", f.AuxAdcTriggerModeComboBox, &s.AuxInputTriggerMode,
        [](Driver& d, double v) { d.SetAdcTriggerMode(Whole(v)); },
        [](Driver& d) { return double(d.GetAdcTriggerMode()); }));
    add(Sent(
        "ADC3 integration time", f.AuxAdc3IntegrationTimeEdit, &s.Adc3Time,
        [](Driver& d, double v) { d.SetAdc3Time(Whole(v)); },
        [](Driver& d) { return double(d.GetAdc3Time()); }, &FieldRules::Adc3Time));
    const char* const dacLabels[4] = {"DAC 1", "DAC 2", "DAC 3", "DAC 4"};
    QWidget* const dacs[4] = {f.AuxDac1Edit, f.AuxDac2Edit, f.AuxDac3Edit, f.AuxDac4Edit};
    for (int i = 0; i < 4; ++i)
        add(Sent(
            dacLabels[i], dacs[i], &s.Dac[static_cast<std::size_t>(i)],
            [i](Driver& d, double v) { d.SetDac(i, static_cast<float>(v)); },
            [i](Driver& d) { return double(d.GetDac(i)); }, &FieldRules::Dac));
    const char* const bitLabels[8] = {"Digital output D0", "Digital output D1", "Digital output D2",
                                      "Digital output D3", "Digital output D4", "Digital output D5",
                                      "Digital output D6", "Digital output D7"};
    QWidget* const bits[8] = {f.AuxD0CheckBox, f.AuxD1CheckBox, f.AuxD2CheckBox, f.AuxD3CheckBox,
                              f.AuxD4CheckBox, f.AuxD5CheckBox, f.AuxD6CheckBox, f.AuxD7CheckBox};
    for (int i = 0; i < 8; ++i)
        // The driver reads the port and changes this bit only.
        add(Sent(
            bitLabels[i], bits[i], &s.Digital[static_cast<std::size_t>(i)],
            [i](Driver& d, double v) { d.SetDigitalBit(i, v != 0); },
            [i](Driver& d) { return d.GetDigitalBit(i) ? 1.0 : 0.0; }));
    add(Sent(
        "Backlight", f.BacklightCheckBox, &s.Backlight,
        [](Driver& d, double v) { d.SetBacklight(v != 0); },
        [](Driver& d) { return d.GetBacklight() ? 1.0 : 0.0; }));

    // The Experiment page.
    add(Kept("Plotting program", f.KstEdit, &s.Kst));
    add(Kept("Plot", f.PlotGroupBox, &s.PlotEnabled));
    add(Kept("Experiment name", f.ExperimentEdit, &s.ExpName));
    add(Kept("Experiment index", f.ExperimentIndexSpinBox, &s.ExpIndex));
    add(Kept("Binary", f.CaptureBinaryCheckBox, &s.BinaryTransfer));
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
    for (const auto& channel : channels)
        add(Kept("Capture channel", channel.first, channel.second));
    return rows;
}

const FrontPanelField* FieldOf(const std::vector<FrontPanelField>& fields, const QWidget* widget)
{
    for (const FrontPanelField& field : fields)
        if (field.widget == widget)
            return &field;
    return nullptr;
}
