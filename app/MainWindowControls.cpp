// The front-panel control slots of the main window: reference, input, filters, outputs
// and equations, oscillator and sweeps, virtual reference and the auxiliary page. Each
// stores the widget's new value in the settings record, then sends one command.
//
// Rules the slots keep:
// - A combo box without a current item (index -1: cleared, or a stored index it does not
//   hold) has nothing to store or send; its slot returns.
// - A phase setter re-entered from its own widgets' signals sends nothing, so the value
//   the user set (fraction included) is the one the instrument, the setting and the spin
//   box keep; the slider shows its whole degree.
// - A sensitivity list is rebuilt with its signals blocked; the final index is stored and
//   sent once.
// - A numeric field whose whole text is not one number of its kind, or lies outside the
//   amplifier's range, is refused: it shows its setting's value again, the status line
//   and the log say why, nothing is stored or sent (FieldRules).
#include "app/MainWindow.h"

#include "app/FieldRules.h"
#include "app/forms/MainWindowForm.h"
#include "app/forms/WidgetHelpers.h"

#include <QSignalBlocker>

bool MainWindow::acceptField(QLineEdit* edit, const FieldRule& rule, double lastGood, double& value,
                             std::string* refusal)
{
    const std::string why = FieldRules::Check(Vyr::widgetText(edit), rule, value);
    if (why.empty())
        return true;
    const std::string kept = FieldRules::Format(lastGood, rule);
    edit->setText(QString::fromStdString(kept));
    const std::string text = why + "; kept " + kept + ".";
    noteRefusal(text);
    if (refusal != nullptr)
        *refusal = text;
    return false;
}

// ---- Reference ------------------------------------------------------------

void MainWindow::setReferencePhase(float degrees)
{
    setPhase(0, degrees);
}

void MainWindow::setDualReferencePhase(float degrees)
{
    setPhase(1, degrees);
}

void MainWindow::setPhase(int channel, float degrees)
{
    // Re-entered from the spin box or slider set below: the outer call's value stands.
    if (settingPhase[channel])
        return;
    settingPhase[channel] = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{settingPhase[channel]};

    {
        const auto guard = io->settings.Lock();
        io->settings.ReferencePhase[static_cast<std::size_t>(channel)] = degrees;
    }
    io->driver->SetReferencePhase(channel, degrees);
    QDoubleSpinBox* spin =
        channel == 0 ? form->ReferencePhaseSpinBox : form->DualReferencePhaseSpinBox;
    QSlider* slider = channel == 0 ? form->ReferencePhaseSlider : form->DualReferencePhaseSlider;
    spin->setValue(degrees);
    slider->setValue(static_cast<int>(degrees));
}

void MainWindow::addNinetyDegrees(int channel)
{
    const float sum = io->driver->GetReferencePhase(channel) + 90.0f;
    // No wrap to negative angles.
    const float degrees = sum > 180.0f ? 180.0f : static_cast<float>(static_cast<int>(sum));
    setPhase(channel, degrees);
}

void MainWindow::on_ReferenceSourceComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.ReferenceSource = index; },
        [&](Vyr::SR7265& d) { d.SetReferenceSource(index); });
}

void MainWindow::on_ReferenceHarmonicSpinBox_valueChanged(int value)
{
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Harmonic[0] = value; },
        [&](Vyr::SR7265& d) { d.SetHarmonic(0, value); });
}

void MainWindow::on_DualReferenceHarmonicSpinBox_valueChanged(int value)
{
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Harmonic[1] = value; },
        [&](Vyr::SR7265& d) { d.SetHarmonic(1, value); });
}

void MainWindow::on_ReferenceHarmonicSyncCheckBox_clicked(bool state)
{
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.OscillatorSynchronous = state; },
        [&](Vyr::SR7265& d) { d.SetOscillatorSync(state); });
}

void MainWindow::on_ReferencePhaseSpinBox_valueChanged(double value)
{
    guarded(__func__, [&] { setPhase(0, static_cast<float>(value)); });
}

