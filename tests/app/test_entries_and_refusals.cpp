// What the window sends for an edit made through its widgets, and what it does with a
// value the amplifier refuses: an edit goes out once, when its editing ends (a spin box's
// arrow step, a combo box's choice and a button's press each at once), whatever the
// amplifier was last seen to hold or was changed to beside the window; a field left
// unedited sends nothing, nor does the state read; a refused value, or one whose status
// read went unanswered (a slow setting's: that the state read after it got no value for),
// is said in the status line and the log with the field and the value, the field shows the
// amplifier's own value (read back), and the refused one reaches neither the record nor
// "Settings.ini" nor the next experiment's "Config.ini".
#include "CaptureTestSupport.h"
#include "FrontPanelTestSupport.h"
#include "framework/core/NumberText.h"

#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace test_entries_and_refusals {

using AppTest::WaitFor;
using front_panel_test::Enter;
using front_panel_test::Leave;
using front_panel_test::Lines;
using front_panel_test::Type;

class EntryTest : public front_panel_test::FrontPanelTest
{
protected:
    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        for (const QString& line : Form().EventLog->toPlainText().split('\n'))
            lines.push_back(line.toStdString());
        return lines;
    }
    std::size_t LogCount(const std::string& line)
    {
        const std::vector<std::string> lines = LogLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    /// Starts a read of the state and keeps its last reply until ReleaseStateRead: what is
    /// asked for meanwhile goes out after that read.
    void HoldStateRead()
    {
        const std::size_t held = lia.server.HeldReplies();
        lia.Sim().HoldReplies("LTS");
        window->io->driver->Interrogate("");
        ASSERT_TRUE(lia.server.WaitForHeldReplies(held + 1, 60000));
    }
    void ReleaseStateRead() { ASSERT_TRUE(lia.server.ReleaseHeldReply()); }

    /// Runs act, an automatic function or a slow setting the amplifier never reports done:
    /// its job's wait for the end runs out (in 1 s). With running, the amplifier still
    /// runs it then, until Land.
    void NeverDone(const std::function<void()>& act, bool running = false)
    {
        const QString said = "did not report done within 1000 ms";
        const int before = Form().EventLog->toPlainText().count(said);
        Vyr::SR7265& driver = *window->io->driver;
        driver.SetCommandDoneTimeout(1000);
        if (running)
            lia.Sim().SetNeverFinish("");
        else
            lia.Sim().SetStuckStatus(0);
        act();
        ASSERT_TRUE(WaitFor([&] { return Form().EventLog->toPlainText().count(said) > before; }));
        Settle(300);
        lia.Sim().SetStuckStatus(-1);
        driver.SetCommandDoneTimeout(Vyr::SR7265::DefaultCommandDoneTimeoutMs);
    }
    /// The slow command NeverDone left running ends now.
    void Land() { lia.Sim().SetNeverFinish("", false); }

    /// A setting the amplifier refuses, made through the window's widgets.
    struct Refusal
    {
        const char* what;
        const char* refuse; // the mnemonic the amplifier refuses on request; "" by itself
        std::function<void()> act;
        Lines lines; // the setting, then the read-back; empty: not checked
        std::function<std::string()> shown;
        const char* kept; // what the field shows then
        const char* said; // the whole message; null: its start, up to "refused"
        std::function<void(const ApplicationSettings&)> stored;
    };
    /// Each refusal is said once, in the log and the status line, the field shows the
    /// amplifier's value and the record keeps it.
    void ExpectRefused(const std::vector<Refusal>& refusals)
    {
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            if (*r.refuse != '\0')
                lia.Sim().RefuseSettings(r.refuse);
            const Lines lines = LinesOf(r.act, r.lines.empty() ? 2 : r.lines.size(), 300);
            if (!r.lines.empty()) {
                EXPECT_EQ(lines, r.lines);
            }
            EXPECT_EQ(r.shown(), r.kept);
            const std::string said = LogLines().back();
            if (r.said != nullptr) {
                EXPECT_EQ(said, r.said);
            }
            EXPECT_NE(said.find(": the amplifier refused "), std::string::npos) << said;
            EXPECT_EQ(LogCount(said), 1u) << "said once";
            EXPECT_EQ(StatusLine(), "Status: " + said);
            const auto guard = Settings().Lock();
            r.stored(Settings());
        }
    }
};

// ---- Sent once ---------------------------------------------------------------------------

