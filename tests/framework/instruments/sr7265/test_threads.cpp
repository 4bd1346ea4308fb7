// The driver's worker threads: the 250 ms poll with its status check, job requests that
// stay set while a job runs, cancelling with the bounded wait for idle, the order of
// support jobs, and shutting the threads down with the driver.
// Before Qt's headers, whose "signals" macro the wait set's member would meet.
#include "framework/instruments/sr7265/SR7265Threads.h"

#include "Sr7265TestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

namespace test_threads {

using Sr7265Test::JobEvents;
using Sr7265Test::SimulatedLia;
using Sr7265Test::WaitForReceived;
using Vyr::SR7265;

namespace {

/// What a cancel waits at most for a job that does not end.
constexpr long long CancelCeilingMs =
    Vyr::SR7265WorkerThread::CancelSteps * Vyr::SR7265WorkerThread::CancelStepMs;

class Threads : public SimulatedLia
{
protected:
    void SetUp() override
    {
        SimulatedLia::SetUp();
        events.Attach(lia);
    }

    JobEvents events;
};

TEST_F(Threads, PollingTicksAndChecksTheStatusEvery250Ms)
{
    Sim().SetStuckStatus(0x81);
    const long long start = InstrumentTest::NowMs();
    lia.SetPolling(true);
    lia.SetPolling(true); // already running: nothing changes
    EXPECT_TRUE(events.Until([&] { return events.ticks >= 5; }, 60000));
    // Never faster than the period (a busy machine only makes it slower).
    EXPECT_GE(InstrumentTest::NowMs() - start, 4 * SR7265::PollPeriodMs - 50);
    EXPECT_TRUE(lia.JobRequests() & SR7265::PollRequest);
    // The status check ran with every tick: one text for the unchanged byte, then a new one.
    Sim().SetStuckStatus(0x08);
    EXPECT_TRUE(events.Until([&] { return events.StatusSeen("Reference unlock"); }));

    // The loop honours the cancel: it ends, well before the cancel's ceiling.
    const long long stopAt = InstrumentTest::NowMs();
    lia.SetPolling(false);
    EXPECT_LT(InstrumentTest::NowMs() - stopAt, CancelCeilingMs / 2);
    EXPECT_EQ(0, lia.GetPollThread().CurrentJobId());
    EXPECT_EQ(0u, lia.JobRequests());
    const int ticks = events.Get(events.ticks);
    InstrumentTest::PumpFor(600);
    EXPECT_EQ(ticks, events.Get(events.ticks));
}

TEST_F(Threads, CancellingAnIdleThreadReturnsAtOnce)
{
    const long long start = InstrumentTest::NowMs();
    lia.GetCaptureThread().Cancel();
    lia.GetPollThread().Cancel();
    lia.GetSupportThread().CancelAll();
    lia.StopThreads();
    // No wait for idle at all: far below even one cancel's ceiling.
    EXPECT_LT(InstrumentTest::NowMs() - start, CancelCeilingMs / 2);
    EXPECT_EQ(0, lia.GetSupportThread().CurrentJobId());
}

TEST_F(Threads, SupportJobsRunOneAtATimeLowestIdFirst)
{
    // A configuration load holds the support thread; a sweep and an interrogation wait.
    std::atomic<bool> release{false};
    struct Loader
    {
        std::atomic<bool>* release;
        void OnLoad(const Plexcast::NotifyEvent&)
        {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } loader{&release};
    lia.loadConfigurationOutput.Connect(&loader, &Loader::OnLoad);
    lia.LoadConfiguration();
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
        return lia.GetSupportThread().CurrentJobId() ==
               Vyr::SR7265SupportThread::LoadConfigurationJobId;
    }));
    lia.Interrogate("");
    lia.SetFrequencySweepMonitor(true);
    EXPECT_EQ(unsigned(SR7265::LoadConfigurationRequest | SR7265::InterrogateRequest |
                       SR7265::FrequencySweepRequest),
              lia.JobRequests());
    release = true;
    // The done event is direct; the status texts come through the GUI thread.
    EXPECT_TRUE(events.Until([&] {
        return events.interrogationsDone == 1 && events.StatusSeen("Interrogating LIA...");
    }));
    // The sweep (not running on the instrument) ended at once, before the interrogation.
    const auto status = events.Get(events.status);
    const auto sweeping = std::find(status.begin(), status.end(), "Sweeping...");
    const auto interrogating = std::find(status.begin(), status.end(), "Interrogating LIA...");
    EXPECT_LT(sweeping, interrogating);
    EXPECT_TRUE(events.Until([&] { return events.completions.size() == 1; }));
}

