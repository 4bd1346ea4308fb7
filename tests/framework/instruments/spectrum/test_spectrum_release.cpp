// "Take one result, then let the analyser go", on every way an acquisition ends: the
// client's target destroys the driver from within the trace event (or from within the
// error event that comes before it) when the acquisition completes, is cancelled, runs out
// its sweep deadline, loses a segment's trace, cannot read its span, cannot arm its first
// sweep, is asked of a closed session, is closed or loses its connection, for each end-of-sweep
// signal (the N9010A's and E4440's service request, the N9320B's poll, the HP 8560's
// request mask). Nothing of the driver may run once its target returns (the sanitizer
// runs watch for a use after free). And for each family the time-out of a read within a
// call (a getter, the span an acquisition begins with, the stop a later segment starts
// from) and an error said under a getter's lock, whose target lets the driver go.
#include "SpectrumFamilies.h"
#include "support/ReleaseCase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_spectrum_release {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using Vyr::Loopback::Operation;
using Status = Vyr::TraceCompletionEvent::Status;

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
         sa.instrument.On(f.TraceQuery());
         d.SetTimeout(300);
     },
     {},
     false},
    {"its span unanswered",
     Status::NotStarted,
     [](const Family& f, ScriptedAnalyser& sa, Vyr::SpectrumDriver& d) {
         sa.instrument.On(f.lines.startQuery);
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
    {"on a closed session",
     Status::NotStarted,
     [](const Family&, ScriptedAnalyser&, Vyr::SpectrumDriver& d) { d.Close(); },
     {},
     true},
    {"its connection lost", Status::ConnectionLost, HoldSweeps,
     [](ScriptedAnalyser& sa, Vyr::SpectrumDriver&) { sa.instrument.Transport().Stop(); }, true},
    {"its session closed during a sweep", Status::Closed, HoldSweeps,
     [](ScriptedAnalyser&, Vyr::SpectrumDriver& d) { d.Close(); }, false},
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
        // The trace event went with the driver (the driver's own close may still report
        // a write to a peer that has gone).
        EXPECT_FALSE(client.errors.empty());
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
    for (const Family* family : Families()) {
        const Family& f = *family;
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
    for (const Family* family : Families()) {
        const Family& f = *family;
        for (const Ending& e : endings) {
            if (!e.errorFirst || (e.enablesOnly && !f.readsEnables))
                continue;
            SCOPED_TRACE(std::string(f.model) + ", " + e.name);
            AcquireAndRelease(f, e, true);
        }
    }
}

using TestSupport::ReleaseRow;
using TestSupport::ReleasingClient;
using Vyr::Loopback::Reply;

/// The family's analyser, kept by the client for the row, with its driver opened on it.
Vyr::SpectrumDriver& OpenAnalyser(const Family& f, ReleasingClient& client,
                                  const std::function<void(ScriptedAnalyser&)>& script)
{
    std::shared_ptr<ScriptedAnalyser> sa = f.analyser();
    client.Use(sa, sa->instrument);
    script(*sa);
    return client.Adopt(f.open(sa->instrument, f.model));
}

/// Per family: the reads that time out within a call, each letting the driver go.
std::vector<ReleaseRow> TimeOutRows()
{
    std::vector<ReleaseRow> rows;
    for (const Family* family : Families()) {
        const Family& f = *family;
        const std::string model = f.model;
        rows.push_back(
            {model + " centre frequency", [&f](ScriptedInstrument& unit, ReleasingClient& client) {
                 Vyr::SpectrumDriver& d = client.Adopt(f.open(unit, f.model));
                 client.Listen(d.timeoutOutput);
                 d.GetCenterFrequency();
             }});
        rows.push_back(
            {model + " power unit", [&f](ScriptedInstrument& unit, ReleasingClient& client) {
                 Vyr::SpectrumDriver& d = client.Adopt(f.open(unit, f.model));
                 client.Listen(d.timeoutOutput);
                 d.GetPowerUnit();
             }});
        rows.push_back(
            {model + " acquisition, its span", [&f](ScriptedInstrument&, ReleasingClient& client) {
                 Vyr::SpectrumDriver& d = OpenAnalyser(f, client, [&f](ScriptedAnalyser& sa) {
                     sa.instrument.On(f.lines.startQuery);
                 });
                 client.Listen(d.timeoutOutput);
                 d.AcquireTrace(f.trace, 2);
             }});
        rows.push_back(
            {model + " acquisition, the stop after its first segment",
             [&f](ScriptedInstrument&, ReleasingClient& client) {
                 Vyr::SpectrumDriver& d = OpenAnalyser(f, client, [&f](ScriptedAnalyser& sa) {
                     sa.instrument.On(f.lines.stopQuery,
                                      Answers::InTurnReplies({Reply::Text("2e9"), Reply::None()}));
                 });
                 client.Listen(d.timeoutOutput);
                 d.AcquireTrace(f.trace, 2);
             }});
    }
    return rows;
}

class SpectrumTimeOut : public ::testing::TestWithParam<ReleaseRow>
{
};

TEST_P(SpectrumTimeOut, MayReleaseTheDriver)
{
    TestSupport::RunRelease(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reads, SpectrumTimeOut, ::testing::ValuesIn(TimeOutRows()),
                         TestSupport::ReleaseRowName);

/// The errors a getter says under its own lock (a reply that is no number), each letting
/// the driver go.
const ReleaseRow getterErrors[] = {
    {"N9010A attenuation, read after automatic attenuation goes off",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         unit.On(":SENSe:POWer:RF:ATTenuation?", "garbage");
         Vyr::HP9010& d = client.Adopt(OpenOn<Vyr::HP9010>(unit, "N9010A"));
         client.Listen(d.visaErrorOutput);
         d.GetAttenuation();
     },
     ":SENSe:POWer:RF:ATTenuation?: no number in \"garbage\""},
    {"E4440A average count, read after the averaging state",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         unit.On("AVER?", "1");
         unit.On("AVER:COUN?", "garbage");
         Vyr::E444x& d = client.Adopt(OpenOn<Vyr::E444x>(unit, "E4440A"));
         client.Listen(d.visaErrorOutput);
         d.GetAverageCount();
     },
     "AVER:COUN?: no number in \"garbage\""},
};

class SpectrumGetterError : public ::testing::TestWithParam<ReleaseRow>
{
};

TEST_P(SpectrumGetterError, MayReleaseTheDriver)
{
    TestSupport::RunRelease(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reads, SpectrumGetterError, ::testing::ValuesIn(getterErrors),
                         TestSupport::ReleaseRowName);

} // namespace test_spectrum_release