void MainWindow::on_ReferencePhaseSpinBox_editingFinished()
{
    guarded(__func__,
            [&] { setPhase(0, static_cast<float>(form->ReferencePhaseSpinBox->value())); });
}

void MainWindow::on_ReferencePhaseSlider_valueChanged(int value)
{
    guarded(__func__, [&] { setPhase(0, static_cast<float>(value)); });
}

void MainWindow::on_ReferencePhase90Button_clicked()
{
    guarded(__func__, [&] { addNinetyDegrees(0); });
}

void MainWindow::on_ReferencePhaseAutoButton_clicked()
{
    guarded(__func__, [&] {
        showBusy("Adjusting phase, please wait...");
        io->driver->AutoPhase(0);
    });
}

void MainWindow::on_DualReferencePhaseSpinBox_valueChanged(double value)
{
    guarded(__func__, [&] { setPhase(1, static_cast<float>(value)); });
}

void MainWindow::on_DualReferencePhaseSpinBox_editingFinished()
{
    guarded(__func__,
            [&] { setPhase(1, static_cast<float>(form->DualReferencePhaseSpinBox->value())); });
}

void MainWindow::on_DualReferencePhaseSlider_valueChanged(int value)
{
    guarded(__func__, [&] { setPhase(1, static_cast<float>(value)); });
}

void MainWindow::on_DualReferencePhase90Button_clicked()
{
    guarded(__func__, [&] { addNinetyDegrees(1); });
}

void MainWindow::on_DualReferencePhaseAutoButton_clicked()
{
    guarded(__func__, [&] {
        io->driver->AutoPhase(1);
        // Read at once: the value from before the adjustment until the refresh shows it.
        setPhase(1, io->driver->GetReferencePhase(1));
    });
}

// ---- Input ------------------------------------------------------------------

void MainWindow::on_InputDeviceComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.HighImpedance = index != 0 ? 1 : 0; },
        [&](Vyr::SR7265& d) { d.SetFetDevice(index != 0); });
}

void MainWindow::on_InputModeComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.VoltageMode = index; },
        [&](Vyr::SR7265& d) { d.SetVoltageMode(index); });
}

void MainWindow::on_InputCurrentModeComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] {
        int sensitivity = 0;
        {
            const auto guard = io->settings.Lock();
            io->settings.CurrentMode = index;
            sensitivity = io->settings.Sensitivity[0];
        }
        io->driver->SetCurrentMode(index);
        // The labels change with the mode even when the index stays.
        rebuildSensitivityList(0, sensitivity, index, true);
    });
}

namespace {

QStringList ItemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

QStringList MainWindow::SensitivityLabelList(int currentMode)
{
    const Vyr::StringList labels = Vyr::SR7265::SensitivityLabels(currentMode);
    QStringList texts;
    for (unsigned i = 0; i < labels.Count(); ++i)
        texts << QString::fromUtf8(labels.At(i).c_str());
    return texts;
}

void MainWindow::rebuildSensitivityList(int channel, int index, int currentMode, bool force)
{
    QComboBox* box =
        channel == 0 ? form->InputSensitivityComboBox : form->DualInputSensitivityComboBox;
    const QStringList labels = SensitivityLabelList(currentMode);
    if (!force && box->currentIndex() == index && ItemTexts(box) == labels)
        return;
    {
        // Clearing selects -1 and the first label appended selects 0: neither is a choice.
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(labels);
        box->setCurrentIndex(index);
    }
    if (channel == 0)
        on_InputSensitivityComboBox_currentIndexChanged(box->currentIndex());
    else
        on_DualInputSensitivityComboBox_currentIndexChanged(box->currentIndex());
}

void MainWindow::on_InputSensitivityComboBox_currentIndexChanged(int index)
{
    // -1 is no sensitivity: sending it would set the most sensitive range.
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Sensitivity[0] = index; },
        [&](Vyr::SR7265& d) { d.SetSensitivity(0, index); });
}

void MainWindow::on_DualInputSensitivityComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Sensitivity[1] = index; },
        [&](Vyr::SR7265& d) { d.SetSensitivity(1, index); });
}

