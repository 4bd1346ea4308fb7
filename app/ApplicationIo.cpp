#include "app/ApplicationIo.h"

#include "app/ExperimentFolder.h"
#include "framework/core/Trace.h"

#include <cstddef>
#include <functional>

namespace {

// One copy routine for both directions: the state and the settings record name their
// members alike. Elements are assigned one by one, so the record's vectors keep their
// sizes; the second-channel elements go only when the instrument is in a dual mode.
template <class From, class To> void CopyState(const From& from, To& to, bool secondChannel)
{
    const std::size_t channels = secondChannel ? 2 : 1;
    for (std::size_t c = 0; c < channels; ++c) {
        to.Harmonic[c] = from.Harmonic[c];
        to.ReferencePhase[c] = from.ReferencePhase[c];
        to.Sensitivity[c] = from.Sensitivity[c];
        to.Slope[c] = from.Slope[c];
        to.TimeConstant[c] = from.TimeConstant[c];
        to.XOffset[c] = from.XOffset[c];
        to.YOffset[c] = from.YOffset[c];
    }
    to.ReferenceMode = from.ReferenceMode;
    to.ReferenceSource = from.ReferenceSource;
    to.OscillatorSynchronous = from.OscillatorSynchronous;
    to.HighImpedance = from.HighImpedance;
    to.VoltageMode = from.VoltageMode;
    to.Floating = from.Floating;
    to.CurrentMode = from.CurrentMode;
    to.Dc = from.Dc;
    to.AutomaticGain = from.AutomaticGain;
    to.AcGain = from.AcGain;
    to.LineFilterType = from.LineFilterType;
    to.LineFilter50Hz = from.LineFilter50Hz;
    to.VectorVoltmeter = from.VectorVoltmeter;
    to.OutputFilterSynchronous = from.OutputFilterSynchronous;
    to.OutputAmpFastYMag = from.OutputAmpFastYMag;
    for (std::size_t i = 0; i < 2; ++i) {
        to.Channel[i] = from.Channel[i];
        to.Equation[i] = from.Equation[i];
    }
    to.Amplitude = from.Amplitude;
    to.Frequency = from.Frequency;
    to.Virtual = from.Virtual;
    to.SweepStartFrequency = from.SweepStartFrequency;
    to.SweepStopFrequency = from.SweepStopFrequency;
    to.SweepFrequencyStepIncrement = from.SweepFrequencyStepIncrement;
    to.SweepFrequencyStepType = from.SweepFrequencyStepType;
    to.SweepStartAmplitude = from.SweepStartAmplitude;
    to.SweepStopAmplitude = from.SweepStopAmplitude;
    to.SweepAmplitudeStep = from.SweepAmplitudeStep;
    to.SweepStepRate = from.SweepStepRate;
    to.AuxInputTriggerMode = from.AuxInputTriggerMode;
    to.Adc3Time = from.Adc3Time;
    for (std::size_t i = 0; i < 4; ++i)
        to.Dac[i] = from.Dac[i];
    for (std::size_t i = 0; i < 8; ++i)
        to.Digital[i] = from.Digital[i];
    to.Backlight = from.Backlight;
}

ApplicationSettings::OffsetSetting FromDriver(const Vyr::SR7265::OffsetSetting& offset)
{
    ApplicationSettings::OffsetSetting setting;
    setting.Enable = offset.on;
    setting.Percent = offset.percent;
    return setting;
}

ApplicationSettings::EquationSetting FromDriver(const Vyr::SR7265::EquationDefinition& definition)
{
    ApplicationSettings::EquationSetting equation;
    equation.A = definition.a;
    equation.Sign = definition.plus;
    equation.B = definition.b;
    equation.C = definition.c;
    equation.D = definition.d;
    equation.C1 = definition.c1;
    equation.C2 = definition.c2;
    return equation;
}

Vyr::Trace& Tracer()
{
    static Vyr::Trace trace;
    static const bool prefixed = (trace.SetPrefix("ApplicationIo"), true);
    (void)prefixed;
    return trace;
}

} // namespace

Vyr::SR7265::OffsetSetting ToDriver(const ApplicationSettings::OffsetSetting& offset)
{
    Vyr::SR7265::OffsetSetting setting;
    setting.on = offset.Enable;
    setting.percent = offset.Percent;
    return setting;
}

