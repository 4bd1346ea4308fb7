// The program's only window and the owner of everything the application builds: the
// generated form, the callback adapter, the application controller (settings record,
// discovery, driver), the live plot, the two capture recorders, the widget-to-setting
// bindings, the busy dialog and the discovery-options dialog. Its slots are bound by name
// (on_<objectName>_<signal>) to the form's widgets; each runs its body through guarded(),
// so an exception from POCO, the driver or the window's own code is logged and the window
// stays usable. GUI thread only; the window creates no thread and no timer.
//
// Settings and threads: worker threads write the settings record under its lock (see
// ApplicationIo). Code here takes io->settings.Lock() around reads and writes of the record
// and releases it before it calls the driver; only a slow setting is queued under it
// (enterSlow), which takes no I/O lock.
#pragma once

#include "app/ApplicationIo.h"
#include "app/FrontPanelFields.h"
#include "app/KstGraph.h"
#include "app/QuickGraph.h"
#include "app/forms/VisaDiscoveryDialog.h"
#include "framework/settings/ControlLoader.h"

#include <Poco/Exception.h>
#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QAbstractSpinBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class Ui_MainWindow;
using MainWindowForm = Ui_MainWindow;
class UserInterface;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// Builds everything in order, puts the window in its disconnected state and starts
    /// the first discovery. settingsPath names the settings file; empty means
    /// "Settings.ini" beside the executable.
    explicit MainWindow(QWidget* parent = nullptr, const std::string& settingsPath = {});
    /// Stores every bound widget into its setting, then tears down in order (the
    /// controller writes the settings file).
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Window-wide services.
    /// The busy dialog over a long instrument operation; nothing while no session is open.
    void showBusy(const std::string& text);
    void closeBusy();
    /// ConfigureProgressBar; 100 or more (and any negative value) closes the busy dialog and
    /// empties the bar: a job's last progress leaves it empty, as it is while nothing runs.
    /// The read of the state that follows an open is not shown on the bar (unless a busy
    /// dialog covers it): it is no operation of the user's.
    void setProgress(int percent);
    /// A modal warning box centred on the window.
    void showWarning(const std::string& text);
    /// "Status: " + text in the status bar. While the line holds a problem the window
    /// reported (reportProblem), the routine texts of the driver ("ok", its job texts, the
    /// echo of a refused line's status bits) and an overload leave it standing; any other
    /// text replaces it. While the amplifier's overload lasts (its status byte keeps the
    /// bit) the line shows it: after the text (" | Ch 1 overload"), or in place of "ok".
    /// The line never widens the window: a long one is cut to its width (StatusLabel).
    void setStatus(const std::string& text);
    /// One paragraph of the activity log.
    void appendLog(const std::string& text);
    /// Where a problem is said besides the status line: the log, the log and a warning box
    /// (showWarning), or nowhere else (the log has it already).
    enum class Report
    {
        Log,
        LogAndBox,
        StatusOnly
    };
    /// A problem the user must see: in the status line, where the user sees it on every
    /// page, until the next valid entry or a status that says something new, and as report
    /// says. Every refusal and error of the window is said through here.
    void reportProblem(const std::string& text, Report report = Report::Log);
    /// An entry the window or the amplifier refused, with its reason (reportProblem).
    void noteRefusal(const std::string& text);
    /// After an entry that was taken: a refusal the status line still shows gives way to
    /// "ok".
    void releaseProblem();

    /// Runs a slot's body; an exception it throws is traced and logged as "Error in " +
    /// slot + ": " + its text, and the slot returns normally.
    template <class Body> void guarded(const char* slot, Body&& body)
    {
        try {
            body();
        } catch (const Poco::Exception& e) {
            reportFault(slot, e.displayText());
        } catch (const std::exception& e) {
            reportFault(slot, e.what());
        } catch (...) {
            reportFault(slot, "unknown exception");
        }
    }

    // Discovery and connection.
    void onBusMaskChanged(const Vyr::BusMaskChangeEvent& event);
    /// Refills InstrumentComboBox from the controller's list and opens the first 726x.
    /// The session the discovery closed is shown closed first; an empty list is explained
    /// (what was searched, why it may have found nothing, where to change it) in the log,
    /// the status line and the box.
    void instrumentListChanged();
    /// DualTab, DualHarmonicGroupBox, the two dual labels and the second-channel capture
    /// boxes follow the reference mode (0 single, 1 dual harmonic, 2 dual reference).
    void applyReferenceModeRule(int mode);

    // Called through the adapter after the controller has read the instrument or polled.
    void refreshFromInstrument();
    /// Stores the primary phase, sends it and sets its spin box and slider.
    void setReferencePhase(float degrees);
    void showMeasurement();
    /// After a sweep's end (law: the sweep law of its completion, 2 a seek, also one the
    /// user stopped; a search begun by Seek is a seek whatever its law): reads what the
    /// sweep moved, the oscillator's frequency and/or amplitude, into the settings and the
    /// Fixed page's fields; after a seek also the sweep registers it set (start, stop, step
    /// and law, rate) into the Sweep page's, Seek is usable again and Stop is not. Nothing is
    /// read while no session is open, nothing more is asked after a query without a reply,
    /// and nothing is kept when a read is not answered.
    void readOscillatorAfterSweep(int law);
    void virtualReferenceEnabled();
    void captureComplete(const Vyr::SR7265CaptureEvent& event);
    void finishExperiment();
    /// The capture's job has ended, on whatever path: Start is free and Stop is not, and a
    /// capture still unjudged had no dump.
    void captureEnded();
    void graphAppend(const Vyr::SR7265GraphEvent& event);
    /// The controller lost the instrument: the window closes it as Close does, and a
    /// capture it ended frees Start again.
    void instrumentLost();

    /// File > Load and File > Save after their dialogs. Load: the settings the file names
    /// into the record, the controls and (through the driver's load job) the amplifier;
    /// every other setting keeps what the controls show and the amplifier holds. While a
    /// capture runs a load is refused, and said, with nothing changed or sent. Save: the
    /// amplifier's present set-up with the window's controls (fromControls: copied into
    /// the record first) into the file (a failure is warned about and logged). The state
    /// is read off the GUI thread, the busy box saying so, and the file written when the
    /// read is done (at once while no session is open); written then gets whether it was.
    /// A read that Close cut short is said: the file holds the record as last read.
    void loadConfiguration(const std::string& path);
    void saveConfiguration(const std::string& path, bool fromControls = true,
                           std::function<void(bool)> written = {});
    /// Where the configuration dialogs start: the records' folder "Data" under the working
    /// folder, made when it is missing; the working folder when it cannot be made.
    std::string configurationFolder() const;

    /// Builds the table of the window's fields and registers a widget-to-setting binding
    /// for each of its rows.
    void bindControls();
    /// Every bound widget into its setting, in one step under the record's lock.
    void storeControls();
    /// Alt+F and F10 open the File menu, Alt+H the Help menu, with its first item
    /// highlighted.
    void bindMenuKeys();
    /// Every setting among members (the settings record's) into its bound widget, with the
    /// widgets' signals blocked.
    void showControlsQuietly(const std::set<const void*>& members);

    std::unique_ptr<MainWindowForm> form;
    std::unique_ptr<UserInterface> userInterface;
    std::unique_ptr<ApplicationIo> io;
    QuickGraph liveGraph;
    KstGraph asyncDataset;
    /// Live points not yet in the Async record: written in batches, and at every end.
    std::vector<std::vector<float>> asyncBatch;
    QTimer asyncBatchTimer;
    void writeAsyncBatch();
    KstGraph syncDataset;
    Vyr::GuiLoaderList guiLoaders;
    /// The window's fields (FrontPanelFields), in binding order.
    std::vector<FrontPanelField> fields;
    QPointer<QProgressDialog> busyDialog;
    std::unique_ptr<VisaDiscoveryDialog> discoveryDialog;
    /// The busy box over the instrument jobs the window runs (ApplicationIo::
    /// RunInstrumentJob): shown by the first with its text (a later one's replaces it),
    /// closed when the last has ended. Apart from busyDialog, whose jobs end with their
    /// progress 100. No session open: nothing is shown.
    void beginInstrumentWork(const std::string& text);
    void endInstrumentWork();
    QPointer<QProgressDialog> workDialog;
    int instrumentWork = 0;

