#include "app/forms/AboutDialog.h"

#include "app/forms/AboutDialogForm.h"

// The logo is compiled into this static library. Referring to its registration function
// here links the resource object in with the About box; its own static initialiser then
// registers ":/Vyr Solutions Logo.png" before main, and unregisters it at exit.
static bool registerLogo()
{
    Q_INIT_RESOURCE(VyrForms);
    return true;
}
[[maybe_unused]] static const bool logoRegistered = registerLogo();

const char* const AboutDialog::Version = "1.0.0.2";

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), form(new AboutDialogForm)
{
    form->setupUi(this);
    form->VersionLabel->setText(QString::fromLatin1(Version));
    setAttribute(Qt::WA_DeleteOnClose);
}

AboutDialog::~AboutDialog()
{
    delete form;
}