TEST_F(Threads, SweepZeroCancelsAWaitingInterrogationToo)
{
    // The instrument sweeps (time stands still), so the sweep monitor holds the thread.
    lia.oscillator.SetSweep(1);
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
        return lia.GetSupportThread().CurrentJobId() ==
               Vyr::SR7265SupportThread::FrequencySweepJobId;
    }));
    lia.Interrogate("");
    EXPECT_TRUE(lia.JobRequests() & SR7265::InterrogateRequest);
    lia.oscillator.SetSweep(0);
    EXPECT_EQ(0u, lia.JobRequests());
    InstrumentTest::PumpFor(300);
    EXPECT_EQ(0, events.Get(events.interrogationsDone));
    EXPECT_TRUE(events.Get(events.completions).empty());
    EXPECT_FALSE(events.StatusSeen("Interrogating LIA..."));
}

// The application's work (a read of the state the window asked for) runs beside the
// support jobs: within a sweep monitor that holds the thread, and a sweep stop neither
// drops it nor waits for it.
TEST_F(Threads, TheApplicationJobRunsWhileASweepRunsAndASweepStopDoesNotWaitForIt)
{
    struct Work
    {
        std::atomic<int> runs{0};
        std::atomic<int> during{0}; // the support thread's job id while it ran
        std::atomic<bool> release{false};
        SR7265* lia = nullptr;
        void OnWork(const Plexcast::NotifyEvent&)
        {
            during = lia->GetSupportThread().CurrentJobId();
            ++runs;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } work;
    work.lia = &lia;
    lia.applicationJobOutput.Connect(&work, &Work::OnWork);
    // The instrument sweeps (time stands still), so the sweep monitor holds the thread.
    lia.oscillator.SetSweep(1);
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
        return lia.GetSupportThread().CurrentJobId() ==
               Vyr::SR7265SupportThread::FrequencySweepJobId;
    }));
    lia.RequestApplicationJob();
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] { return work.runs.load() == 1; }));
    EXPECT_EQ(Vyr::SR7265SupportThread::FrequencySweepJobId, work.during.load());
    // The work is held: the stop cancels the sweep without waiting for it.
    const long long stopAt = InstrumentTest::NowMs();
    lia.oscillator.SetSweep(0);
    EXPECT_LT(InstrumentTest::NowMs() - stopAt, CancelCeilingMs / 2);
    EXPECT_EQ(0u, lia.JobRequests());
    // Asked for again while it runs: it runs once more, as a job of its own.
    lia.RequestApplicationJob();
    work.release = true;
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] { return work.runs.load() == 2; }));
    EXPECT_EQ(Vyr::SR7265SupportThread::ApplicationJobId, work.during.load());
    // The stopped sweep reported no end.
    InstrumentTest::PumpFor(300);
    EXPECT_TRUE(events.Get(events.completions).empty());
    EXPECT_EQ(2, work.runs.load());
    lia.StopThreads();
    EXPECT_EQ(0, lia.GetSupportThread().CurrentJobId());
}