TEST_F(EntryTest, AnEditIsSentOnceWhenItsEditingEndsAndEachTimeItIsMade)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const Lines equation = {"DEFEQU 1 0 1 10 11 11", "C1 1 0", "C2 1 0"};
    struct Step
    {
        const char* what;
        std::function<void()> act;
        Lines lines;
    };
    const Step steps[] = {
        {"DAC 1: Enter sends it",
         [&] {
             Type(f.AuxDac1Edit, "-1.5");
             Enter(f.AuxDac1Edit);
         },
         {"DAC. 1 -1.5"}},
        {"DAC 1: leaving it then sends nothing", [&] { Leave(f.AuxDac1Edit); }, {}},
        {"DAC 1: the same value again is sent again",
         [&] {
             Type(f.AuxDac1Edit, "-1.50");
             Enter(f.AuxDac1Edit);
         },
         {"DAC. 1 -1.5"}},
        {"DAC 1: a new value, then leaving",
         [&] {
             Type(f.AuxDac1Edit, "2");
             Leave(f.AuxDac1Edit);
         },
         {"DAC. 1 2"}},
        {"phase: Enter sends it once",
         [&] {
             Type(f.ReferencePhaseSpinBox, "45");
             Enter(f.ReferencePhaseSpinBox);
         },
         {"REFP. 45.000"}},
        {"phase: leaving it sends nothing", [&] { Leave(f.ReferencePhaseSpinBox); }, {}},
        {"phase: the same value typed again is sent again",
         [&] {
             Type(f.ReferencePhaseSpinBox, "45");
             Enter(f.ReferencePhaseSpinBox);
             Leave(f.ReferencePhaseSpinBox);
         },
         {"REFP. 45.000"}},
        {"phase: each step of its arrows",
         [&] {
             QTest::keyClick(f.ReferencePhaseSpinBox, Qt::Key_Up);
             QTest::keyClick(f.ReferencePhaseSpinBox, Qt::Key_Down);
             Leave(f.ReferencePhaseSpinBox);
         },
         {"REFP. 45.100", "REFP. 45.000"}},
        {"harmonic: typed and left, once",
         [&] {
             Type(f.ReferenceHarmonicSpinBox, "3");
             Leave(f.ReferenceHarmonicSpinBox);
         },
         {"REFN 3"}},
        {"harmonic: Enter on it again sends nothing",
         [&] { Enter(f.ReferenceHarmonicSpinBox); },
         {}},
        {"harmonic: each step of its arrows",
         [&] {
             QTest::keyClick(f.ReferenceHarmonicSpinBox, Qt::Key_Up);
             QTest::keyClick(f.ReferenceHarmonicSpinBox, Qt::Key_Down);
         },
         {"REFN 4", "REFN 3"}},
        {"time constant: each choice",
         [&] {
             AppTest::Choose(f.OutputTimeConstantComboBox, 5);
             AppTest::Choose(f.OutputTimeConstantComboBox, 11);
         },
         {"TC 5", "TC 11"}},
        {"oscillator frequency: Enter, then leaving",
         [&] {
             Type(f.OscillatorFrequencyEdit, "1234.5");
             Enter(f.OscillatorFrequencyEdit);
             Leave(f.OscillatorFrequencyEdit);
         },
         {"OF. 1234.5"}},
        {"X offset: the field and its switch, each change once",
         [&] {
             Type(f.OutputXOffsetEdit, "12.5");
             Enter(f.OutputXOffsetEdit);
             Leave(f.OutputXOffsetEdit);
             f.OutputXOffsetCheckBox->click();
         },
         {"XOF 0 1250", "XOF 1 1250"}},
        {"equation 1: each press of Apply",
         [&] {
             f.Equation1ApplyButton->click();
             f.Equation1ApplyButton->click();
         },
         [&] {
             Lines twice = equation;
             twice.insert(twice.end(), equation.begin(), equation.end());
             return twice;
         }()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A step that sends nothing waits its quiet time for a line that must not come.
        EXPECT_EQ(LinesOf(step.act, step.lines.size(), 300), step.lines);
    }
}

TEST_F(EntryTest, TheStateReadSendsNothingAndWhatItShowedGoesOutWhenEntered)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // What a read of the state asks, while the amplifier holds what the window shows.
    const auto readLines = [&] {
        Lines lines = LinesOf([&] { window->io->driver->Interrogate(""); }, 1, 300);
        // Its refresh, posted as the read ended, has been shown.
        EXPECT_TRUE(AppTest::DeliverQueued(window.get()));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const Lines asked = readLines();
    ASSERT_FALSE(asked.empty());
    // The amplifier changed beside the window: the refresh shows it and sends nothing back.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.dacMilli[1] = 2500;
        s.channel[0].harmonic = 4;
        s.channel[0].phaseMilli = 12500;
        s.channel[0].timeConstant = 5;
        s.oscFrequencyMilli = 1234000;
    });
    EXPECT_EQ(readLines(), asked);
    EXPECT_EQ(f.AuxDac2Edit->text().toStdString(), "2.500");
    EXPECT_EQ(f.ReferenceHarmonicSpinBox->value(), 4);
    EXPECT_DOUBLE_EQ(f.ReferencePhaseSpinBox->value(), 12.5);
    EXPECT_EQ(f.OutputTimeConstantComboBox->currentIndex(), 5);
    EXPECT_EQ(f.OscillatorFrequencyEdit->text().toStdString(), "1234.000");
    // Entered as shown, it goes out.
    EXPECT_EQ(LinesOf(
                  [&] {
                      Type(f.AuxDac2Edit, "2.5");
                      Enter(f.AuxDac2Edit);
                  },
                  1),
              Lines{"DAC. 2 2.5"});
}

