// "Take one result, then let the analyser go", on every way an acquisition ends: the
// client's target destroys the driver from within the trace event (or from within the
// error event that comes before it) when the acquisition completes, is cancelled, runs out
// its sweep deadline, loses a segment's trace, cannot read its span, cannot arm its first
// sweep or loses its connection, for each end-of-sweep signal (the N9010A's and E4440's
// service request, the N9320B's poll, the HP 8560's request mask). Nothing of the driver
// may run once its target returns (the sanitizer runs watch for a use after free).
#include "SpectrumTestSupport.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_spectrum_release {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using Vyr::Loopback::Operation;
using Status = Vyr::TraceCompletionEvent::Status;

/// One analyser family: its scripted analyser and driver, and the lines a fault is put on.
struct Family
{
    const char* model;
    std::function<std::unique_ptr<ScriptedAnalyser>()> analyser;
    std::function<std::unique_ptr<Vyr::SpectrumDriver>(ScriptedInstrument&, const char*)> open;
    int trace;              // the trace index acquired
    const char* sweep;      // the operation one sweep runs
    const char* startQuery; // the span's first query
    const char* traceQuery; // the query of the trace acquired
    bool readsEnables;      // the sweep start reads "*SRE?"
};

template <class D>
std::unique_ptr<Vyr::SpectrumDriver> Open(ScriptedInstrument& sa, const char* model)
{
    return OpenOn<D>(sa, model);
}

const Family families[] = {
    {"N9010A", [] { return std::make_unique<ScriptedAnalyser>("N9010A", 1001); },
     &Open<Vyr::HP9010>, 0, ":INIT:IMM", ":SENSe:FREQuency:STARt?", ":TRACe? TRACE1", true},
    {"N9320B", [] { return std::make_unique<ScriptedAnalyser>("N9320B", 461); }, &Open<Vyr::HP9320>,
     0, ":INIT:IMM", ":SENSe:FREQuency:STARt?", ":TRACe? TRACE1", false},
    {"HP8562E",
     [] {
         auto sa = std::make_unique<ScriptedAnalyser>("HP8562E", 601, "TR([AB])\\?",
                                                      AnalyserHeaders{"FA", "FB", ""});
         sa->instrument.UseRequestMask("RQS", 0x04);
         for (const char* line : {"SNGLS;", "CONTS;", "TDF P;"})
             sa->instrument.On(line);
         return sa;
     },
     &Open<Vyr::HP8560>, 0, "TS", "FA?", "TRA?", false},
    {"E4440A",
     [] {
         auto sa = std::make_unique<ScriptedAnalyser>(
             "E4440A", 2048, "TRAC:DATA\\? TRACE(-?[0-9]+)",
             AnalyserHeaders{"FREQ:STARt", "FREQ:STOP", "INIT:CONT"});
         for (const char* line : {"DISP:FSCR ON", "DISP:FSCR OFF", "SWE:POIN 2048"})
             sa->instrument.On(line);
         sa->instrument.On("FREQ:STAR?", "1e9");
         return sa;
     },
     &Open<Vyr::E444x>, 1, "INIT:RESTart", "FREQ:STAR?", "TRAC:DATA? TRACE1", true},
};

/// A client that lets the driver go at its first trace event, or at its first error.
struct Client
{
    std::unique_ptr<Vyr::SpectrumDriver> driver;
    bool releaseAtError = false;
    std::vector<Status> statuses;
    std::vector<std::string> errors;

    void OnTrace(const Vyr::TraceCompletionEvent& e)
    {
        statuses.push_back(e.status);
        driver.reset();
    }
    void OnError(const Vyr::ProcessStatusEvent& e)
    {
        errors.push_back(e.text);
        if (releaseAtError)
            driver.reset();
    }
};

/// One way an acquisition of two segments ends.
struct Ending
{
    const char* name;
    Status status;
    /// The fault, put on the analyser (and the driver) before the acquisition starts.
    std::function<void(const Family&, ScriptedAnalyser&, Vyr::SpectrumDriver&)> fault;
    /// What ends the acquisition once it runs; none: it ends by itself.
    std::function<void(ScriptedAnalyser&, Vyr::SpectrumDriver&)> end;
    /// The driver raises an error event before the trace event.
    bool errorFirst;
    /// Only for drivers whose sweep start reads the enable registers.
    bool enablesOnly = false;
};

