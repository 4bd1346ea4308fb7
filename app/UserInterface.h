// The window's side of IUserInterface: forwards each callback of the controller to one
// operation of MainWindow. Made and deleted by the window, which outlives the controller
// that holds it. GUI thread only; takes no lock.
#pragma once

#include "app/IUserInterface.h"

class MainWindow;

class UserInterface : public IUserInterface
{
public:
    /// window is not owned.
    explicit UserInterface(MainWindow* window) : window(window) {}
    ~UserInterface() override = default;

    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;

    void AppendLog(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void ReportProblem(const std::string& text) override;
    void GuiToSettings() override;
    void SettingsToGui() override;
    void InstrumentListChanged() override;
    void ConfigurationRead() override;
    void MeasurementUpdated() override;
    void VirtualReferenceEnabled() override;
    /// The sweep controls' stop handling; the event's code plays no part.
    void SweepComplete(const Vyr::ProcessCompletionEvent& event) override;
    void CaptureComplete(const Vyr::SR7265CaptureEvent& event) override;
    void ExperimentFinished() override;
    void CaptureEnded() override;
    void GraphAppend(const Vyr::SR7265GraphEvent& event) override;
    void SetProgress(int percent) override;
    void InstrumentLost() override;

private:
    MainWindow* window;
};