Vyr::SR7265::EquationDefinition ToDriver(const ApplicationSettings::EquationSetting& equation)
{
    Vyr::SR7265::EquationDefinition definition;
    definition.a = equation.A;
    definition.plus = equation.Sign;
    definition.b = equation.B;
    definition.c = equation.C;
    definition.d = equation.D;
    definition.c1 = equation.C1;
    definition.c2 = equation.C2;
    return definition;
}

ApplicationIo::ApplicationIo(IUserInterface* userInterface)
    : settings(this), userInterface(userInterface), driver(new Vyr::SR7265)
{
    ConnectOwnOutputs();
}

ApplicationIo::ApplicationIo(IUserInterface* userInterface, const std::string& settingsPath)
    : settings(this, settingsPath), userInterface(userInterface), driver(new Vyr::SR7265)
{
    ConnectOwnOutputs();
}

void ApplicationIo::ConnectOwnOutputs()
{
    logOutput.Connect(this, &ApplicationIo::OnLogText);
    problemOutput.Connect(this, &ApplicationIo::OnProblemText);
    configurationReadOutput.Connect(this, &ApplicationIo::NotifyConfigurationRead);
    measurementOutput.Connect(this, &ApplicationIo::NotifyMeasurement);
}

ApplicationIo::~ApplicationIo()
{
    Guarded("shut-down", [this] {
        driver->StopThreads();
        Close();
    });
    // The driver goes before the outputs its handlers raise on.
    driver.reset();
}

void ApplicationIo::Discover(const std::string& expression)
{
    Close();
    PostStatus("Scanning " + expression + " for devices...");
    instrument.scanCompleteOutput.Connect(this, &ApplicationIo::OnDiscoveryComplete);
    instrument.discoveryOutput.Connect(this, &ApplicationIo::OnDeviceDiscovered);
    instrument.ClearDiscoveredResources();
    instrument.Rescan(expression);
}

Vyr::StringList ApplicationIo::InstrumentList()
{
    return instrument.GetResourceDescriptions();
}

bool ApplicationIo::Open(int index)
{
    const int count = static_cast<int>(instrument.scpi.CopyResources().size());
    if (index < 0 || index >= count || !driver->SelectResourceFrom(instrument.scpi, index)) {
        if (count == 0)
            PostProblem("No instrument to open: the last discovery found none (Discover "
                        "searches again).");
        else if (index < 0)
            PostProblem("No instrument to open: none is selected in the list.");
        else
            PostProblem("No instrument at position " + std::to_string(index) +
                        " of the list: nothing opened.");
        PostStatus("Instrument disconnected.");
        return false;
    }
    Vyr::SR7265& d = *driver;
    // A session still counted open (its instrument gone) is opened again, not kept.
    if (d.IsOpen())
        d.Connect(false);
    // The worker threads raise on these outputs, the direct ones calling their target in
    // place: the jobs are parked while the targets are replaced, and polling resumes.
    const bool polling = (d.JobRequests() & Vyr::SR7265::PollRequest) != 0;
    d.StopThreads();
    d.timeoutOutput.Connect(this, &ApplicationIo::OnTimeout);
    d.virtualReferenceOutput.Connect(this, &ApplicationIo::OnVirtualReferenceEnabled);
    d.sweepCompleteOutput.Connect(this, &ApplicationIo::OnSweepComplete);
    d.graphOutput.Connect(this, &ApplicationIo::OnGraph);
    d.captureOutput.Connect(this, &ApplicationIo::OnCapture);
    d.acquisitionFinishedOutput.Connect(this, &ApplicationIo::OnAcquisitionFinished);
    d.progressOutput.Connect(this, &ApplicationIo::OnProgress);
    d.statusOutput.Connect(this, &ApplicationIo::OnStatusText);
    d.logOutput.Connect(this, &ApplicationIo::OnLogText);
    d.interrogationDoneOutput.Connect(this, &ApplicationIo::OnConfigurationRead);
    d.loadConfigurationOutput.Connect(this, &ApplicationIo::OnConfigurationWrite);
    d.pollTickOutput.Connect(this, &ApplicationIo::OnPoll);
    d.connectionLostOutput.Connect(this, &ApplicationIo::OnConnectionLost);
    if (polling)
        d.SetPolling(true);
    d.Connect(true);
    const bool open = d.IsOpen();
    if (open) {
        d.Interrogate("");
    } else {
        const std::string why = d.OpenFailure();
        PostProblem(why.empty() ? std::string("Could not open the instrument.")
                                : "Could not open " + why);
        PostStatus("Instrument disconnected.");
    }
    return open;
}

