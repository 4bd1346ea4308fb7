// The virtual-reference search from the window's side: Stop leaves no search shown as
// running, a locked reference says why Seek and Stop wait, a search locks wherever the
// amplifier met the tone and one that finds nothing says so and locks nothing, a search
// whose end is half read still ends, and what the search set in the amplifier is what the
// window shows and keeps once it ends.
#include "FrontPanelTestSupport.h"

#include <QComboBox>

#include <algorithm>
#include <cstdlib>

namespace test_virtual_reference {

using AppTest::WaitFor;

namespace {

/// The number of key's line in INI text; NaN without one.
double IniNumber(const std::string& text, const std::string& key)
{
    const std::string start = "\n" + key + "=";
    const std::size_t at = text.find(start);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(text.c_str() + at + start.size(), nullptr);
}

double Number(const QLineEdit* edit)
{
    return edit->text().toDouble();
}

} // namespace

class VirtualReferenceTest : public front_panel_test::FrontPanelTest
{
protected:
    static const QString LockedTip;
};

const QString VirtualReferenceTest::LockedTip =
    QStringLiteral("The virtual reference is locked: set Enable to Off to search again.");

TEST_F(VirtualReferenceTest, StopEndsTheSearchWithTheStatusAndProgressOfNoSearch)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    f.ReferenceVirtualStartFreqEdit->setText("500");
    f.ReferenceVirtualStopFreqEdit->setText("2000");
    f.VirtualSeekButton->click();
    // The search runs, and the window shows it running.
    ASSERT_TRUE(WaitFor([&] {
        return StatusLine().rfind("Status: Sweeping...", 0) == 0 &&
               f.ConfigureProgressBar->value() > 0;
    }));
    f.VirtualStopButton->click();
    ASSERT_TRUE(WaitFor(
        [&] { return StatusLine() == "Status: ok" && f.ConfigureProgressBar->value() == 0; }));
    Settle(300);
    EXPECT_EQ(StatusLine(), "Status: ok");
    EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
    EXPECT_EQ(lia.Sim().SweepState(), 0);
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
}

TEST_F(VirtualReferenceTest, WhileTheReferenceIsLockedSeekAndStopSayWhyTheyWait)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const QString seekTip = f.VirtualSeekButton->toolTip();
    const QString stopTip = f.VirtualStopButton->toolTip();
    lia.Sim().SetSignal(Vyr::Sim7265::Signal::External(1e-3, 1000.0));
    f.ReferenceVirtualStartFreqEdit->setText("998");
    f.ReferenceVirtualStopFreqEdit->setText("1002");
    f.VirtualSeekButton->click();
    ASSERT_TRUE(
        WaitFor([&] { return f.ReferenceVirtualEnableComboBox->currentIndex() == 1; }, 60000));
    EXPECT_FALSE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    EXPECT_EQ(f.VirtualSeekButton->toolTip(), seekTip + "\n" + LockedTip);
    EXPECT_EQ(f.VirtualStopButton->toolTip(), stopTip + "\n" + LockedTip);

    // Off: Seek usable again (Stop only once a search runs), with the form's own tips.
    AppTest::Choose(f.ReferenceVirtualEnableComboBox, 0);
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    EXPECT_EQ(f.VirtualSeekButton->toolTip(), seekTip);
    EXPECT_EQ(f.VirtualStopButton->toolTip(), stopTip);
}

