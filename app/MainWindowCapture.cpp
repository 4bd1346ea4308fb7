// Capture control of the main window: the Experiment page from Start to the Async and
// Sync records, the live plot and the experiment folder's "Config.ini".
#include "app/MainWindow.h"

#include "app/ExperimentFolder.h"
#include "app/FieldRules.h"
#include "app/KstPlot.h"
#include "app/forms/MainWindowForm.h"
#include "app/forms/WidgetHelpers.h"
#include "framework/core/FilePath.h"
#include "framework/core/NumberText.h"
#include "framework/instruments/sr7265/SR7265Threads.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <utility>

namespace {

// Live points go to the Async record in batches of this many, or this long after the
// first of a batch.
constexpr std::size_t AsyncBatchRows = 256;
constexpr int AsyncBatchMs = 100;
constexpr unsigned CurveBufferPoints = 32768;
constexpr unsigned XBit = 0x1;
constexpr unsigned RatioBits = 0x800 | 0x1000;
constexpr unsigned FirstSensitivityBit = 0x10;
constexpr unsigned FirstScaledCurves = 0x1 | 0x2 | 0x4 | 0x400;
constexpr unsigned SecondSensitivityBit = 0x100000;
constexpr unsigned SecondScaledCurves = 0x10000 | 0x20000 | 0x40000;

// The program is "kst2" here; "*.exe" alone would hide it from the dialog.
const QString ProgramFilter = QStringLiteral("*.exe kst2");

std::string MaxText(unsigned max)
{
    return Vyr::IntToText(static_cast<int>(max), 10);
}

} // namespace

// ---- Curve mask and record length ----------------------------------------------------

unsigned MainWindow::captureChannelMask() const
{
    const MainWindowForm& f = *form;
    const std::pair<const QCheckBox*, unsigned> boxes[] = {
        {f.CaptureXCheckBox, 0x1},        {f.CaptureYCheckBox, 0x2},
        {f.CaptureMagCheckBox, 0x4},      {f.CapturePhaseCheckBox, 0x8},
        {f.CaptureAdc1CheckBox, 0x20},    {f.CaptureAdc2CheckBox, 0x40},
        {f.CaptureAdc3CheckBox, 0x80},    {f.CaptureDac1CheckBox, 0x100},
        {f.CaptureDac2CheckBox, 0x200},   {f.CaptureNoiseCheckBox, 0x400},
        {f.CaptureRatioCheckBox, 0x800},  {f.CaptureLogRatioCheckBox, 0x1000},
        {f.CaptureEventCheckBox, 0x2000}, {f.CaptureRefOscCheckBox, 0xC000},
        {f.CaptureX2CheckBox, 0x10000},   {f.CaptureY2CheckBox, 0x20000},
        {f.CaptureMag2CheckBox, 0x40000}, {f.CapturePhase2CheckBox, 0x80000}};
    unsigned mask = 0;
    for (const auto& box : boxes)
        if (box.first->isChecked())
            mask |= box.second;
    // The instrument stores the sensitivity beside the curves the driver scales with it.
    if (mask & FirstScaledCurves)
        mask |= FirstSensitivityBit;
    if (mask & SecondScaledCurves)
        mask |= SecondSensitivityBit;
    return mask;
}

unsigned MainWindow::maxCaptureSamples() const
{
    const std::size_t curves = std::bitset<32>(captureChannelMask()).count();
    return curves == 0 ? CurveBufferPoints : CurveBufferPoints / static_cast<unsigned>(curves);
}

void MainWindow::on_ChannelsChanged(int)
{
    guarded(__func__, [&] {
        form->CaptureRecordLengthGroupBox->setTitle(
            QString::fromStdString("Length (" + MaxText(maxCaptureSamples()) + " max)"));
    });
}

