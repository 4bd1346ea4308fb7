#pragma once

#include <QDialog>

class Ui_AboutDialog;
using AboutDialogForm = Ui_AboutDialog;

// The About box: the maker's logo, what the program is and its version. Modal; it deletes
// itself when closed, so each use of Help > About costs nothing once the box is gone.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    AboutDialog(const AboutDialog&) = delete;
    AboutDialog& operator=(const AboutDialog&) = delete;

    static const char* const Version;

private:
    AboutDialogForm* form;
};