TEST_F(EntryTest, AFieldThatWasNotEditedSendsNothingWhenLeftOrEntered)
{
    // In a dual mode every field below can be reached.
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // The virtual reference's range is not what the sweep registers it sets hold.
    {
        const auto guard = Settings().Lock();
        ASSERT_FLOAT_EQ(Settings().SweepStartFrequency, 100.0f);
        ASSERT_FLOAT_EQ(Settings().VirtualStartFrequency, 998.0f);
    }
    f.ControlTab->setCurrentWidget(f.ReferenceTab);
    for (QWidget* field : std::initializer_list<QWidget*>{
             f.ReferenceVirtualStartFreqEdit, f.ReferenceVirtualStopFreqEdit,
             f.OscillatorFrequencyEdit, f.OscillatorAmplitudeEdit, f.AuxDac1Edit,
             f.AuxAdc3IntegrationTimeEdit, f.OutputXOffsetEdit, f.DualOutputYOffsetEdit,
             f.ReferencePhaseSpinBox, f.DualReferencePhaseSpinBox}) {
        SCOPED_TRACE(field->objectName().toStdString());
        ASSERT_TRUE(field->isEnabled());
        EXPECT_EQ(LinesOf([&] { Leave(field); }, 0, 300), Lines{});
        EXPECT_EQ(LinesOf([&] { Enter(field); }, 0, 300), Lines{});
    }
    // Edited to the same text, it is an entry.
    EXPECT_EQ(LinesOf(
                  [&] {
                      Type(f.ReferenceVirtualStartFreqEdit, "998");
                      Leave(f.ReferenceVirtualStartFreqEdit);
                  },
                  1),
              Lines{"FSTART. 998"});
    // A phase typed as it is shown, too: its spin box writes the number back its own way.
    EXPECT_EQ(LinesOf(
                  [&] {
                      Type(f.DualReferencePhaseSpinBox, "0");
                      Enter(f.DualReferencePhaseSpinBox);
                  },
                  1),
              Lines{"REFP2. 0.000"});
}

