// The generated form of the main window. setupUi builds every page, widget, layout and
// action of the window, sets the start pages and indexes, and connects the window's
// on_<objectName>_<signal> slots by name last, so building the form calls no slot.
// The widgets belong to the window (Qt's parent tree); the form only points at them.
#pragma once

#include "ui_MainWindow.h"

using MainWindowForm = Ui_MainWindow;