void MainWindow::on_InputCouplingComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Dc = index != 0 ? 1 : 0; },
        [&](Vyr::SR7265& d) { d.SetDcCoupling(index != 0); });
}

void MainWindow::on_InputShieldComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Floating = index != 0 ? 1 : 0; },
        [&](Vyr::SR7265& d) { d.SetFloatingShield(index != 0); });
}

void MainWindow::on_InputAcGainComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.AcGain = index; },
        [&](Vyr::SR7265& d) { d.SetAcGain(index); });
}

void MainWindow::on_InputAutoAcGainCheckBox_clicked(bool state)
{
    // A slow command, without the busy dialog.
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.AutomaticGain = state; },
        [&](Vyr::SR7265& d) { d.SetAutoAcGain(state); });
}

void MainWindow::on_InputAutoSensitivityButton_clicked()
{
    guarded(__func__, [&] {
        showBusy("Adjusting sensitivity, please wait...");
        io->driver->AutoSensitivity(0);
    });
}

void MainWindow::on_DualInputAutoSensitivityButton_clicked()
{
    guarded(__func__, [&] {
        io->driver->AutoSensitivity(1);
        // Read at once; -1 (no instrument, or no valid reply) keeps the list as it is.
        const int index = io->driver->GetSensitivity(1);
        if (index >= 0)
            form->DualInputSensitivityComboBox->setCurrentIndex(index);
    });
}

void MainWindow::on_InputAutoMeasureButton_clicked()
{
    guarded(__func__, [&] {
        showBusy("Adjusting sensitivity/phase, please wait...");
        io->driver->AutoMeasure();
    });
}

// ---- Filters ----------------------------------------------------------------

void MainWindow::on_FiltersLineComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] {
        // One command carries filter and centre: the centre comes from the instrument.
        Vyr::SR7265::LineFilterSetting setting = io->driver->GetLineFilter();
        setting.filter = index;
        {
            const auto guard = io->settings.Lock();
            io->settings.LineFilterType = index;
            io->settings.LineFilter50Hz = setting.fiftyHz;
        }
        io->driver->SetLineFilter(setting);
    });
}

void MainWindow::on_FiltersCenterComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] {
        Vyr::SR7265::LineFilterSetting setting = io->driver->GetLineFilter();
        setting.fiftyHz = index != 0;
        {
            const auto guard = io->settings.Lock();
            io->settings.LineFilterType = setting.filter;
            io->settings.LineFilter50Hz = setting.fiftyHz;
        }
        io->driver->SetLineFilter(setting);
    });
}

void MainWindow::on_FiltersOperatingModeComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.VectorVoltmeter = index != 0 ? 1 : 0; },
        [&](Vyr::SR7265& d) { d.SetOperatingMode(index != 0); });
}

// ---- Outputs ----------------------------------------------------------------

void MainWindow::on_OutputSlopeComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Slope[0] = index; },
        [&](Vyr::SR7265& d) { d.SetSlope(0, index); });
}

void MainWindow::on_DualOutputSlopeComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Slope[1] = index; },
        [&](Vyr::SR7265& d) { d.SetSlope(1, index); });
}

void MainWindow::on_OutputTimeConstantComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.TimeConstant[0] = index; },
        [&](Vyr::SR7265& d) { d.SetTimeConstant(0, index); });
}

void MainWindow::on_DualOutputTimeConstantComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.TimeConstant[1] = index; },
        [&](Vyr::SR7265& d) { d.SetTimeConstant(1, index); });
}

void MainWindow::on_OutputSynchronousCheckBox_clicked(bool state)
{
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.OutputFilterSynchronous = state; },
        [&](Vyr::SR7265& d) { d.SetSynchronousFilter(state); });
}

void MainWindow::on_OutputFastComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.OutputAmpFastYMag = index != 0 ? 1 : 0; },
        [&](Vyr::SR7265& d) { d.SetFastMode(index != 0); });
}

