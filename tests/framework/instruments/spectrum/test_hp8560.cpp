// The HP 8560 driver against the scripted instrument in its mnemonic mode ("RQS n;" is the
// request mask and the end of a sweep sets status bit value 4): every command line (the
// shared rows with its texts, its own rows, what it lacks), the acquisition with its own
// sweep start and request mask, and requests out of turn.
#include "SpectrumFamilies.h"

namespace test_hp8560 {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using TestSupport::Do;
using TestSupport::DriverBench;
using TestSupport::DriverCase;
using TestSupport::Get;

namespace {

using D = Vyr::HP8560;

/// The HP 8560's own rows, beside the shared ones (SpectrumCommands.h).
std::vector<DriverCase> OwnCases(D& d)
{
    return {
        {"attenuation read as an integer",
         Get([&] { return d.GetAttenuation(); }),
         {{"AT?", "20"}},
         20.0},
        {"averaging off, one line", Do([&] { d.SetAveraging(0); }), {{"VAVG OFF;"}}},
        {"averaging 10", Do([&] { d.SetAveraging(10); }), {{"VAVG 10;"}}},
        {"averaging -3", Do([&] { d.SetAveraging(-3); }), {{"VAVG -3;"}}},
        {"average count",
         Get([&] { return double(d.GetAverageCount()); }),
         {{"VAVG?", "16"}},
         16.0},
        {"average count, hexadecimal",
         Get([&] { return double(d.GetAverageCount()); }),
         {{"VAVG?", "0x10"}},
         16.0},
        {"sweep time 50 ms in seconds", Do([&] { d.SetSweepTime(0.05); }), {{"ST 0.05S;"}}},
        {"sweep time read in seconds",
         Get([&] { return d.GetSweepTime(); }),
         {{"ST?", "0.05"}},
         0.05},
        {"preset", Do([&] { d.PresetStatus(); }), {{"IP;"}}},
        {"log scale, two blanks", Do([&] { d.SetLogScale(10); }), {{"LG  10;"}}},
        {"linear scale", Do([&] { d.SetLogScale(0); }), {{"LN;"}}},
        {"log scale read", Get([&] { return double(d.GetLogScale()); }), {{"LG?", "5"}}, 5.0},
        {"peak search, no ';'", Do([&] { d.PeakSearch(); }), {{"MKPK"}}},
        {"trace index 0 reads trace A",
         Get([&] { return d.ReadTrace(0).at(1); }),
         {{"TRA?", "-1,-25"}},
         -25.0},
        {"trace index 1 reads trace B",
         Get([&] { return double(d.ReadTrace(1).size()); }),
         {{"TRB?", "1,2,3"}},
         3.0},
        {"trace index 2 reads trace B",
         Get([&] { return double(d.ReadTrace(2).size()); }),
         {{"TRB?", "1,2"}},
         2.0},
    };
}

TEST(HP8560, SendsEachLineExactly)
{
    ScriptedInstrument sa;
    sa.UseRequestMask("RQS", 0x04);
    DriverBench<D> bench(sa, "HP8562E");
    bench.AcceptCommands();
    bench.Run(CommandRows(HP8560Commands()));
    bench.Run(OwnCases(bench.driver));
    // Nothing sent for these.
    bench.Run(NoPreampRows());
    bench.Run(InterfaceDefaultRows());
}

const Dialect& Mnemonic = HP8562EFamily().lines;

struct Analyser : ScriptedAnalyser
{
    Analyser() : ScriptedAnalyser("HP8562E", 601, "TR([AB])\\?", {"FA", "FB", ""})
    {
        instrument.UseRequestMask("RQS", 0x04);
        instrument.On("SNGLS;");
        instrument.On("CONTS;");
        instrument.On("TDF P;");
    }
};

struct Rig
{
    Rig()
        : driver(OpenOn<D>(sa.instrument, "HP8562E")),
          check(sa.instrument, [this](const std::string& q) { return driver->Query(q); })
    {
        driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    }
    TraceListener listener;
    Analyser sa;
    std::unique_ptr<D> driver;
    TestSupport::ExchangeCheck check;
};

TEST(HP8560, AcquiresEachSegmentByItsRequestMask)
{
    const Segment full{"1e+09", "2e+09"};
    const struct
    {
        const char* name;
        int trace;
        std::uint64_t segments;
        Lines lines;
        int sweeps;
        const char* queried;
    } cases[] = {
        {"0 segments: no stop sent", 0, 0, DialectAcquisition(Mnemonic, 0, "", {}, full), 1, "A"},
        {"1 segment: no stop sent", 1, 1, DialectAcquisition(Mnemonic, 1, "", {}, full), 1, "B"},
        {"4 segments of 250 MHz", 0, 4,
         DialectAcquisition(
             Mnemonic, 0, "1.25e+09",
             {{"1.25e+09", "1.5e+09"}, {"1.5e+09", "1.75e+09"}, {"1.75e+09", "2e+09"}}, full),
         4, "A"},
        {"2 segments of trace index 2", 2, 2,
         DialectAcquisition(Mnemonic, 2, "1.5e+09", {{"1.5e+09", "2e+09"}}, full), 2, "B"},
    };
    Rig s;
    std::vector<std::string> lastAtEvent;
    s.listener.onTrace = [&] { lastAtEvent.push_back(s.driver->GetLastCommand()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.check.Mark();
        const int first = s.sa.TraceReads();
        const std::size_t events = s.listener.traces.size();
        const std::size_t queried = s.sa.QueriedTraces().size();
        s.driver->AcquireTrace(c.trace, c.segments);
        EXPECT_TRUE(s.check.Received(c.lines));
        ASSERT_TRUE(s.listener.WaitFor(events + 1));
        EXPECT_TRUE(s.check.Received({}));
        ASSERT_EQ(events + 1, s.listener.traces.size());
        EXPECT_EQ(Traces(first, c.sweeps, 601), s.listener.traces.back());
        EXPECT_EQ(Traces(first, c.sweeps, 601), s.driver->AcquiredTrace());
        EXPECT_EQ(c.queried, s.sa.QueriedTraces().at(queried));
        EXPECT_FALSE(s.driver->IsAcquiring());
        // The event is raised before continuous sweep goes on.
        EXPECT_EQ(Mnemonic.stop("2e+09"), lastAtEvent.back());
        // No IEEE 488.2 enable register was written.
        EXPECT_EQ(0u, s.sa.instrument.ServiceRequestEnable());
        EXPECT_EQ(0u, s.sa.instrument.EventStatusEnable());
    }
    EXPECT_FALSE(s.listener.offGuiThread);
    EXPECT_EQ(0u, s.driver->IgnoredCompletions());
}

// Only a request with the end-of-sweep bit ends the running sweep: another leaves it
// armed and sends nothing; one while idle costs nothing on the wire and is ignored.
TEST(HP8560, OnlyTheEndOfSweepBitEndsTheRunningSweepAndARequestWhileIdleSendsNothing)
{
    Rig s;
    s.sa.instrument.SetOperation("TS", Vyr::Loopback::Operation::Held());
    s.check.Mark();
    s.driver->AcquireTrace(0, 1);
    EXPECT_TRUE(s.check.Received(Join({{"SNGLS;", "FA?", "FB?"}, Mnemonic.sweepStart})));
    EXPECT_TRUE(s.check.Received({}));
    EXPECT_TRUE(s.driver->IsAcquiring());
    s.sa.instrument.RequestService(0x01); // not the end-of-sweep bit
    ASSERT_TRUE(PumpUntil([&] { return s.driver->IgnoredCompletions() == 1; }, 20000));
    EXPECT_TRUE(s.check.Received({}));
    EXPECT_TRUE(s.driver->IsAcquiring());
    EXPECT_TRUE(s.listener.traces.empty());

    ASSERT_TRUE(s.sa.instrument.Release()); // the sweep's own end: bit value 4
    ASSERT_TRUE(s.listener.WaitFor(1));
    EXPECT_TRUE(s.check.Received({"RQS 0;", "TRA?", "FA 1e+09;", "FB 2e+09;", "CONTS;"}));
    EXPECT_EQ(Traces(0, 1, 601), s.listener.traces.back());

    s.sa.instrument.RequestService(0x44);
    ASSERT_TRUE(PumpUntil([&] { return s.driver->IgnoredCompletions() == 2; }, 20000));
    EXPECT_TRUE(s.check.Received({}));
    EXPECT_EQ(1u, s.listener.traces.size());
    EXPECT_FALSE(s.driver->IsAcquiring());
}

} // namespace

} // namespace test_hp8560
