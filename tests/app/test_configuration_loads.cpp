// File > Load on a window opened on the simulated amplifier, after the state read of Open
// and after an entry: a file changes the settings it names, in the record, the controls and
// the amplifier, and every other setting keeps what the window shows and the amplifier
// holds; a file of which nothing can be used changes nothing and says so.
#include "FrontPanelTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTextEdit>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace test_configuration_loads {

using AppTest::SettingLines;
using AppTest::WaitFor;
using front_panel_test::Finish;
using front_panel_test::Lines;

namespace {

// The tests share one pattern: set the simulated amplifier, open the window on it, load a file,
// then compare four places, namely the lines sent, what the amplifier holds, the controls and the
// record behind Settings(). OpenAndEnter and ExpectOpenedAndEnteredKept are a pair: the second
// expects exactly the values the first sets, so a change to one needs the same change in the
// other.
class LoadTest : public front_panel_test::FrontPanelTest
{
protected:
    /// A first run (no setting but the test's own in "Settings.ini") on an amplifier that
    /// holds other settings than the defaults: the window shows what Open read. Then the
    /// user enters an oscillator frequency.
    void OpenAndEnter()
    {
        // This has to come before Open, whose state read carries these values into the window.
        // Changed afterwards, they would be in the amplifier alone, and the checks of the controls
        // and the record would fail.
        lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            s.vmode = 1; // A
            s.fet = true;
            s.floatingShield = false; // grounded
            s.channel[0].timeConstant = 13;
        });
        Open(0);
        // A fatal assertion leaves only the function it stands in, so each caller of this helper
        // repeats this check before it goes on.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Form().InputModeComboBox->currentIndex(), 1);
        const Lines entered = LinesOf([&] { Finish(Form().OscillatorFrequencyEdit, "2300"); }, 1);
        ASSERT_EQ(SettingLines(entered), Lines{"OF. 2300"});
    }

    std::string WriteFile(const char* name, const std::string& text)
    {
        const std::string path = workspace.PathOf(name);
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file, so a load that follows reads the whole text.
        std::ofstream(path) << text;
        return path;
    }

    /// File > Load of path, as after its dialog: the setting lines the amplifier received
    /// once the load and whatever it queued are over.
    Lines Load(const std::string& path)
    {
        // Open and earlier loads have left lines in the simulator's log. Without clearing it, they
        // would be counted as sent by this load.
        lia.Sim().ClearLog();
        window->loadConfiguration(path);
        // The load may still be running when loadConfiguration returns, so its end is taken from
        // the busy dialog being gone. A load that shows no dialog passes at once, and the settling
        // time below then covers what it queued.
        EXPECT_TRUE(WaitFor([&] { return window->busyDialog.isNull(); }));
        Settle(300);
        return SettingLines(Received());
    }

    bool Logged(const std::string& text)
    {
        // The log is split into lines and one of them must equal the text entirely. A part of a
        // message is not enough, so callers build the full sentence, path included.
        return Form().EventLog->toPlainText().split('\n').contains(QString::fromStdString(text));
    }

    /// What Open read and the entry set: in the amplifier, the record and the controls.
    void ExpectOpenedAndEnteredKept()
    {
        const Vyr::Sim7265::Settings held = lia.Sim().GetSettings();
        EXPECT_EQ(held.vmode, 1);
        EXPECT_TRUE(held.fet);
        EXPECT_FALSE(held.floatingShield);
        EXPECT_EQ(held.channel[0].timeConstant, 13);
        // The simulator counts the frequency in thousandths: 2300 entered is held as 2300000.
        EXPECT_EQ(held.oscFrequencyMilli, 2300000);
        // For these four boxes the list index equals the number the amplifier holds, for example
        // 13 for the time constant. That is not so for sensitivity, whose index is one lower.
        const struct
        {
            QComboBox* box;
            int index;
        } boxes[] = {{Form().InputModeComboBox, 1},
                     {Form().InputDeviceComboBox, 1},
                     {Form().InputShieldComboBox, 0},
                     {Form().OutputTimeConstantComboBox, 13}};
        for (const auto& b : boxes)
            EXPECT_EQ(b.box->currentIndex(), b.index) << b.box->objectName().toStdString();
        // As typed, or as the refresh after a load job shows it.
        EXPECT_DOUBLE_EQ(Form().OscillatorFrequencyEdit->text().toDouble(), 2300.0);
        // The record is read under its lock, which is held until the function returns. The
        // controls are checked before it is taken.
        const auto guard = Settings().Lock();
        EXPECT_EQ(Settings().VoltageMode, 1);
        EXPECT_EQ(Settings().HighImpedance, 1);
        EXPECT_EQ(Settings().Floating, 0);
        EXPECT_EQ(Settings().TimeConstant[0], 13);
        EXPECT_FLOAT_EQ(Settings().Frequency, 2300.0f);
    }
};