void MainWindow::on_OutputRear1ComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Channel[0] = index; },
        [&](Vyr::SR7265& d) { d.SetRearOutput(0, index); });
}

void MainWindow::on_OutputRear2ComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Channel[1] = index; },
        [&](Vyr::SR7265& d) { d.SetRearOutput(1, index); });
}

void MainWindow::applyOffset(int channel, bool x)
{
    QLineEdit* edit;
    QCheckBox* box;
    if (channel == 0) {
        edit = x ? form->OutputXOffsetEdit : form->OutputYOffsetEdit;
        box = x ? form->OutputXOffsetCheckBox : form->OutputYOffsetCheckBox;
    } else {
        edit = x ? form->DualOutputXOffsetEdit : form->DualOutputYOffsetEdit;
        box = x ? form->DualOutputXOffsetCheckBox : form->DualOutputYOffsetCheckBox;
    }
    const std::size_t c = static_cast<std::size_t>(channel);
    double percent = 0;
    if (!acceptField(
            edit, FieldRules::Offset,
            [&](ApplicationSettings& s) { return (x ? s.XOffset : s.YOffset)[c].Percent; },
            percent))
        return;
    ApplicationSettings::OffsetSetting stored;
    stored.Percent = static_cast<float>(percent);
    stored.Enable = box->isChecked();
    {
        const auto guard = io->settings.Lock();
        (x ? io->settings.XOffset : io->settings.YOffset)[static_cast<std::size_t>(channel)] =
            stored;
    }
    const Vyr::SR7265::OffsetSetting sent = ToDriver(stored);
    if (x)
        io->driver->SetXOffset(channel, sent);
    else
        io->driver->SetYOffset(channel, sent);
}

void MainWindow::on_OutputXOffsetEdit_editingFinished()
{
    guarded(__func__, [&] { applyOffset(0, true); });
}

void MainWindow::on_OutputYOffsetEdit_editingFinished()
{
    guarded(__func__, [&] { applyOffset(0, false); });
}

void MainWindow::on_DualOutputXOffsetEdit_editingFinished()
{
    guarded(__func__, [&] { applyOffset(1, true); });
}

void MainWindow::on_DualOutputYOffsetEdit_editingFinished()
{
    guarded(__func__, [&] { applyOffset(1, false); });
}

void MainWindow::on_OutputXOffsetCheckBox_clicked(bool)
{
    on_OutputXOffsetEdit_editingFinished();
}

void MainWindow::on_OutputYOffsetCheckBox_clicked(bool)
{
    on_OutputYOffsetEdit_editingFinished();
}

void MainWindow::on_DualOutputXOffsetCheckBox_clicked(bool)
{
    on_DualOutputXOffsetEdit_editingFinished();
}

void MainWindow::on_DualOutputYOffsetCheckBox_clicked(bool)
{
    on_DualOutputYOffsetEdit_editingFinished();
}

void MainWindow::on_OutputAutoOffsetButton_clicked()
{
    guarded(__func__, [&] {
        showBusy("Adjusting offset, please wait...");
        io->driver->AutoOffset(0);
    });
}

void MainWindow::on_DualOutputAutoOffsetButton_clicked()
{
    guarded(__func__, [&] { io->driver->AutoOffset(1); });
}

