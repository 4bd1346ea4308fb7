// The front-panel control slots of the main window: reference, input, filters, outputs
// and equations, oscillator and sweeps, virtual reference and the auxiliary page. Each
// stores the widget's new value in the settings record, then sends one command through
// the entry engine (MainWindowEntries.cpp, whose rules every slot keeps).
//
// Rules the slots keep besides:
// - A list sends on activated, the user's choice, the item it shows included; a change
//   the window makes (a refresh, the bindings' load, a rebuilt list) sends nothing.
// - A combo box without a current item (index -1: cleared, or a stored index it does not
//   hold) has nothing to store or send; its slot returns.
// - A spin box sends each new value (an arrow's step, a typed number ended), and a number
//   typed as it stands when its editing ends (Enter, or leaving it after typing).
// - A phase keeps the fraction the user set; the slider shows its whole degree.
// - A sensitivity list is rebuilt with its signals blocked.
#include "app/MainWindow.h"

#include "app/forms/MainWindowForm.h"
#include "app/forms/WidgetHelpers.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <memory>

// ---- Reference ------------------------------------------------------------

void MainWindow::setReferencePhase(float degrees)
{
    setPhase(0, degrees);
}

void MainWindow::setDualReferencePhase(float degrees)
{
    setPhase(1, degrees);
}

void MainWindow::showPhase(int channel, float degrees)
{
    QDoubleSpinBox* spin =
        channel == 0 ? form->ReferencePhaseSpinBox : form->DualReferencePhaseSpinBox;
    QSlider* slider = channel == 0 ? form->ReferencePhaseSlider : form->DualReferencePhaseSlider;
    const QSignalBlocker quietSpin(spin);
    const QSignalBlocker quietSlider(slider);
    spin->setValue(degrees);
    slider->setValue(static_cast<int>(degrees));
    typedSpinBoxes.erase(spin);
}

void MainWindow::markSpinBoxTyping()
{
    for (const FrontPanelField& f : fields) {
        auto* spin = qobject_cast<QAbstractSpinBox*>(f.widget);
        if (spin == nullptr)
            continue;
        // textEdited comes from the user's typing only, never from the spin box's own text.
        connect(spin->findChild<QLineEdit*>(), &QLineEdit::textEdited, this,
                [this, spin] { typedSpinBoxes.insert(spin); });
    }
}

bool MainWindow::takeTyping(const QAbstractSpinBox* spin)
{
    return typedSpinBoxes.erase(spin) > 0;
}

void MainWindow::setPhase(int channel, float degrees)
{
    QDoubleSpinBox* spin =
        channel == 0 ? form->ReferencePhaseSpinBox : form->DualReferencePhaseSpinBox;
    enterValue(spin, degrees);
    float shown = degrees;
    {
        const auto guard = io->settings.Lock();
        shown = io->settings.ReferencePhase[static_cast<std::size_t>(channel)];
    }
    showPhase(channel, shown);
}

void MainWindow::addNinetyDegrees(int channel)
{
    const float sum = io->driver->reference.GetReferencePhase(channel) + 90.0f;
    // No wrap to negative angles.
    const float degrees = sum > 180.0f ? 180.0f : static_cast<float>(static_cast<int>(sum));
    setPhase(channel, degrees);
}

void MainWindow::on_ReferenceSourceComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->ReferenceSourceComboBox, index); });
}

void MainWindow::enterHarmonic(QSpinBox* spin, bool typedOnly)
{
    if (takeTyping(spin) || !typedOnly)
        enterValue(spin, spin->value());
}

void MainWindow::on_ReferenceHarmonicSpinBox_valueChanged(int)
{
    guarded(__func__, [&] { enterHarmonic(form->ReferenceHarmonicSpinBox, false); });
}

void MainWindow::on_ReferenceHarmonicSpinBox_editingFinished()
{
    guarded(__func__, [&] { enterHarmonic(form->ReferenceHarmonicSpinBox, true); });
}

void MainWindow::on_DualReferenceHarmonicSpinBox_valueChanged(int)
{
    guarded(__func__, [&] { enterHarmonic(form->DualReferenceHarmonicSpinBox, false); });
}

