// The binding of a numeric field of the window to its setting: a Vyr::ControlLoader for a
// QLineEdit whose text is read by the field's rule (FieldRules) instead of the framework's
// prefix readers, so a store never takes "10k" as 10 or "010" as 8.
//
//   loaders.Add(FieldLoader<float>(ui->OscillatorFrequencyEdit, &s.Frequency,
//                                  FieldRules::OscillatorFrequency, refused));
//
// Showing is the ControlLoader's. Reading a text that the rule refuses (no number of the
// field's kind, or out of range) keeps the setting, shows it again in the field and hands
// the reason ("...; kept 1234.5.") to the refusal callback. GUI thread only.
#pragma once

#include "app/FieldRules.h"
#include "framework/settings/ControlLoader.h"

#include <cmath>
#include <functional>
#include <string>

template <class T> class FieldLoader : public Vyr::IGuiLoadable
{
public:
    using Refused = std::function<void(const std::string&)>;

    FieldLoader(QLineEdit* widget, T* value, const FieldRule& rule, Refused refused)
        : widget(widget), value(value), rule(&rule), refused(std::move(refused))
    {
    }

    void ToGui() const override
    {
        if (cacheValid && *value == cached)
            return;
        Vyr::GuiValue::Show(widget, *value);
        cached = *value;
        cacheValid = true;
    }

    void FromGui() const override
    {
        if (cacheValid) {
            *value = cached;
            return;
        }
        double reading = 0;
        const std::string why =
            FieldRules::Check(widget->text().toUtf8().toStdString(), *rule, reading);
        if (why.empty()) {
            *value = Converted(reading);
        } else {
            Vyr::GuiValue::Show(widget, *value);
            if (refused)
                refused(why + "; kept " + widget->text().toUtf8().toStdString() + ".");
        }
        cached = *value;
        cacheValid = true;
    }

    void Invalidate() override { cacheValid = false; }
    QWidget* Widget() override { return widget; }
    IGuiLoadable* Clone() const override { return new FieldLoader(*this); }

private:
    static T Converted(double reading) { return static_cast<T>(reading); }

    QLineEdit* widget;
    T* value;
    const FieldRule* rule;
    Refused refused;
    mutable T cached{};
    mutable bool cacheValid = false;
};

template <> inline int FieldLoader<int>::Converted(double reading)
{
    return static_cast<int>(std::lround(reading));
}
