// Slow automatic commands: queued first in, first out (the newest of a mnemonic kept),
// sent by the support thread's interrogation job under the I/O lock and followed by a
// bounded wait for the command-done bit, over HiSLIP and over the serial port; a
// reference-mode change finishes before later channel commands go out, also during a
// configuration load, keeps its requested mode while it is pending, is not held up by a
// command that hangs before it, and does not hold a channel command for long.
#include "Sr7265TestSupport.h"

#include "framework/core/Exception.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace test_slow_commands {

using Sr7265Test::EitherTransport;
using Sr7265Test::InMode;
using Sr7265Test::JobEvents;
using Sr7265Test::Rows;
using Sr7265Test::SimulatedLia;
using Sr7265Test::WaitForReceived;
using TestSupport::Do;
using Vyr::SR7265;

namespace {

class SlowCommands : public SimulatedLia
{
protected:
    void SetUp() override
    {
        SimulatedLia::SetUp();
        events.Attach(lia);
    }

    /// Lets the instrument finish: the real status byte again, and time for the command.
    void Finish()
    {
        Sim().SetStuckStatus(-1);
        Sim().StepTime(10.0);
    }

    JobEvents events;
};

// Each stores its line for the support thread, which sends it and waits for done.
const Rows slowRows = {
    {"auto ac gain", Do([](auto& l) { l.input.SetAutoAcGain(true); }), {"AUTOMATIC 1"}},
    {"auto ac gain off", Do([](auto& l) { l.input.SetAutoAcGain(false); }), {"AUTOMATIC 0"}},
    {"auto measure", Do([](auto& l) { l.input.AutoMeasure(); }), {"ASM"}},
    {"auto sensitivity single", Do([](auto& l) { l.input.AutoSensitivity(1); }), {"AS"}},
    {"auto sensitivity dual",
     Do([](auto& l) { l.input.AutoSensitivity(1); }),
     {"AS2"},
     {},
     InMode(1)},
    {"auto phase dual", Do([](auto& l) { l.reference.AutoPhase(0); }), {"AQN1"}, {}, InMode(2)},
    {"auto phase single", Do([](auto& l) { l.reference.AutoPhase(1); }), {"AQN"}},
    {"auto offset single", Do([](auto& l) { l.output.AutoOffset(0); }), {"AXO"}},
    {"auto offset dual", Do([](auto& l) { l.output.AutoOffset(1); }), {"AXO2"}, {}, InMode(1)},
};

TEST_F(SlowCommands, AreSentByTheSupportThreadWhichThenWaitsForDone)
{
    TestSupport::HeldWork interrogation;
    interrogation.hold = [&] {
        events.Clear();
        Sim().SetStuckStatus(0); // not done until the test says so
    };
    interrogation.waiting = [&] {
        return (lia.JobRequests() & SR7265::InterrogateRequest) &&
               events.Get(events.interrogationsDone) == 0;
    };
    interrogation.release = [&] { Finish(); };
    interrogation.done = [&] {
        const auto status = events.Get(events.status);
        const auto progress = events.Get(events.progress);
        return events.Get(events.interrogationsDone) == 1 && !status.empty() &&
               status.back() == "ok" && !progress.empty() && progress.back() == 100 &&
               lia.PendingCommands().empty();
    };
    bench.BeforeEach(InMode(0));
    bench.RunHeld(slowRows, interrogation);
}

class SlowCommandsOver : public EitherTransport
{
protected:
    void SetUp() override
    {
        EitherTransport::SetUp();
        events.Attach(lia);
    }