TEST_F(EntryTest, AnEditGoesOutWhateverChangedTheAmplifierBesideTheWindow)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    Vyr::Sim7265::Simulator& sim = lia.Sim();
    const auto held = [&](const std::function<bool(const Vyr::Sim7265::Settings&)>& is) {
        return WaitFor([&] { return is(sim.GetSettings()); });
    };
    struct Path
    {
        const char* what;
        /// Before anything is entered (null: nothing).
        std::function<void()> before;
        QWidget* field;
        const char* text;
        Lines sent;
        /// Whether the value is entered before the change; else the state read showed it.
        bool entered;
        /// The amplifier changes beside the window.
        std::function<void()> beside;
    };
    const Path paths[] = {
        {"the oscillator's frequency, set on the amplifier's own panel",
         nullptr,
         f.OscillatorFrequencyEdit,
         "1000",
         {"OF. 1000"},
         false,
         [&] {
             sim.ModifySettings([](Vyr::Sim7265::Settings& s) {
                 s.oscFrequencyMilli = 1234000;
                 s.oscAmplitudeMicro = 250000;
             });
             // The window's own poll shows it; the Fixed page keeps what the state read showed.
             const auto poll = [&](bool on) {
                 f.DisplayGroupBox->setChecked(on);
                 emit f.DisplayGroupBox->clicked(on);
             };
             poll(true);
             EXPECT_TRUE(WaitFor([&] {
                 return f.OscFreqLabel->text() == "1.234 kHz" &&
                        f.OscAmplLabel->text() == "250.0 mV";
             })) << f.OscFreqLabel->text().toStdString();
             poll(false);
             EXPECT_EQ(f.OscillatorFrequencyEdit->text().toStdString(), "1000.000");
         }},
        {"the oscillator's amplitude, set on the amplifier's own panel",
         nullptr,
         f.OscillatorAmplitudeEdit,
         "1",
         {"OA. 1"},
         false,
         [&] {
             sim.ModifySettings([](Vyr::Sim7265::Settings& s) { s.oscAmplitudeMicro = 250000; });
         }},
        {"the phase, set by another program",
         nullptr,
         f.ReferencePhaseSpinBox,
         "30",
         {"REFP. 30.000"},
         true,
         [&] {
             SendBeside("REFP. 12.5");
             ASSERT_TRUE(held([](const auto& s) { return s.channel[0].phaseMilli == 12500; }));
         }},
        {"a DAC, set by another program",
         nullptr,
         f.AuxDac1Edit,
         "1.25",
         {"DAC. 1 1.25"},
         true,
         [&] {
             SendBeside("DAC. 1 7");
             ASSERT_TRUE(held([](const auto& s) { return s.dacMilli[0] == 7000; }));
         }},
        {"the phase, moved by an Auto Phase that outlived the wait for its end",
         [&] {
             sim.SetSignal(Vyr::Sim7265::Signal::Loopback(0.5, 60.0));
             NeverDone([&] { f.ReferencePhaseAutoButton->click(); }, true);
         },
         f.ReferencePhaseSpinBox,
         "30",
         {"REFP. 30.000"},
         true,
         [&] {
             Land();
             ASSERT_TRUE(held([](const auto& s) { return s.channel[0].phaseMilli != 30000; }));
             EXPECT_EQ(f.ReferencePhaseSpinBox->text().toStdString(), "30.00°");
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        const auto enter = [&] {
            Type(path.field, path.text);
            Enter(path.field);
        };
        if (path.before) {
            path.before();
            if (HasFatalFailure())
                return;
        }
        // The window and the amplifier agree, until the change.
        if (path.entered) {
            ASSERT_EQ(LinesOf(enter, path.sent.size()), path.sent);
        }
        path.beside();
        if (HasFatalFailure())
            return;
        Settle(300);
        EXPECT_EQ(LinesOf(enter, path.sent.size()), path.sent);
    }
}

TEST_F(EntryTest, ASecondChannelsValueReadAsItsAutomaticFunctionIsAskedForIsShownAndGoesOut)
{
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const struct
    {
        const char* what;
        QAbstractButton* button;
        Lines lines; // the function and the value read at once, in either order (sorted)
        std::function<std::string()> amplifierHolds;
        std::function<std::string()> shown;
        std::function<void()> enterShown;
        std::function<Lines()> sent;
    } cases[] = {
        {"phase",
         f.DualReferencePhaseAutoButton,
         {"AQN2", "REFP2."},
         [&] {
             return Vyr::FloatToText(
                 static_cast<float>(lia.Sim().GetSettings().channel[1].phaseMilli) / 1000.0f, 2,
                 true);
         },
         [&] {
             return Vyr::FloatToText(static_cast<float>(f.DualReferencePhaseSpinBox->value()), 2,
                                     true);
         },
         [&] {
             Type(f.DualReferencePhaseSpinBox, "0");
             Enter(f.DualReferencePhaseSpinBox);
         },
         [] { return Lines{"REFP2. 0.000"}; }},
        {"sensitivity",
         f.DualInputAutoSensitivityButton,
         {"AS2", "SEN2"},
         [&] { return std::to_string(lia.Sim().GetSettings().channel[1].sensitivity - 1); },
         [&] { return std::to_string(f.DualInputSensitivityComboBox->currentIndex()); },
         [&] {
             AppTest::Choose(f.DualInputSensitivityComboBox,
                             f.DualInputSensitivityComboBox->currentIndex());
         },
         [&] {
             return Lines{"SEN2 " +
                          std::to_string(f.DualInputSensitivityComboBox->currentIndex() + 1)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No state read tells what the function changed. Whether the value is read before
        // the function goes out or once its wait has ended is the driver's threads' race:
        // what the field shows is one of the two the amplifier held.
        const std::string before = c.amplifierHolds();
        Lines lines;
        NeverDone([&] { lines = LinesOf([&] { c.button->click(); }, c.lines.size()); });
        if (HasFatalFailure())
            return;
        Lines heard(lines.begin(), lines.begin() + std::min(lines.size(), c.lines.size()));
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, c.lines);
        const std::string shown = c.shown();
        EXPECT_TRUE(shown == before || shown == c.amplifierHolds())
            << shown << " shown; the amplifier held " << before << ", then " << c.amplifierHolds();
        // Entered as shown, it goes out.
        const Lines sent = c.sent();
        EXPECT_EQ(LinesOf(c.enterShown, sent.size()), sent);
    }
}

// ---- Refused -----------------------------------------------------------------------------

TEST_F(EntryTest, ARefusedValueIsSaidShownAsTheAmplifiersAndNeverStored)
{
    // The amplifier refuses by itself a harmonic above 127 and the virtual reference's lock
    // with the external reference; the other refusals are its parameter errors on request.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.referenceSource = 1; });
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const auto text = [](const QLineEdit* edit) { return edit->text().toStdString(); };
    const std::vector<Refusal> refusals = {
        {"spin box: Harmonic 200",
         "",
         [&] { Type(f.ReferenceHarmonicSpinBox, "200"), Enter(f.ReferenceHarmonicSpinBox); },
         {"REFN 200", "REFMODE", "REFN"}, // the harmonic is read in its mode
         [&] { return f.ReferenceHarmonicSpinBox->text().toStdString(); },
         "1f",
         "Harmonic: the amplifier refused 200f (Command parameter error); it keeps 1f.",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Harmonic[0], 1); }},
        {"combo box: the lock without the internal reference",
         "",
         [&] { AppTest::Choose(f.ReferenceVirtualEnableComboBox, 1); },
         {"VRLOCK 1", "VRLOCK"},
         [&] { return f.ReferenceVirtualEnableComboBox->currentText().toStdString(); },
         "Off",
         "Virtual reference: the amplifier refused On (Command parameter error); it keeps Off.",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Virtual, 0); }},
        {"combo box: a time constant",
         "TC",
         [&] { AppTest::Choose(f.OutputTimeConstantComboBox, 5); },
         {"TC 5", "TC"},
         [&] { return std::to_string(f.OutputTimeConstantComboBox->currentIndex()); },
         "11",
         nullptr,
         [](const ApplicationSettings& s) { EXPECT_EQ(s.TimeConstant[0], 11); }},
        {"line edit: the oscillator frequency",
         "OF",
         [&] { Type(f.OscillatorFrequencyEdit, "1234.5"), Enter(f.OscillatorFrequencyEdit); },
         {"OF. 1234.5", "OF."},
         [&] { return f.OscillatorFrequencyEdit->text().toStdString(); },
         "1000.000",
         "Oscillator frequency: the amplifier refused 1234.500 (Command parameter error); it "
         "keeps 1000.000.",
         [](const ApplicationSettings& s) { EXPECT_FLOAT_EQ(s.Frequency, 1000.0f); }},
        {"line edit and its switch: an offset",
         "XOF",
         [&] { Type(f.OutputXOffsetEdit, "12.5"), Enter(f.OutputXOffsetEdit); },
         {"XOF 0 1250", "XOF"},
         [&] { return f.OutputXOffsetEdit->text().toStdString(); },
         "0.00",
         "X offset: the amplifier refused 12.50, off (Command parameter error); it keeps 0.00, "
         "off.",
         [](const ApplicationSettings& s) { EXPECT_FLOAT_EQ(s.XOffset[0].Percent, 0.0f); }},
        {"check box: the synchronous oscillator",
         "SYNCOSC",
         [&] { f.ReferenceHarmonicSyncCheckBox->click(); },
         {"SYNCOSC 1", "SYNCOSC"},
         [&] { return f.ReferenceHarmonicSyncCheckBox->isChecked() ? "on" : "off"; },
         "off",
         "Synchronous oscillator: the amplifier refused on (Command parameter error); it keeps "
         "off.",
         [](const ApplicationSettings& s) { EXPECT_FALSE(s.OscillatorSynchronous); }},
        {"check box: a digital output, its port read first",
         "BYTE",
         [&] { f.AuxD3CheckBox->click(); },
         {"BYTE", "BYTE 13", "BYTE"},
         [&] { return f.AuxD3CheckBox->isChecked() ? "on" : "off"; },
         "off",
         "Digital output D3: the amplifier refused on (Command parameter error); it keeps off.",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Digital[3], 0); }},
        {"the line filter and its centre, one command",
         "LF",
         [&] { AppTest::Choose(f.FiltersLineComboBox, 2); },
         {"LF", "LF 2 1", "LF"}, // the centre is read first
         [&] { return std::to_string(f.FiltersLineComboBox->currentIndex()); },
         "0",
         "Line filter: the amplifier refused 2F on, 50 Hz (Command parameter error); it keeps Off, "
         "50 Hz.",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.LineFilterType, 0); }},
        {"an equation's constant, sent with Apply",
         "C1",
         [&] {
             f.Equation1C1Edit->setText("5");
             f.Equation1ApplyButton->click();
         },
         {"DEFEQU 1 0 1 10 11 11", "C1 1 5", "C2 1 0", "DEFEQU 1", "C1 1", "C2 1"},
         [&] { return text(f.Equation1C1Edit); },
         "0",
         nullptr,
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Equation[0].C1, 0); }},
        {"Sweep Start: a step rate",
         "SRATE",
         [&] {
             f.SweepFreqStartEdit->setText("1000");
             f.SweepFreqStopEdit->setText("1010");
             f.SweepFreqStepEdit->setText("10");
             f.SweepStepRateEdit->setText("0.02");
             f.SweepStartButton->click();
         },
         {},
         [&] { return text(f.SweepStepRateEdit); },
         "0.050", // the amplifier's, not the record's 0.5
         "Sweep: the amplifier refused the sweep step rate 0.02 (Command parameter error); the "
         "sweep runs with what the amplifier holds.",
         [](const ApplicationSettings& s) { EXPECT_FLOAT_EQ(s.SweepStepRate, 0.05f); }},
        {"Seek: the start of the range",
         "FSTART",
         [&] {
             f.ReferenceVirtualStartFreqEdit->setText("900");
             f.ReferenceVirtualStopFreqEdit->setText("1100");
             f.VirtualSeekButton->click();
             f.VirtualStopButton->click();
         },
         {},
         [&] { return text(f.ReferenceVirtualStartFreqEdit); },
         "1000.000", // as the sweep above left it
         "Seek: the amplifier refused the sweep start frequency 900 (Command parameter error); "
         "the search runs with what the amplifier holds.",
         [](const ApplicationSettings& s) { EXPECT_FLOAT_EQ(s.VirtualStartFrequency, 1000.0f); }},
        {"a slow command: the reference mode",
         "REFMODE",
         [&] { AppTest::Choose(f.RefModeComboBox, 1); },
         {},
         [&] { return f.RefModeComboBox->currentText().toStdString(); },
         "Single Reference",
         "Reference mode: the amplifier refused Dual Harmonic; it keeps Single Reference.",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.ReferenceMode, 0); }},
        {"a slow command: automatic AC gain",
         "AUTOMATIC",
         [&] { f.InputAutoAcGainCheckBox->click(); },
         {},
         [&] { return f.InputAutoAcGainCheckBox->isChecked() ? "on" : "off"; },
         "off",
         "Automatic gain: the amplifier refused on; it keeps off.",
         [](const ApplicationSettings& s) { EXPECT_FALSE(s.AutomaticGain); }},
    };
    ExpectRefused(refusals);
    EXPECT_EQ(f.ReferenceHarmonicSpinBox->text().toStdString(), "1f");
    EXPECT_EQ(f.OscillatorFrequencyEdit->text().toStdString(), "1000.000");
    EXPECT_FALSE(f.ReferenceHarmonicSyncCheckBox->isChecked());
    EXPECT_EQ(lia.Sim().GetSettings().channel[0].harmonic, 1);

    // The next experiment's settings copy is written from the record (the session is closed
    // here, so nothing is read first), and "Settings.ini" at the end from the widgets.
    f.CloseButton->click();
    const std::string copy = workspace.PathOf("Config.ini");
    ASSERT_TRUE(AppTest::SaveConfiguration(*window, copy, false));
    window.reset();
    for (const std::string& text : {ReadFile(copy), workspace.ReadSettings()}) {
        for (const char* held :
             {"HarmonicField0=1\n", "Frequency=1000\n", "Virtual=0\n", "TimeConstantField0=11\n",
              "OscillatorSynchronous=0\n", "XOffset0Percent=0\n", "DigitalField3=0\n",
              "LineFilterType=0\n", "Eq0_C1=0\n", "VirtualStartFrequency=1000\n",
              "ReferenceMode=0\n", "AutomaticGain=0\n"})
            EXPECT_NE(text.find(held), std::string::npos) << held << "\n" << text;
        EXPECT_EQ(text.find("HarmonicField0=200"), std::string::npos);
        EXPECT_EQ(text.find("Frequency=1234.5"), std::string::npos);
    }
}