bool MainWindow::captureLengthFits(int& length, std::string& refusal)
{
    QLineEdit* edit = form->CaptureRecordLengthEdit;
    double typed = 0;
    std::string why = FieldRules::Parse(Vyr::widgetText(edit), FieldRules::CaptureLength, typed);
    const unsigned max = maxCaptureSamples();
    if (why.empty() && typed > max) {
        edit->setText(QString::fromStdString(MaxText(max)));
        reportProblem("Capture limited to " + MaxText(max) + " samples.", Report::LogAndBox);
        return false;
    }
    if (why.empty() && typed < 1)
        why = "Capture length must be at least 1 sample";
    if (why.empty()) {
        length = static_cast<int>(typed);
        releaseProblem();
        return true;
    }
    int lastGood = 0;
    {
        const auto guard = io->settings.Lock();
        lastGood = io->settings.CaptureRecordLength;
    }
    const std::string kept = FieldRules::Format(lastGood, FieldRules::CaptureLength);
    edit->setText(QString::fromStdString(kept));
    refusal = why + "; kept " + kept + ".";
    noteRefusal(refusal);
    return false;
}

void MainWindow::on_CaptureRecordLengthEdit_editingFinished()
{
    guarded(__func__, [&] {
        int length = 0;
        std::string refusal;
        captureLengthFits(length, refusal);
    });
}

void MainWindow::on_ExperimentEdit_editingFinished()
{
    guarded(__func__, [&] {
        const std::string name = Vyr::widgetText(form->ExperimentEdit);
        {
            const auto guard = io->settings.Lock();
            if (name == io->settings.ExpName)
                return;
            io->settings.ExpName = name;
        }
        form->ExperimentIndexSpinBox->setValue(0);
    });
}

// ---- Start and stop ------------------------------------------------------------------

void MainWindow::applyCaptureSettings(int length, int interval)
{
    io->driver->curveBuffer.SetCurveLength(length);
    form->ConfigureProgressBar->setValue(0);
    io->driver->curveBuffer.SetStorageInterval(interval);
    io->driver->curveBuffer.ClearCurves();
    io->driver->curveBuffer.DefineCurves(static_cast<int>(captureChannelMask()));
}

