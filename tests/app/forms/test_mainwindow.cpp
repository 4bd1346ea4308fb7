// The main window's generated form: every slot the window logic declares binds by name to
// a widget, setting up sends nothing, and the start state (enabled widgets, indexes, item
// lists, ranges, sizes, texts) is what the logic relies on.
#include "app/forms/MainWindowForm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMetaMethod>
#include <QTabBar>
#include <QTextDocument>
#include <QTranslator>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace test_mainwindow {

namespace {

// Qt's message handler is a plain function pointer with no room for user data, so the list to fill
// is reached through this pointer. It is null whenever no capture is running, and the handler then
// drops the text.
std::vector<std::string>* captured = nullptr;

// Installed by MessageCapture in place of Qt's own handler. It takes debug, warning and critical
// messages alike, since the type is ignored, and stores the text without the type or the source
// position.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Guards the short spans in which the handler is installed but no list is set: in the
    // constructor before its body runs, and in the destructor between clearing the pointer and
    // restoring the old handler.
    if (captured)
        captured->push_back(text.toStdString());
}

// Collects every Qt message while alive.
class MessageCapture
{
public:
    // Members are initialised in the order they are declared, so messages already exists when the
    // handler goes in. The shared pointer is set last, in the body. As there is just one such
    // pointer, captures must not be nested: the inner one would leave it null for the outer one.
    MessageCapture() : previous(qInstallMessageHandler(captureMessage)) { captured = &messages; }
    // The pointer is cleared before the old handler comes back, so a message that arrives in
    // between cannot be written to a list that is about to be destroyed.
    ~MessageCapture()
    {
        captured = nullptr;
        qInstallMessageHandler(previous);
    }
    // Lives only as long as the capture. Whoever needs the texts later has to copy them first, as
    // SetUp() does.
    std::vector<std::string> messages;

private:
    // The handler that was active before, put back on destruction so that messages from the rest
    // of the test run go where they went before.
    QtMessageHandler previous;
};

} // namespace

// Stands in for MainWindow: declares every slot the window logic binds by name and
// records each call.
class RecordingWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Slot names in the order they were called. The binding test empties the list before each
    // trigger, so that it then holds the calls of that one trigger.
    std::vector<std::string> calls;

private:
    // Callers pass __func__, which is the bare function name without class or parameters. That is
    // the same text QMetaMethod::name() gives, so the binding test can compare the two directly.
    void hit(const char* name) { calls.emplace_back(name); }

private slots:
    // Frame and Connect page
    void on_actionLoad_Configuration_triggered() { hit(__func__); }
    // The object name here is actionSave_Configuration and has an underscore of its own, which is
    // why the binding test splits slot names at the last underscore and not at the first one after
    // "on_".
    void on_actionSave_Configuration_triggered() { hit(__func__); }
    void on_actionExit_triggered() { hit(__func__); }
    void on_actionAbout_triggered() { hit(__func__); }
    // The parameter types count when Qt connects slots by name, because the rest of the slot's
    // signature after the object name is matched with the sender's signals. A changed parameter
    // list can therefore break the binding even if the name stays the same.
    void on_MainTab_currentChanged(int) { hit(__func__); }
    void on_MainTab_tabBarDoubleClicked(int) { hit(__func__); }
    void on_DiscoverButton_clicked() { hit(__func__); }
    void on_OpenButton_clicked() { hit(__func__); }
    void on_CloseButton_clicked() { hit(__func__); }
    void on_RefModeComboBox_activated(int) { hit(__func__); }
    // Reference
    void on_ReferenceSourceComboBox_activated(int) { hit(__func__); }
    // Two slots listen to this spin box. valueChanged comes with each change of value, also one
    // made by code, while editingFinished comes when the user leaves the field or presses Return.
    // Setting a value in the test thus records this slot and not the next one.
    void on_ReferencePhaseSpinBox_valueChanged(double) { hit(__func__); }
    void on_ReferencePhaseSpinBox_editingFinished() { hit(__func__); }
    void on_ReferencePhaseSlider_valueChanged(int) { hit(__func__); }
    void on_ReferencePhase90Button_clicked() { hit(__func__); }
    void on_ReferencePhaseAutoButton_clicked() { hit(__func__); }
    void on_ReferenceHarmonicSpinBox_valueChanged(int) { hit(__func__); }
    void on_ReferenceHarmonicSpinBox_editingFinished() { hit(__func__); }
    // clicked comes from the user's click, or from click(), but not from setChecked(). The window
    // logic can therefore show an instrument state in the box without this slot being called.
    void on_ReferenceHarmonicSyncCheckBox_clicked(bool) { hit(__func__); }
    void on_ReferenceVirtualStartFreqEdit_editingFinished() { hit(__func__); }
    void on_ReferenceVirtualStopFreqEdit_editingFinished() { hit(__func__); }
    void on_VirtualSeekButton_clicked() { hit(__func__); }
    void on_VirtualStopButton_clicked() { hit(__func__); }
    void on_ReferenceVirtualEnableComboBox_activated(int) { hit(__func__); }
    // Input and filters
    void on_InputDeviceComboBox_activated(int) { hit(__func__); }
    // activated is sent when the user picks an item, even the one already shown, and is not sent
    // by setCurrentIndex(). That sets it apart from the currentIndexChanged slots of the two
    // display combo boxes.
    void on_InputModeComboBox_activated(int) { hit(__func__); }
    void on_InputCurrentModeComboBox_activated(int) { hit(__func__); }
    void on_InputSensitivityComboBox_activated(int) { hit(__func__); }
    void on_InputAutoSensitivityButton_clicked() { hit(__func__); }
    void on_InputCouplingComboBox_activated(int) { hit(__func__); }
    void on_InputShieldComboBox_activated(int) { hit(__func__); }
    void on_InputAcGainComboBox_activated(int) { hit(__func__); }
    void on_InputAutoAcGainCheckBox_clicked(bool) { hit(__func__); }
    void on_InputAutoMeasureButton_clicked() { hit(__func__); }
    void on_FiltersLineComboBox_activated(int) { hit(__func__); }
    void on_FiltersCenterComboBox_activated(int) { hit(__func__); }
    void on_FiltersOperatingModeComboBox_activated(int) { hit(__func__); }
    // Output
    void on_OutputSlopeComboBox_activated(int) { hit(__func__); }
    void on_OutputTimeConstantComboBox_activated(int) { hit(__func__); }
    void on_OutputSynchronousCheckBox_clicked(bool) { hit(__func__); }
    void on_OutputFastComboBox_activated(int) { hit(__func__); }
    void on_OutputXOffsetCheckBox_clicked(bool) { hit(__func__); }
    void on_OutputXOffsetEdit_editingFinished() { hit(__func__); }
    void on_OutputYOffsetCheckBox_clicked(bool) { hit(__func__); }
    void on_OutputYOffsetEdit_editingFinished() { hit(__func__); }
    void on_OutputAutoOffsetButton_clicked() { hit(__func__); }
    void on_OutputRear1ComboBox_activated(int) { hit(__func__); }
    void on_OutputRear2ComboBox_activated(int) { hit(__func__); }
    void on_Equation1ApplyButton_clicked() { hit(__func__); }
    void on_Equation2ApplyButton_clicked() { hit(__func__); }
    // Oscillator
    void on_OscillatorAmplitudeEdit_editingFinished() { hit(__func__); }
    void on_OscillatorFrequencyEdit_editingFinished() { hit(__func__); }
    void on_SweepStartButton_clicked() { hit(__func__); }
    void on_SweepStopButton_clicked() { hit(__func__); }
    // Auxilliary
    void on_AuxAdc3IntegrationTimeEdit_editingFinished() { hit(__func__); }
    void on_AuxAdcTriggerModeComboBox_activated(int) { hit(__func__); }
    void on_AuxDac1Edit_editingFinished() { hit(__func__); }
    void on_AuxDac2Edit_editingFinished() { hit(__func__); }
    void on_AuxDac3Edit_editingFinished() { hit(__func__); }
    void on_AuxDac4Edit_editingFinished() { hit(__func__); }
    void on_AuxD0CheckBox_clicked(bool) { hit(__func__); }
    void on_AuxD1CheckBox_clicked(bool) { hit(__func__); }
    void on_AuxD2CheckBox_clicked(bool) { hit(__func__); }
    void on_AuxD3CheckBox_clicked(bool) { hit(__func__); }
    void on_AuxD4CheckBox_clicked(bool) { hit(__func__); }
    void on_AuxD5CheckBox_clicked(bool) { hit(__func__); }
    void on_AuxD6CheckBox_clicked(bool) { hit(__func__); }
    void on_AuxD7CheckBox_clicked(bool) { hit(__func__); }
    void on_BacklightCheckBox_clicked(bool) { hit(__func__); }
    // Dual
    void on_DualInputSensitivityComboBox_activated(int) { hit(__func__); }
    void on_DualInputAutoSensitivityButton_clicked() { hit(__func__); }
    void on_DualOutputTimeConstantComboBox_activated(int) { hit(__func__); }
    void on_DualOutputSlopeComboBox_activated(int) { hit(__func__); }
    void on_DualReferenceHarmonicSpinBox_valueChanged(int) { hit(__func__); }
    void on_DualReferenceHarmonicSpinBox_editingFinished() { hit(__func__); }
    void on_DualReferencePhaseSpinBox_valueChanged(double) { hit(__func__); }
    void on_DualReferencePhaseSpinBox_editingFinished() { hit(__func__); }
    void on_DualReferencePhaseSlider_valueChanged(int) { hit(__func__); }
    void on_DualReferencePhase90Button_clicked() { hit(__func__); }
    void on_DualReferencePhaseAutoButton_clicked() { hit(__func__); }
    void on_DualOutputXOffsetCheckBox_clicked(bool) { hit(__func__); }
    void on_DualOutputXOffsetEdit_editingFinished() { hit(__func__); }
    void on_DualOutputYOffsetCheckBox_clicked(bool) { hit(__func__); }
    void on_DualOutputYOffsetEdit_editingFinished() { hit(__func__); }
    void on_DualOutputAutoOffsetButton_clicked() { hit(__func__); }
    // Reading display
    void on_DisplayGroupBox_clicked(bool) { hit(__func__); }
    // Unlike activated, this signal also follows changes made by code, including the step from
    // index -1 to 0 when the first item enters an empty box. If the connections were made before
    // the lists are filled, setup alone would call this slot.
    void on_Display1ComboBox_currentIndexChanged(int) { hit(__func__); }
    void on_Display2ComboBox_currentIndexChanged(int) { hit(__func__); }
    // Experiment
    void on_BrowseKstButton_clicked() { hit(__func__); }
    void on_ExperimentEdit_editingFinished() { hit(__func__); }
    void on_CaptureRecordLengthEdit_editingFinished() { hit(__func__); }
    void on_CaptureRecordStartButton_clicked() { hit(__func__); }
    void on_CaptureRecordStopButton_clicked() { hit(__func__); }
};