    JobEvents events;
};

TEST_P(SlowCommandsOver, ASlowCommandEndsAtDoneAndTheStateReadFollows)
{
    // A serial port has no serial poll: without the status query the done bit never shows.
    Sim().SetStuckStatus(0);
    lia.input.AutoSensitivity(0);
    ASSERT_TRUE(WaitForReceived(Sim(), "AS"));
    InstrumentTest::PumpFor(300);
    EXPECT_EQ(0, events.Get(events.interrogationsDone));
    Sim().SetStuckStatus(-1);
    Sim().StepTime(10.0);
    EXPECT_TRUE(events.Until([&] { return events.interrogationsDone == 1; }, 60000));
    EXPECT_EQ(std::vector<std::string>{"AS"}, CommandLines());
    const auto lines = Sim().ReceivedLines();
    EXPECT_EQ(serial, std::count(lines.begin(), lines.end(), "ST") > 0);
    // The open's read-back: an empty interrogation, done at once.
    lia.Interrogate("");
    EXPECT_TRUE(events.Until([&] { return events.interrogationsDone == 2; }, 60000));
    // The job has ended, and its "ok" is in.
    EXPECT_TRUE(
        events.Until([&] { return lia.JobRequests() == 0 && events.status.back() == "ok"; }));
    // The status check reads the same byte. The last byte seen is the process's: another
    // test run before this one in the same process may have left this very byte.
    SR7265::lastStatusByte.store(-1);
    Sim().SetStuckStatus(0x08);
    EXPECT_EQ(SR7265::StatusRead::Read, lia.CheckStatus());
    EXPECT_TRUE(events.Until([&] { return events.status.back() == "Reference unlock"; }));
}

INSTANTIATE_TEST_SUITE_P(, SlowCommandsOver, ::testing::Bool(), Sr7265Test::TransportName);

TEST_F(SlowCommands, QueueIsFirstInFirstOutKeepingTheNewestOfAMnemonic)
{
    Sim().SetStuckStatus(0);
    lia.input.AutoMeasure();
    ASSERT_TRUE(WaitForReceived(Sim(), "ASM"));
    // Queued while the job waits for "ASM": nothing of it is lost.
    lia.input.AutoSensitivity(0);
    lia.input.SetAutoAcGain(true);
    lia.reference.AutoPhase(0);
    lia.input.SetAutoAcGain(false);
    EXPECT_EQ((std::vector<std::string>{"AS", "AQN", "AUTOMATIC 0"}), lia.PendingCommands());
    EXPECT_EQ("AUTOMATIC 0", lia.PendingCommand());
    Sim().SetStuckStatus(-1);
    EXPECT_TRUE(InstrumentTest::PumpUntil(
        [&] {
            Sim().StepTime(5.0);
            return events.Get(events.interrogationsDone) >= 1 && lia.PendingCommands().empty() &&
                   lia.JobRequests() == 0;
        },
        60000));
    EXPECT_EQ((std::vector<std::string>{"ASM", "AS", "AQN", "AUTOMATIC 0"}), Sim().ReceivedLines());
}

TEST_F(SlowCommands, AReferenceModeChangeFinishesBeforeALaterChannelCommand)
{
    Sim().SetStuckStatus(0);
    std::thread instrument([&] {
        // The change is under way; it ends a while later.
        WaitForReceived(Sim(), "REFMODE 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Finish();
    });
    lia.reference.SetReferenceMode(1);
    EXPECT_EQ(1, lia.referenceMode.load()); // cached at once
    lia.filters.SetTimeConstant(1, 5);      // waits for the change
    instrument.join();
    ASSERT_TRUE(server.WaitForLines(handled + 2, 10000));
    EXPECT_EQ((std::vector<std::string>{"REFMODE 1", "TC2 5"}), Sim().ReceivedLines());
    EXPECT_EQ(5, Sim().GetSettings().channel[1].timeConstant); // taken: the digit was right
    EXPECT_EQ(0, Sim().StatusByte() & Vyr::Sim7265::kInvalidCommand);
}

TEST_F(SlowCommands, AQueuedModeChangeKeepsItsModeWhileTheAmplifierStillReportsTheOld)
{
    Sr7265Test::SetLinearFrequencySweep(Sim());
    lia.oscillator.SetSweep(1); // the support thread follows the sweep: the change must wait
    ASSERT_TRUE(events.Until([&] { return events.StatusSeen("Sweeping..."); }));
    lia.reference.SetReferenceMode(1);
    EXPECT_EQ(1, lia.reference.GetReferenceMode()); // asked: the amplifier still says 0
    EXPECT_EQ(1, lia.referenceMode.load());
    EXPECT_FALSE(lia.output.GetFastMode()); // a dual mode: not asked
    // A channel command cannot go before the change, which waits behind the sweep.
    EXPECT_THROW(lia.reference.GetHarmonic(0), Vyr::Exception);
    ASSERT_TRUE(InstrumentTest::PumpUntil(
        [&] {
            Sim().StepTime(0.05);
            return !lia.ReferenceModeChanging() && Sim().GetSettings().referenceMode == 1;
        },
        60000));
    lia.filters.SetTimeConstant(1, 5);
    ASSERT_TRUE(WaitForReceived(Sim(), "TC2 5"));
    const auto lines = Sim().ReceivedLines();
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("REFMODE"), at("REFMODE 1"));
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "TC 5"));
    EXPECT_EQ(5, Sim().GetSettings().channel[1].timeConstant);
}

