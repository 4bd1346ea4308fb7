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

CompletionCycle::CompletionCycle(VisaScpi& session, CompletionVariant variant,
                                 Completion completion)
    : io(session), variant(std::move(variant)), completion(std::move(completion))
{
    io.serviceRequestOutput.Connect(this, &CompletionCycle::OnServiceRequest);
}

CompletionCycle::~CompletionCycle()
{
    io.serviceRequestOutput.Disconnect();
    timer.reset();
}

void CompletionCycle::Run(const std::vector<CompletionStep>& steps)
{
    for (const CompletionStep& step : steps) {
        switch (step.kind) {
        case CompletionStep::ReadEventStatus:
            io.ReadEventStatus();
            break;
        case CompletionStep::EnableOperationComplete:
            io.eventStatusEnable.SetBit(OperationCompleteBit, true);
            break;
        case CompletionStep::AssignEventStatusEnable:
            io.eventStatusEnable.Assign(1);
            break;
        case CompletionStep::EnableServiceRequest:
            io.serviceRequestEnable.SetBit(EventSummaryBit, true);
            break;
        case CompletionStep::DisableServiceRequest:
            io.serviceRequestEnable.SetBit(EventSummaryBit, false);
            break;
        case CompletionStep::WaitOperationComplete:
            io.WaitOperationComplete();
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
}

bool CompletionCycle::Start()
{
    if (!io.IsOpen())
        return false;
    ScpiBase::IoLock lock(io);
    Run(variant.arming);
    // Armed before the start command: a request may follow it at once.
    armedConnection = io.OpenCount();
    const int ms = deadlineMs.load();
    deadlineAt = ms > 0 ? NowMs() + ms : 0;
    state = Armed;
    if (timer && ms > 0)
        timer->SetEnabled(true);
    Run(variant.start);
    return true;
}

void CompletionCycle::Disarm()
{
    state = Idle;
    if (timer)
        timer->SetEnabled(false);
    if (!io.IsOpen())
        return;
    ScpiBase::IoLock lock(io);
    Run(variant.disarming);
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
    state = Completing;
    if (timer)
        timer->SetEnabled(false);
    {
        ScpiBase::IoLock lock(io);
        Run(variant.disarming);
    }
    // Idle before the completion, which may start the next cycle.
    state = Idle;
    if (completion)
        completion(event);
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
    Disarm();
    expiredOutput.Fire(Plexcast::NotifyEvent());
}

} // namespace Vyr