TEST_F(EntryTest, ASecondChannelsRefusedValueInADualModeIsSaidAndTakenBack)
{
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    // The open sent the stored mode, a slow command, and the amplifier took it.
    EXPECT_FALSE(Form().EventLog->toPlainText().contains("refused"));
    MainWindowForm& f = Form();
    ExpectRefused({
        {"the second harmonic, above 127",
         "",
         [&] {
             Type(f.DualReferenceHarmonicSpinBox, "200"), Enter(f.DualReferenceHarmonicSpinBox);
         },
         {"REFN2 200", "REFMODE", "REFN2"},
         [&] { return f.DualReferenceHarmonicSpinBox->text().toStdString(); },
         "1",
         "Second harmonic: the amplifier refused 200 (Command parameter error); it keeps 1.",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.Harmonic[1], 1); }},
        {"the second time constant",
         "TC",
         [&] { AppTest::Choose(f.DualOutputTimeConstantComboBox, 5); },
         {"TC2 5", "TC2"},
         [&] { return std::to_string(f.DualOutputTimeConstantComboBox->currentIndex()); },
         "11",
         nullptr,
         [](const ApplicationSettings& s) { EXPECT_EQ(s.TimeConstant[1], 11); }},
    });
    EXPECT_EQ(lia.Sim().GetSettings().channel[1].harmonic, 1);
}