public slots:
    void on_MainTab_currentChanged(int index);
    void on_DisplayGroupBox_clicked(bool checked);
    /// The display sources: showMeasurement takes up the choice.
    void on_Display1ComboBox_currentIndexChanged(int index);
    void on_Display2ComboBox_currentIndexChanged(int index);
    void on_actionExit_triggered();
    void on_actionAbout_triggered();
    void on_actionLoad_Configuration_triggered();
    void on_actionSave_Configuration_triggered();
    void on_DiscoverButton_clicked();
    void on_OpenButton_clicked();
    void on_CloseButton_clicked();
    void on_RefModeComboBox_activated(int index);

    // Front-panel controls (MainWindowControls.cpp).
    // Each slot stores the widget's new value in the settings record, then sends one
    // command (see enter). A list's slot answers activated, the user's choice (the item
    // it shows included), never a change the window makes; it ignores index -1 (a box
    // without a current item).
    // Reference, input and filters.
    void on_ReferenceSourceComboBox_activated(int index);
    void on_ReferenceHarmonicSpinBox_valueChanged(int value);
    /// The harmonic typed as it stands and ended (Enter, or leaving it): a new value has gone
    /// out on valueChanged.
    void on_ReferenceHarmonicSpinBox_editingFinished();
    void on_DualReferenceHarmonicSpinBox_valueChanged(int value);
    void on_DualReferenceHarmonicSpinBox_editingFinished();
    void on_ReferenceHarmonicSyncCheckBox_clicked(bool state);
    void on_ReferencePhaseSpinBox_valueChanged(double value);
    void on_ReferencePhaseSpinBox_editingFinished();
    void on_ReferencePhaseSlider_valueChanged(int value);
    void on_ReferencePhase90Button_clicked();
    void on_ReferencePhaseAutoButton_clicked();
    void on_DualReferencePhaseSpinBox_valueChanged(double value);
    void on_DualReferencePhaseSpinBox_editingFinished();
    void on_DualReferencePhaseSlider_valueChanged(int value);
    void on_DualReferencePhase90Button_clicked();
    void on_DualReferencePhaseAutoButton_clicked();
    void on_InputDeviceComboBox_activated(int index);
    void on_InputModeComboBox_activated(int index);
    void on_InputCurrentModeComboBox_activated(int index);
    void on_InputSensitivityComboBox_activated(int index);
    void on_DualInputSensitivityComboBox_activated(int index);
    void on_InputCouplingComboBox_activated(int index);
    void on_InputShieldComboBox_activated(int index);
    void on_InputAcGainComboBox_activated(int index);
    void on_InputAutoAcGainCheckBox_clicked(bool state);
    void on_InputAutoSensitivityButton_clicked();
    void on_DualInputAutoSensitivityButton_clicked();
    void on_InputAutoMeasureButton_clicked();
    void on_FiltersLineComboBox_activated(int index);
    void on_FiltersCenterComboBox_activated(int index);
    void on_FiltersOperatingModeComboBox_activated(int index);
    // Outputs and equations.
    void on_OutputSlopeComboBox_activated(int index);
    void on_DualOutputSlopeComboBox_activated(int index);
    void on_OutputTimeConstantComboBox_activated(int index);
    void on_DualOutputTimeConstantComboBox_activated(int index);
    void on_OutputSynchronousCheckBox_clicked(bool state);
    void on_OutputFastComboBox_activated(int index);
    void on_OutputRear1ComboBox_activated(int index);
    void on_OutputRear2ComboBox_activated(int index);
    void on_OutputXOffsetEdit_editingFinished();
    void on_OutputYOffsetEdit_editingFinished();
    void on_DualOutputXOffsetEdit_editingFinished();
    void on_DualOutputYOffsetEdit_editingFinished();
    void on_OutputXOffsetCheckBox_clicked(bool state);
    void on_OutputYOffsetCheckBox_clicked(bool state);
    void on_DualOutputXOffsetCheckBox_clicked(bool state);
    void on_DualOutputYOffsetCheckBox_clicked(bool state);
    void on_OutputAutoOffsetButton_clicked();
    void on_DualOutputAutoOffsetButton_clicked();
    void on_Equation1ApplyButton_clicked();
    void on_Equation2ApplyButton_clicked();
    // Oscillator, sweeps and virtual reference. The adapter also runs
    // on_SweepStopButton_clicked for the driver's sweep-complete event.
    void on_OscillatorAmplitudeEdit_editingFinished();
    void on_OscillatorFrequencyEdit_editingFinished();
    void on_ReferenceVirtualStartFreqEdit_editingFinished();
    void on_ReferenceVirtualStopFreqEdit_editingFinished();
    void on_SweepStartButton_clicked();
    void on_SweepStopButton_clicked();
    void on_VirtualSeekButton_clicked();
    void on_VirtualStopButton_clicked();
    void on_ReferenceVirtualEnableComboBox_activated(int index);
    // Auxiliary page.
    void on_AuxDac1Edit_editingFinished();
    void on_AuxDac2Edit_editingFinished();
    void on_AuxDac3Edit_editingFinished();
    void on_AuxDac4Edit_editingFinished();
    void on_AuxAdc3IntegrationTimeEdit_editingFinished();
    void on_AuxAdcTriggerModeComboBox_activated(int index);
    void on_AuxD0CheckBox_clicked(bool state);
    void on_AuxD1CheckBox_clicked(bool state);
    void on_AuxD2CheckBox_clicked(bool state);
    void on_AuxD3CheckBox_clicked(bool state);
    void on_AuxD4CheckBox_clicked(bool state);
    void on_AuxD5CheckBox_clicked(bool state);
    void on_AuxD6CheckBox_clicked(bool state);
    void on_AuxD7CheckBox_clicked(bool state);
    void on_BacklightCheckBox_clicked(bool state);