namespace {

// GoogleTest builds a new fixture for each TEST_F, so every test starts with a freshly set up
// window. Tests may change values, enable widgets or switch pages without affecting one another.
class MainWindowFormTest : public ::testing::Test
{
protected:
    // Builds the form on the recording window and keeps what Qt said meanwhile. The capture is a
    // local object, so the previous message handler is back in place before the test body starts.
    void SetUp() override
    {
        MessageCapture capture;
        form.setupUi(&window);
        // The list belongs to the capture, which ends with this function, so the messages are
        // copied into the fixture.
        setupMessages = capture.messages;
    }

    // Looks a widget up by object name and type at any depth below the window. It returns a value,
    // so it cannot use ASSERT, which needs a void function: a failed lookup is reported and null
    // is returned, and the caller has to stop before using it.
    template <typename T> T* widget(const char* name)
    {
        T* w = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    RecordingWindow window;
    MainWindowForm form;
    std::vector<std::string> setupMessages;
};

// Makes the widget named in an on_<objectName>_<signal> slot emit that signal the way a
// user (or the logic) would.
void trigger(QObject* sender, const std::string& signal)
{
    // A disabled button ignores click(), and a widget counts as disabled while any ancestor is.
    // Hence the sender and each of its parents up to the window are enabled first; OpenButton, for
    // one, starts disabled. For a QAction the cast gives null and the loop does not run.
    for (auto* w = qobject_cast<QWidget*>(sender); w; w = w->parentWidget())
        w->setEnabled(true);
    if (signal == "triggered") {
        // trigger() sends triggered just as choosing the menu entry does.
        qobject_cast<QAction*>(sender)->trigger();
    } else if (signal == "clicked" && qobject_cast<QAbstractButton*>(sender)) {
        // Covers push buttons and check boxes. click() sends clicked once; on a check box it also
        // flips the state first, so the slot gets the new one.
        qobject_cast<QAbstractButton*>(sender)->click();
    } else if (signal == "clicked") { // checkable group box
        // Signals can be invoked through the meta-object system, so the signal is sent directly.
        // The box's checked state stays as it was, and the false is just an argument for the slot.
        QMetaObject::invokeMethod(sender, "clicked", Q_ARG(bool, false));
    } else if (signal == "currentIndexChanged") {
        // The signal needs a real change of index. In an empty box adding the first item is that
        // change, from -1 to 0. In a filled one the index goes from 0 to 1, or from any other
        // position back to 0.
        auto* combo = qobject_cast<QComboBox*>(sender);
        if (combo->count() == 0)
            combo->addItem(QStringLiteral("item"));
        else
            combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
    } else if (signal == "activated") {
        // InputSensitivityComboBox starts without items, and showPopup() does nothing on an empty
        // box, so an item is added first. That addition changes the index but does not send
        // activated.
        auto* combo = qobject_cast<QComboBox*>(sender);
        if (combo->count() == 0)
            combo->addItem(QStringLiteral("item"));
        // The user's choice of the item shown: the index does not change.
        combo->showPopup();
        // Return in the popup's list picks the highlighted row, which is the current item. This
        // sends activated once although the index stays the same, so a binding to
        // currentIndexChanged instead would go unnoticed by the slot and be caught here.
        QTest::keyClick(combo->view(), Qt::Key_Return);
    } else if (signal == "currentChanged") {
        // Setting the page already shown would send nothing, so a different one is chosen. MainTab
        // starts on Configure, index 1, and therefore goes to index 0.
        auto* tabs = qobject_cast<QTabWidget*>(sender);
        tabs->setCurrentIndex(tabs->currentIndex() == 0 ? 1 : 0);
    } else if (signal == "valueChanged") {
        // The two spin box classes are unrelated below QAbstractSpinBox and each has its own
        // setValue(), so they are tried in turn, and what remains must be a slider. One step up is
        // a change as long as the value is below its maximum, which holds for the start values of
        // 1 and 0.
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(sender))
            spin->setValue(spin->value() + 1);
        else if (auto* ispin = qobject_cast<QSpinBox*>(sender))
            ispin->setValue(ispin->value() + 1);
        else
            qobject_cast<QSlider*>(sender)->setValue(qobject_cast<QSlider*>(sender)->value() + 1);
    } else if (signal == "editingFinished") {
        // The signal is sent directly because real input would need keyboard focus in the field.
        // It exists in both QLineEdit and the spin boxes, and the call by name serves them both.
        QMetaObject::invokeMethod(sender, "editingFinished");
    } else if (signal == "tabBarDoubleClicked") {
        QMetaObject::invokeMethod(sender, "tabBarDoubleClicked", Q_ARG(int, 0));
    } else {
        // FAIL() returns from this helper only, not from the test that called it. The test goes
        // on, finds no recorded call and reports that slot as well. A slot for a new kind of
        // signal needs its own branch above.
        FAIL() << "no trigger for " << signal;
    }
}

TEST_F(MainWindowFormTest, SetupWarnsNothingAndCallsNoSlot)
{
    // Qt prints a warning for an on_ slot that matches no signal, so an empty list also means that
    // no slot was left over. front() is evaluated only if the check fails, and then the list has
    // an entry.
    EXPECT_TRUE(setupMessages.empty()) << setupMessages.front();
    // Filling lists and setting start values sends signals such as currentIndexChanged. No
    // recorded call means that none of them reached the slots during setup, where each would have
    // acted like user input.
    EXPECT_TRUE(window.calls.empty()) << window.calls.front();
}

TEST_F(MainWindowFormTest, EverySlotIsBoundToItsWidgetSignal)
{
    // The loop starts at methodOffset(), which skips everything inherited from QMainWindow and its
    // bases. What remains are the slots declared in RecordingWindow, so a new slot is tested as
    // soon as it is declared.
    const QMetaObject* meta = window.metaObject();
    int bound = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const std::string slot = meta->method(i).name().toStdString();
        ASSERT_EQ(slot.rfind("on_", 0), 0u) << slot;
        // For on_OpenButton_clicked the last underscore is at 13, so the object is the 10
        // characters from position 3, "OpenButton", and the signal is "clicked". Splitting at the
        // last underscore also keeps actionLoad_Configuration whole.
        const auto cut = slot.rfind('_');
        const std::string object = slot.substr(3, cut - 3);
        const std::string signal = slot.substr(cut + 1);
        // Searches for QObject rather than QWidget because the menu actions are not widgets.
        QObject* sender = window.findChild<QObject*>(QString::fromStdString(object));
        ASSERT_NE(sender, nullptr) << object;
        window.calls.clear();
        trigger(sender, signal);
        // The whole list is compared, so the test fails if the slot was not called, if it was
        // called twice because of a second connection, or if the trigger reached another slot too.
        EXPECT_EQ(window.calls, std::vector<std::string>{slot});
        ++bound;
    }
    // Proves that the loop really went through all slots declared above. Adding or removing a slot
    // means changing this number.
    EXPECT_EQ(bound, 93);
}

