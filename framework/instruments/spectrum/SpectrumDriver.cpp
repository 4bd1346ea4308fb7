#include "framework/instruments/spectrum/SpectrumDriver.h"

#include "framework/core/Exception.h"
#include "framework/core/NumberText.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/ScpiNumber.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace Vyr {

namespace {

/// The end of an acquisition whose connection was lost, as its event and the error say it.
const char* const kConnectionLost = "Connection lost; the acquisition ended";

} // namespace

SpectrumDriver::SpectrumDriver(SweepProfile sweepProfile)
{
    for (const CodeMnemonic& unit : PowerUnits())
        powerUnitNames.Append(unit.mnemonic);
    SetSweepProfile(std::move(sweepProfile));
    acquisitionEndOutput.Connect(this, &SpectrumDriver::OnAcquisitionEnd);
}

SpectrumDriver::~SpectrumDriver()
{
    StopCallbacks(); // done already by a concrete driver; here for one that did not
}

void SpectrumDriver::StopCallbacks()
{
    *alive = false;
    VisaScpi::StopCallbacks();
    sweepCycle.reset();
}

void SpectrumDriver::SetSweepProfile(SweepProfile sweepProfile)
{
    sweepCycle.reset();
    serviceRequestOutput.Disconnect();
    profile = std::move(sweepProfile);
    if (!profile.serviceRequestCycle)
        return;
    sweepCycle = std::make_unique<CompletionCycle>(
        *this, *profile.serviceRequestCycle,
        [this](const ProcessCompletionEvent&) { CompleteSweep(); },
        [this] { EndLostAcquisition(); });
    sweepCycle->SetDeadline(sweepDeadlineMs.load());
    sweepCycle->expiredOutput.Connect(this, &SpectrumDriver::OnSweepExpired);
    // The driver sees each request first, so one that comes while idle is not the cycle's.
    serviceRequestOutput.Connect(this, &SpectrumDriver::OnSweepComplete);
}

void SpectrumDriver::DropServiceRequestCycle()
{
    sweepCycle.reset();
    serviceRequestOutput.Disconnect();
    profile.serviceRequestCycle.reset();
}

std::string SpectrumDriver::CommandNumber(double value)
{
    return ClassicNumberText(value, kStreamDigits);
}

std::string SpectrumDriver::FrequencyNumber(double value)
{
    if (!std::isfinite(value))
        return CommandNumber(value);
    std::string text;
    for (int digits = 6; digits <= 17; ++digits) {
        text = ClassicNumberText(value, digits);
        std::istringstream back(text);
        back.imbue(std::locale::classic());
        double read = 0.0;
        if (back >> read && read == value)
            break;
    }
    return text;
}

bool SpectrumDriver::ReadFrequency(const std::string& query, double& hz)
{
    const std::string reply = Query(query);
    bool ok = !reply.empty();
    const double value = ParseDouble(reply, &ok);
    if (ok && std::isfinite(value)) {
        hz = value;
        return true;
    }
    ReportNoValue(query, reply, "number");
    return false;
}

void SpectrumDriver::AcquireTrace(int trace, std::uint64_t segments)
{
    if (segments > MaxSegments)
        throw Exception("Acquisition of " + UInt64ToText(segments) + " segments refused: at most " +
                        UInt64ToText(MaxSegments));
    IoLock step(*this);
    if (remainingSegments != 0) {
        // The pending one left its segment's span on the analyser, not the user's.
        GetTrace().Log("Spectrum: a pending acquisition replaced by a new one");
        DisarmSweep();
        remainingSegments = 0;
        RestoreSpan();
    }
    ++acquisitions;
    acquiredTrace.clear();
    if (!IsOpen()) {
        // No sweep of it would ever end.
        const std::string error = "Session closed; the acquisition did not start";
        visaErrorOutput.Fire(ProcessStatusEvent(error));
        NotBegun(error);
        return;
    }
    SetContinuous(false);
    if (!profile.afterSingleSweep.empty())
        Send(profile.afterSingleSweep);
    const std::uint64_t count = segments == 0 ? 1 : segments;
    double start = 0.0;
    double stop = 0.0;
    if (!ReadFrequency(profile.startQuery, start) || !ReadFrequency(profile.stopQuery, stop)) {
        // Sweeping from 0 Hz would deliver another span as the user's. Nothing of the span
        // was sent, so none is sent back.
        NotBegun("Span not read; the acquisition did not start");
        return;
    }
    double width = segmentStep;
    if (profile.stopForOneSegment || count > 1) {
        width = (stop - start) / static_cast<double>(count);
        if (!std::isfinite(start + width)) {
            NotBegun("No finite segment in the span read; the acquisition did not start");
            return;
        }
    }
    remainingSegments = count;
    segmentCount = count;
    fullStartFrequency = start;
    fullStopFrequency = stop;
    if (profile.stopForOneSegment || count > 1) {
        segmentStep = width;
        SetStopFrequency(fullStartFrequency + segmentStep);
    }
    StartSweep(trace);
}

