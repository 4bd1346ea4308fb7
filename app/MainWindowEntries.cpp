// The window's entry engine: what every front-panel slot does with a value once it has one.
// It checks a numeric field's text, shows a value in its field, knows what the amplifier
// holds, enters a setting under the driver's check and takes a refused one back, and sends
// the slow settings and the buttons' lines. The slots themselves are in
// MainWindowControls.cpp.
//
// Rules the engine keeps:
// - A value is sent once: when its editing ends and it differs from what the amplifier
//   holds (an Enter, then leaving the field, sends one line; a value entered again sends
//   none, and leaves a refusal the status line shows standing). A line edit, or a
//   phase's spin box, left unedited sends nothing. The state refresh shows what was read
//   and sends nothing.
// - What the amplifier holds is believed only from a read-back (the state read, a value
//   taken back) or a setting its status byte showed taken. Whatever can change it behind
//   the window makes that stale, and the whole belief is dropped (forgetHeldValues): a
//   sweep or a seek started, ended or stopped, the virtual reference's lock, an automatic
//   function or a slow command queued (its job may fail and read nothing back), a state
//   read that failed or a configuration written out unchecked, a setting whose status
//   could not be read, and a session closed, lost or opened. The next entry of any value
//   is then sent. A state read taken before a slow command the window queued went out
//   tells nothing of what that command changes, and is not believed; nor is a setting the
//   state read got no number for: its field shows the record's value, and its next entry
//   is sent.
// - Every setting is sent under the driver's setting check. A line the amplifier refuses
//   (its status byte's invalid-command or parameter-error bit) is said in the status line
//   and the log with the field and the value; the field shows the amplifier's value, read
//   back, and that is what the record keeps. A line whose status byte went unanswered is
//   said as not confirmed, and its setting is read back the same way. A slow command (the
//   reference mode, automatic AC gain) goes out with the driver's interrogation job: the
//   state read after it tells, and when it got no value for the setting, that is said as
//   not confirmed and the setting is read back the same way.
// - A numeric field whose whole text is not one number of its kind, or lies outside the
//   amplifier's range, is refused: it shows its setting's value again, the status line
//   and the log say why, nothing is stored or sent (FieldRules).
#include "app/MainWindow.h"

#include "app/FieldRules.h"
#include "app/forms/MainWindowForm.h"
#include "app/forms/WidgetHelpers.h"
#include "framework/core/NumberText.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

std::string Joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : ", ") + text;
    return out;
}

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

/// Why a line is not confirmed.
const char* const NoStatusAnswer = "the amplifier did not answer the status read after it";
/// Why a slow command's value is not confirmed.
const char* const NoStateValue = "the state read after it gave no value for it";

} // namespace

bool MainWindow::acceptField(QLineEdit* edit, double& value, std::string* refusal)
{
    const FrontPanelField& f = field(edit);
    const std::string why = FieldRules::Check(Vyr::widgetText(edit), *f.rule, value);
    if (why.empty())
        return true;
    double lastGood = 0;
    {
        const auto guard = io->settings.Lock();
        lastGood = f.setting.Get();
    }
    const std::string kept = FieldRules::Format(lastGood, *f.rule);
    edit->setText(QString::fromStdString(kept));
    const std::string text = why + "; kept " + kept + ".";
    noteRefusal(text);
    if (refusal != nullptr)
        *refusal = text;
    return false;
}

// ---- Fields, and what the amplifier holds ----------------------------------------------

const FrontPanelField& MainWindow::field(const QWidget* widget) const
{
    const FrontPanelField* row = FieldOf(fields, widget);
    if (row == nullptr)
        throw std::logic_error("no field for " + Utf8(widget->objectName()));
    return *row;
}

std::string MainWindow::valueText(const FrontPanelField& f, double value) const
{
    const long whole = std::lround(value);
    if (auto* box = qobject_cast<QComboBox*>(f.widget)) {
        if (whole >= 0 && whole < box->count())
            return Utf8(box->itemText(static_cast<int>(whole)));
        return Vyr::IntToText(static_cast<int>(whole), 10);
    }
    if (auto* spin = qobject_cast<QSpinBox*>(f.widget))
        return Utf8(spin->prefix() + QString::number(whole) + spin->suffix());
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(f.widget))
        return Utf8(spin->prefix() + QString::number(value, 'f', spin->decimals()) +
                    spin->suffix());
    if (qobject_cast<QLineEdit*>(f.widget) != nullptr)
        return f.rule != nullptr ? FieldRules::Format(value, *f.rule) : Vyr::FormatDouble(value);
    return value != 0 ? "on" : "off";
}

