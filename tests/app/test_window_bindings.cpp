// The window's widget-to-setting bindings, live readings and configuration files on the
// offscreen platform: settings reach their widgets at start-up and come back from them at
// shut-down, a poll fills the displays, and File > Load / Save against the simulator.
#include "AppTestSupport.h"
#include "app/FieldRules.h"
#include "app/MainWindow.h"
#include "app/forms/MainWindowForm.h"

#include "framework/core/NumberText.h"

#include <QLabel>
#include <QProgressDialog>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace test_window_bindings {

using AppTest::ListedAmplifier;
using AppTest::ModalCloser;
using AppTest::WaitFor;
using AppTest::Workspace;

namespace {

// Fixture for windows that start with no amplifier listed. The window is declared last, so it is
// destroyed first: its shut-down store still finds the settings file of the workspace, and a box
// raised meanwhile still meets the closer.
class BindingTest : public ::testing::Test
{
protected:
    // The new window is constructed before the assignment destroys an old one. A test that
    // restarts therefore calls window.reset() first, so that the old window's store is in the file
    // before the new one reads it.
    void Build() { window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile()); }
    /// Builds with no amplifier listed and waits for the "nothing found" box to pass.
    void BuildOffline()
    {
        Build();
        // The closer notes each box it passes in `seen`, so a filled list is the sign that the
        // discovery has ended. A failed assertion here leaves this helper only, not the test that
        // called it.
        ASSERT_TRUE(WaitFor([&] { return !closer.seen.empty(); }));
    }

    Workspace workspace;
    ModalCloser closer;
    std::unique_ptr<MainWindow> window;
};

TEST_F(BindingTest, SettingsReachTheirWidgetsAndSurviveARestartThroughThem)
{
    // The file has to be in place before the window is built, because its values are taken up
    // during the start. Edits are compared as text below, so each number must be shown exactly as
    // written here, 0.005 and not 0.0050.
    workspace.WriteSettings("Mask=2\nPoll=0\nAmplitude=0.005\nVirtualStartFrequency=998\n"
                            "SweepAmplitudeStep=0.2\nExpName=Run7\nExpIndex=12\n"
                            "CaptureRecordLength=300\nOutputAmpFastYMag=1\nBacklight=0\n"
                            "LineFilter50Hz=1\nKst=/opt/plot/kst2.exe\n");
    BuildOffline();
    MainWindowForm* f = window->form.get();
    EXPECT_FALSE(f->DisplayGroupBox->isChecked());
    EXPECT_EQ(f->OscillatorAmplitudeEdit->text().toStdString(), "0.005");
    EXPECT_EQ(f->ReferenceVirtualStartFreqEdit->text().toStdString(), "998");
    EXPECT_EQ(f->SweepAmplStepEdit->text().toStdString(), "0.2");
    EXPECT_EQ(f->ExperimentEdit->text().toStdString(), "Run7");
    EXPECT_EQ(f->ExperimentIndexSpinBox->value(), 12);
    EXPECT_EQ(f->CaptureRecordLengthEdit->text().toStdString(), "300");
    // A setting of 0 or 1 appears as the index of a two-item box: OutputAmpFastYMag=1 selects the
    // second item, as LineFilter50Hz=1 does further down.
    EXPECT_EQ(f->OutputFastComboBox->currentIndex(), 1);
    EXPECT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
    EXPECT_FALSE(f->BacklightCheckBox->isChecked());
    EXPECT_EQ(f->FiltersCenterComboBox->currentIndex(), 1);
    EXPECT_EQ(f->KstEdit->text().toStdString(), "/opt/plot/kst2.exe");

    // One widget of each kind changed as a user would (no slot of these runs on the set).
    f->DisplayGroupBox->setChecked(true);
    // setText and the other setters do not emit editingFinished, so these edits reach the settings
    // only when the store reads the widgets.
    f->OscillatorAmplitudeEdit->setText("0.0025");
    f->Equation1C1Edit->setText("31");
    f->Equation2C2Edit->setText("010"); // decimal
    f->ExperimentEdit->setText("Run8");
    f->ExperimentIndexSpinBox->setValue(13);
    f->AuxD3CheckBox->setChecked(true);
    f->CaptureDac2CheckBox->setChecked(true);
    f->OutputXOffsetCheckBox->setChecked(true);
    f->DualOutputYOffsetEdit->setText("12.5");
    f->Equation1SignComboBox->setCurrentIndex(1);
    f->ReferencePhaseSpinBox->setValue(45.5);
    // Destroying the window is what writes the widgets' values to the file, so this comes before
    // ReadSettings. It leaves `f` dangling until it is fetched again from the second window.
    window.reset();

    const std::string written = workspace.ReadSettings();
    // Widget names count from 1 and keys from 0: Equation1C1Edit is stored as Eq0_C1, and
    // Equation2C2Edit, typed as "010", as Eq1_C2=10. The widget of the second Y offset is the one
    // with the Dual prefix.
    for (const char* line : {"ExpName=Run8", "ExpIndex=13", "Eq0_C1=31", "Eq1_C2=10",
                             "Kst=/opt/plot/kst2.exe", "YOffset1Percent=12.5"})
        EXPECT_NE(written.find(line), std::string::npos) << line;

    BuildOffline();
    f = window->form.get();
    // A reference into the new window's io object, good only as long as this window lives.
    const ApplicationSettings& s = window->io->settings;
    EXPECT_TRUE(s.Poll);
    EXPECT_FLOAT_EQ(s.Amplitude, 0.0025f);
    EXPECT_EQ(f->OscillatorAmplitudeEdit->text().toStdString(), "0.0025");
    EXPECT_EQ(s.Equation[0].C1, 31);
    EXPECT_EQ(f->Equation1C1Edit->text().toStdString(), "31");
    // The typed "010" has gone through the file as decimal 10. Read as octal, it would have come
    // back as 8.
    EXPECT_EQ(s.Equation[1].C2, 10);
    EXPECT_EQ(f->ExperimentEdit->text().toStdString(), "Run8");
    EXPECT_EQ(f->ExperimentIndexSpinBox->value(), 13);
    // The numbering differs between the groups: AuxD3CheckBox belongs to Digital[3], counted from
    // 0, whereas CaptureDac2CheckBox below belongs to CaptureDac[1], counted from 1.
    EXPECT_EQ(s.Digital[3], 1);
    EXPECT_TRUE(f->AuxD3CheckBox->isChecked());
    EXPECT_EQ(s.CaptureDac[1], 1);
    EXPECT_TRUE(f->OutputXOffsetCheckBox->isChecked());
    EXPECT_FLOAT_EQ(s.YOffset[1].Percent, 12.5f);
    // The second item of the sign box, index 1, stands for true in the setting; the box is then
    // restored from that truth value.
    EXPECT_TRUE(s.Equation[0].Sign);
    EXPECT_EQ(f->Equation1SignComboBox->currentIndex(), 1);
    EXPECT_FLOAT_EQ(s.ReferencePhase[0], 45.5f);
    EXPECT_DOUBLE_EQ(f->ReferencePhaseSpinBox->value(), 45.5);
}

