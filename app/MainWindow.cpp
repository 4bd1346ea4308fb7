#include "app/MainWindow.h"

#include "app/FieldLoader.h"
#include "app/StatusLabel.h"
#include "app/UserInterface.h"
#include "app/WheelGuard.h"
#include "app/forms/AboutDialog.h"
#include "app/forms/MainWindowForm.h"
#include "framework/core/NumberText.h"
#include "framework/core/Trace.h"
#include "framework/instruments/DiscoverySettings.h"
#include "framework/instruments/sr7265/SR7265Threads.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <functional>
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
    WheelGuard::Install(this);
    bindMenuKeys();
    fitSummaryCaptions();
    liveGraph.setup(this, form->Plot, "Measurement Results");
    // Recorder failures belong in the activity log, or a failed record looks successful.
    asyncDataset.statusOutput.Connect(this, &MainWindow::onAsyncRecorderStatus);
    syncDataset.statusOutput.Connect(this, &MainWindow::onSyncRecorderStatus);
    asyncBatchTimer.setSingleShot(true);
    connect(&asyncBatchTimer, &QTimer::timeout, this,
            [this] { guarded("writeAsyncBatch", [&] { writeAsyncBatch(); }); });

    bindControls();
    markSpinBoxTyping();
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
            fillSensitivityList(box, labels);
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
    // No capture runs yet.
    form->CaptureRecordStopButton->setEnabled(false);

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

    setStatus("ok");
    // Each is in the log; the status line says so until there is news.
    if (!unusable.empty())
        reportProblem("some settings could not be used (see the log)", Report::StatusOnly);
}

MainWindow::~MainWindow()
{
    // Every bound widget into its setting first: the controller writes the file.
    storeControls();
    io.reset();
    // The driver is gone: no point comes after these, and no dump.
    guarded("writeAsyncBatch", [&] { writeAsyncBatch(); });
    guarded("the capture's end", [&] {
        if (captureUnjudged)
            discardEmptyRecord();
    });
    userInterface.reset();
    form.reset();
    discoveryDialog.reset();
}

void MainWindow::bindMenuKeys()
{
    // The titles keep their texts, without mnemonics: the keys are the window's own.
    const std::pair<QKeySequence, QMenu*> keys[] = {
        {QKeySequence(Qt::ALT | Qt::Key_F), form->menuFile},
        {QKeySequence(Qt::Key_F10), form->menuFile},
        {QKeySequence(Qt::ALT | Qt::Key_H), form->menuHelp}};
    for (const auto& key : keys) {
        QMenu* menu = key.second;
        connect(new QShortcut(key.first, this), &QShortcut::activated, this, [this, menu] {
            form->menuBar->setActiveAction(menu->menuAction());
            // Opened from the keyboard, a menu highlights its first item, so Return takes it.
            for (QAction* item : menu->actions())
                if (!item->isSeparator() && item->isEnabled() && item->isVisible()) {
                    menu->setActiveAction(item);
                    break;
                }
        });
    }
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
            reportProblem(text);
    } catch (...) {
    }
}

void MainWindow::onAsyncRecorderStatus(const Vyr::ProcessStatusEvent& event)
{
    guarded("the recorder status", [&] { recorderSaid(asyncDataset, event.text); });
}

