#include "framework/instruments/CompletionCycle.h"

#include "framework/core/Thread.h"
#include "framework/instruments/VisaScpi.h"

#include <algorithm>
#include <chrono>

namespace Vyr {

namespace {

constexpr std::uint32_t OperationCompleteBit = 0;
constexpr std::uint32_t EventSummaryBit = 5;
/// The deadline is looked at this often at most.
constexpr int DeadlineTickMs = 50;

/// Why a start whose enable register could not be read did not begin.
std::string Unread(const std::string& query, const char* what)
{
    return query + "?: the " + what + " could not be read; the operation was not started";
}

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CompletionVariant CompletionVariant::CommonOrder(const std::string& startCommand)
{
    using S = CompletionStep;
    return CompletionVariant{
        {S::ReadEventStatus, S::EnableOperationComplete, S::EnableServiceRequest,
         S::WaitOperationComplete},
        {S(S::Send, startCommand), S::OperationComplete},
        {S::DisableServiceRequest, S::ReadEventStatus},
    };
}

CompletionVariant CompletionVariant::PlainQuery()
{
    CompletionVariant v;
    v.requestBits = 0;
    v.awaitsRequest = false;
    return v;
}

CompletionCycle::CompletionCycle(VisaScpi& session, CompletionVariant variant,
                                 Completion completion, Lost lost)
    : io(session), variant(std::move(variant)), completion(std::move(completion)),
      lost(std::move(lost))
{
    deliveries.Connect(this, &CompletionCycle::OnDelivery);
    worker = std::thread([this] { WorkerLoop(); });
    if (this->variant.awaitsRequest)
        io.serviceRequestOutput.Connect(this, &CompletionCycle::OnServiceRequest);
}

CompletionCycle::~CompletionCycle()
{
    Stop();
    timer.reset();
}

void CompletionCycle::Stop()
{
    if (stopped.exchange(true))
        return;
    if (variant.awaitsRequest)
        io.serviceRequestOutput.Disconnect();
    if (timer) {
        timer->Stop(true);
        timer->OnTimer.Disconnect();
    }
    {
        std::lock_guard<std::mutex> l(jobsLock);
        stopping = true;
        jobs.clear();
    }
    jobsChanged.notify_all();
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach(); // a completion that destroyed its driver: it returns by itself
        else
            worker.join();
    }
    // What was handed over and not yet delivered goes with the driver.
    deliveries.Disconnect();
}

void CompletionCycle::Post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> l(jobsLock);
        if (stopping)
            return;
        jobs.push_back(std::move(job));
    }
    jobsChanged.notify_one();
}

void CompletionCycle::WorkerLoop()
{
    const auto ready = [&] { return stopping || !jobs.empty(); };
    for (;;) {
        std::function<void()> job;
        std::uint64_t watched = 0;
        {
            std::unique_lock<std::mutex> l(jobsLock);
            // Start arms before it takes this lock, so an armed cycle is never missed here.
            if (state.load() == Armed) {
                watched = generation.load();
                jobsChanged.wait_for(l, std::chrono::milliseconds(WatchIntervalMs), ready);
            } else {
                jobsChanged.wait(l, [&] { return ready() || state.load() == Armed; });
            }
            if (stopping)
                return;
            if (!jobs.empty()) {
                job = std::move(jobs.front());
                jobs.pop_front();
            }
        }
        if (job)
            job();
        else if (watched != 0)
            Watch(watched);
    }
}

void CompletionCycle::Watch(std::uint64_t taken)
{
    if (stopped.load() || state.load() != Armed || generation.load() != taken ||
        !io.IsConnectionLost())
        return;
    {
        ScpiBase::IoLock lock(io);
        if (state.load() != Armed || generation.load() != taken)
            return;
        ++generation;
        state = Idle;
        endedByWatch = true;
        if (timer)
            timer->SetEnabled(false);
        // Nothing is sent: the instrument is no longer there to hear it.
    }
    const std::string text = "Connection lost; the operation waiting for its end was abandoned";
    trace.Log(text);
    io.visaErrorOutput.Fire(ProcessStatusEvent(text));
    if (lost)
        lost();
}

void CompletionCycle::Deliver(std::function<void()> delivery)
{
    deliveries.Fire(DeliveryEvent(std::move(delivery)));
}

void CompletionCycle::DeliverReading(double value)
{
    // The session, not this cycle: the target may destroy the driver and the cycle.
    VisaScpi& session = io;
    Deliver([&session, value] { session.measureOutput.Fire(MeasureEvent(value)); });
}

void CompletionCycle::OnDelivery(const DeliveryEvent& event)
{
    // Last: the delivery may destroy the driver and this cycle with it.
    if (event.run)
        event.run();
}

