// Rows of DriverCase for a getter's failed reads, one shape for every driver: the query
// answered with text that holds no number (a garbled line, a bare line end), and its reply
// dropped (a short time-out).
// Either way the getter gives its failure value (0 unless the row says otherwise) and the
// driver's visaErrorOutput names the query ("SOUR:FREQ?: no number in ...").
//
//     TestSupport::ErrorLog errors(bench.driver);
//     bench.Run(TestSupport::FailedReadCases(bench.driver, bench.instrument, errors, {
//         {"frequency?", Get([&] { return d.GetFrequency(); }), "SOUR:FREQ?"},
//         {"amplitude?", Get([&] { return d.GetAmplitude(); }), ":SOURce1:VOLTage?",
//          {{"OUTP:LOAD?", "50"}}},                       // lines sent after the query
//     }));
//
// The failing query is the first line of the call that gets a reply (the one dropped);
// commands sent before it are the row's `before` lines. ReadCase is one row of a given
// reply, read or said:
//
//     bench.Run({TestSupport::ReadCase(errors, "trigger IMM", Get([&] {
//                    return d.GetTriggerSource(); }), {{"TRIG:SOUR?", "IMM"}}, 0.0,
//                    "TRIG:SOUR?", false)});
#pragma once

#include "DriverCase.h"
#include "framework/instruments/VisaScpi.h"

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TestSupport {

/// The texts a driver raises on visaErrorOutput (delivered on the GUI thread).
class ErrorLog
{
public:
    explicit ErrorLog(Vyr::VisaScpi& driver) : driver_(driver)
    {
        driver.visaErrorOutput.Connect(this, &ErrorLog::On);
    }
    ~ErrorLog() { driver_.visaErrorOutput.Disconnect(); }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    void Clear() { texts.clear(); }
    /// An error that begins with "<query>: no " came (within a deadline).
    ::testing::AssertionResult Named(const std::string& query)
    {
        const std::string start = query + ": no ";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            for (const std::string& t : texts)
                if (t.compare(0, start.size(), start) == 0)
                    return ::testing::AssertionSuccess() << t;
            if (std::chrono::steady_clock::now() >= end)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "no error naming " << query << "; errors:";
        for (const std::string& t : texts)
            failure << " [" << t << "]";
        return failure;
    }
    /// No error named the query (of what the GUI thread had delivered by now).
    ::testing::AssertionResult None(const std::string& query)
    {
        QCoreApplication::processEvents();
        const std::string start = query + ": ";
        for (const std::string& t : texts)
            if (t.compare(0, start.size(), start) == 0)
                return ::testing::AssertionFailure() << "error: " << t;
        return ::testing::AssertionSuccess();
    }

    std::vector<std::string> texts;

private:
    void On(const Vyr::ProcessStatusEvent& e) { texts.push_back(e.text); }

    Vyr::VisaScpi& driver_;
};

/// A getter given the lines' replies: the row expects the result, and an error naming
/// `query` when `said` (a reply the getter cannot read), none when not (a reply it reads
/// as a value of its own: "TRIG:SOUR?" answered "IMM").
inline DriverCase ReadCase(ErrorLog& errors, std::string name, std::function<Value()> call,
                           WireLines lines, Value result, std::string query, bool said,
                           std::function<void()> setup = {})
{
    return {std::move(name),
            [&errors, call, query, said] {
                errors.Clear();
                const Value v = call();
                if (said)
                    EXPECT_TRUE(errors.Named(query));
                else
                    EXPECT_TRUE(errors.None(query));
                return v;
            },
            std::move(lines), std::move(result), std::move(setup)};
}

/// A getter and the query whose failure it must report.
struct FailedRead
{
    std::string name;
    std::function<Value()> call;
    /// The query that fails; the first line of the call with a reply.
    std::string query;
    /// The lines the call sends after it, with their replies.
    WireLines after = {};
    /// What the getter gives for a failed read.
    Value result = 0.0;
    std::function<void()> setup = {};
    /// Lines the call sends before it (commands: they get no reply).
    WireLines before = {};
};

/// A reply that holds no number, and the name of its rows.
struct NoNumberReply
{
    std::string name;
    std::string text; // the server adds its terminator: "" is a bare line end
};

/// Rows per getter: "<name>: no number" (the reply "garbage"; or one row per reply of
/// noNumber, "<name>: <its name>") and "<name>: no reply" (the reply dropped). Each expects
/// the lines, the result and an error naming the query.
template <class Driver>
std::vector<DriverCase>
FailedReadCases(Driver& driver, Vyr::Loopback::ScriptedInstrument& instrument, ErrorLog& errors,
                const std::vector<FailedRead>& reads,
                const std::vector<NoNumberReply>& noNumber = {{"no number", "garbage"}})
{
    std::vector<DriverCase> cases;
    for (const FailedRead& r : reads) {
        const auto lines = [&r](const std::string& reply) {
            WireLines l = r.before;
            l.push_back(WireLine(r.query, reply));
            l.insert(l.end(), r.after.begin(), r.after.end());
            return l;
        };
        const std::string query = r.query;
        const std::function<Value()> call = r.call;
        for (const NoNumberReply& reply : noNumber)
            cases.push_back(ReadCase(errors, r.name + ": " + reply.name, call, lines(reply.text),
                                     r.result, query, true, r.setup));
        // A reply that would read as a number, never sent.
        cases.push_back({r.name + ": no reply",
                         [&errors, &driver, &instrument, query, call] {
                             errors.Clear();
                             instrument.Transport().DropReplies(1);
                             driver.SetTimeout(300);
                             const Value v = call();
                             driver.SetTimeout(kDriverTimeoutMs);
                             EXPECT_TRUE(errors.Named(query));
                             return v;
                         },
                         lines("1.5"), r.result, r.setup});
    }
    return cases;
}

} // namespace TestSupport
