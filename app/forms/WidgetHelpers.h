// Small bridges between widgets and the framework's plain values.
#pragma once

#include <string>

class QLineEdit;
class QListWidget;
class QString;
class QWidget;

namespace Vyr {

/// For each row i of list: sets bit i of mask when i is below 6 and the row is checked,
/// clears it otherwise. Bits of rows the list does not have keep their values, so callers
/// start from 0.
void busMaskFromChecks(QListWidget* list, int& mask);

/// Checks row i when i is below 6 and bit i of mask is set; unchecks every other row.
/// Setting the check state makes every row show a check box.
void setChecksFromBusMask(QListWidget* list, const int& mask);

/// The edit's current text as UTF-8.
std::string widgetText(QLineEdit* edit);

/// The widget's tool tip as the form gave it (kept on the first call), followed by a line
/// with note; the form's tip alone when note is empty.
void setToolTipNote(QWidget* widget, const QString& note);

// Numbers in fields are read by their rules (app/FieldRules.h), never by a prefix reader.

} // namespace Vyr