bool CompletionCycle::ChecksEventStatus() const
{
    // Operation Complete routed into the request: the event status tells its end.
    const auto has = [](const std::vector<CompletionStep>& steps, CompletionStep::Kind kind) {
        return std::any_of(steps.begin(), steps.end(),
                           [kind](const CompletionStep& s) { return s.kind == kind; });
    };
    return (has(variant.arming, CompletionStep::EnableOperationComplete) ||
            has(variant.arming, CompletionStep::AssignEventStatusEnable)) &&
           has(variant.disarming, CompletionStep::ReadEventStatus);
}

CompletionCycle::Outcome CompletionCycle::Run(const std::vector<CompletionStep>& steps)
{
    Outcome outcome;
    for (const CompletionStep& step : steps) {
        switch (step.kind) {
        case CompletionStep::ReadEventStatus: {
            std::int32_t value = 0;
            outcome.eventStatus = io.IsOpen() && io.eventStatus.TryRead(value) ? value : -1;
            break;
        }
        case CompletionStep::EnableOperationComplete:
            if (!io.eventStatusEnable.TrySetBit(OperationCompleteBit, true))
                return Outcome{false, false, outcome.eventStatus,
                               Unread(io.eventStatusEnable.Name(), "event-status enable")};
            break;
        case CompletionStep::AssignEventStatusEnable:
            io.eventStatusEnable.Assign(1);
            break;
        case CompletionStep::EnableServiceRequest:
            if (!io.serviceRequestEnable.TrySetBit(EventSummaryBit, true))
                return Outcome{false, false, outcome.eventStatus,
                               Unread(io.serviceRequestEnable.Name(), "service-request enable")};
            break;
        case CompletionStep::DisableServiceRequest:
            io.serviceRequestEnable.SetBit(EventSummaryBit, false);
            break;
        case CompletionStep::WaitOperationComplete:
            outcome.operationComplete = io.WaitOperationComplete();
            break;
        case CompletionStep::ReadStatusByte:
            io.ReadStatusByte();
            break;
        case CompletionStep::OperationComplete:
            io.OperationComplete();
            break;
        case CompletionStep::Send:
            io.Send(step.text);
            break;
        }
    }
    return outcome;
}

bool CompletionCycle::StartPlainQuery()
{
    // No lock: a query of the last reading may hold the session, and the caller does not
    // wait for it. A completion not yet begun sees the new generation and gives way.
    const std::uint64_t taken = ++generation;
    state = Completing;
    Post([this, taken] { Complete(ProcessCompletionEvent(0), taken); });
    return true;
}

bool CompletionCycle::Start()
{
    if (!io.IsOpen() || stopped.load())
        return false;
    if (!variant.awaitsRequest)
        return StartPlainQuery();
    ScpiBase::IoLock lock(io);
    ++generation;
    state = Idle;
    endedByWatch = false;
    startFailure.clear();
    const Outcome armed = Run(variant.arming);
    if (!armed.registersRead) {
        // Nothing is armed in the instrument: the start command is not sent.
        startFailure = armed.failure;
        trace.Log(startFailure);
        if (timer)
            timer->SetEnabled(false);
        return false;
    }
    if (operationLeftRunning && armed.operationComplete && ChecksEventStatus()) {
        // "*OPC?" saw the operation of a disarmed cycle end: its Operation Complete is
        // cleared, so that it does not end this cycle and this cycle's own sets the bit
        // afresh.
        io.ReadEventStatus();
    }
    operationLeftRunning = false;
    // Armed before the start command: a request may follow it at once.
    armedConnection = io.OpenCount();
    const int ms = deadlineMs.load();
    deadlineAt = ms > 0 ? NowMs() + ms : 0;
    state = Armed;
    {
        // The worker watches the connection while the cycle is armed.
        std::lock_guard<std::mutex> l(jobsLock);
    }
    jobsChanged.notify_one();
    if (timer && ms > 0)
        timer->SetEnabled(true);
    Run(variant.start);
    return true;
}

bool CompletionCycle::Start(Failed failed)
{
    // The start's events are raised once this is over: their target may release the
    // driver and this cycle with it.
    ScpiBase::IoLock lock(io);
    if (Start())
        return true;
    if (!variant.awaitsRequest)
        return false; // closed or stopped: a plain query has no other way to fail here
    const std::string reason = StartFailure();
    if (reason.empty())
        return false; // closed or stopped: nothing was begun, nothing ends
    // Off the caller's stack and outside the session's lock: both reports are posted from
    // the worker, so a target that releases the driver finds nothing of it still running.
    Post([this, reason, failed] {
        io.visaErrorOutput.Fire(ProcessStatusEvent(reason));
        if (failed)
            failed();
    });
    return false;
}