void MainWindow::on_CaptureRecordStartButton_clicked()
{
    guarded(__func__, [&] {
        if (captureEnding) {
            // A capture job that outlasted Stop's wait (a long dump) still writes its
            // records: they would land in the new capture's folder.
            if (captureJobRunning()) {
                reportProblem("The last capture is still ending: press Start again once its "
                              "curves are saved.",
                              Report::LogAndBox);
                return;
            }
            // The job is over and what it raised, its end last, is queued; a job cancelled
            // before it began raised nothing. This Start follows them.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    guarded("the deferred Start", [&] {
                        if (captureEnding && !captureJobRunning())
                            captureEnded();
                        on_CaptureRecordStartButton_clicked();
                    });
                },
                Qt::QueuedConnection);
            return;
        }
        // The last capture's settings copy waits for its state read: written after this
        // Start's set-up, it would describe this capture. This Start follows it.
        if (settingsCopies > 0) {
            startAfterCopies = true;
            return;
        }
        // Without a session every query reads 0: the records would be empty.
        if (!io->driver->IsOpen()) {
            reportProblem("No instrument is open: open one on the Connect page first.",
                          Report::LogAndBox);
            return;
        }
        const unsigned mask = captureChannelMask();
        if (mask == 0) {
            reportProblem("Must select some channels first", Report::LogAndBox);
            return;
        }
        if ((mask & RatioBits) && !(mask & XBit)) {
            reportProblem("Must enable X channel if capturing Ratio", Report::LogAndBox);
            return;
        }
        // The buffer holds no more than this; a longer length would capture a different one.
        int length = 0;
        std::string refusal;
        if (!captureLengthFits(length, refusal)) {
            if (!refusal.empty())
                showWarning(refusal + " The capture was not started.");
            return;
        }
        double interval = 0;
        if (!acceptField(form->CaptureRecordIntervalEdit, interval, &refusal)) {
            showWarning(refusal + " The capture was not started.");
            return;
        }

        std::string name;
        {
            const auto guard = io->settings.Lock();
            name = io->settings.ExpName;
        }
        const std::string refused = ExperimentFolder::checkName(name);
        if (!refused.empty()) {
            reportProblem(refused, Report::LogAndBox);
            return;
        }
        const int index = form->ExperimentIndexSpinBox->value();
        // Started, a capture whose folders cannot be made would be taken and lost.
        const std::string unusable = ExperimentFolder::prepare(name, index);
        if (!unusable.empty()) {
            reportProblem(unusable, Report::LogAndBox);
            return;
        }
        bool overwrite = false;
        if (ExperimentFolder::holdsRecord(name, index)) {
            const QMessageBox::StandardButton answer = QMessageBox::question(
                this, QStringLiteral("Overwrite"),
                QString::fromStdString("The experiment folder " +
                                       ExperimentFolder::path(name, index) +
                                       " already holds a record. Overwrite it?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;
            overwrite = true;
        }
        captureOverwrite = overwrite;
        captureFolder = ExperimentFolder::path(name, index);
        plotterProblemShown = false;

        // The record's settings copy ("Config.ini") describes this capture: the controls as
        // used now, with the instrument's state read when the acquisition ends. A length or
        // interval the amplifier refuses is not kept (below).
        const std::vector<Entry> setUp = {{&field(form->CaptureRecordLengthEdit), double(length)},
                                          {&field(form->CaptureRecordIntervalEdit), interval}};
        const std::vector<std::pair<double, double>> before = recordOf(setUp);
        storeControls();
        asyncRecordMade = false;
        capturedPoints = 0;
        shortCurvesSaid.clear();
        {
            const auto guard = io->settings.Lock();
            io->settings.ExpIndex = index;
        }
        form->ConfigureProgressBar->setValue(0);
        // Nothing of this capture is taken yet (a triggered one waits for its trigger).
        form->CaptureProgressBar->setValue(0);
        form->CaptureRecordStartButton->setEnabled(false);
        form->CaptureRecordStopButton->setEnabled(true);

        // A set-up the amplifier refuses (a length while it still acquires, say) would
        // capture another record than the one asked for.
        std::string refusedMnemonic;
        const std::string setUpRefused = sendChecked(
            [&](Vyr::SR7265&) { applyCaptureSettings(length, static_cast<int>(interval)); },
            {{"LEN", "record length"},
             {"STR", "interval"},
             {"NC", "clearing of the curves"},
             {"CBD", "curve choice"}},
            &refusedMnemonic);
        if (!setUpRefused.empty()) {
            // The refused field shows, and the record keeps, what it held before.
            const char* const mnemonics[] = {"LEN", "STR"};
            for (std::size_t i = 0; i < setUp.size(); ++i)
                if (refusedMnemonic == mnemonics[i]) {
                    {
                        const auto guard = io->settings.Lock();
                        setUp[i].field->setting.Set(before[i].first);
                    }
                    showField(*setUp[i].field, before[i].first);
                }
            form->CaptureRecordStartButton->setEnabled(true);
            form->CaptureRecordStopButton->setEnabled(false);
            const std::string text = "Capture: " + setUpRefused + "; the capture was not started.";
            discardEmptyRecord();
            reportProblem(text, Report::LogAndBox);
            return;
        }
        releaseProblem();

        // A live point holds the second channel's curves too; the dump gives none of them.
        Vyr::SR7265::CurveBuffer& buffer = io->driver->curveBuffer;
        const std::vector<CaptureChannel> live = buffer.LiveCurveList();
        liveGraph.setChannels(live);
        const std::string liveOnly = buffer.LiveOnlyCurves();
        if (!liveOnly.empty())
            appendLog("The second channel's curves (" + liveOnly +
                      ") are recorded live only, in the Async record: the amplifier does not "
                      "store them, so the Sync record cannot hold them.");

        syncDataset.closeOldest();
        syncDataset.closeDirfile();
        syncDataset.setChannels(buffer.CurveList());
        kstPath = Vyr::widgetText(form->KstEdit);
        writeAsyncBatch(); // the last record's points stay in it
        asyncDataset.closeOldest();
        asyncDataset.closeDirfile();
        asyncDataset.setChannels(live);
        // A record that cannot be opened is said; the capture still runs.
        asyncRecordMade =
            openRecord(asyncDataset, captureFolder + "Async/", "The live points are not saved.");
        kstPath = Vyr::widgetText(form->KstEdit);

        io->driver->binaryTransfer = form->CaptureBinaryCheckBox->isChecked();
        captureEnding = true;
        lockReferenceMode(true);
        switch (form->CaptureRecordModeComboBox->currentIndex()) {
        case 0:
            io->driver->curveBuffer.TakeData();
            break;
        case 1:
            io->driver->curveBuffer.TakeDataTriggered(false);
            break;
        case 2:
            io->driver->curveBuffer.TakeDataTriggered(true);
            break;
        case 3:
            io->driver->curveBuffer.TakeDataContinuous();
            break;
        default:
            break;
        }
        // Its lines go out off the GUI thread; a record this Start could not make stays
        // said while the capture runs.
        if (form->CaptureSweepCheckBox->isChecked())
            startSweep(true, true);
    });
}