public:
    /// Stores the second channel's phase, sends it and sets its spin box and slider.
    void setDualReferencePhase(float degrees);
    /// Refills a channel's sensitivity list (0 InputSensitivityComboBox, 1
    /// DualInputSensitivityComboBox) with the labels of currentMode when it does not show
    /// index among those labels, or always when force is set, and selects index; the
    /// list's signals are blocked meanwhile, so the rebuild stores and sends nothing.
    void rebuildSensitivityList(int channel, int index, int currentMode, bool force = false);
    /// The 27 sensitivity labels of a current mode.
    static QStringList SensitivityLabelList(int currentMode);
    /// Fills a sensitivity list with labels; the ranges the mode lacks (labelled with the
    /// driver's UnavailableSensitivity) stay in their places but cannot be chosen. The
    /// caller blocks the list's signals.
    static void fillSensitivityList(QComboBox* box, const QStringList& labels);

private:
    // The entry engine (MainWindowEntries.cpp): its rules are at the head of that file.
    /// One field's new value in an entry.
    struct Entry
    {
        const FrontPanelField* field;
        double value;
    };
    using Sender = std::function<void(Vyr::SR7265&)>;
    using Reader = std::function<std::vector<double>(Vyr::SR7265&)>;
    /// A setting the user made, entries being the members of one amplifier setting (their
    /// fields' state) in its order: the values go into the record (unless the binding alone
    /// stores them) and the setting's command sends them under the driver's setting check.
    /// A line the amplifier refuses is said in the status line and the log, naming label
    /// and the values as their fields show them; the setting's query then takes the
    /// amplifier's values back into the record and the fields (takeBack). A line whose
    /// status byte went unanswered is said as not confirmed and taken back alike. True
    /// when every line was taken.
    bool enter(const std::string& label, const std::vector<Entry>& entries, bool store = true);
    /// The entries' values into the record, each field's setting and instrument member,
    /// marked as edited for a state read that runs meanwhile (ApplicationIo::NoteEdited).
    void storeEntries(const std::vector<Entry>& entries);
    /// The record's values of the entries' fields: each setting with its instrument member.
    std::vector<std::pair<double, double>> recordOf(const std::vector<Entry>& entries) const;
    /// After a refusal: read takes the amplifier's values, one per entry, into the record
    /// (with store) and the fields; when they cannot be read, the record's values before
    /// (recordOf) again. Returns what the fields show, said as the end of a refusal (held
    /// before the values read back).
    std::string takeBack(const std::vector<Entry>& entries,
                         const std::vector<std::pair<double, double>>& before, const Reader& read,
                         bool store = true, const char* held = "; it keeps ");
    /// An entry neither seen taken nor refused: said in the status line and the log as not
    /// confirmed, and why, then taken back (takeBack, read back or before again).
    void noteUnconfirmed(const std::string& label, const std::vector<Entry>& entries,
                         const std::vector<std::pair<double, double>>& before, const Reader& read,
                         bool store, const char* why);
    /// The entries' values as their fields show them, one text.
    std::string enteredText(const std::vector<Entry>& entries) const;
    /// The end of a refusal's text: what the entries' fields show now, the values read back
    /// (held before them), or when they could not be read, the values shown again.
    std::string keptText(const std::vector<Entry>& shown, bool readBack, const char* held) const;
    /// In the refresh after the driver's load job (or any write of the record): each setting
    /// the amplifier did not take as sent is said as a refused entry is, and each one not
    /// sent with why; the slow ones wait for the state read after them (slowEntries); then
    /// the closing line of each load, with how many were loaded and how many not taken. The
    /// fields show the record already.
    void sayLoadReports(const std::vector<ApplicationIo::LoadReport>& reports);
    /// enter for a field that is an amplifier setting of its own; its label names it.
    bool enterValue(QWidget* widget, double value, bool store = true);
    /// A field of a slow command (its setting's slowCommand): the value into the record and
    /// its command to the driver's interrogation job, which sends it and then reads the
    /// whole state back. The first refresh of a read that followed its sending says
    /// whether the amplifier took it: the refresh shows the amplifier's value, and a value
    /// it did not take is said in the status line and the log (settleSlowEntries); one the
    /// read got no value for is said as not confirmed, and read back.
    void enterSlow(QWidget* widget, double value);
    /// An automatic function to the driver's interrogation job (queue queues it), the state
    /// reads counted so far noted first (interrogatedReads).
    void interrogate(const Sender& queue);
    /// ApplicationIo::stateReads' count when the window last queued one: a read counted by
    /// then was taken before the command went out.
    unsigned interrogatedReads = 0;
    struct SlowEntry
    {
        const FrontPanelField* field;
        double value;
        /// ApplicationIo::stateReads' count as the command was queued, in one step with it.
        unsigned reads;
    };
    std::vector<SlowEntry> slowEntries;
    /// In the refresh, with the record's values of the fields (in the table's order), the
    /// reads they came from and the settings the last read got no value for.
    void settleSlowEntries(const ApplicationIo::StateReads& reads,
                           const std::vector<double>& values,
                           const std::vector<const InstrumentSetting*>& unread);
    /// The row of widget (which has one).
    const FrontPanelField& field(const QWidget* widget) const;
    /// The value as the field shows it ("1 V", "200f", "1.500", "on").
    std::string valueText(const FrontPanelField& field, double value) const;
    /// The field shows value, its signals blocked (a phase also on its slider).
    void showField(const FrontPanelField& field, double value);
    /// Whether the user changed the line edit's text since it was last taken or shown (Qt's
    /// modified flag, which setText clears); takes the change.
    static bool takeEdit(QLineEdit* edit);
    /// A numeric line edit's editing ended: when the user changed it (takeEdit) and its rule
    /// reads a number (acceptField), the number is entered (enterValue).
    void enterEdit(QLineEdit* edit);
    /// Starts the oscillator sweep from the Sweep page's fields; offGui: its lines go out
    /// on the driver's support thread (an instrument job, the busy box showing it) and
    /// their outcome is said once they have, keepProblem leaving a problem the status line
    /// holds standing.
    void startSweep(bool offGui, bool keepProblem);
    void sweepSent(const std::vector<Entry>& entries,
                   const std::vector<std::pair<double, double>>& before, const std::string& refused,
                   const Reader& readBack);
    void showSweepRunning(bool running);
    /// A button's lines (Sweep, Seek, capture Start) under the setting check: "" when the
    /// amplifier took them all, else the refusal, or the line not confirmed, said in words
    /// (the line's field named by names, a mnemonic to a label). Any thread.
    std::string sendChecked(const Sender& send,
                            const std::vector<std::pair<const char*, const char*>>& names,
                            std::string* refusedMnemonic = nullptr);
    /// setReferencePhase and setDualReferencePhase: the setting, the command and both
    /// widgets, shown without their signals.
    void setPhase(int channel, float degrees);
    /// The phase's spin box and slider show degrees, their signals blocked; what the user
    /// typed in the spin box is no edit any more.
    void showPhase(int channel, float degrees);
    /// Whether the user typed in a spin box of the table (a phase, a harmonic) since its
    /// value was last entered or shown (takeEdit's rule); takes the typing. A spin box
    /// writes back the number it reads before its editing ends, which clears its line
    /// edit's modified flag: the typing is marked apart (markSpinBoxTyping). A value the
    /// typing changed has gone out on valueChanged before the editing ends, which takes it.
    bool takeTyping(const QAbstractSpinBox* spin);
    /// A harmonic's value entered: on each new value, or (typedOnly) when its editing ends
    /// after typing that left the value as it was.
    void enterHarmonic(QSpinBox* spin, bool typedOnly);
    void markSpinBoxTyping();
    std::set<const QAbstractSpinBox*> typedSpinBoxes;
    /// Seek and Stop follow the virtual reference's lock and the search: while it is off,
    /// Seek is usable while no search runs and Stop while one does; while it is on both
    /// wait for Off, and their tool tips say so (the form's tips again once it is off).
    void showVirtualLock(bool locked);
    /// The line filter and its centre, which one command sets.
    void applyLineFilter(int filter, bool fiftyHz);
    void addNinetyDegrees(int channel);
    /// The number in a numeric field when its text passes its row's rule; otherwise the
    /// field shows its setting's value again, the refusal is noted (noteRefusal; its text
    /// also in refusal when given), and the result is false (send nothing).
    bool acceptField(QLineEdit* edit, double& value, std::string* refusal = nullptr);
    /// The offset slots: the edit's number with the check box's state.
    void applyOffset(int channel, bool x);
    /// Equation 1 or 2 from its widgets.
    void applyEquation(int equation);
    void setDigitalBit(int bit, bool state);

