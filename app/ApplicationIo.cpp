#include "app/ApplicationIo.h"

#include "app/ExperimentFolder.h"
#include "framework/core/Trace.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr float NoReading = std::numeric_limits<float>::quiet_NaN();

Vyr::Trace& Tracer()
{
    static Vyr::Trace trace;
    static const bool prefixed = (trace.SetPrefix("ApplicationIo"), true);
    (void)prefixed;
    return trace;
}

} // namespace

ApplicationIo::ApplicationIo(IUserInterface* userInterface)
    : settings(this), amplifierSettings(InstrumentSettings(settings)), userInterface(userInterface),
      driver(new Vyr::SR7265)
{
    ConnectOwnOutputs();
}

ApplicationIo::ApplicationIo(IUserInterface* userInterface, const std::string& settingsPath)
    : settings(this, settingsPath), amplifierSettings(InstrumentSettings(settings)),
      userInterface(userInterface), driver(new Vyr::SR7265)
{
    ConnectOwnOutputs();
}

void ApplicationIo::ConnectOwnOutputs()
{
    logOutput.Connect(this, &ApplicationIo::OnLogText);
    problemOutput.Connect(this, &ApplicationIo::OnProblemText);
    configurationReadOutput.Connect(this, &ApplicationIo::NotifyConfigurationRead);
    measurementOutput.Connect(this, &ApplicationIo::NotifyMeasurement);
    progressOutput.Connect(this, &ApplicationIo::OnProgress);
    instrumentJobDoneOutput.Connect(this, &ApplicationIo::OnInstrumentJobDone);
    // Raised by no other job: connected for the driver's life.
    driver->applicationJobOutput.Connect(this, &ApplicationIo::OnInstrumentJob);
}