void MainWindow::on_DualReferenceHarmonicSpinBox_editingFinished()
{
    guarded(__func__, [&] { enterHarmonic(form->DualReferenceHarmonicSpinBox, true); });
}

void MainWindow::on_ReferenceHarmonicSyncCheckBox_clicked(bool state)
{
    guarded(__func__, [&] { enterValue(form->ReferenceHarmonicSyncCheckBox, state); });
}

void MainWindow::on_ReferencePhaseSpinBox_valueChanged(double value)
{
    guarded(__func__, [&] { setPhase(0, static_cast<float>(value)); });
}

void MainWindow::on_ReferencePhaseSpinBox_editingFinished()
{
    guarded(__func__, [&] {
        if (takeTyping(form->ReferencePhaseSpinBox))
            setPhase(0, static_cast<float>(form->ReferencePhaseSpinBox->value()));
    });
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
        interrogate([](Vyr::SR7265& d) { d.reference.AutoPhase(0); });
    });
}

void MainWindow::on_DualReferencePhaseSpinBox_valueChanged(double value)
{
    guarded(__func__, [&] { setPhase(1, static_cast<float>(value)); });
}

void MainWindow::on_DualReferencePhaseSpinBox_editingFinished()
{
    guarded(__func__, [&] {
        if (takeTyping(form->DualReferencePhaseSpinBox))
            setPhase(1, static_cast<float>(form->DualReferencePhaseSpinBox->value()));
    });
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
        interrogate([](Vyr::SR7265& d) { d.reference.AutoPhase(1); });
        // Read at once: the value from before the adjustment, until the refresh shows the
        // new one.
        Vyr::SR7265& d = *io->driver;
        const unsigned unanswered = d.UnansweredReads();
        const float degrees = d.reference.GetReferencePhase(1);
        if (!d.IsOpen() || d.UnansweredReads() != unanswered)
            return;
        const FrontPanelField& f = field(form->DualReferencePhaseSpinBox);
        {
            const auto guard = io->settings.Lock();
            f.setting.Set(degrees);
        }
        showPhase(1, degrees);
    });
}

// ---- Input ------------------------------------------------------------------

void MainWindow::on_InputDeviceComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->InputDeviceComboBox, index != 0 ? 1 : 0); });
}

void MainWindow::on_InputModeComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->InputModeComboBox, index); });
}

void MainWindow::on_InputCurrentModeComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] {
        int sensitivity[2] = {0, 0};
        {
            const auto guard = io->settings.Lock();
            sensitivity[0] = io->settings.Sensitivity[0];
            sensitivity[1] = io->settings.Sensitivity[1];
        }
        enterValue(form->InputCurrentModeComboBox, index);
        const int shown = form->InputCurrentModeComboBox->currentIndex();
        // The labels of both channels change with the mode even when the indexes stay.
        rebuildSensitivityList(0, sensitivity[0], shown, true);
        rebuildSensitivityList(1, sensitivity[1], shown, true);
        // A new mode may move the amplifier's ranges: the first channel's remembered
        // sensitivity is sent again.
        const int selected = form->InputSensitivityComboBox->currentIndex();
        if (selected >= 0)
            enterValue(form->InputSensitivityComboBox, selected);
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
    const Vyr::StringList labels = Vyr::SR7265::InputCommands::SensitivityLabels(currentMode);
    QStringList texts;
    for (unsigned i = 0; i < labels.Count(); ++i)
        texts << QString::fromUtf8(labels.At(i).c_str());
    return texts;
}

void MainWindow::fillSensitivityList(QComboBox* box, const QStringList& labels)
{
    box->clear();
    box->addItems(labels);
    // A range the input mode lacks keeps its place, so that an item's index stays the
    // sensitivity number, but cannot be chosen.
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    for (int i = 0; model != nullptr && i < labels.size(); ++i)
        if (labels[i] == QLatin1String(Vyr::SR7265::InputCommands::UnavailableSensitivity))
            model->item(i)->setEnabled(false);
}

