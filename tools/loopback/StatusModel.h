// The IEEE 488.2 status model of a scripted instrument: the standard event status register
// (ESR) with its enable (ESE), the service-request enable (SRE), the status byte with its
// summary bits, operations that end later and the "*OPC" / "*OPC?" that wait for them, and
// a mnemonic mode in which a request-mask command ("RQS n") stands for the SRE and the end
// of an operation sets status bits of its own.
//
// Status byte: the bits the test sets (SetStatusBits, RequestService), the bits the end of
// an operation set in request-mask mode, bit 5 (ESB) while ESR & ESE is not 0, and bit 6
// (RQS) from a service request until the status byte is read. A service request is raised
// when (status byte & SRE, bit 6 aside) goes from 0 to not 0.
//
// Plain state, no threads, no transport: the owner locks it, feeds it commands and the
// passing of time, and carries out the Effects it returns.
#pragma once

#include "tools/loopback/Server.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Vyr::Loopback {

/// How long an operation the instrument starts takes.
struct Operation
{
    enum class Kind
    {
        Immediate, // ends as it starts
        Timed,     // ends `ms` milliseconds after it starts
        Held       // ends when the test releases it
    };
    Kind kind = Kind::Immediate;
    int ms = 0;

    static Operation Immediate() { return {}; }
    static Operation Lasting(int ms) { return {Kind::Timed, ms < 0 ? 0 : ms}; }
    static Operation Held() { return {Kind::Held, 0}; }
};

class StatusModel
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::uint8_t kOperationComplete = 0x01; // ESR bit 0
    static constexpr std::uint8_t kEventSummary = 0x20;      // status byte bit 5
    static constexpr std::uint8_t kRequestService = 0x40;    // status byte bit 6

    /// What the owner must do once it has let go of its lock.
    struct Effects
    {
        std::vector<std::uint8_t> serviceRequests; // status bytes to raise requests with
        std::vector<Origin> opcAnswers;            // "*OPC?" lines to answer "1"
    };

    enum class Result
    {
        NotMine,  // not a command of the status model
        Done,     // handled, no reply
        Answer,   // handled, `answer` is the reply
        Deferred, // handled, answered later through Effects::opcAnswers
        Bad       // a command of the model with a value it cannot read; `answer` says why
    };

    /// "INIT", ":INIT:IMM", "INIT:RESTart" and "TS" start immediate operations.
    StatusModel();

    /// Handles one command (a whole line or one of its ';'-separated parts): "*ESE n",
    /// "*ESE?", "*SRE n", "*SRE?", "*ESR?" (read and clear), "*STB?" (bit 6 is the summary
    /// of status byte & SRE), "*CLS", "*RST", "*OPC", "*OPC?", the request mask and the
    /// operations.
    Result Handle(const std::string& command, const Origin& from, Clock::time_point now,
                  std::string& answer, Effects& effects);

    void SetOperation(const std::string& command, Operation operation);
    /// Held operations now pending.
    std::size_t HeldCount() const;
    /// Ends every held operation; how many.
    std::size_t ReleaseHeld(Effects& effects);
    /// Ends the timed operations due by `now`.
    void Expire(Clock::time_point now, Effects& effects);
    /// When the next timed operation is due.
    std::optional<Clock::time_point> NextDue() const;

    /// A status-byte read: the byte as it is, then RQS cleared (and, in request-mask mode,
    /// the bits operation ends set).
    std::uint8_t ReadStatusByte();
    std::uint8_t StatusByte() const;
    std::uint32_t EventStatus() const { return esr_; }
    std::uint32_t EventStatusEnable() const { return ese_; }
    std::uint32_t ServiceRequestEnable() const { return sre_; }

    /// The status-byte bits the test owns (bits 5 and 6 are the model's).
    void SetStatusBits(std::uint8_t bits, Effects& effects);
    /// Sets ESR bits (errors, say) as the instrument would.
    void SetEventStatus(std::uint8_t bits, Effects& effects);
    /// An unprompted request: the test's bits become `status`, RQS is set and the request
    /// raised whatever SRE holds.
    void RequestService(std::uint8_t status, Effects& effects);
    /// Request-mask mode: "<header> n" sets the mask in place of "*SRE", and the end of
    /// every operation sets `endBits` in the status byte (a new operation clears them).
    void UseRequestMask(const std::string& header, std::uint8_t endBits);
    /// Device clear: pending "*OPC" and "*OPC?" are forgotten; operations go on.
    void DeviceClear();

private:
    struct Pending
    {
        std::uint64_t id;
        Operation operation;
        Clock::time_point due;
    };
    struct Waiter
    {
        bool query;         // "*OPC?" (else "*OPC")
        std::uint64_t upTo; // waits for the operations started up to this id
        Origin from;
    };

    std::uint8_t Summary() const; // the status byte without RQS
    void End(std::uint64_t id, Effects& effects);
    void Settle(Effects& effects); // waiters whose operations have all ended
    void Update(Effects& effects); // raises a request on the rising edge
    bool Waiting(std::uint64_t upTo) const;

    std::uint32_t esr_ = 0;
    std::uint32_t ese_ = 0;
    std::uint32_t sre_ = 0;
    std::uint8_t bits_ = 0;   // the test's status-byte bits
    std::uint8_t endSet_ = 0; // request-mask mode: set by operation ends
    bool rqs_ = false;
    bool summaryWasOn_ = false; // status byte & SRE was not 0 at the last update
    std::string maskHeader_;
    std::uint8_t endBits_ = 0;
    std::map<std::string, Operation> operations_;
    std::vector<Pending> pending_;
    std::vector<Waiter> waiters_;
    std::uint64_t nextId_ = 1;
};

} // namespace Vyr::Loopback
