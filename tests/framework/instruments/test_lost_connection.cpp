// A connection that drops while a driver waits for an operation's end: the multimeter's,
// the counter's and the power sensor's reading, the spectrum analysers' acquisitions (by
// service request, by the instrument's own request mask and by polling). The scripted
// instrument holds the operation, then stops serving; the driver must end what is pending
// and tell its client, on the GUI thread, through its failure: a reading of NaN, a trace
// event without values, and the loss on the session's error output.
#include "measurement/MeasurementTestSupport.h"
#include "spectrum/SpectrumTestSupport.h"

#include "framework/instruments/measurement/AgilentU2000.h"
#include "framework/instruments/measurement/Hp34401.h"
#include "framework/instruments/measurement/Hp53131.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace test_lost_connection {

namespace {

using InstrumentTest::PumpUntil;
using Vyr::Loopback::Operation;
using Vyr::Loopback::ScriptedInstrument;

/// A driver opened on its scripted instrument, with an operation started whose end the
/// instrument holds.
struct Pending
{
    virtual ~Pending() = default;
    virtual ScriptedInstrument& Instrument() = 0;
    virtual Vyr::VisaScpi& Driver() = 0;
    virtual void Start() = 0;
    /// The driver still waits for the operation's end.
    virtual bool IsPending() = 0;
    /// How many results arrived, and whether each was a failure.
    virtual std::size_t Results() const = 0;
    virtual bool AllFailed() const = 0;
};

/// A reading through the completion cycle ("INIT" held).
template <class D> struct Reading : Pending
{
    Reading(const std::string& model, const std::string& fetch, std::function<void(D&)> start)
        : instrument(MeasurementTest::StartInstrument(model)), driver(std::make_unique<D>()),
          start(std::move(start))
    {
        instrument->SetOperation("INIT", Operation::Held());
        MeasurementTest::KnowCounterOpen(*instrument, "0");
        instrument->On(fetch, "+1.00000000E+03");
        MeasurementTest::Point(*driver, *instrument, model);
        driver->Open();
        EXPECT_TRUE(driver->IsOpen());
        readings.Attach(*driver);
    }
    ScriptedInstrument& Instrument() override { return *instrument; }
    Vyr::VisaScpi& Driver() override { return *driver; }
    void Start() override { start(*driver); }
    bool IsPending() override { return driver->reading.IsArmed(); }
    std::size_t Results() const override { return readings.values.size(); }
    bool AllFailed() const override
    {
        return std::all_of(readings.values.begin(), readings.values.end(),
                           [](double v) { return std::isnan(v); });
    }

    std::unique_ptr<ScriptedInstrument> instrument;
    std::unique_ptr<D> driver;
    std::function<void(D&)> start;
    MeasurementTest::Readings readings;
};

/// A one-segment acquisition whose sweep (`sweep`, held) never ends by itself.
template <class D> struct Acquisition : Pending
{
    Acquisition(const std::string& model, int points, const std::string& sweep,
                std::function<void(SpectrumTest::ScriptedAnalyser&)> know = {},
                const std::string& tracePattern = ":TRACe\\? TRACE([0-9]+)",
                SpectrumTest::AnalyserHeaders headers = {})
        : sa(model, points, tracePattern, std::move(headers))
    {
        sa.instrument.SetStrict(false);
        sa.instrument.SetOperation(sweep, Operation::Held());
        if (know)
            know(sa);
        driver = SpectrumTest::OpenOn<D>(sa.instrument, model);
        driver->traceCompletionOutput.Connect(&listener, &SpectrumTest::TraceListener::On);
    }
    ScriptedInstrument& Instrument() override { return sa.instrument; }
    Vyr::VisaScpi& Driver() override { return *driver; }
    void Start() override { driver->AcquireTrace(0, 2); }
    bool IsPending() override { return driver->IsAcquiring(); }
    std::size_t Results() const override { return listener.traces.size(); }
    bool AllFailed() const override
    {
        return std::all_of(listener.traces.begin(), listener.traces.end(),
                           [](const std::vector<double>& t) { return t.empty(); }) &&
               std::all_of(listener.statuses.begin(), listener.statuses.end(),
                           [](auto s) { return s == Vyr::TraceCompletionEvent::ConnectionLost; });
    }

    SpectrumTest::TraceListener listener; // outlives the driver
    SpectrumTest::ScriptedAnalyser sa;
    std::unique_ptr<D> driver;
};

struct Case
{
    const char* name;
    std::function<std::unique_ptr<Pending>()> make;
};

const Case cases[] = {
    {"multimeter",
     [] {
         return std::make_unique<Reading<Vyr::Hp34401>>("34401A", "FETCh?",
                                                        [](Vyr::Hp34401& d) { d.Initiate(); });
     }},
    {"counter",
     [] {
         return std::make_unique<Reading<Vyr::Hp53131>>(
             "53131A", "FETCH:FREQuency?", [](Vyr::Hp53131& d) { d.StartMeasurement(); });
     }},
    {"power sensor",
     [] {
         return std::make_unique<Reading<Vyr::AgilentU2000>>(
             "U2004A", "FETCh?", [](Vyr::AgilentU2000& d) { d.StartMeasurement(); });
     }},
    {"N9010A, service request",
     [] { return std::make_unique<Acquisition<Vyr::HP9010>>("N9010A", 1001, ":INIT:IMM"); }},
    {"N9320B, polled",
     [] { return std::make_unique<Acquisition<Vyr::HP9320>>("N9320B", 461, ":INIT:IMM"); }},
    {"E4440A, service request",
     [] {
         return std::make_unique<Acquisition<Vyr::E444x>>(
             "E4440A", 2048, "INIT:RESTart",
             [](SpectrumTest::ScriptedAnalyser& sa) { sa.instrument.On("FREQ:STAR?", "1e9"); },
             "TRAC:DATA\\? TRACE(-?[0-9]+)",
             SpectrumTest::AnalyserHeaders{"FREQ:STARt", "FREQ:STOP", "INIT:CONT"});
     }},
    {"HP8562E, request mask",
     [] {
         return std::make_unique<Acquisition<Vyr::HP8560>>(
             "HP8562E", 601, "TS",
             [](SpectrumTest::ScriptedAnalyser& sa) { sa.instrument.UseRequestMask("RQS", 0x04); },
             "TR([AB])\\?", SpectrumTest::AnalyserHeaders{"FA", "FB", ""});
     }},
};

bool HasLoss(const std::vector<std::string>& errors)
{
    return std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("onnection lost") != std::string::npos;
    });
}