TEST_F(VirtualReferenceTest, ASeekLocksWhereverItMeetsTheToneUpToItsStopAndSaysSoWhenItMeetsNone)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const struct
    {
        const char* what;
        double tone; // Hz at the input; 0 for none
    } cases[] = {
        {"inside the range", 1000.0},
        {"at its stop", 1002.0},
        {"a millihertz below its stop", 1001.999},
        {"none", 0.0},
    };
    const QString missed = QStringLiteral("No reference found between 998 and 1002 Hz");
    const auto locks = [](const front_panel_test::Lines& lines, const char* line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool tone = c.tone > 0.0;
        lia.Sim().SetSignal(tone ? Vyr::Sim7265::Signal::External(1e-3, c.tone)
                                 : Vyr::Sim7265::Signal());
        f.EventLog->clear();
        f.ReferenceVirtualStartFreqEdit->setText("998");
        f.ReferenceVirtualStopFreqEdit->setText("1002");
        lia.Sim().ClearLog();
        f.VirtualSeekButton->click();
        ASSERT_TRUE(WaitFor(
            [&] {
                const QString log = f.EventLog->toPlainText();
                return log.contains("Virtual reference enabled.") || log.contains(missed + ".");
            },
            60000));
        Settle(300);
        const QString log = f.EventLog->toPlainText();
        const front_panel_test::Lines lines = Received();
        EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
        EXPECT_FALSE(f.VirtualStopButton->isEnabled());
        if (!tone) {
            // The search ran to its stop: nothing is locked, and it can be run again.
            EXPECT_FALSE(log.contains("Virtual reference enabled."));
            EXPECT_EQ(StatusLine(), "Status: " + missed.toStdString());
            EXPECT_EQ(locks(lines, "VRLOCK 1"), 0);
            EXPECT_FALSE(lia.Sim().GetSettings().virtualReference);
            EXPECT_EQ(f.ReferenceVirtualEnableComboBox->currentIndex(), 0);
            {
                const auto guard = Settings().Lock();
                EXPECT_EQ(Settings().Virtual, 0);
            }
            EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
            continue;
        }
        // The amplifier met the tone and locked to it: so does the window.
        EXPECT_FALSE(log.contains(missed));
        EXPECT_EQ(StatusLine(), "Status: ok");
        EXPECT_EQ(locks(lines, "VRLOCK 1"), 1);
        EXPECT_TRUE(lia.Sim().GetSettings().virtualReference);
        EXPECT_NEAR(lia.Sim().GetSettings().oscFrequencyMilli / 1000.0, c.tone, 0.0015);
        EXPECT_EQ(f.ReferenceVirtualEnableComboBox->currentIndex(), 1);
        {
            const auto guard = Settings().Lock();
            EXPECT_EQ(Settings().Virtual, 1);
        }
        EXPECT_FALSE(f.VirtualSeekButton->isEnabled());
        // Off unlocks the amplifier, and the search can be run again.
        EXPECT_EQ(LinesOf([&] { AppTest::Choose(f.ReferenceVirtualEnableComboBox, 0); }, 1),
                  front_panel_test::Lines{"VRLOCK 0"});
        EXPECT_FALSE(lia.Sim().GetSettings().virtualReference);
        EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
        EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    }
}

TEST_F(VirtualReferenceTest, ASeekWhoseLawIsUnreadAtItsEndEndsAsAnySearchEndsAndReadsBackASeek)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    f.SweepStepComboBox->setCurrentIndex(1); // the Sweep page's kind: Amplitude
    lia.Sim().SetSignal(Vyr::Sim7265::Signal::External(1e-3, 1000.0));
    f.ReferenceVirtualStartFreqEdit->setText("998");
    f.ReferenceVirtualStopFreqEdit->setText("1002");
    RecordProgress();
    // The monitor's read of the law at the seek's end, the first "FSTEP." asked.
    lia.Sim().GarbleReplies("FSTEP", "");
    f.VirtualSeekButton->click();
    const QString said = QStringLiteral(
        "The sweep's law could not be read (no valid reply to \"FSTEP.\"): no virtual reference "
        "is locked");
    ASSERT_TRUE(WaitFor([&] { return f.EventLog->toPlainText().contains(said + "."); }, 60000));
    Settle(300);
    ASSERT_TRUE(AppTest::DeliverQueued(window.get()));
    EXPECT_EQ(StatusLine(), "Status: " + said.toStdString());
    // Over: Seek usable, Stop not, the bar empty.
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
    EXPECT_EQ(f.ReferenceVirtualEnableComboBox->currentIndex(), 0);
    // What a seek moves and sets is read back: the frequency and the sweep registers, not
    // the amplitude the Sweep page's kind names.
    const front_panel_test::Lines lines = Received();
    const auto stop = std::find(lines.begin(), lines.end(), "SWEEP 0");
    ASSERT_NE(stop, lines.end());
    EXPECT_EQ(front_panel_test::Lines(stop, lines.end()),
              (front_panel_test::Lines{"SWEEP 0", "OF.", "FSTART.", "FSTOP.", "FSTEP.", "SRATE."}));
    EXPECT_EQ(f.SweepFreqRadixComboBox->currentIndex(), 2);
    EXPECT_NEAR(Number(f.OscillatorFrequencyEdit),
                lia.Sim().GetSettings().oscFrequencyMilli / 1000.0, 0.001);
}

