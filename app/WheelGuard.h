// Keeps the mouse wheel from changing a field the user has not chosen. Over a list, a spin
// box or a slider without the keyboard focus, the wheel leaves the field as it is and goes
// on to what holds it (a page that scrolls, say); nor does the wheel give such a field the
// focus. Once the user has chosen the field (a click on it, or Tab), the wheel steps it as
// it always does.
//
//     WheelGuard::Install(window);   // every list, spin box and slider under window
//
// GUI thread only.
#pragma once

#include <QObject>

class QWidget;

class WheelGuard : public QObject
{
public:
    /// Guards every list, spin box and slider under root now; the guard is a child of root.
    static void Install(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent);
};