// Without an instrument the sensitivity list still has to be filled before the stored index is
// set, since a combo box cannot select an item it does not have. Were the selection lost at
// start-up, the store at shut-down would overwrite the user's values.
TEST_F(BindingTest, StoredSensitivitiesShowAndSurviveARunWithoutAnInstrument)
{
    workspace.WriteSettings("Mask=2\nCurrentMode=2\n[Sensitivity]\nSensitivityField0=20\n"
                            "SensitivityField1=7\n");
    BuildOffline();
    MainWindowForm* f = window->form.get();
    // The list has 27 items with "n/a" at index 0, so the last valid index is 26. The stored 20
    // and 7 are used as indexes directly, with no shift.
    EXPECT_EQ(f->InputSensitivityComboBox->count(), 27);
    EXPECT_EQ(f->InputSensitivityComboBox->itemText(0).toStdString(), "n/a");
    EXPECT_EQ(f->InputSensitivityComboBox->currentIndex(), 20);
    EXPECT_EQ(f->DualInputSensitivityComboBox->currentIndex(), 7);
    // Nothing was touched in this run, so the store must write back exactly the two values that
    // were read.
    window.reset();
    const std::string written = workspace.ReadSettings();
    for (const char* line : {"SensitivityField0=20", "SensitivityField1=7"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
}

TEST_F(BindingTest, WhatAWidgetCannotHoldIsStoredAsTheWidgetShowsIt)
{
    // An index the box does not hold is refused by the read: the box shows the default.
    workspace.WriteSettings("Mask=2\nOutputAmpFastYMag=7\n[Digital]\nDigitalField2=2\n");
    BuildOffline();
    MainWindowForm* f = window->form.get();
    // A stored 2 is not zero and so checks the box. A check box can give back only 0 or 1, which
    // is why the second start below finds 1.
    EXPECT_TRUE(f->AuxD2CheckBox->isChecked());
    EXPECT_EQ(f->OutputFastComboBox->currentIndex(), 0);
    // The first window stores what its widgets show. The settings are examined only after a second
    // start, so the values checked have passed through the widgets and the file.
    window.reset();
    BuildOffline();
    const ApplicationSettings& s = window->io->settings;
    EXPECT_EQ(s.Digital[2], 1);
    EXPECT_EQ(s.OutputAmpFastYMag, 0);
}

TEST_F(BindingTest, AStoreTakesAFieldOnlyAsTheWholeNumberItShows)
{
    // Three of the fields get a known value to fall back on. Frequency is not in the file, so the
    // 1000 kept for it below is the value the program starts with.
    workspace.WriteSettings("Mask=2\nSweepStepRate=0.25\nEq0_C1=5\nCaptureRecordInterval=40\n");
    BuildOffline();
    MainWindowForm* f = window->form.get();
    // Left as typed, with no slot run: the store at shut-down reads them.
    const struct
    {
        // One row for each field: the widget, the text typed into it, the line the settings file
        // must then hold, and the log message expected for a refusal.
        QLineEdit* edit;
        const char* text;
        const char* written;
        const char* refusal; // null when taken
    } fields[] = {
        {f->SweepStepRateEdit, "fast", "SweepStepRate=0.25",
         "Sweep step rate: \"fast\" is not a number; kept 0.25."},
        {f->Equation1C1Edit, "0x1F", "Eq0_C1=5",
         "Equation constant: \"0x1F\" is hexadecimal: only decimal numbers are taken; kept 5."},
        {f->CaptureRecordIntervalEdit, "1e3", "CaptureRecordInterval=40",
         "Capture interval: \"1e3\" is not a whole number in digits (1000); kept 40."},
        {f->CaptureRecordLengthEdit, "010", "CaptureRecordLength=10", nullptr},
        {f->OscillatorFrequencyEdit, "2,5", "Frequency=1000",
         "Oscillator frequency: \"2,5\" has a comma: the decimal sign is a point (2.5); kept "
         "1000."},
    };
    // All texts are put in before the single store, which shows that one refused field does not
    // keep the others from being taken.
    for (const auto& field : fields)
        field.edit->setText(QString::fromUtf8(field.text));
    // Called directly so that the log and the corrected widgets can be examined while the window
    // still exists. The shut-down store then runs over fields that already show the kept values.
    window->storeControls();
    const QString log = f->EventLog->toPlainText();
    for (const auto& field : fields) {
        SCOPED_TRACE(field.text);
        if (field.refusal != nullptr) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(field.refusal)));
            // A refused text is replaced by the kept value, so "fast" gives way to 0.25. An
            // accepted one stays as typed: the field still shows "010" although 10 is stored.
            EXPECT_NE(field.edit->text().toStdString(), field.text); // shows what is kept
        } else {
            EXPECT_EQ(field.edit->text().toStdString(), field.text);
        }
    }
    window.reset();
    const std::string written = workspace.ReadSettings();
    // The line breaks on both sides make this a match of the whole line. Without them "Eq0_C1=5"
    // would also be found in "Eq0_C1=50".
    for (const auto& field : fields)
        EXPECT_NE(written.find(std::string("\n") + field.written + "\n"), std::string::npos)
            << field.written;
}

