// Widget bindings: one program variable tied to one Qt input widget, copied in either
// direction on request, with a cache of the value last exchanged with the widget.
//
//   Vyr::GuiLoaderList loaders;
//   loaders.Add(Vyr::ControlLoader<QCheckBox, bool>(ui->BacklightCheckBox, &settings.Backlight));
//   loaders.Invalidate(); loaders.ToGui();     // every variable into its widget
//   loaders.Invalidate(); loaders.FromGui();   // every widget into its variable
//
// GUI thread only. Widgets and variables are not owned and must outlive every pass.
#pragma once

#include "framework/settings/CountedPtr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>

#include <string>
#include <vector>

namespace Vyr {

class IGuiLoadable
{
public:
    virtual ~IGuiLoadable() = default;
    /// Widget to variable.
    virtual void FromGui() const = 0;
    /// Variable to widget.
    virtual void ToGui() const = 0;
    /// Forgets the cached value, so the next pass writes or reads the widget.
    virtual void Invalidate() {}
    virtual QWidget* Widget() { return nullptr; }
    /// A new object of the same type (cache state included), owned by the caller.
    virtual IGuiLoadable* Clone() const = 0;
};

namespace GuiValue {

// How each widget shows a value and reads it back. Setters are Qt's own, signals left on.
void Show(QDoubleSpinBox* widget, float value);
void Read(QDoubleSpinBox* widget, float& value);
void Show(QSpinBox* widget, int value);
void Read(QSpinBox* widget, int& value);
void Show(QCheckBox* widget, bool value);
void Read(QCheckBox* widget, bool& value);
void Show(QCheckBox* widget, char value);
void Read(QCheckBox* widget, char& value);
/// A bool combo box selects index 1 for true and 0 for false; any index but 0 reads true.
void Show(QComboBox* widget, bool value);
void Read(QComboBox* widget, bool& value);
void Show(QComboBox* widget, int value);
void Read(QComboBox* widget, int& value);
void Show(QGroupBox* widget, bool value);
void Read(QGroupBox* widget, bool& value);
/// Text as UTF-8 bytes.
void Show(QLineEdit* widget, const std::string& value);
void Read(QLineEdit* widget, std::string& value);
/// Six significant digits, so small values (0.005) survive a pass through the widget;
/// text that is no number reads 0.
void Show(QLineEdit* widget, float value);
void Read(QLineEdit* widget, float& value);
/// Decimal; reading accepts "0x" hexadecimal and leading-0 octal.
void Show(QLineEdit* widget, int value);
void Read(QLineEdit* widget, int& value);

} // namespace GuiValue

template <class W, class T> class ControlLoader : public IGuiLoadable
{
public:
    W* widget;
    T* value;
    mutable T cached;
    mutable bool cacheValid;

    ControlLoader(W* widget, T* value) : widget(widget), value(value), cached(), cacheValid(false)
    {
    }

    /// Skipped while the variable equals the cached value; otherwise the widget shows the
    /// variable, and the cache takes the variable as the widget's change handlers left it.
    void ToGui() const override
    {
        if (cacheValid && *value == cached)
            return;
        GuiValue::Show(widget, *value);
        cached = *value;
        cacheValid = true;
    }

    /// With a valid cache the cached value goes back to the variable and the widget is not
    /// read; otherwise the widget's reading is stored and cached.
    void FromGui() const override
    {
        if (cacheValid) {
            *value = cached;
            return;
        }
        T reading{};
        GuiValue::Read(widget, reading);
        *value = reading;
        cached = *value;
        cacheValid = true;
    }

    void Invalidate() override { cacheValid = false; }
    QWidget* Widget() override { return widget; }
    IGuiLoadable* Clone() const override { return new ControlLoader(*this); }
};

/// An ordered list of bindings; one direction runs over all of them in insertion order.
class GuiLoaderList
{
public:
    std::vector<CountedPtr<IGuiLoadable>> loaders;

    GuiLoaderList() = default;
    GuiLoaderList(const GuiLoaderList&) = delete;
    GuiLoaderList& operator=(const GuiLoaderList&) = delete;

    /// Appends a clone of the binding; the argument stays the caller's.
    void Add(const IGuiLoadable& loader);
    void Append(const IGuiLoadable& loader) { Add(loader); }
    void ToGui();
    void FromGui();
    void Invalidate();
    /// Invalidates every binding of that widget; nothing for null.
    void InvalidateWidget(QWidget* widget);
};

} // namespace Vyr
