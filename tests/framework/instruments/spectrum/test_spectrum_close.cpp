// A session closed while an acquisition waits for its sweep: the acquisition ends within
// the close, with one event that says so and holds no values, the span written back
// before the session goes; nothing more comes, also once it is open again, and the next
// acquisition runs as usual. A connection lost before the close ends
// it once too, as lost. For each end-of-sweep signal.
#include "SpectrumFamilies.h"

#include <string>
#include <thread>
#include <vector>

namespace test_spectrum_close {

using namespace SpectrumTest;
using InstrumentTest::PumpFor;
using InstrumentTest::PumpUntil;
using Vyr::Loopback::LogEntry;
using Vyr::Loopback::Operation;
using Status = Vyr::TraceCompletionEvent::Status;

/// A family's driver on its analyser, and an acquisition of two segments waiting for its
/// first sweep (held).
struct Pending
{
    explicit Pending(const Family& family)
        : f(family), sa(f.analyser()), driver(f.open(sa->instrument, f.model))
    {
        driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
        sa->instrument.SetStrict(false);
        sa->instrument.SetOperation(f.sweep, Operation::Held());
        driver->AcquireTrace(f.trace, 2);
        EXPECT_TRUE(driver->IsAcquiring());
        EXPECT_TRUE(listener.traces.empty());
    }

    /// The command lines the instrument got from `from` on, once the client has gone.
    Lines LinesSince(std::uint64_t from)
    {
        EXPECT_TRUE(sa->instrument.Transport().WaitForDisconnect(from, 20000));
        Lines lines;
        for (const LogEntry& e : sa->instrument.Transport().LogSince(from))
            if (e.kind == LogEntry::Kind::Line)
                lines.push_back(e.text);
        return lines;
    }

    const Family& f;
    TraceListener listener; // outlives the driver
    std::unique_ptr<ScriptedAnalyser> sa;
    std::unique_ptr<Vyr::SpectrumDriver> driver;
};

TEST(SpectrumClose, ClosingDuringASweepEndsTheAcquisitionAtOnceWithOneEvent)
{
    for (const Family* family : Families()) {
        const Family& f = *family;
        SCOPED_TRACE(f.model);
        Pending p(f);
        // Every line of the sweep's start handled first.
        p.driver->Query(ScriptedInstrument::kSyncLine);
        const std::uint64_t from = p.sa->instrument.Transport().LogPosition();
        p.driver->Close();
        // Within the close, on this thread, the session already closed.
        ASSERT_EQ(1u, p.listener.traces.size());
        EXPECT_EQ(Status::Closed, p.listener.statuses[0]);
        EXPECT_EQ("Session closed; the acquisition ended at segment 1 of 2", p.listener.errors[0]);
        EXPECT_TRUE(p.listener.traces[0].empty());
        EXPECT_FALSE(p.driver->IsAcquiring());
        EXPECT_FALSE(p.driver->IsOpen());
        // The user's span and continuous sweep, then what the family's close sends.
        Lines expected = {f.lines.start("1e+09"), f.lines.stop("2e+09"), f.lines.continuous};
        if (std::string(f.model) == "E4440A")
            expected.push_back("DISP:FSCR OFF");
        EXPECT_EQ(expected, p.LinesSince(from));

        // Nothing more, also once open again.
        PumpFor(500);
        p.driver->Open();
        ASSERT_TRUE(p.driver->IsOpen());
        PumpFor(300);
        EXPECT_EQ(1u, p.listener.traces.size());
        EXPECT_FALSE(p.driver->IsAcquiring());

        // The sweep the close left running ends; the next one ends by itself.
        ASSERT_TRUE(p.sa->instrument.Release());
        p.sa->instrument.SetOperation(f.sweep, Operation::Immediate());
        p.driver->AcquireTrace(f.trace, 1);
        ASSERT_TRUE(p.listener.WaitFor(2));
        EXPECT_EQ(Status::Complete, p.listener.statuses[1]);
        EXPECT_EQ(std::size_t(p.sa->points), p.listener.traces[1].size());
    }
}

/// What the driver says on visaErrorOutput, and a target for its disconnecting event that
/// runs the GUI thread on while the session closes.
struct LossWitness
{
    std::vector<std::string> errors;
    void OnError(const Vyr::ProcessStatusEvent& e) { errors.push_back(e.text); }
    /// Long enough for the driver's own watch of the connection to look more than once:
    /// it must find the acquisition ended and say nothing.
    void OnDisconnecting(const Plexcast::NotifyEvent&) { PumpFor(1000); }
    /// The errors that tell of the loss.
    std::vector<std::string> Losses() const
    {
        std::vector<std::string> losses;
        for (const std::string& e : errors)
            if (e.find("onnection lost") != std::string::npos)
                losses.push_back(e);
        return losses;
    }
};

// The loss is said once, by the close or by the driver's own watch (the service-request
// cycle's or the N9320B's poll), whichever ended the acquisition, also when the watch looks
// between the close's end of the acquisition and the session's close.
TEST(SpectrumClose, ALostConnectionThenTheCloseEndTheAcquisitionOnceAsLost)
{
    const std::string kLost = "Connection lost; the acquisition ended";
    for (const Family* family : Families()) {
        const Family& f = *family;
        SCOPED_TRACE(f.model);
        Pending p(f);
        LossWitness witness;
        p.driver->visaErrorOutput.Connect(&witness, &LossWitness::OnError);
        // In the E4440's own target's place: its screen-mode line has no peer to reach.
        p.driver->disconnectingOutput.Connect(&witness, &LossWitness::OnDisconnecting);
        p.sa->instrument.Transport().Stop();
        // No events run meanwhile: the driver's own watch and the close may both see it.
        const long long end = InstrumentTest::NowMs() + 20000;
        while (!p.driver->IsConnectionLost() && InstrumentTest::NowMs() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(p.driver->IsConnectionLost());
        p.driver->Close();
        ASSERT_TRUE(p.listener.WaitFor(1));
        PumpFor(300);
        ASSERT_EQ(1u, p.listener.traces.size());
        EXPECT_EQ(Status::ConnectionLost, p.listener.statuses[0]);
        EXPECT_EQ(kLost, p.listener.errors[0]);
        EXPECT_TRUE(p.listener.traces[0].empty());
        EXPECT_FALSE(p.driver->IsAcquiring());
        const std::vector<std::string> losses = witness.Losses();
        ASSERT_EQ(1u, losses.size()) << ::testing::PrintToString(witness.errors);
        const std::string watch =
            std::string(f.model) == "N9320B"
                ? "N9320B: connection lost; the sweep's end will never be seen"
                : "Connection lost; the operation waiting for its end was abandoned";
        EXPECT_TRUE(losses[0] == kLost || losses[0] == watch) << losses[0];
        p.driver->disconnectingOutput.Disconnect();
        p.driver->visaErrorOutput.Disconnect();
    }
}

} // namespace test_spectrum_close