// Both directions are checked: a widget that is disabled but not listed fails the test, and so
// does a listed one that starts enabled.
TEST_F(MainWindowFormTest, OnlyTheConnectionControlsStartDisabled)
{
    const std::set<std::string> expected{"OpenButton",      "CloseButton",
                                         "IdGroupBox",      "InstrumentModeGroupBox",
                                         "SweepStopButton", "PlotGroupBox"};
    std::set<std::string> disabled;
    // WA_ForceDisabled marks a widget that was disabled itself, while children that are disabled
    // only through their parent do not carry it. IdGroupBox therefore appears without its labels.
    // Children of a tab bar are left out because they are Qt's own scroll buttons.
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->testAttribute(Qt::WA_ForceDisabled) && !qobject_cast<QTabBar*>(w->parent()))
            disabled.insert(w->objectName().toStdString());
    EXPECT_EQ(disabled, expected);
}

TEST_F(MainWindowFormTest, StartIndexes)
{
    // Comparing page widgets rather than numbers keeps these checks valid if pages are reordered;
    // the order has its own test.
    EXPECT_EQ(form.MainTab->currentWidget(), form.ConfigureTab);
    EXPECT_EQ(form.ControlTab->currentWidget(), form.ReferenceTab);
    EXPECT_EQ(form.ReferenceSubTab->currentWidget(), form.VirtualReferenceTab);
    EXPECT_EQ(form.OutputSubTab->currentWidget(), form.OutputPrimaryTab);
    EXPECT_EQ(form.OscillatorSubTab->currentWidget(), form.OscillatorSweepTab);
    // These two boxes start away from the first item: "1 V" is index 26, the last of 27, and
    // "Complete Set" is index 1. They are skipped in the loop below for that reason.
    EXPECT_EQ(form.DualInputSensitivityComboBox->currentText(), QStringLiteral("1 V"));
    EXPECT_EQ(form.CaptureRecordModeComboBox->currentText(), QStringLiteral("Complete Set"));
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (combo == form.DualInputSensitivityComboBox || combo == form.CaptureRecordModeComboBox)
            continue;
        // A filled box starts at index 0. One without items, such as InstrumentComboBox, has no
        // current item and reports -1.
        EXPECT_EQ(combo->currentIndex(), combo->count() ? 0 : -1) << combo->objectName().data();
    }
}

