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

TEST(SpectrumClose, ALostConnectionThenTheCloseEndTheAcquisitionOnceAsLost)
{
    for (const Family* family : Families()) {
        const Family& f = *family;
        SCOPED_TRACE(f.model);
        Pending p(f);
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
        EXPECT_TRUE(p.listener.traces[0].empty());
        EXPECT_FALSE(p.driver->IsAcquiring());
    }
}

} // namespace test_spectrum_close
