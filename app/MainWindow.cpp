#include "app/MainWindow.h"

#include "app/FieldLoader.h"
#include "app/UserInterface.h"
#include "app/forms/AboutDialog.h"
#include "app/forms/MainWindowForm.h"
#include "framework/core/NumberText.h"
#include "framework/core/Trace.h"
#include "framework/instruments/DiscoverySettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>
#include <utility>

namespace {

Vyr::Trace& Tracer()
{
    static Vyr::Trace trace;
    static const bool prefixed = (trace.SetPrefix("MainWindow"), true);
    (void)prefixed;
    return trace;
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

MainWindow::MainWindow(QWidget* parent, const std::string& settingsPath)
    : QMainWindow(parent), form(new MainWindowForm), userInterface(new UserInterface(this)),
      io(settingsPath.empty() ? new ApplicationIo(userInterface.get())
                              : new ApplicationIo(userInterface.get(), settingsPath))
{
    form->setupUi(this);
    fitSummaryCaptions();
    liveGraph.setup(this, form->Plot, "Measurement Results");
    // Recorder failures belong in the activity log, or a failed record looks successful.
    asyncDataset.statusOutput.Connect(this, &MainWindow::onRecorderStatus);
    syncDataset.statusOutput.Connect(this, &MainWindow::onRecorderStatus);
    asyncBatchTimer.setSingleShot(true);
    connect(&asyncBatchTimer, &QTimer::timeout, this,
            [this] { guarded("writeAsyncBatch", [&] { writeAsyncBatch(); }); });

    bindControls();
    {
        // The sensitivity lists hold the stored mode's labels before any instrument is
        // read, so the stored sensitivities show and are kept at shut-down.
        int currentMode = 0;
        {
            const auto guard = io->settings.Lock();
            currentMode = io->settings.CurrentMode;
        }
        const QStringList labels = SensitivityLabelList(currentMode);
        for (QComboBox* box :
             {form->InputSensitivityComboBox, form->DualInputSensitivityComboBox}) {
            const QSignalBlocker quiet(box);
            box->clear();
            box->addItems(labels);
        }
    }
    guiLoaders.Invalidate();
    guiLoaders.ToGui();

    const std::pair<QTabWidget*, QWidget*> startPages[] = {
        {form->ReferenceSubTab, form->PrimaryReferenceTab},
        {form->OutputSubTab, form->OutputPrimaryTab},
        {form->OscillatorSubTab, form->OscillatorFixedTab},
        {form->ControlTab, form->ReferenceTab},
        {form->MainTab, form->ConnectTab}};
    for (const auto& page : startPages) {
        const int index = page.first->indexOf(page.second);
        page.first->setCurrentIndex(index);
        page.first->setTabEnabled(index, true);
    }
    form->statusBar->setSizeGripEnabled(true);

    // What the read of the settings file could not use, now that the log exists.
    const std::vector<std::string>& unusable = io->settings.StartupRefusals();
    for (const std::string& why : unusable)
        appendLog(io->settings.File().path + ": " + why + ".");

    on_CloseButton_clicked();

    Vyr::DiscoverySettings discovery;
    {
        const auto guard = io->settings.Lock();
        discovery =
            Vyr::DiscoverySettings(static_cast<int>(io->settings.Mask & 0x3f), io->settings.Host);
    }
    discoveryDialog.reset(new VisaDiscoveryDialog(this, discovery));
    discoveryDialog->busMaskChangeOutput.Connect(this, &MainWindow::onBusMaskChanged);
    searched = discovery;
    io->Discover(discovery.Expression());

    QCheckBox* const channels[] = {
        form->CaptureXCheckBox,     form->CaptureYCheckBox,      form->CaptureMagCheckBox,
        form->CapturePhaseCheckBox, form->CaptureAdc1CheckBox,   form->CaptureAdc2CheckBox,
        form->CaptureAdc3CheckBox,  form->CaptureDac1CheckBox,   form->CaptureDac2CheckBox,
        form->CaptureNoiseCheckBox, form->CaptureRatioCheckBox,  form->CaptureLogRatioCheckBox,
        form->CaptureEventCheckBox, form->CaptureRefOscCheckBox, form->CaptureX2CheckBox,
        form->CaptureY2CheckBox,    form->CaptureMag2CheckBox,   form->CapturePhase2CheckBox};
    for (QCheckBox* box : channels)
        connect(box, &QCheckBox::stateChanged, this, &MainWindow::on_ChannelsChanged);

    setStatus(unusable.empty() ? "ok" : "some settings could not be used (see the log)");
}

MainWindow::~MainWindow()
{
    // Every bound widget into its setting first: the controller writes the file.
    storeControls();
    io.reset();
    // The driver is gone: no point comes after these.
    guarded("writeAsyncBatch", [&] { writeAsyncBatch(); });
    userInterface.reset();
    form.reset();
    discoveryDialog.reset();
}

void MainWindow::storeControls()
{
    // Under the record's lock: the support thread may be storing a read of the instrument.
    const auto guard = io->settings.Lock();
    guiLoaders.Invalidate();
    guiLoaders.FromGui();
}

void MainWindow::reportFault(const std::string& where, const std::string& what)
{
    const std::string text = "Error in " + where + ": " + what;
    Tracer().Log(text);
    // The log itself may be what failed; the trace has the text then.
    try {
        if (form)
            appendLog(text);
    } catch (...) {
    }
}

void MainWindow::onRecorderStatus(const Vyr::ProcessStatusEvent& event)
{
    guarded("the recorder status", [&] { appendLog(event.text); });
}

// ---- Window-wide services ----------------------------------------------------------

void MainWindow::showBusy(const std::string& text)
{
    if (!io->driver->IsOpen())
        return;
    // Only the newest dialog is kept; an earlier one would never be closed.
    closeBusy();
    auto* dialog = new QProgressDialog(this);
    dialog->setRange(0, 0);
    dialog->setMinimumDuration(1000);
    dialog->setLabelText(FromUtf8(text));
    dialog->setWindowFlags(Qt::Tool);
    dialog->show();
    busyDialog = dialog;
}

void MainWindow::closeBusy()
{
    if (!busyDialog)
        return;
    QProgressDialog* dialog = busyDialog;
    busyDialog = nullptr;
    dialog->reset();
    delete dialog;
}

void MainWindow::setProgress(int percent)
{
    form->ConfigureProgressBar->setValue(percent);
    if (busyDialog && static_cast<unsigned>(percent) > 99u)
        closeBusy();
}

void MainWindow::showWarning(const std::string& text)
{
    QMessageBox box;
    box.setText(FromUtf8(text));
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok);
    box.move(x() + (width() - box.width()) / 2, y() + (height() - box.height()) / 2);
    box.exec();
}

void MainWindow::setStatus(const std::string& text)
{
    const QString line = QStringLiteral("Status: ") + FromUtf8(text);
    if (auto* label = form->statusBar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        label->setText(line);
        return;
    }
    auto* label = new QLabel(line.leftJustified(25, QLatin1Char(' ')));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    form->statusBar->insertPermanentWidget(0, label, 1);
}

void MainWindow::appendLog(const std::string& text)
{
    form->EventLog->append(FromUtf8(text));
}

void MainWindow::noteRefusal(const std::string& text)
{
    setStatus(text);
    appendLog(text);
}

// ---- Pages, polling, menu ------------------------------------------------------------

void MainWindow::on_MainTab_currentChanged(int index)
{
    guarded(__func__, [&] {
        switch (index) {
        case 0:
            io->driver->SetPolling(false);
            break;
        case 1:
            io->driver->SetPolling(form->DisplayGroupBox->isChecked());
            break;
        case 2:
            on_ChannelsChanged(0);
            io->driver->SetPolling(false);
            break;
        default:
            break;
        }
    });
}

void MainWindow::on_DisplayGroupBox_clicked(bool checked)
{
    guarded(__func__, [&] { io->driver->SetPolling(checked); });
}

void MainWindow::on_Display1ComboBox_currentIndexChanged(int) {}

void MainWindow::on_Display2ComboBox_currentIndexChanged(int) {}

void MainWindow::on_actionExit_triggered()
{
    close();
}

void MainWindow::on_actionAbout_triggered()
{
    guarded(__func__, [&] {
        auto* about = new AboutDialog(this);
        about->setWindowTitle(QStringLiteral("About Tivane"));
        about->setWindowFlags(Qt::Tool);
        about->show();
    });
}

// ---- Configuration files ---------------------------------------------------------

std::string MainWindow::configurationFolder() const
{
    // The records' folder (relative to the working folder, as the captures write it);
    // before the first capture made it, the folder it will be made in.
    const QDir here = QDir::current();
    const QString data = here.absoluteFilePath(QStringLiteral("Data"));
    return (QFileInfo(data).isDir() ? data : here.absolutePath()).toUtf8().toStdString();
}

void MainWindow::on_actionLoad_Configuration_triggered()
{
    guarded(__func__, [&] {
        const QString path =
            QFileDialog::getOpenFileName(nullptr, QStringLiteral("Select File"),
                                         FromUtf8(configurationFolder()), QStringLiteral("*.ini"));
        if (path.isEmpty())
            return;
        loadConfiguration(path.toUtf8().toStdString());
    });
}

void MainWindow::on_actionSave_Configuration_triggered()
{
    guarded(__func__, [&] {
        QFileDialog dialog(nullptr, QStringLiteral("Store File"), FromUtf8(configurationFolder()),
                           QStringLiteral("*.ini"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without a suffix gets ".ini", or Load's filter would hide the file;
        // the dialog asks before it replaces a file of the suffixed name.
        dialog.setDefaultSuffix(QStringLiteral("ini"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString path = dialog.selectedFiles().first();
        if (path.isEmpty())
            return;
        saveConfiguration(path.toUtf8().toStdString());
    });
}

void MainWindow::loadConfiguration(const std::string& path)
{
    showBusy("Loading instrument state...");
    io->LoadConfiguration(path);
    showControlsQuietly();
}

void MainWindow::showControlsQuietly()
{
    // No slot runs: the driver's load job sends the instrument's values, and the refresh
    // after it shows what the instrument took. Without the copy, the controls would put
    // their old values back into the record when it is next saved.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    std::vector<bool> blocked;
    blocked.reserve(static_cast<std::size_t>(widgets.size()));
    for (QWidget* w : widgets)
        blocked.push_back(w->blockSignals(true));
    {
        const auto guard = io->settings.Lock();
        guiLoaders.Invalidate();
        guiLoaders.ToGui();
    }
    for (int i = 0; i < widgets.size(); ++i)
        widgets[i]->blockSignals(blocked[static_cast<std::size_t>(i)]);
    applyReferenceModeRule(form->RefModeComboBox->currentIndex());
    on_ChannelsChanged(0);
}

bool MainWindow::saveConfiguration(const std::string& path, bool fromControls)
{
    if (fromControls)
        storeControls();
    if (io->SaveConfiguration(path))
        return true;
    showWarning("Could not write the configuration file " + path + ".");
    return false;
}

// ---- Discovery and connection ------------------------------------------------------

void MainWindow::on_DiscoverButton_clicked()
{
    guarded(__func__, [&] { discoveryDialog->Run(); });
}

void MainWindow::onBusMaskChanged(const Vyr::BusMaskChangeEvent& event)
{
    guarded(__func__, [&] {
        {
            const auto guard = io->settings.Lock();
            io->settings.Mask = static_cast<unsigned>(event.settings.GetBusMask());
            io->settings.Host = event.settings.host;
        }
        searched = event.settings;
        io->Discover(event.settings.Expression());
    });
}

std::string MainWindow::nothingFoundText() const
{
    std::string text = "No instrument found searching " + searched.Searched();
    const std::string expression = searched.Expression();
    if (!expression.empty())
        text += " (" + expression + ")";
    const std::string refusal = Vyr::DiscoverySettings::HostRefusal(searched.host);
    if ((searched.GetBusMask() & Vyr::DiscoverySettings::AllBuses) == 0)
        text += ": no bus is chosen";
    else if (!refusal.empty())
        text += ": " + refusal;
    std::string file;
    {
        const auto guard = io->settings.Lock();
        file = io->settings.File().path;
    }
    return text +
           ". Choose the buses and the host under Discover on the Connect page (kept as "
           "Mask and Host in " +
           file + ").";
}

void MainWindow::instrumentListChanged()
{
    const Vyr::StringList list = io->InstrumentList();
    // The discovery has closed the session: the driver's jobs end and the window says so.
    if (!io->driver->IsOpen()) {
        io->driver->StopThreads();
        showDisconnected();
    }
    form->InstrumentComboBox->clear();
    for (const std::string& text : list)
        form->InstrumentComboBox->addItem(FromUtf8(text));
    if (list.Count() == 0) {
        const std::string why = nothingFoundText();
        appendLog(why);
        setStatus("no instrument found");
        QMessageBox box(QMessageBox::Information, QStringLiteral("Error"),
                        QStringLiteral("Instrument disconnected."), QMessageBox::Ok, this);
        box.setInformativeText(FromUtf8(why));
        box.exec();
        form->DiscoverButton->setEnabled(true);
        return;
    }
    form->OpenButton->setEnabled(true);
    form->CloseButton->setEnabled(false);
    for (unsigned i = 0; i < list.Count(); ++i) {
        if (list.At(i).rfind("726", 0) == 0) {
            form->InstrumentComboBox->setCurrentIndex(static_cast<int>(i));
            on_OpenButton_clicked();
            return;
        }
    }
}

void MainWindow::setInstrumentSetEnabled(bool on, bool includingDualTab)
{
    QWidget* const before[] = {form->IdGroupBox,   form->InstrumentModeGroupBox,
                               form->PlotGroupBox, form->CaptureTab,
                               form->InputTab,     form->FiltersTab,
                               form->ReferenceTab, form->OscillatorTab,
                               form->OutputTab,    form->AuxilliaryTab};
    QWidget* const after[] = {form->Display1ComboBox, form->Display2ComboBox, form->SummaryGroupBox,
                              form->Plot};
    for (QWidget* w : before)
        w->setEnabled(on);
    if (includingDualTab)
        form->DualTab->setEnabled(on);
    for (QWidget* w : after)
        w->setEnabled(on);
}

void MainWindow::applyReferenceModeRule(int mode)
{
    form->DualTab->setEnabled(mode != 0);
    form->DualHarmonicGroupBox->setEnabled(mode == 1);
    form->DualHarmonicLabel->setVisible(mode == 1);
    form->DualReferenceLabel->setVisible(mode == 2);
    for (QCheckBox* box : {form->CaptureX2CheckBox, form->CaptureY2CheckBox,
                           form->CaptureMag2CheckBox, form->CapturePhase2CheckBox})
        box->setEnabled(mode != 0);
}

void MainWindow::on_OpenButton_clicked()
{
    guarded(__func__, [&] {
        const bool open = io->Open(form->InstrumentComboBox->currentIndex());
        form->OpenButton->setEnabled(!open);
        form->CloseButton->setEnabled(open);
        setInstrumentSetEnabled(open, false);
        const int mode = form->RefModeComboBox->currentIndex();
        applyReferenceModeRule(mode);
        // The window's mode came from the settings; the instrument follows it.
        if (open && mode != io->driver->GetReferenceMode())
            on_RefModeComboBox_currentIndexChanged(mode);
    });
}

void MainWindow::on_CloseButton_clicked()
{
    guarded(__func__, [&] {
        io->driver->StopThreads();
        io->Close();
        showDisconnected();
    });
}

void MainWindow::showDisconnected()
{
    form->OpenButton->setEnabled(true);
    form->CloseButton->setEnabled(false);
    setInstrumentSetEnabled(false, true);
    applyReferenceModeRule(form->RefModeComboBox->currentIndex());
    form->DiscoverButton->setEnabled(true);
}

void MainWindow::instrumentLost()
{
    guarded(__func__, [&] {
        on_CloseButton_clicked();
        closeBusy();
        form->CaptureRecordStartButton->setEnabled(true);
        form->CaptureRecordStopButton->setEnabled(false);
    });
}

void MainWindow::on_RefModeComboBox_currentIndexChanged(int index)
{
    // A box without a current item has no mode to store or send.
    if (index < 0)
        return;
    guarded(__func__, [&] {
        {
            const auto guard = io->settings.Lock();
            io->settings.ReferenceMode = index;
        }
        form->DualTab->setEnabled(index != 0);
        form->DualHarmonicGroupBox->setEnabled(index == 1);
        for (QCheckBox* box : {form->CaptureX2CheckBox, form->CaptureY2CheckBox,
                               form->CaptureMag2CheckBox, form->CapturePhase2CheckBox})
            box->setEnabled(index != 0);
        form->DualHarmonicLabel->setVisible(index == 1);
        form->DualReferenceLabel->setVisible(index == 2);
        showBusy("Changing reference mode, please wait...");
        io->driver->SetReferenceMode(index);
    });
}

// ---- After the controller has read the instrument ------------------------------------

namespace {

/// What the refresh shows, copied from the record in one locked step.
struct InstrumentState
{
    std::string Model, Firmware;
    int HighImpedance, VoltageMode, Floating, CurrentMode, Dc, AcGain, LineFilterType;
    int VectorVoltmeter, ReferenceMode, ReferenceSource, OutputAmpFastYMag, Virtual;
    int SweepFrequencyStepType, AuxInputTriggerMode, Adc3Time;
    bool AutomaticGain, LineFilter50Hz, OscillatorSynchronous, OutputFilterSynchronous, Backlight;
    std::vector<int> Sensitivity, Harmonic, Slope, TimeConstant, Channel;
    std::vector<float> ReferencePhase, Dac;
    std::vector<ApplicationSettings::OffsetSetting> XOffset, YOffset;
    std::vector<ApplicationSettings::EquationSetting> Equation;
    std::vector<char> Digital;
    float Amplitude, Frequency, SweepStartFrequency, SweepStopFrequency;
    float SweepFrequencyStepIncrement, SweepStartAmplitude, SweepStopAmplitude;
    float SweepAmplitudeStep, SweepStepRate;

    explicit InstrumentState(const ApplicationSettings& s)
        : Model(s.Model), Firmware(s.Firmware), HighImpedance(s.HighImpedance),
          VoltageMode(s.VoltageMode), Floating(s.Floating), CurrentMode(s.CurrentMode), Dc(s.Dc),
          AcGain(s.AcGain), LineFilterType(s.LineFilterType), VectorVoltmeter(s.VectorVoltmeter),
          ReferenceMode(s.ReferenceMode), ReferenceSource(s.ReferenceSource),
          OutputAmpFastYMag(s.OutputAmpFastYMag), Virtual(s.Virtual),
          SweepFrequencyStepType(s.SweepFrequencyStepType),
          AuxInputTriggerMode(s.AuxInputTriggerMode), Adc3Time(s.Adc3Time),
          AutomaticGain(s.AutomaticGain), LineFilter50Hz(s.LineFilter50Hz),
          OscillatorSynchronous(s.OscillatorSynchronous),
          OutputFilterSynchronous(s.OutputFilterSynchronous), Backlight(s.Backlight),
          Sensitivity(s.Sensitivity), Harmonic(s.Harmonic), Slope(s.Slope),
          TimeConstant(s.TimeConstant), Channel(s.Channel), ReferencePhase(s.ReferencePhase),
          Dac(s.Dac), XOffset(s.XOffset), YOffset(s.YOffset), Equation(s.Equation),
          Digital(s.Digital), Amplitude(s.Amplitude), Frequency(s.Frequency),
          SweepStartFrequency(s.SweepStartFrequency), SweepStopFrequency(s.SweepStopFrequency),
          SweepFrequencyStepIncrement(s.SweepFrequencyStepIncrement),
          SweepStartAmplitude(s.SweepStartAmplitude), SweepStopAmplitude(s.SweepStopAmplitude),
          SweepAmplitudeStep(s.SweepAmplitudeStep), SweepStepRate(s.SweepStepRate)
    {
    }
};

void SetFixed(QLineEdit* edit, float value, int decimals)
{
    edit->setText(FromUtf8(Vyr::FloatToText(value, decimals, true)));
}

void SetDecimal(QLineEdit* edit, int value)
{
    edit->setText(FromUtf8(Vyr::IntToText(value, 10)));
}

} // namespace

void MainWindow::refreshFromInstrument()
{
    std::unique_ptr<InstrumentState> state;
    {
        const auto guard = io->settings.Lock();
        state.reset(new InstrumentState(io->settings));
    }
    const InstrumentState& s = *state;
    MainWindowForm& f = *form;
    // Signals stay on: a combo or spin box that changes runs its slot as a user's change.
    f.ModelLabel->setText(FromUtf8(s.Model));
    f.FirmwareLabel->setText(FromUtf8(s.Firmware));
    f.InputDeviceComboBox->setCurrentIndex(s.HighImpedance);
    f.InputModeComboBox->setCurrentIndex(s.VoltageMode);
    f.InputShieldComboBox->setCurrentIndex(s.Floating);
    if (f.InputCurrentModeComboBox->currentIndex() != s.CurrentMode)
        f.InputCurrentModeComboBox->setCurrentIndex(s.CurrentMode);
    // A rebuild stores and sends only the final index, once (MainWindowControls.cpp).
    rebuildSensitivityList(0, s.Sensitivity[0], s.CurrentMode);
    f.InputCouplingComboBox->setCurrentIndex(s.Dc);
    f.InputAutoAcGainCheckBox->setChecked(s.AutomaticGain);
    f.InputAcGainComboBox->setCurrentIndex(s.AcGain);
    f.FiltersLineComboBox->setCurrentIndex(s.LineFilterType);
    f.FiltersCenterComboBox->setCurrentIndex(s.LineFilter50Hz ? 1 : 0);
    f.FiltersOperatingModeComboBox->setCurrentIndex(s.VectorVoltmeter);

    {
        // The instrument's own mode is not sent back: that would replace a mode change the
        // driver still holds for the instrument (the window's mode at open).
        const QSignalBlocker quiet(f.RefModeComboBox);
        f.RefModeComboBox->setCurrentIndex(s.ReferenceMode);
    }
    applyReferenceModeRule(f.RefModeComboBox->currentIndex());
    f.ReferenceSourceComboBox->setCurrentIndex(s.ReferenceSource);
    f.ReferenceHarmonicSpinBox->setValue(s.Harmonic[0]);
    f.ReferenceHarmonicSyncCheckBox->setChecked(s.OscillatorSynchronous);
    setReferencePhase(s.ReferencePhase[0]);

    f.OutputSlopeComboBox->setCurrentIndex(s.Slope[0]);
    f.OutputTimeConstantComboBox->setCurrentIndex(s.TimeConstant[0]);
    f.OutputSynchronousCheckBox->setChecked(s.OutputFilterSynchronous);
    f.OutputFastComboBox->setCurrentIndex(s.OutputAmpFastYMag);
    SetFixed(f.OutputXOffsetEdit, s.XOffset[0].Percent, 2);
    f.OutputXOffsetCheckBox->setChecked(s.XOffset[0].Enable);
    SetFixed(f.OutputYOffsetEdit, s.YOffset[0].Percent, 2);
    f.OutputYOffsetCheckBox->setChecked(s.YOffset[0].Enable);
    f.OutputRear1ComboBox->setCurrentIndex(s.Channel[0]);
    f.OutputRear2ComboBox->setCurrentIndex(s.Channel[1]);

    struct EquationWidgets
    {
        QComboBox *a, *b, *c, *d, *sign;
        QLineEdit *c1, *c2;
    };
    const EquationWidgets equations[] = {
        {f.Equation1AComboBox, f.Equation1BComboBox, f.Equation1CComboBox, f.Equation1DComboBox,
         f.Equation1SignComboBox, f.Equation1C1Edit, f.Equation1C2Edit},
        {f.Equation2AComboBox, f.Equation2BComboBox, f.Equation2CComboBox, f.Equation2DComboBox,
         f.Equation2SignComboBox, f.Equation2C1Edit, f.Equation2C2Edit}};
    for (std::size_t i = 0; i < 2; ++i) {
        const ApplicationSettings::EquationSetting& e = s.Equation[i];
        equations[i].a->setCurrentIndex(e.A);
        equations[i].b->setCurrentIndex(e.B);
        equations[i].c->setCurrentIndex(e.C);
        equations[i].d->setCurrentIndex(e.D);
        equations[i].sign->setCurrentIndex(e.Sign ? 1 : 0);
        SetDecimal(equations[i].c1, e.C1);
        SetDecimal(equations[i].c2, e.C2);
    }

    SetFixed(f.OscillatorAmplitudeEdit, s.Amplitude, 6);
    SetFixed(f.OscillatorFrequencyEdit, s.Frequency, 3);
    f.ReferenceVirtualEnableComboBox->setCurrentIndex(s.Virtual);
    SetFixed(f.SweepFreqStartEdit, s.SweepStartFrequency, 3);
    SetFixed(f.SweepFreqStopEdit, s.SweepStopFrequency, 3);
    SetFixed(f.SweepFreqStepEdit, s.SweepFrequencyStepIncrement, 3);
    f.SweepFreqRadixComboBox->setCurrentIndex(s.SweepFrequencyStepType);
    SetFixed(f.SweepAmplStartEdit, s.SweepStartAmplitude, 6);
    SetFixed(f.SweepAmplStopEdit, s.SweepStopAmplitude, 6);
    SetFixed(f.SweepAmplStepEdit, s.SweepAmplitudeStep, 6);
    SetFixed(f.SweepStepRateEdit, s.SweepStepRate, 3);

    f.AuxAdcTriggerModeComboBox->setCurrentIndex(s.AuxInputTriggerMode);
    SetDecimal(f.AuxAdc3IntegrationTimeEdit, s.Adc3Time);
    QLineEdit* const dacs[] = {f.AuxDac1Edit, f.AuxDac2Edit, f.AuxDac3Edit, f.AuxDac4Edit};
    for (std::size_t i = 0; i < 4; ++i)
        SetFixed(dacs[i], s.Dac[i], 3);
    QCheckBox* const digital[] = {f.AuxD0CheckBox, f.AuxD1CheckBox, f.AuxD2CheckBox,
                                  f.AuxD3CheckBox, f.AuxD4CheckBox, f.AuxD5CheckBox,
                                  f.AuxD6CheckBox, f.AuxD7CheckBox};
    for (std::size_t i = 0; i < 8; ++i)
        digital[i]->setChecked(s.Digital[i] != 0);
    f.BacklightCheckBox->setChecked(s.Backlight);

    // The mode the state was read in: its second-channel values are the ones read.
    if (s.ReferenceMode != 0) {
        rebuildSensitivityList(1, s.Sensitivity[1], s.CurrentMode);
        f.DualReferencePhaseSpinBox->setValue(s.ReferencePhase[1]);
        f.DualOutputSlopeComboBox->setCurrentIndex(s.Slope[1]);
        f.DualOutputTimeConstantComboBox->setCurrentIndex(s.TimeConstant[1]);
        SetFixed(f.DualOutputXOffsetEdit, s.XOffset[1].Percent, 2);
        f.DualOutputXOffsetCheckBox->setChecked(s.XOffset[1].Enable);
        SetFixed(f.DualOutputYOffsetEdit, s.YOffset[1].Percent, 2);
        f.DualOutputYOffsetCheckBox->setChecked(s.YOffset[1].Enable);
        f.DualReferenceHarmonicSpinBox->setValue(s.Harmonic[1]);
    }
    f.MainTab->setCurrentIndex(1);
}

void MainWindow::readOscillatorAfterSweep(int law)
{
    guarded(__func__, [&] {
        Vyr::SR7265& d = *io->driver;
        if (!d.IsOpen())
            return;
        // A seek sweeps the frequency; the Sweep page's kind stays shown while it runs.
        const int kind = law == 2 ? 1 : form->SweepStepComboBox->currentIndex() + 1;
        const bool frequency = (kind & 1) != 0;
        const bool amplitude = (kind & 2) != 0;
        const unsigned unanswered = d.UnansweredReads();
        const float hertz = frequency ? d.GetOscillatorFrequency() : 0.0f;
        const float volts = amplitude ? d.GetOscillatorAmplitude() : 0.0f;
        // A read the amplifier did not answer is no value: the fields keep theirs.
        if (d.UnansweredReads() != unanswered)
            return;
        {
            const auto guard = io->settings.Lock();
            if (frequency)
                io->settings.Frequency = hertz;
            if (amplitude)
                io->settings.Amplitude = volts;
        }
        if (frequency)
            SetFixed(form->OscillatorFrequencyEdit, hertz, 3);
        if (amplitude)
            SetFixed(form->OscillatorAmplitudeEdit, volts, 6);
    });
}

void MainWindow::fitSummaryCaptions()
{
    QList<QLabel*> captions;
    int width = 0;
    for (QLabel* label :
         form->SummaryGroupBox->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!label->objectName().startsWith(QStringLiteral("label_")))
            continue;
        captions.append(label);
        width = std::max(width, label->sizeHint().width());
    }
    // The form's width holds the captions only in some fonts.
    for (QLabel* label : captions)
        if (label->maximumWidth() < width)
            label->setFixedWidth(width);
}

void MainWindow::showMeasurement()
{
    const ApplicationSettings::PollReadings r = io->settings.Readings();
    form->Display1Lcd->setText(FromUtf8(r.DisplayText[0]));
    form->Display2Lcd->setText(FromUtf8(r.DisplayText[1]));
    {
        // The next poll formats the quantities chosen now.
        const auto guard = io->settings.Lock();
        io->settings.ToDisplay[0] = form->Display1ComboBox->currentIndex();
        io->settings.ToDisplay[1] = form->Display2ComboBox->currentIndex();
    }
    const auto show = [](QLabel* label, double value, int digits, const char* unit) {
        label->setText(FromUtf8(Vyr::FormatEngineering(value, digits, false, unit, " ")));
    };
    show(form->XLabel, r.MeasuredX, 3, "%");
    show(form->YLabel, r.MeasuredY, 3, "%");
    show(form->NoiseBandwidthLabel, r.NoiseBandwidth, 3, "Hz");
    show(form->PhaseLabel, r.MeasuredPhase, 3, "\u00b0");
    show(form->Adc1Label, r.AdcVolts[0], 3, "V");
    show(form->Adc2Label, r.AdcVolts[1], 3, "V");
    form->Adc3Label->setText(FromUtf8(Vyr::FloatToText(r.AdcVolts[2], 0, true) + " Cnts"));
    show(form->OscFreqLabel, r.OscillatorFrequencyReading, 4, "Hz");
    show(form->OscAmplLabel, r.OscillatorAmplitudeReading, 4, "V");
    show(form->RefFreqLabel, r.ReferenceFrequencyReading, 4, "Hz");
}

void MainWindow::bindControls()
{
    MainWindowForm& f = *form;
    ApplicationSettings& s = io->settings;
    // The numeric fields read their text by their rules: a store keeps no half-read number.
    const FieldLoader<float>::Refused refused = [this](const std::string& why) {
        noteRefusal(why);
    };
    // Element pointers stay valid: the record's vectors never change size.
    guiLoaders.Add(Vyr::ControlLoader<QGroupBox, bool>(f.DisplayGroupBox, &s.Poll));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Display1ComboBox, &s.ToDisplay[0]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Display2ComboBox, &s.ToDisplay[1]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.RefModeComboBox, &s.ReferenceMode));
    guiLoaders.Add(FieldLoader<float>(f.ReferenceVirtualStartFreqEdit, &s.VirtualStartFrequency,
                                      FieldRules::VirtualStartFrequency, refused));
    guiLoaders.Add(FieldLoader<float>(f.ReferenceVirtualStopFreqEdit, &s.VirtualStopFrequency,
                                      FieldRules::VirtualStopFrequency, refused));
    guiLoaders.Add(FieldLoader<int>(f.CaptureRecordLengthEdit, &s.CaptureRecordLength,
                                    FieldRules::CaptureLength, refused));
    guiLoaders.Add(FieldLoader<int>(f.CaptureRecordIntervalEdit, &s.CaptureRecordInterval,
                                    FieldRules::CaptureInterval, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.CaptureRecordModeComboBox, &s.CaptureRecordMode));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.InputDeviceComboBox, &s.HighImpedance));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.InputModeComboBox, &s.VoltageMode));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.InputShieldComboBox, &s.Floating));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.InputSensitivityComboBox, &s.Sensitivity[0]));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.DualInputSensitivityComboBox, &s.Sensitivity[1]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.InputCurrentModeComboBox, &s.CurrentMode));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.InputCouplingComboBox, &s.Dc));
    guiLoaders.Add(
        Vyr::ControlLoader<QCheckBox, bool>(f.InputAutoAcGainCheckBox, &s.AutomaticGain));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.InputAcGainComboBox, &s.AcGain));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.FiltersLineComboBox, &s.LineFilterType));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, bool>(f.FiltersCenterComboBox, &s.LineFilter50Hz));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.FiltersOperatingModeComboBox, &s.VectorVoltmeter));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.ReferenceSourceComboBox, &s.ReferenceSource));
    guiLoaders.Add(
        Vyr::ControlLoader<QDoubleSpinBox, float>(f.ReferencePhaseSpinBox, &s.ReferencePhase[0]));
    guiLoaders.Add(Vyr::ControlLoader<QDoubleSpinBox, float>(f.DualReferencePhaseSpinBox,
                                                             &s.ReferencePhase[1]));
    guiLoaders.Add(Vyr::ControlLoader<QSpinBox, int>(f.ReferenceHarmonicSpinBox, &s.Harmonic[0]));
    guiLoaders.Add(
        Vyr::ControlLoader<QSpinBox, int>(f.DualReferenceHarmonicSpinBox, &s.Harmonic[1]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.ReferenceHarmonicSyncCheckBox,
                                                       &s.OscillatorSynchronous));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.OutputSynchronousCheckBox,
                                                       &s.OutputFilterSynchronous));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.OutputSlopeComboBox, &s.Slope[0]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.DualOutputSlopeComboBox, &s.Slope[1]));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.OutputTimeConstantComboBox, &s.TimeConstant[0]));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.DualOutputTimeConstantComboBox, &s.TimeConstant[1]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.OutputFastComboBox, &s.OutputAmpFastYMag));
    guiLoaders.Add(
        Vyr::ControlLoader<QCheckBox, bool>(f.OutputXOffsetCheckBox, &s.XOffset[0].Enable));
    guiLoaders.Add(FieldLoader<float>(f.OutputXOffsetEdit, &s.XOffset[0].Percent,
                                      FieldRules::Offset, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QCheckBox, bool>(f.DualOutputXOffsetCheckBox, &s.XOffset[1].Enable));
    guiLoaders.Add(FieldLoader<float>(f.DualOutputXOffsetEdit, &s.XOffset[1].Percent,
                                      FieldRules::Offset, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QCheckBox, bool>(f.OutputYOffsetCheckBox, &s.YOffset[0].Enable));
    guiLoaders.Add(FieldLoader<float>(f.OutputYOffsetEdit, &s.YOffset[0].Percent,
                                      FieldRules::Offset, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QCheckBox, bool>(f.DualOutputYOffsetCheckBox, &s.YOffset[1].Enable));
    guiLoaders.Add(FieldLoader<float>(f.DualOutputYOffsetEdit, &s.YOffset[1].Percent,
                                      FieldRules::Offset, refused));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.OutputRear1ComboBox, &s.Channel[0]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.OutputRear2ComboBox, &s.Channel[1]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation1AComboBox, &s.Equation[0].A));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, bool>(f.Equation1SignComboBox, &s.Equation[0].Sign));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation1BComboBox, &s.Equation[0].B));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation1CComboBox, &s.Equation[0].C));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation1DComboBox, &s.Equation[0].D));
    guiLoaders.Add(FieldLoader<int>(f.Equation1C1Edit, &s.Equation[0].C1,
                                    FieldRules::EquationConstant, refused));
    guiLoaders.Add(FieldLoader<int>(f.Equation1C2Edit, &s.Equation[0].C2,
                                    FieldRules::EquationConstant, refused));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation2AComboBox, &s.Equation[1].A));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, bool>(f.Equation2SignComboBox, &s.Equation[1].Sign));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation2BComboBox, &s.Equation[1].B));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation2CComboBox, &s.Equation[1].C));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Equation2DComboBox, &s.Equation[1].D));
    guiLoaders.Add(FieldLoader<int>(f.Equation2C1Edit, &s.Equation[1].C1,
                                    FieldRules::EquationConstant, refused));
    guiLoaders.Add(FieldLoader<int>(f.Equation2C2Edit, &s.Equation[1].C2,
                                    FieldRules::EquationConstant, refused));
    guiLoaders.Add(FieldLoader<float>(f.OscillatorAmplitudeEdit, &s.Amplitude,
                                      FieldRules::OscillatorAmplitude, refused));
    guiLoaders.Add(FieldLoader<float>(f.OscillatorFrequencyEdit, &s.Frequency,
                                      FieldRules::OscillatorFrequency, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.ReferenceVirtualEnableComboBox, &s.Virtual));
    guiLoaders.Add(FieldLoader<float>(f.ReferenceVirtualStartFreqEdit, &s.VirtualStartFrequency,
                                      FieldRules::VirtualStartFrequency, refused));
    guiLoaders.Add(FieldLoader<float>(f.ReferenceVirtualStopFreqEdit, &s.VirtualStopFrequency,
                                      FieldRules::VirtualStopFrequency, refused));
    guiLoaders.Add(FieldLoader<float>(f.SweepFreqStartEdit, &s.SweepStartFrequency,
                                      FieldRules::SweepStartFrequency, refused));
    guiLoaders.Add(FieldLoader<float>(f.SweepFreqStopEdit, &s.SweepStopFrequency,
                                      FieldRules::SweepStopFrequency, refused));
    guiLoaders.Add(FieldLoader<float>(f.SweepFreqStepEdit, &s.SweepFrequencyStepIncrement,
                                      FieldRules::SweepFrequencyStep, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.SweepFreqRadixComboBox, &s.SweepFrequencyStepType));
    guiLoaders.Add(FieldLoader<float>(f.SweepAmplStartEdit, &s.SweepStartAmplitude,
                                      FieldRules::SweepStartAmplitude, refused));
    guiLoaders.Add(FieldLoader<float>(f.SweepAmplStopEdit, &s.SweepStopAmplitude,
                                      FieldRules::SweepStopAmplitude, refused));
    guiLoaders.Add(FieldLoader<float>(f.SweepAmplStepEdit, &s.SweepAmplitudeStep,
                                      FieldRules::SweepAmplitudeStep, refused));
    guiLoaders.Add(FieldLoader<float>(f.SweepStepRateEdit, &s.SweepStepRate,
                                      FieldRules::SweepStepRate, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.AuxAdcTriggerModeComboBox, &s.AuxInputTriggerMode));
    guiLoaders.Add(
        FieldLoader<int>(f.AuxAdc3IntegrationTimeEdit, &s.Adc3Time, FieldRules::Adc3Time, refused));
    guiLoaders.Add(FieldLoader<float>(f.AuxDac1Edit, &s.Dac[0], FieldRules::Dac, refused));
    guiLoaders.Add(FieldLoader<float>(f.AuxDac2Edit, &s.Dac[1], FieldRules::Dac, refused));
    guiLoaders.Add(FieldLoader<float>(f.AuxDac3Edit, &s.Dac[2], FieldRules::Dac, refused));
    guiLoaders.Add(FieldLoader<float>(f.AuxDac4Edit, &s.Dac[3], FieldRules::Dac, refused));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD0CheckBox, &s.Digital[0]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD1CheckBox, &s.Digital[1]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD2CheckBox, &s.Digital[2]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD3CheckBox, &s.Digital[3]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD4CheckBox, &s.Digital[4]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD5CheckBox, &s.Digital[5]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD6CheckBox, &s.Digital[6]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.AuxD7CheckBox, &s.Digital[7]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.BacklightCheckBox, &s.Backlight));
    guiLoaders.Add(FieldLoader<int>(f.CaptureRecordLengthEdit, &s.CaptureRecordLength,
                                    FieldRules::CaptureLength, refused));
    guiLoaders.Add(FieldLoader<int>(f.CaptureRecordIntervalEdit, &s.CaptureRecordInterval,
                                    FieldRules::CaptureInterval, refused));
    guiLoaders.Add(
        Vyr::ControlLoader<QComboBox, int>(f.CaptureRecordModeComboBox, &s.CaptureRecordMode));
    guiLoaders.Add(Vyr::ControlLoader<QLineEdit, std::string>(f.KstEdit, &s.Kst));
    guiLoaders.Add(Vyr::ControlLoader<QGroupBox, bool>(f.PlotGroupBox, &s.PlotEnabled));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Display1ComboBox, &s.ToDisplay[0]));
    guiLoaders.Add(Vyr::ControlLoader<QComboBox, int>(f.Display2ComboBox, &s.ToDisplay[1]));
    guiLoaders.Add(Vyr::ControlLoader<QLineEdit, std::string>(f.ExperimentEdit, &s.ExpName));
    guiLoaders.Add(Vyr::ControlLoader<QSpinBox, int>(f.ExperimentIndexSpinBox, &s.ExpIndex));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureBinaryCheckBox, &s.BinaryTransfer));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureXCheckBox, &s.CaptureX));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureYCheckBox, &s.CaptureY));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureMagCheckBox, &s.CaptureMag));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CapturePhaseCheckBox, &s.CapturePhase));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.CaptureDac1CheckBox, &s.CaptureDac[0]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, char>(f.CaptureDac2CheckBox, &s.CaptureDac[1]));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureNoiseCheckBox, &s.CaptureNoise));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureRatioCheckBox, &s.CaptureRatio));
    guiLoaders.Add(
        Vyr::ControlLoader<QCheckBox, bool>(f.CaptureLogRatioCheckBox, &s.CaptureLogRatio));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureEventCheckBox, &s.CaptureEvent));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureRefOscCheckBox, &s.CaptureRefOsc));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureX2CheckBox, &s.CaptureX2));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureY2CheckBox, &s.CaptureY2));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CaptureMag2CheckBox, &s.CaptureMag2));
    guiLoaders.Add(Vyr::ControlLoader<QCheckBox, bool>(f.CapturePhase2CheckBox, &s.CapturePhase2));
}
