// The oscillator, auxiliary, dual, reading and experiment pages of the main window's form,
// and the meta-objects of the two dialogs: the item lists the logic indexes into, whole;
// which widgets carry a status tip; the summary's reading grid; the start states the
// logic relies on before any setting is loaded.
#include "app/forms/AboutDialog.h"
#include "app/forms/MainWindowForm.h"
#include "app/forms/VisaDiscoveryDialog.h"

#include <QBoxLayout>
#include <QMainWindow>
#include <QMetaMethod>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace test_form_pages {

namespace {

// Each test gets a new window with only setupUi run on it, so what it sees comes from the form and
// not from settings or the main window's logic.
class FormPagesTest : public ::testing::Test
{
protected:
    void SetUp() override { form.setupUi(&window); }

    // Keeps the combo's order, so a position in the result is the item's index in the combo.
    static std::vector<std::string> items(const QComboBox* combo)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.push_back(combo->itemText(i).toStdString());
        return texts;
    }

    QMainWindow window;
    MainWindowForm form;
};

// 1-2-5 steps from 2 nV to 1 V.
std::vector<std::string> sensitivities()
{
    // Three units, three decades and three steps give 27 texts, from "1 nV" to "500 mV"; decade 10
    // with step 5, for instance, gives "50 nV". Dropping the first and adding "1 V" leaves 27.
    std::vector<std::string> texts;
    for (const char* unit : {"nV", "uV", "mV"})
        for (int decade : {1, 10, 100})
            for (int step : {1, 2, 5})
                texts.push_back(std::to_string(decade * step) + " " + unit);
    texts.erase(texts.begin()); // starts at 2 nV
    texts.push_back("1 V");
    return texts;
}

// Doubling from 10 uS to 640 uS, then 1-2-5 steps from 5 mS to 100 kS.
std::vector<std::string> timeConstants()
{
    std::vector<std::string> texts;
    // Gives seven texts: 10, 20, 40, 80, 160, 320 and 640.
    for (int us = 10; us <= 640; us *= 2)
        texts.push_back(std::to_string(us) + " uS");
    for (const char* unit : {"mS", "s", "kS"})
        for (int decade : {1, 10, 100})
            for (int step : {1, 2, 5})
                texts.push_back(std::to_string(decade * step) + " " + unit);
    // The seven doublings fill indexes 0 to 6, so 7 and 8 are "1 mS" and "2 mS". The end of the
    // range is exclusive, so "5 mS" at index 9 stays.
    texts.erase(texts.begin() + 7, texts.begin() + 9); // no 1 mS or 2 mS
    // Removes "200 kS" and "500 kS": 7 + 27 - 2 - 2 leaves 30 texts.
    texts.resize(texts.size() - 2);                    // ends at 100 kS
    return texts;
}