void MainWindow::on_CaptureRecordStopButton_clicked()
{
    guarded(__func__, [&] {
        // Stop's "ok" goes before what the stopped job still says while HaltCurves waits for
        // it: a continuous capture's dump ends with a last word of its own. The bars are
        // emptied after everything it raised.
        resetAfterStop(false);
        io->driver->curveBuffer.HaltCurves();
        form->CaptureRecordStartButton->setEnabled(true);
        form->CaptureRecordStopButton->setEnabled(false);
        resetAfterStop(true, false);
    });
}

void MainWindow::resetAfterStop(bool capture, bool sayOk)
{
    // The stopped job's points and texts are queued before this: they would show over it.
    QMetaObject::invokeMethod(
        this,
        [this, capture, sayOk] {
            guarded("the reset after Stop", [&] {
                if (sayOk)
                    setStatus("ok");
                if (capture)
                    form->CaptureProgressBar->setValue(0);
                setProgress(0);
            });
        },
        Qt::QueuedConnection);
}

// ---- Driver events -------------------------------------------------------------------

void MainWindow::graphAppend(const Vyr::SR7265GraphEvent& event)
{
    guarded(__func__, [&] {
        ++capturedPoints;
        asyncBatch.push_back(event.values);
        if (asyncBatch.size() >= AsyncBatchRows) {
            writeAsyncBatch();
        } else if (!asyncBatchTimer.isActive()) {
            asyncBatchTimer.start(AsyncBatchMs);
        }
        liveGraph.series.AppendRow(event.values);
        liveGraph.updatePlot(100);
        form->CaptureProgressBar->setValue(event.percent);
    });
}

void MainWindow::writeAsyncBatch()
{
    asyncBatchTimer.stop();
    std::vector<std::vector<float>> rows;
    rows.swap(asyncBatch);
    const std::size_t channels = asyncDataset.series.series.size();
    const bool whole = std::all_of(rows.begin(), rows.end(), [&](const std::vector<float>& row) {
        return row.size() >= channels;
    });
    if (!whole) {
        asyncDataset.series.AppendRows(rows); // short rows keep their per-row alignment
        asyncDataset.flush();
        return;
    }
    // One write per field for the whole batch.
    std::vector<std::vector<float>> columns(channels);
    for (std::vector<float>& column : columns)
        column.reserve(rows.size());
    for (const std::vector<float>& row : rows)
        for (std::size_t c = 0; c < channels; ++c)
            columns[c].push_back(row[c]);
    if (!rows.empty()) {
        asyncDataset.series.AppendColumns(columns);
        // On the disk with every batch: a record read while it grows, or left by a failure,
        // is whole up to its last batch.
        asyncDataset.flush();
    }
}

