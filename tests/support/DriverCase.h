// Driver tests as tables: one row per case (name, call, the lines expected on the wire
// with the replies the instrument gives to them, the result expected), run against a
// scripted instrument on loopback HiSLIP with the driver opened on it.
//
//     TestSupport::DriverBench<Vyr::Hp33120> bench("33120A");
//     auto& d = bench.driver;
//     bench.Run({
//         {"frequency", Do([&] { d.SetFrequency(1000); }), {"SOUR:FREQ 1000"}},
//         {"frequency?", Get([&] { return d.GetFrequency(); }),
//          {{"SOUR:FREQ?", "+1.0E+03"}}, 1000.0},
//         {"amplitude, dBm", Do([&] { d.SetAmplitude(-10); }), {":POW -10 dBm"}, {},
//          [&] { d.SetAmplitudeUnit(Vyr::Dbm); }},   // set-up, before the span checked
//     });
//
// A line with a reply is scripted for its case only (an empty Answers: known, never
// answered); a line without one is left to what the instrument knows. The bench's own
// instrument takes every line without "?" as a command (AcceptCommands gives a test's
// instrument the same), so a query nobody scripted fails the case. Results: nothing (a setter), a
// number (bool and int compared as doubles; within 1e-9 relative, infinities exactly, NaN
// only with NaN), bytes, or
// "<refused>" for a call refused with Vyr::Exception.
//
// An instrument whose replies end in its own terminator, or that gives none, is scripted
// with the bytes themselves; a set-up that sets cached driver state (a mode the lines
// depend on) pairs with the state each case starts from. A float getter's result is
// written as a float literal (12.34f): the same float, not the double nearest 12.34.
//
//     TestSupport::DriverBench<Vyr::SR7265> bench("7265");
//     bench.BeforeEach(Assign(&Vyr::SR7265::referenceMode, 0));
//     bench.Run(std::vector<DriverRow<Vyr::SR7265>>{
//         {"coupling", Get([](auto& l) { return l.input.GetDcCoupling(); }),
//          {{"CP", Raw("1\r\n")}}, 1.0},
//         {"slope dual", Get([](auto& l) { return l.filters.GetSlope(1); }),
//          {{"SLOPE2", Raw("3\r\n")}}, 3.0, Assign(&Vyr::SR7265::referenceMode, 1)},
//         {"no reply", Get([](auto& l) { return l.auxInputs.GetAdc3Time(); }),
//          {{"ADC3TIME", NoReply()}}, 0.0},
//     });
//
// Behind a bench may stand an instrument that answers on its own, such as a simulator with
// StartHislip, HislipResourceName (StartPty, PtyResourceName for BenchPort::Serial) and
// Transport(): its rows script no replies, and each check waits for the lines it expects
// (ExchangeCheck.h). A call whose work a driver thread does later (a slow command) runs with
// RunHeld: the instrument held busy, the work seen waiting, then released and awaited:
//
//     Vyr::Sim7265::SimServer sim;
//     TestSupport::DriverBench<Vyr::SR7265, Vyr::Sim7265::SimServer> bench(sim, "7265");
//     bench.RunHeld(slowRows, {[&] { sim.Instrument().SetStuckStatus(0); },
//                              [&] { return bench.driver.JobRequests() != 0; },
//                              [&] { sim.Instrument().SetStuckStatus(-1); },
//                              [&] { return bench.driver.JobRequests() == 0; }});
#pragma once

#include "ExchangeCheck.h"
#include "framework/core/Exception.h"
#include "framework/instruments/ResourceRecord.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace TestSupport {

/// Every bench driver's I/O time-out: how long a reply the instrument keeps is waited for.
constexpr int kDriverTimeoutMs = 5000;

using Value = std::variant<std::monostate, double, std::string>;

/// A line the driver must send and, for a query the case scripts, the instrument's reply.
struct WireLine
{
    WireLine(const char* text) : text(text) {}
    WireLine(std::string text) : text(std::move(text)) {}
    WireLine(std::string text, Vyr::Loopback::Answers reply)
        : text(std::move(text)), reply(std::move(reply))
    {
    }
    std::string text;
    std::optional<Vyr::Loopback::Answers> reply;
};

using WireLines = std::vector<WireLine>;

/// A reply of exactly these bytes, the instrument's own terminator included ("2\r\n").
inline Vyr::Loopback::Answers Raw(const std::string& bytes)
{
    return Vyr::Loopback::Reply::Raw(bytes);
}

/// No reply at all: the line is known, and the driver's read of it times out.
inline Vyr::Loopback::Answers NoReply()
{
    return {};
}

struct DriverCase
{
    std::string name;
    std::function<Value()> call;
    WireLines lines = {};
    Value result = {};
    /// Driver state before the call (channel, unit); its lines are not checked.
    std::function<void()> setup = {};
};

/// The result and the lines of each case in turn, checked through `check`.
void RunCases(Vyr::Loopback::ScriptedInstrument& instrument, ExchangeCheck& check,
              const std::vector<DriverCase>& cases);