TEST_F(FormPagesTest, ItemListsAreWhole)
{
    // Texts are compared by position because they do not identify an item: in the trigger modes,
    // indexes 7 and 11 read the same, as do 9 and 13. Indexes 6 and 10 differ only by a second
    // space before the bracket, so tidying the spacing in one place breaks the match.
    const std::vector<std::pair<QComboBox*, std::vector<std::string>>> lists{
        {form.AuxAdcTriggerModeComboBox,
         {"Asynchronous", "External (ADC1&ADC 2)", "Software burst, 25 μs/pt (ADC1)",
          "Software burst, 56 μs/pt (ADC1&2)", "Software burst, var. rate (ADC1)",
          "Software burst, var. rate (ADC1&2)", "External burst, 25 μs/pt  (ADC1)",
          "External burst, 56 μs/pt (ADC1&2)", "External burst, vari. rate (ADC1)",
          "External burst, var. rate (ADC1&2)", "External burst, 25 μs/pt (ADC1)",
          "External burst, 56 μs/pt (ADC1&2)", "External burst, var. rate (ADC1)",
          "External burst, var. rate (ADC1&2)", "External (ADC1, ADC 2&3)"}},
        {form.DualInputSensitivityComboBox, sensitivities()},
        {form.DualOutputTimeConstantComboBox, timeConstants()},
        {form.DualOutputSlopeComboBox, {"6", "12", "18", "24"}},
        {form.SweepFreqRadixComboBox, {"Log", "Linear", "Seek"}},
        {form.SweepStepComboBox, {"Frequency", "Amplitude", "Freq + Ampl"}},
        {form.Display1ComboBox,
         {"X (% fs)", "Y (% fs)", "X (volts/amps)", "Y (volts/amps)", "Mag (% fs)",
          "Mag (volts/amps)", "Phase (deg)", "Ratio", "Log Ratio", "ADC1 (volts)", "ADC2 (volts)",
          "ADC3 (cnts)", "Noise (% fs)", "Noise (V/rt Hz)", "Ref Freq (Hz)", "Equation 1",
          "Equation 2"}},
        {form.CaptureRecordModeComboBox,
         {"Until buffer full", "Complete Set", "Single Sample", "Continuously"}},
    };
    // Checks the two generators themselves first, so a slip in their erase or resize steps is not
    // taken for a wrong list in the form.
    ASSERT_EQ(sensitivities().size(), 27u);
    ASSERT_EQ(timeConstants().size(), 30u);
    for (const auto& [combo, expected] : lists)
        EXPECT_EQ(items(combo), expected) << combo->objectName().toStdString();
    // The first display's list was checked against the table above, so equality is enough for the
    // second.
    EXPECT_EQ(items(form.Display2ComboBox), items(form.Display1ComboBox));
}

TEST_F(FormPagesTest, OnlyTheSweepControlsCarryAStatusTip)
{
    const std::set<std::string> expected{
        "SweepFreqStartEdit", "SweepFreqStopEdit", "SweepFreqStepEdit", "SweepAmplStartEdit",
        "SweepAmplStopEdit",  "SweepAmplStepEdit", "SweepStepRateEdit", "SweepStepComboBox",
        "SweepStartButton",   "SweepStopButton"};
    std::set<std::string> tipped;
    // findChildren descends through nested group boxes, so the whole page is searched. Comparing
    // complete sets makes a stray status tip fail just as a missing one does.
    for (QWidget* w : form.OscillatorTab->findChildren<QWidget*>()) {
        if (w->statusTip().isEmpty())
            continue;
        tipped.insert(w->objectName().toStdString());
        EXPECT_EQ(w->statusTip(), w->toolTip()) << w->objectName().toStdString();
    }
    EXPECT_EQ(tipped, expected);
    // These two have a tool tip yet are not in the expected set, so a tool tip alone must not
    // bring a status tip with it.
    EXPECT_FALSE(form.SweepFreqRadixComboBox->toolTip().isEmpty());
    EXPECT_FALSE(form.OscillatorAmplitudeEdit->toolTip().isEmpty());
}

TEST_F(FormPagesTest, SummaryRowsPairCaptionsWithValues)
{
    const std::vector<std::vector<std::pair<const char*, QLabel*>>> rows{
        {{"X", form.XLabel}, {"ϕ", form.PhaseLabel}},
        {{"Y", form.YLabel}, {"Adc1", form.Adc1Label}},
        {{"BW", form.NoiseBandwidthLabel}, {"Adc2", form.Adc2Label}},
        {{"Ref", form.RefFreqLabel}, {"Adc3", form.Adc3Label}},
        {{"Osc Frq", form.OscFreqLabel}, {"Osc Amp", form.OscAmplLabel}},
    };
    QLayout* summary = form.SummaryGroupBox->layout();
    ASSERT_EQ(summary->count(), static_cast<int>(rows.size()));
    for (int r = 0; r < summary->count(); ++r) {
        // layout() gives null for an item that is a widget or a spacer, so the row is asserted
        // before it is used.
        QLayout* row = summary->itemAt(r)->layout();
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->count(), 4) << r;
        for (int pair = 0; pair < 2; ++pair) {
            // Each row runs caption, value, caption, value: pair 0 uses items 0 and 1, pair 1 uses
            // items 2 and 3.
            auto* caption = qobject_cast<QLabel*>(row->itemAt(2 * pair)->widget());
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text(), QString::fromUtf8(rows[r][pair].first));
            EXPECT_EQ(caption->font().pointSize(), 7);
            // Compares the widget itself, not its text, so a value label placed beside the wrong
            // caption is caught even while the labels show no readings.
            EXPECT_EQ(row->itemAt(2 * pair + 1)->widget(), rows[r][pair].second) << r;
        }
    }
}

