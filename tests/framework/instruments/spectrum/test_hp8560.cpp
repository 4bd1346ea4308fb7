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

struct Rig
{
    Rig()
        : sa(HP8562EFamily().analyser()), driver(OpenOn<D>(sa->instrument, "HP8562E")),
          check(sa->instrument, [this](const std::string& q) { return driver->Query(q); })
    {
        driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    }
    TraceListener listener;
    std::unique_ptr<ScriptedAnalyser> sa;
    std::unique_ptr<D> driver;
    TestSupport::ExchangeCheck check;
};

TEST(HP8560, AcquiresEachSegmentByItsRequestMask)
{
    auto sa = HP8562EFamily().analyser();
    auto driver = OpenOn<D>(sa->instrument, "HP8562E");
    // The event is raised before continuous sweep goes on.
    RunAcquisitionCases(*sa, *driver, SegmentCases(Mnemonic, 0, 1, 0, 2),
                        {false, true, [&](const AcquisitionCase& c) {
                             EXPECT_EQ(c.trace == 0 ? "A" : "B", sa->QueriedTraces().back());
                             // No IEEE 488.2 enable register was written.
                             EXPECT_EQ(0u, sa->instrument.ServiceRequestEnable());
                             EXPECT_EQ(0u, sa->instrument.EventStatusEnable());
                         }});
}

// Only a request with the end-of-sweep bit ends the running sweep: another leaves it
// armed and sends nothing; one while idle costs nothing on the wire and is ignored.
TEST(HP8560, OnlyTheEndOfSweepBitEndsTheRunningSweepAndARequestWhileIdleSendsNothing)
{
    Rig s;
    s.sa->instrument.SetOperation("TS", Vyr::Loopback::Operation::Held());
    s.check.Mark();
    s.driver->AcquireTrace(0, 1);
    EXPECT_TRUE(s.check.Received(Join({{"SNGLS;", "FA?", "FB?"}, Mnemonic.sweepStart})));
    EXPECT_TRUE(s.check.Received({}));
    EXPECT_TRUE(s.driver->IsAcquiring());
    s.sa->instrument.RequestService(0x01); // not the end-of-sweep bit
    ASSERT_TRUE(PumpUntil([&] { return s.driver->IgnoredCompletions() == 1; }, 20000));
    EXPECT_TRUE(s.check.Received({}));
    EXPECT_TRUE(s.driver->IsAcquiring());
    EXPECT_TRUE(s.listener.traces.empty());

    ASSERT_TRUE(s.sa->instrument.Release()); // the sweep's own end: bit value 4
    ASSERT_TRUE(s.listener.WaitFor(1));
    EXPECT_TRUE(s.check.Received({"RQS 0;", "TRA?", "FA 1e+09;", "FB 2e+09;", "CONTS;"}));
    EXPECT_EQ(Traces(0, 1, 601), s.listener.traces.back());

    s.sa->instrument.RequestService(0x44);
    ASSERT_TRUE(PumpUntil([&] { return s.driver->IgnoredCompletions() == 2; }, 20000));
    EXPECT_TRUE(s.check.Received({}));
    EXPECT_EQ(1u, s.listener.traces.size());
    EXPECT_FALSE(s.driver->IsAcquiring());
}

} // namespace

} // namespace test_hp8560
