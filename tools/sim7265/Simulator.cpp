/*
 * Guards the instrument's state in `Core` with one mutex, so calls from the transport, the ticker
 * and a test take effect one at a time. Calls that depend on time first advance the core to the
 * clock, then read or change it, so what fell due earlier happens under the old state. Calls that
 * can alter the status byte end with `Notify`, which takes the lock because listeners run without
 * it.
 */
#include "tools/sim7265/Simulator.h"

#include "tools/sim7265/SimCore.h"

namespace Vyr::Sim7265 {

using Lock = std::unique_lock<std::mutex>;

Simulator::Simulator() : Simulator(Options()) {}

Simulator::Simulator(const Options& options) : core_(std::make_unique<Core>(options)) {}

// Defined here, where `Core` is complete: the unique_ptr cannot delete the type that the header
// only declares.
Simulator::~Simulator() = default;

Reply Simulator::Execute(const std::string& line)
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    // The reply is kept in a local before `Notify`, since another thread may change the core once
    // the lock is let go.
    Reply reply = core_->Execute(line);
    core_->Notify(lock);
    return reply;
}

std::uint8_t Simulator::SerialPoll()
{
    Lock lock(core_->mutex);
    Core& c = *core_;
    c.AdvanceTo(c.clock.Now());
    // Read before the request is cleared, so the poll that takes a service request still returns
    // its bit. A stuck byte leaves the request asserted.
    const std::uint8_t b = c.VisibleStatus();
    c.AddLog(LogEntry::SerialPoll, std::to_string(b));
    if (c.stuckStatus < 0)
        c.srqAsserted = false; // the poll takes the request
    c.Notify(lock);
    return b;
}

std::uint8_t Simulator::StatusByte()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    const std::uint8_t b = core_->VisibleStatus();
    core_->Notify(lock);
    return b;
}

void Simulator::DeviceClear()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    core_->AddLog(LogEntry::DeviceClear, "");
    core_->slowQueue.clear(); // commands not yet started are lost with the input buffer
    core_->Notify(lock);
}

void Simulator::TriggerInput()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    core_->AddLog(LogEntry::Trigger, "");
    core_->Trigger();
    core_->Notify(lock);
}

void Simulator::SetSignal(const Signal& signal)
{
    Lock lock(core_->mutex);
    // Time already elapsed is worked out with the old signal; only what follows sees the new one.
    core_->AdvanceTo(core_->clock.Now());
    core_->signal = signal;
    core_->Notify(lock);
}

Signal Simulator::GetSignal() const
{
    Lock lock(core_->mutex);
    return core_->signal;
}

void Simulator::SetManualTime(bool manual)
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    core_->clock.SetManual(manual);
    core_->Notify(lock);
}

void Simulator::SetTimeScale(double scale)
{
    Lock lock(core_->mutex);
    // Catches up at the old scale first, so the new one applies only from this moment.
    core_->AdvanceTo(core_->clock.Now());
    core_->clock.SetScale(scale);
    core_->Notify(lock);
}

void Simulator::StepTime(double seconds)
{
    Lock lock(core_->mutex);
    // Steps before advancing, so one call runs everything due within the step as well as anything
    // due before it.
    core_->clock.Step(seconds);
    core_->AdvanceTo(core_->clock.Now());
    core_->Notify(lock);
}

void Simulator::Tick()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    core_->Notify(lock);
}

double Simulator::Now()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    // Queries like this one advance the core without calling `Notify`; listeners hear of a change
    // at a later call that does, such as the next `Tick`.
    return core_->now;
}

void Simulator::SetBusyTime(const std::string& mnemonic, double seconds)
{
    Lock lock(core_->mutex);
    Core& c = *core_;
    if (mnemonic.empty()) {
        // An empty name changes the entries already in the map and adds none.
        for (auto& entry : c.busyTime)
            entry.second = seconds;
    } else {
        c.busyTime[mnemonic] = seconds;
    }
    // A command already running is retimed from its own start: begun at 10 s and given 0.5 s, it
    // is due at 10.5 s. If the clock is past that, the advance below ends it now, so the new end
    // must be set first.
    if (c.running)
        c.busyUntil = c.busyStart + c.BusyTimeOf(c.running->mnemonic);
    c.AdvanceTo(c.clock.Now());
    c.Notify(lock);
}

bool Simulator::IsBusy()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    return core_->running.has_value();
}

void Simulator::DelayReplies(const std::string& mnemonic, int ms, int count)
{
    Lock lock(core_->mutex);
    // Reply faults of every kind share this list, in the order they were injected. The last number
    // is milliseconds here but missing bytes for a short dump.
    core_->faults.push_back({Core::ReplyFault::Delay, mnemonic, count, ms});
}