void MainWindow::rebuildSensitivityList(int channel, int index, int currentMode, bool force)
{
    QComboBox* box =
        channel == 0 ? form->InputSensitivityComboBox : form->DualInputSensitivityComboBox;
    const QStringList labels = SensitivityLabelList(currentMode);
    if (!force && box->currentIndex() == index && ItemTexts(box) == labels)
        return;
    // Clearing selects -1 and the first label appended selects 0: neither is a choice.
    const QSignalBlocker quiet(box);
    fillSensitivityList(box, labels);
    box->setCurrentIndex(index);
}

void MainWindow::on_InputSensitivityComboBox_activated(int index)
{
    // -1 is no sensitivity: sending it would set the most sensitive range.
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->InputSensitivityComboBox, index); });
}

void MainWindow::on_DualInputSensitivityComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->DualInputSensitivityComboBox, index); });
}

void MainWindow::on_InputCouplingComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->InputCouplingComboBox, index != 0 ? 1 : 0); });
}

void MainWindow::on_InputShieldComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->InputShieldComboBox, index != 0 ? 1 : 0); });
}

void MainWindow::on_InputAcGainComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->InputAcGainComboBox, index); });
}

void MainWindow::on_InputAutoAcGainCheckBox_clicked(bool state)
{
    // A slow command, without the busy dialog: the driver's job sends it.
    guarded(__func__, [&] { enterSlow(form->InputAutoAcGainCheckBox, state); });
}

void MainWindow::on_InputAutoSensitivityButton_clicked()
{
    guarded(__func__, [&] {
        showBusy("Adjusting sensitivity, please wait...");
        interrogate([](Vyr::SR7265& d) { d.input.AutoSensitivity(0); });
    });
}

void MainWindow::on_DualInputAutoSensitivityButton_clicked()
{
    guarded(__func__, [&] {
        interrogate([](Vyr::SR7265& d) { d.input.AutoSensitivity(1); });
        // Read at once, as the second phase is; -1 (no instrument, or no valid reply) keeps
        // the list as it is.
        const int index = io->driver->input.GetSensitivity(1);
        if (index < 0)
            return;
        const FrontPanelField& f = field(form->DualInputSensitivityComboBox);
        {
            const auto guard = io->settings.Lock();
            f.setting.Set(index);
        }
        showField(f, index);
    });
}

void MainWindow::on_InputAutoMeasureButton_clicked()
{
    guarded(__func__, [&] {
        showBusy("Adjusting sensitivity/phase, please wait...");
        interrogate([](Vyr::SR7265& d) { d.input.AutoMeasure(); });
    });
}

// ---- Filters ----------------------------------------------------------------

void MainWindow::applyLineFilter(int filter, bool fiftyHz)
{
    const FrontPanelField& line = field(form->FiltersLineComboBox);
    const FrontPanelField& centre = field(form->FiltersCenterComboBox);
    enter(line.label, {{&line, double(filter)}, {&centre, fiftyHz ? 1.0 : 0.0}});
    // The half the instrument chose is shown too.
    double held[2] = {0, 0};
    {
        const auto guard = io->settings.Lock();
        held[0] = line.setting.Get();
        held[1] = centre.setting.Get();
    }
    showField(line, held[0]);
    showField(centre, held[1]);
}

void MainWindow::on_FiltersLineComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] {
        // One command carries filter and centre: the centre comes from the instrument.
        const Vyr::SR7265::LineFilterSetting setting = io->driver->input.GetLineFilter();
        applyLineFilter(index, setting.fiftyHz);
    });
}

void MainWindow::on_FiltersCenterComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] {
        const Vyr::SR7265::LineFilterSetting setting = io->driver->input.GetLineFilter();
        applyLineFilter(setting.filter, index != 0);
    });
}

void MainWindow::on_FiltersOperatingModeComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->FiltersOperatingModeComboBox, index != 0 ? 1 : 0); });
}

// ---- Outputs ----------------------------------------------------------------

void MainWindow::on_OutputSlopeComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->OutputSlopeComboBox, index); });
}

void MainWindow::on_DualOutputSlopeComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->DualOutputSlopeComboBox, index); });
}

void MainWindow::on_OutputTimeConstantComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->OutputTimeConstantComboBox, index); });
}

void MainWindow::on_DualOutputTimeConstantComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->DualOutputTimeConstantComboBox, index); });
}

