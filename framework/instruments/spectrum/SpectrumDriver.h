// The part every spectrum-analyser driver shares: the acquisition state, the segmented
// trace acquisition (AcquireTrace, the sweep of each segment, the trace read and parse,
// the step to the next segment and the end), the power-unit names and trigger replies,
// the number format of the commands, and the preamp of an analyser that has none. A
// driver gives its command texts through the interface's operations and what its family
// does differently as a SweepProfile:
//
//     Vyr::SpectrumDriver::SweepProfile p;
//     p.traceQuery = [](int t) { return "TRAC:DATA? TRACE" + std::to_string(t); };
//     p.startQuery = "FREQ:STAR?";        // the span read at the start
//     p.stopQuery = "FREQ:STOP?";         // and where each next segment starts
//     p.afterSingleSweep = "SWE:POIN 2048";
//     p.stopForOneSegment = false;        // the first stop only for more than one segment
//     p.continuousBeforeEvent = true;     // continuous on, then the event
//     p.serviceRequestCycle = Vyr::CompletionVariant{...};  // arming, start, disarming
//     SetSweepProfile(std::move(p));      // in the driver's constructor
//
// A sweep ends through the status system (the profile's service-request cycle: the
// session's request, then that cycle's disarming and the trace read on its thread),
// or, for a driver with no such cycle, through its own StartSweep and a call of
// CompleteSweep when it has seen the end (a polling driver, from its poll thread; a poll
// of several exchanges holds an IoLock across them, as every step below does).
//
// A completion while no acquisition runs (a request or poll that something outside the
// acquisition enabled) disarms and is ignored: it reads no trace and counts nothing.
//
// An acquisition that cannot go on (a segment's trace reply empty or holding items that
// are no number, the stop after it unreadable, a sweep that could not be started, the
// trace beyond MaxTraceValues), is cancelled or outlasts the sweep deadline ends with its
// span set back and continuous sweep on, and raises one event whose status says why and
// which holds no values (a segment with items that are no number stays readable in
// AcquiredTrace, those points NaN, and the reason names the first of them). One
// that cannot begin (its span unreadable: nothing of the span is sent back, as none was
// changed; its first sweep not started) ends at once the same way with the status
// NotStarted. A reply that is no number and a sweep not started are also reported on
// visaErrorOutput. A new AcquireTrace while one is pending sets that one's span back
// before it reads the span.
//
// A connection lost during an acquisition ends it (the cycle's or the poll's watch): it
// is no longer pending, nothing is sent, and its event holds no values (the segments it
// got stay readable in AcquiredTrace); the loss goes to visaErrorOutput. Closing the
// session ends a pending acquisition at once: its span set back and continuous sweep on
// (written only, nothing read), the session closed, its wait ended, then one event with
// the status Closed, or ConnectionLost (nothing sent, the loss on visaErrorOutput) when
// the connection had gone; the loss is said once, by the close or by the watch that ended
// the acquisition first.
//
// Threads: the acquisition state is kept under the session's I/O lock, and each step of
// the acquisition (AcquireTrace, one sweep's start, one sweep's completion, a cancel, a
// deadline) holds that lock across all its exchanges (an IoLock), so a poll thread and
// callers on other threads that share the session cannot fall between a query and its
// reply or between two steps. The events a step raises (the trace event, the errors and
// time-outs before it) wait until the step has released the lock and are raised last
// (ScpiBase.h), so that their target may release the driver, start the next acquisition
// or call back in; the trace event reaches its target on the GUI thread (within the raise
// when the step runs there).
//
// Teardown: the one rule beside VisaScpi::StopCallbacks (VisaScpi.h). This class's
// StopCallbacks is the family's form of that line: the session's teardown with the sweep
// cycle ended too.
#pragma once

#include "framework/core/StringList.h"
#include "framework/instruments/CompletionCycle.h"
#include "framework/instruments/spectrum/VisaSpectrumBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vyr {

class SpectrumDriver : public VisaSpectrumBase
{
public:
    /// What one driver family does differently in the segmented acquisition.
    struct SweepProfile
    {
        /// The trace query for a trace index (each family counts its traces its own way).
        std::string (*traceQuery)(int trace) = nullptr;
        /// The start- and stop-frequency queries: the span an acquisition reads first, and
        /// (the stop) where the next segment starts. A reply that is no number ends the
        /// acquisition.
        std::string startQuery;
        std::string stopQuery;
        /// Sent right after single sweep is selected; nothing when empty.
        std::string afterSingleSweep;
        /// The first segment's stop frequency goes out for one segment too; otherwise only
        /// for more than one, and the segment step is then left as it was.
        bool stopForOneSegment = true;
        /// At the end continuous sweep goes on before the event is raised (else after).
        bool continuousBeforeEvent = false;
        /// The service-request cycle of one sweep. None: the driver starts its sweeps and
        /// finds their end itself, and a service request reaches no driver code.
        std::optional<CompletionVariant> serviceRequestCycle;
    };

