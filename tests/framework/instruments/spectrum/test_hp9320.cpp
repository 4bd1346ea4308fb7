// The N9320B driver's poll: the status byte every 200 ms on the timer thread, the end of
// a sweep taken only with bit 0x20, the timer on and "*OPC?" answering 1; service
// requests ignored; and callers on other threads sharing the session with the poll.
#include "SpectrumTestSupport.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <thread>

namespace test_hp9320 {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;

namespace {

struct PollTest : ::testing::Test
{
    PollTest()
        : sa("N9320B", 461), driver(OpenOn<Vyr::HP9320>(sa.instrument, "N9320B")),
          check(sa.instrument, [this](const std::string& q) { return driver->Query(q); })
    {
        driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    }

    TraceListener listener;
    ScriptedAnalyser sa;
    std::unique_ptr<Vyr::HP9320> driver;
    TestSupport::ExchangeCheck check;
};

TEST_F(PollTest, AServiceRequestChangesNothing)
{
    EXPECT_FALSE(driver->serviceRequestOutput.IsConnected());
    sa.instrument.On("*OPC"); // the sweep does not end by itself
    driver->AcquireTrace(0, 1);
    check.Mark();
    const std::uint64_t from = sa.instrument.Transport().LogPosition();
    sa.instrument.RequestService(0x40);
    ASSERT_TRUE(PumpUntil([&] { return StatusReadsSince(sa.instrument, from) >= 2; }, 20000));
    EXPECT_TRUE(check.Received({})); // only the polls' status reads
    EXPECT_TRUE(driver->IsAcquiring());
    EXPECT_TRUE(listener.traces.empty());
    // The sweep ends: the poll, not the request, completes it.
    sa.instrument.Forget("*OPC");
    sa.instrument.SetEventStatus(0x01);
    ASSERT_TRUE(listener.WaitFor(1));
    EXPECT_EQ(Traces(0, 1, 461), listener.traces[0]);
}

TEST_F(PollTest, ATickWhoseOperationCompleteQueryAnswersNoTriesAgainAtTheNext)
{
    // The sweep start's "*OPC?", then two ticks that see bit 0x20 but hear 0.
    sa.instrument.On("*OPC?", Answers::InTurn({"1", "0", "0", "1"}));
    const std::uint64_t from = sa.instrument.Transport().LogPosition();
    driver->AcquireTrace(0, 1);
    EXPECT_TRUE(check.Received(
        Join({{":INITiate:CONTinuous OFF", Start + "?", Stop + "?", Stop + " 2e+09"},
              N9320.start,
              {"*OPC?", "*OPC?"},
              N9320.end,
              {":TRACe? TRACE1", Start + " 1e+09", Stop + " 2e+09", ":INITiate:CONTinuous ON"}})));
    ASSERT_TRUE(listener.WaitFor(1));
    EXPECT_GE(StatusReadsSince(sa.instrument, from), 3u);
    EXPECT_FALSE(driver->IsPolling());
}

TEST_F(PollTest, ATickWhileTheTimerIsOffDoesNothingEvenWithBit0x20)
{
    driver->AcquireTrace(0, 1);
    ASSERT_TRUE(listener.WaitFor(1));
    ASSERT_FALSE(driver->IsPolling());
    sa.instrument.SetEventStatus(0x01); // Operation Complete, enabled: bit 0x20 is set
    check.Mark();
    driver->OnPollTimer(Plexcast::NotifyEvent());
    EXPECT_TRUE(check.Logged({"stb 32"})); // the status byte read, nothing more
    EXPECT_EQ(1u, listener.traces.size());
}

// Every exchange is one locked step: a caller's command and its separately read reply
// (the sweep mode) and the poll's status read, query and trace never meet.
TEST_F(PollTest, CallersOnAnotherThreadShareTheSessionWithThePoll)
{
    sa.instrument.On(":UNIT:POW?", "DBMV");
    // The sweep mode reads 0 throughout, so a reply of another exchange ("1" of "*OPC?",
    // a trace value) would read as continuous.
    sa.instrument.On(":INITiate:CONTinuous?", "0");
    sa.instrument.SetOperation(":INIT:IMM", Vyr::Loopback::Operation::Lasting(150));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, exchanges{0};
    std::thread caller([&] {
        while (!stop.load()) {
            wrong += driver->IsContinuous();
            wrong += driver->GetPowerUnit() != Vyr::VisaSpectrumBase::PowerDbmv;
            exchanges += 2;
        }
    });
    driver->AcquireTrace(1, 4);
    const bool done = listener.WaitFor(1, 60000);
    stop = true;
    caller.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(exchanges.load(), 0);
    EXPECT_EQ(Traces(0, 4, 461), listener.traces[0]);
    const std::vector<std::string> traces = {"2", "2", "2", "2"};
    EXPECT_EQ(traces, sa.QueriedTraces());
}

} // namespace

} // namespace test_hp9320