TEST_F(VirtualReferenceTest, OnceASeekEndsTheFieldsItChangedShowAndKeepWhatTheAmplifierHolds)
{
    const struct
    {
        const char* what;
        const char* start;
        const char* stop;
        bool tone; // a tone in the range: the search locks; none: Stop ends it
    } cases[] = {
        {"locked", "998", "1002", true},
        {"stopped", "500", "2000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sweep registers unlike anything the search sets, and no lock.
        lia.Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            s.freqStartMilli = 100000;
            s.freqStopMilli = 1000000;
            s.freqStep = 10.0;
            s.freqLaw = 1;
            s.sweepRateMilli = 50;
            s.oscFrequencyMilli = 1000000;
            s.virtualReference = false;
        });
        lia.Sim().SetSignal(c.tone ? Vyr::Sim7265::Signal::External(1e-3, 1000.0)
                                   : Vyr::Sim7265::Signal());
        Open(0);
        ASSERT_FALSE(HasFatalFailure());
        MainWindowForm& f = Form();
        ASSERT_EQ(f.SweepFreqStartEdit->text().toStdString(), "100.000");
        ASSERT_EQ(f.SweepFreqRadixComboBox->currentIndex(), 1);
        ASSERT_EQ(f.OutputTimeConstantComboBox->currentIndex(), 11); // 100 ms: 0.5 s a step
        f.ReferenceVirtualStartFreqEdit->setText(c.start);
        f.ReferenceVirtualStopFreqEdit->setText(c.stop);
        f.VirtualSeekButton->click();
        if (c.tone) {
            ASSERT_TRUE(WaitFor(
                [&] { return f.ReferenceVirtualEnableComboBox->currentIndex() == 1; }, 60000));
        } else {
            ASSERT_TRUE(WaitFor([&] { return lia.Sim().SweepState() == 1; }));
            f.VirtualStopButton->click();
        }
        Settle(300);
        const Vyr::Sim7265::Settings held = lia.Sim().GetSettings();
        EXPECT_EQ(held.freqStartMilli, std::atoi(c.start) * 1000);
        const double oscillator = held.oscFrequencyMilli / 1000.0;
        if (!c.tone) {
            EXPECT_LT(oscillator, 600.0); // moved from 1 kHz to where the search was stopped
        }

        // The Sweep page and the Fixed page's frequency show the amplifier's values.
        EXPECT_EQ(f.SweepFreqStartEdit->text().toStdString(), std::string(c.start) + ".000");
        EXPECT_EQ(f.SweepFreqStopEdit->text().toStdString(), std::string(c.stop) + ".000");
        EXPECT_EQ(f.SweepFreqStepEdit->text().toStdString(), "0.200");
        EXPECT_EQ(f.SweepFreqRadixComboBox->currentIndex(), 2); // Seek
        EXPECT_EQ(f.SweepStepRateEdit->text().toStdString(), "0.500");
        EXPECT_NEAR(Number(f.OscillatorFrequencyEdit), oscillator, 0.001);
        {
            const auto guard = Settings().Lock();
            EXPECT_FLOAT_EQ(Settings().SweepStartFrequency, std::atof(c.start));
            EXPECT_FLOAT_EQ(Settings().SweepStopFrequency, std::atof(c.stop));
            EXPECT_FLOAT_EQ(Settings().SweepFrequencyStepIncrement, 0.2f);
            EXPECT_EQ(Settings().SweepFrequencyStepType, 2);
            EXPECT_FLOAT_EQ(Settings().SweepStepRate, 0.5f);
            EXPECT_NEAR(Settings().Frequency, oscillator, 0.001);
        }

        // Exit stores them.
        window.reset();
        const std::string stored = workspace.ReadSettings();
        EXPECT_DOUBLE_EQ(IniNumber(stored, "SweepStartFrequency"), std::atof(c.start)) << stored;
        EXPECT_DOUBLE_EQ(IniNumber(stored, "SweepStopFrequency"), std::atof(c.stop));
        EXPECT_NEAR(IniNumber(stored, "SweepFrequencyStepIncrement"), 0.2, 1e-6);
        EXPECT_EQ(IniNumber(stored, "SweepFrequencyStepType"), 2.0);
        EXPECT_DOUBLE_EQ(IniNumber(stored, "SweepStepRate"), 0.5);
        EXPECT_NEAR(IniNumber(stored, "Frequency"), oscillator, 0.001);
    }
}

} // namespace test_virtual_reference
