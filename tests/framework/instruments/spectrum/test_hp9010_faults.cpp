// What the acquisition does when things go wrong, for both end-of-sweep signals (the
// N9010A's service request, the N9320B's poll): a sweep end while no acquisition runs, a
// sweep that never ends (replaced, cancelled, past its deadline), a segment that cannot be
// read, the session closed during a sweep, and a driver destroyed while its sweep runs or
// its request is on its way.
#include "SpectrumTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/core/StringUtil.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <algorithm>

namespace test_hp9010_faults {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using Status = Vyr::TraceCompletionEvent::Status;

namespace {

struct Form
{
    SweepForm sweep;
    const char* model;
    int points;
    Lines disarm; // what stops the wait for a running sweep
};

template <class Driver> struct Rig
{
    explicit Rig(const Form& form)
        : form(form), sa(form.model, form.points),
          driver(OpenOn<Driver>(sa.instrument, form.model)),
          check(sa.instrument, [this](const std::string& q) { return driver->Query(q); })
    {
        driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    }

    /// A one-segment acquisition over the span the analyser holds, to its one event;
    /// `before`: what the call sends ahead of the acquisition's own lines. After a sweep
    /// disarmed while it ran (`afterDisarm`), a service-request start clears that sweep's
    /// late Operation Complete with one "*ESR?" once it is armed.
    void AcquireOnce(const std::string& start, const std::string& stop, const Lines& before = {},
                     bool afterDisarm = false)
    {
        check.Mark();
        const int first = sa.TraceReads();
        const std::size_t events = listener.traces.size();
        driver->AcquireTrace(0, 1);
        Lines lines = Acquisition(form.sweep, 0, stop, {}, {start, stop});
        const auto armed = std::find(lines.begin(), lines.end(), "*SRE 32");
        if (afterDisarm && armed != lines.end())
            lines.insert(armed + 1, "*ESR?");
        EXPECT_TRUE(check.Received(Join({before, lines})));
        ASSERT_TRUE(listener.WaitFor(events + 1));
        EXPECT_TRUE(check.Received({}));
        ASSERT_EQ(events + 1, listener.traces.size());
        EXPECT_EQ(Traces(first, 1, form.points), listener.traces.back());
        EXPECT_FALSE(driver->IsAcquiring());
    }

    const Form form;
    TraceListener listener; // outlives the driver
    ScriptedAnalyser sa;
    std::unique_ptr<Driver> driver;
    TestSupport::ExchangeCheck check;
};

const Form N9010A{N9010, "N9010A", 1001, {"*SRE?", "*SRE 0", "*ESR?"}};
const Form N9320B{N9320, "N9320B", 461, {}};

/// The lines that end an acquisition over 1 GHz to 2 GHz early: the span set back and
/// continuous sweep on.
const Lines SpanBack = {Start + " 1e+09", Stop + " 2e+09", ":INITiate:CONTinuous ON"};

// A sweep end that belongs to no acquisition is ignored: a sweep started by itself is
// disarmed, a request of the instrument's own while nothing is armed costs nothing on the
// wire; no trace is read, the segment count does not wrap, and the next acquisition runs
// as usual.
TEST(SpectrumFaults, AServiceRequestWhileIdleIsIgnored)
{
    Rig<Vyr::HP9010> s(N9010A);
    const Lines disarm = {"*SRE?", "*SRE 0", "*ESR?"};
    const struct
    {
        const char* name;
        std::function<void()> cause;
        Lines lines;
    } cases[] = {
        {"a sweep started without an acquisition", [&] { s.driver->StartSweep(0); },
         Join({N9010.start, disarm})},
        {"a request of the instrument's own", [&] { s.sa.instrument.RequestService(0x60); }, {}},
    };
    std::uint64_t ignored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.check.Mark();
        c.cause();
        ASSERT_TRUE(
            PumpUntil([&] { return s.driver->IgnoredCompletions() == ignored + 1; }, 20000));
        ++ignored;
        EXPECT_TRUE(s.check.Received(c.lines));
        EXPECT_FALSE(s.driver->IsAcquiring());
        EXPECT_TRUE(s.listener.traces.empty());
    }
    s.AcquireOnce("1e+09", "2e+09");
    EXPECT_EQ(ignored, s.driver->IgnoredCompletions());
}

TEST(SpectrumFaults, APollThatFindsASweepWhileIdleIsDisarmedAndIgnored)
{
    Rig<Vyr::HP9320> s(N9320B);
    s.driver->StartSweep(0);
    ASSERT_TRUE(PumpUntil([&] { return s.driver->IgnoredCompletions() == 1; }, 20000));
    EXPECT_TRUE(s.check.Received(Join({N9320.start, N9320.end})));
    EXPECT_FALSE(s.driver->IsPolling());
    EXPECT_FALSE(s.driver->IsAcquiring());
    EXPECT_TRUE(s.listener.traces.empty());
    s.AcquireOnce("1e+09", "2e+09");
    EXPECT_EQ(1u, s.driver->IgnoredCompletions());
}

// A sweep whose end never comes leaves the acquisition pending and raises nothing. The
// next acquisition stops waiting for it and sets its span back first, so it reads the
// user's span (1 GHz to 2 GHz), not the segment left on the analyser.
template <class Driver>
void NeverEnding(const Form& form, const std::function<void(Rig<Driver>&)>& waitAndSee)
{
    Rig<Driver> s(form);
    s.sa.instrument.On("*OPC"); // taken, but Operation Complete is never set
    s.check.Mark();
    s.driver->AcquireTrace(0, 2);
    EXPECT_TRUE(s.check.Received(
        Join({{":INITiate:CONTinuous OFF", Start + "?", Stop + "?", Stop + " 1.5e+09"},
              form.sweep.start})));
    waitAndSee(s);
    EXPECT_TRUE(s.driver->IsAcquiring());
    EXPECT_TRUE(s.listener.traces.empty());
    EXPECT_TRUE(s.driver->AcquiredTrace().empty());
    s.sa.instrument.Forget("*OPC");
    s.AcquireOnce("1e+09", "2e+09", Join({form.disarm, {Start + " 1e+09", Stop + " 2e+09"}}), true);
    EXPECT_EQ(1u, s.listener.traces.size()); // the replaced one raised nothing
    EXPECT_EQ(0u, s.driver->IgnoredCompletions());
}

TEST(SpectrumFaults, ASweepThatNeverEndsIsReplacedByTheNextAcquisitionOverTheUsersSpan)
{
    NeverEnding<Vyr::HP9010>(N9010A, [](Rig<Vyr::HP9010>& s) {
        // The instrument raised no request by the time it had handled every line.
        EXPECT_EQ(0u, RequestsSince(s.sa.instrument, 0));
    });
    NeverEnding<Vyr::HP9320>(N9320B, [](Rig<Vyr::HP9320>& s) {
        // It keeps polling the status byte and asks nothing else.
        const std::uint64_t from = s.sa.instrument.Transport().LogPosition();
        ASSERT_TRUE(PumpUntil([&] { return StatusReadsSince(s.sa.instrument, from) >= 3; }, 20000));
        EXPECT_TRUE(s.check.Received({}));
        EXPECT_TRUE(s.driver->IsPolling());
    });
}

// A hung acquisition ends early by a cancel or by the sweep deadline: its wait stopped,
// the span set back, continuous sweep on, and one event that says why and holds no
// values. The driver is idle again and the next acquisition runs as usual.
template <class Driver> void EndedEarly(const Form& form)
{
    const struct
    {
        const char* name;
        int deadlineMs;
        Vyr::TraceCompletionEvent::Status status;
    } cases[] = {
        {"cancelled", 0, Vyr::TraceCompletionEvent::Cancelled},
        {"past the sweep deadline", 300, Vyr::TraceCompletionEvent::Expired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<Driver> s(form);
        s.driver->SetSweepDeadline(c.deadlineMs);
        EXPECT_EQ(c.deadlineMs, s.driver->GetSweepDeadline());
        s.sa.instrument.On("*OPC");
        s.driver->AcquireTrace(0, 2);
        s.check.Mark();
        if (c.deadlineMs == 0) {
            s.driver->CancelAcquisition();
            ASSERT_EQ(1u, s.listener.traces.size()); // within the call, on the GUI thread
        }
        ASSERT_TRUE(s.listener.WaitFor(1));
        EXPECT_TRUE(s.check.Received(Join({form.disarm, SpanBack})));
        ASSERT_EQ(1u, s.listener.traces.size());
        EXPECT_EQ(c.status, s.listener.statuses[0]);
        EXPECT_FALSE(s.listener.statuses[0] == Vyr::TraceCompletionEvent::Complete);
        EXPECT_FALSE(s.listener.errors[0].empty());
        EXPECT_TRUE(s.listener.traces[0].empty());
        EXPECT_FALSE(s.driver->IsAcquiring());
        EXPECT_TRUE(s.driver->IsContinuous());

        // Nothing more: no second event, a cancel while idle sends nothing.
        s.check.Mark();
        s.driver->CancelAcquisition();
        QCoreApplication::processEvents();
        EXPECT_TRUE(s.check.Received({}));
        EXPECT_EQ(1u, s.listener.traces.size());

        s.sa.instrument.Forget("*OPC");
        s.AcquireOnce("1e+09", "2e+09", {}, true);
        EXPECT_EQ(2u, s.listener.traces.size());
        EXPECT_TRUE(s.listener.statuses[1] == Vyr::TraceCompletionEvent::Complete);
    }
}

TEST(SpectrumFaults, AHungAcquisitionEndsByCancelOrDeadlineWithTheSpanSetBack)
{
    EndedEarly<Vyr::HP9010>(N9010A);
    EndedEarly<Vyr::HP9320>(N9320B);
}

// A segment whose trace reply is empty (nothing delivered, or the read timed out) or whose
// following stop frequency does not read ends the acquisition there: no later segment
// shifts into its place and no sweep starts from 0 Hz. The span is set back, continuous
// sweep is on, and the event says so and holds no values; the driver still holds the
// values of the segments it did get.
template <class Driver> void FailedSegments(const Form& form)
{
    const std::string trace1 = ":TRACe? TRACE1";
    const struct
    {
        const char* name;
        std::function<void(ScriptedAnalyser&)> script;
        std::vector<double> kept; // the values of the segments read before the failure
        Lines failure;            // after the last good segment's sweep start
        const char* error;
    } cases[] = {
        {"an empty trace reply",
         [&](ScriptedAnalyser& sa) { sa.instrument.On(trace1, ""); },
         {},
         Join({form.sweep.end, {trace1}}),
         "No trace reply for segment 1 of 2"},
        {"a trace read that times out",
         [&](ScriptedAnalyser& sa) { sa.instrument.On(trace1); },
         {},
         Join({form.sweep.end, {trace1}}),
         "No trace reply for segment 1 of 2"},
        {"the second segment's trace times out",
         [&](ScriptedAnalyser& sa) {
             sa.instrument.On(trace1,
                              Answers::InTurnReplies({Reply::Text("-1,-2,-3"), Reply::None()}));
         },
         {-1, -2, -3},
         Join({form.sweep.end,
               {trace1, Stop + "?", Start + " 1.5e+09", Stop + " 2e+09"},
               form.sweep.start,
               form.sweep.end,
               {trace1}}),
         "No trace reply for segment 2 of 2"},
        {"a stop frequency that is no number",
         [&](ScriptedAnalyser& sa) {
             sa.instrument.On(Stop + "?", Answers::InTurn({"2e9", "OFF"}));
         },
         Traces(0, 1, form.points), Join({form.sweep.end, {trace1, Stop + "?"}}),
         "No stop frequency after segment 1 of 2"},
        {"an empty stop frequency",
         [&](ScriptedAnalyser& sa) {
             sa.instrument.On(Stop + "?", Answers::InTurn({"2e9", ""}));
         },
         Traces(0, 1, form.points), Join({form.sweep.end, {trace1, Stop + "?"}}),
         "No stop frequency after segment 1 of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<Driver> s(form);
        s.driver->SetTimeout(300);
        c.script(s.sa);
        s.check.Mark();
        s.driver->AcquireTrace(0, 2);
        ASSERT_TRUE(s.listener.WaitFor(1));
        EXPECT_TRUE(s.check.Received(
            Join({{":INITiate:CONTinuous OFF", Start + "?", Stop + "?", Stop + " 1.5e+09"},
                  form.sweep.start,
                  c.failure,
                  SpanBack})));
        ASSERT_EQ(1u, s.listener.traces.size());
        EXPECT_EQ(Vyr::TraceCompletionEvent::SegmentFailed, s.listener.statuses[0]);
        EXPECT_TRUE(s.listener.traces[0].empty());
        EXPECT_EQ(c.error, s.listener.errors[0]);
        EXPECT_EQ(c.kept, s.driver->AcquiredTrace());
        EXPECT_FALSE(s.driver->IsAcquiring());
        QCoreApplication::processEvents();
        EXPECT_EQ(1u, s.listener.traces.size());
    }
}

TEST(SpectrumFaults, ASegmentThatCannotBeReadEndsTheAcquisitionWithAnError)
{
    FailedSegments<Vyr::HP9010>(N9010A);
    FailedSegments<Vyr::HP9320>(N9320B);
}

// Segments of as many values as a reply may carry end the acquisition once the next one
// would take the trace beyond what one acquisition holds.
TEST(SpectrumFaults, ATraceBeyondTheValuesAnAcquisitionHoldsEndsIt)
{
    Rig<Vyr::HP9010> s(N9010A);
    const std::size_t perSegment = Vyr::VisaScpi::DefaultMaxReplySize / 2 - 1000;
    std::string zeros;
    for (std::size_t i = 0; i < perSegment; ++i)
        zeros += "0,";
    s.sa.instrument.On(":TRACe? TRACE1", zeros);
    const std::size_t fit = Vyr::SpectrumDriver::MaxTraceValues / perSegment;
    s.driver->AcquireTrace(0, fit + 4);
    ASSERT_TRUE(s.listener.WaitFor(1, 480000)); // 4 M values: about a minute under TSan on 2 cores
    EXPECT_EQ(Vyr::TraceCompletionEvent::TooLarge, s.listener.statuses[0]);
    EXPECT_TRUE(s.listener.traces[0].empty());
    EXPECT_EQ("Trace beyond " + std::to_string(Vyr::SpectrumDriver::MaxTraceValues) +
                  " values at segment " + std::to_string(fit + 1) + " of " +
                  std::to_string(fit + 4),
              s.listener.errors[0]);
    EXPECT_FALSE(s.driver->IsAcquiring());
    EXPECT_TRUE(s.driver->IsContinuous());
}

// More segments than an acquisition takes are refused before anything is sent.
TEST(SpectrumFaults, MoreSegmentsThanAnAcquisitionTakesAreRefused)
{
    Rig<Vyr::HP9010> s(N9010A);
    s.check.Mark();
    EXPECT_THROW(s.driver->AcquireTrace(0, Vyr::SpectrumDriver::MaxSegments + 1), Vyr::Exception);
    EXPECT_THROW(s.driver->AcquireTrace(0, ~std::uint64_t(0)), Vyr::Exception);
    EXPECT_TRUE(s.check.Received({}));
    EXPECT_FALSE(s.driver->IsAcquiring());
    s.AcquireOnce("1e+09", "2e+09");
}

// A span that does not read ends the acquisition before any segment: no sweep runs from
// 0 Hz (a 0-2 GHz trace delivered as the user's 1-2 GHz), nothing is set back to a value
// never read, only continuous sweep goes on again; the event says so and holds no values,
// and the error output names the query and its reply. The next acquisition runs as usual.
template <class Driver> void UnreadableSpans(const Form& form)
{
    const struct
    {
        const char* name;
        std::function<void(ScriptedAnalyser&)> script;
        Lines asked;
        std::string error; // what the error output says
    } cases[] = {
        {"an empty start",
         [](ScriptedAnalyser& sa) { sa.SetSpan("", "2e9"); },
         {Start + "?"},
         Start + "?: no number in the reply (none came)"},
        {"a start that is no number",
         [](ScriptedAnalyser& sa) { sa.instrument.On(Start + "?", "OFF"); },
         {Start + "?"},
         Start + "?: no number in \"OFF\""},
        {"a start that times out",
         [](ScriptedAnalyser& sa) { sa.instrument.On(Start + "?"); },
         {Start + "?"},
         Start + "?: no number in the reply (none came)"},
        {"a stop that is no number",
         [](ScriptedAnalyser& sa) { sa.instrument.On(Stop + "?", "9.9E+999"); },
         {Start + "?", Stop + "?"},
         Stop + "?: no number in \"9.9E+999\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<Driver> s(form);
        InstrumentTest::Recorder recorder;
        s.driver->visaErrorOutput.Connect(&recorder, &InstrumentTest::Recorder::OnError);
        s.driver->SetTimeout(300);
        c.script(s.sa);
        s.check.Mark();
        s.driver->AcquireTrace(0, 2);
        // At once, within the call.
        ASSERT_EQ(1u, s.listener.traces.size());
        EXPECT_TRUE(s.check.Received(
            Join({{":INITiate:CONTinuous OFF"}, c.asked, {":INITiate:CONTinuous ON"}})));
        EXPECT_EQ(Vyr::TraceCompletionEvent::NotStarted, s.listener.statuses[0]);
        EXPECT_TRUE(s.listener.traces[0].empty());
        EXPECT_EQ("Span not read; the acquisition did not start", s.listener.errors[0]);
        EXPECT_FALSE(s.driver->IsAcquiring());
        const std::vector<std::string> errors = recorder.Get(recorder.errors);
        EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), c.error));
        QCoreApplication::processEvents();
        EXPECT_EQ(1u, s.listener.traces.size());

        s.sa.instrument.Forget(Start + "?");
        s.sa.instrument.Forget(Stop + "?");
        s.sa.SetSpan("1e9", "2e9");
        s.driver->SetTimeout(TestSupport::kDriverTimeoutMs);
        s.AcquireOnce("1e+09", "2e+09");
    }
}

TEST(SpectrumFaults, AnUnreadableSpanEndsTheAcquisitionBeforeAnySegment)
{
    UnreadableSpans<Vyr::HP9010>(N9010A);
    UnreadableSpans<Vyr::HP9320>(N9320B);
}

/// The session's events and the trace events, as delivered, in one list.
struct EventOrder
{
    std::vector<std::string> events;
    std::function<void(const std::string&)> onError;