void MainWindow::on_OutputSynchronousCheckBox_clicked(bool state)
{
    guarded(__func__, [&] { enterValue(form->OutputSynchronousCheckBox, state); });
}

void MainWindow::on_OutputFastComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->OutputFastComboBox, index != 0 ? 1 : 0); });
}

void MainWindow::on_OutputRear1ComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->OutputRear1ComboBox, index); });
}

void MainWindow::on_OutputRear2ComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->OutputRear2ComboBox, index); });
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
    double percent = 0;
    if (!acceptField(edit, percent))
        return;
    const FrontPanelField& number = field(edit);
    enter(number.label, {{&number, percent}, {&field(box), box->isChecked() ? 1.0 : 0.0}});
}

void MainWindow::on_OutputXOffsetEdit_editingFinished()
{
    guarded(__func__, [&] {
        if (takeEdit(form->OutputXOffsetEdit))
            applyOffset(0, true);
    });
}

void MainWindow::on_OutputYOffsetEdit_editingFinished()
{
    guarded(__func__, [&] {
        if (takeEdit(form->OutputYOffsetEdit))
            applyOffset(0, false);
    });
}

void MainWindow::on_DualOutputXOffsetEdit_editingFinished()
{
    guarded(__func__, [&] {
        if (takeEdit(form->DualOutputXOffsetEdit))
            applyOffset(1, true);
    });
}

void MainWindow::on_DualOutputYOffsetEdit_editingFinished()
{
    guarded(__func__, [&] {
        if (takeEdit(form->DualOutputYOffsetEdit))
            applyOffset(1, false);
    });
}

void MainWindow::on_OutputXOffsetCheckBox_clicked(bool)
{
    // The switch sends the field's number, edited or not.
    guarded(__func__, [&] { applyOffset(0, true); });
}

void MainWindow::on_OutputYOffsetCheckBox_clicked(bool)
{
    // The switch sends the field's number, edited or not.
    guarded(__func__, [&] { applyOffset(0, false); });
}

void MainWindow::on_DualOutputXOffsetCheckBox_clicked(bool)
{
    // The switch sends the field's number, edited or not.
    guarded(__func__, [&] { applyOffset(1, true); });
}

void MainWindow::on_DualOutputYOffsetCheckBox_clicked(bool)
{
    // The switch sends the field's number, edited or not.
    guarded(__func__, [&] { applyOffset(1, false); });
}

void MainWindow::on_OutputAutoOffsetButton_clicked()
{
    guarded(__func__, [&] {
        showBusy("Adjusting offset, please wait...");
        interrogate([](Vyr::SR7265& d) { d.output.AutoOffset(0); });
    });
}

void MainWindow::on_DualOutputAutoOffsetButton_clicked()
{
    guarded(__func__, [&] { interrogate([](Vyr::SR7265& d) { d.output.AutoOffset(1); }); });
}

void MainWindow::applyEquation(int equation)
{
    const MainWindowForm& f = *form;
    QWidget* const widgets[7] = {equation == 0 ? f.Equation1AComboBox : f.Equation2AComboBox,
                                 equation == 0 ? f.Equation1SignComboBox : f.Equation2SignComboBox,
                                 equation == 0 ? f.Equation1BComboBox : f.Equation2BComboBox,
                                 equation == 0 ? f.Equation1CComboBox : f.Equation2CComboBox,
                                 equation == 0 ? f.Equation1DComboBox : f.Equation2DComboBox,
                                 equation == 0 ? f.Equation1C1Edit : f.Equation2C1Edit,
                                 equation == 0 ? f.Equation1C2Edit : f.Equation2C2Edit};
    // The terms as their boxes show them, the constants as their fields' rules read them.
    std::vector<Entry> entries;
    bool accepted = true;
    for (QWidget* widget : widgets) {
        double value = 0;
        if (auto* box = qobject_cast<QComboBox*>(widget))
            value = widget == widgets[1] ? (box->currentIndex() != 0 ? 1 : 0) : box->currentIndex();
        else
            accepted &= acceptField(static_cast<QLineEdit*>(widget), value);
        entries.push_back({&field(widget), value});
    }
    if (!accepted)
        return;
    enter(equation == 0 ? "Equation 1" : "Equation 2", entries);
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
    guarded(__func__, [&] { enterEdit(form->OscillatorAmplitudeEdit); });
}

