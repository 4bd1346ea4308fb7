// An acquisition that cannot begin, or whose next sweep cannot start, ends at once with a
// trace event that says why and holds no values, the reason on the error output, and the
// analyser set back to what was read of it: a span that does not read (nothing of it is
// sent back), a sweep whose enable registers do not read, a closed session, a span with
// no segment bound a double holds. And a trace reply holding items that are no number
// ends the acquisition as failed, those points kept as NaN and the first of them named.
#include "SpectrumFamilies.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace test_spectrum_start {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using Status = Vyr::TraceCompletionEvent::Status;

struct Rig
{
    explicit Rig(const Family& family)
        : f(family), sa(f.analyser()), driver(f.open(sa->instrument, f.model)),
          check(sa->instrument, [this](const std::string& q) { return driver->Query(q); })
    {
        driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
        driver->visaErrorOutput.Connect(&recorder, &InstrumentTest::Recorder::OnError);
    }

    /// An acquisition of two segments, `line` answered by `replies` (a short time-out for
    /// one that never comes).
    void AcquireWith(const std::string& line, const Vyr::Loopback::Answers& replies)
    {
        driver->SetTimeout(300);
        sa->instrument.On(line, replies);
        check.Mark();
        driver->AcquireTrace(f.trace, 2);
    }

    bool Reported(const std::string& text)
    {
        const std::vector<std::string> errors = recorder.Get(recorder.errors);
        return std::find(errors.begin(), errors.end(), text) != errors.end();
    }

    const Family& f;
    TraceListener listener; // outlives the driver
    InstrumentTest::Recorder recorder;
    std::unique_ptr<ScriptedAnalyser> sa;
    std::unique_ptr<Vyr::SpectrumDriver> driver;
    TestSupport::ExchangeCheck check;
};

/// The sweep start's lines up to and including the one that gets no reply.
Lines ArmingUpTo(const Family& f, const std::string& unanswered)
{
    const Lines& start = f.lines.sweepStart;
    return Lines(start.begin(), std::find(start.begin(), start.end(), unanswered) + 1);
}

/// The lines before the first sweep of an acquisition of two segments over 1 GHz to 2 GHz.
Lines UpToTheFirstSweep(const Family& f)
{
    return Join({{f.lines.single},
                 f.lines.afterSingle,
                 {f.lines.startQuery, f.lines.stopQuery, f.lines.stop("1.5e+09")}});
}

// The N9010A and N9320B forms are in test_hp9010_faults.cpp; here the other command sets.
TEST(SpectrumStart, AnUnreadableSpanEndsTheAcquisitionAtOnceWithNothingSentBack)
{
    for (const Family* family : {&HP8562EFamily(), &E4440AFamily()}) {
        const Family& f = *family;
        const struct
        {
            const char* name;
            std::string query; // the query whose reply is no number
            Vyr::Loopback::Answers reply;
            Lines asked;
            std::string error;
        } cases[] = {
            {"the start unanswered",
             f.lines.startQuery,
             {},
             {f.lines.startQuery},
             f.lines.startQuery + ": no number in the reply (none came)"},
            {"the stop no number",
             f.lines.stopQuery,
             Reply::Text("ERR"),
             {f.lines.startQuery, f.lines.stopQuery},
             f.lines.stopQuery + ": no number in \"ERR\""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.model) + ", " + c.name);
            Rig s(f);
            s.AcquireWith(c.query, c.reply);
            ASSERT_EQ(1u, s.listener.traces.size()); // within the call
            EXPECT_TRUE(s.check.Received(
                Join({{f.lines.single}, f.lines.afterSingle, c.asked, {f.lines.continuous}})));
            EXPECT_EQ(Status::NotStarted, s.listener.statuses[0]);
            EXPECT_TRUE(s.listener.traces[0].empty());
            EXPECT_EQ("Span not read; the acquisition did not start", s.listener.errors[0]);
            EXPECT_TRUE(s.Reported(c.error));
            EXPECT_FALSE(s.driver->IsAcquiring());
        }
    }
}