TEST_F(FormPagesTest, StartStatesBeforeSettingsLoad)
{
    // Read-only stops typing but not setText, which is how a reading can still be put into the
    // field.
    for (QLineEdit* lcd : {form.Display1Lcd, form.Display2Lcd}) {
        EXPECT_TRUE(lcd->isReadOnly());
        EXPECT_TRUE(lcd->text().isEmpty());
        lcd->setText(QStringLiteral("1.25"));
        EXPECT_EQ(lcd->text(), QStringLiteral("1.25"));
        EXPECT_EQ(lcd->styleSheet(), QStringLiteral("color: rgb(0, 0, 200);\n"
                                                    "background-color: rgb(240, 240, 240);"));
    }
    for (QLabel* note : {form.DualReferenceLabel, form.DualHarmonicLabel}) {
        // The window is never shown, so isVisible would be false for every widget. isHidden is
        // true only for one hidden explicitly or not yet shown on its own as a window.
        EXPECT_FALSE(note->isHidden());
        EXPECT_TRUE(note->wordWrap());
    }
    for (QLineEdit* edit :
         {form.OscillatorFrequencyEdit, form.SweepFreqStopEdit, form.SweepFreqStepEdit,
          form.SweepAmplStartEdit, form.SweepAmplStopEdit, form.SweepAmplStepEdit,
          form.CaptureRecordLengthEdit, form.CaptureRecordIntervalEdit})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_TRUE(form.SweepStartButton->isEnabled());
    EXPECT_FALSE(form.SweepStopButton->isEnabled());
    EXPECT_FALSE(form.PlotGroupBox->isEnabled());
    EXPECT_EQ(form.ExperimentIndexSpinBox->value(), 0);
    // The minimum of 0 clamps the -1, so the index cannot go negative through setValue.
    form.ExperimentIndexSpinBox->setValue(-1);
    EXPECT_EQ(form.ExperimentIndexSpinBox->value(), 0);
}

// Own methods of a meta-object class, beyond those of its bases.
std::vector<std::string> ownMethods(const QMetaObject& meta)
{
    std::vector<std::string> names;
    // Method indexes run on from the base classes: methodOffset is the first index of this class
    // and methodCount includes the inherited ones. Signals and invokable methods are listed along
    // with slots.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        names.push_back(meta.method(i).name().toStdString());
    return names;
}

TEST(DialogMetaObjects, AboutHasNoSlotsAndDiscoveryOne)
{
    EXPECT_STREQ(AboutDialog::staticMetaObject.className(), "AboutDialog");
    EXPECT_TRUE(ownMethods(AboutDialog::staticMetaObject).empty());
    EXPECT_STREQ(VisaDiscoveryDialog::staticMetaObject.className(), "VisaDiscoveryDialog");
    // The name follows the on_object_signal pattern that Qt's connectSlotsByName looks for, so
    // renaming the slot or the dialog object would stop such a match. The whole list is compared,
    // so an added signal or slot fails here too.
    EXPECT_EQ(ownMethods(VisaDiscoveryDialog::staticMetaObject),
              std::vector<std::string>{"on_VisaDiscoveryDialog_accepted"});
}

} // namespace

} // namespace test_form_pages
