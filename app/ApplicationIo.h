// The application controller between the main window and the lock-in amplifier: owns the
// settings record, the discovery front end and the driver; runs discoveries, opens and
// closes the amplifier, copies the instrument's whole state between the amplifier and the
// settings record, answers the driver's poll, loads and saves configuration files and
// names the capture folder. It reaches the window only through IUserInterface, and hands
// whatever arises on a worker thread to the GUI thread (its thunked outputs) first.
//
// Threads. GUI thread: construction, destruction, Discover, Open, Close, the files, the
// thunked handlers. Driver support thread: OnConfigurationRead (read all),
// OnConfigurationWrite (read all but what a loaded file named, write what it named) and
// the instrument jobs the window asks for (RunInstrumentJob: the read before a save, a
// set-up's lines). Driver poll thread: OnPoll. Worker threads touch the settings record only under
// its lock and never while talking to the instrument: they read the instrument into a local copy
// and store it in one locked step, or take a locked copy of the settings and send from it. So the
// GUI thread must not hold the record's lock while it calls the driver (the configuration load
// holds the I/O lock and then wants the record's).
#pragma once

#include "app/ApplicationSettings.h"
#include "app/IUserInterface.h"
#include "app/InstrumentSettings.h"
#include "framework/core/Events.h"
#include "framework/core/StringList.h"
#include "framework/instruments/InstrumentDiscoveryEvent.h"
#include "framework/instruments/VisaInstrument.h"
#include "framework/instruments/sr7265/SR7265.h"

