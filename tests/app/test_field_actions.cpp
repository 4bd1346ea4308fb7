// What a user's action on a front-panel field sends to the simulated amplifier: a choice
// in a list, the item it shows included, and a number typed in a spin box as it stands and
// entered each go out once, after the amplifier was changed beside the window, while the
// window's own showing of what it read sends nothing; the mouse wheel changes a list, a
// spin box or a slider only once the user has chosen it; and every field of the
// amplifier's state in the window's field table sends when the user sets it.
#include "FrontPanelTestSupport.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>

#include <functional>
#include <set>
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

/// What a list, a spin box or a slider shows: its index or its value.
double Shown(const QWidget* field)
{
    if (const auto* box = qobject_cast<const QComboBox*>(field))
        return box->currentIndex();
    if (const auto* spin = qobject_cast<const QSpinBox*>(field))
        return spin->value();
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(field))
        return spin->value();
    return qobject_cast<const QAbstractSlider*>(field)->value();
}

/// The way of the wheel (1 up, -1 down) that would change what field shows.
int Changing(const QWidget* field)
{
    // A list goes down its items as the wheel turns down.
    if (const auto* box = qobject_cast<const QComboBox*>(field))
        return box->currentIndex() + 1 < box->count() ? -1 : 1;
    double top = 0;
    if (const auto* spin = qobject_cast<const QSpinBox*>(field))
        top = spin->maximum();
    else if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(field))
        top = spin->maximum();
    else
        top = qobject_cast<const QAbstractSlider*>(field)->maximum();
    return Shown(field) < top ? 1 : -1;
}

/// One notch of the mouse wheel over the middle of field, to what lies there (a spin box's
/// text, say), without a click.
void Wheel(QWidget* field, int way)
{
    const QPoint middle = field->rect().center();
    QWidget* under = field->childAt(middle);
    if (under == nullptr)
        under = field;
    QWheelEvent wheel(under->mapFrom(field, middle), field->mapToGlobal(middle), QPoint(),
                      QPoint(0, 120 * way), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
}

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

/// Sets field as a user does, to what it shows: presses a button or a check box, chooses
/// the item a list shows, types the text of a spin box or a line edit and presses Enter.
/// False for a kind of field it does not know.
bool UserSets(QWidget* field)
{
    QString typed;
    if (auto* button = qobject_cast<QAbstractButton*>(field)) {
        button->click();
        return true;
    }
    if (auto* box = qobject_cast<QComboBox*>(field)) {
        Choose(box, box->currentIndex());
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(field))
        typed = spin->cleanText();
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(field))
        typed = spin->cleanText();
    else if (auto* edit = qobject_cast<QLineEdit*>(field))
        typed = edit->text();
    else
        return false;
    Type(field, typed.toUtf8().constData());
    Enter(field);
    return true;
}

TEST_F(FieldActionTest, EveryFieldOfTheAmplifierSendsWhenTheUserSetsIt)
{
    // Dual harmonic: the second channel's fields too.
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    // A button that sends several fields is pressed once.
    std::set<const QWidget*> done;
    std::size_t walked = 0;
    for (const FrontPanelField& row : window->fields) {
        // An application setting: its binding keeps it, and the state refresh has none.
        if (row.state == nullptr) {
            EXPECT_EQ(row.refresh, FrontPanelField::Never)
                << row.label << " is shown from the amplifier's state but has no setting of it";
            continue;
        }
        QWidget* acted = row.sentBy != nullptr ? row.sentBy : row.widget;
        if (!done.insert(acted).second)
            continue;
        ++walked;
        SCOPED_TRACE(row.label);
        if (!acted->isEnabled()) {
            ADD_FAILURE() << row.label << " cannot be set: " << acted->objectName().toStdString()
                          << " is disabled";
            continue;
        }
        bool known = true;
        const Lines sent = SettingLines(LinesOf(
            [&] {
                known = UserSets(acted);
                // A sweep started is stopped again.
                if (acted == f.SweepStartButton)
                    f.SweepStopButton->click();
            },
            1));
        ASSERT_TRUE(known) << row.label << ": no user's action for a "
                           << acted->metaObject()->className();
        EXPECT_FALSE(sent.empty())
            << row.label << " sends nothing when the user sets it through "
            << acted->objectName().toStdString()
            << ": its slot is missing or not named for the widget's signal (\"Adding a "
               "setting\" in app/FrontPanelFields.h)";
    }
    EXPECT_GT(walked, 50u);
}

TEST_F(FieldActionTest, TheWheelChangesOnlyAFieldTheUserHasChosen)
{
    // Dual harmonic: every field of the Dual page can be set.
    Open(1);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Every list, spin box and slider of the front panel.
    std::vector<QWidget*> fields = {f.ReferencePhaseSlider, f.DualReferencePhaseSlider};
    for (const FrontPanelField& row : window->fields)
        if (qobject_cast<QComboBox*>(row.widget) != nullptr ||
            qobject_cast<QAbstractSpinBox*>(row.widget) != nullptr)
            fields.push_back(row.widget);
    for (QWidget* field : fields) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Scrolled over, never clicked.
        field->clearFocus();
        ASSERT_FALSE(field->hasFocus());
        // Nor does the wheel give it the focus.
        EXPECT_NE(field->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
        const double before = Shown(field);
        const int way = Changing(field);
        EXPECT_EQ(LinesOf(
                      [&] {
                          for (int notch = 0; notch < 5; ++notch)
                              Wheel(field, way);
                      },
                      0, 150),
                  Lines{});
        EXPECT_EQ(Shown(field), before);
    }

    // Chosen (a click, or Tab), a field steps with the wheel as it always does.
    f.MainTab->setCurrentWidget(f.ConfigureTab);
    f.ControlTab->setCurrentWidget(f.OutputTab);
    f.OutputSubTab->setCurrentWidget(f.OutputPrimaryTab);
    QComboBox* timeConstant = f.OutputTimeConstantComboBox;
    timeConstant->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitFor([&] { return timeConstant->hasFocus(); }));
    const int next = timeConstant->currentIndex() + 1;
    EXPECT_EQ(LinesOf([&] { Wheel(timeConstant, -1); }, 1), Lines{"TC1 " + std::to_string(next)});
    EXPECT_EQ(timeConstant->currentIndex(), next);
}

} // namespace

} // namespace test_field_actions