TEST_F(EntryTest, LeavingAFieldRightAfterItsRefusalLeavesTheRefusalStanding)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const struct
    {
        const char* what;
        const char* refuse; // the mnemonic the amplifier refuses; "" none
        const char* text;
        std::size_t lines; // what the entry makes the amplifier receive
    } cases[] = {
        {"a text that is no number", "", "abc", 0},
        {"a value the amplifier refuses", "DAC", "1.5", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.refuse != '\0')
            lia.Sim().RefuseSettings(c.refuse);
        LinesOf(
            [&] {
                Type(f.AuxDac1Edit, c.text);
                Enter(f.AuxDac1Edit);
            },
            c.lines, 300);
        const std::string refusal = StatusLine();
        ASSERT_NE(refusal.find(c.text), std::string::npos) << refusal;
        // The field shows the kept value: leaving it is no new entry.
        EXPECT_EQ(LinesOf([&] { Leave(f.AuxDac1Edit); }, 0, 300), Lines{});
        EXPECT_EQ(StatusLine(), refusal);
    }
}

TEST_F(EntryTest, ASlowSettingIsJudgedOnlyByAStateReadThatFollowedItsSending)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const auto taken = [&](int mode) {
        EXPECT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().referenceMode == mode; }));
        Settle(300);
        EXPECT_EQ(f.RefModeComboBox->currentIndex(), mode);
        EXPECT_FALSE(Form().EventLog->toPlainText().contains("refused"));
        EXPECT_EQ(StatusLine(), "Status: ok");
    };

    // Asked for while a read of the state runs (its last reply kept until then): that read
    // ends before the change goes out, and shows the old mode.
    HoldStateRead();
    ASSERT_FALSE(HasFatalFailure());
    AppTest::Choose(f.RefModeComboBox, 1);
    ReleaseStateRead();
    taken(1);

    // Asked for, and refused, once a read has ended, before its refresh is shown: the
    // refresh shows the record, which holds the mode asked for, and is no answer.
    std::thread reader([&] { window->io->OnConfigurationRead(Plexcast::NotifyEvent()); });
    reader.join();
    lia.Sim().RefuseSettings("REFMODE");
    AppTest::Choose(f.RefModeComboBox, 0);
    const QString said = "Reference mode: the amplifier refused Single Reference; it keeps Dual "
                         "Harmonic.";
    ASSERT_TRUE(WaitFor([&] { return Form().EventLog->toPlainText().contains(said); }));
    Settle(300);
    EXPECT_EQ(Form().EventLog->toPlainText().count(said), 1);
    EXPECT_EQ(StatusLine(), "Status: " + said.toStdString());
    EXPECT_EQ(f.RefModeComboBox->currentIndex(), 1);
    EXPECT_EQ(lia.Sim().GetSettings().referenceMode, 1);
}