ApplicationIo::~ApplicationIo()
{
    Guarded("shut-down", [this] {
        CancelInstrumentJobs();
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
    // The work for the last session asks nothing more, so the jobs park at once.
    CancelInstrumentJobs();
    // A session still counted open (its instrument gone) is opened again, not kept.
    if (d.IsOpen())
        d.Connect(false);
    // The worker threads raise on these outputs, the direct ones calling their target in
    // place: the jobs are parked while the targets are replaced, and polling resumes.
    const bool polling = (d.JobRequests() & Vyr::SR7265::PollRequest) != 0;
    d.StopThreads();
    // A load job cancelled here sends nothing to the amplifier opened now.
    DropPendingLoads();
    d.timeoutOutput.Connect(this, &ApplicationIo::OnTimeout);
    d.virtualReferenceOutput.Connect(this, &ApplicationIo::OnVirtualReferenceEnabled);
    d.sweepCompleteOutput.Connect(this, &ApplicationIo::OnSweepComplete);
    d.graphOutput.Connect(this, &ApplicationIo::OnGraph);
    d.captureOutput.Connect(this, &ApplicationIo::OnCapture);
    d.acquisitionFinishedOutput.Connect(this, &ApplicationIo::OnAcquisitionFinished);
    d.captureEndOutput.Connect(this, &ApplicationIo::OnCaptureEnd);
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
    // A read of the state under way ends at its next query (the session's close fails the
    // one it waits for) and stores nothing.
    CancelInstrumentJobs();
    driver->Connect(false);
    DropPendingLoads();
    PostStatus("Instrument disconnected.");
}

void ApplicationIo::DropPendingLoads()
{
    LoadContext dropped;
    {
        const auto guard = settings.Lock();
        loadedMembers.clear();
        std::swap(dropped, pendingLoad);
    }
    for (const auto& file : dropped.files)
        PostStatus("The settings loaded from " + file.first +
                   " were not sent: the session closed first, and Open shows what the "
                   "amplifier holds.");
}

void ApplicationIo::NoteEdited(const void* member)
{
    const auto guard = settings.Lock();
    editMarks[member] = ++editCount;
}

bool ApplicationIo::ReadAllFromInstrument(bool afterSlowCommands, const std::set<const void*>& kept,
                                          const Cancelled& cancelled)
{
    Vyr::SR7265& d = *driver;
    if (!d.IsOpen())
        return false;
    const unsigned long begun = editCount.load();
    // A query without a reply reads as 0: from a lost or silent amplifier the whole state
    // would be zeros. The record keeps the last state read, and the reading stops at the
    // first silence, which would otherwise cost a time-out per query. A cancelled read
    // (the session closed) stops as quietly.
    const unsigned silentBefore = d.SilentReads();
    const auto silent = [&] {
        if ((cancelled && cancelled()) || !d.IsOpen())
            return true;
        if (d.SilentReads() == silentBefore)
            return false;
        problemOutput.Fire(
            Vyr::ProcessStatusEvent("The instrument did not answer while its state was "
                                    "read: the last known state is kept."));
        return true;
    };
    const std::string model = d.identity.GetIdentity();
    if (silent())
        return false;
    const std::string firmware = d.identity.GetVersion();
    if (silent())
        return false;
    // The mode, read first, decides whether the second channel is asked.
    // A reply without a value (the 0 the driver reads for it is no setting) leaves the
    // record's value of that setting, and the rest is read on.
    std::vector<InstrumentSetting::Values> values(amplifierSettings.size());
    std::vector<const InstrumentSetting*> unread;
    bool dual = false;
    for (std::size_t i = 0; i < amplifierSettings.size(); ++i) {
        const InstrumentSetting& setting = amplifierSettings[i];
        if (setting.secondChannel && !dual)
            continue;
        const unsigned unanswered = d.UnansweredReads();
        values[i] = setting.read(d);
        if (silent())
            return false;
        // An unread mode is the driver's, which its channel commands are built for.
        if (setting.members[0].address == &settings.ReferenceMode)
            dual = values[i][0] != 0;
        if (d.UnansweredReads() != unanswered) {
            unread.push_back(&setting);
            values[i].clear();
        }
    }
    std::string names;
    {
        const auto guard = settings.Lock();
        settings.Model = model;
        settings.Firmware = firmware;
        // Element by element: the record's vectors keep their sizes. A member edited since
        // the read began keeps the edit (editMarks).
        const auto edited = [&](const void* member) {
            const auto mark = editMarks.find(member);
            return mark != editMarks.end() && mark->second > begun;
        };
        for (std::size_t i = 0; i < amplifierSettings.size(); ++i)
            for (std::size_t m = 0; m < values[i].size(); ++m) {
                const void* member = amplifierSettings[i].members[m].address;
                if (kept.count(member) == 0 && !edited(member))
                    amplifierSettings[i].members[m].Set(values[i][m]);
            }
        unreadSettings = unread;
        if (afterSlowCommands) {
            ++stateReads.count;
            stateReads.unsent = d.PendingCommands();
        }
    }
    for (const InstrumentSetting* setting : unread)
        names += (names.empty() ? "" : ", ") + std::string(setting->name);
    if (!unread.empty())
        problemOutput.Fire(Vyr::ProcessStatusEvent(
            "The amplifier gave no value for " + names + ": the last known " +
            (unread.size() == 1 ? "value is" : "values are") + " kept."));
    return true;
}

void ApplicationIo::WriteAllToInstrument(const std::set<const void*>* only)
{
    Write(only, nullptr);
}

void ApplicationIo::Write(const std::set<const void*>* only, const LoadContext* load)
{
    Vyr::SR7265& d = *driver;
    if (!d.IsOpen())
        return;
    const auto wanted = [&](const InstrumentSetting& setting) {
        if (only == nullptr)
            return true;
        for (const SettingRef& member : setting.members)
            if (only->count(member.address) != 0)
                return true;
        return false;
    };
    std::vector<InstrumentSetting::Values> values;
    LoadReport report;
    if (load != nullptr)
        report.files = load->files;
    {
        const auto guard = settings.Lock();
        // The rows sent: what the amplifier holds of them is the record's again.
        unreadSettings.erase(
            std::remove_if(unreadSettings.begin(), unreadSettings.end(),
                           [&](const InstrumentSetting* setting) { return wanted(*setting); }),
            unreadSettings.end());
        for (const InstrumentSetting& setting : amplifierSettings) {
            InstrumentSetting::Values held;
            for (const SettingRef& member : setting.members)
                held.push_back(member.Get());
            values.push_back(held);
        }
        report.reads = stateReads.count;
    }
    // A member's value from before the load, for a setting whose line was not taken and
    // whose value cannot be read back either.
    const auto before = [&](const SettingRef& member, double now) {
        if (load != nullptr) {
            const auto it = load->before.find(member.address);
            if (it != load->before.end())
                return it->second;
        }
        return now;
    };
    // Each setting is judged as the window judges an entry: the status byte after its
    // lines, and the amplifier's own values read back when it did not take them.
    const auto write = [&](std::size_t i) {
        const InstrumentSetting& setting = amplifierSettings[i];
        // The reference mode, the first row, has already set the driver's mode before any
        // second-channel command goes out.
        if (!wanted(setting) || (setting.secondChannel && d.referenceMode.load() == 0))
            return;
        std::vector<bool> named;
        for (const SettingRef& member : setting.members)
            named.push_back(only != nullptr && only->count(member.address) != 0);
        const bool whole = std::find(named.begin(), named.end(), false) == named.end();
        if (load != nullptr && !whole && load->unread.count(&setting) != 0) {
            // The record's value of the rest may be older than the amplifier's: the line is
            // not sent, and the named members take back their values from before the load.
            LoadReport::Setting unsent;
            unsent.setting = &setting;
            unsent.outcome = LoadReport::NotSent;
            unsent.sent = values[i];
            unsent.named = named;
            for (std::size_t m = 0; m < setting.members.size(); ++m)
                unsent.held.push_back(named[m] ? before(setting.members[m], values[i][m])
                                               : values[i][m]);
            {
                const auto guard = settings.Lock();
                for (std::size_t m = 0; m < setting.members.size(); ++m)
                    setting.members[m].Set(unsent.held[m]);
            }
            report.settings.push_back(std::move(unsent));
            return;
        }
        if (setting.slowCommand != nullptr) {
            // Queued for the interrogation job, whose state read tells.
            setting.send(d, values[i]);
            report.slow.emplace_back(&setting, values[i][0]);
            return;
        }
        std::string reason, unconfirmed;
        {
            Vyr::SR7265::SettingCheck check(d);
            setting.send(d, values[i]);
            reason = check.Reason();
            unconfirmed = check.Unconfirmed();
        }
        if (reason.empty() && unconfirmed.empty())
            return;
        LoadReport::Setting judged;
        judged.setting = &setting;
        judged.outcome = reason.empty() ? LoadReport::Unconfirmed : LoadReport::Refused;
        judged.reason = reason;
        judged.sent = values[i];
        const unsigned unanswered = d.UnansweredReads();
        const InstrumentSetting::Values read = setting.read(d);
        judged.answered = d.IsOpen() && d.UnansweredReads() == unanswered &&
                          read.size() == setting.members.size();
        for (std::size_t m = 0; m < setting.members.size(); ++m)
            judged.held.push_back(judged.answered ? read[m]
                                                  : before(setting.members[m], values[i][m]));
        {
            const auto guard = settings.Lock();
            for (std::size_t m = 0; m < setting.members.size(); ++m)
                setting.members[m].Set(judged.held[m]);
        }
        report.settings.push_back(std::move(judged));
    };
    for (std::size_t i = 0; i < amplifierSettings.size(); ++i) {
        const InstrumentSetting& setting = amplifierSettings[i];
        if (setting.writtenAfter != nullptr)
            continue;
        write(i);
        for (std::size_t later = 0; later < amplifierSettings.size(); ++later)
            if (amplifierSettings[later].writtenAfter == setting.members.back().address)
                write(later);
    }
    if (!report.files.empty() || !report.settings.empty() || !report.slow.empty()) {
        const auto guard = settings.Lock();
        loadReports.push_back(std::move(report));
    }
    configurationReadOutput.Fire(Plexcast::NotifyEvent());
}

ApplicationIo::Loading ApplicationIo::LoadConfiguration(const std::string& path)
{
    ApplicationSettings::LoadedFile file;
    std::set<const void*> named;
    std::map<const void*, double> before;
    {
        // A loaded file does not choose the program the window starts: only
        // "Settings.ini" and the user's own edit do.
        const auto guard = settings.Lock();
        for (const InstrumentSetting& setting : amplifierSettings)
            for (const SettingRef& member : setting.members)
                before[member.address] = member.Get();
        const std::string plotter = settings.Kst;
        file = settings.LoadUsableFrom(path);
        if (settings.Kst != plotter)
            file.refused.push_back(
                "Kst: a loaded file does not choose the plotting program; kept " + plotter);
        settings.Kst = plotter;
        named.insert(file.members.begin(), file.members.end());
        named.erase(&settings.Kst);
    }
    Loading loading;
    loading.members = named;
    loading.unusable = file.refused.size();
    for (const std::string& why : file.refused)
        PostStatus(path + ": " + why + ".");
    if (!file.read) {
        PostProblem("Could not read " + path + ": " + file.why + "; no setting was changed.");
        return loading;
    }
    if (named.empty()) {
        PostProblem(file.refused.empty()
                        ? path + " holds no setting to load; no setting was changed."
                        : "No entry of " + path +
                              " could be used (the log names them); no setting was changed.");
        return loading;
    }
    const std::string loaded = "Loaded " + std::to_string(named.size()) +
                               (named.size() == 1 ? " setting" : " settings") + " from " + path;
    // The application's own settings stay in the record; the amplifier's go out, and the
    // window says what came of them once they have (its closing line).
    const bool amplifiers = std::any_of(named.begin(), named.end(), [&](const void* member) {
        return SettingHolding(amplifierSettings, member) != nullptr;
    });
    if (!amplifiers) {
        PostStatus(loaded + "; every other setting keeps its value.");
        return loading;
    }
    // The record keeps them, but the state read of the next Open replaces them by what the
    // amplifier holds.
    if (!driver->IsOpen()) {
        loading.notSent = loaded +
                          "; no amplifier is open, so nothing was sent: Open shows what the "
                          "amplifier holds.";
        PostStatus(loading.notSent);
        return loading;
    }
    {
        const auto guard = settings.Lock();
        loadedMembers.insert(named.begin(), named.end());
        pendingLoad.files.emplace_back(path, named.size());
        // Several loads before the job: the first one's values are those from before.
        for (const void* member : named) {
            const auto it = before.find(member);
            if (it != before.end())
                pendingLoad.before.insert(*it);
        }
    }
    driver->LoadConfiguration();
    loading.sent = true;
    return loading;
}

void ApplicationIo::SaveConfiguration(const std::string& path,
                                      std::function<void(const Saved&)> done)
{
    const auto write = [this, path, done](bool readCancelled) {
        Saved saved;
        saved.readCancelled = readCancelled;
        saved.written = WriteConfiguration(path, &saved.why);
        if (done)
            done(saved);
    };
    if (!driver->IsOpen()) {
        write(false);
        return;
    }
    const auto cancelled = std::make_shared<bool>(false);
    RunInstrumentJob(
        [this, cancelled](const Cancelled& stop) {
            ReadAllFromInstrument(false, {}, stop);
            *cancelled = stop();
        },
        [write, cancelled] { write(*cancelled); });
}

bool ApplicationIo::WriteConfiguration(const std::string& path, std::string* why)
{
    const auto guard = settings.Lock();
    if (settings.SaveAs(path))
        return true;
    if (why != nullptr) {
        // "cannot <step> <file>: <the system's text>"; the caller names the file itself.
        const std::string& error = settings.LastError();
        const std::size_t colon = error.rfind(": ");
        *why = colon == std::string::npos ? error : error.substr(colon + 2);
    }
    return false;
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

void ApplicationIo::OnTimeout(const Vyr::ProcessStatusEvent& event)
{
    // What went unanswered, so that a line of the log tells one query from another.
    PostProblem(event.text.empty() ? std::string("Timeout error")
                                   : "Timeout error: no reply to \"" + event.text + "\"");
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

void ApplicationIo::OnCaptureEnd(const Plexcast::NotifyEvent&)
{
    Guarded("the capture-end handler", [this] { userInterface->CaptureEnded(); });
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
    const Cancelled cancelled = CancelledSince(workGeneration.load());
    Guarded("reading the instrument's state", [&] {
        if (!driver->IsOpen())
            return;
        ReadAllFromInstrument(true, {}, cancelled);
        // Closed meanwhile: the window shows nothing of a session it has left.
        if (!cancelled())
            configurationReadOutput.Fire(Plexcast::NotifyEvent());
    });
}

ApplicationIo::Cancelled ApplicationIo::CancelledSince(unsigned long generation) const
{
    return [this, generation] { return workGeneration.load() != generation; };
}

void ApplicationIo::CancelInstrumentJobs()
{
    ++workGeneration;
}

void ApplicationIo::RunInstrumentJob(std::function<void(const Cancelled&)> work,
                                     std::function<void()> done)
{
    const int number = ++jobsAsked;
    jobsDone[number] = std::move(done);
    {
        const std::lock_guard<std::mutex> guard(jobsLock);
        jobs.push_back({number, workGeneration.load(), std::move(work)});
    }
    driver->RequestApplicationJob();
}

void ApplicationIo::OnInstrumentJob(const Plexcast::NotifyEvent&)
{
    for (;;) {
        InstrumentJob job;
        {
            const std::lock_guard<std::mutex> guard(jobsLock);
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        const Cancelled cancelled = CancelledSince(job.generation);
        Guarded("an instrument job", [&] { job.work(cancelled); });
        instrumentJobDoneOutput.Fire(Vyr::ProcessCompletionEvent(job.number));
    }
}

void ApplicationIo::OnInstrumentJobDone(const Vyr::ProcessCompletionEvent& event)
{
    const auto it = jobsDone.find(event.code);
    if (it == jobsDone.end())
        return;
    const std::function<void()> done = std::move(it->second);
    jobsDone.erase(it);
    if (done)
        Guarded("the end of an instrument job", done);
}

void ApplicationIo::OnConfigurationWrite(const Plexcast::NotifyEvent&)
{
    Guarded("writing the configuration", [this] {
        std::set<const void*> named;
        LoadContext load;
        {
            const auto guard = settings.Lock();
            named.swap(loadedMembers);
            std::swap(load, pendingLoad);
        }
        // What the files did not name is the amplifier's, whatever the record held: the
        // window shows it, and a setting the files named in part sends it with the rest.
        // A read that fails stores nothing: no setting named in part is sent then.
        const bool read =
            ReadAllFromInstrument(false, named, CancelledSince(workGeneration.load()));
        {
            const auto guard = settings.Lock();
            if (read) {
                load.unread.insert(unreadSettings.begin(), unreadSettings.end());
            } else {
                for (const InstrumentSetting& setting : amplifierSettings)
                    load.unread.insert(&setting);
            }
        }
        Write(&named, &load);
        // A slow setting sent ends with the interrogation job it queued; else this is the
        // load's end. Both run on this thread, so the request is still pending here.
        if ((driver->JobRequests() & Vyr::SR7265::InterrogateRequest) == 0)
            progressOutput.Fire(Vyr::ProcessProgressEvent(100));
    });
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
        // A reading the amplifier gave no value for is NaN (a display text ""), never the
        // 0 the driver reads: the window shows no number for it. A reply that never came
        // drops the whole poll (the old readings stay), and the rest are not asked: each
        // would wait out the time-out as well.
        const unsigned silent = d.SilentReads();
        const auto reading = [&](const std::function<float()>& read) {
            const unsigned unanswered = d.UnansweredReads();
            const float value = d.SilentReads() == silent ? read() : NoReading;
            return d.UnansweredReads() == unanswered ? value : NoReading;
        };
        ApplicationSettings::PollReadings r;
        for (std::size_t i = 0; i < r.DisplayText.size() && i < toDisplay.size(); ++i)
            if (d.SilentReads() == silent)
                r.DisplayText[i] = d.FormatDisplayValue(toDisplay[i]);
        r.MeasuredX = reading([&] { return d.measurement.GetX(0, false); });
        r.MeasuredY = reading([&] { return d.measurement.GetY(0, false); });
        r.NoiseBandwidth = reading([&] { return d.measurement.GetNoiseBandwidth(true); });
        r.NoiseDensity = reading([&] { return d.measurement.GetNoiseDensity(); });
        r.OscillatorAmplitudeReading =
            reading([&] { return d.oscillator.GetOscillatorAmplitude(); });
        r.MeasuredPhase = reading([&] { return d.measurement.GetPhase(0, true); });
        for (int i = 0; i < 3; ++i)
            r.AdcVolts[std::size_t(i)] = reading([&] { return d.auxInputs.GetAdc(i); });
        r.OscillatorFrequencyReading =
            reading([&] { return d.oscillator.GetOscillatorFrequency(); });
        r.ReferenceFrequencyReading = reading([&] { return d.reference.GetReferenceFrequency(); });
        if (d.SilentReads() != silent)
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
