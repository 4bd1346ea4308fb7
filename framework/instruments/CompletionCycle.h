// The end of a long instrument operation (a reading, a scan, a sweep) learnt through the
// IEEE 488.2 status system: the driver routes Operation Complete into a service request,
// starts the operation with "*OPC" behind it, and the session's service request runs
// the driver's completion on the GUI thread, after the cycle has disarmed the request.
// One cycle object per driver; the variants of the drivers are data (their step lists).
// The completion runs on the cycle's worker; its result reaches the GUI thread through
// Deliver (DeliverReading for a MeasureEvent):
//
//     class Counter : public VisaCounterBase
//     {
//         Vyr::CompletionCycle cycle{*this, Vyr::CompletionVariant::CommonOrder("INIT"),
//                                    [this](const Vyr::ProcessCompletionEvent&) {
//                                        cycle.DeliverReading(QueryReading("FETCH:" + name + "?"));
//                                    }};
//     public:
//         ~Counter() override
//         {
//             cycle.Stop(); // the teardown rule of VisaScpi.h
//             StopCallbacks();
//         }
//         void StartMeasurement() override
//         {
//             // A start that cannot begin: a NaN reading, after the reason.
//             cycle.Start([this] { cycle.DeliverReading(NAN); });
//         }
//     };
//
// A reading that is one plain query (an instrument without a status system) is the same
// cycle with nothing to arm: the start returns at once and the completion, which makes the
// query, runs on the worker and delivers as above, so the caller's thread never waits for
// the reply:
//
//     Vyr::CompletionCycle reading{*this, Vyr::CompletionVariant::PlainQuery(),
//                                  [this](const Vyr::ProcessCompletionEvent&) {
//                                      reading.DeliverReading(QueryReading("READ?"));
//                                  }};
//     void StartMeasurement() override { reading.Start(); }
//
// The common order on the wire: "*ESR?", "*ESE?", "*ESE <bit 0 set>", "*SRE?",
// "*SRE <bit 5 set>", "*OPC?", "INIT", "*OPC"; at the request "*SRE?", "*SRE <bit 5
// clear>", "*ESR?", then the completion's own fetch. Other orders are step lists, e.g.
//     sweep with the whole "*ESE" written:
//         arming {WaitOperationComplete, ReadEventStatus, AssignEventStatusEnable,
//                 EnableServiceRequest}, start {Send ":INIT:IMM", OperationComplete}
//     status byte first:
//         arming {ReadStatusByte, ReadEventStatus, EnableOperationComplete,
//                 EnableServiceRequest, WaitOperationComplete},
//         start {Send "INIT:RESTart", OperationComplete}
//     an instrument's own mask: arming {Send "TDF P;", ReadStatusByte},
//         start {Send "TS;RQS 4;"}, disarming {Send "RQS 0;"}
//
// Rules: a request is taken only while the cycle is armed on the connection it was
// armed on and its status byte carries the variant's request bits (the event summary
// bit, or the instrument's own mask bit); any other request is dropped and counted, costs
// nothing on the wire and leaves the cycle as it was. Requests while idle, after Disarm,
// after a deadline passed or after the session was closed (and perhaps reopened) are
// dropped the same way. Where the disarming reads "*ESR?", a request whose event status
// lacks Operation Complete is not the operation's end either: the request is enabled
// again and the cycle stays armed. When the next start's "*OPC?" sees an operation left
// running by a disarmed cycle end, its Operation Complete is cleared before the start
// command, so that it does not end the next cycle. A start whose enable registers cannot
// be read fails and leaves nothing armed; Start(failed) then ends the operation as failed,
// its reason on the session's visaErrorOutput, both through the GUI thread's event loop.
// The cycle is idle again before the completion runs, so a completion may start the next
// cycle (a segmented sweep). Each sequence (arming and start, disarming) holds the
// session's I/O lock across all its exchanges, so no other thread's exchange falls between
// a register's query and its write. A plain query awaits no request: the service-request
// output is left alone, nothing is armed, and a deadline does not apply (the query has
// the session's time-out); a start before the last one's completion has begun replaces it.
//
// A lost connection ends the cycle: while it is armed, its worker looks at the session
// every WatchIntervalMs (VisaScpi::IsConnectionLost, no exchange); once the peer has gone
// the cycle is idle, sends nothing (nothing would arrive), reports the loss on the
// session's visaErrorOutput and runs the driver's `lost` callback on the worker, which
// delivers the operation's failure (a reading of NaN, an acquisition's end). A driver
// step that finds the loss itself (a close) takes the cycle from the watch first
// (AbandonLost), so that the loss is reported once, by one of them.
//
// Threads: made, started, and destroyed on the GUI thread, where the service request and
// the deadline are delivered (thunked); those deliveries make no exchange. The disarming
// and the completion run on the cycle's own worker thread, one at a time in request
// order; what the completion hands to Deliver runs on the GUI thread, in order. Owned by
// its driver, whose destructor stops it first, as the teardown rule beside
// VisaScpi::StopCallbacks says. Stop unbinds the session's service-request output, stops
// the deadline timer and joins the worker, so a late request or tick reaches nothing and
// no completion begins once the driver's destruction has.
#pragma once