TEST_F(MainWindowFormTest, PageOrderAndTitles)
{
    // The position in each list is the page index, so the order matters to any code that works
    // with tab numbers: Experiment, for example, is page 2 of MainTab.
    const std::vector<std::pair<QTabWidget*, std::vector<std::string>>> pages{
        {form.MainTab, {"Connect", "Configure", "Experiment"}},
        {form.ControlTab,
         {"Reference", "Input", "Filters", "Output", "Oscillator", "Auxilliary", "Dual"}},
        {form.ReferenceSubTab, {"Primary", "Virtual"}},
        {form.OutputSubTab, {"Primary", "Equations"}},
        {form.OscillatorSubTab, {"Fixed", "Sweep"}},
    };
    for (const auto& [tabs, titles] : pages) {
        // Stops here if the counts differ, since the loop below uses the tab index to read the
        // expected titles and would run past the end of a shorter list.
        ASSERT_EQ(tabs->count(), static_cast<int>(titles.size()));
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_EQ(tabs->tabText(i).toStdString(), titles[i]);
    }
    EXPECT_EQ(form.MainTab->tabPosition(), QTabWidget::West);
    EXPECT_EQ(form.ControlTab->tabPosition(), QTabWidget::North);
    // Tab 6 is "Dual". The tip on the tab itself and the tip of the page behind it are two
    // separate properties with different texts, so each is checked on its own.
    EXPECT_EQ(form.ControlTab->tabToolTip(6).toStdString(),
              "Controls on this tab affect the Harmonic2 channel, whereas controls on the other "
              "tabs affect Harmonic1");
    EXPECT_EQ(form.DualTab->toolTip().toStdString(),
              "Controls relevant to dual-harmonic and dual-reference operation.  These controls "
              "affect harmonic 2 or the internal reference.  ");
}

// One row of the table below. The map names selected indexes only; the remaining items of a list
// are covered by the count alone.
struct ComboFacts
{
    const char* name;
    int count;
    std::map<int, const char*> items; // the items whose index the logic sends
};

TEST_F(MainWindowFormTest, ComboItemCountsAndSentItems)
{
    const char* rear6 = "Ratio:- (1000 × X)/ADC 1";
    // The index is what counts here and must not be mixed up with the text: the item "0" sits at
    // index 10 and the item "1" at index 11. All eight operand boxes of the two equations share
    // this map.
    const std::map<int, const char*> operands{{0, "X"},  {7, "C1"}, {8, "C2"},   {9, "FRQ"},
                                              {10, "0"}, {11, "1"}, {12, "OSC"}, {16, "PHA2"}};
    const std::map<int, const char*> timeConstants{{0, "10 uS"}, {6, "640 uS"}, {7, "5 mS"},
                                                   {14, "1 s"},  {23, "1 kS"},  {29, "100 kS"}};
    const std::map<int, const char*> displays{
        {0, "X (% fs)"}, {6, "Phase (deg)"}, {13, "Noise (V/rt Hz)"}, {16, "Equation 2"}};
    // Texts are compared exactly, blanks included: in the trigger mode list, item 6 has two blanks
    // before "(ADC1)" and item 10 has one. A count of 0 marks a box that the form leaves empty.
    const std::vector<ComboFacts> table{
        {"InstrumentComboBox", 0, {}},
        {"RefModeComboBox",
         3,
         {{0, "Single Reference"}, {1, "Dual Harmonic"}, {2, "Dual Reference"}}},
        {"ReferenceSourceComboBox", 3, {{0, "Internal"}, {1, "Ext TTL"}, {2, "External"}}},
        {"ReferenceVirtualEnableComboBox", 2, {{0, "Off"}, {1, "On"}}},
        {"InputDeviceComboBox", 2, {{0, "Bipolar"}, {1, "FET"}}},
        {"InputModeComboBox",
         4,
         {{0, "Grounded"}, {1, "A Input"}, {2, "-B Input"}, {3, "A-B Input"}}},
        {"InputCurrentModeComboBox", 3, {{0, "Off (Volts)"}, {1, "Wide B/W"}, {2, "Low Noise"}}},
        {"InputSensitivityComboBox", 0, {}},
        {"InputCouplingComboBox", 2, {{0, "AC"}, {1, "DC"}}},
        {"InputShieldComboBox", 2, {{0, "Ground"}, {1, "Float"}}},
        {"InputAcGainComboBox", 10, {{0, "0"}, {3, "30"}, {9, "90"}}},
        {"FiltersLineComboBox", 4, {{0, "Off"}, {1, "F on"}, {2, "2F on"}, {3, "Both"}}},
        {"FiltersCenterComboBox", 2, {{0, "60 Hz"}, {1, "50 Hz"}}},
        {"FiltersOperatingModeComboBox", 2, {{0, "Signal Recovery"}, {1, "Vector Voltmeter"}}},
        {"OutputSlopeComboBox", 4, {{0, "6"}, {3, "24"}}},
        {"OutputTimeConstantComboBox", 30, timeConstants},
        {"OutputFastComboBox", 2, {{0, "X & Y"}, {1, "X & Mag"}}},
        {"OutputRear1ComboBox",
         15,
         {{3, "Phase +/-9 V = +/-180°"}, {6, rear6}, {14, "Phase2 +/-9 V = 360-0°"}}},
        {"OutputRear2ComboBox",
         15,
         {{3, "Phase +/-9 V = +/-180°"}, {6, rear6}, {14, "Phase2 +/-9 V = 360-0°"}}},
        {"Equation1AComboBox", 17, operands},
        {"Equation1BComboBox", 17, operands},
        {"Equation1CComboBox", 17, operands},
        {"Equation1DComboBox", 17, operands},
        {"Equation2AComboBox", 17, operands},
        {"Equation2BComboBox", 17, operands},
        {"Equation2CComboBox", 17, operands},
        {"Equation2DComboBox", 17, operands},
        {"Equation1SignComboBox", 2, {{0, "-"}, {1, "+"}}},
        {"Equation2SignComboBox", 2, {{0, "-"}, {1, "+"}}},
        {"SweepFreqRadixComboBox", 3, {{0, "Log"}, {1, "Linear"}, {2, "Seek"}}},
        {"SweepStepComboBox", 3, {{0, "Frequency"}, {1, "Amplitude"}, {2, "Freq + Ampl"}}},
        {"AuxAdcTriggerModeComboBox",
         15,
         {{0, "Asynchronous"},
          {2, "Software burst, 25 μs/pt (ADC1)"},
          {6, "External burst, 25 μs/pt  (ADC1)"},
          {10, "External burst, 25 μs/pt (ADC1)"},
          {14, "External (ADC1, ADC 2&3)"}}},
        {"DualInputSensitivityComboBox", 27, {{0, "2 nV"}, {8, "1 uV"}, {17, "1 mV"}, {26, "1 V"}}},
        {"DualOutputTimeConstantComboBox", 30, timeConstants},
        {"DualOutputSlopeComboBox", 4, {{0, "6"}, {1, "12"}, {2, "18"}, {3, "24"}}},
        {"Display1ComboBox", 17, displays},
        {"Display2ComboBox", 17, displays},
        {"CaptureRecordModeComboBox",
         4,
         {{0, "Until buffer full"},
          {1, "Complete Set"},
          {2, "Single Sample"},
          {3, "Continuously"}}},
    };
    // Ties the table to the form: a combo box added to the window without a row here fails the
    // test, even if all existing rows still match.
    EXPECT_EQ(window.findChildren<QComboBox*>().size(), static_cast<int>(table.size()));
    for (const ComboFacts& row : table) {
        auto* combo = widget<QComboBox>(row.name);
        // widget() has already reported a failed lookup; this stops the test before the null
        // pointer is used.
        ASSERT_NE(combo, nullptr);
        // An index past the end gives an empty text rather than an error, so a list that is too
        // short shows up below as wrong texts as well. The expected strings go through fromUtf8()
        // because some hold characters such as × and °.
        EXPECT_EQ(combo->count(), row.count) << row.name;
        for (const auto& [index, text] : row.items)
            EXPECT_EQ(combo->itemText(index), QString::fromUtf8(text)) << row.name << " " << index;
    }
    // Shared lists are the same lists, item for item.
    const std::vector<std::pair<const char*, const char*>> twins{
        {"OutputRear1ComboBox", "OutputRear2ComboBox"},
        {"OutputTimeConstantComboBox", "DualOutputTimeConstantComboBox"},
        {"OutputSlopeComboBox", "DualOutputSlopeComboBox"},
        {"Display1ComboBox", "Display2ComboBox"},
        {"Equation1AComboBox", "Equation2DComboBox"}};
    // The map above checks a few items per box, while this loop compares all of them. It counts
    // only the first box of a pair, which is enough because the counts of both were checked
    // against the table.
    for (const auto& [a, b] : twins)
        for (int i = 0; i < widget<QComboBox>(a)->count(); ++i)
            EXPECT_EQ(widget<QComboBox>(a)->itemText(i), widget<QComboBox>(b)->itemText(i)) << a;
}