public:
    // Capture control (MainWindowCapture.cpp).
    /// Connected by the constructor to all 18 capture channel boxes (not by name).
    void on_ChannelsChanged(int state);
    /// The curve mask of the checked channel boxes, with the sensitivity bits the
    /// scaling needs (0x10 for X, Y, Mag or Noise; 0x100000 for X2, Y2 or Mag2).
    unsigned captureChannelMask() const;
    /// The longest record the curve buffer holds for the present mask.
    unsigned maxCaptureSamples() const;
    /// Sends length, interval and curves (LEN, STR, NC, CBD).
    void applyCaptureSettings(int length, int interval);
    /// Whether the typed length is a whole number from 1 to what the buffer holds, length
    /// then holding it. A longer one is replaced by the maximum with the warning "Capture
    /// limited to N samples."; any other text is refused (the stored length shown again,
    /// the reason noted and in refusal).
    bool captureLengthFits(int& length, std::string& refusal);

public slots:
    void on_CaptureRecordLengthEdit_editingFinished();
    void on_ExperimentEdit_editingFinished();
    void on_CaptureRecordStartButton_clicked();
    void on_CaptureRecordStopButton_clicked();
    void on_BrowseKstButton_clicked();
    void on_MainTab_tabBarDoubleClicked(int index);