// Checks both directions. The first loop goes from the boxes of the field table to the registered
// settings, the second from the registered settings back to the boxes, so an index setting added
// without a box, or a box whose item count has changed, fails here.
TEST_F(BindingTest, EveryIndexSettingKnowsTheItemsOfItsBox)
{
    BuildOffline();
    const ApplicationSettings& s = window->io->settings;
    // Every combo box of the field table against its setting's registration.
    std::vector<std::string> shown;
    for (const FrontPanelField& field : window->fields) {
        // The cast gives null for a field whose widget is no combo box, and such a field is passed
        // over.
        const auto* box = qobject_cast<const QComboBox*>(field.widget);
        if (box == nullptr)
            continue;
        // The field table holds the address of its setting and KeyOf turns that into the key in
        // the file. An empty key would mean a bound setting that is not registered under a name,
        // and the checks below need one.
        const std::string key = s.KeyOf(field.setting.address);
        SCOPED_TRACE(field.label);
        ASSERT_FALSE(key.empty());
        if (field.setting.type == SettingRef::Bool) {
            // A truth value is its box's index: the first item or any other.
            EXPECT_EQ(s.IndexCount(key), -1) << key;
            EXPECT_EQ(box->count(), 2) << key;
            continue;
        }
        // For an index setting the registered count is the bound for values read from a file. If
        // it exceeded the box, an index could be accepted that the box cannot show; if it were
        // smaller, valid items would be refused.
        EXPECT_EQ(s.IndexCount(key), box->count()) << key;
        shown.push_back(key);
    }
    // And every index setting has its box.
    Vyr::IniMemory keys;
    // Saving into memory lists every key the store writes. The call names the base class, so that
    // class's Save runs even where a derived class has one of its own.
    window->io->settings.Vyr::IniSettingsStore::Save(keys);
    std::size_t indexes = 0;
    for (const auto& section : keys.Sections())
        for (const auto& entry : section.second)
            if (s.IndexCount(entry.first) > 0) {
                ++indexes;
                EXPECT_NE(std::find(shown.begin(), shown.end(), entry.first), shown.end())
                    << entry.first;
            }
    // Each index key was found among the boxes. Equal totals add that no setting is bound to two
    // boxes and that no box has a key missing from the saved ones.
    EXPECT_EQ(indexes, shown.size());
}