void SpectrumDriver::NotBegun(const std::string& error)
{
    GetTrace().Log("Spectrum: " + error);
    SetContinuous(true);
    traceCompletionOutput.Fire(TraceCompletionEvent(TraceCompletionEvent::NotStarted, error));
}

void SpectrumDriver::CancelAcquisition()
{
    IoLock step(*this);
    if (remainingSegments == 0)
        return;
    EndAcquisition(TraceCompletionEvent::Cancelled,
                   "Acquisition cancelled at segment " + SegmentText(), true);
}

void SpectrumDriver::SetSweepDeadline(int ms)
{
    IoLock lock(*this);
    sweepDeadlineMs = std::max(0, ms);
    if (sweepCycle)
        sweepCycle->SetDeadline(sweepDeadlineMs.load());
}

int SpectrumDriver::GetSweepDeadline()
{
    return sweepDeadlineMs.load();
}

void SpectrumDriver::DisarmSweep()
{
    if (sweepCycle)
        sweepCycle->Disarm();
}

void SpectrumDriver::OnSweepExpired(const Plexcast::NotifyEvent&)
{
    // The cycle has disarmed itself.
    ExpireSweep();
}

void SpectrumDriver::ExpireSweep()
{
    IoLock step(*this);
    if (remainingSegments == 0)
        return;
    EndAcquisition(TraceCompletionEvent::Expired,
                   "Sweep of segment " + SegmentText() + " not ended within " +
                       IntToText(sweepDeadlineMs.load()) + " ms",
                   false);
}

std::string SpectrumDriver::SegmentText() const
{
    return UInt64ToText(segmentCount - remainingSegments + 1) + " of " + UInt64ToText(segmentCount);
}

void SpectrumDriver::EndAcquisition(TraceCompletionEvent::Status status, const std::string& error,
                                    bool armed)
{
    IoLock step(*this);
    if (remainingSegments == 0)
        return;
    if (armed)
        DisarmSweep();
    EndPending(error, true);
    traceCompletionOutput.Fire(TraceCompletionEvent(status, error));
}

void SpectrumDriver::EndPending(const std::string& error, bool writeBack)
{
    remainingSegments = 0;
    GetTrace().Log("Spectrum: " + error);
    if (!writeBack)
        return;
    RestoreSpan();
    SetContinuous(true);
}

void SpectrumDriver::RestoreSpan()
{
    SetStartFrequency(fullStartFrequency);
    SetStopFrequency(fullStopFrequency);
}

void SpectrumDriver::StartSweep(int trace)
{
    IoLock step(*this);
    currentTrace = trace;
    // Not armed: no end would ever come.
    if (sweepCycle && !sweepCycle->Start())
        SweepNotStarted(IsOpen() ? "an enable register did not read" : "the session is closed");
}

void SpectrumDriver::SweepNotStarted(const std::string& why)
{
    IoLock step(*this);
    if (remainingSegments == 0) {
        GetTrace().Log("Spectrum: sweep not started: " + why);
        return;
    }
    const bool first = remainingSegments == segmentCount;
    const std::string error = "Sweep of segment " + SegmentText() + " not started: " + why;
    visaErrorOutput.Fire(ProcessStatusEvent(error));
    EndAcquisition(first ? TraceCompletionEvent::NotStarted : TraceCompletionEvent::SegmentFailed,
                   error, false);
}

std::vector<double> SpectrumDriver::ReadTrace(int trace)
{
    const std::string query = profile.traceQuery ? profile.traceQuery(trace) : std::string();
    // The report too: the query's events are raised after it.
    IoLock lock(*this);
    std::size_t unread = 0;
    std::string first;
    std::vector<double> values = ParseTrace(Query(query), &unread, &first);
    if (unread != 0)
        ReportUnreadItems(query, values.size(), unread, first);
    return values;
}

std::vector<double> SpectrumDriver::ParseTrace(const std::string& reply, std::size_t* unread,
                                               std::string* firstUnread)
{
    StringList tokens;
    tokens.Tokenize(reply, "\n\r\t: ,");
    std::vector<double> values;
    values.reserve(tokens.Count());
    std::size_t notNumbers = 0;
    for (const std::string& token : tokens) {
        bool ok = true;
        const double value = ParseScpiNumber(token, &ok);
        // An item that is no number is no point of 0: it reads as a point not measured.
        values.push_back(ok ? value : std::numeric_limits<double>::quiet_NaN());
        if (!ok && notNumbers++ == 0 && firstUnread != nullptr)
            *firstUnread = token;
    }
    if (unread != nullptr)
        *unread = notNumbers;
    return values;
}