TEST_F(SlowCommands, AModeChangeQueuedBehindAHungCommandStillGoes)
{
    lia.SetCommandDoneTimeout(1000);
    Sim().SetNeverFinish("AS");
    lia.input.AutoSensitivity(0);
    ASSERT_TRUE(WaitForReceived(Sim(), "AS"));
    lia.reference.SetReferenceMode(1);
    ASSERT_TRUE(events.Until([&] {
        return std::count(events.log.begin(), events.log.end(),
                          "\"AS\" did not report done within 1000 ms") == 1;
    }));
    ASSERT_TRUE(WaitForReceived(Sim(), "REFMODE 1"));
    Sim().SetNeverFinish("AS", false);
    ASSERT_TRUE(InstrumentTest::PumpUntil(
        [&] {
            Sim().StepTime(1.0);
            return !lia.ReferenceModeChanging() && lia.JobRequests() == 0 &&
                   Sim().GetSettings().referenceMode == 1;
        },
        60000));
    lia.filters.SetTimeConstant(1, 5); // built for the mode the amplifier now has
    ASSERT_TRUE(WaitForReceived(Sim(), "TC2 5"));
    EXPECT_EQ(5, Sim().GetSettings().channel[1].timeConstant);
}

TEST_F(SlowCommands, AChannelCommandDuringAHungModeChangeIsRefusedSoonAndNotSent)
{
    Sim().SetNeverFinish("REFMODE");
    lia.reference.SetReferenceMode(1);
    ASSERT_TRUE(WaitForReceived(Sim(), "REFMODE 1"));
    const long long start = InstrumentTest::NowMs();
    try {
        lia.filters.SetTimeConstant(1, 5);
        ADD_FAILURE() << "sent during the change";
    } catch (const Vyr::Exception& e) {
        EXPECT_EQ(std::string("\"TC\" for channel 2 not sent: the reference-mode change has "
                              "not finished"),
                  e.what());
    }
    // Refused after the short wait, not after the done time-out.
    EXPECT_LT(InstrumentTest::NowMs() - start, SR7265::DefaultCommandDoneTimeoutMs / 2);
    EXPECT_TRUE(lia.ReferenceModeChanging());
    lia.CancelSupportJobs(); // the wait for done ends and frees the I/O lock
    lia.Send("MSK 0");
    ASSERT_TRUE(WaitForReceived(Sim(), "MSK 0"));
    EXPECT_EQ((std::vector<std::string>{"REFMODE 1", "MSK 0"}), Sim().ReceivedLines());
}

TEST_F(SlowCommands, AConfigurationLoadSendsTheReferenceModeBeforeItsChannelCommands)
{
    struct Loader
    {
        SR7265* lia;
        void OnLoad(const Plexcast::NotifyEvent&)
        {
            lia->reference.SetReferenceMode(2);
            lia->filters.SetTimeConstant(1, 7);
            lia->input.AutoSensitivity(1);
            lia->input.SetSensitivity(1, 20);
        }
    } loader{&lia};
    lia.loadConfigurationOutput.Connect(&loader, &Loader::OnLoad);
    Sim().SetStuckStatus(0);
    std::thread instrument([&] {
        WaitForReceived(Sim(), "REFMODE 2");
        Finish();
        WaitForReceived(Sim(), "AS2");
        Sim().StepTime(10.0);
    });
    lia.LoadConfiguration();
    EXPECT_TRUE(events.Until([&] { return events.interrogationsDone == 1; }, 60000));
    instrument.join();
    EXPECT_EQ((std::vector<std::string>{"REFMODE 2", "TC2 7", "SEN2 21", "AS2"}),
              Sim().ReceivedLines());
    const auto settings = Sim().GetSettings();
    EXPECT_EQ(2, settings.referenceMode);
    EXPECT_EQ(7, settings.channel[1].timeConstant);
    EXPECT_TRUE(events.StatusSeen("Loading configuration..."));
}

