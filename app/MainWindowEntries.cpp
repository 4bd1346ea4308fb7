// The window's entry engine: what every front-panel slot does with a value once it has one.
// It checks a numeric field's text, shows a value in its field, enters a setting under the
// driver's check and takes a refused one back, and sends the slow settings and the buttons'
// lines. The slots themselves are in MainWindowControls.cpp.
//
// Rules the engine keeps:
// - An edit the user makes is sent once: a line edit's, or a phase's, when its editing
//   ends after the user changed it (an Enter, then leaving the field, sends one line); a
//   spin box's on each new value (each step of its arrows), and a number typed as it stood
//   when its editing ends; a combo box's on each choice, the item it shows included; a
//   button's on each press. The same value entered again is sent again. A field left
//   unedited sends nothing, and the state refresh shows what was read and sends nothing.
//   No belief of what the amplifier holds holds an edit back: another program, the
//   amplifier's own panel or an automatic function that outlived its wait may have
//   changed it behind the window.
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

// ---- Fields ----------------------------------------------------------------------------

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
        // A range the input mode lacks keeps its place in the list, but has no name there
        // (a loaded file may name it).
        const QString unavailable =
            QLatin1String(Vyr::SR7265::InputCommands::UnavailableSensitivity);
        if (whole >= 0 && whole < box->count() && box->itemText(int(whole)) == unavailable)
            return "range " + std::to_string(whole) + ", one the input mode lacks";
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
    // What the user typed there is no edit any more.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(f.widget))
        typedSpinBoxes.erase(spin);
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

void MainWindow::storeEntries(const std::vector<Entry>& entries)
{
    const auto guard = io->settings.Lock();
    for (const Entry& e : entries) {
        e.field->setting.Set(e.value);
        e.field->instrument.Set(e.value);
        io->NoteEdited(e.field->setting.address);
        io->NoteEdited(e.field->instrument.address);
    }
}

std::vector<std::pair<double, double>> MainWindow::recordOf(const std::vector<Entry>& entries) const
{
    std::vector<std::pair<double, double>> held;
    const auto guard = io->settings.Lock();
    for (const Entry& e : entries)
        held.emplace_back(e.field->setting.Get(), e.field->instrument.Get());
    return held;
}

bool MainWindow::enter(const std::string& label, const std::vector<Entry>& entries, bool store)
{
    const InstrumentSetting& setting = *entries.front().field->state;
    InstrumentSetting::Values values;
    for (const Entry& e : entries)
        values.push_back(e.value);
    // What the record held, for a refusal whose value cannot be read back.
    const std::vector<std::pair<double, double>> before = recordOf(entries);
    // Stored before the line and again once it is taken: a state read running meanwhile may
    // store what it read before the line over the first (ApplicationIo::NoteEdited).
    if (store)
        storeEntries(entries);
    Vyr::SR7265& d = *io->driver;
    std::string reason, unconfirmed;
    {
        Vyr::SR7265::SettingCheck check(d);
        setting.send(d, values);
        reason = check.Reason();
        unconfirmed = check.Unconfirmed();
    }
    if (reason.empty() && unconfirmed.empty()) {
        if (store)
            storeEntries(entries);
        releaseProblem();
        return true;
    }

    if (!reason.empty()) {
        noteRefusal(label + ": the amplifier refused " + enteredText(entries) + " (" + reason +
                    ")" + takeBack(entries, before, setting.read, store));
        return false;
    }
    // Neither taken nor refused as far as anyone knows.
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
            io->NoteEdited(f.setting.address);
            io->NoteEdited(f.instrument.address);
        }
    }
    std::vector<Entry> shown;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FrontPanelField& f = *entries[i].field;
        shown.push_back({&f, answered ? readBack[i] : before[i].first});
        showField(f, shown.back().value);
    }
    return keptText(shown, answered, held);
}

std::string MainWindow::keptText(const std::vector<Entry>& shown, bool readBack,
                                 const char* held) const
{
    const std::string kept = enteredText(shown);
    return readBack ? held + kept + "."
                    : "; what it holds could not be read back, the field shows " + kept + " again.";
}