void MainWindow::on_OscillatorFrequencyEdit_editingFinished()
{
    guarded(__func__, [&] { enterEdit(form->OscillatorFrequencyEdit); });
}

void MainWindow::on_ReferenceVirtualStartFreqEdit_editingFinished()
{
    // The instrument's sweep register, which the Sweep page's start also shows.
    guarded(__func__, [&] { enterEdit(form->ReferenceVirtualStartFreqEdit); });
}

void MainWindow::on_ReferenceVirtualStopFreqEdit_editingFinished()
{
    guarded(__func__, [&] { enterEdit(form->ReferenceVirtualStopFreqEdit); });
}

namespace {

// The sweep lines by the fields that give their values.
const std::vector<std::pair<const char*, const char*>> SweepNames = {
    {"FSTART.", "sweep start frequency"}, {"FSTOP.", "sweep stop frequency"},
    {"FSTEP.", "sweep frequency step"},   {"ASTART.", "sweep start amplitude"},
    {"ASTOP.", "sweep stop amplitude"},   {"ASTEP.", "sweep amplitude step"},
    {"SRATE.", "sweep step rate"},        {"SWEEP", "sweep"}};

} // namespace

namespace {

/// The sweep registers in the order of the Sweep page's fields (the frequency step's law
/// beside its step).
std::vector<double> ReadSweep(Vyr::SR7265& d)
{
    const Vyr::SR7265::SweepStepSetting step = d.oscillator.GetFrequencySweepStep();
    return {d.oscillator.GetFrequencySweepStart(),
            d.oscillator.GetFrequencySweepStop(),
            step.step,
            double(step.law),
            d.oscillator.GetAmplitudeSweepStart(),
            d.oscillator.GetAmplitudeSweepStop(),
            d.oscillator.GetAmplitudeSweepStep(),
            d.oscillator.GetSweepRate()};
}

} // namespace

void MainWindow::on_SweepStartButton_clicked()
{
    guarded(__func__, [&] { startSweep(false, false); });
}

void MainWindow::startSweep(bool offGui, bool keepProblem)
{
    // Over the checks of the fields as well.
    struct KeepProblem
    {
        bool& kept;
        const bool before;
        KeepProblem(bool& kept, bool keep) : kept(kept), before(kept) { kept = kept || keep; }
        ~KeepProblem() { kept = before; }
    } keeping(problemKept, keepProblem);
    MainWindowForm& f = *form;
    QWidget* const widgets[] = {f.SweepFreqStartEdit,     f.SweepFreqStopEdit,  f.SweepFreqStepEdit,
                                f.SweepFreqRadixComboBox, f.SweepAmplStartEdit, f.SweepAmplStopEdit,
                                f.SweepAmplStepEdit,      f.SweepStepRateEdit};
    // Every field is checked before anything is sent.
    std::vector<Entry> entries;
    bool accepted = true;
    for (QWidget* widget : widgets) {
        double value = f.SweepFreqRadixComboBox->currentIndex();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            accepted &= acceptField(edit, value);
        entries.push_back({&field(widget), value});
    }
    if (!accepted)
        return;
    const std::vector<std::pair<double, double>> before = recordOf(entries);
    storeEntries(entries);
    const int kind = f.SweepStepComboBox->currentIndex() + 1;
    const Sender send = [entries, kind](Vyr::SR7265& d) {
        const auto value = [&](std::size_t i) { return float(entries[i].value); };
        d.oscillator.SetFrequencySweepStart(value(0));
        d.oscillator.SetFrequencySweepStop(value(1));
        Vyr::SR7265::SweepStepSetting step;
        step.step = value(2);
        step.law = static_cast<int>(entries[3].value);
        d.oscillator.SetFrequencySweepStep(step);
        d.oscillator.SetAmplitudeSweepStart(value(4));
        d.oscillator.SetAmplitudeSweepStop(value(5));
        d.oscillator.SetAmplitudeSweepStep(value(6));
        d.oscillator.SetSweepRate(value(7));
        d.oscillator.SetSweep(kind);
    };
    if (!offGui) {
        sweepSent(entries, before, sendChecked(send, SweepNames), ReadSweep);
        showSweepRunning(true);
        return;
    }
    // Shown as running from now: the sweep's own end, which may come before the outcome
    // of its lines, shows it idle again.
    showSweepRunning(true);
    struct Outcome
    {
        bool cancelled = false;
        std::string refused;
        std::vector<double> held; // the registers read back after a refusal; empty: unread
    };
    const auto outcome = std::make_shared<Outcome>();
    beginInstrumentWork("Setting up the sweep, please wait...");
    io->RunInstrumentJob(
        [this, send, outcome](const ApplicationIo::Cancelled& cancelled) {
            outcome->cancelled = cancelled();
            if (outcome->cancelled)
                return;
            Vyr::SR7265& d = *io->driver;
            outcome->refused = sendChecked(send, SweepNames);
            if (outcome->refused.empty())
                return;
            // Read back here, where the replies are counted for this thread.
            const unsigned unanswered = d.UnansweredReads();
            outcome->held = ReadSweep(d);
            if (d.UnansweredReads() != unanswered)
                outcome->held.clear();
        },
        [this, entries, before, outcome, keepProblem] {
            endInstrumentWork();
            if (outcome->cancelled) {
                // Closed first: no line went out, and no sweep runs.
                showSweepRunning(false);
                return;
            }
            const bool kept = problemKept;
            problemKept = keepProblem;
            sweepSent(entries, before, outcome->refused,
                      [outcome](Vyr::SR7265&) { return outcome->held; });
            problemKept = kept;
        });
}