void ApplicationIo::Close()
{
    driver->Connect(false);
    PostStatus("Instrument disconnected.");
}

bool ApplicationIo::ReadAllFromInstrument(bool afterSlowCommands)
{
    Vyr::SR7265& d = *driver;
    if (!d.IsOpen())
        return false;
    InstrumentState s;
    std::string model;
    std::string firmware;
    // The mode read first decides whether the second channel is asked.
    bool dual = false;
    const std::function<void()> reads[] = {
        [&] { model = d.GetIdentity(); },
        [&] { firmware = d.GetVersion(); },
        [&] {
            s.ReferenceMode = d.GetReferenceMode();
            dual = s.ReferenceMode != 0;
        },
        [&] { s.ReferenceSource = d.GetReferenceSource(); },
        [&] { s.Harmonic[0] = d.GetHarmonic(0); },
        [&] { s.OscillatorSynchronous = d.GetOscillatorSync(); },
        [&] { s.ReferencePhase[0] = d.GetReferencePhase(0); },
        [&] { s.HighImpedance = d.GetFetDevice() ? 1 : 0; },
        [&] { s.VoltageMode = d.GetVoltageMode(); },
        [&] { s.Floating = d.GetFloatingShield() ? 1 : 0; },
        [&] { s.Sensitivity[0] = d.GetSensitivity(0); },
        [&] { s.CurrentMode = d.GetCurrentMode(); },
        [&] { s.Dc = d.GetDcCoupling() ? 1 : 0; },
        [&] { s.AutomaticGain = d.GetAutoAcGain(); },
        [&] { s.AcGain = d.GetAcGain(); },
        [&] {
            const Vyr::SR7265::LineFilterSetting lineFilter = d.GetLineFilter();
            s.LineFilterType = lineFilter.filter;
            s.LineFilter50Hz = lineFilter.fiftyHz;
        },
        [&] { s.VectorVoltmeter = d.GetOperatingMode() ? 1 : 0; },
        [&] { s.Slope[0] = d.GetSlope(0); },
        [&] { s.TimeConstant[0] = d.GetTimeConstant(0); },
        [&] { s.OutputFilterSynchronous = d.GetSynchronousFilter(); },
        [&] { s.OutputAmpFastYMag = d.GetFastMode() ? 1 : 0; },
        [&] { s.XOffset[0] = FromDriver(d.GetXOffset(0)); },
        [&] { s.YOffset[0] = FromDriver(d.GetYOffset(0)); },
        [&] { s.Channel[0] = d.GetRearOutput(0); },
        [&] { s.Channel[1] = d.GetRearOutput(1); },
        [&] { s.Equation[0] = FromDriver(d.GetEquation(0)); },
        [&] { s.Equation[1] = FromDriver(d.GetEquation(1)); },
        [&] { s.Amplitude = d.GetOscillatorAmplitude(); },
        [&] { s.Frequency = d.GetOscillatorFrequency(); },
        [&] { s.Virtual = d.GetVirtualReference() ? 1 : 0; },
        [&] { s.SweepStartFrequency = d.GetFrequencySweepStart(); },
        [&] { s.SweepStopFrequency = d.GetFrequencySweepStop(); },
        [&] {
            const Vyr::SR7265::SweepStepSetting step = d.GetFrequencySweepStep();
            s.SweepFrequencyStepIncrement = step.step;
            s.SweepFrequencyStepType = step.law;
        },
        [&] { s.SweepStartAmplitude = d.GetAmplitudeSweepStart(); },
        [&] { s.SweepStopAmplitude = d.GetAmplitudeSweepStop(); },
        [&] { s.SweepAmplitudeStep = d.GetAmplitudeSweepStep(); },
        [&] { s.SweepStepRate = d.GetSweepRate(); },
        [&] { s.AuxInputTriggerMode = d.GetAdcTriggerMode(); },
        [&] { s.Adc3Time = d.GetAdc3Time(); },
        [&] {
            for (int i = 0; i < 4; ++i)
                s.Dac[i] = d.GetDac(i);
        },
        [&] {
            for (int i = 0; i < 8; ++i)
                s.Digital[i] = d.GetDigitalBit(i) ? 1 : 0;
        },
        [&] { s.Backlight = d.GetBacklight(); },
        [&] {
            if (!dual)
                return;
            s.Harmonic[1] = d.GetHarmonic(1);
            s.ReferencePhase[1] = d.GetReferencePhase(1);
            s.Sensitivity[1] = d.GetSensitivity(1);
            s.Slope[1] = d.GetSlope(1);
            s.TimeConstant[1] = d.GetTimeConstant(1);
            s.XOffset[1] = FromDriver(d.GetXOffset(1));
            s.YOffset[1] = FromDriver(d.GetYOffset(1));
        },
    };
    // An unanswered query reads as 0: from a lost or silent amplifier the whole state
    // would be zeros. The record keeps the last state read, and the reading stops at the
    // first silence, which would otherwise cost a time-out per query.
    const unsigned unanswered = d.UnansweredReads();
    for (const std::function<void()>& read : reads) {
        read();
        if (d.UnansweredReads() != unanswered || !d.IsOpen()) {
            problemOutput.Fire(
                Vyr::ProcessStatusEvent("The instrument did not answer while its state was "
                                        "read: the last known state is kept."));
            return false;
        }
    }
    const auto guard = settings.Lock();
    settings.Model = model;
    settings.Firmware = firmware;
    CopyState(s, settings, dual);
    if (afterSlowCommands) {
        ++stateReads.count;
        stateReads.unsent = d.PendingCommands();
    }
    return true;
}