TEST_F(MainWindowFormTest, RangesOfNumericControls)
{
    for (QDoubleSpinBox* spin : {form.ReferencePhaseSpinBox, form.DualReferencePhaseSpinBox}) {
        EXPECT_EQ(spin->minimum(), -180.0);
        EXPECT_EQ(spin->maximum(), 180.0);
        // 0.1 has no exact binary form, so this comparison allows for rounding. The limits are
        // whole numbers and can be compared exactly.
        EXPECT_DOUBLE_EQ(spin->singleStep(), 0.1);
        EXPECT_EQ(spin->decimals(), 2);
        EXPECT_EQ(spin->suffix(), QStringLiteral("°"));
        // A value outside the range is pulled to the nearest limit instead of being refused, so
        // 200 becomes 180.
        spin->setValue(200);
        EXPECT_EQ(spin->value(), 180.0);
        spin->setValue(12.3);
        // text() includes the suffix and pads to the two decimals, so 12.3 reads "12.30°". Code
        // that wants the number should use value().
        EXPECT_EQ(spin->text(), QStringLiteral("12.30°"));
    }
    for (QSlider* slider : {form.ReferencePhaseSlider, form.DualReferencePhaseSlider}) {
        // The slider works in whole degrees over the same range as the spin box, which has steps
        // of 0.1. With a tick every 18 degrees, the 360 degrees make 20 intervals.
        EXPECT_EQ(slider->minimum(), -180);
        EXPECT_EQ(slider->maximum(), 180);
        EXPECT_EQ(slider->value(), 0);
        EXPECT_EQ(slider->tickInterval(), 18);
        EXPECT_EQ(slider->tickPosition(), QSlider::TicksAbove);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    }
    for (QSpinBox* spin : {form.ReferenceHarmonicSpinBox, form.DualReferenceHarmonicSpinBox}) {
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 65535);
        EXPECT_EQ(spin->value(), 1);
        // Harmonics start at 1, so a 0 from code ends up as 1 and value() never gives a harmonic
        // of zero.
        spin->setValue(0);
        EXPECT_EQ(spin->value(), 1);
    }
    form.ReferenceHarmonicSpinBox->setValue(2);
    // The "f" is part of the displayed text only; value() is still the plain number 2.
    EXPECT_EQ(form.ReferenceHarmonicSpinBox->text(), QStringLiteral("2f"));
    EXPECT_EQ(form.ExperimentIndexSpinBox->minimum(), 0);
    EXPECT_EQ(form.ExperimentIndexSpinBox->maximum(), 999);
    form.ExperimentIndexSpinBox->setValue(1000);
    EXPECT_EQ(form.ExperimentIndexSpinBox->value(), 999);
    for (QProgressBar* bar : {form.ConfigureProgressBar, form.CaptureProgressBar}) {
        // QProgressBar itself starts at -1, meaning no progress set yet, so a value of 0 has to
        // come from the form.
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(bar->maximum(), 100);
    }
}

TEST_F(MainWindowFormTest, MaximumHeightsHoldInATallWindow)
{
    EXPECT_EQ(form.ControlTab->maximumHeight(), 300);
    EXPECT_EQ(form.ConfigureProgressBar->maximumHeight(), 10);
    EXPECT_EQ(form.CaptureProgressBar->maximumHeight(), 10);
    // The height is far above the start height of 632, which leaves a lot of room to hand out.
    // Only then does it show whether the limits hold or the widgets grow with the window.
    window.resize(789, 2000);
    window.show();
    // Sizes are settled when the window is shown and its layout events are processed; before that,
    // height() would not tell what the layout does. Both measured widgets are on the Configure
    // page, which is the one visible at the start.
    QCoreApplication::processEvents();
    EXPECT_LE(form.ControlTab->height(), 300);
    EXPECT_LE(form.ConfigureProgressBar->height(), 10);
}