// The two sides are compared as pointers: typing into a field and loading its key from a file must
// use the very same rule object, so their limits and messages cannot drift apart.
TEST_F(BindingTest, EveryNumericFieldIsCheckedByItsRuleInALoadedFileToo)
{
    BuildOffline();
    std::size_t numeric = 0;
    for (const FrontPanelField& field : window->fields) {
        // Fields without a rule, such as check boxes or free text, have nothing to compare.
        if (field.rule == nullptr)
            continue;
        ++numeric;
        const std::string key = window->io->settings.KeyOf(field.setting.address);
        EXPECT_EQ(FieldRules::ForKey(key), field.rule) << field.label << " (" << key << ")";
    }
    // Keeps the test from passing on an empty table, where the loop would have checked nothing.
    EXPECT_GT(numeric, 0u);
}

TEST_F(BindingTest, TheAdcChannelBoxesAreKeptLikeEveryOtherChannelsBox)
{
    // Only the middle channel is set. Key number 1 belongs to CaptureAdc2CheckBox, so a shift by
    // one between keys and widgets would show in one of its neighbours.
    workspace.WriteSettings("Mask=2\n[CaptureAdc]\nCaptureAdcField1=1\n");
    BuildOffline();
    MainWindowForm* f = window->form.get();
    EXPECT_FALSE(f->CaptureAdc1CheckBox->isChecked());
    EXPECT_TRUE(f->CaptureAdc2CheckBox->isChecked());
    EXPECT_FALSE(f->CaptureAdc3CheckBox->isChecked());
    f->CaptureAdc1CheckBox->setChecked(true);
    f->CaptureAdc2CheckBox->setChecked(false);
    // A saved configuration holds them, and a loaded one gives them back.
    const std::string saved = workspace.PathOf("Channels.ini");
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, saved));
    // Boxes 1 and 3 are moved away from what was saved, so the load must switch one on and the
    // other off. Box 2 stays off as saved.
    f->CaptureAdc1CheckBox->setChecked(false);
    f->CaptureAdc3CheckBox->setChecked(true);
    window->loadConfiguration(saved);
    EXPECT_TRUE(f->CaptureAdc1CheckBox->isChecked());
    EXPECT_FALSE(f->CaptureAdc2CheckBox->isChecked());
    EXPECT_FALSE(f->CaptureAdc3CheckBox->isChecked());
    // The final state is on, off, on: the opposite of the starting file in all three channels, so
    // a value merely left over from it cannot pass.
    f->CaptureAdc3CheckBox->setChecked(true);
    window.reset();
    const std::string written = workspace.ReadSettings();
    for (const char* line :
         {"\nCaptureAdcField0=1\n", "\nCaptureAdcField1=0\n", "\nCaptureAdcField2=1\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
}

TEST_F(BindingTest, JunkInALoadedFileIsDroppedSaidOnceAndSpreadsNowhere)
{
    BuildOffline();
    const std::string file = workspace.PathOf("Junk.ini");
    std::ofstream(file) << "ExpName=Loaded\nno equals sign\nUnknownKey=1\n[Weird\n"
                        << std::string("\x7f\x80garbage\n", 10)
                        << "CaptureRecordMode=9\nReferenceMode=7\n"
                           "[Sensitivity]\nSensitivityField0=999\n";
    window->loadConfiguration(file);
    // Split into lines so that count() compares whole entries. A result of 1 then means that the
    // message appears, and is not repeated.
    const QStringList log = window->form->EventLog->toPlainText().split('\n');
    // Each message names the file first, then the line or key and what was done. Dropped lines go
    // by their number, refused values by their key with the range and the value kept; 0 to 26
    // matches the 27 items of the sensitivity box.
    for (const std::string why : {"line 2 \"no equals sign\" is no setting (key=value); dropped.",
                                  "line 3 \"UnknownKey=1\" is no setting of this program; dropped.",
                                  "line 4 \"[Weird\" is no section header (no \"]\"); dropped.",
                                  "line 5 holds bytes that are no text; dropped.",
                                  "CaptureRecordMode: 9 is outside 0 to 3; kept 0.",
                                  "ReferenceMode: 7 is outside 0 to 2; kept 0.",
                                  "SensitivityField0: 999 is outside 0 to 26; kept 26."})
        EXPECT_EQ(log.count(QString::fromStdString(file + ": " + why)), 1) << why;
    {
        // The lock covers just these reads and ends with the block, before the window works with
        // the settings again.
        const auto guard = window->io->settings.Lock();
        EXPECT_EQ(window->io->settings.ExpName, "Loaded");
        EXPECT_EQ(window->io->settings.CaptureRecordMode, 0);
        EXPECT_EQ(window->io->settings.ReferenceMode, 0);
    }
    EXPECT_EQ(window->form->CaptureRecordModeComboBox->currentIndex(), 0);
    const std::string saved = workspace.PathOf("Config.ini");
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, saved));
    window.reset();
    // Two files come from the same settings, the configuration saved on request and the settings
    // file written at shut-down. Neither may carry anything of the junk onward.
    for (const std::string& path : {saved, workspace.SettingsFile()}) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        // The last two entries look for the refused values themselves. The line break in "=9\n"
        // restricts it to a value that is exactly 9, so a longer number beginning with 9 does not
        // count.
        for (const char* junk : {"no equals", "UnknownKey", "Weird", "garbage", "=999", "=9\n"})
            EXPECT_EQ(text.find(junk), std::string::npos) << path << ": " << junk;
        EXPECT_NE(text.find("\nExpName=Loaded\n"), std::string::npos) << path;
    }
}