TEST_F(LoadTest, AFileOfOneLineChangesThatSettingAlone)
{
    OpenAndEnter();
    ASSERT_FALSE(HasFatalFailure());
    const struct
    {
        const char* name;
        std::string text;
        // An empty list is a real expectation here: the capture channel is the window's own
        // setting, so loading it must send the amplifier no setting at all.
        Lines sent;
        std::function<void()> expectLoaded;
    } files[] = {
        {"an amplifier's setting",
         "Amplitude=0.7\n",
         {"OA. 0.7"},
         [&] {
             // The simulator holds the amplitude in millionths, so 0.7 becomes 700000. The control
             // shows six decimals, which is how the refresh after the load writes it, not the text
             // of the file.
             EXPECT_EQ(lia.Sim().GetSettings().oscAmplitudeMicro, 700000);
             EXPECT_EQ(Form().OscillatorAmplitudeEdit->text().toStdString(), "0.700000");
         }},
        {"a capture channel",
         "[CaptureAdc]\nCaptureAdcField0=1\n",
         {},
         [&] { EXPECT_TRUE(Form().CaptureAdc1CheckBox->isChecked()); }},
    };
    int n = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // Each file gets its own name because the closing message contains the path. With one
        // shared name, the line logged for the first file would satisfy the check for the second.
        const std::string name = "One" + std::to_string(++n) + ".ini";
        const std::string path = WriteFile(name.c_str(), file.text);
        EXPECT_EQ(Load(path), file.sent);
        file.expectLoaded();
        ExpectOpenedAndEnteredKept();
        EXPECT_EQ(StatusLine(), "Status: ok");
        EXPECT_TRUE(
            Logged("Loaded 1 setting from " + path + "; every other setting keeps its value."));
    }
}

// Each entry fails in its own way: text instead of a number, two numbers that are not accepted, an
// unknown name and an empty value. The load must send nothing and end with one message for the
// whole file in place of the usual count.
TEST_F(LoadTest, AFileOfWhichNothingCanBeUsedChangesNothingAndSaysSo)
{
    OpenAndEnter();
    ASSERT_FALSE(HasFatalFailure());
    const std::string path =
        WriteFile("Refused.ini", "Frequency=banana\nAmplitude=9\nReferenceMode=7\nNoSuchSetting=1\n"
                                 "[TimeConstant]\nTimeConstantField0=\n");
    EXPECT_EQ(Load(path), Lines{});
    ExpectOpenedAndEnteredKept();
    EXPECT_EQ(Form().OscillatorAmplitudeEdit->text().toStdString(), "1.000000");
    const std::string said =
        "No entry of " + path + " could be used (the log names them); no setting was changed.";
    EXPECT_EQ(StatusLine(), "Status: " + said);
    EXPECT_TRUE(Logged(said));
    // Each reason is logged behind the path and names the value that stays: 2300 from the entry,
    // 13 from the state read of Open. Both show that the kept value is the current one, not a
    // default.
    for (const std::string why : {"Oscillator frequency: \"banana\" is not a number; kept 2300.",
                                  "TimeConstantField0: no value; kept 13."})
        EXPECT_TRUE(Logged(path + ": " + why)) << why;
}