bool MainWindow::openRecord(KstGraph& record, const std::string& folder, const char* lost)
{
    openingRecord = true;
    const bool made = record.openDirfile(folder, captureOverwrite);
    openingRecord = false;
    if (!made) {
        std::string why = record.error();
        if (!why.empty() && why.back() != '.')
            why += '.';
        reportRecordFailure("The capture record " + folder + " was not made: " + why + " " + lost);
    }
    return made;
}

void MainWindow::recorderSaid(const KstGraph& record, const std::string& text)
{
    if (openingRecord)
        return;
    if (record.failed() && text == record.failure())
        reportRecordFailure(text);
    else
        reportProblem(text);
}

void MainWindow::reportRecordFailure(const std::string& text)
{
    reportProblem(text);
    QMetaObject::invokeMethod(
        this, [this, text] { guarded("the record failure", [&] { showWarning(text); }); },
        Qt::QueuedConnection);
}

void MainWindow::finishExperiment()
{
    guarded(__func__, [&] {
        writeAsyncBatch(); // the record is whole when it closes
        asyncDataset.closeDirfile();
        if (capturedPoints > 0) {
            keepExperiment();
            return;
        }
        // No live point (a Stop before a trigger came, or every live read unanswered): the
        // dump that may follow, or the job's end without one, tells whether anything was
        // captured.
        captureUnjudged = true;
    });
}

void MainWindow::keepExperiment()
{
    form->ExperimentIndexSpinBox->setValue(form->ExperimentIndexSpinBox->value() + 1);
    const auto& live = asyncDataset.series.series;
    plotRecord(asyncDataset, asyncRecordMade, live.empty() ? 0 : live[0].count);
    // The controls were copied at Start: changed since, they describe no capture. The
    // amplifier's state is read off the GUI thread; a Start meanwhile follows the copy.
    if (captureFolder.empty())
        return;
    ++settingsCopies;
    saveConfiguration(captureFolder + "Config.ini", false, [this](bool) {
        --settingsCopies;
        if (settingsCopies > 0 || !startAfterCopies)
            return;
        startAfterCopies = false;
        // After what the copy's end still has to say.
        QMetaObject::invokeMethod(
            this, [this] { on_CaptureRecordStartButton_clicked(); }, Qt::QueuedConnection);
    });
}

bool MainWindow::captureJobRunning() const
{
    Vyr::SR7265& d = *io->driver;
    return (d.JobRequests() & Vyr::SR7265::CaptureRequest) != 0 ||
           d.GetCaptureThread().CurrentJobId() == Vyr::SR7265CaptureThread::CaptureJobId;
}

void MainWindow::lockReferenceMode(bool locked)
{
    form->RefModeComboBox->setEnabled(!locked);
    Vyr::setToolTipNote(form->RefModeComboBox,
                        locked ? QStringLiteral("It cannot be changed while a capture runs: the "
                                                "reference mode decides which curves the "
                                                "amplifier can store.")
                               : QString());
}

void MainWindow::judgeCapture(std::size_t dumpedPoints)
{
    if (!captureUnjudged)
        return;
    captureUnjudged = false;
    // Nothing captured: no folder, no settings copy, and the next capture takes the same
    // index. Otherwise the records are kept, and the next capture gets a folder of its own.
    if (dumpedPoints == 0 && discardEmptyRecord())
        return;
    keepExperiment();
}