// Fixture for windows that find the simulated amplifier. `lia` is built from `workspace` and so
// must be declared after it; the window comes last, so it closes while the simulator is still
// there.
class LiveWindowTest : public ::testing::Test
{
protected:
    void Build() { window = std::make_unique<MainWindow>(nullptr, workspace.SettingsFile()); }
    /// Opened by the start-up discovery, and the state read (the window then shows the
    /// Configure page).
    void BuildOpened()
    {
        // Stops at once when the simulator did not start, where the wait below would otherwise run
        // to its time limit and hide the cause.
        ASSERT_TRUE(lia.started);
        Build();
        // The model label turns to "7265" once the instrument has been read; tests compare widgets
        // with the simulator only after this.
        ASSERT_TRUE(WaitFor([&] { return window->form->ModelLabel->text() == "7265"; }));
    }

    Workspace workspace;
    ListedAmplifier lia{workspace};
    std::unique_ptr<MainWindow> window;
};

TEST_F(LiveWindowTest, APollFillsTheTwoDisplaysAndTheSummary)
{
    // The simulator holds whole numbers of small units: 777000 thousandths are shown as "777.0 Hz"
    // and 250000 millionths as "250.0 mV". They are set before the window is built, so its first
    // reading already sees them.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.oscFrequencyMilli = 777000;
        s.oscAmplitudeMicro = 250000;
    });
    BuildOpened();
    MainWindowForm* f = window->form.get();
    ASSERT_TRUE(WaitFor([&] { return f->OscFreqLabel->text() == "777.0 Hz"; }));
    EXPECT_EQ(f->OscAmplLabel->text().toStdString(), "250.0 mV");
    EXPECT_TRUE(f->Adc3Label->text().endsWith(" Cnts"));
    EXPECT_TRUE(f->PhaseLabel->text().endsWith(QString::fromUtf8("\u00b0")));
    // The labels are compared with the readings kept in the settings, and X passes through the
    // same formatter, so the test needs no fixed measured value.
    const ApplicationSettings::PollReadings r = window->io->settings.Readings();
    EXPECT_EQ(f->Display1Lcd->text().toStdString(), r.DisplayText[0]);
    EXPECT_EQ(f->XLabel->text().toStdString(),
              Vyr::FormatEngineering(r.MeasuredX, 3, false, "%", " "));

    // A new quantity is taken up by the poll after the next one; the window's slots for
    // the two boxes are connected by name and do nothing themselves.
    for (const char* slot : {"on_Display1ComboBox_currentIndexChanged(int)",
                             "on_Display2ComboBox_currentIndexChanged(int)"})
        EXPECT_GE(window->metaObject()->indexOfSlot(slot), 0) << slot;
    f->Display1ComboBox->setCurrentIndex(2);
    // Selecting an item must not change the setting at once. It changes later, through the poll,
    // which the wait below allows for.
    EXPECT_NE(window->io->settings.ToDisplay[0], 2);
    ASSERT_TRUE(WaitFor([&] {
        // The lock is taken anew for each try and released between them, so the wait does not hold
        // up whoever writes the setting.
        const auto guard = window->io->settings.Lock();
        return window->io->settings.ToDisplay[0] == 2;
    }));
}