TEST_F(SlowCommands, TheWaitForDoneIsBoundedAndReleasesTheLock)
{
    lia.SetCommandDoneTimeout(1200);
    EXPECT_EQ(1200, lia.GetCommandDoneTimeout());
    Sim().SetStuckStatus(0); // never done
    lia.input.AutoSensitivity(0);
    ASSERT_TRUE(events.Until([&] { return !events.log.empty(); }, 60000));
    EXPECT_EQ("\"AS\" did not report done within 1200 ms", events.Get(events.log).back());
    EXPECT_TRUE(
        events.Until([&] { return !events.progress.empty() && events.progress.back() == 100; }));
    const std::vector<int> progress = events.Get(events.progress);
    // 0, 4, 8, ... while waiting (as many as the time allowed), never 100 before the end.
    ASSERT_GE(progress.size(), 2u);
    for (std::size_t i = 0; i + 1 < progress.size(); ++i)
        EXPECT_EQ(int(4 * i), progress[i]);
    EXPECT_EQ(0, events.Get(events.interrogationsDone));
    EXPECT_FALSE(events.StatusSeen("ok"));
    // The lock is free again: a query goes through at once.
    Sim().SetStuckStatus(-1);
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].timeConstant = 9; });
    EXPECT_EQ(9, lia.filters.GetTimeConstant(0));
}

TEST_F(SlowCommands, IntermediateProgressStopsBelowAHundred)
{
    // Far more checks than are read here, however slowly the machine runs them.
    lia.SetCommandDoneTimeout(600000);
    Sim().SetStuckStatus(0);
    lia.Interrogate("");
    ASSERT_TRUE(events.Until([&] { return events.progress.size() >= 28; }, 60000));
    const std::vector<int> progress = events.Get(events.progress);
    EXPECT_EQ(96, progress[24]);
    EXPECT_EQ(99, progress[25]);
    EXPECT_EQ(99, progress[27]);
    lia.CancelSupportJobs();
}

TEST_F(SlowCommands, AnEmptyInterrogationSendsNothingAndEndsAtOnceWhenDone)
{
    lia.Interrogate("");
    EXPECT_TRUE(
        events.Until([&] { return events.interrogationsDone == 1 && events.StatusSeen("ok"); }));
    EXPECT_EQ(std::vector<int>{100}, events.Get(events.progress));
    EXPECT_EQ((std::vector<std::string>{"Interrogating LIA...", "ok"}), events.Get(events.status));
    EXPECT_TRUE(Sim().ReceivedLines().empty());
}

TEST_F(SlowCommands, CancellingEndsTheWaitWithoutDoneOrOk)
{
    Sim().SetStuckStatus(0);
    lia.input.AutoMeasure();
    ASSERT_TRUE(WaitForReceived(Sim(), "ASM"));
    const long long start = InstrumentTest::NowMs();
    lia.CancelSupportJobs();
    // The wait honours the cancel, far below the cancel's ceiling of 5 s.
    EXPECT_LT(InstrumentTest::NowMs() - start, 2500);
    EXPECT_EQ(0u, lia.JobRequests());
    InstrumentTest::PumpFor(300);
    EXPECT_EQ(0, events.Get(events.interrogationsDone));
    EXPECT_FALSE(events.StatusSeen("ok"));
}

TEST_F(SlowCommands, ATextWithALineBreakIsRefused)
{
    lia.Interrogate("ASM\nADF 1");
    lia.Interrogate("AS\r");
    EXPECT_TRUE(lia.PendingCommands().empty());
    EXPECT_EQ(0u, lia.JobRequests());
    EXPECT_TRUE(events.Until([&] { return events.log.size() == 2; }));
    EXPECT_TRUE(Sim().ReceivedLines().empty());
}

} // namespace

} // namespace test_slow_commands