private:
    /// Whether the capture now running may empty an existing record (the user agreed).
    bool captureOverwrite = false;
    /// The running experiment's folder ("Data/Test000/"), fixed at Start so that a name
    /// edited during the capture cannot move "Config.ini" or the Sync record elsewhere.
    std::string captureFolder;
    /// Whether the running capture's Async record was made (else the recorder still names
    /// the last record it made).
    bool asyncRecordMade = false;
    /// The points the running capture delivered.
    std::size_t capturedPoints = 0;
    /// A capture that captured nothing leaves nothing of its own: the empty Async record
    /// it made and every folder it left empty go (logged). True when the experiment folder
    /// is gone.
    bool discardEmptyRecord();
    /// The acquisition of a capture has ended and its records are kept: the next
    /// experiment gets the next index, the Async record is plotted and "Config.ini" is
    /// written beside the records.
    void keepExperiment();
    /// Set when an acquisition ended without a live point: its dump may still hold every
    /// point, so whether anything was captured is known only once the capture's job has
    /// ended, with its dump (captureComplete) or without one (captureEnded). Cleared by
    /// that judgement, which the window's end also makes.
    bool captureUnjudged = false;
    /// From the request of a capture until its job's end is heard (captureEnded).
    bool captureEnding = false;
    /// Experiment copies ("Config.ini") whose state read has not ended: a copy written
    /// after a Start or a Load would describe the next set-up, so a Start waits for them
    /// (startAfterCopies) and a Load is refused.
    int settingsCopies = 0;
    bool startAfterCopies = false;
    /// Judges the capture by what its records hold, when it is still unjudged.
    void judgeCapture(std::size_t dumpedPoints);
    /// Whether the driver's capture job is asked for or still runs (it may outlast Stop).
    bool captureJobRunning() const;
    /// The reference mode decides which curves the amplifier stores: while a capture runs
    /// its list takes no choice, and its tool tip says why.
    void lockReferenceMode(bool locked);
    /// Whether this capture has already told why its records are not plotted.
    bool plotterProblemShown = false;
    /// Starts the plotting program on a record when plotting is on and the record was made
    /// and holds points; a missing program is logged and shown in the status bar, once per
    /// capture.
    void plotRecord(KstGraph& record, bool made, std::size_t points);
    /// Status "ok" (unless not sayOk) and ConfigureProgressBar at 0 (with capture also
    /// CaptureProgressBar), after the events already queued.
    void resetAfterStop(bool capture, bool sayOk = true);

