/*
 * Copies values between program variables and Qt widgets. The Show and Read overloads do the
 * conversion for each pairing of widget and type, and the binding template picks one by its
 * argument types. The list owns clones of the bindings and runs them in order. Each binding keeps
 * a cache after a pass, so invalidate before reading: otherwise the old cached values overwrite
 * the variables.
 */
#include "framework/settings/ControlLoader.h"

#include "framework/core/NumberText.h"
#include "framework/core/TextNumber.h"

namespace Vyr {

namespace GuiValue {

void Show(QDoubleSpinBox* widget, float value)
{
    // The spin box clamps to its range and rounds to its decimals: with two decimals 1.234 shows
    // as 1.23, and a fresh read stores that.
    widget->setValue(static_cast<double>(value));
}

void Read(QDoubleSpinBox* widget, float& value)
{
    value = static_cast<float>(widget->value());
}

void Show(QSpinBox* widget, int value)
{
    widget->setValue(value);
}

void Read(QSpinBox* widget, int& value)
{
    value = widget->value();
}

void Show(QCheckBox* widget, bool value)
{
    widget->setChecked(value);
}

void Read(QCheckBox* widget, bool& value)
{
    value = widget->isChecked();
}

void Show(QCheckBox* widget, char value)
{
    widget->setChecked(value != 0);
}

void Read(QCheckBox* widget, char& value)
{
    // Any non-zero char shows as checked but comes back as 1, so a 5 does not survive the round
    // trip.
    value = widget->isChecked() ? 1 : 0;
}

void Show(QComboBox* widget, bool value)
{
    widget->setCurrentIndex(value ? 1 : 0);
}

void Read(QComboBox* widget, bool& value)
{
    value = widget->currentIndex() != 0;
}

void Show(QComboBox* widget, int value)
{
    widget->setCurrentIndex(value);
}

void Read(QComboBox* widget, int& value)
{
    // Qt gives -1 when no item is selected, and that is stored as it is.
    value = widget->currentIndex();
}

void Show(QGroupBox* widget, bool value)
{
    widget->setChecked(value);
}

void Read(QGroupBox* widget, bool& value)
{
    value = widget->isChecked();
}

void Show(QLineEdit* widget, const std::string& value)
{
    widget->setText(QString::fromUtf8(value.data(), static_cast<int>(value.size())));
}

void Read(QLineEdit* widget, std::string& value)
{
    value = widget->text().toUtf8().toStdString();
}

void Show(QLineEdit* widget, float value)
{
    widget->setText(QString::fromStdString(FormatDouble(static_cast<double>(value), 6)));
}

void Read(QLineEdit* widget, float& value)
{
    value = ToFloat(widget->text().toStdString(), 0.0f);
}

void Show(QLineEdit* widget, int value)
{
    widget->setText(QString::fromStdString(IntToText(value, 10, false)));
}

void Read(QLineEdit* widget, int& value)
{
    value = ToIntAutoBase(widget->text().toStdString(), 0);
}

} // namespace GuiValue

void GuiLoaderList::Add(const IGuiLoadable& loader)
{
    loaders.push_back(CountedPtr<IGuiLoadable>(loader.Clone()));
}

// Indexes, not iterators: a widget's change handler may add bindings during a pass.
void GuiLoaderList::ToGui()
{
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        // The counted copy keeps the binding alive if a handler's addition reallocates the vector
        // during the call. The size is re-read each turn, so an added binding runs in this same
        // pass.
        CountedPtr<IGuiLoadable> loader = loaders[i];
        loader->ToGui();
    }
}

void GuiLoaderList::FromGui()
{
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        CountedPtr<IGuiLoadable> loader = loaders[i];
        loader->FromGui();
    }
}

void GuiLoaderList::Invalidate()
{
    for (std::size_t i = 0; i < loaders.size(); ++i)
        loaders[i]->Invalidate();
}

void GuiLoaderList::InvalidateWidget(QWidget* widget)
{
    if (widget == nullptr)
        return;
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        QWidget* bound = loaders[i]->Widget();
        // The search goes on after a match, since several bindings may share one widget.
        if (bound != nullptr && bound == widget)
            loaders[i]->Invalidate();
    }
}

} // namespace Vyr
