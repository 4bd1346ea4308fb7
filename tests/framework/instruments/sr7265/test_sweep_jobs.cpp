// The sweep monitors of the support thread against the simulated amplifier: progress
// while the instrument sweeps, completion with the sweep law, the virtual-reference
// report of a seek sweep (and of one that found nothing), cancelling, a failed sweep
// query, an amplifier gone while the monitor waits, and a zero sweep span; and a seek's
// end judged line by line on a scripted instrument.
#include "Sr7265TestSupport.h"

#include <functional>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace test_sweep_jobs {

using Sr7265Test::JobEvents;
using Sr7265Test::SimulatedLia;
using Vyr::SR7265;

namespace {

class SweepJobs : public SimulatedLia
{
protected:
    void SetUp() override
    {
        SimulatedLia::SetUp();
        events.Attach(lia);
        Sr7265Test::SetLinearFrequencySweep(Sim());
    }

    /// Steps simulated time by step after each sweep query of the monitor, until the job
    /// has said "ok" or the deadline passes: the monitor sees every step, however slowly
    /// its thread is scheduled.
    bool RunUntilOk(double step)
    {
        std::size_t queries = 0;
        return InstrumentTest::PumpUntil(
            [&] {
                const auto lines = Sim().ReceivedLines();
                const auto seen =
                    static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "SWEEP"));
                if (seen > queries) {
                    queries = seen;
                    Sim().StepTime(step);
                }
                return events.Get(events.status).size() > 1 &&
                       events.Get(events.status).back() == "ok";
            },
            60000);
    }

    JobEvents events;
};

TEST_F(SweepJobs, FrequencySweepReportsProgressThenTheLaw)
{
    lia.oscillator.SetSweep(1);
    ASSERT_TRUE(RunUntilOk(0.1));
    const std::vector<int> progress = events.Get(events.progress);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(0, progress.front());
    EXPECT_EQ(100, progress.back());
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_GE(progress[i], progress[i - 1]);
        EXPECT_LE(progress[i], 100);
    }
    EXPECT_EQ(std::vector<int>{1}, events.Get(events.completions));
    EXPECT_EQ("Sweeping...", events.Get(events.status).front());
    EXPECT_EQ(0, events.Get(events.virtualReferences));
    EXPECT_EQ(0u, lia.JobRequests());
}

TEST_F(SweepJobs, ASeekSweepEnablesTheVirtualReference)
{
    // The amplifier's search has met the reference and locked to it.
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.freqLaw = 2;
        s.virtualReference = true;
    });
    lia.SetFrequencySweepMonitor(true); // the instrument does not sweep: ends at once
    ASSERT_TRUE(RunUntilOk(0.0));
    EXPECT_EQ((std::vector<int>{0, 100}), events.Get(events.progress));
    EXPECT_EQ(std::vector<int>{2}, events.Get(events.completions));
    EXPECT_EQ(std::vector<std::string>{"Virtual reference enabled."}, events.Get(events.log));
    EXPECT_TRUE(events.Until([&] { return events.virtualReferences == 1; }));
}

TEST_F(SweepJobs, ASeekThatFoundNothingOrWhoseEndIsUnreadLocksNothingAndSaysWhy)
{
    using Sim7265 = Vyr::Sim7265::Simulator;
    const struct
    {
        const char* what;
        std::function<void(Sim7265&)> fault;
        int law; // the completion's
        const char* said;
    } cases[] = {
        {"found nothing", [](Sim7265&) {}, 2, "No reference found between 100 and 200 Hz"},
        {"its lock unread", [](Sim7265& sim) { sim.DropReplies("VRLOCK"); }, 2,
         "The seek's end could not be read (no valid reply to \"VRLOCK\"): no virtual "
         "reference is locked"},
        {"its stop unread", [](Sim7265& sim) { sim.GarbleReplies("FSTOP", "#?x"); }, 2,
         "No reference found (the seek's range could not be read)"},
        // Whether it was a seek at all is unknown.
        {"its law unread", [](Sim7265& sim) { sim.GarbleReplies("FSTEP", ""); }, 0,
         "The sweep's law could not be read (no valid reply to \"FSTEP.\"): no virtual "
         "reference is locked"},
    };
    lia.SetTimeout(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.Clear();
        // The instrument has swept to the stop frequency and met no reference.
        Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            s.freqLaw = 2;
            s.oscFrequencyMilli = s.freqStopMilli;
            s.virtualReference = false;
        });
        c.fault(Sim());
        lia.SetFrequencySweepMonitor(true);
        ASSERT_TRUE(events.Until(
            [&] { return !events.progress.empty() && events.progress.back() == 100; }));
        EXPECT_EQ(std::vector<int>{c.law}, events.Get(events.completions));
        EXPECT_EQ(std::vector<std::string>{std::string(c.said) + "."}, events.Get(events.log));
        EXPECT_EQ(c.said, events.Get(events.status).back());
        EXPECT_FALSE(events.StatusSeen("ok"));
        InstrumentTest::PumpFor(50);
        EXPECT_EQ(0, events.Get(events.virtualReferences));
    }
}

