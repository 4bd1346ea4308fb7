// "Take one result, then let the instrument go": the target of a driver's result event
// destroys the driver from within the event, for the results raised from a session's
// request or a worker: the 34970A's scan done, the delay line's self-test completion and
// the trace events of the HP8560 (request mask) and the E444x. Nothing of the driver may
// run after its target returns (the sanitizer runs watch for a use after free).
#include "spectrum/SpectrumTestSupport.h"

#include "framework/instruments/measurement/ColbyPdl.h"
#include "framework/instruments/measurement/Hp34970.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"

#include <functional>
#include <memory>
#include <string>

namespace test_release_from_handler {

namespace {

using InstrumentTest::PumpUntil;
using Vyr::Loopback::ScriptedInstrument;

/// An instrument, its driver and a client that lets the driver go at its first result.
struct Bench
{
    std::unique_ptr<SpectrumTest::ScriptedAnalyser> analyser; // or
    std::unique_ptr<ScriptedInstrument> plain;
    std::unique_ptr<Vyr::VisaScpi> driver; // goes before its instrument
    int results = 0;
    std::size_t values = 0;

    ScriptedInstrument& Instrument() { return analyser ? analyser->instrument : *plain; }
    void Point(const std::string& model)
    {
        driver->SetResources({InstrumentTest::Record(Instrument().HislipResourceName(),
                                                     Vyr::InterfaceTcpip, model)});
        driver->SetTimeout(5000);
    }
    void Release()
    {
        ++results;
        driver.reset();
    }
    void OnCompletion(const Vyr::ProcessCompletionEvent&) { Release(); }
    void OnTrace(const Vyr::TraceCompletionEvent& e)
    {
        values = e.trace.size();
        Release();
    }
};

struct Case
{
    const char* name;
    /// Serves the instrument, opens the driver on it with the client bound, and starts the
    /// operation whose result arrives later.
    std::function<void(Bench&)> start;
    std::size_t values; // in the trace event
};

const Case cases[] = {
    {"34970A scan done",
     [](Bench& b) {
         b.plain = std::make_unique<ScriptedInstrument>();
         ScriptedInstrument& unit = *b.plain;
         unit.SetIdentity("HEWLETT-PACKARD", "34970A", "0", "13-2-2");
         for (const char* slot : {"100", "200", "300"})
             unit.On(std::string("SYSTem:CTYPe? ") + slot, "0,0,0,0");
         unit.On("DIAGnostic:DMM:CYCLes?", "0");
         unit.On("FETCh?", "+1.00000000E+00");
         ASSERT_TRUE(unit.StartHislip());
         auto daq = std::make_unique<Vyr::Hp34970>();
         daq->scanDoneOutput.Connect(&b, &Bench::OnCompletion);
         daq->SetChannel(101, Vyr::Hp34970::ChannelSettings(Vyr::Hp34970::Voltage));
         Vyr::Hp34970& d = *daq;
         b.driver = std::move(daq);
         b.Point("34970A");
         d.Open();
         ASSERT_TRUE(d.IsOpen());
         d.StartScan(true);
     },
     0},
    {"PDL 10A self-test",
     [](Bench& b) {
         b.plain = std::make_unique<ScriptedInstrument>();
         ScriptedInstrument& unit = *b.plain;
         unit.SetIdentity("Colby Instruments", "PDL 10A", "S1", "1.0");
         for (const char* line : {"MODE 625PS", "MODE 312.5PS"})
             unit.On(line);
         unit.On("MODE?", "625PS");
         unit.On("*TST?", "0");
         ASSERT_TRUE(unit.StartHislip());
         auto pdl = std::make_unique<Vyr::Pdl10>();
         pdl->completionOutput.Connect(&b, &Bench::OnCompletion);
         Vyr::Pdl10& d = *pdl;
         b.driver = std::move(pdl);
         b.Point("PDL 10A");
         d.Open();
         ASSERT_TRUE(d.IsOpen());
         d.StartSelfTest();
     },
     0},
    {"HP8562E trace",
     [](Bench& b) {
         b.analyser = std::make_unique<SpectrumTest::ScriptedAnalyser>(
             "HP8562E", 601, "TR([AB])\\?", SpectrumTest::AnalyserHeaders{"FA", "FB", ""});
         ScriptedInstrument& sa = b.analyser->instrument;
         sa.UseRequestMask("RQS", 0x04);
         for (const char* line : {"SNGLS;", "CONTS;", "TDF P;"})
             sa.On(line);
         auto analyser = SpectrumTest::OpenOn<Vyr::HP8560>(sa, "HP8562E");
         analyser->traceCompletionOutput.Connect(&b, &Bench::OnTrace);
         Vyr::HP8560& d = *analyser;
         b.driver = std::move(analyser);
         d.AcquireTrace(0, 2);
     },
     2 * 601},
    {"E4440A trace",
     [](Bench& b) {
         b.analyser = std::make_unique<SpectrumTest::ScriptedAnalyser>(
             "E4440A", 2048, "TRAC:DATA\\? TRACE(-?[0-9]+)",
             SpectrumTest::AnalyserHeaders{"FREQ:STARt", "FREQ:STOP", "INIT:CONT"});
         ScriptedInstrument& sa = b.analyser->instrument;
         for (const char* line : {"DISP:FSCR ON", "DISP:FSCR OFF", "DISP:MENU:STAT ON",
                                  "DISP:MENU:STAT OFF", "SWE:POIN 2048"})
             sa.On(line);
         sa.On("FREQ:STAR?", "1e9");
         auto analyser = SpectrumTest::OpenOn<Vyr::E444x>(sa, "E4440A");
         analyser->traceCompletionOutput.Connect(&b, &Bench::OnTrace);
         Vyr::E444x& d = *analyser;
         b.driver = std::move(analyser);
         d.AcquireTrace(1, 2);
     },
     2 * 2048},
};

TEST(ReleaseFromHandler, AClientMayReleaseTheDriverFromItsResultHandler)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        c.start(b);
        ASSERT_NE(nullptr, b.driver);
        ASSERT_TRUE(PumpUntil([&] { return b.driver == nullptr; }, 20000));
        // Whatever was still on its way went with the driver.
        InstrumentTest::PumpFor(100);
        EXPECT_EQ(1, b.results);
        EXPECT_EQ(c.values, b.values);
    }
}

} // namespace

} // namespace test_release_from_handler
