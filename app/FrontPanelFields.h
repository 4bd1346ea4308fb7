// The window's fields in one table: every bound control with the setting of the record it
// shows, the rule a numeric field's text is read by, whether the state refresh shows it,
// and for a control that sets the amplifier the command and the query of its value. The
// window makes its widget bindings from it, shows the amplifier's state by it, and names
// a field, shows a value and reads a refused setting back by it.
//
//     fields = FrontPanelFields(*form, io->settings);
//     const FrontPanelField& harmonic = *FieldOf(fields, form->ReferenceHarmonicSpinBox);
//     harmonic.send(*io->driver, 2);            // "REFN 2" (channel suffix in dual modes)
//     double held = harmonic.read(*io->driver); // "REFN" -> 2
//     harmonic.setting.Set(held);               // into the record, under its lock
//
// Rows point into the settings record, whose vectors keep their storage for the record's
// life. GUI thread only (the send and read functions may be called on any thread).
#pragma once

#include "app/ApplicationSettings.h"
#include "app/FieldRules.h"
#include "framework/instruments/sr7265/SR7265.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;
class Ui_MainWindow;

/// A member of the settings record (or an element, or a field of one), of its own type;
/// numbers pass as double. A text member has no number.
class SettingRef
{
public:
    enum Type
    {
        None,
        Int,
        Bool,
        Float,
        Char,
        Text
    };

    SettingRef() = default;
    SettingRef(int* member) : type(Int), address(member) {}
    SettingRef(bool* member) : type(Bool), address(member) {}
    SettingRef(float* member) : type(Float), address(member) {}
    SettingRef(char* member) : type(Char), address(member) {}
    SettingRef(std::string* member) : type(Text), address(member) {}

    /// The member's value; 0 for a text.
    double Get() const;
    /// Stores value as the member's type holds it (a truth value: not 0).
    void Set(double value) const;
    /// Whether a and b are one value of the member's type.
    bool Same(double a, double b) const;
    bool IsNumber() const { return type != None && type != Text; }

    Type type = None;
    void* address = nullptr;
};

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

    using Send = std::function<void(Vyr::SR7265&, double)>;
    using Read = std::function<double(Vyr::SR7265&)>;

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
    /// The command that sets the amplifier to a value, and the query that reads its value;
    /// empty for a field that sends nothing of its own (the Sweep page's fields go with
    /// Start, the equation's with Apply).
    Send send;
    Read read;
    /// The mnemonic of a slow command, which the driver's interrogation job sends (then it
    /// reads the whole state back); null for a command sent at once.
    const char* slowCommand = nullptr;
};

/// The table, in the order the bindings are made: the settings' order, each control once.
std::vector<FrontPanelField> FrontPanelFields(Ui_MainWindow& form, ApplicationSettings& settings);

/// The row of widget; null when it has none.
const FrontPanelField* FieldOf(const std::vector<FrontPanelField>& fields, const QWidget* widget);