// A seek's end line by line: the amplifier's lock, not where its oscillator stopped, tells
// whether the search met a reference; a reference at the stop frequency ends it there too.
class SeekEnd : public Sr7265Test::ScriptedLia
{
};

TEST_F(SeekEnd, IsJudgedByTheLockTheAmplifierReports)
{
    const std::vector<std::string> seekLines = {"FSTART.", "FSTOP.", "SWEEP", "FSTEP.", "VRLOCK"};
    const struct
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> replies; // over the defaults
        std::vector<std::string> lines;
        int law;
        const char* said; // log and status; "" for a lock
    } cases[] = {
        {"locked", {{"VRLOCK", "1\n"}}, seekLines, 2, ""},
        {"found nothing",
         {{"VRLOCK", "0\n"}},
         seekLines,
         2,
         "No reference found between 998 and 1002 Hz"},
        {"its lock garbled",
         {{"VRLOCK", "#?x\n"}},
         seekLines,
         2,
         "The seek's end could not be read (no valid reply to \"VRLOCK\"): no virtual reference "
         "is locked"},
        {"locked, its range unread", {{"FSTOP.", "#?x\n"}, {"VRLOCK", "1\n"}}, seekLines, 2, ""},
        {"found nothing, its range unread",
         {{"FSTOP.", "#?x\n"}, {"VRLOCK", "0\n"}},
         seekLines,
         2,
         "No reference found (the seek's range could not be read)"},
        {"its law garbled",
         {{"FSTEP.", "#?x\n"}},
         {"FSTART.", "FSTOP.", "SWEEP", "FSTEP."},
         0,
         "The sweep's law could not be read (no valid reply to \"FSTEP.\"): no virtual "
         "reference is locked"},
        {"a linear sweep",
         {{"FSTEP.", "0.2,1\n"}},
         {"FSTART.", "FSTOP.", "SWEEP", "FSTEP."},
         1,
         ""},
    };
    JobEvents events;
    events.Attach(lia);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearAnswers();
        // The amplifier's sweep is over; where its oscillator ended is never asked.
        for (const auto& reply :
             std::vector<std::pair<std::string, std::string>>{{"FSTART.", "998.0\n"},
                                                              {"FSTOP.", "1002.0\n"},
                                                              {"SWEEP", "0\n"},
                                                              {"FSTEP.", "0.2,2\n"},
                                                              {"OF.", "1002.0\n"}})
            Answer(reply.first, reply.second);
        for (const auto& reply : c.replies)
            Answer(reply.first, reply.second);
        events.Clear();
        Lines();
        lia.SetFrequencySweepMonitor(true);
        ASSERT_TRUE(events.Until([&] { return events.status.size() == 2; }));
        EXPECT_EQ(c.lines, Lines());
        EXPECT_EQ(std::vector<int>{c.law}, events.Get(events.completions));
        EXPECT_EQ((std::vector<int>{0, 100}), events.Get(events.progress));
        const std::string said = c.said;
        const bool locks = said.empty() && c.law == 2;
        EXPECT_EQ(said.empty() ? "ok" : said, events.Get(events.status).back());
        EXPECT_EQ(locks          ? std::vector<std::string>{"Virtual reference enabled."}
                  : said.empty() ? std::vector<std::string>{}
                                 : std::vector<std::string>{said + "."},
                  events.Get(events.log));
        EXPECT_EQ(locks ? 1 : 0, events.Get(events.virtualReferences));
    }
}