void MainWindow::sweepSent(const std::vector<Entry>& entries,
                           const std::vector<std::pair<double, double>>& before,
                           const std::string& refused, const Reader& readBack)
{
    // Refused, the fields and the record take the sweep registers' values.
    if (!refused.empty()) {
        takeBack(entries, before, readBack);
        noteRefusal("Sweep: " + refused + "; the sweep runs with what the amplifier holds.");
    } else {
        storeEntries(entries); // over a state read's older values, as enter does
        releaseProblem();
    }
}

void MainWindow::showSweepRunning(bool running)
{
    MainWindowForm& f = *form;
    f.SweepStartButton->setEnabled(!running);
    f.SweepStopButton->setEnabled(running);
    f.SweepFrequencyGroupBox->setEnabled(!running);
    f.SweepAmplitudeGroupBox->setEnabled(!running);
    f.SweepStepGroupBox->setEnabled(!running);
}

void MainWindow::on_SweepStopButton_clicked()
{
    guarded(__func__, [&] {
        MainWindowForm& f = *form;
        io->driver->oscillator.SetSweep(0);
        showSweepRunning(false);
        // The button, not the sweep's own end (which reports 100 % and "ok" itself, and whose
        // handler reads back what it moved).
        if (sender() == f.SweepStopButton) {
            readOscillatorAfterSweep(f.SweepFreqRadixComboBox->currentIndex());
            resetAfterStop(false);
        }
    });
}

void MainWindow::on_VirtualSeekButton_clicked()
{
    guarded(__func__, [&] {
        MainWindowForm& f = *form;
        double start = 0, stop = 0;
        const bool startOk = acceptField(f.ReferenceVirtualStartFreqEdit, start);
        const bool stopOk = acceptField(f.ReferenceVirtualStopFreqEdit, stop);
        if (!startOk || !stopOk)
            return;
        const std::vector<Entry> range = {{&field(f.ReferenceVirtualStartFreqEdit), start},
                                          {&field(f.ReferenceVirtualStopFreqEdit), stop}};
        const std::vector<std::pair<double, double>> before = recordOf(range);
        const std::string refused = sendChecked(
            [&](Vyr::SR7265& d) {
                d.oscillator.SetFrequencySweepStart(float(start));
                d.oscillator.SetFrequencySweepStop(float(stop));
                // Each frequency step lasts five time constants.
                d.oscillator.SetSweepRate(5.0f * d.filters.GetTimeConstantSeconds(0));
                Vyr::SR7265::SweepStepSetting step;
                step.step = 0.2f;
                step.law = 2; // seek
                d.oscillator.SetFrequencySweepStep(step);
                d.oscillator.SetSweep(1);
            },
            SweepNames);
        if (!refused.empty()) {
            // The range shows, and the record keeps, what the amplifier searches.
            takeBack(range, before, [](Vyr::SR7265& d) {
                return std::vector<double>{d.oscillator.GetFrequencySweepStart(),
                                           d.oscillator.GetFrequencySweepStop()};
            });
            noteRefusal("Seek: " + refused + "; the search runs with what the amplifier holds.");
        } else {
            releaseProblem();
        }
        seeking = io->driver->IsOpen();
        f.VirtualSeekButton->setEnabled(false);
        f.VirtualStopButton->setEnabled(true);
    });
}