/// The same against an instrument that answers on its own: a case that scripts a reply
/// fails.
void RunCases(ExchangeCheck& check, const std::vector<DriverCase>& cases);

::testing::AssertionResult Same(const Value& expected, const Value& actual);

// The call makers below take a function of no argument (a row of one bench, capturing its
// driver) or of the driver (a DriverRow, shared by every driver of an interface).

/// A setter: no result.
template <typename F> auto Do(F f)
{
    return [f](auto&... driver) {
        f(driver...);
        return Value{};
    };
}

/// A getter of a number, bool or int.
template <typename F> auto Get(F f)
{
    return [f](auto&... driver) { return Value(static_cast<double>(f(driver...))); };
}

/// A getter of bytes.
template <typename F> auto Bytes(F f)
{
    return [f](auto&... driver) { return Value(std::string(f(driver...))); };
}

/// A call that must be refused with Vyr::Exception: "<refused>" when it is, "<done>"
/// when it returns.
template <typename F> auto Refused(F f)
{
    return [f](auto&... driver) {
        try {
            f(driver...);
        } catch (const Vyr::Exception&) {
            return Value(std::string("<refused>"));
        }
        return Value(std::string("<done>"));
    };
}

/// A call that must be refused with Vyr::Exception, for a row that pins the refusal's
/// text: the exception's text ("" when the call returns).
template <typename F> auto Refusal(F f)
{
    return Bytes([f](auto&... driver) -> std::string {
        try {
            f(driver...);
        } catch (const Vyr::Exception& e) {
            return e.what();
        }
        return "";
    });
}

/// A case written once for every driver of an interface: the call and the set-up take
/// the driver. A table of rows runs on any bench whose driver derives from `Driver`:
///
///     const std::vector<DriverRow<Vyr::VisaSpectrumBase>> rows = {
///         {"trigger 1", Do([](auto& d) { d.SetTriggerSource(1); }), {"TM EXT;"}},
///         {"gain?", Get([](auto& d) { return d.GetGain(); }), {{"PG?", "+3"}}, 3.0},
///     };
///     bench.Run(rows);
template <class Driver> struct DriverRow
{
    std::string name;
    std::function<Value(Driver&)> call;
    WireLines lines = {};
    Value result = {};
    std::function<void(Driver&)> setup = {};
};

/// A set-up that sets a member of the driver: Assign(&Vyr::SR7265::referenceMode, 1).
template <class Driver, class Member, class V> auto Assign(Member Driver::*member, V value)
{
    return [member, value](Driver& driver) { driver.*member = value; };
}

/// The rows as cases on one driver (the rows and the driver outlive the cases).
template <class Base, class Driver>
std::vector<DriverCase> CasesOf(const std::vector<DriverRow<Base>>& rows, Driver& driver)
{
    static_assert(std::is_base_of<Base, Driver>::value, "a row's driver is the bench's base");
    std::vector<DriverCase> cases;
    for (const DriverRow<Base>& row : rows) {
        DriverCase c{row.name, [&row, &driver] { return row.call(driver); }, row.lines, row.result};
        if (row.setup)
            c.setup = [&row, &driver] { row.setup(driver); };
        cases.push_back(std::move(c));
    }
    return cases;
}

/// How a call whose work a driver thread does later is followed (a slow command, a job the
/// call starts). The instrument is held busy before the call; once the case's lines have
/// come and the GUI thread has run for `heldMs`, the work must still be waiting; then the
/// instrument is released, the case waits (the GUI thread running, `doneMs` at most) until
/// the work is done, and only then are its lines and result checked.
struct HeldWork
{
    std::function<void()> hold;
    std::function<bool()> waiting;
    std::function<void()> release;
    std::function<bool()> done;
    int heldMs = 300;
    int doneMs = 30000;
};

/// The cases with each call followed as `work` (which outlives them).
std::vector<DriverCase> Held(std::vector<DriverCase> cases, ExchangeCheck& check,
                             const HeldWork& work);

/// Where a bench's driver meets its instrument.
enum class BenchPort
{
    Hislip,
    Serial // the instrument's pseudo-terminal
};

/// A getter whose reply the instrument drops: the query times out after a short time-out
/// (the bench's own is restored after it) and the result is what the driver makes of that.
template <class Driver, typename F>
std::function<Value()> TimedOut(Driver& driver, Vyr::Loopback::ScriptedInstrument& instrument, F f)
{
    return [&driver, &instrument, f] {
        instrument.Transport().DropReplies(1);
        driver.SetTimeout(500);
        const double result = static_cast<double>(f());
        driver.SetTimeout(kDriverTimeoutMs);
        return Value(result);
    };
}

/// Lists the instrument's HiSLIP resource (or its serial port) as the driver's one
/// resource, with the model and serial a scan would have found, and gives the driver the
/// bench time-out.
template <class Driver, class Instrument>
void PointAt(Driver& driver, Instrument& instrument, const std::string& model,
             const std::string& serial = "0", BenchPort port = BenchPort::Hislip)
{
    const bool serialPort = port == BenchPort::Serial;
    Vyr::ResourceRecord r;
    r.resourceName = serialPort ? instrument.PtyResourceName() : instrument.HislipResourceName();
    r.interfaceType = serialPort ? Vyr::InterfaceAsrl : Vyr::InterfaceTcpip;
    r.busName = Vyr::BusNameOf(r.interfaceType);
    r.model = model;
    r.serial = serial;
    driver.SetResources({r});
    driver.SetTimeout(kDriverTimeoutMs);
}

