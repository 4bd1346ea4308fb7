#include "app/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QSlider>
#include <QWidget>

WheelGuard::WheelGuard(QObject* parent) : QObject(parent) {}

void WheelGuard::Install(QWidget* root)
{
    auto* guard = new WheelGuard(root);
    // A scroll bar is no field: the wheel scrolls it wherever it is.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (qobject_cast<QComboBox*>(w) == nullptr &&
            qobject_cast<QAbstractSpinBox*>(w) == nullptr && qobject_cast<QSlider*>(w) == nullptr)
            continue;
        // Focus by a click or Tab, never by the wheel.
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(guard);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    const auto* field = static_cast<QWidget*>(watched);
    if (field->hasFocus())
        return false;
    // Unhandled here: the field's parents get the wheel.
    event->ignore();
    return true;
}