TEST_F(EntryTest, AnEditMadeWhileTheStateIsReadKeepsItsValueInTheFieldAndTheRecord)
{
    // The window shows time constant 12 and 1000 Hz, as the amplifier holds them.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].timeConstant = 12; });
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    {
        // The held reply comes when the test releases it, not after a time-out.
        Vyr::SR7265& driver = *window->io->driver;
        const Vyr::ScpiBase::IoLock io(driver);
        driver.SetTimeout(60000);
    }
    const struct
    {
        const char* what;
        std::function<void()> edit;
        std::function<bool(const ApplicationSettings&)> stored;
        std::function<bool(const Vyr::Sim7265::Settings&)> taken;
        std::function<std::string()> shown;
        const char* kept;
    } cases[] = {
        {"Fixed > Frequency typed",
         [&] { front_panel_test::Finish(f.OscillatorFrequencyEdit, "2300"); },
         [](const ApplicationSettings& s) { return s.Frequency == 2300.0f; },
         [](const Vyr::Sim7265::Settings& s) { return s.oscFrequencyMilli == 2300000; },
         [&] { return f.OscillatorFrequencyEdit->text().toStdString(); }, "2300.000"},
        {"Output > Time constant chosen with the keyboard",
         [&] { QTest::keyClick(f.OutputTimeConstantComboBox, Qt::Key_Down); },
         [](const ApplicationSettings& s) { return s.TimeConstant[0] == 13; },
         [](const Vyr::Sim7265::Settings& s) { return s.channel[0].timeConstant == 13; },
         [&] { return std::to_string(f.OutputTimeConstantComboBox->currentIndex()); }, "13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The read has asked for everything and waits for its last reply; the edit is stored,
        // and its line waits for the read's. Then the reply comes, the read stores what it
        // read, and the line goes out.
        HoldStateRead();
        ASSERT_FALSE(HasFatalFailure());
        std::thread release([&] {
            for (int i = 0; i < 60000; ++i) {
                {
                    const auto guard = Settings().Lock();
                    if (c.stored(Settings()))
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(lia.server.ReleaseHeldReply());
        });
        c.edit();
        release.join();
        ASSERT_TRUE(WaitFor([&] { return c.taken(lia.Sim().GetSettings()); }));
        Settle(300);
        ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
        EXPECT_FALSE(Form().EventLog->toPlainText().contains("did not answer"));
        EXPECT_EQ(c.shown(), c.kept);
        const auto guard = Settings().Lock();
        EXPECT_TRUE(c.stored(Settings()));
    }
}

TEST_F(EntryTest, ASlowSettingTheStateReadGotNoValueForIsSaidUnconfirmedAndReadBack)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const char* const why = " could not be confirmed (the state read after it gave no value "
                            "for it)";
    const struct
    {
        const char* what;
        const char* refuse; // the mnemonic the amplifier refuses; "" none
        const char* garble; // its replies garbled: the state read's, then the read-back's
        int garbled;
        std::function<void()> act;
        std::string said;
        std::function<std::string()> shown;
        const char* kept;
        std::function<void(const ApplicationSettings&)> stored;
    } cases[] = {
        {"the reference mode, refused", "REFMODE", "REFMODE", 1,
         [&] { AppTest::Choose(f.RefModeComboBox, 1); },
         std::string("Reference mode: Dual Harmonic") + why +
             "; read back, it holds Single Reference.",
         [&] { return f.RefModeComboBox->currentText().toStdString(); }, "Single Reference",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.ReferenceMode, 0); }},
        {"the reference mode, taken", "", "REFMODE", 1,
         [&] { AppTest::Choose(f.RefModeComboBox, 1); },
         std::string("Reference mode: Dual Harmonic") + why +
             "; read back, it holds Dual Harmonic.",
         [&] { return f.RefModeComboBox->currentText().toStdString(); }, "Dual Harmonic",
         [](const ApplicationSettings& s) { EXPECT_EQ(s.ReferenceMode, 1); }},
        {"automatic AC gain, not read back either", "", "AUTOMATIC", 2,
         [&] { f.InputAutoAcGainCheckBox->click(); },
         std::string("Automatic gain: on") + why +
             "; what it holds could not be read back, the field shows on again.",
         [&] { return f.InputAutoAcGainCheckBox->isChecked() ? "on" : "off"; }, "on",
         [](const ApplicationSettings& s) { EXPECT_TRUE(s.AutomaticGain); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.refuse != '\0')
            lia.Sim().RefuseSettings(c.refuse);
        lia.Sim().GarbleReplies(c.garble, "#?x", c.garbled);
        c.act();
        const QString said = QString::fromStdString(c.said);
        ASSERT_TRUE(WaitFor([&] { return Form().EventLog->toPlainText().contains(said); }, 60000))
            << Form().EventLog->toPlainText().toStdString();
        Settle(300);
        EXPECT_EQ(LogCount(c.said), 1u);
        EXPECT_EQ(StatusLine(), "Status: " + c.said);
        EXPECT_FALSE(Form().EventLog->toPlainText().contains("refused"));
        EXPECT_EQ(c.shown(), c.kept);
        // The mode's rule follows what the field shows.
        EXPECT_EQ(f.DualTab->isEnabled(), f.RefModeComboBox->currentIndex() != 0);
        const auto guard = Settings().Lock();
        c.stored(Settings());
    }
}

TEST_F(EntryTest, ARefusalStaysInTheStatusLineUntilAValidEntryOrNewsOfTheAmplifier)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    lia.Sim().RefuseSettings("DAC");
    const auto enter = [&](const char* text) {
        Type(f.AuxDac1Edit, text);
        Enter(f.AuxDac1Edit);
    };
    LinesOf([&] { enter("1.5"); }, 2);
    const std::string refusal = StatusLine();
    ASSERT_EQ(refusal.rfind("Status: DAC 1: the amplifier refused 1.500", 0), 0u) << refusal;
    // The driver's routine texts, and the status bits the refused line left, say nothing
    // new: the refusal stays.
    for (const char* routine :
         {"Command parameter error", "ok", "Interrogating LIA...", "Loading configuration...",
          "Capturing data...", "Parsing curve buffers...", "Sweeping..."}) {
        window->setStatus(routine);
        EXPECT_EQ(StatusLine(), refusal) << routine;
    }
    // A valid entry: the refusal gives way.
    LinesOf([&] { enter("1.5"); }, 1);
    EXPECT_EQ(StatusLine(), "Status: ok");
    // Again refused; then news of the amplifier replaces it.
    lia.Sim().RefuseSettings("DAC");
    LinesOf([&] { enter("2"); }, 2);
    ASSERT_NE(StatusLine(), "Status: ok");
    window->setStatus("Reference unlock");
    EXPECT_EQ(StatusLine(), "Status: Reference unlock");
    window->setStatus("ok");
    EXPECT_EQ(StatusLine(), "Status: ok");
}