TEST_F(LoadTest, AWholeConfigurationPutsBackEveryoneOfItsSettings)
{
    OpenAndEnter();
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = workspace.PathOf("Config.ini");
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, path));
    // Then an entry, a change made beside the window, and a tick no slot stores.
    LinesOf([&] { Finish(Form().OscillatorAmplitudeEdit, "0.25"); }, 1);
    // The amplifier now differs from the saved file in the time constant (5 against 13) and the
    // FET input (off against on), while the window has not been told.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.channel[0].timeConstant = 5;
        s.fet = false;
    });
    Form().CaptureAdc2CheckBox->setChecked(true);
    const Lines sent = Load(path);
    // A whole file sends settings that already match too: the frequency is still 2300 and yet OF.
    // 2300 is expected. Only the presence of these lines is checked, not their order.
    for (const char* line : {"OF. 2300", "OA. 1", "TC 13", "FET 1", "VMODE 1", "FLOAT 0"})
        EXPECT_NE(std::find(sent.begin(), sent.end(), line), sent.end()) << line;
    ExpectOpenedAndEnteredKept();
    EXPECT_EQ(lia.Sim().GetSettings().oscAmplitudeMicro, 1000000);
    EXPECT_EQ(Form().OscillatorAmplitudeEdit->text().toStdString(), "1.000000");
    EXPECT_FALSE(Form().CaptureAdc2CheckBox->isChecked());
    EXPECT_EQ(StatusLine(), "Status: ok");
}

TEST_F(LoadTest, AFileRestoresItsSensitivityWhicheverInputModeTheAmplifierIsIn)
{
    // Voltage mode at 20 nV (the fourth range), which the low-noise current mode lacks.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].sensitivity = 4; });
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string whole = workspace.PathOf("Voltage.ini");
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, whole));
    const struct
    {
        // The range is stored as a list index starting at 0, while the amplifier counts from 1.
        // SensitivityField0=3 therefore goes out as SEN 4, and reads 20nV in voltage mode.
        const char* name;
        std::string path;
        Lines sent; // empty: not pinned (a whole file sends every setting)
    } files[] = {
        {"the mode and the range alone",
         WriteFile("Mode.ini", "CurrentMode=0\n[Sensitivity]\nSensitivityField0=3\n"),
         {"IMODE 0", "SEN 4"}},
        {"a whole file written in voltage mode", whole, {}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // Changed beside the window to the low-noise current mode, at a range it has.
        lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            // This is set again in each pass, since the load before it has put the amplifier back
            // into voltage mode. Otherwise the second file would start from the mode it restores
            // and prove nothing about the order.
            s.imode = 2;
            s.channel[0].sensitivity = 9;
        });
        const Lines sent = Load(file.path);
        if (!file.sent.empty()) {
            EXPECT_EQ(sent, file.sent);
        }
        // Gives the position of a line among those sent, or the size of the list if it is absent.
        // A missing IMODE 0 thus fails the comparison below, and a missing SEN 4 shows in the
        // sensitivity the amplifier holds.
        const auto at = [&](const char* line) {
            return std::find(sent.begin(), sent.end(), line) - sent.begin();
        };
        // The mode must go first: range 4 does not exist in the low-noise current mode, so SEN 4
        // sent before IMODE 0 would be refused and the amplifier would stay at range 9.
        EXPECT_LT(at("IMODE 0"), at("SEN 4"));
        EXPECT_EQ(lia.Sim().GetSettings().imode, 0);
        EXPECT_EQ(lia.Sim().GetSettings().channel[0].sensitivity, 4);
        EXPECT_EQ(Form().InputCurrentModeComboBox->currentIndex(), 0);
        EXPECT_EQ(Form().InputSensitivityComboBox->currentIndex(), 3);
        EXPECT_EQ(Form().InputSensitivityComboBox->currentText().toStdString(), "20nV");
        const auto guard = Settings().Lock();
        EXPECT_EQ(Settings().CurrentMode, 0);
        EXPECT_EQ(Settings().Sensitivity[0], 3);
    }
}