void MainWindow::applyEquation(int equation)
{
    const MainWindowForm& f = *form;
    QComboBox* sign = equation == 0 ? f.Equation1SignComboBox : f.Equation2SignComboBox;
    QComboBox* a = equation == 0 ? f.Equation1AComboBox : f.Equation2AComboBox;
    QComboBox* b = equation == 0 ? f.Equation1BComboBox : f.Equation2BComboBox;
    QComboBox* c = equation == 0 ? f.Equation1CComboBox : f.Equation2CComboBox;
    QComboBox* d = equation == 0 ? f.Equation1DComboBox : f.Equation2DComboBox;
    QLineEdit* c1 = equation == 0 ? f.Equation1C1Edit : f.Equation2C1Edit;
    QLineEdit* c2 = equation == 0 ? f.Equation1C2Edit : f.Equation2C2Edit;

    const std::size_t e = static_cast<std::size_t>(equation);
    double first = 0, second = 0;
    const bool firstOk = acceptField(
        c1, FieldRules::EquationConstant, [&](ApplicationSettings& s) { return s.Equation[e].C1; },
        first);
    const bool secondOk = acceptField(
        c2, FieldRules::EquationConstant, [&](ApplicationSettings& s) { return s.Equation[e].C2; },
        second);
    if (!firstOk || !secondOk)
        return;
    ApplicationSettings::EquationSetting stored;
    stored.A = a->currentIndex();
    stored.Sign = sign->currentIndex() != 0;
    stored.B = b->currentIndex();
    stored.C = c->currentIndex();
    stored.D = d->currentIndex();
    stored.C1 = static_cast<int>(first);
    stored.C2 = static_cast<int>(second);
    {
        const auto guard = io->settings.Lock();
        io->settings.Equation[static_cast<std::size_t>(equation)] = stored;
    }
    io->driver->DefineEquation(equation, ToDriver(stored));
}

void MainWindow::on_Equation1ApplyButton_clicked()
{
    guarded(__func__, [&] { applyEquation(0); });
}

void MainWindow::on_Equation2ApplyButton_clicked()
{
    guarded(__func__, [&] { applyEquation(1); });
}

// ---- Oscillator, sweeps, virtual reference ---------------------------------

void MainWindow::on_OscillatorAmplitudeEdit_editingFinished()
{
    double volts = 0;
    if (!acceptField(
            form->OscillatorAmplitudeEdit, FieldRules::OscillatorAmplitude,
            [](ApplicationSettings& s) { return s.Amplitude; }, volts))
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Amplitude = float(volts); },
        [&](Vyr::SR7265& d) { d.SetOscillatorAmplitude(float(volts)); });
}

void MainWindow::on_OscillatorFrequencyEdit_editingFinished()
{
    double hertz = 0;
    if (!acceptField(
            form->OscillatorFrequencyEdit, FieldRules::OscillatorFrequency,
            [](ApplicationSettings& s) { return s.Frequency; }, hertz))
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Frequency = float(hertz); },
        [&](Vyr::SR7265& d) { d.SetOscillatorFrequency(float(hertz)); });
}

void MainWindow::on_ReferenceVirtualStartFreqEdit_editingFinished()
{
    double hertz = 0;
    if (!acceptField(
            form->ReferenceVirtualStartFreqEdit, FieldRules::VirtualStartFrequency,
            [](ApplicationSettings& s) { return s.VirtualStartFrequency; }, hertz))
        return;
    // The instrument's sweep register, which the Sweep page's start also shows.
    storeThenSend(
        __func__,
        [&](ApplicationSettings& s) {
            s.VirtualStartFrequency = float(hertz);
            s.SweepStartFrequency = float(hertz);
        },
        [&](Vyr::SR7265& d) { d.SetFrequencySweepStart(float(hertz)); });
}

void MainWindow::on_ReferenceVirtualStopFreqEdit_editingFinished()
{
    double hertz = 0;
    if (!acceptField(
            form->ReferenceVirtualStopFreqEdit, FieldRules::VirtualStopFrequency,
            [](ApplicationSettings& s) { return s.VirtualStopFrequency; }, hertz))
        return;
    storeThenSend(
        __func__,
        [&](ApplicationSettings& s) {
            s.VirtualStopFrequency = float(hertz);
            s.SweepStopFrequency = float(hertz);
        },
        [&](Vyr::SR7265& d) { d.SetFrequencySweepStop(float(hertz)); });
}

