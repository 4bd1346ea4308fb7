// The callbacks by which the application controller reaches the window. The controller
// never names the window: everything it shows or asks of it goes through this interface.
// Every call arrives on the GUI thread (the controller calls it from its GUI-thread code
// and from the targets of its thunked outputs only).
#pragma once

#include "framework/core/Events.h"
#include "framework/instruments/sr7265/SR7265Events.h"

#include <string>

class IUserInterface
{
public:
    virtual ~IUserInterface() = default;

    /// One line of the activity log.
    virtual void AppendLog(const std::string& text) = 0;
    /// The status line.
    virtual void SetStatus(const std::string& text) = 0;
    /// A problem the user must see: in the log and the status line, where it stays until
    /// there is news.
    virtual void ReportProblem(const std::string& text)
    {
        AppendLog(text);
        SetStatus(text);
    }
    /// Every bound widget into its setting.
    virtual void GuiToSettings() = 0;
    /// Every setting into its bound widget.
    virtual void SettingsToGui() = 0;
    /// A discovery has ended; the controller's instrument list is new.
    virtual void InstrumentListChanged() = 0;
    /// The settings record holds the instrument's whole state, freshly read.
    virtual void ConfigurationRead() = 0;
    /// The settings record holds fresh readings.
    virtual void MeasurementUpdated() = 0;
    virtual void VirtualReferenceEnabled() = 0;
    virtual void SweepComplete(const Vyr::ProcessCompletionEvent& event) = 0;
    virtual void CaptureComplete(const Vyr::SR7265CaptureEvent& event) = 0;
    /// The instrument has stopped acquiring.
    virtual void ExperimentFinished() = 0;
    /// The capture's job has ended, after everything it raised, on every path it takes.
    virtual void CaptureEnded() = 0;
    virtual void GraphAppend(const Vyr::SR7265GraphEvent& event) = 0;
    /// A job's progress; 100 at its end.
    virtual void SetProgress(int percent) = 0;
    /// The connection to the open instrument is lost (the controller has logged why).
    virtual void InstrumentLost() = 0;
};