// Each case sends a value the amplifier turns down, so the line appears among those sent although
// it has no effect. The control and the record must then return to what the amplifier holds, and
// the status line must name both values.
TEST_F(LoadTest, ALoadedValueTheAmplifierRefusesIsSaidAndShownAsTheAmplifiersOwn)
{
    // The low-noise current mode, which lacks the six lowest sensitivities.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.imode = 2;
        s.channel[0].sensitivity = 9;
    });
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const struct
    {
        const char* name;
        std::function<void()> beside; // the amplifier changed beside the window first
        std::string text;
        Lines sent;
        std::function<std::string()> shown;
        const char* kept;
        const char* said;
        // The harmonic is refused as its command is answered, in time for the closing line to add
        // "the amplifier refused 1". The automatic gain is found out only by the later state read,
        // so its closing line mentions no refusal.
        bool counted; // a line of the load's own: the closing line counts it
        std::function<void(const ApplicationSettings&)> stored;
    } cases[] = {
        {"a harmonic above the amplifier's range",
         [] {},
         "[Harmonic]\nHarmonicField0=999\n",
         {"REFN 999"},
         [&] { return f.ReferenceHarmonicSpinBox->text().toStdString(); },
         "1f",
         "Harmonic: the amplifier refused 999f (Command parameter error); it keeps 1f.",
         true,
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Harmonic[0], 1); }},
        {"a range the input mode lacks",
         [] {},
         "[Sensitivity]\nSensitivityField0=2\n",
         {"SEN 3"},
         [&] { return f.InputSensitivityComboBox->currentText().toStdString(); },
         "10fA",
         "Sensitivity: the amplifier refused range 2, one the input mode lacks (Command parameter "
         "error); it keeps 10fA.",
         true,
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Sensitivity[0], 8); }},
        {"a slow setting, judged by the state read after it",
         [&] { lia.Sim().RefuseSettings("AUTOMATIC"); },
         "AutomaticGain=1\n",
         {"AUTOMATIC 1"},
         [&] { return std::string(f.InputAutoAcGainCheckBox->isChecked() ? "on" : "off"); },
         "off",
         "Automatic gain: the amplifier refused on; it keeps off.",
         false,
         [](const ApplicationSettings& s) { EXPECT_FALSE(s.AutomaticGain); }},
        {"the virtual reference while the reference is external",
         [&] {
             // No later step puts the reference back to internal, so this case stands last and the
             // others run without an external reference.
             lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.referenceSource = 1; });
         },
         "Virtual=1\n",
         {"VRLOCK 1"},
         [&] { return f.ReferenceVirtualEnableComboBox->currentText().toStdString(); },
         "Off",
         "Virtual reference: the amplifier refused On (Command parameter error); it keeps Off.",
         true,
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Virtual, 0); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.beside();
        const std::string path =
            WriteFile(("Refused" + std::to_string(++n) + ".ini").c_str(), c.text);
        EXPECT_EQ(Load(path), c.sent);
        EXPECT_EQ(c.shown(), c.kept);
        EXPECT_EQ(StatusLine(), std::string("Status: ") + c.said);
        // The count must be exactly one: the refusal may be neither missing nor logged twice, once
        // by the load and again by the state read after it.
        EXPECT_EQ(Form().EventLog->toPlainText().count(QString::fromUtf8(c.said)), 1);
        // The refused entry still counts as loaded, since the number tells how many entries of the
        // file could be used, not how many the amplifier took.
        EXPECT_TRUE(Logged("Loaded 1 setting from " + path +
                           (c.counted ? "; the amplifier refused 1 (said above)" : "") +
                           "; every other setting keeps its value."));
        const auto guard = Settings().Lock();
        c.stored(Settings());
    }
    // Unlocked, the search may begin again.
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    const Vyr::Sim7265::Settings held = lia.Sim().GetSettings();
    EXPECT_EQ(held.channel[0].harmonic, 1);
    EXPECT_EQ(held.channel[0].sensitivity, 9);
    EXPECT_FALSE(held.virtualReference);
}