std::string SpectrumDriver::ReportUnreadItems(const std::string& query, std::size_t items,
                                              std::size_t unread, const std::string& first)
{
    const std::string text = query + ": " + UInt64ToText(unread) + " of " + UInt64ToText(items) +
                             " items no number, read as NaN (the first: \"" +
                             EscapeControls(first.substr(0, 64)) + "\")";
    GetTrace().Log("Spectrum: " + text);
    visaErrorOutput.Fire(ProcessStatusEvent(text));
    return text;
}

void SpectrumDriver::OnSweepComplete(const ProcessCompletionEvent& event)
{
    // No exchange here: a request while no sweep is armed costs nothing on the wire, and
    // the cycle completes a sweep it takes on its own thread.
    if (!sweepCycle || !sweepCycle->IsArmed()) {
        IgnoreCompletion("service request while no sweep is armed");
        return;
    }
    sweepCycle->OnServiceRequest(event);
}

void SpectrumDriver::CompleteSweep()
{
    IoLock step(*this);
    if (remainingSegments == 0) {
        // Counting on would wrap the unsigned count, and sweeping would never end.
        IgnoreCompletion("sweep end while no acquisition runs");
        return;
    }
    const std::string query = profile.traceQuery ? profile.traceQuery(currentTrace) : std::string();
    const std::string reply = Query(query);
    if (reply.empty()) {
        // A segment without values would shift every later one into its place.
        EndAcquisition(TraceCompletionEvent::SegmentFailed,
                       "No trace reply for segment " + SegmentText(), false);
        return;
    }
    std::size_t unread = 0;
    std::string first;
    std::vector<double> segment = ParseTrace(reply, &unread, &first);
    if (unread == 0) {
        ProcessSegment(segment);
        return;
    }
    // Its points that are no number stay readable as NaN (AcquiredTrace); a trace with
    // points not measured is not the trace, and the acquisition ends as failed.
    const std::string why = ReportUnreadItems(query, segment.size(), unread, first);
    if (segment.size() <= MaxTraceValues - acquiredTrace.size())
        acquiredTrace.insert(acquiredTrace.end(), segment.begin(), segment.end());
    EndAcquisition(TraceCompletionEvent::SegmentFailed,
                   "Trace of segment " + SegmentText() + " not read whole: " + why, false);
}

void SpectrumDriver::ProcessSegment(const std::vector<double>& segment)
{
    IoLock step(*this);
    if (remainingSegments == 0) {
        IgnoreCompletion("segment while no acquisition runs");
        return;
    }
    if (segment.size() > MaxTraceValues - acquiredTrace.size()) {
        EndAcquisition(TraceCompletionEvent::TooLarge,
                       "Trace beyond " + UInt64ToText(MaxTraceValues) + " values at segment " +
                           SegmentText(),
                       false);
        return;
    }
    acquiredTrace.insert(acquiredTrace.end(), segment.begin(), segment.end());
    if (remainingSegments > 1) {
        // The next segment starts where the instrument says this one stopped.
        double start = 0.0;
        if (!ReadFrequency(profile.stopQuery, start) || !std::isfinite(start + segmentStep)) {
            // Sweeping on from 0 Hz would put a wrong span into the trace.
            EndAcquisition(TraceCompletionEvent::SegmentFailed,
                           "No stop frequency after segment " + SegmentText(), false);
            return;
        }
        --remainingSegments;
        SetStartFrequency(start);
        SetStopFrequency(start + segmentStep);
        StartSweep(currentTrace);
        return;
    }
    remainingSegments = 0;
    RestoreSpan();
    if (profile.continuousBeforeEvent) {
        SetContinuous(true);
        traceCompletionOutput.Fire(TraceCompletionEvent(acquiredTrace));
        return;
    }
    // The event first, on the GUI thread, then continuous sweep (OnAcquisitionEnd).
    acquisitionEndOutput.Fire(AcquisitionEnd(acquiredTrace, acquisitions));
}

void SpectrumDriver::OnAcquisitionEnd(const AcquisitionEnd& end)
{
    // The target may run within the raise and destroy the driver: the token tells. Raised
    // while this thread delivers the session's events, the event waits behind them, and
    // so must the step after it.
    const std::shared_ptr<std::atomic<bool>> life = alive;
    traceCompletionOutput.Fire(TraceCompletionEvent(end.trace));
    if (!*life)
        return;
    const std::uint64_t acquisition = end.acquisition;
    RaiseAfterIo([this, acquisition] { ContinueAfterEnd(acquisition); });
}