#include "framework/core/Events.h"
#include "framework/core/Trace.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vyr {

class SoftwareTimer;
class VisaScpi;

/// One exchange of a cycle's sequences.
struct CompletionStep
{
    enum Kind
    {
        ReadEventStatus,         ///< "*ESR?" (reading clears it); the value is dropped
        EnableOperationComplete, ///< "*ESE?", then "*ESE" with bit 0 set
        AssignEventStatusEnable, ///< "*ESE 1", the whole register, not read first
        EnableServiceRequest,    ///< "*SRE?", then "*SRE" with bit 5 set
        DisableServiceRequest,   ///< "*SRE?", then "*SRE" with bit 5 clear
        WaitOperationComplete,   ///< "*OPC?" and its reply; the answer is dropped
        ReadStatusByte,          ///< the VISA status-byte read; the value is dropped
        OperationComplete,       ///< "*OPC"
        Send                     ///< the text as one command line
    };

    /// Implicit, so that sequences read as lists of kinds.
    CompletionStep(Kind kind) : kind(kind) {}
    CompletionStep(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}

    Kind kind;
    std::string text;
};

/// The three sequences of one driver's cycle.
struct CompletionVariant
{
    /// Before the operation starts (the cycle is not armed yet).
    std::vector<CompletionStep> arming;
    /// The start command and what follows it; the cycle is armed before these.
    std::vector<CompletionStep> start;
    /// At the request, before the completion runs.
    std::vector<CompletionStep> disarming;
    /// The status-byte bits of the operation's end: a request without any of them is not
    /// this cycle's. The event summary bit unless the instrument has its own mask.
    int requestBits = 0x20;

    /// Whether the operation's end is a service request. False for a reading that is one
    /// plain query: the completion follows the start on the worker, with no request.
    bool awaitsRequest = true;

    /// "*ESR?", "*ESE" bit 0, "*SRE" bit 5, "*OPC?" / startCommand, "*OPC" /
    /// "*SRE" bit 5 clear, "*ESR?".
    static CompletionVariant CommonOrder(const std::string& startCommand);
    /// No status system: nothing armed, no request awaited; the completion (the query)
    /// runs on the worker as soon as the start has handed it over.
    static CompletionVariant PlainQuery();
};

class CompletionCycle
{
public:
    /// Runs on the cycle's worker thread, after the disarming.
    using Completion = std::function<void(const ProcessCompletionEvent&)>;
    /// Runs on the cycle's worker thread once an armed cycle has ended because the
    /// session's connection was lost (the cycle is idle, the loss reported).
    using Lost = std::function<void()>;
    /// Runs on the cycle's worker thread after a start that could not begin (its reason
    /// reported); it hands the operation's failure result to Deliver.
    using Failed = std::function<void()>;

    /// How often an armed cycle looks whether the session's connection was lost.
    static constexpr int WatchIntervalMs = 100;

    /// Binds the session's service-request output to this cycle (replacing its target),
    /// unless the variant awaits no request.
    CompletionCycle(VisaScpi& session, CompletionVariant variant, Completion completion,
                    Lost lost = {});
    ~CompletionCycle();
    CompletionCycle(const CompletionCycle&) = delete;
    CompletionCycle& operator=(const CompletionCycle&) = delete;

    /// Arms and starts one cycle. False, with nothing sent, while the session is closed
    /// or after Stop; false, with the start command not sent and nothing armed, when an
    /// enable register could not be read (StartFailure says which). A start while armed
    /// runs the steps again on the same registers. A plain query's start takes no lock and
    /// sends nothing itself: it hands the completion to the worker and returns.
    bool Start();
    /// Start, and a start whose enable register could not be read ends at once as failed:
    /// on the worker, its reason goes to the session's visaErrorOutput and then `failed`
    /// runs. Both reach the GUI thread through its event loop, after Start has returned
    /// and released the session's lock, so their targets may release the driver or start
    /// again. A closed session or a stopped cycle starts nothing and fails nothing.
    bool Start(Failed failed);
    /// Why the last Start could not begin ("*SRE?: the service-request enable could not be
    /// read; the operation was not started"); "" after one that started or was not made
    /// (closed, stopped).
    std::string StartFailure() const;
    /// Ends the cycle without a completion: idle, and the disarming steps are sent while
    /// the session is open (nothing is left armed in the instrument).
    void Disarm();
    /// Armed on the session's present connection.
    bool IsArmed() const;
    /// For a connection found lost, under the session's I/O lock: ends an armed cycle as
    /// its watch would, but silently (idle, nothing sent, no completion, `lost` not run),
    /// and says whether the loss is still the caller's to report: false when the watch
    /// has already ended this cycle for it (it reports the loss and runs `lost`), true
    /// otherwise.
    bool AbandonLost();