TEST_F(Threads, EachSweepKindSendsItsLineAndStartsOnlyItsMonitor)
{
    // Time stands still, so a sweep the instrument runs keeps its monitor running.
    struct
    {
        int kind;
        const char* line;
        unsigned requests;
    } cases[] = {{3, "SWEEP 3", SR7265::FrequencySweepRequest},
                 {1, "SWEEP 1", SR7265::FrequencySweepRequest},
                 {2, "SWEEP 2", SR7265::AmplitudeSweepRequest},
                 {7, "SWEEP 7", 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Sim().ClearLog();
        lia.oscillator.SetSweep(c.kind);
        ASSERT_TRUE(WaitForReceived(Sim(), c.line));
        EXPECT_EQ(c.line, Sim().ReceivedLines().front());
        EXPECT_EQ(c.requests, lia.JobRequests());
        lia.oscillator.SetSweep(0);
        EXPECT_EQ(0u, lia.JobRequests());
        ASSERT_TRUE(WaitForReceived(Sim(), "SWEEP 0"));
    }
}

TEST_F(Threads, MonitoringASweepSendsNoSweepCommand)
{
    lia.oscillator.MonitorSweep(true);
    // The instrument is not sweeping: the monitor ends at once with its completion, so
    // its request may already be cleared here; what shows it ran is its status and query.
    EXPECT_TRUE(events.Until(
        [&] { return events.completions.size() == 1 && events.StatusSeen("Sweeping..."); }));
    EXPECT_TRUE(WaitForReceived(Sim(), "SWEEP"));
    for (const auto& line : Sim().ReceivedLines())
        EXPECT_NE(0u, line.rfind("SWEEP ", 0)) << line;

    lia.Interrogate("");
    lia.SetFrequencySweepMonitor(true);
    lia.oscillator.MonitorSweep(false);
    EXPECT_EQ(0u, lia.JobRequests());
    for (const auto& line : Sim().ReceivedLines())
        EXPECT_NE(0u, line.rfind("SWEEP ", 0)) << line;
}

// A sweep stopped by the caller is not reported as complete, even when its monitor's
// "SWEEP" query is in flight as the stop comes and then reads the sweep as over: the
// monitor ends before "SWEEP 0" goes out.
class SweepStop : public Sr7265Test::ScriptedLia
{
};

TEST_F(SweepStop, AStopWhileTheMonitorAsksIsNotReportedAsTheSweepsEnd)
{
    JobEvents events;
    events.Attach(lia);
    lia.SetTimeout(10000);
    std::atomic<bool> hold{false}, held{false};
    std::atomic<int> stops{0};
    using Vyr::Loopback::Answers;
    using Vyr::Loopback::Reply;
    Vyr::Loopback::Server& server = bench.instrument.Transport();
    Vyr::Loopback::Origin heldQuery; // set before `held`
    bench.instrument.On("SWEEP 0", Answers::Compute([&](const Vyr::Loopback::Match&) {
                            ++stops;
                            return Reply::None();
                        }));
    // The monitor's range and progress queries are answered, so none waits out its time-out.
    for (const char* line : {"FSTART.", "FSTOP.", "OF."})
        Answer(line, "1000.0\r\n");
    bench.instrument.On("SWEEP", Answers::Compute([&](const Vyr::Loopback::Match&) {
                            if (!hold || held)
                                return Reply::Raw(held ? "0\r\n" : "1\r\n");
                            // This query reads the sweep as over, but only once the stop has been
                            // asked for: its reply is held until then.
                            heldQuery = server.CurrentOrigin();
                            held = true;
                            return Reply::None();
                        }));
    lia.oscillator.SetSweep(1);
    ASSERT_TRUE(events.Until([&] { return events.StatusSeen("Sweeping..."); }));
    hold = true;
    ASSERT_TRUE(events.Until([&] { return held.load(); }));
    // The stop waits for the monitor: the reply goes out once the stop has taken the
    // sweep's request away.
    std::thread release([&] {
        const long long end = InstrumentTest::NowMs() + 30000;
        while ((lia.JobRequests() & SR7265::SupportRequests) != 0 && InstrumentTest::NowMs() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.SendTo(heldQuery, Vyr::Loopback::Reply::Raw("0\r\n"));
    });
    lia.oscillator.SetSweep(0);
    release.join();
    EXPECT_EQ(0u, lia.JobRequests() & SR7265::SupportRequests);
    ASSERT_TRUE(events.Until([&] { return stops.load() == 1; }));
    // The monitor has ended (a cancel waits for it); what it raised is delivered now.
    lia.CancelSupportJobs();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.completions.empty());
    EXPECT_EQ(1, stops.load());
}

TEST(ThreadsLifetime, TheDriverStopsAndJoinsItsThreadsWhileJobsRun)
{
    Vyr::Sim7265::SimServer server;
    ASSERT_TRUE(server.StartHislip());
    const long long start = InstrumentTest::NowMs();
    {
        SR7265 lia;
        Sr7265Test::Select(lia, server.HislipResourceName());
        lia.Open();
        server.Instrument().SetStuckStatus(0);
        lia.SetPolling(true);
        // The capture starts first: its start command, sent on this thread, would wait
        // for the I/O lock that the automatic function's done wait holds.
        lia.curveBuffer.TakeDataContinuous();
        lia.input.AutoMeasure();
        ASSERT_TRUE(WaitForReceived(server.Instrument(), "ASM"));
        lia.StopThreads();
        EXPECT_EQ(0u, lia.JobRequests());
        lia.Close();
    }
    // Every job ended when asked: no cancel waited out its ceiling.
    EXPECT_LT(InstrumentTest::NowMs() - start, CancelCeilingMs);
}

TEST(ThreadsLifetime, DestroyingADriverWithRunningJobsStopsThem)
{
    Vyr::Sim7265::SimServer server;
    ASSERT_TRUE(server.StartHislip());
    auto lia = std::make_unique<SR7265>();
    Sr7265Test::Select(*lia, server.HislipResourceName());
    lia->Open();
    lia->SetPolling(true);
    lia->SetFrequencySweepMonitor(true);
    ASSERT_TRUE(WaitForReceived(server.Instrument(), "FSTART."));
    const long long start = InstrumentTest::NowMs();
    lia.reset(); // the destructor cancels, stops and joins
    EXPECT_LT(InstrumentTest::NowMs() - start, CancelCeilingMs);
}

} // namespace

} // namespace test_threads