bool MainWindow::discardEmptyRecord()
{
    if (captureFolder.empty())
        return false;
    if (asyncRecordMade && !asyncDataset.isOpen()) {
        std::vector<std::string> files = asyncDataset.fields();
        files.push_back("format");
        if (!asyncDataset.indexField().empty())
            files.push_back(asyncDataset.indexField());
        for (const std::string& file : files)
            (void)std::remove((captureFolder + "Async/" + file).c_str());
    }
    if (!ExperimentFolder::removeEmpty(captureFolder))
        return false;
    appendLog("Nothing was captured: the empty record folder " + captureFolder + " is removed.");
    // No record of this capture is written after this.
    captureFolder.clear();
    return true;
}

void MainWindow::captureComplete(const Vyr::SR7265CaptureEvent& event)
{
    guarded(__func__, [&] {
        std::size_t points = 0;
        for (const std::vector<float>& curve : event.curves)
            points = std::max(points, curve.size());
        judgeCapture(points);
        if (captureFolder.empty())
            return; // nothing was captured, and its folder is gone
        const std::string folder = captureFolder + "Sync/";
        const bool made = openRecord(syncDataset, folder, "The dumped curves were not saved.");
        if (made)
            syncDataset.series.AppendColumns(event.curves);
        syncDataset.closeDirfile();
        plotRecord(syncDataset, made, points);
        // A read-out that timed out or came short: the driver's status names the curves,
        // but the time-outs of the read-outs come on their own queue and may replace it.
        // This line comes after them (the curves are raised after their read-outs).
        const std::string shortCurves = io->driver->curveBuffer.ShortCurves();
        if (!shortCurves.empty()) {
            shortCurvesSaid = shortCurves;
            reportProblem((points == 0 ? "The curves were not read at the capture's end: the "
                                         "Sync record " +
                                             folder + " holds none of their points ("
                                       : "Some curves were not read whole at the capture's "
                                         "end: the Sync record " +
                                             folder + " lacks points of them (") +
                          shortCurves + ").");
        }
    });
}

void MainWindow::captureEnded()
{
    guarded(__func__, [&] {
        captureEnding = false;
        // Whatever ended it (its last point, a failure, Stop, a lost amplifier).
        form->CaptureRecordStartButton->setEnabled(true);
        form->CaptureRecordStopButton->setEnabled(false);
        lockReferenceMode(false);
        // A dump came before this and was judged: this one had none.
        judgeCapture(0);
    });
}

void MainWindow::plotRecord(KstGraph& record, bool made, std::size_t points)
{
    // Not made, the recorder still names the last record it made; the failure is logged.
    if (!made || !form->PlotGroupBox->isChecked())
        return;
    if (points == 0) {
        appendLog("The record " + record.name() + " holds no points: it is not plotted.");
        return;
    }
    const std::string problem = KstPlot::programProblem();
    if (problem.empty()) {
        record.launchPlotter();
        return;
    }
    if (plotterProblemShown)
        return;
    plotterProblemShown = true;
    reportProblem(problem);
}

// ---- Plotting program and plot -------------------------------------------------------

void MainWindow::on_BrowseKstButton_clicked()
{
    guarded(__func__, [&] {
        QString start;
        const std::string current = Vyr::widgetText(form->KstEdit);
        if (!current.empty()) {
            // With its root, or the dialog would start relative to the working folder.
            const Vyr::FilePath path(current);
            start = QString::fromStdString(path.RootPart() + path.DirectoryPart());
        }
        const QString chosen = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Select File"),
                                                            start, ProgramFilter);
        if (chosen.isEmpty())
            return;
        form->KstEdit->setText(chosen);
        const auto guard = io->settings.Lock();
        io->settings.Kst = chosen.toUtf8().toStdString();
    });
}

void MainWindow::on_MainTab_tabBarDoubleClicked(int index)
{
    guarded(__func__, [&] {
        if (index == 0)
            return;
        form->Plot->yAxis->setLabel(QStringLiteral("Amplitude"));
        form->Plot->rescaleAxes(false);
        form->Plot->replot();
    });
}
