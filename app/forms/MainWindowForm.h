// The generated form of the main window (from MainWindow.ui). setupUi builds every page,
// widget, layout and action of the window, sets the start pages and indexes, and connects
// the window's on_<objectName>_<signal> slots by name last, so building the form calls no
// slot. retranslateUi sets every text in the translation context "MainWindow". The
// window logic reaches each widget through the member of its object name; the widgets
// belong to the window (Qt's parent tree), the form only points at them.
#pragma once

#include "ui_MainWindow.h"

using MainWindowForm = Ui_MainWindow;
