// The generated form of the discovery-options dialog: host edit, bus list and buttons.
#pragma once

#include "ui_VisaDiscoveryDialog.h"

using VisaDiscoveryDialogForm = Ui_VisaDiscoveryDialog;
