/*
 * Converts list check marks to and from the bits of an int, and rebuilds tool tips from a base
 * text kept on the widget.
 */
#include "app/forms/WidgetHelpers.h"

#include <QLineEdit>
#include <QListWidget>
#include <QVariant>

namespace Vyr {

namespace {
constexpr int BusCount = 6;
}

void busMaskFromChecks(QListWidget* list, int& mask)
{
    auto bits = static_cast<unsigned>(mask);
    // Shifting 1u by 32 or more is undefined, hence the bound; rows 0 and 2 checked turn mask 0
    // into 5.
    for (int i = 0; i < list->count() && i < 32; ++i) {
        const bool checked =
            i < BusCount && list->item(i)->data(Qt::CheckStateRole).toInt() == Qt::Checked;
        if (checked)
            bits |= 1u << i;
        else
            bits &= ~(1u << i);
    }
    mask = static_cast<int>(bits);
}

void setChecksFromBusMask(QListWidget* list, const int& mask)
{
    for (int i = 0; i < list->count(); ++i) {
        // Testing i first keeps long lists from shifting past bit 5.
        const bool checked = i < BusCount && (mask & (1 << i)) != 0;
        list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

std::string widgetText(QLineEdit* edit)
{
    return edit->text().toUtf8().toStdString();
}

void setToolTipNote(QWidget* widget, const QString& note)
{
    static const char* const formTip = "formToolTip";
    // Only the first call finds the property invalid, so later notes replace one another instead
    // of piling up.
    if (!widget->property(formTip).isValid())
        widget->setProperty(formTip, widget->toolTip());
    const QString tip = widget->property(formTip).toString();
    widget->setToolTip(note.isEmpty() ? tip : tip + QStringLiteral("\n") + note);
}

} // namespace Vyr