void MainWindow::sayLoadReports(const std::vector<ApplicationIo::LoadReport>& reports)
{
    using Loaded = ApplicationIo::LoadReport;
    // The field that shows a member of an amplifier's setting; null when none does.
    const auto fieldOf = [&](const InstrumentSetting* setting,
                             std::size_t member) -> const FrontPanelField* {
        for (const FrontPanelField& f : fields)
            if (f.state == setting && f.member == member &&
                f.setting.address == setting->members[member].address)
                return &f;
        return nullptr;
    };
    for (const Loaded& report : reports) {
        std::size_t refused = 0, unconfirmed = 0, unsent = 0;
        std::string files;
        for (const auto& file : report.files)
            files += (files.empty() ? "" : " and ") + file.first;
        for (const Loaded::Setting& s : report.settings) {
            std::vector<Entry> sent, held, named, keptNamed, others;
            for (std::size_t m = 0; m < s.setting->members.size(); ++m) {
                const FrontPanelField* f = fieldOf(s.setting, m);
                if (f == nullptr)
                    continue;
                sent.push_back({f, s.sent[m]});
                held.push_back({f, s.held[m]});
                const bool isNamed = m < s.named.size() && s.named[m];
                (isNamed ? named : others).push_back({f, s.sent[m]});
                if (isNamed)
                    keptNamed.push_back({f, s.held[m]});
            }
            const std::string label = s.setting->name;
            switch (s.outcome) {
            case Loaded::Refused:
                ++refused;
                noteRefusal(label + ": the amplifier refused " + enteredText(sent) + " (" +
                            s.reason + ")" + keptText(held, s.answered, "; it keeps "));
                break;
            case Loaded::Unconfirmed:
                ++unconfirmed;
                noteRefusal(label + ": " + enteredText(sent) + " could not be confirmed (" +
                            NoStatusAnswer + ")" +
                            keptText(held, s.answered, "; read back, it holds "));
                break;
            case Loaded::NotSent: {
                ++unsent;
                std::vector<std::string> rest;
                for (const Entry& e : others)
                    rest.push_back(e.field->label);
                const std::string what = named.size() == 1 ? named[0].field->label : label;
                noteRefusal(what + ": " + enteredText(named) +
                            " was not sent: one command sets it with " + Joined(rest) + ", which " +
                            (files.empty() ? "the file" : files) +
                            " does not name and the state read before the load did not get; "
                            "kept " +
                            enteredText(keptNamed) + ".");
                break;
            }
            }
        }
        // A slow setting goes out with the interrogation job: the first state read after it
        // judges it, as it judges an entry (settleSlowEntries).
        for (const auto& slow : report.slow) {
            const FrontPanelField* f = fieldOf(slow.first, 0);
            if (f == nullptr)
                continue;
            slowEntries.erase(std::remove_if(slowEntries.begin(), slowEntries.end(),
                                             [&](const SlowEntry& e) { return e.field == f; }),
                              slowEntries.end());
            slowEntries.push_back({f, slow.second, report.reads});
        }
        if (report.files.empty())
            continue;
        std::string loaded;
        for (const auto& file : report.files)
            loaded += (loaded.empty() ? "" : " and ") + std::to_string(file.second) +
                      (file.second == 1 ? " setting" : " settings") + " from " + file.first;
        std::vector<std::string> notTaken;
        if (refused > 0)
            notTaken.push_back("the amplifier refused " + std::to_string(refused));
        if (unconfirmed > 0)
            notTaken.push_back(std::to_string(unconfirmed) + " could not be confirmed");
        if (unsent > 0)
            notTaken.push_back(std::to_string(unsent) + (unsent == 1 ? " was" : " were") +
                               " not sent");
        const std::string closing =
            "Loaded " + loaded +
            (notTaken.empty() ? std::string() : "; " + Joined(notTaken) + " (said above)") +
            "; every other setting keeps its value.";
        appendLog(closing);
        // One problem stays in the status line; of several, the line counts them.
        if (refused + unconfirmed + unsent > 1)
            reportProblem(closing, Report::StatusOnly);
    }
}

bool MainWindow::enterValue(QWidget* widget, double value, bool store)
{
    const FrontPanelField& f = field(widget);
    return enter(f.label, {{&f, value}}, store);
}

void MainWindow::enterSlow(QWidget* widget, double value)
{
    const FrontPanelField& f = field(widget);
    {
        // The value, its command queued and the reads counted, in one step under the
        // record's lock: a state read ends wholly before it (counted, so not of this
        // command) or after it (with the command among its unsent ones, unless it was sent
        // before the read). A slow setting's command is only queued: no I/O lock is taken.
        const auto guard = io->settings.Lock();
        f.setting.Set(value);
        f.state->send(*io->driver, {value});
        interrogatedReads = io->stateReads.count;
    }
    slowEntries.erase(std::remove_if(slowEntries.begin(), slowEntries.end(),
                                     [&](const SlowEntry& e) { return e.field == &f; }),
                      slowEntries.end());
    slowEntries.push_back({&f, value, interrogatedReads});
    releaseProblem();
}

void MainWindow::interrogate(const Sender& queue)
{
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