void SpectrumDriver::ContinueAfterEnd(std::uint64_t acquisition)
{
    // If the target started the next acquisition, continuous sweep now would run into
    // that one's single sweeps.
    IoLock lock(*this);
    if (acquisitions == acquisition && remainingSegments == 0)
        SetContinuous(true);
}

void SpectrumDriver::Close()
{
    if (!*alive) {
        // The driver's teardown: its acquisition goes with it, nothing is said.
        VisaScpi::Close();
        return;
    }
    // The acquisition ends under the lock, with the span written back (written, not read:
    // the close does not wait on an analyser that may hang): no step of another thread
    // acts on it after that. The session closes outside the lock, as the targets of its
    // disconnecting event (the E4440's screen mode) send lines of their own.
    std::string error;
    bool lost = false;
    bool sayLoss = false;
    {
        IoLock step(*this);
        if (remainingSegments != 0) {
            lost = IsConnectionLost();
            // The cycle's watch may see the loss too: taken from it now, or left to it
            // when it has taken the loss already. Either way the loss is said once.
            sayLoss = lost && (!sweepCycle || sweepCycle->AbandonLost());
            error = lost ? std::string(kConnectionLost)
                         : "Session closed; the acquisition ended at segment " + SegmentText();
            EndPending(error, !lost);
        }
    }
    VisaScpi::Close();
    // The end's event is raised once the session is closed, still within the close.
    IoLock step(*this);
    if (error.empty() && remainingSegments != 0) {
        // Started by another thread while the session closed: it ends too.
        error = "Session closed; the acquisition ended at segment " + SegmentText();
        EndPending(error, false);
    }
    if (error.empty())
        return;
    // Closed now, so the disarming sends nothing; the sweep's end is not waited for.
    DisarmSweep();
    if (sayLoss)
        visaErrorOutput.Fire(ProcessStatusEvent(error));
    traceCompletionOutput.Fire(TraceCompletionEvent(
        lost ? TraceCompletionEvent::ConnectionLost : TraceCompletionEvent::Closed, error));
}

void SpectrumDriver::EndLostAcquisition()
{
    IoLock step(*this);
    if (remainingSegments == 0)
        return;
    EndPending(kConnectionLost, false);
    // No values: a part of the trace is not the trace.
    traceCompletionOutput.Fire(
        TraceCompletionEvent(TraceCompletionEvent::ConnectionLost, kConnectionLost));
}

void SpectrumDriver::IgnoreCompletion(const char* why)
{
    ++ignoredCompletions;
    GetTrace().Log(std::string("Spectrum: ignored a ") + why);
}

std::vector<double> SpectrumDriver::AcquiredTrace()
{
    IoLock lock(*this);
    return acquiredTrace;
}

std::uint64_t SpectrumDriver::IgnoredCompletions() const
{
    return ignoredCompletions.load() + (sweepCycle ? sweepCycle->DroppedRequests() : 0);
}

bool SpectrumDriver::IsAcquiring()
{
    IoLock lock(*this);
    return remainingSegments != 0;
}

void SpectrumDriver::SetPreamp(bool) {}

bool SpectrumDriver::GetPreamp()
{
    return false;
}

const CodeTable& SpectrumDriver::PowerUnits()
{
    static const CodeMnemonic units[] = {
        {PowerDbm, "DBM"}, {PowerDbmv, "DBMV"}, {PowerDbuv, "DBUV"}, {PowerDbua, "DBUA"},
        {PowerVolt, "V"},  {PowerWatt, "W"},    {PowerAmpere, "A"},  {PowerDm, "DM"}};
    static const CodeTable table(units);
    return table;
}

int SpectrumDriver::PowerUnitCode(const std::string& reply) const
{
    const std::string unit = Trim(ToUpper(reply));
    int code = 0;
    for (const std::string& name : powerUnitNames) {
        if (name.size() == unit.size() &&
            CompareNoCaseN(name.c_str(), unit.c_str(), name.size()) == 0)
            return code;
        ++code;
    }
    return -1;
}

const CodeTable& SpectrumDriver::TriggerReplies()
{
    static const CodeMnemonic replies[] = {{TriggerExternal, "EXT"},
                                           {TriggerLine, "LINE"},
                                           {TriggerVideo, "VID"},
                                           {TriggerImmediate, "IMM"},
                                           {TriggerImmediate, "FREE"}};
    static const CodeTable table(replies);
    return table;
}

} // namespace Vyr