// How a bench checks and scripts its instrument: a scripted instrument syncs through the
// driver's session and takes the cases' replies; any other answers on its own.
inline std::unique_ptr<ExchangeCheck> CheckOf(Vyr::Loopback::ScriptedInstrument& instrument,
                                              ExchangeCheck::Query sync)
{
    return std::make_unique<ExchangeCheck>(instrument, std::move(sync));
}
template <class Instrument>
std::unique_ptr<ExchangeCheck> CheckOf(Instrument& instrument, const ExchangeCheck::Query&)
{
    return std::make_unique<ExchangeCheck>(instrument.Transport());
}
inline void RunOn(Vyr::Loopback::ScriptedInstrument& instrument, ExchangeCheck& check,
                  const std::vector<DriverCase>& cases)
{
    RunCases(instrument, check, cases);
}
template <class Instrument>
void RunOn(Instrument&, ExchangeCheck& check, const std::vector<DriverCase>& cases)
{
    RunCases(check, cases);
}

/// A driver opened on a loopback instrument, with the exchange check that syncs through
/// the driver's own session where the instrument answers the marker. The instrument is the
/// bench's own scripted one, or one the test brings: a scripted instrument, or one that
/// answers on its own (a simulator).
template <class Driver, class Instrument = Vyr::Loopback::ScriptedInstrument> class DriverBench
{
public:
    /// An instrument of its own, identified as `model`, that takes every line without
    /// "?" as a command.
    explicit DriverBench(const std::string& model)
        : own_(std::make_unique<Instrument>()), instrument(*own_)
    {
        instrument.SetIdentity("Vyr", model, "G1", "1.0");
        AcceptCommands();
        Open(model, "G1", BenchPort::Hislip);
    }
    /// The test's instrument (started on the port here unless it serves already).
    DriverBench(Instrument& instrument, const std::string& model, const std::string& serial = "0",
                BenchPort port = BenchPort::Hislip)
        : instrument(instrument)
    {
        Open(model, serial, port);
    }

    /// From here on every line without "?" is a command to the instrument (the table
    /// wins over its status model and echo headers); queries answer only as scripted.
    void AcceptCommands() { instrument.OnPattern("[^?]*", {}); }

    /// The state every case starts from, before its own set-up (a cached mode that some
    /// rows' set-ups change).
    void BeforeEach(std::function<void(Driver&)> setup) { beforeEach_ = std::move(setup); }

    void Run(const std::vector<DriverCase>& cases)
    {
        ASSERT_TRUE(opened);
        if (!beforeEach_) {
            RunOn(instrument, *check, cases);
            return;
        }
        std::vector<DriverCase> from = cases;
        for (DriverCase& c : from)
            c.setup = [this, setup = c.setup] {
                beforeEach_(driver);
                if (setup)
                    setup();
            };
        RunOn(instrument, *check, from);
    }
    /// Shared rows, on this bench's driver.
    template <class Base> void Run(const std::vector<DriverRow<Base>>& rows)
    {
        Run(CasesOf(rows, driver));
    }
    /// Rows whose work a driver thread does later, each followed as `work`.
    template <class Base> void RunHeld(const std::vector<DriverRow<Base>>& rows, HeldWork work)
    {
        ASSERT_TRUE(opened);
        Run(Held(CasesOf(rows, driver), *check, work));
    }

private:
    std::unique_ptr<Instrument> own_; // before `instrument`, its alias
    std::function<void(Driver&)> beforeEach_;

    void Open(const std::string& model, const std::string& serial, BenchPort port)
    {
        if (!(port == BenchPort::Serial ? instrument.StartPty() : instrument.StartHislip()))
            return;
        PointAt(driver, instrument, model, serial, port);
        driver.Open();
        opened = driver.IsOpen();
        if (opened)
            check = CheckOf(instrument, [this](const std::string& q) { return driver.Query(q); });
    }

public:
    Instrument& instrument;
    Driver driver;
    std::unique_ptr<ExchangeCheck> check;
    bool opened = false;
};

/// Calls on a driver that was never opened: each gives its result and nothing is sent.
template <class Driver> void RunClosed(Driver& driver, const std::vector<DriverCase>& cases)
{
    ASSERT_FALSE(driver.IsOpen());
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.lines.empty()) << "a closed driver sends nothing";
        if (c.setup)
            c.setup();
        EXPECT_TRUE(Same(c.result, c.call()));
    }
    EXPECT_EQ("", driver.GetLastCommand());
}

/// Shared rows on a driver that was never opened.
template <class Base, class Driver>
void RunClosed(Driver& driver, const std::vector<DriverRow<Base>>& rows)
{
    RunClosed(driver, CasesOf(rows, driver));
}

} // namespace TestSupport
