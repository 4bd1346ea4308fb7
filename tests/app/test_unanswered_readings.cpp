// What the window shows and keeps for a query the amplifier answers without a number (a
// garbled line, a bare line end): the poll shows no number for that reading, never a 0,
// and the others as ever; the state read keeps the record's value of such a setting,
// names it in the log and the status line, and an entry of it goes out as any entry does.
#include "FrontPanelTestSupport.h"

#include <QComboBox>

#include <algorithm>

namespace test_unanswered_readings {

using AppTest::WaitFor;
using front_panel_test::Finish;
using front_panel_test::Lines;

const QString NoNumber = QStringLiteral("\u2014");

/// The text of a summary label or of a large display (a read-only line edit).
QString Shown(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    return qobject_cast<const QLineEdit*>(widget)->text();
}

bool ShowsANumber(const QWidget* widget)
{
    const QString text = Shown(widget);
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

class UnansweredTest : public front_panel_test::FrontPanelTest
{
protected:
    void SetUp() override
    {
        Vyr::Sim7265::Signal signal = Vyr::Sim7265::Signal::Loopback(0.3, 30.0);
        signal.noiseDensity = 0.02;
        signal.adc = {0.5, -0.25, 3.0};
        lia.Sim().SetSignal(signal); // no reading is 0
    }

    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        for (const QString& line : Form().EventLog->toPlainText().split('\n'))
            lines.push_back(line.toStdString());
        return lines;
    }
    bool Logged(const std::string& line)
    {
        const std::vector<std::string> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(UnansweredTest, APollReadingWithoutANumberShowsNoneAndTheOthersTheirs)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    f.MainTab->setCurrentWidget(f.ConfigureTab);
    f.DisplayGroupBox->setChecked(true);
    emit f.DisplayGroupBox->clicked(true);
    // The large displays show the magnitude and the noise density (their first choice).
    ASSERT_EQ(Settings().ToDisplay, (std::vector<int>{5, 13}));
    const std::vector<QWidget*> all = {f.XLabel,       f.YLabel,       f.NoiseBandwidthLabel,
                                       f.PhaseLabel,   f.Adc1Label,    f.Adc2Label,
                                       f.Adc3Label,    f.OscFreqLabel, f.OscAmplLabel,
                                       f.RefFreqLabel, f.Display1Lcd,  f.Display2Lcd};
    const auto allShowNumbers = [&] { return std::all_of(all.begin(), all.end(), ShowsANumber); };
    ASSERT_TRUE(WaitFor(allShowNumbers, 60000));
    struct Case
    {
        const char* mnemonic;
        const char* reply;
        std::vector<QWidget*> unread;
    };
    const Case cases[] = {
        {"X", "#?x", {f.XLabel}},
        {"Y", "", {f.YLabel}},
        {"ENBW", "#?x", {f.NoiseBandwidthLabel}},
        {"PHA", "", {f.PhaseLabel}},
        {"ADC", "#?x", {f.Adc1Label, f.Adc2Label, f.Adc3Label}},
        {"OF", "", {f.OscFreqLabel}},
        {"OA", "#?x", {f.OscAmplLabel}},
        {"FRQ", "", {f.RefFreqLabel}},
        {"MAG", "#?x", {f.Display1Lcd}},
        {"NHZ", "", {f.Display2Lcd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        lia.Sim().GarbleReplies(c.mnemonic, c.reply, 0);
        EXPECT_TRUE(WaitFor(
            [&] {
                return std::all_of(c.unread.begin(), c.unread.end(),
                                   [](const QWidget* w) { return Shown(w) == NoNumber; });
            },
            60000));
        for (const QWidget* shown : all) {
            const bool unread =
                std::find(c.unread.begin(), c.unread.end(), shown) != c.unread.end();
            EXPECT_TRUE(unread || ShowsANumber(shown))
                << shown->objectName().toStdString() << " " << Shown(shown).toStdString();
        }
        lia.Sim().ClearReplyFaults();
        ASSERT_TRUE(WaitFor(allShowNumbers, 60000));
    }
}

TEST_F(UnansweredTest, TheStateReadKeepsNamesAndSendsAgainASettingWithoutANumber)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const int timeConstant = f.OutputTimeConstantComboBox->currentIndex();
    const QString frequency = f.OscillatorFrequencyEdit->text();
    ASSERT_EQ(frequency.toStdString(), "1000.000");
    // The amplifier changed behind the window's back; two of its replies hold no number.
    lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.channel[0].timeConstant = 4;
        s.oscFrequencyMilli = 2500000;
        s.acGain = 6;
    });
    lia.Sim().GarbleReplies("TC", "#?x");
    lia.Sim().GarbleReplies("OF", "");
    window->io->driver->Interrogate("");
    const std::string said = "The amplifier gave no value for Time constant, Oscillator "
                             "frequency: the last known values are kept.";
    ASSERT_TRUE(WaitFor([&] { return Logged(said); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return f.InputAcGainComboBox->currentIndex() == 6; }, 60000));
    Settle(300);
    EXPECT_EQ(f.OutputTimeConstantComboBox->currentIndex(), timeConstant);
    EXPECT_EQ(f.OscillatorFrequencyEdit->text(), frequency);
    EXPECT_EQ(Settings().TimeConstant[0], timeConstant);
    EXPECT_FLOAT_EQ(Settings().Frequency, 1000.0f);
    EXPECT_NE(StatusLine().find("no value for Time constant"), std::string::npos) << StatusLine();
    // The window does not know what the amplifier holds: the same frequency goes out.
    EXPECT_EQ(LinesOf([&] { Finish(f.OscillatorFrequencyEdit, "1000.000"); }, 1),
              Lines{"OF. 1000"});
    EXPECT_EQ(lia.Sim().GetSettings().oscFrequencyMilli, 1000000);
    // Entered again, it goes out again.
    EXPECT_EQ(LinesOf([&] { Finish(f.OscillatorFrequencyEdit, "1000.000"); }, 1),
              Lines{"OF. 1000"});
}

} // namespace test_unanswered_readings
