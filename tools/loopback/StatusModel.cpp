/*
 * Interprets status commands and tracks operations that end at once, after a time or on release.
 * Handle starts operations and queues the waiters of "*OPC" and "*OPC?"; End removes a finished
 * operation, lets Settle complete the waiters it was holding up, then calls Update. Update
 * compares the enabled status bits with their last state and raises a request when they turn on.
 * Code that changes a status or enable register therefore finishes with Update, or, in
 * RequestService, sets the remembered state itself. Requests and late answers are collected in
 * Effects for the owner to carry out.
 */
#include "tools/loopback/StatusModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace Vyr::Loopback {

namespace {

// Other lets Handle go on to the next header, while Bad ends the search with an error answer.
enum class Parsed
{
    Other, // not "<header> ..."
    Ok,
    Bad
};

/// "<header> <unsigned decimal>" with a value of at most 32 bits.
Parsed ParseSet(const std::string& command, const std::string& header, std::uint32_t& value)
{
    const std::size_t n = header.size();
    if (command.size() <= n || command.compare(0, n, header) != 0 || command[n] != ' ')
        return Parsed::Other;
    const std::size_t from = command.find_first_not_of(' ', n);
    // The header and spaces without a number, such as "*ESE ", is a bad value and not an unknown
    // command.
    if (from == std::string::npos)
        return Parsed::Bad;
    const std::string digits = command.substr(from);
    // Checked before strtoull, which would accept a sign and turn "-1" into a huge number.
    // Trailing spaces are refused too.
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return Parsed::Bad;
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || v > 0xFFFFFFFFull)
        return Parsed::Bad;
    value = static_cast<std::uint32_t>(v);
    return Parsed::Ok;
}

} // namespace

StatusModel::StatusModel()
{
    for (const char* c : {"INIT", ":INIT:IMM", "INIT:RESTart", "TS"})
        operations_[c] = Operation::Immediate();
}

// Commands are matched exactly, case included. The operation table is consulted last, so an entry
// named like one of the commands above it is not reached.
StatusModel::Result StatusModel::Handle(const std::string& command, const Origin& from,
                                        Clock::time_point now, std::string& answer,
                                        Effects& effects)
{
    std::uint32_t value = 0;
    for (auto [header, reg] : {std::pair<const char*, std::uint32_t*>{"*ESE", &ese_},
                               std::pair<const char*, std::uint32_t*>{"*SRE", &sre_}}) {
        if (command == std::string(header) + "?") {
            answer = std::to_string(*reg);
            return Result::Answer;
        }
        switch (ParseSet(command, header, value)) {
        case Parsed::Ok:
            *reg = value;
            // Enabling a bit that is already on counts as a rising edge: with status bit 16 set,
            // "*SRE 16" raises a request at once.
            Update(effects);
            return Result::Done;
        case Parsed::Bad:
            answer = "bad value in \"" + command + "\"";
            return Result::Bad;
        case Parsed::Other:
            break;
        }
    }
    if (!maskHeader_.empty()) {
        switch (ParseSet(command, maskHeader_, value)) {
        case Parsed::Ok:
            // The mask is stored in the same register as "*SRE", so "*SRE?" reports it.
            sre_ = value;
            Update(effects);
            return Result::Done;
        case Parsed::Bad:
            answer = "bad value in \"" + command + "\"";
            return Result::Bad;
        case Parsed::Other:
            break;
        }
    }
    if (command == "*ESR?") {
        answer = std::to_string(esr_);
        esr_ = 0;
        // Clearing ESR can turn the event summary off; recording that lets the next event raise a
        // fresh request.
        Update(effects);
        return Result::Answer;
    }
    if (command == "*STB?") {
        const std::uint8_t s = Summary();
        // Bit 6 is computed from the enabled bits and not taken from rqs_: status 0x30 with SRE
        // 0x20 answers 0x70, that is "112". Nothing is cleared.
        answer = std::to_string(s | ((s & sre_ & ~kRequestService) ? kRequestService : 0));
        return Result::Answer;
    }
    if (command == "*CLS") {
        esr_ = 0;
        endSet_ = 0;
        waiters_.clear();
        Update(effects);
        return Result::Done;
    }
    if (command == "*RST") {
        // Operations are dropped without End, so they set no end bits and complete no "*OPC".
        pending_.clear();
        waiters_.clear();
        Update(effects);
        return Result::Done;
    }
    if (command == "*OPC") {
        // nextId_ - 1 is the last operation started, so later ones do not delay this waiter. With
        // none pending, Settle sets the operation-complete bit right away.
        waiters_.push_back({false, nextId_ - 1, from});
        Settle(effects);
        Update(effects);
        return Result::Done;
    }
    if (command == "*OPC?") {
        // Answered on the spot when nothing is pending; otherwise the waiter is queued and Settle
        // delivers the answer, so the query is not answered twice.
        if (!Waiting(nextId_ - 1)) {
            answer = "1";
            return Result::Answer;
        }
        waiters_.push_back({true, nextId_ - 1, from});
        return Result::Deferred;
    }
    const auto op = operations_.find(command);
    if (op != operations_.end()) {
        endSet_ = 0; // a new sweep: the end of the last one no longer shows
        const std::uint64_t id = nextId_++;
        // Immediate operations are queued as well, so that they finish through the same End as the
        // others. The due time matters for timed ones alone.
        pending_.push_back({id, op->second, now + std::chrono::milliseconds(op->second.ms)});
        if (op->second.kind == Operation::Kind::Immediate)
            End(id, effects);
        else
            Update(effects);
        return Result::Done;
    }
    return Result::NotMine;
}

