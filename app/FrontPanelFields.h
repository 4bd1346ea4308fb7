// The window's fields in one table: every bound control with the setting of the record it
// shows, the rule a numeric field's text is read by, whether the state refresh shows it,
// and for a field of the amplifier's state the setting (InstrumentSettings) whose command
// and query send and read it. The window makes its widget bindings from it, shows the
// amplifier's state by it, and names a field, shows a value and reads a refused setting
// back by it.
//
//     fields = FrontPanelFields(*form, io->settings, io->amplifierSettings);
//     const FrontPanelField& harmonic = *FieldOf(fields, form->ReferenceHarmonicSpinBox);
//     harmonic.state->send(*io->driver, {2});    // "REFN 2" (channel digit in dual modes)
//     double held = harmonic.state->read(*io->driver)[harmonic.member]; // "REFN" -> 2
//     harmonic.setting.Set(held);                // into the record, under its lock
//
// Rows point into the settings record, whose vectors keep their storage for the record's
// life. GUI thread only.
//
// Adding a setting. A persisted setting is written in these places, each in the order its
// neighbours keep:
// - its member in ApplicationSettings.h and its registration in Register
//   (ApplicationSettings.cpp): Index or IndexVector with its combo box's item count for an
//   item's index (a loaded file's index outside them is refused), the others as
//   IniSetting, a float's default as double;
// - a numeric line edit's rule in FieldRules (its label, range and decimals), and its key
//   in FieldRules::ForKey, which checks the value a loaded file gives;
// - for an amplifier's setting, its command and query in the driver (sr7265/SR7265.h) and
//   in the simulator (tools/sim7265), then its row in InstrumentSettings.cpp: where the
//   state is read and written, secondChannel for the dual modes' channel 2, slowCommand
//   for a command the interrogation job sends;
// - its widget in forms/MainWindow.ui and, for a control the user sets, its slot in
//   MainWindow.h and MainWindowControls.cpp (enterValue, enterEdit or enterSlow), named
//   on_<widget>_<signal> so that the form connects it: activated for a list,
//   valueChanged and editingFinished for a spin box, editingFinished for a line edit,
//   clicked for a check box. A field that a button sends instead gets the button as its
//   row's sentBy. A field of the amplifier's state with neither sends nothing when the
//   user sets it;
// - its row here: Kept for an application setting, Shown for the amplifier's state,
//   Second for channel 2; the binding follows from the widget (MainWindow::bindControls).
// Tests that pin lists and want a row: in tests/app, test_front_panel_controls.cpp (the
// front-panel control table, Table(): the control's action and the lines it sends in each
// reference mode), test_applicationsettings.cpp (the count of settings and keys in
// FirstStartGivesTheDefaultsAndWritesEveryKey, a value other than the default in Change
// and ExpectChanged), test_applicationio.cpp (the lines of a whole configuration,
// AWholeFileLoadedSendsEverySettingInOrderThenNotifies) and forms/ (the form's widgets,
// items and ranges; forms/test_mainwindow.cpp declares every slot the form connects).
// Tests that walk this table: nothing to add there. test_window_bindings.cpp checks every
// combo box's item count, and every numeric field's rule, against the registration;
// test_field_actions.cpp (EveryFieldOfTheAmplifierSendsWhenTheUserSetsIt) sets every
// field of the amplifier's state as a user does, through its widget or its sentBy
// button, and fails naming a field that sends nothing (a slot not written, or not
// connected by its name).
#pragma once

#include "app/ApplicationSettings.h"
#include "app/FieldRules.h"
#include "app/InstrumentSettings.h"

#include <cstddef>
#include <vector>

class QWidget;
class Ui_MainWindow;

struct FrontPanelField
{
    /// When the state refresh shows the field: never (an application setting), always,
    /// or in the dual modes only (the second channel's).
    enum Refresh
    {
        Never,
        Always,
        SecondChannel
    };

    /// The field's name in messages ("Harmonic", "DAC 2").
    const char* label = "";
    QWidget* widget = nullptr;
    SettingRef setting;
    /// A numeric line edit's rule; null for every other control.
    const FieldRule* rule = nullptr;
    Refresh refresh = Never;
    /// The member that mirrors the amplifier for this field: the setting itself, but for
    /// the virtual reference's range the sweep's start and stop, which it sets.
    SettingRef instrument;
    /// The amplifier's setting that sends and reads instrument, and its place among that
    /// setting's members; null for an application setting. The Sweep page's fields go with
    /// its Start button and the equation's with Apply; the line filter and its centre, and
    /// an offset with its switch, are each one setting.
    const InstrumentSetting* state = nullptr;
    std::size_t member = 0;
    /// The button whose press sends the field (an equation's Apply, the Sweep page's
    /// Start); null when a change of the field itself sends it, through its slot.
    QWidget* sentBy = nullptr;
};

/// The table, in the order the bindings are made: the settings' order, each control once;
/// each field of the amplifier's state takes its setting from amplifier (InstrumentSettings
/// of the same record).
std::vector<FrontPanelField> FrontPanelFields(Ui_MainWindow& form, ApplicationSettings& settings,
                                              const std::vector<InstrumentSetting>& amplifier);

/// The row of widget; null when it has none.
const FrontPanelField* FieldOf(const std::vector<FrontPanelField>& fields, const QWidget* widget);