    void Attach(Vyr::SpectrumDriver& d, TraceListener& listener)
    {
        d.commandSentOutput.Connect(this, &EventOrder::OnSent);
        d.replyReceivedOutput.Connect(this, &EventOrder::OnReceived);
        d.visaErrorOutput.Connect(this, &EventOrder::OnError);
        listener.onTrace = [this, &listener] {
            events.push_back("trace " + std::to_string(int(listener.statuses.back())));
        };
    }
    void OnSent(const Vyr::ProcessStatusEvent& e) { events.push_back("sent " + Vyr::Trim(e.text)); }
    void OnReceived(const Vyr::ProcessStatusEvent& e)
    {
        // A trace reply is long; its start tells it.
        events.push_back("recv " + Vyr::Trim(e.text).substr(0, 16));
    }
    void OnError(const Vyr::ProcessStatusEvent& e)
    {
        events.push_back("error " + e.text);
        if (onError)
            onError(e.text);
    }
};

// An acquisition retried from the target of its span error: the failed one's end is
// delivered before anything of the retry (whose first lines went out within that target),
// and the retry then runs to its own end.
template <class Driver> void RetriedFromTheSpanError(const Form& form)
{
    Rig<Driver> s(form);
    EventOrder order;
    order.Attach(*s.driver, s.listener);
    s.sa.instrument.On(Start + "?", "OFF");
    const std::string spanError = Start + "?: no number in \"OFF\"";
    bool retried = false;
    order.onError = [&](const std::string& text) {
        if (retried || text != spanError)
            return;
        retried = true;
        s.sa.instrument.Forget(Start + "?");
        s.driver->AcquireTrace(0, 1);
    };
    s.driver->AcquireTrace(0, 1);
    ASSERT_TRUE(s.listener.WaitFor(2));
    const std::vector<std::string> failed = {"sent :INITiate:CONTinuous OFF",
                                             "sent " + Start + "?",
                                             "recv OFF",
                                             "error " + spanError,
                                             "sent :INITiate:CONTinuous ON",
                                             "trace " + std::to_string(int(Status::NotStarted))};
    ASSERT_LT(failed.size(), order.events.size());
    EXPECT_EQ(failed,
              std::vector<std::string>(order.events.begin(), order.events.begin() + failed.size()));
    EXPECT_EQ("sent :INITiate:CONTinuous OFF", order.events[failed.size()]);
    EXPECT_EQ((std::vector<Status>{Status::NotStarted, Status::Complete}), s.listener.statuses);
    EXPECT_EQ(Traces(0, 1, form.points), s.listener.traces[1]);
    EXPECT_FALSE(s.driver->IsAcquiring());
}

TEST(SpectrumFaults, AnAcquisitionRetriedFromItsSpanErrorEndsBeforeTheRetryBegins)
{
    {
        SCOPED_TRACE("service request");
        RetriedFromTheSpanError<Vyr::HP9010>(N9010A);
    }
    {
        SCOPED_TRACE("poll");
        RetriedFromTheSpanError<Vyr::HP9320>(N9320B);
    }
}

// A sweep belongs to the connection it was started on: the close ends its acquisition
// (one event, Closed), its end is never taken, also not on a later connection, and the
// next acquisition runs as usual.
TEST(SpectrumFaults, ASweepOfAClosedConnectionNeverCompletes)
{
    {
        SCOPED_TRACE("service request");
        Rig<Vyr::HP9010> s(N9010A);
        s.sa.instrument.On("*OPC");
        const std::uint64_t from = s.sa.instrument.Transport().LogPosition();
        s.driver->AcquireTrace(0, 2);
        s.driver->Close();
        ASSERT_EQ(1u, s.listener.traces.size());
        EXPECT_EQ(Status::Closed, s.listener.statuses[0]);
        // The close's last lines are logged before the connection's end.
        ASSERT_TRUE(s.sa.instrument.Transport().WaitForDisconnect(from, 20000));
        s.driver->Open();
        ASSERT_TRUE(s.driver->IsOpen());
        s.check.Mark();
        s.sa.instrument.Forget("*OPC");
        s.sa.instrument.RequestService(0x40); // the old sweep's end, on the new connection
        ASSERT_TRUE(PumpUntil([&] { return s.driver->IgnoredCompletions() == 1; }, 20000));
        EXPECT_TRUE(s.check.Received({}));
        EXPECT_EQ(1u, s.listener.traces.size());
        EXPECT_FALSE(s.driver->IsAcquiring());
        // The close set the span back; the sweep it left running is cleared at the start.
        s.AcquireOnce("1e+09", "2e+09", {}, true);
    }
    {
        SCOPED_TRACE("poll");
        Rig<Vyr::HP9320> s(N9320B);
        s.sa.instrument.On("*OPC");
        const std::uint64_t from = s.sa.instrument.Transport().LogPosition();
        s.driver->AcquireTrace(0, 2);
        ASSERT_TRUE(PumpUntil([&] { return StatusReadsSince(s.sa.instrument, from) >= 1; }, 20000));
        s.driver->Close();
        ASSERT_EQ(1u, s.listener.traces.size());
        EXPECT_EQ(Status::Closed, s.listener.statuses[0]);
        ASSERT_TRUE(PumpUntil([&] { return !s.driver->IsPolling(); }, 20000));
        ASSERT_TRUE(s.sa.instrument.Transport().WaitForDisconnect(from, 20000));
        s.driver->Open();
        ASSERT_TRUE(s.driver->IsOpen());
        s.check.Mark();
        const std::uint64_t reopened = s.sa.instrument.Transport().LogPosition();
        s.sa.instrument.SetEventStatus(0x01); // the old sweep's end, seen on the new connection
        EXPECT_TRUE(s.check.Received({}));
        EXPECT_EQ(0u, StatusReadsSince(s.sa.instrument, reopened));
        EXPECT_EQ(1u, s.listener.traces.size());
        EXPECT_FALSE(s.driver->IsAcquiring());
        s.sa.instrument.Forget("*OPC");
        s.AcquireOnce("1e+09", "2e+09");
    }
}

// Destroying the driver stops its poll thread and unbinds its request target before
// anything of it goes; no late tick or request reaches it (ASan and TSan watch these).
TEST(SpectrumFaults, ADriverDestroyedDuringASweepLeavesNothingRunning)
{
    {
        SCOPED_TRACE("poll running");
        Rig<Vyr::HP9320> s(N9320B);
        s.sa.instrument.On("*OPC");
        const std::uint64_t from = s.sa.instrument.Transport().LogPosition();
        s.driver->AcquireTrace(0, 3);
        ASSERT_TRUE(PumpUntil([&] { return StatusReadsSince(s.sa.instrument, from) >= 2; }, 20000));
        s.driver.reset();
        const std::uint64_t gone = s.sa.instrument.Transport().LogPosition();
        QCoreApplication::processEvents();
        EXPECT_EQ(0u, StatusReadsSince(s.sa.instrument, gone));
        EXPECT_TRUE(s.listener.traces.empty());
    }
    {
        SCOPED_TRACE("request on its way");
        Rig<Vyr::HP9010> s(N9010A);
        const std::uint64_t from = s.sa.instrument.Transport().LogPosition();
        s.driver->AcquireTrace(0, 1);
        const long long end = InstrumentTest::NowMs() + 20000;
        while (RequestsSince(s.sa.instrument, from) == 0 && InstrumentTest::NowMs() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no events run meanwhile
        ASSERT_EQ(1u, RequestsSince(s.sa.instrument, from));
        s.driver.reset();
        QCoreApplication::processEvents();
        EXPECT_TRUE(s.listener.traces.empty());
    }
}

// "Take one trace, then let the analyser go": the trace event's target destroys the
// driver, for the request cycle's order (event, then continuous sweep) and the poll's.
template <class Driver> void ReleasedFromTheTraceHandler(const Form& form)
{
    Rig<Driver> s(form);
    s.listener.onTrace = [&] { s.driver.reset(); };
    s.driver->AcquireTrace(0, 2);
    ASSERT_TRUE(PumpUntil([&] { return s.driver == nullptr; }, 20000));
    InstrumentTest::PumpFor(100);
    ASSERT_EQ(1u, s.listener.traces.size());
    EXPECT_EQ(static_cast<std::size_t>(2 * form.points), s.listener.traces[0].size());
}

TEST(SpectrumFaults, AClientMayReleaseTheAnalyserFromItsTraceHandler)
{
    {
        SCOPED_TRACE("request cycle");
        ReleasedFromTheTraceHandler<Vyr::HP9010>(N9010A);
    }
    {
        SCOPED_TRACE("poll");
        ReleasedFromTheTraceHandler<Vyr::HP9320>(N9320B);
    }
}

// The poll's "*OPC?" answers late: the driver is destroyed while a tick waits for it, and
// the tick's end must still find its timer.
TEST(SpectrumFaults, ADriverDestroyedWhileATickWaitsForItsReplyStopsTheTickFirst)
{
    Rig<Vyr::HP9320> s(N9320B);
    s.sa.instrument.On("*OPC?", Vyr::Loopback::Reply::Text("1").After(400));
    s.sa.instrument.SetStrict(false);
    s.driver->StartSweep(0);
    ASSERT_TRUE(s.sa.instrument.Transport().WaitForText("line *OPC?", 20000));
    // The start's own "*OPC?" first; then a tick's.
    const std::uint64_t from = s.sa.instrument.Transport().LogPosition();
    const long long end = InstrumentTest::NowMs() + 20000;
    bool tickWaits = false;
    while (!tickWaits && InstrumentTest::NowMs() < end) {
        for (const auto& e : s.sa.instrument.Transport().LogSince(from))
            tickWaits |= e.kind == Vyr::Loopback::LogEntry::Kind::Line && e.text == "*OPC?";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(tickWaits);
    s.driver.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.listener.traces.empty());
}

} // namespace

} // namespace test_hp9010_faults