void ApplicationIo::WriteAllToInstrument()
{
    Vyr::SR7265& d = *driver;
    if (!d.IsOpen())
        return;
    InstrumentState s;
    {
        const auto guard = settings.Lock();
        CopyState(settings, s, true);
    }
    d.SetReferenceMode(s.ReferenceMode);
    d.SetReferenceSource(s.ReferenceSource);
    d.SetHarmonic(0, s.Harmonic[0]);
    d.SetOscillatorSync(s.OscillatorSynchronous);
    d.SetReferencePhase(0, s.ReferencePhase[0]);
    d.SetFetDevice(s.HighImpedance != 0);
    d.SetVoltageMode(s.VoltageMode);
    d.SetFloatingShield(s.Floating != 0);
    d.SetSensitivity(0, s.Sensitivity[0]);
    d.SetCurrentMode(s.CurrentMode);
    d.SetDcCoupling(s.Dc != 0);
    d.SetAutoAcGain(s.AutomaticGain);
    d.SetAcGain(s.AcGain);
    Vyr::SR7265::LineFilterSetting lineFilter;
    lineFilter.filter = s.LineFilterType;
    lineFilter.fiftyHz = s.LineFilter50Hz;
    d.SetLineFilter(lineFilter);
    d.SetOperatingMode(s.VectorVoltmeter != 0);
    d.SetSlope(0, s.Slope[0]);
    d.SetTimeConstant(0, s.TimeConstant[0]);
    d.SetSynchronousFilter(s.OutputFilterSynchronous);
    d.SetFastMode(s.OutputAmpFastYMag != 0);
    d.SetXOffset(0, ToDriver(s.XOffset[0]));
    d.SetYOffset(0, ToDriver(s.YOffset[0]));
    d.SetRearOutput(0, s.Channel[0]);
    d.SetRearOutput(1, s.Channel[1]);
    d.DefineEquation(0, ToDriver(s.Equation[0]));
    d.DefineEquation(1, ToDriver(s.Equation[1]));
    d.SetOscillatorAmplitude(s.Amplitude);
    d.SetOscillatorFrequency(s.Frequency);
    d.SetFrequencySweepStart(s.SweepStartFrequency);
    d.SetFrequencySweepStop(s.SweepStopFrequency);
    Vyr::SR7265::SweepStepSetting step;
    step.step = s.SweepFrequencyStepIncrement;
    step.law = s.SweepFrequencyStepType;
    d.SetFrequencySweepStep(step);
    d.SetVirtualReference(s.Virtual != 0);
    d.SetAmplitudeSweepStart(s.SweepStartAmplitude);
    d.SetAmplitudeSweepStop(s.SweepStopAmplitude);
    d.SetAmplitudeSweepStep(s.SweepAmplitudeStep);
    d.SetSweepRate(s.SweepStepRate);
    d.SetAdcTriggerMode(s.AuxInputTriggerMode);
    d.SetAdc3Time(s.Adc3Time);
    for (int i = 0; i < 4; ++i)
        d.SetDac(i, s.Dac[i]);
    for (int i = 0; i < 8; ++i)
        d.SetDigitalBit(i, s.Digital[i] != 0);
    d.SetBacklight(s.Backlight);
    // Row one has already set the driver's mode, before any command went out.
    if (d.referenceMode.load() != 0) {
        d.SetHarmonic(1, s.Harmonic[1]);
        d.SetReferencePhase(1, s.ReferencePhase[1]);
        d.SetSensitivity(1, s.Sensitivity[1]);
        d.SetSlope(1, s.Slope[1]);
        d.SetTimeConstant(1, s.TimeConstant[1]);
        d.SetXOffset(1, ToDriver(s.XOffset[1]));
        d.SetYOffset(1, ToDriver(s.YOffset[1]));
    }
    configurationReadOutput.Fire(Plexcast::NotifyEvent());
}