void MainWindow::showField(const FrontPanelField& f, double value)
{
    if (f.widget == form->ReferencePhaseSpinBox || f.widget == form->DualReferencePhaseSpinBox) {
        showPhase(f.widget == form->ReferencePhaseSpinBox ? 0 : 1, static_cast<float>(value));
        return;
    }
    const QSignalBlocker quiet(f.widget);
    const int whole = static_cast<int>(std::lround(value));
    if (auto* box = qobject_cast<QComboBox*>(f.widget))
        box->setCurrentIndex(whole);
    else if (auto* check = qobject_cast<QCheckBox*>(f.widget))
        check->setChecked(value != 0);
    else if (auto* group = qobject_cast<QGroupBox*>(f.widget))
        group->setChecked(value != 0);
    else if (auto* spin = qobject_cast<QSpinBox*>(f.widget))
        spin->setValue(whole);
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(f.widget))
        spin->setValue(value);
    else if (auto* edit = qobject_cast<QLineEdit*>(f.widget))
        edit->setText(QString::fromUtf8(valueText(f, value).c_str()));
}

bool MainWindow::amplifierHolds(const FrontPanelField& f, double value) const
{
    const auto held = heldValues.find(f.instrument.address);
    return held != heldValues.end() && f.instrument.Same(held->second, value);
}

void MainWindow::noteHeld(const FrontPanelField& f, double value)
{
    if (f.instrument.IsNumber())
        heldValues[f.instrument.address] = value;
}

void MainWindow::forgetHeld(const FrontPanelField& f)
{
    heldValues.erase(f.instrument.address);
}

void MainWindow::forgetHeldValues()
{
    heldValues.clear();
}

bool MainWindow::takeEdit(QLineEdit* edit)
{
    if (!edit->isModified())
        return false;
    edit->setModified(false);
    return true;
}

void MainWindow::enterEdit(QLineEdit* edit)
{
    if (!takeEdit(edit))
        return;
    double value = 0;
    if (acceptField(edit, value))
        enterValue(edit, value);
}

std::vector<std::pair<double, double>> MainWindow::recordOf(const std::vector<Entry>& entries) const
{
    std::vector<std::pair<double, double>> held;
    const auto guard = io->settings.Lock();
    for (const Entry& e : entries)
        held.emplace_back(e.field->setting.Get(), e.field->instrument.Get());
    return held;
}

bool MainWindow::enter(const std::string& label, const std::vector<Entry>& entries, bool always,
                       bool store)
{
    const InstrumentSetting& setting = *entries.front().field->state;
    InstrumentSetting::Values values;
    for (const Entry& e : entries)
        values.push_back(e.value);
    if (!always && std::all_of(entries.begin(), entries.end(),
                               [&](const Entry& e) { return amplifierHolds(*e.field, e.value); })) {
        // Nothing new was set: a refusal the status line shows stays.
        return true;
    }
    // What the record held, for a refusal whose value cannot be read back.
    const std::vector<std::pair<double, double>> before = recordOf(entries);
    if (store) {
        const auto guard = io->settings.Lock();
        for (const Entry& e : entries) {
            e.field->setting.Set(e.value);
            e.field->instrument.Set(e.value);
        }
    }
    Vyr::SR7265& d = *io->driver;
    std::string reason, unconfirmed;
    {
        Vyr::SR7265::SettingCheck check(d);
        setting.send(d, values);
        reason = check.Reason();
        unconfirmed = check.Unconfirmed();
    }
    if (reason.empty() && unconfirmed.empty()) {
        if (d.IsOpen())
            for (const Entry& e : entries)
                noteHeld(*e.field, e.value);
        releaseProblem();
        return true;
    }

    if (!reason.empty()) {
        noteRefusal(label + ": the amplifier refused " + enteredText(entries) + " (" + reason +
                    ")" + takeBack(entries, before, setting.read, store));
        return false;
    }
    // Neither taken nor refused as far as anyone knows: the whole belief goes.
    forgetHeldValues();
    noteUnconfirmed(label, entries, before, setting.read, store, NoStatusAnswer);
    return false;
}

std::string MainWindow::enteredText(const std::vector<Entry>& entries) const
{
    std::vector<std::string> entered;
    for (const Entry& e : entries)
        entered.push_back(valueText(*e.field, e.value));
    return Joined(entered);
}

void MainWindow::noteUnconfirmed(const std::string& label, const std::vector<Entry>& entries,
                                 const std::vector<std::pair<double, double>>& before,
                                 const Reader& read, bool store, const char* why)
{
    // The amplifier is asked what it holds.
    const std::string entered = enteredText(entries);
    noteRefusal(label + ": " + entered + " could not be confirmed (" + why + ")" +
                takeBack(entries, before, read, store, "; read back, it holds "));
}

