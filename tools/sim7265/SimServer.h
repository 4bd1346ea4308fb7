// One simulated 726x amplifier served on the loopback instrument server: HiSLIP on
// 127.0.0.1, a pseudo-terminal (the amplifier's serial port) and/or VXI-11 as the GPIB
// instrument behind a LAN-to-GPIB gateway (TCPIP0::127.0.0.1::gpib0,<address>::INSTR). Every
// received line goes to the `Simulator`; its status byte is kept current on the transport for
// serial polls, its service requests are raised there, and device clear and trigger messages reach
// it. A test starts one in-process:
//
//     Vyr::Sim7265::SimServer lia;            // real-time clock; or pass options
//     lia.StartHislip();
//     viOpen(rm, lia.HislipResourceName().c_str(), ...);
//     lia.Instrument().SetSignal(Vyr::Sim7265::Signal::Loopback(1e-3));
//     lia.Instrument().StepTime(2.0);         // with Options::manualTime
//     lia.Transport().LogText();              // "line ID", "reply 7265\r\n", "stb 1", ...
#pragma once

#include "tools/loopback/Server.h"
#include "tools/sim7265/Simulator.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Vyr::Sim7265 {

class SimServer
{
public:
    SimServer();
    explicit SimServer(const Simulator::Options& options,
                       const Loopback::ServerOptions& transport = {});
    /// Stops the transports, then the simulated instrument.
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    Simulator& Instrument() { return sim_; }
    Loopback::Server& Transport() { return transport_; }

    bool StartHislip() { return transport_.StartHislip(); }
    std::string HislipResourceName() const { return transport_.HislipResourceName(); }
    bool StartPty() { return transport_.StartPty(); }
    std::string PtyResourceName() const { return transport_.PtyResourceName(); }
    /// A gateway with the amplifier at this GPIB primary address (0-30).
    bool StartVxi11(int gpibAddress = 12)
    {
        return transport_.StartVxi11({"gpib0," + std::to_string(gpibAddress)});
    }
    std::string Vxi11ResourceName() const { return transport_.Vxi11ResourceName(); }
    /// The resource-file line that reaches the gateway (its core port fixed).
    std::string Vxi11ResourceLine() const { return transport_.Vxi11ResourceLine(); }
    void Stop();

    /// Lines the instrument has finished with (executed, status byte updated).
    std::size_t LinesHandled() const;
    /// Waits until `count` lines have been handled; false after `timeoutMs`. A serial poll
    /// travels apart from the command lines, so a test that polls right after a write
    /// waits for the line first.
    bool WaitForLines(std::size_t count, int timeoutMs) const;
    /// Waits until `count` replies have been held (Simulator::HoldReplies) since the server
    /// was made; false after `timeoutMs`. Once a held reply's line has come, its client waits
    /// for the reply until the next line.
    bool WaitForHeldReplies(std::size_t count, int timeoutMs) const;
    /// The replies held so far (Simulator::HoldReplies) since the server was made.
    std::size_t HeldReplies() const;
    /// Sends the reply held now (it answers its own line) instead of at the next line: a
    /// reply that comes once the test has seen what must come before it. False when none
    /// is held.
    bool ReleaseHeldReply();

private:
    Loopback::Reply Handle(const std::string& line);
    Loopback::Reply Convert(const Reply& r);
    void TickLoop();

    Simulator sim_;
    Loopback::Server transport_;
    mutable std::mutex handledMutex_;
    mutable std::condition_variable handledChanged_;
    std::size_t handled_ = 0;
    std::size_t heldReplies_ = 0;
    // A reply held until the next line (Simulator::HoldReplies) or its release, and the
    // line it answers.
    std::mutex heldMutex_;
    std::optional<Loopback::Reply> held_;
    Loopback::Origin heldFor_;
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool stopping_ = false;
    std::thread ticker_;
};

} // namespace Vyr::Sim7265