std::size_t ApplicationIo::LoadConfiguration(const std::string& path)
{
    std::vector<std::string> refused;
    {
        // A loaded file does not choose the program the window starts: only
        // "Settings.ini" and the user's own edit do.
        const auto guard = settings.Lock();
        const std::string plotter = settings.Kst;
        settings.LoadUsableFrom(path, refused);
        settings.Kst = plotter;
    }
    for (const std::string& why : refused)
        PostStatus(path + ": " + why + ".");
    driver->LoadConfiguration();
    return refused.size();
}

bool ApplicationIo::SaveConfiguration(const std::string& path)
{
    ReadAllFromInstrument();
    return settings.SaveAs(path);
}

std::string ApplicationIo::DataFolder(const std::string& subFolder)
{
    std::string name;
    int index = 0;
    {
        const auto guard = settings.Lock();
        name = settings.ExpName;
        index = settings.ExpIndex;
    }
    return ExperimentFolder::path(name, index, subFolder);
}

void ApplicationIo::PostStatus(const std::string& text)
{
    logOutput.Fire(Vyr::ProcessStatusEvent(text));
}

void ApplicationIo::PostProblem(const std::string& text)
{
    Guarded("the status line", [&] { userInterface->ReportProblem(text); });
}

void ApplicationIo::ReportFault(const std::string& where, const std::string& what)
{
    const std::string text = "Error in " + where + ": " + what;
    Tracer().Log(text);
    problemOutput.Fire(Vyr::ProcessStatusEvent(text));
}

void ApplicationIo::OnProblemText(const Vyr::ProcessStatusEvent& event)
{
    // Traced only: reporting this fault would come back here.
    try {
        userInterface->ReportProblem(event.text);
    } catch (const std::exception& e) {
        Tracer().Log(std::string("Error in the status line: ") + e.what());
    } catch (...) {
        Tracer().Log("Error in the status line: unknown exception");
    }
}

void ApplicationIo::OnTimeout(const Plexcast::NotifyEvent&)
{
    PostProblem("Timeout error");
}

void ApplicationIo::OnVirtualReferenceEnabled(const Plexcast::NotifyEvent&)
{
    Guarded("the virtual-reference handler", [this] { userInterface->VirtualReferenceEnabled(); });
}

void ApplicationIo::OnSweepComplete(const Vyr::ProcessCompletionEvent& event)
{
    Guarded("the sweep-complete handler", [&] { userInterface->SweepComplete(event); });
}

void ApplicationIo::OnGraph(const Vyr::SR7265GraphEvent& event)
{
    Guarded("the captured-point handler", [&] { userInterface->GraphAppend(event); });
}

void ApplicationIo::OnCapture(const Vyr::SR7265CaptureEvent& event)
{
    Guarded("the capture handler", [&] { userInterface->CaptureComplete(event); });
}

void ApplicationIo::OnAcquisitionFinished(const Plexcast::NotifyEvent&)
{
    Guarded("the acquisition-finished handler", [this] { userInterface->ExperimentFinished(); });
}

