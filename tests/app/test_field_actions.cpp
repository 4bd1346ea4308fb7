// What a user's action on a front-panel field sends to the simulated amplifier: a choice
// in a list, the item it shows included, and a number typed in a spin box as it stands and
// entered each go out once, after the amplifier was changed beside the window, while the
// window's own showing of what it read sends nothing.
#include "FrontPanelTestSupport.h"

#include <QComboBox>
#include <QSpinBox>

#include <functional>
#include <string>
#include <vector>

namespace test_field_actions {

using AppTest::Choose;
using AppTest::SettingLines;
using AppTest::WaitFor;
using front_panel_test::Enter;
using front_panel_test::Leave;
using front_panel_test::Lines;
using front_panel_test::Type;

namespace {

class FieldActionTest : public front_panel_test::FrontPanelTest
{
};

TEST_F(FieldActionTest, TheItemAListShowsAndTheHarmonicShownGoOutWhenChosenOrEnteredAgain)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // Changed beside the window: the poll reads neither.
    SendBeside("REFN 3");
    SendBeside("TC 12");
    ASSERT_TRUE(WaitFor([&] {
        const Vyr::Sim7265::Settings s = lia.Sim().GetSettings();
        return s.channel[0].harmonic == 3 && s.channel[0].timeConstant == 12;
    }));
    const int timeConstant = f.OutputTimeConstantComboBox->currentIndex();
    const std::string harmonic = f.ReferenceHarmonicSpinBox->cleanText().toStdString();
    ASSERT_NE(timeConstant, 12);
    ASSERT_NE(harmonic, "3");
    const std::string tc = "TC " + std::to_string(timeConstant);
    const struct
    {
        const char* what;
        std::function<void()> act;
        Lines lines;
    } steps[] = {
        {"the time constant shown, chosen",
         [&] { Choose(f.OutputTimeConstantComboBox, timeConstant); },
         {tc}},
        {"and chosen again", [&] { Choose(f.OutputTimeConstantComboBox, timeConstant); }, {tc}},
        {"the harmonic shown, typed and entered",
         [&] {
             Type(f.ReferenceHarmonicSpinBox, harmonic.c_str());
             Enter(f.ReferenceHarmonicSpinBox);
         },
         {"REFN " + harmonic}},
        {"leaving it then sends nothing more", [&] { Leave(f.ReferenceHarmonicSpinBox); }, {}},
        {"nor does Enter on it without typing", [&] { Enter(f.ReferenceHarmonicSpinBox); }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // A step that sends nothing waits its quiet time for a line that must not come.
        EXPECT_EQ(LinesOf(step.act, step.lines.size(), 300), step.lines);
    }
    const Vyr::Sim7265::Settings held = lia.Sim().GetSettings();
    EXPECT_EQ(held.channel[0].timeConstant, timeConstant);
    EXPECT_EQ(std::to_string(held.channel[0].harmonic), harmonic);

    // The window shows what a read of the state finds, and sends none of it.
    SendBeside("TC 12");
    ASSERT_TRUE(WaitFor([&] { return lia.Sim().GetSettings().channel[0].timeConstant == 12; }));
    lia.Sim().ClearLog();
    window->io->driver->Interrogate("");
    ASSERT_TRUE(WaitFor([&] { return f.OutputTimeConstantComboBox->currentIndex() == 12; }));
    Settle(300);
    EXPECT_EQ(SettingLines(Received()), Lines{});
}

} // namespace

} // namespace test_field_actions