TEST_F(LiveWindowTest, AfterTheStateIsReadEveryControlFollowsTheInstrument)
{
    // Settings the window starts from, unlike the instrument's.
    workspace.WriteSettings("Mask=2\n[Sensitivity]\nSensitivityField0=3\nSensitivityField1=4\n");
    // Each value differs from what the window starts with or has its own scale: phase 45250 is
    // shown as 45.25 with the slider at the whole 45, and X offset 1250 as "12.50". Port 0x05 has
    // bits 0 and 2 set, so D0 and D2 are checked and D1 is not.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.channel[0].sensitivity = 21;
        s.channel[0].timeConstant = 8;
        s.channel[0].phaseMilli = 45250;
        s.channel[0].xOffsetOn = true;
        s.channel[0].xOffset = 1250;
        s.oscAmplitudeMicro = 250000;
        s.oscFrequencyMilli = 777000;
        s.digitalPort = 0x05;
        s.lights = false;
    });
    ModalCloser closer;
    Build();
    MainWindowForm* f = window->form.get();
    // A text no reading could produce, put in before the state is awaited. If the refresh wrote to
    // the second channel's field, it would be gone.
    f->DualOutputXOffsetEdit->setText("untouched");
    ASSERT_TRUE(WaitFor([&] { return f->ModelLabel->text() == "7265"; }));
    EXPECT_EQ(f->MainTab->currentWidget(), f->ConfigureTab);
    EXPECT_EQ(f->InputSensitivityComboBox->count(), 27);
    // The simulator's sensitivity 21 is item 20 here: the instrument's number is one higher than
    // the index. The time constant below has no such shift, 8 is item 8.
    EXPECT_EQ(f->InputSensitivityComboBox->currentIndex(), 20);
    EXPECT_EQ(window->io->settings.Sensitivity[0], 20);
    EXPECT_EQ(f->OutputTimeConstantComboBox->currentIndex(), 8);
    EXPECT_DOUBLE_EQ(f->ReferencePhaseSpinBox->value(), 45.25);
    EXPECT_EQ(f->ReferencePhaseSlider->value(), 45);
    EXPECT_EQ(f->OutputXOffsetEdit->text().toStdString(), "12.50");
    EXPECT_TRUE(f->OutputXOffsetCheckBox->isChecked());
    EXPECT_EQ(f->OscillatorAmplitudeEdit->text().toStdString(), "0.250000");
    EXPECT_EQ(f->OscillatorFrequencyEdit->text().toStdString(), "777.000");
    EXPECT_TRUE(f->AuxD0CheckBox->isChecked());
    EXPECT_FALSE(f->AuxD1CheckBox->isChecked());
    EXPECT_TRUE(f->AuxD2CheckBox->isChecked());
    EXPECT_FALSE(f->BacklightCheckBox->isChecked());
    // Single reference: the second channel's widgets keep what they showed.
    EXPECT_EQ(f->DualOutputXOffsetEdit->text().toStdString(), "untouched");
    // Still the 4 from the settings file, while the first channel's stored 3 gave way to the
    // instrument's value.
    EXPECT_EQ(f->DualInputSensitivityComboBox->currentIndex(), 4);
    // What was read is shown, and none of it is sent back.
    const auto lines = lia.Sim().ReceivedLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "REFP. 45.250"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "SEN 21"), lines.end());

    // A second refresh with the same sensitivity leaves the list as it is.
    f->InputSensitivityComboBox->setItemData(0, QStringLiteral("marker"));
    window->refreshFromInstrument();
    EXPECT_EQ(f->InputSensitivityComboBox->itemData(0).toString().toStdString(), "marker");
}

