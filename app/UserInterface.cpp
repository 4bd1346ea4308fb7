/*
 * Each callback runs its window method on the caller's stack and returns when that method does.
 * Nothing is queued or caught here, so an exception from the window reaches the caller. The window
 * pointer is used without a null check, so it must stay valid for as long as callbacks can arrive.
 */
#include "app/UserInterface.h"

#include "app/MainWindow.h"

void UserInterface::AppendLog(const std::string& text)
{
    window->appendLog(text);
}

void UserInterface::SetStatus(const std::string& text)
{
    window->setStatus(text);
}

void UserInterface::ReportProblem(const std::string& text)
{
    window->reportProblem(text);
}

void UserInterface::GuiToSettings()
{
    window->storeControls();
}

void UserInterface::SettingsToGui()
{
    window->guiLoaders.Invalidate();
    window->guiLoaders.ToGui();
}

void UserInterface::InstrumentListChanged()
{
    window->instrumentListChanged();
}

void UserInterface::ConfigurationRead()
{
    window->refreshFromInstrument();
}

void UserInterface::MeasurementUpdated()
{
    window->showMeasurement();
}

void UserInterface::VirtualReferenceEnabled()
{
    window->virtualReferenceEnabled();
}

void UserInterface::SweepComplete(const Vyr::ProcessCompletionEvent& event)
{
    // The stop handling runs to its end first; only then does readOscillatorAfterSweep get the
    // event's code.
    window->on_SweepStopButton_clicked();
    window->readOscillatorAfterSweep(event.code);
}

void UserInterface::CaptureComplete(const Vyr::SR7265CaptureEvent& event)
{
    window->captureComplete(event);
}

void UserInterface::ExperimentFinished()
{
    window->finishExperiment();
}

void UserInterface::CaptureEnded()
{
    window->captureEnded();
}

void UserInterface::GraphAppend(const Vyr::SR7265GraphEvent& event)
{
    window->graphAppend(event);
}

void UserInterface::SetProgress(int percent)
{
    window->setProgress(percent);
}

void UserInterface::InstrumentLost()
{
    window->instrumentLost();
}
