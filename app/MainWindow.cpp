#include "app/MainWindow.h"

#include "app/UserInterface.h"
#include "app/forms/AboutDialog.h"
#include "app/forms/MainWindowForm.h"
#include "framework/core/Trace.h"
#include "framework/instruments/DiscoverySettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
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
    liveGraph.setup(this, form->Plot, "Measurement Results");
    // Recorder failures belong in the activity log, or a failed record looks successful.
    asyncDataset.statusOutput.Connect(this, &MainWindow::onRecorderStatus);
    syncDataset.statusOutput.Connect(this, &MainWindow::onRecorderStatus);

    bindControls();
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

    on_CloseButton_clicked();

    Vyr::DiscoverySettings discovery;
    {
        const auto guard = io->settings.Lock();
        discovery =
            Vyr::DiscoverySettings(static_cast<int>(io->settings.Mask & 0x3f), io->settings.Host);
    }
    discoveryDialog.reset(new VisaDiscoveryDialog(this, discovery));
    discoveryDialog->busMaskChangeOutput.Connect(this, &MainWindow::onBusMaskChanged);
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

    setStatus("ok");
}

MainWindow::~MainWindow()
{
    // Every bound widget into its setting first: the controller writes the file.
    guiLoaders.Invalidate();
    guiLoaders.FromGui();
    io.reset();
    userInterface.reset();
    form.reset();
    discoveryDialog.reset();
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
        io->Discover(event.settings.Expression());
    });
}

void MainWindow::instrumentListChanged()
{
    const Vyr::StringList list = io->InstrumentList();
    form->InstrumentComboBox->clear();
    for (const std::string& text : list)
        form->InstrumentComboBox->addItem(FromUtf8(text));
    if (list.Count() == 0) {
        QMessageBox::information(this, QStringLiteral("Error"),
                                 QStringLiteral("Instrument disconnected."), QMessageBox::Ok);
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
        form->OpenButton->setEnabled(true);
        form->CloseButton->setEnabled(false);
        setInstrumentSetEnabled(false, true);
        applyReferenceModeRule(form->RefModeComboBox->currentIndex());
        form->DiscoverButton->setEnabled(true);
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

void MainWindow::refreshFromInstrument()
{
    std::string model;
    std::string firmware;
    {
        const auto guard = io->settings.Lock();
        model = io->settings.Model;
        firmware = io->settings.Firmware;
    }
    form->ModelLabel->setText(FromUtf8(model));
    form->FirmwareLabel->setText(FromUtf8(firmware));
    // The instrument's controls follow the record here, then the Configure page shows.
    form->MainTab->setCurrentIndex(1);
}

void MainWindow::showMeasurement() {}

void MainWindow::virtualReferenceEnabled() {}

void MainWindow::captureComplete(const Vyr::SR7265CaptureEvent&) {}

void MainWindow::finishExperiment() {}

void MainWindow::graphAppend(const Vyr::SR7265GraphEvent&) {}

void MainWindow::bindControls() {}

void MainWindow::on_SweepStopButton_clicked() {}

void MainWindow::on_ChannelsChanged(int) {}
