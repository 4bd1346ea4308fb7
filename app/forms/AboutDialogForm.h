// The generated form of the About box: the logo, a one-line description and the version.
#pragma once

#include "ui_AboutDialog.h"

using AboutDialogForm = Ui_AboutDialog;
