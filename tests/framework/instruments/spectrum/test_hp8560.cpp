// The HP 8560 driver against the scripted instrument in its mnemonic mode ("RQS n;" is the
// request mask and the end of a sweep sets status bit value 4): every command line, the
// acquisition with its own sweep start and request mask, and requests out of turn.
#include "DialectSupport.h"
#include "framework/instruments/spectrum/HP8560.h"

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;

namespace {

using D = Vyr::HP8560;

std::vector<CommandCase<D>> Cases()
{
    return {
        {"start 1.5 GHz",
         [](D& d) { return d.SetStartFrequency(1.5e9), Done(); },
         {{"FA 1.5e+09;"}},
         0},
        {"start read", [](D& d) { return d.GetStartFrequency(); }, {{"FA?", "1.5E+09"}}, 1.5e9},
        {"start read, no number", [](D& d) { return d.GetStartFrequency(); }, {{"FA?", "?"}}, 0},
        {"stop 1 234 567 890 Hz",
         [](D& d) { return d.SetStopFrequency(1234567890.0), Done(); },
         {{"FB 1.23456789e+09;"}},
         0},
        {"stop read", [](D& d) { return d.GetStopFrequency(); }, {{"FB?", "2.9E+09"}}, 2.9e9},
        {"centre", [](D& d) { return d.SetCenterFrequency(2.5e6), Done(); }, {{"CF 2.5e+06;"}}, 0},
        {"centre read", [](D& d) { return d.GetCenterFrequency(); }, {{"CF?", "2.5E+06"}}, 2.5e6},
        {"full span", [](D& d) { return d.SetFullSpan(), Done(); }, {{"SP FULL;"}}, 0},
        {"span 2/3 Hz",
         [](D& d) { return d.SetSpan(2.0 / 3.0), Done(); },
         {{"SP 0.6666666666666666;"}},
         0},
        {"span read", [](D& d) { return d.GetSpan(); }, {{"SP?", "1.0E+06"}}, 1e6},
        {"attenuation auto",
         [](D& d) { return d.SetAttenuationAuto(), Done(); },
         {{"AT AUTO;"}},
         0},
        {"attenuation 10 dB", [](D& d) { return d.SetAttenuation(10), Done(); }, {{"AT 10;"}}, 0},
        {"attenuation read as an integer",
         [](D& d) { return d.GetAttenuation(); },
         {{"AT?", "20"}},
         20},
        {"reference level",
         [](D& d) { return d.SetReferenceLevel(-20.5), Done(); },
         {{"RL -20.5;"}},
         0},
        {"reference level read",
         [](D& d) { return d.GetReferenceLevel(); },
         {{"RL?", "-1.0E+01"}},
         -10},
        {"resolution bandwidth auto",
         [](D& d) { return d.SetResolutionBandwidthAuto(), Done(); },
         {{"RB AUTO;"}},
         0},
        {"resolution bandwidth",
         [](D& d) { return d.SetResolutionBandwidth(3e3), Done(); },
         {{"RB 3000;"}},
         0},
        {"resolution bandwidth read",
         [](D& d) { return d.GetResolutionBandwidth(); },
         {{"RB?", "1E+05"}},
         1e5},
        {"video bandwidth auto",
         [](D& d) { return d.SetVideoBandwidthAuto(), Done(); },
         {{"VB AUTO;"}},
         0},
        {"video bandwidth",
         [](D& d) { return d.SetVideoBandwidth(1e-5), Done(); },
         {{"VB 1e-05;"}},
         0},
        {"video bandwidth read", [](D& d) { return d.GetVideoBandwidth(); }, {{"VB?", "300"}}, 300},
        {"averaging off, one line",
         [](D& d) { return d.SetAveraging(0), Done(); },
         {{"VAVG OFF;"}},
         0},
        {"averaging 10", [](D& d) { return d.SetAveraging(10), Done(); }, {{"VAVG 10;"}}, 0},
        {"averaging -3", [](D& d) { return d.SetAveraging(-3), Done(); }, {{"VAVG -3;"}}, 0},
        {"average count", [](D& d) { return double(d.GetAverageCount()); }, {{"VAVG?", "16"}}, 16},
        {"average count, hexadecimal",
         [](D& d) { return double(d.GetAverageCount()); },
         {{"VAVG?", "0x10"}},
         16},
        {"sweep time auto", [](D& d) { return d.SetSweepTimeAuto(), Done(); }, {{"ST AUTO;"}}, 0},
        {"sweep time 50 ms in seconds",
         [](D& d) { return d.SetSweepTime(0.05), Done(); },
         {{"ST 0.05S;"}},
         0},
        {"sweep time read in seconds",
         [](D& d) { return d.GetSweepTime(); },
         {{"ST?", "0.05"}},
         0.05},
        {"power unit 0, no ';'",
         [](D& d) { return d.SetPowerUnit(0), Done(); },
         {{"AUNITS DBM"}},
         0},
        {"power unit 8: no name", [](D& d) { return d.SetPowerUnit(8), Done(); }, {{"AUNITS "}}, 0},
        {"unit W", [](D& d) { return double(d.GetPowerUnit()); }, {{"AUNITS?", "w"}}, 5},
        {"unit unknown", [](D& d) { return double(d.GetPowerUnit()); }, {{"AUNITS?", "DBX"}}, -1},
        {"continuous", [](D& d) { return d.SetContinuous(true), Done(); }, {{"CONTS;"}}, 0},
        {"single sweep", [](D& d) { return d.SetContinuous(false), Done(); }, {{"SNGLS;"}}, 0},
        {"continuous read", [](D& d) { return double(d.IsContinuous()); }, {{"MEAS?", "CONTS"}}, 1},
        {"single read", [](D& d) { return double(d.IsContinuous()); }, {{"MEAS?", "SNGLS"}}, 0},
        {"preset", [](D& d) { return d.PresetStatus(), Done(); }, {{"IP;"}}, 0},
        {"trigger 0 free", [](D& d) { return d.SetTriggerSource(0), Done(); }, {{"TM FREE;"}}, 0},
        {"trigger 1 external",
         [](D& d) { return d.SetTriggerSource(1), Done(); },
         {{"TM EXT;"}},
         0},
        {"trigger 2 free", [](D& d) { return d.SetTriggerSource(2), Done(); }, {{"TM FREE;"}}, 0},
        {"trigger 3 line", [](D& d) { return d.SetTriggerSource(3), Done(); }, {{"TM LINE;"}}, 0},
        {"trigger 4 video", [](D& d) { return d.SetTriggerSource(4), Done(); }, {{"TM VID;"}}, 0},
        {"trigger read EXT",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TM?", "EXT"}},
         1},
        {"trigger read LINE",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TM?", "LINE"}},
         3},
        {"trigger read VID",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TM?", "VID"}},
         4},
        {"trigger read FREE",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TM?", "FREE"}},
         0},
        {"log scale, two blanks", [](D& d) { return d.SetLogScale(10), Done(); }, {{"LG  10;"}}, 0},
        {"linear scale", [](D& d) { return d.SetLogScale(0), Done(); }, {{"LN;"}}, 0},
        {"log scale read", [](D& d) { return double(d.GetLogScale()); }, {{"LG?", "5"}}, 5},
        {"peak search, no ';'", [](D& d) { return d.PeakSearch(), Done(); }, {{"MKPK"}}, 0},
        {"trace index 0 reads trace A",
         [](D& d) { return d.ReadTrace(0).at(1); },
         {{"TRA?", "-1,-25"}},
         -25},
        {"trace index 1 reads trace B",
         [](D& d) { return double(d.ReadTrace(1).size()); },
         {{"TRB?", "1,2,3"}},
         3},
        {"trace index 2 reads trace B",
         [](D& d) { return double(d.ReadTrace(2).size()); },
         {{"TRB?", "1,2"}},
         2},
        {"trace points", [](D& d) { return double(d.GetTracePoints()); }, {}, 601},
        // Nothing sent for these.
        {"preamp sends nothing", [](D& d) { return d.SetPreamp(true), Done(); }, {}, 0},
        {"preamp reads false", [](D& d) { return double(d.GetPreamp()); }, {}, 0},
        {"scale per division sends nothing",
         [](D& d) { return d.SetScalePerDivision(5), Done(); },
         {},
         0},
        {"scale per division reads 10", [](D& d) { return d.GetScalePerDivision(); }, {}, 10},
        {"marker track sends nothing",
         [](D& d) { return d.SetMarkerTrack(1, true), Done(); },
         {},
         0},
        {"marker to peak sends nothing", [](D& d) { return d.MarkerToPeak(1), Done(); }, {}, 0},
        {"reference source reads internal",
         [](D& d) { return double(d.GetReferenceSource()); },
         {},
         0},
        {"screen image is empty", [](D& d) { return double(d.GetScreenImage().size()); }, {}, 0},
    };
}

TEST(HP8560, SendsEachLineExactly)
{
    ScriptedInstrument sa;
    sa.UseRequestMask("RQS", 0x04);
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<D>(sa, "HP8562E");
    ASSERT_TRUE(driver->IsOpen());
    RunCommandCases<D>(*driver, sa, Cases());
}

std::string Valued(const char* command, const std::string& value)
{
    return command + value + ";";
}

const Dialect Mnemonic = {"SNGLS;",
                          "CONTS;",
                          {},
                          "FA?",
                          "FB?",
                          [](const std::string& v) { return Valued("FA ", v); },
                          [](const std::string& v) { return Valued("FB ", v); },
                          {"TDF P;", "TS;RQS 4;"},
                          {"RQS 0;"},
                          &D::TraceQuery};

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
        EXPECT_EQ(Valued("FB ", "2e+09"), lastAtEvent.back());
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