private:
    void reportFault(const std::string& where, const std::string& what);
    /// The status line from statusMessage and a lasting overload (setStatus).
    void showStatusLine();
    /// What the status line says: the last status text, or the problem it holds.
    std::string statusMessage;
    /// The driver's last overload text this session; shown while the overload lasts.
    std::string overloadText;
    /// Whether the status line shows a problem of reportProblem.
    bool problemHeld = false;
    /// The driver's text of the curves the last capture's dump brought short, which the
    /// window's own line at the capture's end says already: the same text coming later
    /// (its status) leaves that line.
    std::string shortCurvesSaid;
    /// While set, releaseProblem leaves the line as it is: a later step of one action (the
    /// sweep a capture's Start begins) does not take back what an earlier step said.
    bool problemKept = false;
    /// From a successful open until the progress of its state read ends.
    bool openReadQuiet = false;
    /// From Seek until the search's end or Stop has read back what it set.
    bool seeking = false;
    void onAsyncRecorderStatus(const Vyr::ProcessStatusEvent& event);
    void onSyncRecorderStatus(const Vyr::ProcessStatusEvent& event);
    /// A recorder's text: its record's failure once in a box, the status line and the log;
    /// a plotting program's trouble in the status line and the log. Nothing while the window
    /// opens the record itself (it says what failed then).
    void recorderSaid(const KstGraph& record, const std::string& text);
    /// A record that failed, said once: the box (shown from the event loop, not from
    /// inside the write that failed), the status line and the log.
    void reportRecordFailure(const std::string& text);
    /// Opens a record for the running capture; when it cannot be made, says so with what
    /// is lost (lost: "The live points are not saved.").
    bool openRecord(KstGraph& record, const std::string& folder, const char* lost);
    bool openingRecord = false;
    /// The widgets enabled only while an instrument is open.
    void setInstrumentSetEnabled(bool on, bool includingDualTab);
    /// The disconnected state of the Connect page and the instrument set.
    void showDisconnected();
    /// What the last discovery searched and why it may have found nothing, with where
    /// the choice is changed.
    std::string nothingFoundText() const;
    /// The summary's caption labels all as wide as the widest caption needs.
    void fitSummaryCaptions();

    /// Where the last discovery searched.
    Vyr::DiscoverySettings searched;
};