#include <Poco/Exception.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ApplicationIo
{
public:
    /// Reads "Settings.ini" beside the executable and builds the driver; sends nothing.
    explicit ApplicationIo(IUserInterface* userInterface);
    /// The same with the settings file at settingsPath (tests, other installations).
    ApplicationIo(IUserInterface* userInterface, const std::string& settingsPath);
    /// Stops the driver's jobs, closes the session, deletes the driver, writes the settings.
    ~ApplicationIo();

    ApplicationIo(const ApplicationIo&) = delete;
    ApplicationIo& operator=(const ApplicationIo&) = delete;

    /// Closes the session and starts a scan for the VISA search expression.
    void Discover(const std::string& expression);
    /// The description of every discovered resource; positions are Open's indexes.
    Vyr::StringList InstrumentList();
    /// Opens the discovered resource at index and starts reading its whole state; true
    /// when the session is open. An index outside the list is refused (logged with the
    /// reason: an empty list, no selection or a position past its end; nothing is
    /// selected, connected or sent); a failed open logs why the session did not open. Either
    /// reason also goes to the status line. A session still open is closed and opened again;
    /// the driver's jobs are parked while its outputs are connected (polling resumes).
    bool Open(int index);
    /// Closes the session (the driver's jobs are the window's to stop first).
    void Close();
    /// Instrument into the settings record in one step; false, with the record left as it
    /// was, while no session is open or when a query gets no reply (logged and in the
    /// status line). A setting whose reply holds no value (a garbled line, a bare line end)
    /// keeps the record's value, is named in the log and the status line and is listed in
    /// unreadSettings; the others are stored. afterSlowCommands: the interrogation job's
    /// read, which follows the slow commands it sent (counted in stateReads).
    /// kept: members the read leaves as the record holds them (a configuration just loaded
    /// names them).
    /// cancelled: checked after every query; once true nothing more is asked or stored
    /// and nothing is said (a Close ends the read at its next query).
    using Cancelled = std::function<bool()>;
    bool ReadAllFromInstrument(bool afterSlowCommands = false,
                               const std::set<const void*>& kept = {},
                               const Cancelled& cancelled = {});
    /// The rows of amplifierSettings the last state read got no value for: the record kept
    /// values the amplifier did not confirm. Replaced by every state read that is stored;
    /// WriteAllToInstrument takes out the rows it sends. Under the record's lock.
    std::vector<const InstrumentSetting*> unreadSettings;
    /// What the interrogation job's reads of the state cover: how many there were, and
    /// the slow commands still unsent when the last one was stored, which it says nothing
    /// of. Only the support thread sends them, before it reads, so a command queued before
    /// a read and not among these went out before it. Under the record's lock.
    struct StateReads
    {
        unsigned count = 0;
        std::vector<std::string> unsent;
    };
    StateReads stateReads;
    /// An edit of the window stored member (the settings record's) for its line: a state
    /// read that began before it leaves member as the edit left it (see editMarks). Any
    /// thread; takes the record's lock.
    void NoteEdited(const void* member);
    /// What a write of the record to the amplifier did beside the lines the amplifier took,
    /// for the window to say (its refresh takes loadReports, under the record's lock).
    struct LoadReport
    {
        /// The loaded files it sent, each with the number of settings the file named; none
        /// for a write of the record as it stands.
        std::vector<std::pair<std::string, std::size_t>> files;
        enum Outcome
        {
            Refused,     // the amplifier's status byte marked a line of it (reason)
            Unconfirmed, // the status read after a line of it went unanswered
            NotSent      // named in part, and the state read got no value for the rest
        };
        /// A setting that did not go out as the record held it: the values it was to send,
        /// and those the record keeps now, read back (answered) or else its values from
        /// before the load. For NotSent, which members the files named.
        struct Setting
        {
            const InstrumentSetting* setting = nullptr;
            Outcome outcome = Refused;
            std::string reason;
            InstrumentSetting::Values sent, held;
            bool answered = false;
            std::vector<bool> named;
        };
        std::vector<Setting> settings;
        /// The slow settings among those sent, with their values: the interrogation job
        /// sends them, and the state read after it tells whether the amplifier took them.
        std::vector<std::pair<const InstrumentSetting*, double>> slow;
        /// stateReads' count before the first slow setting was queued.
        unsigned reads = 0;
    };
    /// One report per write, in order; under the record's lock.
    std::vector<LoadReport> loadReports;
    /// Settings record into the instrument (amplifierSettings, in their order; with only,
    /// just the rows holding one of its members), each setting's lines under the driver's
    /// setting check: one the amplifier refuses, or whose status read goes unanswered, is
    /// read back into the record (loadReports says it). Then the configuration-read
    /// notification; nothing while no session is open.
    void WriteAllToInstrument(const std::set<const void*>* only = nullptr);
    /// What a configuration load did.
    struct Loading
    {
        /// The members of the settings record the file changed (Kst aside), and the
        /// number of its entries that could not be used.
        std::set<const void*> members;
        std::size_t unusable = 0;
        /// Whether the driver's load job sends the amplifier's settings it changed.
        bool sent = false;
        /// What the log said of a load whose amplifier's settings were not sent because no
        /// amplifier is open, for the status line; empty otherwise.
        std::string notSent;
    };
    /// Merges the file over the settings record as it stands (the settings it names, but
    /// `Kst`, the plotting program, which stays as it was; each entry it cannot use is
    /// logged), then has the driver's load job send the amplifier's settings it named; a
    /// setting it does not name keeps its value and is not sent. With no amplifier open
    /// nothing is sent, and the log says so (Open then shows what the amplifier holds). A file that
    /// cannot be read, or of which nothing can be used, changes nothing and sends nothing, which
    /// the log and the status line say.
    Loading LoadConfiguration(const std::string& path);
    /// What a save did: whether the file was written (else the system's reason,
    /// "Permission denied", or empty when none was reported), and whether a read of the
    /// amplifier's state was cancelled before it ended (the file holds the record as the
    /// last read left it).
    struct Saved
    {
        bool written = false;
        std::string why;
        bool readCancelled = false;
    };
    /// Reads the instrument's state into the record on the driver's support thread
    /// (RunInstrumentJob), then writes the whole record to path on the GUI thread and
    /// calls done with the outcome (the caller says a failure). While no session is open
    /// nothing is read, and the file is written before this returns. GUI thread.
    void SaveConfiguration(const std::string& path, std::function<void(const Saved&)> done);
    /// The whole record to path now, without reading the instrument; false with the
    /// system's reason in why (when given) when the file could not be written.
    bool WriteConfiguration(const std::string& path, std::string* why = nullptr);
    /// Work that talks to the amplifier for the window (a read of the state, a set-up's
    /// lines), so that the GUI thread never waits on the bus: it runs on the driver's
    /// support thread, in the order asked, after the support jobs requested before it (or
    /// within a running sweep monitor, Vyr::SR7265::RequestApplicationJob), without the
    /// I/O lock held; then done runs on the GUI thread, also after work that was
    /// cancelled. cancelled() turns true once Open, Close, a discovery or the shut-down
    /// cancels the work (CancelInstrumentJobs): it asks nothing more then. GUI thread.
    void RunInstrumentJob(std::function<void(const Cancelled&)> work, std::function<void()> done);
    /// The work running and queued sees cancelled() true.
    void CancelInstrumentJobs();
    /// "Data/" + ExpName + ExpIndex (three digits at least) + "/" [+ subFolder + "/"];
    /// an empty text when ExpName cannot name one folder under "Data/".
    std::string DataFolder(const std::string& subFolder);
    /// One line of the activity log (GUI thread: appended before the call returns).
    void PostStatus(const std::string& text);
    /// A problem for the log and the status line (IUserInterface::ReportProblem).
    void PostProblem(const std::string& text);

    // Targets of the driver's and the discovery front end's outputs.
    void OnTimeout(const Vyr::ProcessStatusEvent& event);
    void OnVirtualReferenceEnabled(const Plexcast::NotifyEvent& event);
    void OnSweepComplete(const Vyr::ProcessCompletionEvent& event);
    void OnGraph(const Vyr::SR7265GraphEvent& event);
    void OnCapture(const Vyr::SR7265CaptureEvent& event);
    void OnAcquisitionFinished(const Plexcast::NotifyEvent& event);
    void OnCaptureEnd(const Plexcast::NotifyEvent& event);
    void OnProgress(const Vyr::ProcessProgressEvent& event);
    void OnStatusText(const Vyr::ProcessStatusEvent& event);
    void OnLogText(const Vyr::ProcessStatusEvent& event);
    /// Support thread, after every interrogation job.
    void OnConfigurationRead(const Plexcast::NotifyEvent& event);
    /// Support thread, inside the configuration-load job with the I/O lock held: the
    /// amplifier's state into the record but for the members the loaded files named (the
    /// record may lag the amplifier, and one command sends all members of a setting), then
    /// the rows holding those members out.
    void OnConfigurationWrite(const Plexcast::NotifyEvent& event);
    /// Support thread: runs the instrument jobs queued (RunInstrumentJob).
    void OnInstrumentJob(const Plexcast::NotifyEvent& event);
    /// GUI thread: the done of the instrument job whose number the event's code is.
    void OnInstrumentJobDone(const Vyr::ProcessCompletionEvent& event);
    /// Poll thread, every poll tick.
    void OnPoll(const Plexcast::NotifyEvent& event);
    /// GUI thread: the driver lost the instrument. Logs why, then the window closes the
    /// session (nothing when it is closed already).
    void OnConnectionLost(const Vyr::ProcessStatusEvent& event);
    void OnDeviceDiscovered(const Vyr::InstrumentDiscoveryEvent& event);
    void OnDiscoveryComplete(const Vyr::ProcessCompletionEvent& event);
    void NotifyConfigurationRead(const Plexcast::NotifyEvent& event);
    void NotifyMeasurement(const Plexcast::NotifyEvent& event);

    /// Runs body; an exception it throws (POCO, driver, the window) is traced and logged
    /// as "Error in " + where + ": " + its text instead of leaving the handler. Any thread.
    template <class Body> bool Guarded(const char* where, Body&& body)
    {
        try {
            body();
            return true;
        } catch (const Poco::Exception& e) {
            ReportFault(where, e.displayText());
        } catch (const std::exception& e) {
            ReportFault(where, e.what());
        } catch (...) {
            ReportFault(where, "unknown exception");
        }
        return false;
    }
    /// Traces the fault and posts it to the activity log and the status line through the
    /// thunked problem output.
    void ReportFault(const std::string& where, const std::string& what);
    /// Target of problemOutput: the text in the log and the status line.
    void OnProblemText(const Vyr::ProcessStatusEvent& event);

    ApplicationSettings settings;
    /// The amplifier's settings in the record, which read-all and write-all carry.
    const std::vector<InstrumentSetting> amplifierSettings;
    IUserInterface* userInterface;
    Vyr::VisaInstrument instrument;
    std::unique_ptr<Vyr::SR7265> driver;
    Plexcast::ThunkedEventHandler<Vyr::ProcessStatusEvent> logOutput;
    /// Carries a fault's text from any thread to the log and the status line.
    Plexcast::ThunkedEventHandler<Vyr::ProcessStatusEvent> problemOutput;
    Plexcast::ThunkedEventHandler<Plexcast::NotifyEvent> configurationReadOutput;
    Plexcast::ThunkedEventHandler<Plexcast::NotifyEvent> measurementOutput;
    /// The end (100) of a load that queued no slow setting: the interrogation job that
    /// ends the others is not coming.
    Plexcast::ThunkedEventHandler<Vyr::ProcessProgressEvent> progressOutput;
    /// An instrument job's work has returned: its number, for its done on the GUI thread.
    Plexcast::ThunkedEventHandler<Vyr::ProcessCompletionEvent> instrumentJobDoneOutput;

private:
    void ConnectOwnOutputs();
    /// What the load job knows beside the members it sends.
    struct LoadContext
    {
        std::vector<std::pair<std::string, std::size_t>> files;
        /// The named members' values before the files were merged over them.
        std::map<const void*, double> before;
        /// The settings the state read before the writing got no value for (all of them
        /// when it failed): one the files name in part is not sent, since its command
        /// would carry an unread value with the named ones.
        std::set<const InstrumentSetting*> unread;
    };
    void Write(const std::set<const void*>* only, const LoadContext* load);
    /// The members loaded configurations named whose rows the driver's load job has still
    /// to send (several loads before it runs add up), with their files and the values the
    /// members held before the first of them. Under the record's lock; a session opened or
    /// closed drops them (DropPendingLoads).
    std::set<const void*> loadedMembers;
    LoadContext pendingLoad;
    void DropPendingLoads();
    /// A state read stores what it read in one step after its last query, so a member an
    /// edit stored meanwhile holds a value newer than the read's, which its query may have
    /// seen before the edit's line went out: each edit marks its members with the count of
    /// edits (NoteEdited), a read notes the count when it begins, and its store leaves alone
    /// every member marked since. A mark is stale for every read that began after it: such
    /// a read asked after the edit's line, and it compares with its own beginning only.
    /// The marks under the record's lock; the count is written under it too, and read
    /// without it when a read begins (a read talks to the amplifier without the lock).
    std::atomic<unsigned long> editCount{0};
    std::map<const void*, unsigned long> editMarks;
    /// The instrument jobs: those still to run, under jobsLock; the done of each until it
    /// has run (GUI thread only). A job is cancelled once workGeneration has moved past the
    /// value it was queued with.
    struct InstrumentJob
    {
        int number = 0;
        unsigned long generation = 0;
        std::function<void(const Cancelled&)> work;
    };
    Cancelled CancelledSince(unsigned long generation) const;
    std::mutex jobsLock;
    std::deque<InstrumentJob> jobs;
    std::map<int, std::function<void()>> jobsDone;
    int jobsAsked = 0;
    std::atomic<unsigned long> workGeneration{0};
};
