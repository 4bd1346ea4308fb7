// Capture control of the main window: the Experiment page from Start to the Async and
// Sync records, the live plot and the experiment folder's "Config.ini".
#include "app/MainWindow.h"

#include "app/forms/MainWindowForm.h"

void MainWindow::graphAppend(const Vyr::SR7265GraphEvent&) {}

void MainWindow::finishExperiment() {}

void MainWindow::captureComplete(const Vyr::SR7265CaptureEvent&) {}

void MainWindow::on_ChannelsChanged(int) {}