    /// The most segments one acquisition takes.
    static constexpr std::uint64_t MaxSegments = 2048;
    /// The most values one acquisition collects (32 MiB of doubles: MaxSegments segments
    /// of 2048 points).
    static constexpr std::size_t MaxTraceValues = std::size_t(1) << 22;

    ~SpectrumDriver() override;

    /// No preamplifier command: nothing sent. A driver whose analyser has one overrides both.
    void SetPreamp(bool on) override;
    /// False, nothing sent.
    bool GetPreamp() override;

    /// Single sweep, the span read from the instrument, the first segment's stop, and the
    /// first sweep started; returns then. A pending acquisition is disarmed and its span
    /// set back first (it raises nothing). One that cannot begin raises its NotStarted
    /// event before it returns. More than MaxSegments segments: throws Vyr::Exception and
    /// sends nothing.
    void AcquireTrace(int trace, std::uint64_t segments) override;
    /// Ends a pending acquisition with the status Cancelled (see VisaSpectrumBase).
    void CancelAcquisition() override;
    /// The session's close; a pending acquisition ends with it (Closed, or ConnectionLost
    /// when the connection had gone), its one event raised once the session is closed.
    void Close() override;
    void SetSweepDeadline(int ms) override;
    int GetSweepDeadline() override;

    /// Stores the trace index and starts one sweep with its end signal armed. A sweep that
    /// cannot be armed (the session closed, an enable register unreadable) ends a pending
    /// acquisition at once (SweepNotStarted).
    virtual void StartSweep(int trace);

    /// The trace query of the index, its reply parsed; items that are no number read NaN,
    /// and visaErrorOutput says how many and names the first.
    std::vector<double> ReadTrace(int trace);
    /// One value per token cut at "\n\r\t: ,", SCPI's marks read as NaN and +/-infinity
    /// (ScpiNumber.h); a token that is no number reads NaN, counted in `unread` (the first
    /// such token in `firstUnread`).
    static std::vector<double> ParseTrace(const std::string& reply, std::size_t* unread = nullptr,
                                          std::string* firstUnread = nullptr);

    /// The values collected so far; they stay after the event until the next AcquireTrace.
    std::vector<double> AcquiredTrace();
    /// An acquisition waits for the end of one of its sweeps.
    bool IsAcquiring();
    /// Sweep ends that completed nothing: those while no acquisition ran, and service
    /// requests of a connection closed since the sweep started.
    std::uint64_t IgnoredCompletions() const;

    /// The number in the commands' format: six significant digits, "%g" form, C locale
    /// (1.5e+09, 0.666667, 100).
    static std::string CommandNumber(double value);
    /// A frequency in the commands' format with as many significant digits as give the
    /// double back exactly (six at least): 1e+09, 1.0000025e+09, 2412345678.
    static std::string FrequencyNumber(double value);

protected:
    /// The I/O base, the fields (trace 0, idle, no values, the eight power-unit names)
    /// and the profile's service-request cycle bound to the session.
    explicit SpectrumDriver(SweepProfile profile);

    /// Replaces the profile and its service-request cycle; for a derived driver's
    /// constructor only (no acquisition runs yet).
    void SetSweepProfile(SweepProfile profile);
    /// The profile without its service-request cycle (the request output unbound); for a
    /// derived driver's constructor that finds the end of its sweeps itself.
    void DropServiceRequestCycle();
    const SweepProfile& Profile() const { return profile; }

    /// The target of the session's service-request output: ignored (and disarmed) while
    /// no acquisition runs, otherwise handed to the cycle, which drops requests of
    /// another connection and otherwise disarms and completes the sweep.
    void OnSweepComplete(const ProcessCompletionEvent& event);
    /// A sweep has ended (its signal disarmed): reads the current trace and hands it to
    /// ProcessSegment; nothing while no acquisition runs.
    void CompleteSweep();
    /// Appends a finished segment, then either starts the next one from the stop the
    /// instrument reports or restores the span, switches continuous sweep on and raises
    /// the event (in the profile's order).
    void ProcessSegment(const std::vector<double>& segment);
    /// The end of an acquisition with the event after it (the profile's order), on the
    /// GUI thread: the event, then continuous sweep unless the target started anew or
    /// let the driver go (a step after the event's delivery: ScpiBase::RaiseAfterIo).
    struct AcquisitionEnd : Plexcast::Event
    {
        AcquisitionEnd(std::vector<double> trace, std::uint64_t acquisition)
            : trace(std::move(trace)), acquisition(acquisition)
        {
        }
        std::vector<double> trace;
        std::uint64_t acquisition;
    };
    void OnAcquisitionEnd(const AcquisitionEnd& end);
    /// After the end's event was delivered: continuous sweep, unless acquisition
    /// `acquisition` is no longer the last one or another runs.
    void ContinueAfterEnd(std::uint64_t acquisition);
    /// Counts an ignored completion (traced).
    void IgnoreCompletion(const char* why);
    /// Traces and raises on visaErrorOutput that `unread` of the `items` of the query's
    /// trace reply are no number ("<query>: 2 of 1001 items no number, read as NaN (the
    /// first: "abc")"); returns the text.
    std::string ReportUnreadItems(const std::string& query, std::size_t items, std::size_t unread,
                                  const std::string& first);

