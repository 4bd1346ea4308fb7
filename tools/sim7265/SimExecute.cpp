// Running one received line: parsing it into mnemonic, channel digit, float form and
// arguments, finding its command, recording its error in the status byte, queuing slow
// commands, and applying injected reply faults; plus the status byte and its service
// request.
#include "tools/sim7265/SimCore.h"

#include "tools/loopback/LogRing.h"

#include <algorithm>
#include <cctype>

namespace Vyr::Sim7265 {

namespace {

using Error = Command::Error;

/// Splits a line into its mnemonic token and arguments (blanks or commas between them).
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char ch : line) {
        if (ch == ' ' || ch == ',' || ch == '\t') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------

Simulator::Core::Core(const Simulator::Options& o) : options(o)
{
    if (o.manualTime)
        clock.SetManual(true);
    else if (o.timeScale != 1.0)
        clock.SetScale(o.timeScale);
    now = clock.Now();
    busyTime = {{"AS", 2.0},  {"ASM", 3.0},       {"AQN", 0.5},
                {"AXO", 0.5}, {"AUTOMATIC", 0.5}, {"REFMODE", 0.5}};
}

void Simulator::Core::RestoreDefaults()
{
    const int mask = settings.mask; // communication settings survive
    settings = Settings();
    settings.mask = mask;
    sweepKind = 0;
    StopAcquisition();
    ClearBuffer();
}

double Simulator::Core::BusyTimeOf(const std::string& mnemonic) const
{
    auto never = neverFinish.find(mnemonic);
    auto all = neverFinish.find("");
    if ((never != neverFinish.end() && never->second) || (all != neverFinish.end() && all->second))
        return kNever;
    auto it = busyTime.find(mnemonic);
    return it == busyTime.end() ? 0.5 : it->second;
}

void Simulator::Core::StartSlow(const SlowJob& job, double at)
{
    running = job;
    busyStart = at;
    busyUntil = at + BusyTimeOf(job.mnemonic);
}

void Simulator::Core::AcceptSlow(const Command& c)
{
    // The instrument runs one slow command at a time; later ones wait their turn.
    SlowJob job{c.mnemonic, c.channel, c.args};
    if (running)
        slowQueue.push_back(job);
    else
        StartSlow(job, now);
}

void Simulator::Core::Dispatch(Command& c)
{
    const CommandEntry* e = nullptr;
    std::string token = c.mnemonic;
    e = FindCommand(token);
    if (!e && token.size() > 1 && token.back() == '.') {
        token.pop_back();
        c.floatForm = true;
        e = FindCommand(token);
    }
    bool digit = false;
    if (!e && token.size() > 1 && (token.back() == '1' || token.back() == '2')) {
        const CommandEntry* base = FindCommand(token.substr(0, token.size() - 1));
        if (base && (base->flags & CommandEntry::kChannel)) {
            c.channel = token.back() - '1';
            digit = true;
            token.pop_back();
            e = base;
        }
    }
    if (!e) {
        c.error = Error::Invalid;
        // Unknown queries (the generic identification queries) get an empty line at once.
        if (!c.mnemonic.empty() && c.mnemonic.back() == '?')
            c.reply = std::string();
        return;
    }
    c.mnemonic = token;
    const bool dual = settings.referenceMode != 0;
    if ((c.floatForm && !(e->flags & CommandEntry::kFloat)) ||
        (!c.floatForm && (e->flags & CommandEntry::kFloatOnly)) ||
        ((e->flags & CommandEntry::kChannel) && digit != dual)) {
        // A channel digit belongs to the dual modes and is required there.
        c.error = Error::Invalid;
        return;
    }
    if (!c.args.empty() && TakeRefusal(c.mnemonic)) {
        c.error = Error::Parameter;
        return;
    }
    e->run(*this, c);
    if (c.error != Error::None)
        c.reply.reset();
}

bool Simulator::Core::TakeRefusal(const std::string& mnemonic)
{
    for (auto it = refusals.begin(); it != refusals.end(); ++it) {
        if (!it->first.empty() && it->first != mnemonic)
            continue;
        if (--it->second == 0)
            refusals.erase(it);
        return true;
    }
    return false;
}

void Simulator::Core::ApplyFaults(const std::string& mnemonic, Reply& reply)
{
    for (auto it = faults.begin(); it != faults.end();) {
        const bool matches = it->mnemonic.empty() || it->mnemonic == mnemonic;
        const bool applies = matches && (it->kind != ReplyFault::Short || reply.binary) &&
                             (it->kind != ReplyFault::Garble || !reply.binary);
        if (!applies) {
            ++it;
            continue;
        }
        switch (it->kind) {
        case ReplyFault::Delay:
            reply.delayMs += it->value;
            break;
        case ReplyFault::Hold:
            reply.held = true;
            break;
        case ReplyFault::Drop:
            reply.present = false;
            reply.dropped = true;
            break;
        case ReplyFault::Short:
            reply.data.resize(reply.data.size() - std::min(reply.data.size(), size_t(it->value)));
            reply.end = reply.end && it->end;
            break;
        case ReplyFault::Garble:
            reply.data = it->text + kReplyTerminator;
            break;
        }
        if (it->count > 0 && --it->count == 0)
            it = faults.erase(it);
        else
            ++it;
    }
}

Reply Simulator::Core::Execute(const std::string& line)
{
    AddLog(LogEntry::Line, line);
    std::vector<std::string> tokens = Tokens(line);
    Reply reply;
    if (tokens.empty())
        return reply; // an empty line is ignored
    Command c;
    c.mnemonic = tokens.front();
    for (char& ch : c.mnemonic) // mnemonics are read without regard to letter case
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    c.args.assign(tokens.begin() + 1, tokens.end());
    errorBits = 0;
    Dispatch(c);
    if (c.error == Error::Invalid)
        errorBits |= kInvalidCommand;
    else if (c.error == Error::Parameter)
        errorBits |= kParameterError;
    AdvanceTo(now); // a started acquisition stores its first point at once
    if (!c.reply)
        return reply;
    reply.present = true;
    reply.binary = c.binary;
    reply.data = c.binary ? *c.reply : *c.reply + kReplyTerminator;
    ApplyFaults(c.mnemonic, reply);
    return reply;
}

// ---------------------------------------------------------------------------------------
// Status byte

std::uint8_t Simulator::Core::ComputeStatus()
{
    const Measurement m = Measure();
    std::uint8_t b = errorBits;
    if (!running)
        b |= kCommandDone;
    if (ReferenceUnlocked())
        b |= kReferenceUnlock;
    if (OverloadByte(m) & 0x7F)
        b |= kOverload;
    if (adcLatched)
        b |= kAdcValuesAvailable;
    // A service request is asserted on a rising edge of any enabled bit and stays
    // asserted until a serial poll reads it or the condition goes away.
    const bool condition = (b & settings.mask & ~kServiceRequest) != 0;
    if (condition && !srqCondition) {
        srqAsserted = true;
        srqPending = true;
        AddLog(LogEntry::ServiceRequest, std::to_string(b | kServiceRequest));
    }
    if (!condition)
        srqAsserted = false;
    srqCondition = condition;
    if (srqAsserted)
        b |= kServiceRequest;
    return b;
}

std::uint8_t Simulator::Core::VisibleStatus()
{
    const std::uint8_t real = ComputeStatus();
    return stuckStatus >= 0 ? std::uint8_t(stuckStatus) : real;
}

void Simulator::Core::Notify(std::unique_lock<std::mutex>& lock)
{
    const std::uint8_t b = VisibleStatus();
    if (int(b) != lastNotified) {
        lastNotified = b;
        ++statusChanges;
    }
    const std::uint64_t mine = statusChanges;
    const bool srq = srqPending;
    srqPending = false;
    auto request = srqListener;
    // A listener calling back in: the telling under way on this thread takes the change.
    if (statusTeller != std::this_thread::get_id()) {
        // Told by another thread, or told here; either way before this returns, so a poll
        // answered after a command sees the byte the command left.
        statusToldChanged.wait(
            lock, [&] { return statusTold >= mine || statusTeller == std::thread::id(); });
        if (statusTold < mine) {
            statusTeller = std::this_thread::get_id();
            while (statusTold != statusChanges) {
                statusTold = statusChanges;
                const auto byte = std::uint8_t(lastNotified);
                auto status = statusListener;
                lock.unlock();
                if (status)
                    status(byte);
                lock.lock();
            }
            statusTeller = std::thread::id();
            statusToldChanged.notify_all();
        }
    }
    lock.unlock();
    if (srq && request)
        request();
}

void Simulator::Core::AddLog(LogEntry::Kind kind, const std::string& text)
{
    Loopback::AppendBounded(log, logTextBytes, LogEntry{kind, now, text},
                            {options.logCapacity, options.logBytes}, [](const LogEntry&) {});
}

} // namespace Vyr::Sim7265
