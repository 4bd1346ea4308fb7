#include "DriverCase.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>

namespace TestSupport {

namespace {

/// A result as a failure message gives it: nothing, a number, or quoted bytes.
std::string Describe(const Value& v)
{
    if (const double* d = std::get_if<double>(&v)) {
        std::ostringstream s;
        s << *d;
        return "the number " + s.str();
    }
    if (const std::string* text = std::get_if<std::string>(&v))
        return "\"" + *text + "\"";
    return "no result";
}

} // namespace

::testing::AssertionResult Same(const Value& expected, const Value& actual)
{
    if (expected.index() != actual.index())
        return ::testing::AssertionFailure()
               << "expected " << Describe(expected) << ", got " << Describe(actual);
    if (const double* e = std::get_if<double>(&expected)) {
        const double a = std::get<double>(actual);
        // A failed reading is NaN: NaN matches NaN only.
        const bool same = (std::isnan(*e) || std::isnan(a)) ? std::isnan(*e) && std::isnan(a)
                          : (std::isinf(*e) || std::isinf(a))
                              ? *e == a
                              : std::abs(a - *e) <= 1e-9 * std::max(1.0, std::abs(*e));
        if (!same)
            return ::testing::AssertionFailure()
                   << "expected " << *e << ", got " << a << " (" << a - *e << " off)";
    }
    if (const std::string* e = std::get_if<std::string>(&expected)) {
        if (*e != std::get<std::string>(actual))
            return ::testing::AssertionFailure()
                   << "expected \"" << *e << "\", got \"" << std::get<std::string>(actual) << "\"";
    }
    return ::testing::AssertionSuccess();
}

namespace {

/// Runs the GUI thread's events (a driver's thunked outputs) until `done` holds or
/// `timeoutMs` has passed; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < end) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

/// The cases in turn; `instrument` takes their replies (none: the instrument answers on
/// its own, and a case that scripts a reply fails).
void RunEach(Vyr::Loopback::ScriptedInstrument* instrument, ExchangeCheck& check,
             const std::vector<DriverCase>& cases)
{
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last reply given for a line is the one it gets, each time it is sent.
        std::map<std::string, Vyr::Loopback::Answers> scripted;
        std::vector<std::string> lines;
        for (const WireLine& l : c.lines) {
            if (l.reply)
                scripted[l.text] = *l.reply;
            lines.push_back(l.text);
        }
        if (!instrument && !scripted.empty()) {
            ADD_FAILURE() << "the instrument answers on its own: \"" << scripted.begin()->first
                          << "\" takes no scripted reply";
            continue;
        }
        for (const auto& s : scripted)
            instrument->On(s.first, s.second);
        if (c.setup)
            c.setup();
        check.Mark();
        const Value result = c.call();
        EXPECT_TRUE(check.Received(lines));
        EXPECT_TRUE(Same(c.result, result));
        for (const auto& s : scripted)
            instrument->Forget(s.first);
    }
}

} // namespace

void RunCases(Vyr::Loopback::ScriptedInstrument& instrument, ExchangeCheck& check,
              const std::vector<DriverCase>& cases)
{
    RunEach(&instrument, check, cases);
}

void RunCases(ExchangeCheck& check, const std::vector<DriverCase>& cases)
{
    RunEach(nullptr, check, cases);
}

std::vector<DriverCase> Held(std::vector<DriverCase> cases, ExchangeCheck& check,
                             const HeldWork& work)
{
    for (DriverCase& c : cases) {
        c.call = [call = c.call, count = c.lines.size(), &check, &work] {
            work.hold();
            const Value result = call();
            // Not synced: the work may hold the session while the instrument is busy.
            EXPECT_TRUE(check.WaitForLines(count)) << "the work sent fewer lines than expected";
            PumpUntil([] { return false; }, work.heldMs);
            EXPECT_TRUE(work.waiting()) << "the work did not wait for the busy instrument";
            work.release();
            EXPECT_TRUE(PumpUntil(work.done, work.doneMs))
                << "the work did not end once the instrument was released";
            return result;
        };
    }
    return cases;
}

} // namespace TestSupport