void HoldSweeps(const Family& f, ScriptedAnalyser& sa, Vyr::SpectrumDriver&)
{
    sa.instrument.SetStrict(false);
    sa.instrument.SetOperation(f.sweep, Operation::Held());
}

const Ending endings[] = {
    {"completed",
     Status::Complete,
     [](const Family&, ScriptedAnalyser&, Vyr::SpectrumDriver&) {},
     {},
     false},
    {"cancelled", Status::Cancelled, HoldSweeps,
     [](ScriptedAnalyser&, Vyr::SpectrumDriver& d) { d.CancelAcquisition(); }, false},
    {"past its sweep deadline",
     Status::Expired,
     [](const Family& f, ScriptedAnalyser& sa, Vyr::SpectrumDriver& d) {
         HoldSweeps(f, sa, d);
         d.SetSweepDeadline(200);
     },
     {},
     false},
    {"a segment's trace unanswered",
     Status::SegmentFailed,
     [](const Family& f, ScriptedAnalyser& sa, Vyr::SpectrumDriver& d) {
         sa.instrument.On(f.traceQuery);
         d.SetTimeout(300);
     },
     {},
     false},
    {"its span unanswered",
     Status::NotStarted,
     [](const Family& f, ScriptedAnalyser& sa, Vyr::SpectrumDriver& d) {
         sa.instrument.On(f.startQuery);
         d.SetTimeout(300);
     },
     {},
     true},
    {"its first sweep not armed",
     Status::NotStarted,
     [](const Family&, ScriptedAnalyser& sa, Vyr::SpectrumDriver& d) {
         sa.instrument.On("*SRE?");
         d.SetTimeout(300);
     },
     {},
     true,
     true},
    {"its connection lost", Status::ConnectionLost, HoldSweeps,
     [](ScriptedAnalyser& sa, Vyr::SpectrumDriver&) { sa.instrument.Transport().Stop(); }, true},
};

void AcquireAndRelease(const Family& f, const Ending& e, bool releaseAtError)
{
    std::unique_ptr<ScriptedAnalyser> sa = f.analyser();
    Client client;
    client.releaseAtError = releaseAtError;
    client.driver = f.open(sa->instrument, f.model);
    ASSERT_TRUE(client.driver->IsOpen());
    Vyr::SpectrumDriver& d = *client.driver;
    d.traceCompletionOutput.Connect(&client, &Client::OnTrace);
    d.visaErrorOutput.Connect(&client, &Client::OnError);
    e.fault(f, *sa, d);
    d.AcquireTrace(f.trace, 2);
    if (e.end && client.driver != nullptr) {
        ASSERT_TRUE(d.IsAcquiring());
        e.end(*sa, d);
    }
    ASSERT_TRUE(PumpUntil([&] { return client.driver == nullptr; }, 20000));
    // Whatever was still on its way went with the driver.
    InstrumentTest::PumpFor(100);
    if (releaseAtError) {
        EXPECT_EQ(1u, client.errors.size());
        EXPECT_TRUE(client.statuses.empty());
    } else {
        ASSERT_EQ(1u, client.statuses.size());
        EXPECT_EQ(e.status, client.statuses[0]);
        if (e.errorFirst) {
            EXPECT_FALSE(client.errors.empty());
        }
    }
}

TEST(SpectrumRelease, AClientMayReleaseTheAnalyserFromItsTraceHandlerOnEveryEnding)
{
    for (const Family& f : families) {
        for (const Ending& e : endings) {
            if (e.enablesOnly && !f.readsEnables)
                continue;
            SCOPED_TRACE(std::string(f.model) + ", " + e.name);
            AcquireAndRelease(f, e, false);
        }
    }
}

TEST(SpectrumRelease, AClientMayReleaseTheAnalyserFromTheErrorThatComesBeforeTheTrace)
{
    for (const Family& f : families) {
        for (const Ending& e : endings) {
            if (!e.errorFirst || (e.enablesOnly && !f.readsEnables))
                continue;
            SCOPED_TRACE(std::string(f.model) + ", " + e.name);
            AcquireAndRelease(f, e, true);
        }
    }
}

} // namespace test_spectrum_release