void ApplicationIo::OnProgress(const Vyr::ProcessProgressEvent& event)
{
    Guarded("the progress handler", [&] { userInterface->SetProgress(event.percent); });
}

void ApplicationIo::OnStatusText(const Vyr::ProcessStatusEvent& event)
{
    Guarded("the status handler", [&] { userInterface->SetStatus(event.text); });
}

void ApplicationIo::OnLogText(const Vyr::ProcessStatusEvent& event)
{
    // Traced only: logging this fault would come back here.
    try {
        userInterface->AppendLog(event.text);
    } catch (const std::exception& e) {
        Tracer().Log(std::string("Error in the log handler: ") + e.what());
    } catch (...) {
        Tracer().Log("Error in the log handler: unknown exception");
    }
}

void ApplicationIo::OnConfigurationRead(const Plexcast::NotifyEvent&)
{
    Guarded("reading the instrument's state", [this] {
        if (!driver->IsOpen())
            return;
        ReadAllFromInstrument(true);
        configurationReadOutput.Fire(Plexcast::NotifyEvent());
    });
}

void ApplicationIo::OnConfigurationWrite(const Plexcast::NotifyEvent&)
{
    Guarded("writing the configuration", [this] { WriteAllToInstrument(); });
}

void ApplicationIo::OnPoll(const Plexcast::NotifyEvent&)
{
    Guarded("the poll", [this] {
        Vyr::SR7265& d = *driver;
        // During a reference-mode change the readings would be the old mode's, and the
        // channel queries wait for the change.
        if (!d.IsOpen() || d.ReferenceModeChanging())
            return;
        std::vector<int> toDisplay;
        {
            const auto guard = settings.Lock();
            toDisplay = settings.ToDisplay;
        }
        const unsigned unanswered = d.UnansweredReads();
        ApplicationSettings::PollReadings r;
        for (std::size_t i = 0; i < r.DisplayText.size() && i < toDisplay.size(); ++i)
            r.DisplayText[i] = d.FormatDisplayValue(toDisplay[i]);
        r.MeasuredX = d.GetX(0, false);
        r.MeasuredY = d.GetY(0, false);
        r.NoiseBandwidth = d.GetNoiseBandwidth(true);
        r.NoiseDensity = d.GetNoiseDensity();
        r.OscillatorAmplitudeReading = d.GetOscillatorAmplitude();
        r.MeasuredPhase = d.GetPhase(0, true);
        for (int i = 0; i < 3; ++i)
            r.AdcVolts[i] = d.GetAdc(i);
        r.OscillatorFrequencyReading = d.GetOscillatorFrequency();
        r.ReferenceFrequencyReading = d.GetReferenceFrequency();
        // A reading the amplifier did not answer is a zero of no signal: none is shown.
        if (d.UnansweredReads() != unanswered)
            return;
        settings.SetReadings(r);
        measurementOutput.Fire(Plexcast::NotifyEvent());
    });
}

void ApplicationIo::OnConnectionLost(const Vyr::ProcessStatusEvent& event)
{
    // A loss seen after the user closed the session, or by a session since replaced.
    if (!driver->IsOpen())
        return;
    // The driver's status output has said it in the status line.
    PostStatus(event.text + ".");
    Guarded("the connection-lost handler", [this] { userInterface->InstrumentLost(); });
}

void ApplicationIo::OnDeviceDiscovered(const Vyr::InstrumentDiscoveryEvent& event)
{
    PostStatus("Device " + event.record.Description() + " discovered");
}

void ApplicationIo::OnDiscoveryComplete(const Vyr::ProcessCompletionEvent& event)
{
    PostStatus(event.code != 0 ? "Instrument discovery complete." : "No instruments detected!");
    Guarded("the instrument-list refresh", [this] { userInterface->InstrumentListChanged(); });
}

void ApplicationIo::NotifyConfigurationRead(const Plexcast::NotifyEvent&)
{
    Guarded("the state refresh", [this] { userInterface->ConfigurationRead(); });
}

void ApplicationIo::NotifyMeasurement(const Plexcast::NotifyEvent&)
{
    Guarded("the readings display", [this] { userInterface->MeasurementUpdated(); });
}