// The window frame: its status tip, central widget, status bar and the two menus with their
// actions in order.
TEST_F(MainWindowFormTest, FrameMenusAndActions)
{
    EXPECT_EQ(window.size(), QSize(789, 632));
    EXPECT_EQ(window.toolTip(), QStringLiteral("Current application status"));
    EXPECT_EQ(form.MainTab->toolTip(), QStringLiteral("Controls for SR726x lock-in amplifier"));
    // statusBar() and menuBar() create an empty bar if the window has none. Comparing the pointers
    // shows that the form's own bars were really installed.
    EXPECT_EQ(window.centralWidget(), form.centralWidget);
    EXPECT_EQ(window.statusBar(), form.statusBar);
    EXPECT_EQ(window.menuBar(), form.menuBar);
    // Each entry is written as "text: tool tip", with "|" for a separator. A QAction without a
    // tool tip of its own reports its text instead, so "Exit: Exit" fits that case too.
    const std::vector<std::pair<QMenu*, std::vector<std::string>>> menus{
        {form.menuFile,
         {"Load: Retrieve LIA configuration from file", "Save: Save LIA configuration to file", "|",
          "Exit: Exit"}},
        {form.menuHelp, {"About: Application details"}},
    };
    const QList<QAction*> bar = form.menuBar->actions();
    ASSERT_EQ(bar.size(), static_cast<int>(menus.size()));
    for (std::size_t m = 0; m < menus.size(); ++m) {
        QMenu* menu = menus[m].first;
        // A menu is represented in its menu bar by its menuAction(), so this comparison checks the
        // order of the menus.
        EXPECT_EQ(bar[static_cast<int>(m)], menu->menuAction());
        std::vector<std::string> entries;
        for (QAction* action : menu->actions())
            entries.push_back(action->isSeparator()
                                  ? "|"
                                  : (action->text() + ": " + action->toolTip()).toStdString());
        EXPECT_EQ(entries, menus[m].second) << menu->objectName().toStdString();
    }
    EXPECT_EQ(form.menuFile->title(), QStringLiteral("File"));
    EXPECT_EQ(form.menuHelp->title(), QStringLiteral("Help"));
}

// A layout as a list: widgets by object name, the form's unnamed labels by their text,
// spacers as "stretch W", "vstretch H" or "gap W", nested layouts in brackets.
std::string describe(QLayout* layout)
{
    std::string out;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        std::string part;
        if (QWidget* w = item->widget()) {
            // Labels whose object name starts with "label" in lower case are shown by their text
            // in quotes. Others, such as ModelLabel, have a name that code refers to and are shown
            // by that name.
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->objectName().startsWith(QLatin1String("label"))) {
                // Some labels may hold HTML. The text document reduces it to the visible words,
                // and the result is used only if the text looks like rich text, so plain labels
                // keep their blanks unchanged.
                QTextDocument rich;
                rich.setHtml(label->text());
                const QString text =
                    Qt::mightBeRichText(label->text()) ? rich.toPlainText() : label->text();
                part = "'" + text.toStdString() + "'";
            } else {
                part = w->objectName().toStdString();
            }
        } else if (QLayout* nested = item->layout()) {
            // Goes down into nested layouts only. A group box is a widget, so it appears by name
            // and its contents need a row of their own in the test below.
            part = "[" + describe(nested) + "]";
        } else if (QSpacerItem* spacer = item->spacerItem()) {
            // The policies tell the kinds of spacer apart, tested in this order: one that grows
            // sideways is "stretch", one that grows downwards is "vstretch", one of fixed width
            // with a minimum height is "gap". A spacer that fits none of these is written with
            // both sizes, as in "spacer 20x40".
            const QSizePolicy policy = spacer->sizePolicy();
            const QSize size = spacer->sizeHint();
            if (policy.horizontalPolicy() == QSizePolicy::Expanding)
                part = "stretch " + std::to_string(size.width());
            else if (policy.verticalPolicy() == QSizePolicy::Expanding)
                part = "vstretch " + std::to_string(size.height());
            else if (policy.verticalPolicy() == QSizePolicy::Minimum)
                part = "gap " + std::to_string(size.width());
            else
                part =
                    "spacer " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        }
        // The blank goes in front of each part except the first, so the result has no blank at
        // either end.
        out += (out.empty() ? "" : " ") + part;
    }
    return out;
}

TEST_F(MainWindowFormTest, RowsHoldTheirWidgetsInOrder)
{
    // A row gives the widget that carries the layout and the expected listing. For example,
    // IdGroupBox holds two nested rows, each with a quoted caption, the value label by name and a
    // stretch of width 40. Sizes in the listing are the spacers' size hints, not their size on
    // screen.
    const std::vector<std::pair<QWidget*, const char*>> rows{
        {form.ConnectTab, "groupBox_38 [IdGroupBox gap 40 InstrumentModeGroupBox stretch 40] "
                          "'Log' EventLog"},
        {form.groupBox_38, "DiscoverButton gap 44 InstrumentComboBox 'Device' gap 40 OpenButton "
                           "CloseButton stretch 54"},
        {form.IdGroupBox,
         "['Model:' ModelLabel stretch 40] ['Firmware:' FirmwareLabel stretch 40]"},
        {form.ConfigureTab, "[ControlTab stretch 40] [DisplayGroupBox stretch 28] vstretch 44 "
                            "ConfigureProgressBar"},
        {form.ReferenceTab, "ReferenceSubTab vstretch 40"},
        {form.PrimaryReferenceTab,
         "[groupBox_14 groupBox_15 [groupBox_16 groupBox_18] stretch 40]"},
        {form.groupBox_14, "ReferenceSourceComboBox vstretch 50"},
        {form.groupBox_15, "['-180°' stretch 18 ReferencePhaseSpinBox stretch 40 '+180°'] "
                           "ReferencePhaseSlider [stretch 40 ReferencePhase90Button "
                           "ReferencePhaseAutoButton stretch 40]"},
        {form.VirtualReferenceTab,
         "[[groupBox_32 vstretch 22] [vstretch 40 groupBox_35 vstretch 40] stretch 40]"},
        {form.groupBox_32, "[groupBox_33 groupBox_34] [stretch 40 VirtualSeekButton "
                           "VirtualStopButton stretch 40]"},
        {form.groupBox_33, "ReferenceVirtualStartFreqEdit 'Hz'"},
        {form.groupBox_34, "ReferenceVirtualStopFreqEdit 'Hz'"},
        {form.InputTab, "[groupBox_5 groupBox_3 groupBox_4 groupBox_2 stretch 40] [groupBox_6 "
                        "groupBox_7 groupBox_8 InputAutoMeasureButton gap 40] vstretch 40"},
        {form.groupBox_2, "InputSensitivityComboBox InputAutoSensitivityButton"},
        {form.groupBox_8, "InputAcGainComboBox InputAutoAcGainCheckBox"},
        {form.FiltersTab, "[groupBox_11 groupBox_12 groupBox_13 stretch 40] vstretch 154"},
        {form.OutputTab, "OutputSubTab vstretch 42"},
        {form.OutputPrimaryTab,
         "OutputDemodulatorGroupBox [RearAnalogGroupBox vstretch 40] stretch 40"},
        {form.OutputDemodulatorGroupBox,
         "[SlopeGroupBox TimeConstantGroupBox FastGroupBox] OffsetsGroupBox"},
        {form.SlopeGroupBox, "OutputSlopeComboBox vstretch 40"},
        {form.TimeConstantGroupBox,
         "OutputTimeConstantComboBox OutputSynchronousCheckBox spacer 20x40"},
        {form.FastGroupBox, "OutputFastComboBox vstretch 40"},
        {form.OffsetsGroupBox, "[[OutputXOffsetCheckBox OutputXOffsetEdit '%'] "
                               "[OutputYOffsetCheckBox OutputYOffsetEdit '%']] "
                               "[OutputAutoOffsetButton stretch 58]"},
        {form.RearAnalogGroupBox, "groupBox_26 groupBox_27"},
        {form.OutputEquationsTab, "[groupBox_30 groupBox_31] stretch 40"},
        {form.groupBox_30, "[['C1' Equation1C1Edit] ['C2' Equation1C2Edit]] "
                           "[['(' Equation1AComboBox Equation1SignComboBox Equation1BComboBox "
                           "')  x' Equation1CComboBox] line [stretch 40 Equation1DComboBox "
                           "stretch 40]] Equation1ApplyButton"},
        {form.groupBox_31, "[['C1' Equation2C1Edit] ['C2' Equation2C2Edit]] "
                           "[['(' Equation2AComboBox Equation2SignComboBox Equation2BComboBox "
                           "')  x' Equation2CComboBox] line_2 [stretch 40 Equation2DComboBox "
                           "stretch 40]] Equation2ApplyButton"},
    };
    for (const auto& [w, expected] : rows) {
        // describe() uses the layout without a check, so a widget that has none must stop the test
        // here.
        ASSERT_NE(w->layout(), nullptr) << w->objectName().toStdString();
        EXPECT_EQ(describe(w->layout()), expected) << w->objectName().toStdString();
    }
}