// A sweep start whose enable register does not read arms nothing and sends no start
// command: the acquisition ends there (NotStarted for the first segment, SegmentFailed for
// a later one, whose values stay readable), its span set back and continuous sweep on,
// rather than waiting for ever in single sweep on the first segment's span.
TEST(SpectrumStart, ASweepWhoseEnableRegisterDoesNotReadEndsTheAcquisition)
{
    const Segment full{"1e+09", "2e+09"};
    for (const Family* family : {&N9010AFamily(), &E4440AFamily()}) {
        const Family& f = *family;
        const Lines spanBack = {f.lines.start(full.start), f.lines.stop(full.stop),
                                f.lines.continuous};
        const Lines firstSegment = Join({f.lines.sweepStart, f.lines.sweepEnd, {f.TraceQuery()}});
        struct Case
        {
            std::string name;
            std::string register_; // the query that gets no reply
            Vyr::Loopback::Answers replies;
            Lines lines;
            Status status;
            std::string error;
            int kept; // segments whose values stay readable
        };
        std::vector<Case> cases = {
            {"the first sweep's *SRE?",
             "*SRE?",
             {},
             Join({UpToTheFirstSweep(f), ArmingUpTo(f, "*SRE?"), spanBack}),
             Status::NotStarted,
             "Sweep of segment 1 of 2 not started: an enable register did not read",
             0},
            {"the second sweep's *SRE?", "*SRE?",
             Vyr::Loopback::Answers::InTurnReplies(
                 {Reply::Text("0"), Reply::Text("32"), Reply::None()}),
             Join({UpToTheFirstSweep(f),
                   firstSegment,
                   {f.lines.stopQuery, f.lines.start("1.5e+09"), f.lines.stop("2e+09")},
                   ArmingUpTo(f, "*SRE?"),
                   spanBack}),
             Status::SegmentFailed,
             "Sweep of segment 2 of 2 not started: an enable register did not read", 1},
        };
        if (std::find(f.lines.sweepStart.begin(), f.lines.sweepStart.end(), "*ESE?") !=
            f.lines.sweepStart.end())
            cases.push_back({"the first sweep's *ESE?",
                             "*ESE?",
                             {},
                             Join({UpToTheFirstSweep(f), ArmingUpTo(f, "*ESE?"), spanBack}),
                             Status::NotStarted,
                             "Sweep of segment 1 of 2 not started: an enable register did not read",
                             0});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.model) + ", " + c.name);
            Rig s(f);
            s.AcquireWith(c.register_, c.replies);
            ASSERT_TRUE(s.listener.WaitFor(1));
            EXPECT_TRUE(s.check.Received(c.lines));
            EXPECT_EQ(c.status, s.listener.statuses[0]);
            EXPECT_TRUE(s.listener.traces[0].empty());
            EXPECT_EQ(c.error, s.listener.errors[0]);
            EXPECT_TRUE(PumpUntil([&] { return s.Reported(c.error); }));
            EXPECT_EQ(Traces(0, c.kept, s.sa->points), s.driver->AcquiredTrace());
            EXPECT_FALSE(s.driver->IsAcquiring());
            // Nothing armed: no request, no second event.
            InstrumentTest::PumpFor(200);
            EXPECT_TRUE(s.check.Received({}));
            EXPECT_EQ(1u, s.listener.traces.size());
        }
    }
}

// On a closed session (the N9320B's poll included) an acquisition sends nothing and ends
// at once, instead of staying pending with no event.
TEST(SpectrumStart, AnAcquisitionOnAClosedSessionEndsAtOnce)
{
    for (const Family* family : Families()) {
        const Family& f = *family;
        SCOPED_TRACE(f.model);
        Rig s(f);
        auto& transport = s.sa->instrument.Transport();
        const std::uint64_t open = transport.LogPosition();
        s.driver->Close();
        // The close's own lines (the E4440's DISP:FSCR OFF) are in once the client has gone.
        ASSERT_TRUE(transport.WaitForDisconnect(open, 20000));
        const std::uint64_t from = transport.LogPosition();
        s.driver->AcquireTrace(f.trace, 2);
        ASSERT_EQ(1u, s.listener.traces.size());
        EXPECT_EQ(Status::NotStarted, s.listener.statuses[0]);
        EXPECT_TRUE(s.listener.traces[0].empty());
        EXPECT_EQ("Session closed; the acquisition did not start", s.listener.errors[0]);
        EXPECT_TRUE(PumpUntil([&] { return s.Reported(s.listener.errors[0]); }));
        EXPECT_FALSE(s.driver->IsAcquiring());
        if (auto* polled = dynamic_cast<Vyr::HP9320*>(s.driver.get())) {
            EXPECT_FALSE(polled->IsPolling());
        }
        InstrumentTest::PumpFor(300);
        EXPECT_EQ(1u, s.listener.traces.size());
        for (const auto& e : transport.LogSince(from))
            EXPECT_NE(Vyr::Loopback::LogEntry::Kind::Line, e.kind) << e.text;
    }
}