std::string MainWindow::takeBack(const std::vector<Entry>& entries,
                                 const std::vector<std::pair<double, double>>& before,
                                 const Reader& read, bool store, const char* held)
{
    Vyr::SR7265& d = *io->driver;
    const unsigned unanswered = d.UnansweredReads();
    const std::vector<double> readBack = read(d);
    const bool answered =
        d.IsOpen() && d.UnansweredReads() == unanswered && readBack.size() == entries.size();
    if (store) {
        const auto guard = io->settings.Lock();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const FrontPanelField& f = *entries[i].field;
            f.setting.Set(answered ? readBack[i] : before[i].first);
            f.instrument.Set(answered ? readBack[i] : before[i].second);
        }
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FrontPanelField& f = *entries[i].field;
        const double shown = answered ? readBack[i] : before[i].first;
        if (answered)
            noteHeld(f, shown);
        else
            forgetHeld(f);
        showField(f, shown);
        kept.push_back(valueText(f, shown));
    }
    return answered ? held + Joined(kept) + "."
                    : "; what it holds could not be read back, the field shows " + Joined(kept) +
                          " again.";
}

bool MainWindow::enterValue(QWidget* widget, double value, bool store)
{
    const FrontPanelField& f = field(widget);
    return enter(f.label, {{&f, value}}, false, store);
}

void MainWindow::enterSlow(QWidget* widget, double value)
{
    const FrontPanelField& f = field(widget);
    {
        const auto guard = io->settings.Lock();
        f.setting.Set(value);
    }
    interrogate([&](Vyr::SR7265& d) { f.state->send(d, {value}); });
    slowEntries.erase(std::remove_if(slowEntries.begin(), slowEntries.end(),
                                     [&](const SlowEntry& e) { return e.field == &f; }),
                      slowEntries.end());
    slowEntries.push_back({&f, value, interrogatedReads});
    releaseProblem();
}

void MainWindow::interrogate(const Sender& queue)
{
    forgetHeldValues();
    {
        // Counted before the command is queued: a read counted after it may have followed
        // its sending.
        const auto guard = io->settings.Lock();
        interrogatedReads = io->stateReads.count;
    }
    queue(*io->driver);
}

void MainWindow::settleSlowEntries(const ApplicationIo::StateReads& reads,
                                   const std::vector<double>& values,
                                   const std::vector<const InstrumentSetting*>& unread)
{
    std::vector<SlowEntry> waiting;
    for (const SlowEntry& e : slowEntries) {
        const bool unsent =
            std::any_of(reads.unsent.begin(), reads.unsent.end(), [&](const std::string& line) {
                return line.substr(0, line.find(' ')) == e.field->state->slowCommand;
            });
        // A read from before the command went out says nothing of it.
        if (reads.count == e.reads || unsent) {
            waiting.push_back(e);
            continue;
        }
        if (std::find(unread.begin(), unread.end(), e.field->state) != unread.end()) {
            // The read kept the record's value, the one entered: no answer. Shown, and kept,
            // is what a read of its own finds; failing that, the entered value again. A slow
            // command's setting has one member.
            const std::vector<Entry> entry = {{e.field, e.value}};
            noteUnconfirmed(e.field->label, entry, recordOf(entry), e.field->state->read, true,
                            NoStateValue);
            continue;
        }
        const double held = values[static_cast<std::size_t>(e.field - fields.data())];
        if (!e.field->setting.Same(held, e.value))
            noteRefusal(std::string(e.field->label) + ": the amplifier refused " +
                        valueText(*e.field, e.value) + "; it keeps " + valueText(*e.field, held) +
                        ".");
    }
    slowEntries.swap(waiting);
}

std::string MainWindow::sendChecked(const Sender& send,
                                    const std::vector<std::pair<const char*, const char*>>& names,
                                    std::string* refusedMnemonic)
{
    std::string line, reason;
    {
        Vyr::SR7265::SettingCheck check(*io->driver);
        send(*io->driver);
        line = check.Line();
        reason = check.Reason();
        if (line.empty())
            line = check.Unconfirmed();
    }
    if (line.empty())
        return std::string();
    const std::string mnemonic = line.substr(0, line.find(' '));
    if (refusedMnemonic != nullptr)
        *refusedMnemonic = mnemonic;
    const std::string value =
        line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    std::string what = "\"" + line + "\"";
    for (const auto& name : names)
        if (mnemonic == name.first)
            what = std::string(name.second) + (value.empty() ? "" : " " + value);
    if (reason.empty())
        return "the " + what + " could not be confirmed (" + NoStatusAnswer + ")";
    return "the amplifier refused the " + what + " (" + reason + ")";
}