TEST_F(BindingTest, AFailedSaveIsWarnedAboutAndLoggedWithTheSystemsReason)
{
    BuildOffline();
    // A file where the folder goes denies the write to the superuser too.
    std::ofstream(workspace.PathOf("plain")) << "a file\n";
    // Opening an existing folder for writing fails with EISDIR; this is the third case below.
    ASSERT_EQ(mkdir(workspace.PathOf("Folder.ini").c_str(), 0755), 0);
    // Each case fails in opening the file, for a different reason. The expected message is built
    // with strerror from the same error number, so it follows the system's wording.
    const struct
    {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"no such folder", workspace.PathOf("missing-folder/Setup.ini"), ENOENT},
        {"a file in the folder's place", workspace.PathOf("plain/Setup.ini"), ENOTDIR},
        {"a folder in the file's place", workspace.PathOf("Folder.ini"), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the count of one below means one box for this save alone.
        closer.seen.clear();
        EXPECT_FALSE(AppTest::SaveConfiguration(*window, c.path));
        const std::string text = "Could not write the configuration file " + c.path + ": " +
                                 std::strerror(c.error) + ".";
        ASSERT_EQ(closer.seen.size(), 1u);
        // The closer's entry has a bar before the text, and nothing stands in front of it here.
        EXPECT_EQ(closer.seen[0], "|" + text);
        EXPECT_TRUE(window->form->EventLog->toPlainText().contains(QString::fromStdString(text)));
    }

    // The counter-check: in the same session a path that can be written gives true and raises no
    // box.
    closer.seen.clear();
    EXPECT_TRUE(AppTest::SaveConfiguration(*window, workspace.PathOf("Setup.ini")));
    EXPECT_TRUE(closer.seen.empty());
}

TEST_F(BindingTest, ALoadedFileLeavesThePlottingProgramAloneAndASavedOneStillHoldsIt)
{
    workspace.WriteSettings("Mask=2\nKst=/opt/plot/kst2.exe\nExpName=Before\n");
    BuildOffline();
    const std::string file = workspace.PathOf("Other.ini");
    // ExpName goes with the refused entry to show that just the one key is skipped and the rest of
    // the file is taken.
    std::ofstream(file) << "Kst=/tmp/evil/kst2.exe\nExpName=Loaded\n";
    window->loadConfiguration(file);
    {
        const auto guard = window->io->settings.Lock();
        EXPECT_EQ(window->io->settings.Kst, "/opt/plot/kst2.exe");
        EXPECT_EQ(window->io->settings.ExpName, "Loaded");
    }
    EXPECT_EQ(window->form->KstEdit->text().toStdString(), "/opt/plot/kst2.exe");
    EXPECT_TRUE(window->form->EventLog->toPlainText().contains(QString::fromStdString(
        file + ": Kst: a loaded file does not choose the plotting program; kept "
               "/opt/plot/kst2.exe.")));
    const std::string saved = workspace.PathOf("Saved.ini");
    // Saved after the load, so the file must hold the program kept from the start beside the
    // experiment name that was loaded.
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, saved));
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Kst=/opt/plot/kst2.exe\n"), std::string::npos);
    EXPECT_EQ(text.find("evil"), std::string::npos);
    EXPECT_NE(text.find("ExpName=Loaded\n"), std::string::npos);
}

TEST_F(LiveWindowTest, ALoadedConfigurationReachesTheAmplifierAndTheControlsFollow)
{
    BuildOpened();
    MainWindowForm* f = window->form.get();
    const std::string file = workspace.PathOf("Setup.ini");
    // The file names four settings but three commands go out: there is no separate one for the
    // second channel's time constant. They are sent as TC, FASTMAG, ADC3TIME, which is not the
    // order of the file.
    std::ofstream(file) << "OutputAmpFastYMag=1\nAdc3Time=250\n[TimeConstant]\n"
                           "TimeConstantField0=5\nTimeConstantField1=5\n";
    // Clears what the opening sent, so the lines checked at the end belong to the time after the
    // load.
    lia.Sim().ClearLog();
    window->loadConfiguration(file);
    // loadConfiguration returns while the exchange with the instrument is still going on, with the
    // busy dialog up. Results therefore have to be waited for.
    ASSERT_FALSE(window->busyDialog.isNull());
    EXPECT_EQ(window->busyDialog->labelText().toStdString(), "Loading instrument state...");
    // The waits follow the path of the data: first the simulator takes the value, then the control
    // shows it.
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().channel[0].timeConstant == 5; }));
    ASSERT_TRUE(WaitFor([&] { return f->OutputTimeConstantComboBox->currentIndex() == 5; }));
    ASSERT_TRUE(WaitFor([&] { return f->AuxAdc3IntegrationTimeEdit->text() == "250"; }));
    EXPECT_EQ(f->OutputFastComboBox->currentIndex(), 1);
    EXPECT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
    // What the file names goes out, and nothing else is set.
    EXPECT_EQ(AppTest::SettingLines(lia.Sim().ReceivedLines()),
              (std::vector<std::string>{"TC 5", "FASTMAG 1", "ADC3TIME 250"}));
}