void StatusModel::SetOperation(const std::string& command, Operation operation)
{
    operations_[command] = operation;
}

std::size_t StatusModel::HeldCount() const
{
    return static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(), [](auto& p) {
        return p.operation.kind == Operation::Kind::Held;
    }));
}

std::size_t StatusModel::ReleaseHeld(Effects& effects)
{
    // Ids are collected first because End erases from pending_, which would invalidate the loop's
    // iterators.
    std::vector<std::uint64_t> held;
    for (const auto& p : pending_)
        if (p.operation.kind == Operation::Kind::Held)
            held.push_back(p.id);
    for (auto id : held)
        End(id, effects);
    return held.size();
}

// Due operations end in the order they were started, not in the order of their due times.
void StatusModel::Expire(Clock::time_point now, Effects& effects)
{
    std::vector<std::uint64_t> due;
    for (const auto& p : pending_)
        if (p.operation.kind == Operation::Kind::Timed && p.due <= now)
            due.push_back(p.id);
    for (auto id : due)
        End(id, effects);
}

// Empty when no timed operation is pending; held ones have no due time to report.
std::optional<StatusModel::Clock::time_point> StatusModel::NextDue() const
{
    std::optional<Clock::time_point> next;
    for (const auto& p : pending_)
        if (p.operation.kind == Operation::Kind::Timed && (!next || p.due < *next))
            next = p.due;
    return next;
}

// The value is taken before anything is cleared. If an enabled bit stays on, reading does not
// re-arm the request: the bit must go off and on again.
std::uint8_t StatusModel::ReadStatusByte()
{
    const std::uint8_t v = StatusByte();
    rqs_ = false;
    if (!maskHeader_.empty())
        endSet_ = 0;
    Effects none; // bits only went off: no request can rise
    Update(none);
    return v;
}

std::uint8_t StatusModel::StatusByte() const
{
    return static_cast<std::uint8_t>(Summary() | (rqs_ ? kRequestService : 0));
}

void StatusModel::SetStatusBits(std::uint8_t bits, Effects& effects)
{
    bits_ = static_cast<std::uint8_t>(bits & ~kRequestService);
    Update(effects);
}

void StatusModel::SetEventStatus(std::uint8_t bits, Effects& effects)
{
    esr_ |= bits;
    Update(effects);
}

void StatusModel::RequestService(std::uint8_t status, Effects& effects)
{
    bits_ = static_cast<std::uint8_t>(status & ~kRequestService);
    rqs_ = true;
    effects.serviceRequests.push_back(StatusByte());
    // Set directly, since Update could see the new bits as a rising edge and raise a second
    // request for the same event.
    summaryWasOn_ = (Summary() & sre_ & ~kRequestService) != 0;
}

// A header that is not empty is what switches the mode on, both in Handle and in ReadStatusByte.
void StatusModel::UseRequestMask(const std::string& header, std::uint8_t endBits)
{
    maskHeader_ = header;
    endBits_ = static_cast<std::uint8_t>(endBits & ~kRequestService);
}

void StatusModel::DeviceClear()
{
    waiters_.clear();
}

std::uint8_t StatusModel::Summary() const
{
    // ESE accepts 32-bit values, but just its low eight bits can produce the summary.
    const bool esb = (esr_ & ese_ & 0xFF) != 0;
    return static_cast<std::uint8_t>((bits_ | endSet_ | (esb ? kEventSummary : 0)) &
                                     ~kRequestService);
}

// The operation is erased before Settle, which would otherwise still find it pending. Update comes
// last, so end bits and operation-complete together cause at most one request.
void StatusModel::End(std::uint64_t id, Effects& effects)
{
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [id](const Pending& p) { return p.id == id; }),
                   pending_.end());
    endSet_ |= endBits_;
    Settle(effects);
    Update(effects);
}

bool StatusModel::Waiting(std::uint64_t upTo) const
{
    return std::any_of(pending_.begin(), pending_.end(),
                       [upTo](const Pending& p) { return p.id <= upTo; });
}

void StatusModel::Settle(Effects& effects)
{
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (Waiting(it->upTo)) {
            ++it;
            continue;
        }
        if (it->query)
            effects.opcAnswers.push_back(it->from);
        else
            esr_ |= kOperationComplete;
        it = waiters_.erase(it);
    }
}

// With SRE 16, status going from 0 to 16 raises a request with byte 80 (16 + 64). Further enabled
// bits raise nothing until all of them have gone off.
void StatusModel::Update(Effects& effects)
{
    const std::uint8_t s = Summary();
    const bool on = (s & sre_ & ~kRequestService) != 0;
    if (on && !summaryWasOn_) {
        rqs_ = true;
        effects.serviceRequests.push_back(static_cast<std::uint8_t>(s | kRequestService));
    }
    summaryWasOn_ = on;
}

} // namespace Vyr::Loopback