void Simulator::HoldReplies(const std::string& mnemonic, int count)
{
    Lock lock(core_->mutex);
    core_->faults.push_back({Core::ReplyFault::Hold, mnemonic, count, 0});
}

void Simulator::DropReplies(const std::string& mnemonic, int count)
{
    Lock lock(core_->mutex);
    core_->faults.push_back({Core::ReplyFault::Drop, mnemonic, count, 0});
}

void Simulator::GarbleReplies(const std::string& mnemonic, const std::string& text, int count)
{
    Lock lock(core_->mutex);
    Core::ReplyFault fault{Core::ReplyFault::Garble, mnemonic, count, 0};
    fault.text = text;
    core_->faults.push_back(fault);
}

void Simulator::ClearReplyFaults()
{
    Lock lock(core_->mutex);
    core_->faults.clear();
}

void Simulator::ShortenDumps(int missingBytes, int count, bool end)
{
    Lock lock(core_->mutex);
    core_->faults.push_back({Core::ReplyFault::Short, "DCB", count, missingBytes, end});
}

void Simulator::RefuseSettings(const std::string& mnemonic, int count)
{
    Lock lock(core_->mutex);
    // A count of zero or less adds nothing, unlike `GarbleReplies`, where 0 means every reply.
    if (count > 0)
        core_->refusals.emplace_back(mnemonic, count);
}

void Simulator::SetNeverFinish(const std::string& mnemonic, bool on)
{
    Lock lock(core_->mutex);
    Core& c = *core_;
    c.neverFinish[mnemonic] = on;
    // Recomputes the end of the running command so that the flag affects it too. Once released,
    // its time still counts from the original start, so it may end at once.
    if (c.running)
        c.busyUntil = c.busyStart + c.BusyTimeOf(c.running->mnemonic);
    c.AdvanceTo(c.clock.Now());
    c.Notify(lock);
}

void Simulator::SetStuckStatus(int byte)
{
    Lock lock(core_->mutex);
    // Every negative value is stored as -1, the mark for "not stuck"; others keep their low eight
    // bits, so 0x141 becomes 0x41.
    core_->stuckStatus = byte < 0 ? -1 : (byte & 0xFF);
    core_->Notify(lock);
}

void Simulator::SetForcedOverload(int bits)
{
    Lock lock(core_->mutex);
    // Replaces the bits forced earlier rather than adding to them; 0 releases them all.
    core_->forcedOverload = bits & 0xFF;
    core_->Notify(lock);
}

std::vector<LogEntry> Simulator::Log() const
{
    Lock lock(core_->mutex);
    return {core_->log.begin(), core_->log.end()};
}

namespace {

std::vector<std::string> LinesOf(const std::deque<LogEntry>& log)
{
    std::vector<std::string> lines;
    for (const LogEntry& e : log)
        if (e.kind == LogEntry::Line)
            lines.push_back(e.text);
    return lines;
}

} // namespace

std::vector<std::string> Simulator::ReceivedLines() const
{
    Lock lock(core_->mutex);
    return LinesOf(core_->log);
}

void Simulator::ClearLog()
{
    Lock lock(core_->mutex);
    core_->log.clear();
    // The text count goes back to zero with the entries it measures; otherwise the log's byte
    // limit would count text that is gone.
    core_->logTextBytes = 0;
}

std::vector<std::string> Simulator::TakeReceivedLines()
{
    Lock lock(core_->mutex);
    std::vector<std::string> lines = LinesOf(core_->log);
    // Entries of other kinds, such as serial polls and triggers, are discarded here too, though
    // only lines are returned.
    core_->log.clear();
    core_->logTextBytes = 0;
    return lines;
}

Settings Simulator::GetSettings() const
{
    Lock lock(core_->mutex);
    return core_->settings;
}

void Simulator::ModifySettings(const std::function<void(Settings&)>& change)
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    // The callback runs with the mutex held, and the mutex is not recursive: it must not call any
    // method of this simulator that locks, or it deadlocks. Work only on the reference passed in.
    change(core_->settings);
    core_->Notify(lock);
}

int Simulator::StoredPoints()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    return int(core_->points.size());
}

int Simulator::AcquisitionState()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    return core_->acquisition;
}

int Simulator::SweepState()
{
    Lock lock(core_->mutex);
    core_->AdvanceTo(core_->clock.Now());
    return core_->sweepKind;
}

void Simulator::SetStatusListener(std::function<void(std::uint8_t)> listener)
{
    Lock lock(core_->mutex);
    core_->statusListener = std::move(listener);
    core_->lastNotified = -1; // the new listener hears the present byte
    core_->Notify(lock);
}

void Simulator::SetServiceRequestListener(std::function<void()> listener)
{
    Lock lock(core_->mutex);
    // Unlike the status listener, a new one is not called on registration; an empty function
    // removes the old one.
    core_->srqListener = std::move(listener);
}

} // namespace Vyr::Sim7265