TEST_F(SweepJobs, AnAmplitudeSweepReportsTheLawAndNothingOfTheVirtualReference)
{
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.freqLaw = 2;
        s.ampStartMicro = 100000;
        s.ampStopMicro = 500000;
        s.ampStepMicro = 100000;
    });
    const auto received = [&](const char* line) {
        const auto lines = Sim().ReceivedLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    lia.oscillator.SetSweep(2);
    // Time stands still until the amplitude monitor has read its progress once, however
    // slowly its thread is scheduled.
    ASSERT_TRUE(events.Until([&] { return received("OA.") && received("ASTART."); }));
    ASSERT_TRUE(RunUntilOk(0.05));
    EXPECT_EQ(std::vector<int>{2}, events.Get(events.completions));
    EXPECT_TRUE(events.Get(events.log).empty());
    InstrumentTest::PumpFor(50);
    EXPECT_EQ(0, events.Get(events.virtualReferences));
}

TEST_F(SweepJobs, CancellingEndsTheJobWithoutCompletionOrOk)
{
    lia.oscillator.SetSweep(1);
    ASSERT_TRUE(events.Until([&] { return events.progress.size() >= 2; }));
    lia.oscillator.SetSweep(0);
    EXPECT_EQ(0u, lia.JobRequests());
    InstrumentTest::PumpFor(300);
    EXPECT_TRUE(events.Get(events.completions).empty());
    EXPECT_FALSE(events.Get(events.status).back() == "ok");
    lia.SetFrequencySweepMonitor(true);
    lia.SetFrequencySweepMonitor(false); // the monitor switched off cancels as well
    EXPECT_EQ(0u, lia.JobRequests());
}

TEST_F(SweepJobs, AnUnansweredSweepQueryIsAFailureNotACompletion)
{
    lia.SetTimeout(300);
    Sim().DropReplies("SWEEP");
    lia.SetFrequencySweepMonitor(true);
    ASSERT_TRUE(events.Until([&] { return !events.log.empty(); }));
    EXPECT_EQ("Sweep monitor stopped: no valid reply to \"SWEEP\"", events.Get(events.log).back());
    InstrumentTest::PumpFor(100);
    EXPECT_TRUE(events.Get(events.completions).empty());
    EXPECT_FALSE(events.StatusSeen("ok"));
    EXPECT_EQ(std::vector<int>{0}, events.Get(events.progress));
}

/// An amplifier that goes while the monitor waits for its "SWEEP" reply: the loss is
/// said, as the poll would say it (the window polls nothing while a sweep runs).
struct GoneCase
{
    const char* name;
    bool closes; // else it falls silent: no reply, no serial poll answered
    const char* loss;
};

class SweepMonitorGoing : public SweepJobs, public ::testing::WithParamInterface<GoneCase>
{
};

TEST_P(SweepMonitorGoing, IsReportedAsALoss)
{
    const GoneCase& c = GetParam();
    // A read waiting for the held reply ends only when the connection goes; a silent
    // amplifier's reads each wait out the time-out.
    lia.SetTimeout(c.closes ? 60000 : 500);
    Sim().HoldReplies("SWEEP");
    lia.SetFrequencySweepMonitor(true);
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] { return server.WaitForHeldReplies(1, 0); }));
    if (c.closes) {
        server.Transport().ShutHislipSynchronousChannels();
    } else {
        server.Transport().WithholdStatus(true);
        server.Transport().WithholdReplies(true);
    }
    ASSERT_TRUE(events.Until([&] { return events.losses.size() == 1; }, 60000));
    EXPECT_EQ(std::vector<std::string>{c.loss}, events.Get(events.losses));
    EXPECT_EQ("Sweep monitor stopped: no valid reply to \"SWEEP\"", events.Get(events.log).back());
    EXPECT_TRUE(events.Get(events.completions).empty());
    EXPECT_FALSE(events.StatusSeen("ok"));
    server.Transport().WithholdStatus(false);
}

const GoneCase goneCases[] = {
    {"Closes", true, "Connection to the instrument lost"},
    {"FallsSilent", false, "The instrument did not answer 3 status reads in a row"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SweepMonitorGoing, ::testing::ValuesIn(goneCases),
                         [](const ::testing::TestParamInfo<GoneCase>& info) {
                             return std::string(info.param.name);
                         });

struct Percent : SR7265
{
    using SR7265::SweepPercent;
};

TEST(SweepPercent, AZeroSpanGivesZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct
    {
        float value, start, stop;
        int percent;
    } cases[] = {{150, 100, 200, 50},  {100, 100, 200, 0},  {200, 100, 200, 100},
                 {300, 100, 200, 200}, {50, 100, 200, -50}, {100, 100, 100, 0},
                 {5, 7, 7, 0},         {nan, 0, 1, 0},      {1e10f, 0, 1, 1000000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.percent, Percent::SweepPercent(c.value, c.start, c.stop));
    }
}

} // namespace

} // namespace test_sweep_jobs