void MainWindow::on_SweepStartButton_clicked()
{
    guarded(__func__, [&] {
        MainWindowForm& f = *form;
        Vyr::SR7265& d = *io->driver;
        // Every field is checked before anything is sent.
        struct Field
        {
            QLineEdit* edit;
            const FieldRule& rule;
            float ApplicationSettings::*member;
            double value;
        } fields[] = {{f.SweepFreqStartEdit, FieldRules::SweepStartFrequency,
                       &ApplicationSettings::SweepStartFrequency, 0},
                      {f.SweepFreqStopEdit, FieldRules::SweepStopFrequency,
                       &ApplicationSettings::SweepStopFrequency, 0},
                      {f.SweepFreqStepEdit, FieldRules::SweepFrequencyStep,
                       &ApplicationSettings::SweepFrequencyStepIncrement, 0},
                      {f.SweepAmplStartEdit, FieldRules::SweepStartAmplitude,
                       &ApplicationSettings::SweepStartAmplitude, 0},
                      {f.SweepAmplStopEdit, FieldRules::SweepStopAmplitude,
                       &ApplicationSettings::SweepStopAmplitude, 0},
                      {f.SweepAmplStepEdit, FieldRules::SweepAmplitudeStep,
                       &ApplicationSettings::SweepAmplitudeStep, 0},
                      {f.SweepStepRateEdit, FieldRules::SweepStepRate,
                       &ApplicationSettings::SweepStepRate, 0}};
        bool accepted = true;
        for (Field& field : fields)
            accepted &= acceptField(
                field.edit, field.rule, [&](ApplicationSettings& s) { return s.*field.member; },
                field.value);
        if (!accepted)
            return;
        {
            const auto guard = io->settings.Lock();
            for (const Field& field : fields)
                io->settings.*field.member = float(field.value);
        }
        d.SetFrequencySweepStart(float(fields[0].value));
        d.SetFrequencySweepStop(float(fields[1].value));
        Vyr::SR7265::SweepStepSetting step;
        step.step = float(fields[2].value);
        step.law = f.SweepFreqRadixComboBox->currentIndex();
        d.SetFrequencySweepStep(step);
        d.SetAmplitudeSweepStart(float(fields[3].value));
        d.SetAmplitudeSweepStop(float(fields[4].value));
        d.SetAmplitudeSweepStep(float(fields[5].value));
        d.SetSweepRate(float(fields[6].value));
        d.SetSweep(f.SweepStepComboBox->currentIndex() + 1);
        f.SweepStartButton->setEnabled(false);
        f.SweepStopButton->setEnabled(true);
        f.SweepFrequencyGroupBox->setEnabled(false);
        f.SweepAmplitudeGroupBox->setEnabled(false);
        f.SweepStepGroupBox->setEnabled(false);
    });
}

void MainWindow::on_SweepStopButton_clicked()
{
    guarded(__func__, [&] {
        MainWindowForm& f = *form;
        io->driver->SetSweep(0);
        f.SweepStartButton->setEnabled(true);
        f.SweepStopButton->setEnabled(false);
        f.SweepFrequencyGroupBox->setEnabled(true);
        f.SweepAmplitudeGroupBox->setEnabled(true);
        f.SweepStepGroupBox->setEnabled(true);
        // The button, not the sweep's own end (which reports 100 % and "ok" itself).
        if (sender() == f.SweepStopButton)
            resetAfterStop();
    });
}

void MainWindow::on_VirtualSeekButton_clicked()
{
    guarded(__func__, [&] {
        MainWindowForm& f = *form;
        Vyr::SR7265& d = *io->driver;
        double start = 0, stop = 0;
        const bool startOk = acceptField(
            f.ReferenceVirtualStartFreqEdit, FieldRules::VirtualStartFrequency,
            [](ApplicationSettings& s) { return s.VirtualStartFrequency; }, start);
        const bool stopOk = acceptField(
            f.ReferenceVirtualStopFreqEdit, FieldRules::VirtualStopFrequency,
            [](ApplicationSettings& s) { return s.VirtualStopFrequency; }, stop);
        if (!startOk || !stopOk)
            return;
        d.SetFrequencySweepStart(float(start));
        d.SetFrequencySweepStop(float(stop));
        // Each frequency step lasts five time constants.
        d.SetSweepRate(5.0f * d.GetTimeConstantSeconds(0));
        Vyr::SR7265::SweepStepSetting step;
        step.step = 0.2f;
        step.law = 2; // seek
        d.SetFrequencySweepStep(step);
        d.SetSweep(1);
        f.VirtualSeekButton->setEnabled(false);
        f.VirtualStopButton->setEnabled(true);
    });
}