TEST(LostConnection, EndsWhatIsPendingAsAFailureTheClientIsToldOf)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Pending> p = c.make();
        InstrumentTest::Recorder recorder;
        p->Driver().visaErrorOutput.Connect(&recorder, &InstrumentTest::Recorder::OnError);
        p->Start();
        ASSERT_TRUE(p->IsPending());
        // Held: still pending a while later, with nothing delivered.
        InstrumentTest::PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
        ASSERT_TRUE(p->IsPending());
        EXPECT_EQ(0u, p->Results());
        EXPECT_FALSE(HasLoss(recorder.Get(recorder.errors)));

        p->Instrument().Transport().Stop(); // the connection drops
        ASSERT_TRUE(PumpUntil([&] { return !p->IsPending() && p->Results() == 1; }, 10000));
        EXPECT_TRUE(p->AllFailed());
        EXPECT_TRUE(PumpUntil([&] { return HasLoss(recorder.Get(recorder.errors)); }, 10000));
        // One failure, and no late second one.
        InstrumentTest::PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
        EXPECT_EQ(1u, p->Results());
        EXPECT_FALSE(p->IsPending());
    }
}

// Losing the connection while nothing waits delivers nothing; the loss then fails the
// next start, which never waits.
TEST(LostConnection, WhileIdleDeliversNothingAndTheNextStartDoesNotWait)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Pending> p = c.make();
        p->Instrument().Transport().Stop();
        ASSERT_TRUE(PumpUntil([&] { return p->Driver().IsConnectionLost(); }, 10000));
        InstrumentTest::PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
        EXPECT_EQ(0u, p->Results());
        p->Driver().SetTimeout(300);
        p->Start();
        EXPECT_TRUE(PumpUntil([&] { return !p->IsPending(); }, 10000));
    }
}

} // namespace

} // namespace test_lost_connection
