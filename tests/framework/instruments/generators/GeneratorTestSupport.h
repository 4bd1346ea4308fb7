// Generator driver tests as tables: each case is (set-up, call, the lines expected on the
// wire, the scripted replies, the result expected), run against a scripted instrument on
// loopback with the driver opened on it.
//
//     GeneratorBench<Vyr::Hp33120> bench("33120A");
//     auto& d = bench.driver;
//     RunCases(bench, {
//         {"frequency", {}, Do([&] { d.SetFrequency(1000); }), {"SOUR:FREQ 1000"}, {}, {}},
//         {"frequency?", {}, Get([&] { return d.GetFrequency(); }), {"SOUR:FREQ?"},
//          {{"SOUR:FREQ?", "+1.0E+03"}}, 1000.0},
//     });
//
// The instrument takes every line without "?" as a command; a query answers only when a
// case scripts it, so a query nobody expects fails the case. Results: nothing (a setter),
// a number (bool and int compared as doubles; within 1e-9 relative, infinities exactly),
// bytes, or "<refused>" for a call refused with Vyr::Exception.
#pragma once

#include "framework/core/Exception.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace GeneratorTest {

/// The bench driver's I/O time-out.
constexpr int kBenchTimeoutMs = 3000;

using Lines = std::vector<std::string>;
using Value = std::variant<std::monostate, double, std::string>;
using Replies = std::vector<std::pair<std::string, Vyr::Loopback::Answers>>;

struct Case
{
    const char* name;
    std::function<void()> setup; // driver state before the call (channel, unit); may be empty
    std::function<Value()> call;
    Lines lines;
    Replies replies;
    Value result;
};

/// A setter: no result.
template <typename F> std::function<Value()> Do(F f)
{
    return [f] {
        f();
        return Value{};
    };
}

/// A getter of a number, bool or int.
template <typename F> std::function<Value()> Get(F f)
{
    return [f] { return Value(static_cast<double>(f())); };
}

/// A getter whose reply the instrument drops: the query times out after a short time-out
/// (the bench's own is restored after it) and the result is what the driver makes of that.
template <class Driver, typename F>
std::function<Value()> TimedOut(Driver& driver, Vyr::Loopback::ScriptedInstrument& instrument, F f)
{
    return [&driver, &instrument, f] {
        instrument.Transport().DropReplies(1);
        driver.SetTimeout(500);
        const double result = static_cast<double>(f());
        driver.SetTimeout(kBenchTimeoutMs);
        return Value(result);
    };
}

/// A call that must be refused with Vyr::Exception: "<refused>" when it is, "<done>"
/// when it returns.
template <typename F> std::function<Value()> Refused(F f)
{
    return [f] {
        try {
            f();
        } catch (const Vyr::Exception&) {
            return Value(std::string("<refused>"));
        }
        return Value(std::string("<done>"));
    };
}

/// A getter of bytes.
template <typename F> std::function<Value()> Bytes(F f)
{
    return [f] { return Value(std::string(f())); };
}

inline ::testing::AssertionResult Same(const Value& expected, const Value& actual)
{
    if (expected.index() != actual.index())
        return ::testing::AssertionFailure() << "result of another kind";
    if (const double* e = std::get_if<double>(&expected)) {
        const double a = std::get<double>(actual);
        const bool same = (std::isinf(*e) || std::isinf(a))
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

/// A scripted instrument identified as `model` with the driver opened on it.
template <class Driver> class GeneratorBench
{
public:
    explicit GeneratorBench(const std::string& model)
    {
        instrument.SetIdentity("Vyr", model, "G1", "1.0");
        instrument.OnPattern("[^?]*", {}); // commands; queries only as scripted
        opened = instrument.StartHislip();
        if (!opened)
            return;
        driver.SetResources({InstrumentTest::Record(instrument.HislipResourceName(),
                                                    Vyr::InterfaceTcpip, model, "G1")});
        driver.SetTimeout(kBenchTimeoutMs);
        driver.Open();
        opened = driver.IsOpen();
        if (opened)
            check = std::make_unique<TestSupport::ExchangeCheck>(
                instrument, [this](const std::string& q) { return driver.Query(q); });
    }

    Vyr::Loopback::ScriptedInstrument instrument;
    Driver driver;
    std::unique_ptr<TestSupport::ExchangeCheck> check;
    bool opened = false;
};

template <class Driver> void RunCases(GeneratorBench<Driver>& bench, const std::vector<Case>& cases)
{
    ASSERT_TRUE(bench.opened);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& reply : c.replies)
            bench.instrument.On(reply.first, reply.second);
        if (c.setup)
            c.setup();
        bench.check->Mark();
        const Value result = c.call();
        EXPECT_TRUE(bench.check->Received(c.lines));
        EXPECT_TRUE(Same(c.result, result));
        for (const auto& reply : c.replies)
            bench.instrument.Forget(reply.first);
    }
}

/// Calls on a driver that was never opened: each gives its result and nothing is sent.
template <class Driver> void RunClosed(Driver& driver, const std::vector<Case>& cases)
{
    ASSERT_FALSE(driver.IsOpen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup)
            c.setup();
        EXPECT_TRUE(Same(c.result, c.call()));
    }
    EXPECT_EQ("", driver.GetLastCommand());
}

} // namespace GeneratorTest