TEST_F(EntryTest, ASettingWhoseStatusReadGoesUnansweredIsSaidUnconfirmedAndReadBack)
{
    const struct
    {
        const char* what;
        bool refused; // parameter error, the old value kept
        const char* shown;
    } cases[] = {
        {"refused", true, "1000.000"},
        {"taken", false, "1234.500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.oscFrequencyMilli = 1000000; });
        Open(0);
        ASSERT_FALSE(HasFatalFailure());
        MainWindowForm& f = Form();
        window->io->driver->SetTimeout(500);
        if (c.refused)
            lia.Sim().RefuseSettings("OF");
        const auto enter = [&] {
            Type(f.OscillatorFrequencyEdit, "1234.5");
            Enter(f.OscillatorFrequencyEdit);
        };
        lia.server.Transport().WithholdStatus(true);
        const Lines lines = LinesOf(enter, 2, 300);
        lia.server.Transport().WithholdStatus(false);
        EXPECT_EQ(lines, (Lines{"OF. 1234.5", "OF."})); // the setting, then its read-back
        EXPECT_EQ(f.OscillatorFrequencyEdit->text().toStdString(), c.shown);
        const std::string said = std::string("Oscillator frequency: 1234.500 could not be "
                                             "confirmed (the amplifier did not answer the status "
                                             "read after it); read back, it holds ") +
                                 c.shown + ".";
        EXPECT_EQ(LogLines().back(), said);
        EXPECT_EQ(LogCount(said), 1u);
        EXPECT_EQ(StatusLine(), "Status: " + said);
        {
            const auto guard = Settings().Lock();
            EXPECT_EQ(Vyr::FloatToText(Settings().Frequency, 3, true), c.shown);
        }
        // Entered again, it goes out again, taken or not.
        EXPECT_EQ(LinesOf(enter, 1), Lines{"OF. 1234.5"});
    }
}

TEST_F(EntryTest, ACaptureSetUpTheAmplifierRefusesStartsNoCapture)
{
    capture_test::TempFolder data;
    capture_test::WorkingFolder here{data.path};
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    f.MainTab->setCurrentWidget(f.CaptureTab);
    f.CaptureXCheckBox->setChecked(true);
    f.CaptureRecordLengthEdit->setText("100");
    f.CaptureRecordIntervalEdit->setText("10");
    lia.Sim().RefuseSettings("STR");
    AppTest::ModalCloser closer;
    const Lines lines = LinesOf([&] { f.CaptureRecordStartButton->click(); }, 4, 300);
    EXPECT_EQ(lines, (Lines{"LEN 100", "STR 10", "NC", "CBD 17"})) << "no take-data command";
    const std::string said =
        "Capture: the amplifier refused the interval 10 (Command parameter error); the capture "
        "was not started.";
    EXPECT_EQ(closer.seen, std::vector<std::string>{"|" + said});
    EXPECT_EQ(StatusLine(), "Status: " + said);
    EXPECT_EQ(LogCount(said), 1u);
    EXPECT_TRUE(f.CaptureRecordStartButton->isEnabled());
    EXPECT_FALSE(f.CaptureRecordStopButton->isEnabled());
    EXPECT_EQ(lia.Sim().AcquisitionState(), 0);
    EXPECT_FALSE(Poco::File(data / "Data/Test000").exists()) << "no empty record folder stays";
    // The refused interval is shown and kept as it was; the length the amplifier took stays.
    EXPECT_EQ(f.CaptureRecordIntervalEdit->text().toStdString(), "50");
    EXPECT_EQ(f.CaptureRecordLengthEdit->text().toStdString(), "100");
    {
        const auto guard = Settings().Lock();
        EXPECT_EQ(Settings().CaptureRecordInterval, 50);
        EXPECT_EQ(Settings().CaptureRecordLength, 100);
    }
    window.reset();
    const std::string written = workspace.ReadSettings();
    EXPECT_NE(written.find("\nCaptureRecordInterval=50\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nCaptureRecordLength=100\n"), std::string::npos) << written;
}

} // namespace test_entries_and_refusals