TEST_F(MainWindowFormTest, StartTextsAndStates)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tivane"));
    EXPECT_EQ(window.font().pointSize(), 8);
    EXPECT_EQ(form.ModelLabel->text(), QStringLiteral("Unknown"));
    EXPECT_EQ(form.FirmwareLabel->text(), QStringLiteral("Unknown"));
    EXPECT_TRUE(form.EventLog->isReadOnly());
    // Read-only keeps the user from typing, but append() from code still works, which the log
    // depends on.
    form.EventLog->append(QStringLiteral("Instrument disconnected."));
    EXPECT_EQ(form.EventLog->toPlainText(), QStringLiteral("Instrument disconnected."));
    // Although named Lcd, this is a text field, so readings are put in as strings. It starts
    // empty, unlike the labels further down that start with "0".
    EXPECT_TRUE(form.Display1Lcd->isReadOnly());
    EXPECT_TRUE(form.Display1Lcd->text().isEmpty());
    EXPECT_TRUE(form.DisplayGroupBox->isCheckable() && form.DisplayGroupBox->isChecked());
    EXPECT_TRUE(form.PlotGroupBox->isCheckable() && form.PlotGroupBox->isChecked());
    // The texts are compared, not the numbers, so "0" here and "0.0" in the next group are
    // different start values.
    for (const char* name : {"OutputXOffsetEdit", "OutputYOffsetEdit", "Equation1C1Edit",
                             "Equation1C2Edit", "Equation2C1Edit", "Equation2C2Edit"})
        EXPECT_EQ(widget<QLineEdit>(name)->text(), QStringLiteral("0")) << name;
    for (const char* name : {"AuxDac1Edit", "AuxDac2Edit", "AuxDac3Edit", "AuxDac4Edit",
                             "DualOutputXOffsetEdit", "DualOutputYOffsetEdit"})
        EXPECT_EQ(widget<QLineEdit>(name)->text(), QStringLiteral("0.0")) << name;
    for (QLineEdit* edit : {form.OscillatorAmplitudeEdit, form.SweepFreqStartEdit,
                            form.SweepStepRateEdit, form.AuxAdc3IntegrationTimeEdit, form.KstEdit,
                            form.ExperimentEdit, form.ReferenceVirtualStartFreqEdit})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().data();
    // With neither validator nor input mask, the fields accept any text, letters or nothing at
    // all. Code that reads a number from them has to handle input that is not one.
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (qobject_cast<QAbstractSpinBox*>(edit->parent()))
            continue; // a spin box's own editor
        EXPECT_EQ(edit->validator(), nullptr);
        EXPECT_TRUE(edit->inputMask().isEmpty());
    }
    // The two checked group boxes above do not conflict with this: the check mark of a QGroupBox
    // is drawn by the box itself and is not a QCheckBox child.
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        EXPECT_FALSE(box->isChecked()) << box->objectName().data();
    for (QLabel* value :
         {form.XLabel, form.PhaseLabel, form.YLabel, form.Adc1Label, form.NoiseBandwidthLabel,
          form.Adc2Label, form.RefFreqLabel, form.Adc3Label, form.OscFreqLabel, form.OscAmplLabel})
        EXPECT_EQ(value->text(), QStringLiteral("0"));
    // U+03D5 is the phi symbol. The Greek letter phi, U+03C6, looks much the same but would not be
    // equal, hence the character is given by its code.
    EXPECT_EQ(form.label_89->text(), QString(QChar(0x03D5)));
}

// Tool tips whose blanks, line feeds and signs are part of the text.
TEST_F(MainWindowFormTest, TipsKeepBlanksAndSigns)
{
    // Compared character by character, so trailing and double blanks count: the tip for equation 1
    // ends with a full stop and two blanks, the one for equation 2 with neither.
    const std::vector<std::pair<QWidget*, const char*>> tips{
        {form.ConnectTab, "Connect to instrument through NI/Keysight VISA layer.  "},
        {form.OpenButton, "Open specified instrument.    Must be 726x -compatible.  "},
        {form.CloseButton, "Close instrument.  "},
        {form.RefModeComboBox,
         "Select reference mode.  Typically single-reference for most experiments.  "},
        {form.InputDeviceComboBox, "Bipolar device, 10 kΩ, 2 nV/√Hz or FET, 10 MΩ , 5 nV/√Hz"},
        {form.OutputTimeConstantComboBox, "Time constant of low-pass filters.  "},
        {form.OutputSynchronousCheckBox,
         "When enabled and in external reference mode, the instrument's OSC OUT connector\n"
         "functions as a demodulator monitor of the X channel demodulation function."},
        {form.groupBox_30, "Specify formula for equation 1.  "},
        {form.groupBox_31, "Specify formula for equation 2"},
        {form.DualReferencePhaseAutoButton, "Automatically determine optimal phase2 "},
        {form.CaptureSweepCheckBox,
         "Enable oscillator sweeping during experiment.  Setup on Oscillator | Sweep tab.  "},
        {form.BrowseKstButton, "Browse to location of KST plot executable. "},
        {form.CaptureRefOscCheckBox, "Enable capture of Referemce frequency data"},
    };
    for (const auto& [w, text] : tips)
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(text)) << w->objectName().data();
    EXPECT_EQ(form.ReferencePhaseSlider->statusTip(), QStringLiteral("Course phase adjustment"));
    // The status tip appears in the status bar and is separate from the tool tip.
    // SweepStepComboBox has the same text in both, while SweepFreqRadixComboBox leaves the status
    // tip empty.
    EXPECT_EQ(form.SweepStepComboBox->statusTip(), form.SweepStepComboBox->toolTip());
    EXPECT_TRUE(form.SweepFreqRadixComboBox->statusTip().isEmpty());
}

