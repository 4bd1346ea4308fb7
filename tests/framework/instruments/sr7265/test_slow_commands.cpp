// Slow automatic commands go to the pending-command slot and request the interrogation
// job instead of being sent; sweep and take-data commands send their line and then set
// or clear the job requests of the worker threads.
#include "Sr7265TestSupport.h"

#include <functional>

using Sr7265Test::SimulatedLia;
using Vyr::SR7265;

namespace {

class SlowCommands : public SimulatedLia
{
protected:
    /// The lines sent since the last call: a marker line is sent and waited for.
    std::vector<std::string> SentBeforeMarker()
    {
        lia.frontPanel.SetRemoteMode(false);
        std::vector<std::string> lines;
        for (int i = 0; i < 20; ++i) {
            lines = Sim().ReceivedLines();
            if (!lines.empty() && lines.back() == "REMOTE 0")
                break;
            InstrumentTest::PumpFor(20);
        }
        Sim().ClearLog();
        handled = server.LinesHandled();
        EXPECT_FALSE(lines.empty());
        if (!lines.empty())
            lines.pop_back();
        return lines;
    }
};

struct SlowCase
{
    const char* name;
    int referenceMode;
    std::function<void(SR7265&)> operation;
    const char* pending;
};

const SlowCase slowCases[] = {
    {"auto ac gain", 0, [](SR7265& l) { l.input.SetAutoAcGain(true); }, "AUTOMATIC 1"},
    {"auto ac gain off", 2, [](SR7265& l) { l.SetAutoAcGain(false); }, "AUTOMATIC 0"},
    {"auto measure", 0, [](SR7265& l) { l.AutoMeasure(); }, "ASM"},
    {"auto sensitivity single", 0, [](SR7265& l) { l.input.AutoSensitivity(1); }, "AS"},
    {"auto sensitivity dual", 1, [](SR7265& l) { l.AutoSensitivity(1); }, "AS2"},
    {"auto phase dual", 2, [](SR7265& l) { l.reference.AutoPhase(0); }, "AQN1"},
    {"auto phase single", 0, [](SR7265& l) { l.AutoPhase(1); }, "AQN"},
    {"auto offset single", 0, [](SR7265& l) { l.output.AutoOffset(0); }, "AXO"},
    {"auto offset dual", 1, [](SR7265& l) { l.AutoOffset(1); }, "AXO2"},
};

TEST_F(SlowCommands, AreQueuedForTheInterrogationJobNotSent)
{
    for (const auto& c : slowCases) {
        SCOPED_TRACE(c.name);
        lia.CancelSupportJobs();
        lia.referenceMode = c.referenceMode;
        c.operation(lia);
        EXPECT_EQ(c.pending, lia.PendingCommand());
        EXPECT_EQ(unsigned(SR7265::InterrogateRequest), lia.JobRequests());
        EXPECT_TRUE(SentBeforeMarker().empty());
    }
}

TEST_F(SlowCommands, ReferenceModeIsCachedBeforeTheInstrumentHasIt)
{
    lia.SetReferenceMode(2);
    EXPECT_EQ(2, lia.referenceMode.load());
    EXPECT_EQ("REFMODE 2", lia.PendingCommand());
    lia.SetTimeConstant(1, 10);
    EXPECT_EQ((std::vector<std::string>{"TC2 10"}), SentBeforeMarker());
    EXPECT_EQ(0, Sim().GetSettings().referenceMode);

    lia.reference.SetReferenceMode(0);
    lia.filters.SetTimeConstant(1, 5);
    EXPECT_EQ((std::vector<std::string>{"TC 5"}), SentBeforeMarker());
}

TEST_F(SlowCommands, TheLastOfSeveralWins)
{
    lia.AutoMeasure();
    lia.AutoSensitivity(0);
    EXPECT_EQ("AS", lia.PendingCommand());
    lia.Interrogate("");
    EXPECT_EQ("", lia.PendingCommand());
    EXPECT_EQ(unsigned(SR7265::InterrogateRequest), lia.JobRequests());
}

TEST_F(SlowCommands, ATextWithALineBreakIsRefused)
{
    std::vector<std::string> log;
    struct
    {
        std::vector<std::string>* log;
        void On(const Vyr::ProcessStatusEvent& e) { log->push_back(e.text); }
    } listener{&log};
    lia.logOutput.Connect(&listener, &decltype(listener)::On);
    lia.AutoMeasure();
    lia.CancelSupportJobs();
    lia.Interrogate("ASM\nADF 1");
    lia.Interrogate("AS\r");
    EXPECT_EQ("ASM", lia.PendingCommand());
    EXPECT_EQ(0u, lia.JobRequests());
    EXPECT_EQ(2u, log.size());
}

TEST_F(SlowCommands, SweepCommandsSendThenStartOrCancelTheSweepJobs)
{
    lia.AutoMeasure();
    lia.oscillator.SetSweep(3);
    EXPECT_EQ("SWEEP 3", Line());
    EXPECT_EQ(unsigned(SR7265::InterrogateRequest | SR7265::FrequencySweepRequest),
              lia.JobRequests());
    lia.SetSweep(2);
    EXPECT_EQ("SWEEP 2", Line());
    EXPECT_TRUE(lia.JobRequests() & SR7265::AmplitudeSweepRequest);
    lia.SetPolling(true);
    lia.SetSweep(0); // cancels every support job, the waiting interrogation included
    EXPECT_EQ("SWEEP 0", Line());
    EXPECT_EQ(unsigned(SR7265::PollRequest), lia.JobRequests());
    lia.SetSweep(1);
    EXPECT_EQ("SWEEP 1", Line());
    EXPECT_TRUE(lia.JobRequests() & SR7265::FrequencySweepRequest);
    lia.oscillator.MonitorSweep(false);
    EXPECT_EQ(unsigned(SR7265::PollRequest), lia.JobRequests());
    lia.oscillator.MonitorSweep(true);
    EXPECT_TRUE(lia.JobRequests() & SR7265::FrequencySweepRequest);
    EXPECT_TRUE(SentBeforeMarker().empty());
    lia.SetSweep(7);
    EXPECT_EQ("SWEEP 7", Line());
    EXPECT_EQ(unsigned(SR7265::PollRequest | SR7265::FrequencySweepRequest), lia.JobRequests());
    lia.StopThreads();
    EXPECT_EQ(0u, lia.JobRequests());
}

TEST_F(SlowCommands, TakeDataStartsTheCaptureAndHaltEndsIt)
{
    struct
    {
        const char* line;
        std::function<void(SR7265&)> operation;
        bool capturing;
    } cases[] = {{"TD", [](SR7265& l) { l.TakeData(); }, true},
                 {"HC", [](SR7265& l) { l.HaltCurves(); }, false},
                 {"TDT 1", [](SR7265& l) { l.TakeDataTriggered(true); }, true},
                 {"HC", [](SR7265& l) { l.curveBuffer.HaltCurves(); }, false},
                 {"TDT 0", [](SR7265& l) { l.curveBuffer.TakeDataTriggered(false); }, true},
                 {"HC", [](SR7265& l) { l.HaltCurves(); }, false},
                 {"TDC", [](SR7265& l) { l.TakeDataContinuous(); }, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        c.operation(lia);
        EXPECT_EQ(c.line, Line());
        EXPECT_EQ(c.capturing, (lia.JobRequests() & SR7265::CaptureRequest) != 0);
    }
}

TEST(SlowCommandsClosed, TakeDataOnAClosedSessionStillRequestsTheCapture)
{
    SR7265 lia;
    lia.TakeDataTriggered(true);
    EXPECT_EQ(unsigned(SR7265::CaptureRequest), lia.JobRequests());
}

} // namespace