void MainWindow::onSyncRecorderStatus(const Vyr::ProcessStatusEvent& event)
{
    guarded("the recorder status", [&] { recorderSaid(syncDataset, event.text); });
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

void MainWindow::beginInstrumentWork(const std::string& text)
{
    ++instrumentWork;
    if (!io->driver->IsOpen())
        return;
    if (!workDialog) {
        auto* dialog = new QProgressDialog(this);
        dialog->setRange(0, 0);
        // Nothing stops a read half-way but Close: the box only says what runs.
        dialog->setCancelButton(nullptr);
        dialog->setWindowFlags(Qt::Tool);
        workDialog = dialog;
    }
    workDialog->setLabelText(FromUtf8(text));
    workDialog->show();
}

void MainWindow::endInstrumentWork()
{
    if (instrumentWork == 0 || --instrumentWork > 0 || !workDialog)
        return;
    QProgressDialog* dialog = workDialog;
    workDialog = nullptr;
    dialog->reset();
    delete dialog;
}

void MainWindow::setProgress(int percent)
{
    const bool ends = static_cast<unsigned>(percent) > 99u;
    // A job's last progress (100) ends it: the bar is empty whenever nothing runs. A value
    // outside 0..100 is no share of a job either.
    if (!openReadQuiet || busyDialog)
        form->ConfigureProgressBar->setValue(ends ? 0 : percent);
    if (ends)
        openReadQuiet = false;
    if (busyDialog && ends)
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

namespace {

/// Status texts of the driver that say nothing new over a problem the window reported: its
/// jobs' routine texts, and the status bits a refused line leaves.
bool IsRoutineStatus(const std::string& text)
{
    for (const char* routine :
         {"ok", "Interrogating LIA...", "Loading configuration...", "Capturing data...",
          "Parsing curve buffers...", "Sweeping...", "Invalid command", "Command parameter error"})
        if (text == routine)
            return true;
    return false;
}

/// The driver's text of an overload ("Ch 1 Y overload"), which lasts while the status byte
/// keeps its overload bit.
bool IsOverloadText(const std::string& text)
{
    static const std::string word = "overload";
    return text.size() >= word.size() &&
           text.compare(text.size() - word.size(), word.size(), word) == 0;
}

} // namespace

void MainWindow::setStatus(const std::string& text)
{
    if (IsOverloadText(text))
        overloadText = text;
    // A problem stays over the routine texts and over an overload, shown beside it, and
    // over the driver's naming of short curves that the window's line holds already.
    const bool said = problemHeld && !shortCurvesSaid.empty() && text == shortCurvesSaid;
    if (!said && (!problemHeld || !(IsRoutineStatus(text) || IsOverloadText(text)))) {
        problemHeld = false;
        statusMessage = text;
    }
    showStatusLine();
}

void MainWindow::showStatusLine()
{
    std::string shown = statusMessage;
    if (!overloadText.empty() && Vyr::SR7265::OverloadReported()) {
        if (shown == "ok" || IsOverloadText(shown))
            shown = overloadText;
        else
            shown += " | " + overloadText;
    }
    const QString line = QStringLiteral("Status: ") + FromUtf8(shown);
    if (auto* status =
            form->statusBar->findChild<StatusLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        status->setLine(line);
        return;
    }
    // Cut to the window's width when long: the whole text is in its tool tip, and every
    // problem is in the log as well (reportProblem).
    auto* label = new StatusLabel(line.leftJustified(25, QLatin1Char(' ')));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    form->statusBar->insertPermanentWidget(0, label, 1);
}

void MainWindow::appendLog(const std::string& text)
{
    form->EventLog->append(FromUtf8(text));
}

void MainWindow::reportProblem(const std::string& text, Report report)
{
    problemHeld = false;
    setStatus(text);
    problemHeld = true;
    if (report != Report::StatusOnly)
        appendLog(text);
    if (report == Report::LogAndBox)
        showWarning(text);
}

void MainWindow::noteRefusal(const std::string& text)
{
    reportProblem(text);
}

void MainWindow::releaseProblem()
{
    if (!problemHeld || problemKept)
        return;
    problemHeld = false;
    setStatus("ok");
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
    // The records' folder (relative to the working folder, as the captures write it), made
    // before the first capture makes it, so the first run's dialogs open there as well.
    const QDir here = QDir::current();
    const QString data = here.absoluteFilePath(QStringLiteral("Data"));
    const bool made = here.mkpath(QStringLiteral("Data")) && QFileInfo(data).isDir();
    return (made ? data : here.absolutePath()).toUtf8().toStdString();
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
    // A record describes the set-up it began with: its "Config.ini", written when the
    // acquisition ends, would name another, and the load's lines would go out mid-record.
    if (captureEnding || captureJobRunning() || settingsCopies > 0) {
        reportProblem("A capture is running: " + path +
                      " was not loaded, and nothing was changed or sent; load it once the "
                      "capture has ended.");
        return;
    }
    // The file is merged over the settings as the window shows them (a control no slot
    // stores, such as a capture channel's box, keeps its tick).
    storeControls();
    showBusy("Loading instrument state...");
    const ApplicationIo::Loading loading = io->LoadConfiguration(path);
    // Nothing goes to the amplifier: no job ends the dialog.
    if (!loading.sent)
        closeBusy();
    // A file of which nothing could be used has said so.
    if (loading.members.empty())
        return;
    showControlsQuietly(loading.members);
    // Each is in the log; the status line says there is something to read there. A file
    // used whole is news that replaces what the status line said before.
    if (!loading.notSent.empty())
        reportProblem(loading.notSent, Report::StatusOnly);
    else if (loading.unusable > 0)
        reportProblem("Some entries of " + path + " could not be used; the log names them.",
                      Report::StatusOnly);
    else
        releaseProblem();
}

void MainWindow::showControlsQuietly(const std::set<const void*>& members)
{
    // No slot runs: the driver's load job sends the amplifier's settings the file named,
    // and the refresh after it shows what the amplifier holds. Without the copy, the
    // controls would put their old values back into the record when it is next saved.
    // The others show what they showed.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    std::vector<bool> blocked;
    blocked.reserve(static_cast<std::size_t>(widgets.size()));
    for (QWidget* w : widgets)
        blocked.push_back(w->blockSignals(true));
    {
        const auto guard = io->settings.Lock();
        for (const auto& loader : guiLoaders.loaders) {
            const FrontPanelField* shown = FieldOf(fields, loader->Widget());
            if (shown == nullptr || members.count(shown->setting.address) == 0)
                continue;
            loader->Invalidate();
            loader->ToGui();
        }
    }
    for (int i = 0; i < widgets.size(); ++i)
        widgets[i]->blockSignals(blocked[static_cast<std::size_t>(i)]);
    applyReferenceModeRule(form->RefModeComboBox->currentIndex());
    on_ChannelsChanged(0);
}

void MainWindow::saveConfiguration(const std::string& path, bool fromControls,
                                   std::function<void(bool)> written)
{
    if (fromControls)
        storeControls();
    beginInstrumentWork("Reading the amplifier's state for " + path + "...");
    io->SaveConfiguration(path, [this, path, written](const ApplicationIo::Saved& saved) {
        endInstrumentWork();
        if (saved.readCancelled)
            appendLog("The amplifier's state was not read whole (the session closed): " + path +
                      " holds the settings as last read.");
        if (!saved.written)
            reportProblem("Could not write the configuration file " + path +
                              (saved.why.empty() ? std::string() : ": " + saved.why) + ".",
                          Report::LogAndBox);
        if (written)
            written(saved.written);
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
        openReadQuiet = open;
        form->OpenButton->setEnabled(!open);
        form->CloseButton->setEnabled(open);
        setInstrumentSetEnabled(open, false);
        const int mode = form->RefModeComboBox->currentIndex();
        applyReferenceModeRule(mode);
        // The window's mode came from the settings; the instrument follows it.
        if (open && mode != io->driver->reference.GetReferenceMode())
            on_RefModeComboBox_activated(mode);
    });
}

void MainWindow::on_CloseButton_clicked()
{
    guarded(__func__, [&] {
        // Nothing here waits for the bus: the jobs end at their next check, and a read of
        // the state under way at its next query (the close fails the one it waits for).
        io->driver->CancelThreads();
        io->Close();
        showDisconnected();
    });
}

void MainWindow::showDisconnected()
{
    openReadQuiet = false;
    seeking = false;
    slowEntries.clear();
    // What an amplifier's status byte said ends with its session.
    overloadText.clear();
    form->OpenButton->setEnabled(true);
    form->CloseButton->setEnabled(false);
    setInstrumentSetEnabled(false, true);
    applyReferenceModeRule(form->RefModeComboBox->currentIndex());
    form->DiscoverButton->setEnabled(true);
    // The close has stopped the capture's job; an end it raised may still be on its way.
    lockReferenceMode(captureEnding && captureJobRunning());
}

void MainWindow::instrumentLost()
{
    guarded(__func__, [&] {
        on_CloseButton_clicked();
        closeBusy();
        form->CaptureRecordStartButton->setEnabled(true);
        form->CaptureRecordStopButton->setEnabled(false);
        // Nothing runs any more; the status line keeps the loss.
        resetAfterStop(true, false);
    });
}

void MainWindow::on_RefModeComboBox_activated(int index)
{
    // A box without a current item has no mode to store or send.
    if (index < 0)
        return;
    guarded(__func__, [&] {
        applyReferenceModeRule(index);
        showBusy("Changing reference mode, please wait...");
        enterSlow(form->RefModeComboBox, index);
    });
}

// ---- After the controller has read the instrument ------------------------------------

void MainWindow::refreshFromInstrument()
{
    // What the refresh shows, copied from the record in one locked step.
    std::vector<double> values(fields.size());
    std::string model, firmware;
    int mode = 0, currentMode = 0, sensitivity[2] = {0, 0};
    ApplicationIo::StateReads reads;
    std::vector<const InstrumentSetting*> unread;
    std::vector<ApplicationIo::LoadReport> loads;
    {
        const auto guard = io->settings.Lock();
        reads = io->stateReads;
        unread = io->unreadSettings;
        loads.swap(io->loadReports);
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].refresh != FrontPanelField::Never)
                values[i] = fields[i].setting.Get();
        model = io->settings.Model;
        firmware = io->settings.Firmware;
        mode = io->settings.ReferenceMode;
        currentMode = io->settings.CurrentMode;
        sensitivity[0] = io->settings.Sensitivity[0];
        sensitivity[1] = io->settings.Sensitivity[1];
    }
    MainWindowForm& f = *form;
    f.ModelLabel->setText(FromUtf8(model));
    f.FirmwareLabel->setText(FromUtf8(firmware));
    // The values are the amplifier's (read back, or a loaded configuration just sent): each
    // field shows its value without its slot, so nothing is sent back. The second channel's
    // were read only in the mode the state was read in.
    const bool dual = mode != 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FrontPanelField& field = fields[i];
        const bool shown = field.refresh == FrontPanelField::Always ||
                           (field.refresh == FrontPanelField::SecondChannel && dual);
        if (!shown)
            continue;
        // A sensitivity list holds the labels of the current mode (below).
        if (field.widget != f.InputSensitivityComboBox &&
            field.widget != f.DualInputSensitivityComboBox)
            showField(field, values[i]);
    }
    // Before the mode's rule: a mode read back here is the one it follows.
    settleSlowEntries(reads, values, unread);
    rebuildSensitivityList(0, sensitivity[0], currentMode);
    if (dual)
        rebuildSensitivityList(1, sensitivity[1], currentMode);
    // With the sensitivity lists of the mode read: a refused range is named as they name it.
    sayLoadReports(loads);
    applyReferenceModeRule(f.RefModeComboBox->currentIndex());
    showVirtualLock(f.ReferenceVirtualEnableComboBox->currentIndex() == 1);
    // A read that ended as its session closed leaves the page the user is on.
    if (io->driver->IsOpen())
        f.MainTab->setCurrentIndex(1);
}