    /// Under the step's IoLock: the frequency the query answers. False when the reply holds
    /// no finite number; visaErrorOutput then names the query and the reply after the step.
    bool ReadFrequency(const std::string& query, double& hz);
    /// Under the step's IoLock: the sweep of the running segment could not be started (`why`);
    /// the acquisition ends (NotStarted for its first segment, SegmentFailed for a later
    /// one) and the reason goes to visaErrorOutput. Nothing while none is pending.
    void SweepNotStarted(const std::string& why);
    /// Stops waiting for the running sweep's end (the service-request cycle disarmed).
    virtual void DisarmSweep();
    /// Ends a pending acquisition that cannot complete: the sweep disarmed when `armed`,
    /// the span set back, continuous sweep on, then the event with the status and error.
    /// Nothing while none is pending.
    void EndAcquisition(TraceCompletionEvent::Status status, const std::string& error, bool armed);
    /// Under the step's IoLock, with an acquisition pending: it is pending no longer, the
    /// reason is traced, and with writeBack the span is set back (RestoreSpan) and
    /// continuous sweep switched on. The caller raises the end's event.
    void EndPending(const std::string& error, bool writeBack);
    /// Under the step's IoLock: writes the span read at the acquisition's start (the
    /// user's, not a segment's) back to the analyser.
    void RestoreSpan();
    /// The running sweep outlasted the sweep deadline (its wait already stopped): the
    /// acquisition ends as expired. Nothing while none is pending.
    void ExpireSweep();
    /// The connection was lost during the acquisition: it ends without a word to the
    /// instrument, and the event holds no values. Nothing while none is pending.
    void EndLostAcquisition();
    /// The session's teardown (VisaScpi::StopCallbacks), then the cycle ended: no thread
    /// of the session or of the cycle calls into the driver any more. The family's form of
    /// the teardown line (the rule is in VisaScpi.h).
    void StopCallbacks();

    /// The power-unit names by code (the names of powerUnitNames): SendCode with the
    /// fallback "" sends a code outside 0..7 as the command with an empty name.
    static const CodeTable& PowerUnits();
    /// The code of a unit reply (upper-cased, trimmed, compared ignoring case); -1 if none.
    int PowerUnitCode(const std::string& reply) const;
    /// The trigger replies of the HP 8560 and E4440 families, searched in this order:
    /// external (1) for one holding "EXT", else line (3) for "LINE", else video (4) for
    /// "VID", else immediate (0) for the families' free-run forms "IMM" and "FREE". A
    /// reply naming none reads immediate too, and is said (QueryNamedCode).
    static const CodeTable& TriggerReplies();

    // The acquisition state; under the I/O lock.
    int currentTrace = 0;
    StringList powerUnitNames;
    std::uint64_t remainingSegments = 0;
    std::uint64_t segmentCount = 0;
    double fullStartFrequency = 0.0;
    double fullStopFrequency = 0.0;
    double segmentStep = 0.0;
    std::vector<double> acquiredTrace;

private:
    /// Under the step's IoLock: an acquisition that could not begin ends; continuous sweep on
    /// and the event NotStarted.
    void NotBegun(const std::string& error);
    /// The cycle's deadline passed (GUI thread): the acquisition ends as expired.
    void OnSweepExpired(const Plexcast::NotifyEvent&);
    /// The segment the running sweep measures, as "k of N".
    std::string SegmentText() const;

    SweepProfile profile;
    std::atomic<int> sweepDeadlineMs{0};
    std::unique_ptr<CompletionCycle> sweepCycle;
    /// Counts the AcquireTrace calls: a target that starts a new acquisition from within
    /// the raise keeps it from being switched to continuous sweep afterwards.
    std::uint64_t acquisitions = 0;
    std::atomic<std::uint64_t> ignoredCompletions{0};
    HeldOutput<AcquisitionEnd> acquisitionEndOutput{this};
};

} // namespace Vyr