// One command, LF, sets both the line filter and its centre, but the file names only the centre.
// The other half must come from the state read before the load. If that fails, the command is held
// back, because sending it with the filter value known since Open could overwrite the 3 set beside
// the window.
TEST_F(LoadTest, ASettingNamedInPartIsNotSentWhenTheStateReadBeforeTheLoadFails)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    // The filter is set beside the window; the centre is 50 Hz, as Open read it.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.lineFilter = 3;
        s.lineFifty = true;
    });
    const std::string path = WriteFile("Centre.ini", "LineFilter50Hz=0\nAmplitude=0.7\n");
    // Three ways for the filter to stay unknown: its own reply is lost, the read ends before
    // reaching it, or a reply arrives that holds no value. All must lead to the same outcome.
    const struct
    {
        const char* name;
        std::function<void()> fault;
    } faults[] = {
        {"the filter's reply lost", [&] { lia.Sim().DropReplies("LF"); }},
        {"an earlier reply lost: the read stops there", [&] { lia.Sim().DropReplies("VMODE"); }},
        {"the filter's reply without a value", [&] { lia.Sim().GarbleReplies("LF", "#?x"); }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        // The file and the messages are the same in each pass, so lines left from the one before
        // would satisfy the checks below.
        Form().EventLog->clear();
        fault.fault();
        // The amplitude, named whole, still goes out.
        EXPECT_EQ(Load(path), Lines{"OA. 0.7"});
        EXPECT_EQ(lia.Sim().GetSettings().lineFilter, 3);
        EXPECT_TRUE(lia.Sim().GetSettings().lineFifty);
        const std::string said = "Line filter centre: 60 Hz was not sent: one command sets it "
                                 "with Line filter, which " +
                                 path +
                                 " does not name and the state read before the load did not "
                                 "get; kept 50 Hz.";
        EXPECT_TRUE(Logged(said));
        EXPECT_EQ(StatusLine(), "Status: " + said);
        // Both entries were usable and count as loaded, and the one held back is told separately.
        // From the second pass on, the amplitude is already 0.7 and is sent all the same.
        EXPECT_TRUE(Logged("Loaded 2 settings from " + path +
                           "; 1 was not sent (said above); every other setting keeps its value."));
        EXPECT_EQ(Form().FiltersCenterComboBox->currentText().toStdString(), "50 Hz");
        const auto guard = Settings().Lock();
        // The record also returns to 50 Hz, so window, record and amplifier agree, while the
        // amplitude from the same file is kept.
        EXPECT_TRUE(Settings().LineFilter50Hz);
        EXPECT_FLOAT_EQ(Settings().Amplitude, 0.7f);
    }
}

TEST_F(LoadTest, ALoadWithNoAmplifierOpenSaysNothingWasSentAndOpenShowsTheAmplifiersState)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    Form().CloseButton->click();
    const std::string path = WriteFile("Closed.ini", "Amplitude=0.7\n");
    EXPECT_EQ(Load(path), Lines{});
    const std::string said = "Loaded 1 setting from " + path +
                             "; no amplifier is open, so nothing was sent: Open shows what the "
                             "amplifier holds.";
    EXPECT_TRUE(Logged(said));
    EXPECT_EQ(StatusLine(), "Status: " + said);
    // The text is 0.7 and not 0.700000: with no amplifier open, no refresh from a state read
    // rewrites it.
    EXPECT_EQ(Form().OscillatorAmplitudeEdit->text().toStdString(), "0.7");
    Form().OpenButton->click();
    // The state read of Open finishes some time after the click, so the text is waited for. It
    // goes from the loaded 0.7 to the amplifier's 1.000000.
    EXPECT_TRUE(WaitFor(
        [&] { return Form().OscillatorAmplitudeEdit->text().toStdString() == "1.000000"; }));
    // Open reads and does not write: the loaded 0.7 is not sent to the amplifier, and its own
    // value replaces it in the control and the record.
    EXPECT_EQ(lia.Sim().GetSettings().oscAmplitudeMicro, 1000000);
    const auto guard = Settings().Lock();
    EXPECT_FLOAT_EQ(Settings().Amplitude, 1.0f);
}

} // namespace

} // namespace test_configuration_loads