void MainWindow::on_VirtualStopButton_clicked()
{
    guarded(__func__, [&] {
        // The search's monitor is cancelled: its end, with its "ok" and 100 %, never comes.
        io->driver->oscillator.SetSweep(0);
        // So what the search set and moved is read here.
        if (seeking)
            readOscillatorAfterSweep(2);
        form->VirtualSeekButton->setEnabled(true);
        form->VirtualStopButton->setEnabled(false);
        resetAfterStop(false);
    });
}

void MainWindow::showVirtualLock(bool locked)
{
    for (QPushButton* button : {form->VirtualSeekButton, form->VirtualStopButton}) {
        // Stop only while a search runs, Seek only while none does.
        button->setEnabled(!locked && seeking == (button == form->VirtualStopButton));
        Vyr::setToolTipNote(button, locked ? QStringLiteral("The virtual reference is locked: set "
                                                            "Enable to Off to search again.")
                                           : QString());
    }
}

void MainWindow::on_ReferenceVirtualEnableComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] {
        enterValue(form->ReferenceVirtualEnableComboBox, index != 0 ? 1 : 0);
        showVirtualLock(form->ReferenceVirtualEnableComboBox->currentIndex() == 1);
    });
}

void MainWindow::virtualReferenceEnabled()
{
    guarded(__func__, [&] {
        // Locked when the list did not show it yet; a change of the window's own sends
        // nothing, so the lock is entered here.
        QComboBox* enable = form->ReferenceVirtualEnableComboBox;
        if (enable->currentIndex() != 1) {
            enable->setCurrentIndex(1);
            on_ReferenceVirtualEnableComboBox_activated(1);
        }
        form->ConfigureProgressBar->setValue(0);
    });
}

// ---- Auxiliary page --------------------------------------------------------

void MainWindow::on_AuxDac1Edit_editingFinished()
{
    guarded(__func__, [&] { enterEdit(form->AuxDac1Edit); });
}

void MainWindow::on_AuxDac2Edit_editingFinished()
{
    guarded(__func__, [&] { enterEdit(form->AuxDac2Edit); });
}

void MainWindow::on_AuxDac3Edit_editingFinished()
{
    guarded(__func__, [&] { enterEdit(form->AuxDac3Edit); });
}

void MainWindow::on_AuxDac4Edit_editingFinished()
{
    guarded(__func__, [&] { enterEdit(form->AuxDac4Edit); });
}

void MainWindow::on_AuxAdc3IntegrationTimeEdit_editingFinished()
{
    guarded(__func__, [&] { enterEdit(form->AuxAdc3IntegrationTimeEdit); });
}

void MainWindow::on_AuxAdcTriggerModeComboBox_activated(int index)
{
    if (index < 0)
        return;
    guarded(__func__, [&] { enterValue(form->AuxAdcTriggerModeComboBox, index); });
}

void MainWindow::setDigitalBit(int bit, bool state)
{
    QCheckBox* const boxes[] = {form->AuxD0CheckBox, form->AuxD1CheckBox, form->AuxD2CheckBox,
                                form->AuxD3CheckBox, form->AuxD4CheckBox, form->AuxD5CheckBox,
                                form->AuxD6CheckBox, form->AuxD7CheckBox};
    // The driver reads the port and changes this bit only.
    enterValue(boxes[bit], state);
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
    guarded(__func__, [&] { enterValue(form->BacklightCheckBox, state, false); });
}
