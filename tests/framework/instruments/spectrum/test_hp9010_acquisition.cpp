// Segmented trace acquisition, line by line against a scripted analyser with generated
// traces: the N9010A driver (service request, 1001 points), the N9320B driver (status
// byte polled on its timer thread, 461 points), and a driver with the other family's
// differences given as its profile (extra command, first stop only for several segments,
// continuous sweep before the event, the index sent unchanged, 601 points). Each
// acquisition ends in one event on the GUI thread holding every segment's values.
#include "SpectrumTestSupport.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <cmath>

namespace test_hp9010_acquisition {

using namespace SpectrumTest;

namespace {

/// The other family's form of the acquisition on the N9010A's commands.
class ProfiledAnalyser : public Vyr::HP9010
{
public:
    ProfiledAnalyser()
    {
        using S = Vyr::CompletionStep;
        SweepProfile p;
        p.traceQuery = [](int t) { return ":TRACe? TRACE" + std::to_string(t); };
        p.startQuery = ":SENSe:FREQuency:STARt?";
        p.stopQuery = ":SENSe:FREQuency:STOP?";
        p.afterSingleSweep = "SWE:POIN 2048";
        p.stopForOneSegment = false;
        p.continuousBeforeEvent = true;
        p.serviceRequestCycle = Vyr::CompletionVariant{
            {S::ReadStatusByte, S::ReadEventStatus, S::EnableOperationComplete,
             S::EnableServiceRequest, S::WaitOperationComplete},
            {S(S::Send, "INIT:RESTart"), S::OperationComplete},
            {S::DisableServiceRequest, S::ReadEventStatus}};
        SetSweepProfile(std::move(p));
    }
    ~ProfiledAnalyser() override { StopCallbacks(); }
    int GetTracePoints() override { return 601; }
};

const SweepForm Profiled = {
    {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT:RESTart", "*OPC"},
    {"*SRE?", "*SRE 0", "*ESR?"},
    [](int t) { return ":TRACe? TRACE" + std::to_string(t); }, // the index sent unchanged
    false,
    {"SWE:POIN 2048"},
    true};

/// The analyser reports the stop it holds on a 10 MHz grid, rounded down.
std::string OnTenMegahertzGrid(const std::string& value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", std::floor(std::stod(value) / 1e7) * 1e7);
    return text;
}

std::vector<AcquisitionCase> Cases(const SweepForm& f)
{
    const std::string one = f.firstStopForOne ? "2e+09" : "";
    const Segment full{"1e+09", "2e+09"};
    return {
        {"0 segments: one sweep over the span", {}, 0, 0, Acquisition(f, 0, one, {}, full), 1},
        {"1 segment, continuous off before", [](ScriptedAnalyser& sa) { sa.SetSweepMode("OFF"); },
         0, 1, Acquisition(f, 0, one, {}, full), 1},
        {"4 segments of 250 MHz, boundaries twice",
         {},
         0,
         4,
         Acquisition(f, 0, "1.25e+09",
                     {{"1.25e+09", "1.5e+09"}, {"1.5e+09", "1.75e+09"}, {"1.75e+09", "2e+09"}},
                     full),
         4},
        // Each later segment starts where the analyser says the last one stopped, and its
        // rounding carries on: the last one ends short of the full stop.
        {"3 segments follow the reported stop",
         [](ScriptedAnalyser& sa) { sa.SetSpan("1e9", "2e9", &OnTenMegahertzGrid); }, 0, 3,
         Acquisition(f, 0, "1333333333.3333333",
                     {{"1.33e+09", "1663333333.3333333"}, {"1.66e+09", "1993333333.3333333"}},
                     full),
         3},
        {"trace index 2", {}, 2, 2, Acquisition(f, 2, "1.5e+09", {{"1.5e+09", "2e+09"}}, full), 2},
        {"a span of 2.5 MHz at 100 MHz",
         [](ScriptedAnalyser& sa) { sa.SetSpan("9.875e7", "1.0125e8"); }, 1, 2,
         Acquisition(f, 1, "1e+08", {{"1e+08", "1.0125e+08"}}, {"9.875e+07", "1.0125e+08"}), 2},
    };
}

template <class Driver>
void RunAcquisitions(const SweepForm& form, const std::string& model, int points,
                     bool eventBeforeContinuousIsSeen)
{
    ScriptedAnalyser sa(model, points);
    sa.instrument.On("SWE:POIN 2048");
    auto driver = OpenOn<Driver>(sa.instrument, model);
    ASSERT_TRUE(driver->IsOpen());
    ASSERT_EQ(points, driver->GetTracePoints());
    // Raised on the GUI thread, the event shows which of the two came first.
    RunAcquisitionCases(sa, *driver, Cases(form),
                        {form.continuousFirst, eventBeforeContinuousIsSeen,
                         [&](const AcquisitionCase&) { EXPECT_TRUE(driver->IsContinuous()); }});
}

TEST(SpectrumAcquisition, N9010AEndsEachSweepByServiceRequest)
{
    RunAcquisitions<Vyr::HP9010>(N9010, "N9010A", 1001, true);
}

TEST(SpectrumAcquisition, N9320BEndsEachSweepByItsPollOnTheTimerThread)
{
    RunAcquisitions<Vyr::HP9320>(N9320, "N9320B", 461, false);
}

TEST(SpectrumAcquisition, TheOtherFamilysDifferencesAreItsProfile)
{
    RunAcquisitions<ProfiledAnalyser>(Profiled, "N9010A", 601, true);
}

// The event's target starts the next acquisition at once (a live display): the one that
// ended must not switch continuous sweep on in the middle of the new one's single sweeps.
TEST(SpectrumAcquisition, ANewAcquisitionStartedFromTheEventIsNotSwitchedToContinuous)
{
    ScriptedAnalyser sa("N9010A", 1001);
    auto driver = OpenOn<Vyr::HP9010>(sa.instrument, "N9010A");
    TraceListener listener;
    listener.onTrace = [&] {
        if (listener.traces.size() == 1)
            driver->AcquireTrace(0, 1);
    };
    driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    TestSupport::ExchangeCheck check(sa.instrument,
                                     [&](const std::string& q) { return driver->Query(q); });
    driver->AcquireTrace(0, 1);
    Lines first = Acquisition(N9010, 0, "2e+09", {}, {"1e+09", "2e+09"});
    first.pop_back(); // no continuous sweep between the two
    EXPECT_TRUE(
        check.Received(Join({first, Acquisition(N9010, 0, "2e+09", {}, {"1e+09", "2e+09"})})));
    ASSERT_TRUE(listener.WaitFor(2));
    EXPECT_TRUE(check.Received({}));
    ASSERT_EQ(2u, listener.traces.size());
    EXPECT_EQ(Traces(0, 1, 1001), listener.traces[0]);
    EXPECT_EQ(Traces(1, 1, 1001), listener.traces[1]);
    EXPECT_TRUE(driver->IsContinuous());
}

// Two copies of the event own separate values.
TEST(SpectrumAcquisition, EventCopiesOwnTheirValues)
{
    Vyr::TraceCompletionEvent a({1.0, 2.0});
    Vyr::TraceCompletionEvent b(a);
    b.trace[0] = 5.0;
    EXPECT_EQ(1.0, a.trace[0]);
    EXPECT_EQ(5.0, b.trace[0]);
}

} // namespace

} // namespace test_hp9010_acquisition
