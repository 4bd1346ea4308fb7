// The front-panel control slots of the main window: reference, input, filters, outputs
// and equations, oscillator and sweeps, virtual reference and the auxiliary page. Each
// stores the widget's new value in the settings record, then sends one command.
#include "app/MainWindow.h"

#include "app/forms/MainWindowForm.h"

void MainWindow::setReferencePhase(float degrees)
{
    {
        const auto guard = io->settings.Lock();
        io->settings.ReferencePhase[0] = degrees;
    }
    io->driver->SetReferencePhase(0, degrees);
    form->ReferencePhaseSpinBox->setValue(degrees);
    form->ReferencePhaseSlider->setValue(static_cast<int>(degrees));
}

void MainWindow::virtualReferenceEnabled() {}

void MainWindow::on_SweepStartButton_clicked() {}

void MainWindow::on_SweepStopButton_clicked() {}