TEST_F(LiveWindowTest, ALoadedFileWithUnusableValuesKeepsTheGoodOnesAndSaysWhy)
{
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.oscFrequencyMilli = 777000; });
    BuildOpened();
    MainWindowForm* f = window->form.get();
    const std::string file = workspace.PathOf("Junk.ini");
    // Adc3Time is the one usable entry of the four, placed between refused ones so that a refusal
    // must not end the reading.
    std::ofstream(file) << "Frequency=banana\nAmplitude=9\nAdc3Time=250\nReferenceSource=x\n";
    lia.Sim().ClearLog();
    window->loadConfiguration(file);
    // The good value's arrival shows that the load has been sent. Only then does it mean something
    // that the frequency is unchanged.
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().adc3Time == 250; }));
    ASSERT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
    EXPECT_EQ(lia.Sim().GetSettings().oscFrequencyMilli, 777000);
    // A refused entry sends nothing, not even the value kept.
    EXPECT_EQ(AppTest::SettingLines(lia.Sim().ReceivedLines()),
              std::vector<std::string>{"ADC3TIME 250"});
    const QString log = f->EventLog->toPlainText();
    // The 777 kept is what was read from the instrument on opening. The amplitude's message is
    // compared up to "kept " only, leaving its value open.
    for (const char* why : {"Oscillator frequency: \"banana\" is not a number; kept 777.",
                            "Oscillator amplitude: 9 "
                            "is outside 0 to 5; kept ",
                            "ReferenceSource: \"x\" is not a number; kept 0."})
        EXPECT_TRUE(log.contains(QString::fromStdString(file + ": " + why))) << why;
    window.reset();
    const std::string written = workspace.ReadSettings();
    // The file receives the kept frequency in place of the refused text, and the loaded
    // integration time beside it.
    EXPECT_NE(written.find("\nFrequency=777\n"), std::string::npos);
    EXPECT_EQ(written.find("banana"), std::string::npos);
    EXPECT_NE(written.find("\nAdc3Time=250\n"), std::string::npos);
}

TEST_F(LiveWindowTest, ALoadedFileGivesAFieldOnlyAWholeDecimalNumber)
{
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.oscAmplitudeMicro = 250000;
        s.adc3Time = 30;
    });
    BuildOpened();
    const std::string file = workspace.PathOf("Typed.ini");
    // Two numbers with a leading zero are taken as decimal, 020 as 20 and 010 as 10; octal would
    // give 16 and 8. The comma and the hexadecimal form are refused, although the first message
    // names the 0.25 that was probably meant.
    std::ofstream(file) << "Adc3Time=020\nAmplitude=0,25\nEq0_C1=0x10\nCaptureRecordLength=010\n";
    lia.Sim().ClearLog();
    window->loadConfiguration(file);
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().adc3Time == 20; }));
    ASSERT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
    EXPECT_EQ(lia.Sim().GetSettings().oscAmplitudeMicro, 250000);
    const QString log = window->form->EventLog->toPlainText();
    for (const char* why :
         {"Oscillator amplitude: \"0,25\" has a comma: the decimal sign is a point (0.25); kept ",
          "Equation constant: \"0x10\" is hexadecimal: only decimal numbers are taken; kept "})
        EXPECT_TRUE(log.contains(QString::fromStdString(file + ": " + why))) << why;
    const auto guard = window->io->settings.Lock();
    EXPECT_EQ(window->io->settings.CaptureRecordLength, 10);
    // 16 is what 0x10 would give. The test rules that out without fixing which value was kept.
    EXPECT_NE(window->io->settings.Equation[0].C1, 16);
}

TEST_F(LiveWindowTest, SavingCopiesTheControlsAsShownIntoTheFile)
{
    BuildOpened();
    MainWindowForm* f = window->form.get();
    f->CaptureXCheckBox->setChecked(true);
    f->PlotGroupBox->setChecked(true);
    // setText does not emit editingFinished, so the 77 can reach the file only if saving reads the
    // field itself.
    f->CaptureRecordLengthEdit->setText("77");
    const std::string saved = workspace.PathOf("Saved.ini");
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, saved));
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* entry : {"\nCaptureX=1\n", "\nPlotEnabled=1\n", "\nCaptureRecordLength=77\n"})
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
}

} // namespace

} // namespace test_window_bindings