// A span whose segment bounds a double cannot hold ends the acquisition where the bound
// would be needed: before any segment, or after the segment whose reported stop gives it.
// No infinity is sent and nothing is thrown on the completion's thread.
TEST(SpectrumStart, ASegmentBoundBeyondADoubleEndsTheAcquisition)
{
    const Family& f = N9010AFamily();
    {
        SCOPED_TRACE("the first segment");
        Rig s(f);
        s.sa->SetSpan("-1e308", "1e308");
        s.check.Mark();
        s.driver->AcquireTrace(0, 2);
        ASSERT_EQ(1u, s.listener.traces.size());
        EXPECT_TRUE(s.check.Received(
            {f.lines.single, f.lines.startQuery, f.lines.stopQuery, f.lines.continuous}));
        EXPECT_EQ(Status::NotStarted, s.listener.statuses[0]);
        EXPECT_EQ("No finite segment in the span read; the acquisition did not start",
                  s.listener.errors[0]);
    }
    {
        SCOPED_TRACE("a later segment");
        Rig s(f);
        s.sa->SetSpan("0", "1.5e308");
        s.sa->instrument.On(f.lines.stopQuery,
                            Vyr::Loopback::Answers::InTurn({"1.5e308", "1.7e308"}));
        s.check.Mark();
        s.driver->AcquireTrace(0, 2);
        ASSERT_TRUE(s.listener.WaitFor(1));
        EXPECT_TRUE(s.check.Received(
            Join({{f.lines.single, f.lines.startQuery, f.lines.stopQuery, f.lines.stop("7.5e+307")},
                  f.lines.sweepStart,
                  f.lines.sweepEnd,
                  {f.TraceQuery(), f.lines.stopQuery},
                  {f.lines.start("0"), f.lines.stop("1.5e+308"), f.lines.continuous}})));
        EXPECT_EQ(Status::SegmentFailed, s.listener.statuses[0]);
        EXPECT_EQ("No stop frequency after segment 1 of 2", s.listener.errors[0]);
        EXPECT_EQ(Traces(0, 1, s.sa->points), s.driver->AcquiredTrace());
        EXPECT_FALSE(s.driver->IsAcquiring());
    }
}

// An item of a trace reply that is no number is no point: it reads NaN, the reply is
// reported with the first such item, and the acquisition is not complete. The values
// read so far (those points NaN) stay readable.
TEST(SpectrumStart, ATraceReplyWithItemsThatAreNoNumberEndsTheAcquisitionAsFailed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        std::vector<std::string> replies; // to the trace queries, in turn
        std::vector<double> kept;
        std::string report;
        const char* segment;
    } cases[] = {
        {"the first segment",
         {"-1,abc,-3"},
         {-1, nan, -3},
         ": 1 of 3 items no number, read as NaN (the first: \"abc\")",
         "1 of 2"},
        {"a later segment",
         {"-1,-2", "-3,junk,ERR"},
         {-1, -2, -3, nan, nan},
         ": 2 of 3 items no number, read as NaN (the first: \"junk\")",
         "2 of 2"},
    };
    for (const Family* family : Families()) {
        const Family& f = *family;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.model) + ", " + c.name);
            Rig s(f);
            s.AcquireWith(f.TraceQuery(), Vyr::Loopback::Answers::InTurn(c.replies));
            ASSERT_TRUE(s.listener.WaitFor(1));
            const std::string report = f.TraceQuery() + c.report;
            EXPECT_EQ(Status::SegmentFailed, s.listener.statuses[0]);
            EXPECT_TRUE(s.listener.traces[0].empty());
            EXPECT_EQ(std::string("Trace of segment ") + c.segment + " not read whole: " + report,
                      s.listener.errors[0]);
            EXPECT_TRUE(s.Reported(report));
            const std::vector<double> kept = s.driver->AcquiredTrace();
            ASSERT_EQ(c.kept.size(), kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (std::isnan(c.kept[i]))
                    EXPECT_TRUE(std::isnan(kept[i])) << i << ": " << kept[i];
                else
                    EXPECT_EQ(c.kept[i], kept[i]) << i;
            }
            EXPECT_FALSE(s.driver->IsAcquiring());
        }
    }
}

} // namespace test_spectrum_start