std::string CompletionCycle::StartFailure() const
{
    ScpiBase::IoLock lock(io);
    return startFailure;
}

void CompletionCycle::DisarmLocked()
{
    if (!io.IsOpen())
        return;
    Run(variant.disarming);
}

void CompletionCycle::Disarm()
{
    ScpiBase::IoLock lock(io);
    ++generation;
    const bool wasArmed = state.exchange(Idle) != Idle;
    if (timer)
        timer->SetEnabled(false);
    if (wasArmed)
        operationLeftRunning = true;
    DisarmLocked();
}

bool CompletionCycle::AbandonLost()
{
    ScpiBase::IoLock lock(io);
    if (state.load() != Armed)
        return !endedByWatch;
    // The watch of this cycle, when it looks, finds another generation and does nothing.
    ++generation;
    state = Idle;
    if (timer)
        timer->SetEnabled(false);
    return true;
}

bool CompletionCycle::ArmedOnPresentConnection() const
{
    return io.IsOpen() && armedConnection.load() == io.OpenCount();
}

bool CompletionCycle::IsArmed() const
{
    return state.load() == Armed && ArmedOnPresentConnection();
}

void CompletionCycle::SetDeadline(int ms)
{
    deadlineMs = std::max(0, ms);
    if (ms <= 0) {
        if (timer)
            timer->SetEnabled(false);
        return;
    }
    if (!timer) {
        timer = std::make_unique<SoftwareTimer>();
        timer->OnTimer.Connect(this, &CompletionCycle::OnDeadlineTick);
    }
    timer->SetInterval(std::min(ms, DeadlineTickMs));
}

void CompletionCycle::Drop(const char* why)
{
    ++dropped;
    trace.Log(std::string("Service request dropped: ") + why);
}

void CompletionCycle::OnServiceRequest(const ProcessCompletionEvent& event)
{
    if (state.load() != Armed) {
        Drop("no cycle armed");
        return;
    }
    if (!ArmedOnPresentConnection()) {
        // The connection the cycle was armed on is gone; that cycle never completes.
        state = Idle;
        Drop("the cycle was armed on a closed connection");
        return;
    }
    if ((event.code & variant.requestBits) == 0) {
        Drop("not the operation's end");
        return;
    }
    int expected = Armed;
    if (!state.compare_exchange_strong(expected, Completing))
        return;
    const std::uint64_t taken = generation.load();
    Post([this, event, taken] { Complete(event, taken); });
}

void CompletionCycle::Complete(const ProcessCompletionEvent& event, std::uint64_t taken)
{
    {
        ScpiBase::IoLock lock(io);
        if (generation.load() != taken || state.load() != Completing)
            return; // started again or disarmed since
        const Outcome disarmed = Run(variant.disarming);
        if (ChecksEventStatus()) {
            const bool operationEnded =
                disarmed.eventStatus >= 0 && (disarmed.eventStatus & (1 << OperationCompleteBit));
            if (!operationEnded) {
                Drop("no Operation Complete in the event status");
                if (io.IsOpen() && io.serviceRequestEnable.TrySetBit(EventSummaryBit, true))
                    state = Armed;
                else
                    state = Idle;
                return;
            }
        }
        if (timer)
            timer->SetEnabled(false);
        // Idle before the completion, which may start the next cycle.
        state = Idle;
    }
    // The driver's destruction has begun: its completion, which uses its members, must
    // not (no fetch goes out for a driver that is going).
    if (completion && !stopped.load())
        completion(event);
}

void CompletionCycle::Expire(std::uint64_t taken)
{
    {
        ScpiBase::IoLock lock(io);
        if (generation.load() != taken)
            return;
        ++generation;
        state = Idle;
        operationLeftRunning = true;
        DisarmLocked();
    }
    Deliver([this] { expiredOutput.Fire(Plexcast::NotifyEvent()); });
}

void CompletionCycle::OnDeadlineTick(const Plexcast::NotifyEvent&)
{
    if (state.load() != Armed) {
        timer->SetEnabled(false);
        return;
    }
    if (!ArmedOnPresentConnection()) {
        state = Idle;
        timer->SetEnabled(false);
        return;
    }
    const std::int64_t at = deadlineAt.load();
    if (at == 0 || NowMs() < at)
        return;
    trace.Log("Operation not complete by its deadline; disarmed");
    timer->SetEnabled(false);
    const std::uint64_t taken = generation.load();
    Post([this, taken] { Expire(taken); });
}

} // namespace Vyr