    /// Ends the cycle for good, first in its driver's destructor: unbinds the session's
    /// service-request output, stops the deadline timer, drops the jobs not begun and
    /// waits out a running one; a request whose disarming is under way then gets no
    /// completion (no fetch is sent), and nothing more is delivered. Calling it again does
    /// nothing more; the destructor calls it.
    void Stop();
    bool IsStopped() const { return stopped.load(); }

    /// A cycle not completed this many milliseconds after its start is disarmed and
    /// raises expiredOutput. 0 (the default): cycles wait without limit.
    void SetDeadline(int ms);
    int GetDeadline() const { return deadlineMs.load(); }

    /// Requests that were dropped (idle, another connection, after a deadline).
    std::uint64_t DroppedRequests() const { return dropped.load(); }

    /// The target of the session's service-request output (GUI thread). Makes no
    /// exchange: a request the cycle takes is completed on the worker.
    void OnServiceRequest(const ProcessCompletionEvent& event);

    /// Runs `delivery` on the GUI thread, after what was handed over before it; at once
    /// when called there. For the completion's result: nothing of the driver may be
    /// touched by the delivery after the result's event is raised (its target may destroy
    /// the driver).
    void Deliver(std::function<void()> delivery);
    /// Deliver of a MeasureEvent with the value on the session's measureOutput: the result
    /// of a reading (NaN for one that failed).
    void DeliverReading(double value);

    /// A cycle's deadline passed; raised on the GUI thread after it was disarmed.
    Plexcast::EventHandler<Plexcast::NotifyEvent> expiredOutput;

private:
    enum State
    {
        Idle,
        Armed,
        Completing
    };

    /// What a sequence learnt: whether every register read and "*OPC?" succeeded, and the
    /// event status it read (-1 when it read none).
    struct Outcome
    {
        bool registersRead = true;
        bool operationComplete = true;
        int eventStatus = -1;
        /// Which register could not be read, when one could not.
        std::string failure;
    };

    /// A delivery to the GUI thread.
    class DeliveryEvent : public Plexcast::Event
    {
    public:
        explicit DeliveryEvent(std::function<void()> run) : run(std::move(run)) {}
        std::function<void()> run;
    };

    Outcome Run(const std::vector<CompletionStep>& steps);
    /// Start of a variant that awaits no request: the completion handed to the worker.
    bool StartPlainQuery();
    void OnDeadlineTick(const Plexcast::NotifyEvent&);
    void OnDelivery(const DeliveryEvent& event);
    void Drop(const char* why);
    bool ArmedOnPresentConnection() const;
    /// The disarming steps for a cycle that ends without a completion; a running
    /// operation is then left behind. Under the I/O lock.
    void DisarmLocked();
    /// Worker: the disarming and the completion of the request taken in `generation`.
    void Complete(const ProcessCompletionEvent& event, std::uint64_t generation);
    /// Worker: the disarming of a cycle whose deadline passed, then expiredOutput.
    void Expire(std::uint64_t generation);
    /// Worker, while armed: ends the cycle armed in `generation` when the session's
    /// connection is lost.
    void Watch(std::uint64_t generation);
    void Post(std::function<void()> job);
    void WorkerLoop();
    bool ChecksEventStatus() const;

    VisaScpi& io;
    const CompletionVariant variant;
    const Completion completion;
    const Lost lost;
    std::atomic<int> state{Idle};
    /// Changes with every start and disarm: a job of an earlier one does nothing.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<unsigned> armedConnection{0};
    std::atomic<int> deadlineMs{0};
    std::atomic<std::int64_t> deadlineAt{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<bool> stopped{false};
    // Under the I/O lock: why the last start could not begin.
    std::string startFailure;
    // Under the I/O lock: an operation of a disarmed cycle may still be running.
    bool operationLeftRunning = false;
    // Under the I/O lock: the watch ended the last armed cycle for a lost connection.
    bool endedByWatch = false;
    std::unique_ptr<SoftwareTimer> timer;
    Plexcast::ThunkedEventHandler<DeliveryEvent> deliveries;
    std::mutex jobsLock;
    std::condition_variable jobsChanged;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread worker;
    Trace trace{true, 5};
};

} // namespace Vyr
