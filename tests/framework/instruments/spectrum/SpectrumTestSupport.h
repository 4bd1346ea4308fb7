// Shared pieces of the spectrum-analyser driver tests: a scripted analyser that keeps its
// span and sweep mode as echo headers and answers each trace query with a generated trace,
// a driver opened on it, the lines of an acquisition written from a driver's command forms
// (its trace query among them), and a listener of the trace events.
#pragma once

#include "../InstrumentTestSupport.h"
#include "framework/core/SingletonService.h"
#include "framework/instruments/spectrum/SpectrumDriver.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SpectrumTest {

using Lines = std::vector<std::string>;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Match;
using Vyr::Loopback::Reply;
using Vyr::Loopback::ScriptedInstrument;

inline Lines Join(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// Point i of the k-th trace an analyser answers (k counts its trace queries from 0).
inline double TracePoint(int k, int i)
{
    return -(10000.0 * k + i);
}

/// The values of the trace queries first .. first + count - 1, one after the other.
inline std::vector<double> Traces(int first, int count, int points)
{
    std::vector<double> out;
    for (int k = first; k < first + count; ++k)
        for (int i = 0; i < points; ++i)
            out.push_back(TracePoint(k, i));
    return out;
}

/// A driver's command forms around an acquisition.
struct Dialect
{
    std::string single, continuous; // the sweep-mode commands
    Lines afterSingle;
    std::string startQuery, stopQuery;
    std::function<std::string(const std::string&)> start, stop; // a value's command
    Lines sweepStart, sweepEnd;
    std::function<std::string(int)> traceQuery;
};

struct Segment
{
    std::string start, stop; // as sent; the first segment's start is not sent
};

/// The lines of one acquisition in the dialect: the first segment's stop ("" when none is
/// sent), the further segments, and the span sent back.
inline Lines DialectAcquisition(const Dialect& d, int trace, const std::string& firstStop,
                                const std::vector<Segment>& further, const Segment& restore)
{
    const Lines read = Join({d.sweepEnd, {d.traceQuery(trace)}});
    Lines out = Join({{d.single}, d.afterSingle, {d.startQuery, d.stopQuery}});
    if (!firstStop.empty())
        out.push_back(d.stop(firstStop));
    out = Join({out, d.sweepStart, read});
    for (const Segment& s : further)
        out = Join({out, {d.stopQuery, d.start(s.start), d.stop(s.stop)}, d.sweepStart, read});
    return Join({out, {d.start(restore.start), d.stop(restore.stop), d.continuous}});
}

/// What one driver of the N9010A's commands sends around each sweep.
struct SweepForm
{
    Lines start;                                // the sweep start
    Lines end;                                  // at the end of a sweep, before the trace query
    std::function<std::string(int)> traceQuery; // of the driver's trace index
    bool firstStopForOne;
    Lines afterSingle;
    bool continuousFirst;
};

/// The query of trace index i, ":TRACe? TRACE<i + 1>": the N9010A's traces count from 1.
inline std::string TraceCountedFromOne(int trace)
{
    return ":TRACe? TRACE" + std::to_string(trace + 1);
}

inline const SweepForm N9010 = {
    {"*OPC?", "*ESR?", "*ESE 1", "*SRE?", "*SRE 32", ":INIT:IMM", "*OPC"},
    {"*SRE?", "*SRE 0", "*ESR?"},
    &TraceCountedFromOne,
    true,
    {},
    false};
inline const SweepForm N9320 = {{"*OPC?", "*ESR?", "*ESE 1", ":INIT:IMM", "*OPC"},
                                {"*OPC?", "*ESR?"},
                                &TraceCountedFromOne,
                                true,
                                {},
                                false};
inline const std::string Start = ":SENSe:FREQuency:STARt";
inline const std::string Stop = ":SENSe:FREQuency:STOP";

/// The acquisition's lines in the N9010A's commands with the form's sweep.
inline Dialect LongForm(const SweepForm& f)
{
    return {":INITiate:CONTinuous OFF",
            ":INITiate:CONTinuous ON",
            f.afterSingle,
            Start + "?",
            Stop + "?",
            [](const std::string& v) { return Start + " " + v; },
            [](const std::string& v) { return Stop + " " + v; },
            f.start,
            f.end,
            f.traceQuery};
}

/// The lines of one acquisition in the N9010A's commands (DialectAcquisition).
inline Lines Acquisition(const SweepForm& f, int trace, const std::string& firstStop,
                         const std::vector<Segment>& further, const Segment& restore)
{
    return DialectAcquisition(LongForm(f), trace, firstStop, further, restore);
}

/// An analyser speaking the N9010A's commands: start and stop frequency and the sweep
/// mode are echo headers (":INITiate:CONTinuous?" answers 1 or 0), each trace query
/// (`tracePattern`, its group 1 the trace number) answers `points` generated values
/// written as the analyser writes them ("-1.000000E+04,..."), and the status model ends
/// the sweeps.
/// The analyser's echo headers (another command set's too); an empty sweep-mode header:
/// none.
struct AnalyserHeaders
{
    std::string start = ":SENSe:FREQuency:STARt";
    std::string stop = ":SENSe:FREQuency:STOP";
    std::string sweepMode = ":INITiate:CONTinuous";
};

class ScriptedAnalyser
{
public:
    ScriptedAnalyser(const std::string& model, int points,
                     const std::string& tracePattern = ":TRACe\\? TRACE([0-9]+)",
                     AnalyserHeaders headers = {})
        : points(points), headers(std::move(headers))
    {
        instrument.SetIdentity("Vyr", model, "SA0001", "1.0");
        SetSpan("1e9", "2e9");
        SetSweepMode("ON");
        instrument.OnPattern(tracePattern, Answers::Compute([this](const Match& m) {
                                 return Reply::Text(NextTrace(m.groups[1]));
                             }));
        EXPECT_TRUE(instrument.StartHislip());
    }

    /// Sets the span back; `stopFormat` is how the analyser reports the stop it holds.
    void SetSpan(const std::string& start, const std::string& stop,
                 Vyr::Loopback::EchoFormat stopFormat = {})
    {
        instrument.Echo(headers.start, start);
        instrument.Echo(headers.stop, stop, std::move(stopFormat));
    }

    /// The sweep mode held ("ON" continuous, "OFF" single), answered as 1 or 0.
    void SetSweepMode(const std::string& mode)
    {
        if (headers.sweepMode.empty())
            return;
        instrument.Echo(headers.sweepMode, mode, [](const std::string& v) {
            return std::string(v == "ON" || v == "1" ? "1" : "0");
        });
    }

    int TraceReads() const { return reads.load(); }
    std::vector<std::string> QueriedTraces()
    {
        std::lock_guard<std::mutex> l(lock);
        return queried;
    }

    ScriptedInstrument instrument;
    const int points;

private:
    const AnalyserHeaders headers;
    std::string NextTrace(const std::string& trace)
    {
        {
            std::lock_guard<std::mutex> l(lock);
            queried.push_back(trace);
        }
        const int k = reads++;
        std::string text;
        char value[32];
        for (int i = 0; i < points; ++i) {
            std::snprintf(value, sizeof value, "%+.6E", TracePoint(k, i));
            text += (i ? "," : "") + std::string(value);
        }
        return text;
    }

    std::atomic<int> reads{0};
    std::mutex lock;
    std::vector<std::string> queried;
};

/// A driver opened on the instrument (HiSLIP over loopback).
template <class Driver>
std::unique_ptr<Driver> OpenOn(ScriptedInstrument& instrument, const std::string& model)
{
    auto driver = std::make_unique<Driver>();
    TestSupport::PointAt(*driver, instrument, model);
    driver->Open();
    EXPECT_TRUE(driver->IsOpen());
    return driver;
}

/// Records each trace event and whether it came on the GUI thread; may restart the
/// acquisition from within the event.
struct TraceListener
{
    std::vector<std::vector<double>> traces;
    std::vector<Vyr::TraceCompletionEvent::Status> statuses;
    std::vector<std::string> errors;
    bool offGuiThread = false;
    std::function<void()> onTrace;

    void On(const Vyr::TraceCompletionEvent& e)
    {
        offGuiThread |= !Plexcast::SingletonService::IsMainThread();
        traces.push_back(e.trace);
        statuses.push_back(e.status);
        errors.push_back(e.error);
        if (onTrace)
            onTrace();
    }
    bool WaitFor(std::size_t count, int timeoutMs = 20000)
    {
        return InstrumentTest::PumpUntil([&] { return traces.size() >= count; }, timeoutMs);
    }
};

/// One acquisition of a table: the analyser's state before it, the trace and segments
/// asked for, the lines of the whole acquisition, and the sweeps it makes.
struct AcquisitionCase
{
    std::string name;
    std::function<void(ScriptedAnalyser&)> setup;
    int trace;
    std::uint64_t segments;
    Lines lines;
    int sweeps;
};

/// How a driver's acquisitions end, besides what every one does.
struct AcquisitionEnd
{
    /// Continuous sweep goes on before the event (else after it).
    bool continuousFirst = false;
    /// The event comes on the GUI thread right after the line it follows, so the last line
    /// at the event shows the order (not for a driver that completes on its own thread).
    bool orderSeen = true;
    /// What the family checks besides, after each acquisition.
    std::function<void(const AcquisitionCase&)> more = {};
};

/// Each acquisition in turn, to its one event: its lines and nothing after them, the
/// values of every sweep in order (kept by the driver after the event), none left running,
/// and the event before or after continuous sweep as `end` says. No event comes off the
/// GUI thread and no sweep end is ignored.
template <class Driver>
void RunAcquisitionCases(ScriptedAnalyser& sa, Driver& driver,
                         const std::vector<AcquisitionCase>& cases, const AcquisitionEnd& end)
{
    TraceListener listener;
    std::vector<std::string> lastAtEvent;
    listener.onTrace = [&] { lastAtEvent.push_back(driver.GetLastCommand()); };
    driver.traceCompletionOutput.Connect(&listener, &TraceListener::On);
    struct Unbind
    {
        Driver& driver;
        ~Unbind() { driver.traceCompletionOutput.Disconnect(); }
    } unbind{driver}; // the listener goes first, however the run ends
    TestSupport::ExchangeCheck check(sa.instrument,
                                     [&](const std::string& q) { return driver.Query(q); });
    for (const AcquisitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup)
            c.setup(sa);
        check.Mark();
        const int first = sa.TraceReads();
        const std::size_t events = listener.traces.size();
        driver.AcquireTrace(c.trace, c.segments);
        EXPECT_TRUE(check.Received(c.lines));
        ASSERT_TRUE(listener.WaitFor(events + 1));
        EXPECT_TRUE(check.Received({})); // nothing after the end
        ASSERT_EQ(events + 1, listener.traces.size());
        const std::vector<double> expected = Traces(first, c.sweeps, sa.points);
        EXPECT_EQ(std::size_t(c.sweeps * sa.points), listener.traces.back().size());
        EXPECT_EQ(expected, listener.traces.back());
        EXPECT_EQ(expected, driver.AcquiredTrace());
        EXPECT_FALSE(driver.IsAcquiring());
        if (end.orderSeen) {
            EXPECT_EQ(end.continuousFirst ? c.lines.back() : c.lines[c.lines.size() - 2],
                      lastAtEvent.back());
        }
        if (end.more)
            end.more(c);
    }
    EXPECT_FALSE(listener.offGuiThread);
    EXPECT_EQ(0u, driver.IgnoredCompletions());
}

/// How many log entries since `from` are status-byte reads.
inline std::size_t StatusReadsSince(ScriptedInstrument& instrument, std::uint64_t from)
{
    std::size_t n = 0;
    for (const auto& e : instrument.Transport().LogSince(from))
        n += e.kind == Vyr::Loopback::LogEntry::Kind::StatusQuery;
    return n;
}

/// How many service requests the instrument raised since `from`.
inline std::size_t RequestsSince(ScriptedInstrument& instrument, std::uint64_t from)
{
    std::size_t n = 0;
    for (const auto& e : instrument.Transport().LogSince(from))
        n += e.kind == Vyr::Loopback::LogEntry::Kind::ServiceRequest;
    return n;
}

} // namespace SpectrumTest