void MainWindow::readOscillatorAfterSweep(int law)
{
    guarded(__func__, [&] {
        // A search the Seek button began ends as one whatever law its end read (the law
        // may have gone unread).
        const bool seek = law == 2 || seeking;
        if (seek) {
            // The search is over; a lock that follows takes both buttons again.
            seeking = false;
            showVirtualLock(form->ReferenceVirtualEnableComboBox->currentIndex() == 1);
        }
        Vyr::SR7265& d = *io->driver;
        if (!d.IsOpen())
            return;
        // A seek sweeps the frequency; the Sweep page's kind stays shown while it runs.
        const int kind = seek ? 1 : form->SweepStepComboBox->currentIndex() + 1;
        const bool frequency = (kind & 1) != 0;
        const bool amplitude = (kind & 2) != 0;
        const unsigned unanswered = d.UnansweredReads();
        // On the GUI thread each query of a silent amplifier would wait out the time-out: the
        // reading stops at the first silence. A reply without a number lets the next be asked.
        const unsigned silent = d.SilentReads();
        const auto answering = [&] { return d.SilentReads() == silent; };
        std::vector<std::pair<QWidget*, double>> read;
        const auto ask = [&](QWidget* widget, const std::function<double()>& get) {
            if (answering())
                read.emplace_back(widget, get());
        };
        Vyr::SR7265::OscillatorCommands& osc = d.oscillator;
        if (frequency)
            ask(form->OscillatorFrequencyEdit, [&] { return osc.GetOscillatorFrequency(); });
        if (amplitude)
            ask(form->OscillatorAmplitudeEdit, [&] { return osc.GetOscillatorAmplitude(); });
        if (seek) {
            // The seek set the sweep's registers from the virtual reference's range: the
            // Sweep page shows, and the record keeps, what they hold now.
            ask(form->SweepFreqStartEdit, [&] { return osc.GetFrequencySweepStart(); });
            ask(form->SweepFreqStopEdit, [&] { return osc.GetFrequencySweepStop(); });
            if (answering()) {
                const Vyr::SR7265::SweepStepSetting step = osc.GetFrequencySweepStep();
                read.emplace_back(form->SweepFreqStepEdit, step.step);
                read.emplace_back(form->SweepFreqRadixComboBox, step.law);
            }
            ask(form->SweepStepRateEdit, [&] { return osc.GetSweepRate(); });
        }
        // A read the amplifier did not answer is no value: the fields keep theirs.
        if (d.UnansweredReads() != unanswered)
            return;
        {
            const auto guard = io->settings.Lock();
            for (const auto& value : read)
                field(value.first).setting.Set(value.second);
        }
        for (const auto& value : read)
            showField(field(value.first), value.second);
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
    // A reading the amplifier gave no value for (NaN, an empty text) shows no number.
    const QString none = QStringLiteral("\u2014");
    const auto reading = [&](const std::string& shown) {
        return shown.empty() ? none : FromUtf8(shown);
    };
    form->Display1Lcd->setText(reading(r.DisplayText[0]));
    form->Display2Lcd->setText(reading(r.DisplayText[1]));
    {
        // The next poll formats the quantities chosen now.
        const auto guard = io->settings.Lock();
        io->settings.ToDisplay[0] = form->Display1ComboBox->currentIndex();
        io->settings.ToDisplay[1] = form->Display2ComboBox->currentIndex();
    }
    const auto show = [&](QLabel* label, double value, int digits, const char* unit) {
        label->setText(std::isnan(value)
                           ? none
                           : FromUtf8(Vyr::FormatEngineering(value, digits, false, unit, " ")));
    };
    show(form->XLabel, r.MeasuredX, 3, "%");
    show(form->YLabel, r.MeasuredY, 3, "%");
    show(form->NoiseBandwidthLabel, r.NoiseBandwidth, 3, "Hz");
    show(form->PhaseLabel, r.MeasuredPhase, 3, "\u00b0");
    show(form->Adc1Label, r.AdcVolts[0], 3, "V");
    show(form->Adc2Label, r.AdcVolts[1], 3, "V");
    form->Adc3Label->setText(std::isnan(r.AdcVolts[2])
                                 ? none
                                 : FromUtf8(Vyr::FloatToText(r.AdcVolts[2], 0, true) + " Cnts"));
    show(form->OscFreqLabel, r.OscillatorFrequencyReading, 4, "Hz");
    show(form->OscAmplLabel, r.OscillatorAmplitudeReading, 4, "V");
    show(form->RefFreqLabel, r.ReferenceFrequencyReading, 4, "Hz");
}

void MainWindow::bindControls()
{
    fields = FrontPanelFields(*form, io->settings, io->amplifierSettings);
    // The numeric fields read their text by their rules: a store keeps no half-read number.
    const FieldLoader<float>::Refused refused = [this](const std::string& why) {
        noteRefusal(why);
    };
    for (const FrontPanelField& f : fields) {
        const SettingRef& s = f.setting;
        QWidget* w = f.widget;
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            if (s.type == SettingRef::Bool)
                guiLoaders.Add(
                    Vyr::ControlLoader<QComboBox, bool>(box, static_cast<bool*>(s.address)));
            else
                guiLoaders.Add(
                    Vyr::ControlLoader<QComboBox, int>(box, static_cast<int*>(s.address)));
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            if (s.type == SettingRef::Char)
                guiLoaders.Add(
                    Vyr::ControlLoader<QCheckBox, char>(check, static_cast<char*>(s.address)));
            else
                guiLoaders.Add(
                    Vyr::ControlLoader<QCheckBox, bool>(check, static_cast<bool*>(s.address)));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            guiLoaders.Add(
                Vyr::ControlLoader<QGroupBox, bool>(group, static_cast<bool*>(s.address)));
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            guiLoaders.Add(Vyr::ControlLoader<QSpinBox, int>(spin, static_cast<int*>(s.address)));
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
            guiLoaders.Add(
                Vyr::ControlLoader<QDoubleSpinBox, float>(spin, static_cast<float*>(s.address)));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (s.type == SettingRef::Text)
                guiLoaders.Add(Vyr::ControlLoader<QLineEdit, std::string>(
                    edit, static_cast<std::string*>(s.address)));
            else if (s.type == SettingRef::Int)
                guiLoaders.Add(
                    FieldLoader<int>(edit, static_cast<int*>(s.address), *f.rule, refused));
            else
                guiLoaders.Add(
                    FieldLoader<float>(edit, static_cast<float*>(s.address), *f.rule, refused));
        }
    }
}
