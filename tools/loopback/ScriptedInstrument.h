// A scripted instrument for driver tests: the loopback Server (HiSLIP on 127.0.0.1, the
// pseudo-terminal) serving an answer table, echo headers, "*IDN?" and the IEEE 488.2
// status model with operations that end later and service requests. A test states what
// the instrument knows, runs the driver against it and reads the exact lines back from
// the server's one log (lines, replies, status-byte reads, clears, triggers, requests).
//
//     Vyr::Loopback::ScriptedInstrument dmm;
//     dmm.SetIdentity("Maker", "34401A", "MY1234", "1.0");
//     dmm.On("CONF:VOLT:DC");                            // a command: no reply
//     dmm.On("FETCh?", "+1.00000000E+03");               // a query
//     dmm.On("*OPC?", Vyr::Loopback::Answers::InTurn({"0", "1"}));
//     dmm.OnPattern("TRAC:DATA\\? TRACE([0-9])", Vyr::Loopback::Answers::Compute(
//         [](const Vyr::Loopback::Match& m) { return Vyr::Loopback::Reply::Text(m.groups[1]); }));
//     dmm.Echo("FREQ:STOP");                             // "FREQ:STOP 3e9", "FREQ:STOP?"
//     dmm.SetOperation("INIT", Vyr::Loopback::Operation::Held());
//     dmm.StartHislip();                                 // viOpen(dmm.HislipResourceName())
//     ... driver.StartMeasurement();                     // "*ESE 1", "*SRE 32", "INIT", "*OPC"
//     dmm.Release();                                     // INIT ends: ESR bit 0, request
//
// A line is handled in this order: the table (the whole line, exact or pattern; a match
// ends the handling), then each ';'-separated command of the line by the status model,
// "*IDN?" and the echo headers. A command none of them knows is unexpected: it gets no
// reply and, unless SetStrict(false), is kept as a failure for the test (TakeFailures;
// the ExchangeCheck test helper turns them into test failures). Replies of several
// commands of one line go out as one, joined by ';'.
//
// Operations ("INIT", ":INIT:IMM", "INIT:RESTart", "TS" and any SetOperation names) end
// at once unless set to last a while or to be held; "*OPC" sets ESR bit 0 and "*OPC?"
// answers "1" once every operation started before them has ended. A device clear
// forgets pending "*OPC" and "*OPC?"; "*RST" also ends the operations (without their
// effects) and resets the echo headers. UseRequestMask("RQS", 4) makes "RQS n" the
// request mask and the end of an operation set status bit value 4.
//
// The instrument speaks only through the Server's transport-neutral calls (the handler,
// CurrentOrigin/SendTo, the status source, RequestService, the device-clear hook), so it
// serves on any transport the Server has. Two clients may use it at once; they share its
// state, a deferred "*OPC?" answers the client that asked, and a service request goes to
// every HiSLIP client.
#pragma once

#include "tools/loopback/AnswerTable.h"
#include "tools/loopback/Server.h"
#include "tools/loopback/StatusModel.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Vyr::Loopback {

class ScriptedInstrument
{
public:
    /// A marker query the instrument always answers with kSyncReply and nothing else: a
    /// test sends it through a driver's session to know every earlier line has been handled.
    static constexpr const char* kSyncLine = "*VYR:SYNC?";
    static constexpr const char* kSyncReply = "VYR:SYNC";

    explicit ScriptedInstrument(ServerOptions options = {});
    /// Stops the server; nothing of the instrument runs after it.
    ~ScriptedInstrument();
    ScriptedInstrument(const ScriptedInstrument&) = delete;
    ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

    Server& Transport() { return server_; }
    const Server& Transport() const { return server_; }
    bool StartHislip() { return server_.StartHislip(); }
    std::string HislipResourceName() const { return server_.HislipResourceName(); }
    bool StartPty() { return server_.StartPty(); }
    std::string PtyResourceName() const { return server_.PtyResourceName(); }

    // The answer table (AnswerTable.h). A later entry for the same key replaces the
    // earlier one and starts its turns anew.
    void On(const std::string& line, Answers answers = {});
    /// A POSIX extended regular expression the whole line must match; throws
    /// std::invalid_argument when it does not compile.
    void OnPattern(const std::string& pattern, Answers answers);
    bool Forget(const std::string& key);
    /// Empties the table and the echo headers.
    void ClearTable();
    /// `format` runs under the instrument's lock: it must not call the instrument.
    void Echo(const std::string& header, std::optional<std::string> initial = {},
              EchoFormat format = {});
    /// An echo format printing the value as a double with a printf format ("%+.8E").
    static EchoFormat Printf(std::string format);

    /// "*IDN?" answers "maker,model,serial,firmware" ("Vyr,Scripted,0,1.0" at first).
    void SetIdentity(const std::string& maker, const std::string& model, const std::string& serial,
                     const std::string& firmware);
    /// "*IDN?" is known but never answered.
    void IgnoreIdentity();

    // The status model (StatusModel.h).
    void SetOperation(const std::string& command, Operation operation);
    /// Waits until a held operation is pending, then ends every held one; false when none
    /// came within `timeoutMs`.
    bool Release(int timeoutMs = 10000);
    void SetStatusBits(std::uint8_t bits);
    void SetEventStatus(std::uint8_t bits);
    /// An unprompted service request with this status byte (RQS added).
    void RequestService(std::uint8_t status);
    void UseRequestMask(const std::string& header = "RQS", std::uint8_t endBits = 0x04);
    std::uint8_t StatusByte() const;
    std::uint32_t EventStatusEnable() const;
    std::uint32_t ServiceRequestEnable() const;

    /// With strict off, unexpected commands are not kept as failures (still unanswered).
    void SetStrict(bool on);
    /// The failures since the last call: unexpected commands, bad register values,
    /// queries of echo headers without a value.
    std::vector<std::string> TakeFailures();

    /// Lines the instrument has finished with (a reply it returns goes out right after).
    std::size_t LinesHandled() const;
    bool WaitForHandled(std::size_t count, int timeoutMs) const;

private:
    Reply Handle(const std::string& line);
    void Carry(StatusModel::Effects& effects);
    void TimerLoop();

    Server server_;

    mutable std::mutex mutex_; // below
    mutable std::condition_variable changed_;
    AnswerTable table_;
    StatusModel model_;
    std::optional<std::string> identity_ = std::string("Vyr,Scripted,0,1.0");
    bool strict_ = true;
    std::vector<std::string> failures_;
    std::size_t handled_ = 0;
    bool stopping_ = false;
    std::thread timer_;
};

} // namespace Vyr::Loopback