void MainWindow::on_VirtualStopButton_clicked()
{
    guarded(__func__, [&] {
        io->driver->SetSweep(0);
        form->VirtualSeekButton->setEnabled(true);
        form->VirtualStopButton->setEnabled(false);
    });
}

void MainWindow::on_ReferenceVirtualEnableComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Virtual = index != 0 ? 1 : 0; },
        [&](Vyr::SR7265& d) {
            d.SetVirtualReference(index != 0);
            form->VirtualSeekButton->setEnabled(index == 0);
            form->VirtualStopButton->setEnabled(index == 0);
        });
}

void MainWindow::virtualReferenceEnabled()
{
    guarded(__func__, [&] {
        form->ReferenceVirtualEnableComboBox->setCurrentIndex(1);
        form->ConfigureProgressBar->setValue(0);
    });
}

// ---- Auxiliary page --------------------------------------------------------

void MainWindow::setDac(int dac)
{
    QLineEdit* const edits[] = {form->AuxDac1Edit, form->AuxDac2Edit, form->AuxDac3Edit,
                                form->AuxDac4Edit};
    const std::size_t index = static_cast<std::size_t>(dac);
    double value = 0;
    if (!acceptField(
            edits[dac], FieldRules::Dac, [&](ApplicationSettings& s) { return s.Dac[index]; },
            value))
        return;
    const float volts = float(value);
    {
        const auto guard = io->settings.Lock();
        io->settings.Dac[index] = volts;
    }
    io->driver->SetDac(dac, volts);
}

void MainWindow::on_AuxDac1Edit_editingFinished()
{
    guarded(__func__, [&] { setDac(0); });
}

void MainWindow::on_AuxDac2Edit_editingFinished()
{
    guarded(__func__, [&] { setDac(1); });
}

void MainWindow::on_AuxDac3Edit_editingFinished()
{
    guarded(__func__, [&] { setDac(2); });
}

void MainWindow::on_AuxDac4Edit_editingFinished()
{
    guarded(__func__, [&] { setDac(3); });
}

void MainWindow::on_AuxAdc3IntegrationTimeEdit_editingFinished()
{
    double value = 0;
    if (!acceptField(
            form->AuxAdc3IntegrationTimeEdit, FieldRules::Adc3Time,
            [](ApplicationSettings& s) { return s.Adc3Time; }, value))
        return;
    const int time = static_cast<int>(value);
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.Adc3Time = time; },
        [&](Vyr::SR7265& d) { d.SetAdc3Time(time); });
}

void MainWindow::on_AuxAdcTriggerModeComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    storeThenSend(
        __func__, [&](ApplicationSettings& s) { s.AuxInputTriggerMode = index; },
        [&](Vyr::SR7265& d) { d.SetAdcTriggerMode(index); });
}

void MainWindow::setDigitalBit(int bit, bool state)
{
    {
        const auto guard = io->settings.Lock();
        io->settings.Digital[static_cast<std::size_t>(bit)] = state ? 1 : 0;
    }
    // The driver reads the port and changes this bit only.
    io->driver->SetDigitalBit(bit, state);
}

void MainWindow::on_AuxD0CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(0, state); });
}

void MainWindow::on_AuxD1CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(1, state); });
}

void MainWindow::on_AuxD2CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(2, state); });
}

void MainWindow::on_AuxD3CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(3, state); });
}

void MainWindow::on_AuxD4CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(4, state); });
}

void MainWindow::on_AuxD5CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(5, state); });
}

void MainWindow::on_AuxD6CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(6, state); });
}

void MainWindow::on_AuxD7CheckBox_clicked(bool state)
{
    guarded(__func__, [&] { setDigitalBit(7, state); });
}

void MainWindow::on_BacklightCheckBox_clicked(bool state)
{
    // Stored by the check box's binding only.
    guarded(__func__, [&] { io->driver->SetBacklight(state); });
}