TEST_F(MainWindowFormTest, ChannelGridLeavesColumnSevenEmpty)
{
    // The cast gives null if the group box has no layout or one of another kind, and the test then
    // stops before using it.
    auto* grid = qobject_cast<QGridLayout*>(form.SourcesGroupBox->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 2);
    // Columns are numbered 0 to 9. The empty column 7 still counts, since the grid reaches as far
    // as its last used column.
    EXPECT_EQ(grid->columnCount(), 10);
    const std::map<std::pair<int, int>, QCheckBox*> cells{
        {{0, 0}, form.CaptureXCheckBox},      {{0, 6}, form.CaptureAdc3CheckBox},
        {{0, 8}, form.CaptureDac1CheckBox},   {{0, 9}, form.CaptureDac2CheckBox},
        {{1, 4}, form.CaptureRefOscCheckBox}, {{1, 6}, form.CaptureY2CheckBox},
        {{1, 8}, form.CaptureMag2CheckBox},   {{1, 9}, form.CapturePhase2CheckBox}};
    for (const auto& [cell, box] : cells) {
        QLayoutItem* item = grid->itemAtPosition(cell.first, cell.second);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->widget(), box);
    }
    // itemAtPosition() gives null for a cell with nothing in it, not even a spacer.
    EXPECT_EQ(grid->itemAtPosition(0, 7), nullptr);
    EXPECT_EQ(grid->itemAtPosition(1, 7), nullptr);
    // Two rows of ten columns make 20 cells; less the two empty ones in column 7, that leaves 18,
    // one for each check box.
    EXPECT_EQ(form.SourcesGroupBox->findChildren<QCheckBox*>().size(), 18);
}

// Spacing 6 everywhere; margins 11 on a layout installed on a page or group box, none on a
// nested one; the summary's layout alone has top and bottom margins of 1.
TEST_F(MainWindowFormTest, LayoutsFollowTheFormRules)
{
    int checked = 0;
    for (QLayout* layout : window.findChildren<QLayout*>()) {
        const QString name = layout->objectName();
        if (!name.startsWith(QLatin1String("verticalLayout")) &&
            !name.startsWith(QLatin1String("horizontalLayout")) &&
            !name.startsWith(QLatin1String("gridLayout")))
            continue; // Qt's own layouts (main window, status bar)
        ++checked;
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            // A grid has two spacings, and its spacing() gives a usable number only when both are
            // equal, so each is asked for by itself.
            EXPECT_EQ(grid->horizontalSpacing(), 6);
            EXPECT_EQ(grid->verticalSpacing(), 6);
        } else {
            EXPECT_EQ(layout->spacing(), 6) << name.toStdString();
        }
        const QMargins m = layout->contentsMargins();
        // The parent of an installed layout is the widget it sits on. A nested layout has the
        // outer layout as its parent, while parentWidget() still climbs to the widget, so the two
        // differ only for nested ones.
        if (layout->parent() != layout->parentWidget()) {
            EXPECT_EQ(m, QMargins(0, 0, 0, 0)) << name.toStdString(); // nested
        } else if (layout == form.SummaryGroupBox->layout()) {
            EXPECT_EQ(m.top(), 1);
            EXPECT_EQ(m.bottom(), 1);
        } else {
            EXPECT_EQ(m, QMargins(11, 11, 11, 11)) << name.toStdString();
        }
    }
    // Without this the test would also pass if no layout name matched the prefixes and nothing had
    // been checked.
    EXPECT_GT(checked, 0);
}

TEST_F(MainWindowFormTest, PollGroupDisablesItsWidgetsWhenUnchecked)
{
    // Unchecking a checkable group box disables its children, and checking it enables them again.
    // isEnabled() reports the resulting state, so the form needs no extra code for this.
    form.DisplayGroupBox->setChecked(false);
    EXPECT_FALSE(form.Display1ComboBox->isEnabled());
    EXPECT_FALSE(form.XLabel->isEnabled());
    form.DisplayGroupBox->setChecked(true);
    EXPECT_TRUE(form.Display1ComboBox->isEnabled());
}

// Records what the form asks to translate.
class RecordingTranslator : public QTranslator
{
public:
    // Called by Qt for each text looked up while the translator is installed. The function is
    // const, which is why the two sets it fills are mutable.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // Contexts that begin with Q are left out of this set only; their source texts are still
        // recorded below.
        if (context[0] != 'Q') // Qt's own widgets translate in their class names
            contexts.insert(context);
        sources.insert(QString::fromUtf8(source));
        // A null string means "no translation here", so Qt goes on to the source text and the form
        // shows its normal wording.
        return QString();
    }
    // The base class would call itself empty, as no translation file is loaded.
    // installTranslator() looks at this before it announces a language change.
    bool isEmpty() const override { return false; }
    mutable std::set<std::string> contexts;
    mutable std::set<QString> sources;
};

TEST(MainWindowFormTexts, EveryTextGoesThroughTranslateInTheWindowContext)
{
    // The translator must be in place before setupUi() runs. The fixture would have built the form
    // already, so this is a plain TEST with a window of its own.
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // A plain QMainWindow will do, since no slots are needed. It also shows that the context
    // "MainWindow" comes from the form and not from the class of the window passed in.
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    // Recording ends here, so texts looked up by the checks or during clean-up do not get into the
    // sets.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(translator.contexts, std::set<std::string>{"MainWindow"});
    // These are samples from different places: window title, list item, tab title, button and
    // label, including texts with double blanks and special characters. Each set holds a text
    // once, so 1 simply means it was asked for, however often.
    for (const char* text : {"Tivane", "Complete Set", "Experiment", "+90°", ")  x", "ϕ"})
        EXPECT_EQ(translator.sources.count(QString::fromUtf8(text)), 1u) << text;
}

// Every special character of the form's texts has a glyph in an installed font.
TEST_F(MainWindowFormTest, SpecialCharactersHaveGlyphs)
{
    const QFontDatabase database;
    for (char32_t c : {U'μ', U'ϕ', U'Ω', U'√', U'°', U'×'}) {
        // The window's own font is tried first, then the installed families one by one until one
        // has the character. Qt can borrow a glyph from another font, so it does not matter which
        // family has it.
        bool found = QFontMetrics(window.font()).inFontUcs4(c);
        for (const QString& family : database.families()) {
            if (found)
                break;
            found = QFontMetrics(QFont(family)).inFontUcs4(c);
        }
        // Checked once per character after the search, so every character without a glyph is
        // reported. The cast prints the code as a decimal number, for example 176 for the degree
        // sign.
        EXPECT_TRUE(found) << static_cast<unsigned>(c);
    }
}

} // namespace

} // namespace test_mainwindow

#include "test_mainwindow.moc"
