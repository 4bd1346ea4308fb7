// The Colby delay-line drivers against the scripted instrument: the rows every model
// passes (the error query, delays limited and sent less the offset in "%.6e" form, reads
// plus the offset, the slow jobs ending on the GUI thread, refusals, a closed session),
// each model's own range and fine mode, what each model's open sends and takes from the
// option text and the instrument, and the worker's order and teardown.
#include "DelayLineTestSupport.h"
#include "framework/core/core_test_support.h"
#include "framework/instruments/CommandShapes.h"
#include "framework/instruments/measurement/ColbyPdl.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "support/FailedReads.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_colby_pdl {

using namespace TestSupport;
using DelayLineTest::Completed;
using DelayLineTest::CompletionSink;
using InstrumentTest::Record;
using Vyr::ColbySupportThread;
using Vyr::Loopback::Operation;
using Vyr::Loopback::Reply;
using Vyr::Loopback::ScriptedInstrument;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

/// SetDelay with wait: the delay used, once its job (the command and the worker's
/// "*OPC?") has raised code 0.
auto DelaySet(double seconds)
{
    return Completed(0, Get([seconds](auto& d) { return d.SetDelay(seconds, true); }));
}

void Offset(Vyr::ColbyPdl& d)
{
    d.SetOffset(1e-9);
}

void Fine(Vyr::ColbyPdl& d)
{
    d.SetFineMode(true);
}

/// The getter's result once fine mode was asked for.
template <typename F> auto InFineMode(F get)
{
    return Get([get](auto& d) {
        d.SetFineMode(true);
        return get(d);
    });
}

/// An offset that is no finite value: refused, and nothing is sent.
DriverRow<Vyr::ColbyPdl> OffsetRefused(const char* name, double bad, const char* text)
{
    return {name,
            Refusal([bad](auto& d) { d.SetOffset(bad); }),
            {},
            std::string("Delay offset refused: ") + text + " is not a finite number"};
}

/// What every Colby model does, whatever its range: no delay here comes near a top.
const std::vector<DriverRow<Vyr::ColbyPdl>> kEveryModel = {
    {"error",
     Bytes([](auto& d) { return d.GetError(); }),
     {{"ERR?", "0,\"No error\""}},
     "0,\"No error\""},
    {"below zero", DelaySet(-1), {"DEL 0.000000e+00", "*OPC?"}, 0.0},
    {"inside", DelaySet(3e-10), {"DEL 3.000000e-10", "*OPC?"}, 3e-10},
    {"six decimals, not snapped to the step",
     DelaySet(1.2345678e-10),
     {"DEL 1.234568e-10", "*OPC?"},
     1.2345678e-10},
    {"offset: nothing is sent", Get([](auto& d) { return d.GetOffset(); }), {}, 1e-9, Offset},
    {"offset: the bottom", Get([](auto& d) { return d.GetMinDelay(); }), {}, 1e-9, Offset},
    {"offset: sent less it", DelaySet(1.2e-9), {"DEL 2.000000e-10", "*OPC?"}, 1.2e-9, Offset},
    {"offset: below it", DelaySet(0.5e-9), {"DEL 0.000000e+00", "*OPC?"}, 1e-9, Offset},
    {"offset: read back plus it",
     Get([](auto& d) { return d.GetDelay(); }),
     {{"DEL?", "2.0E-10"}},
     1.2e-9,
     Offset},
    {"offset: empty reply",
     Get([](auto& d) { return d.GetDelay(); }),
     {{"DEL?", ""}},
     1e-9,
     Offset},
    {"self-test passed",
     Completed(0, Do([](auto& d) { d.StartSelfTest(); })),
     {{"*TST?", Reply::Text("0").After(100)}}},
    {"self-test failed",
     Completed(1, Do([](auto& d) { d.StartSelfTest(); })),
     {{"*TST?", Reply::Text("1").After(100)}}},
    {"calibration",
     Completed(3, Do([](auto& d) { d.StartSelfCalibration(); })),
     {{"*CAL?", Reply::Text("3").After(100)}}},
    {"a NaN delay",
     Refusal([](auto& d) { d.SetDelay(kNan, true); }),
     {},
     "Delay refused: nan is not a finite number"},
    // Not taken for the top or the bottom of the range.
    {"an infinite delay",
     Refusal([](auto& d) { d.SetDelay(kInf, true); }),
     {},
     "Delay refused: inf is not a finite number"},
    {"a negative infinite delay",
     Refusal([](auto& d) { d.SetDelay(-kInf, false); }),
     {},
     "Delay refused: -inf is not a finite number"},
    OffsetRefused("a NaN offset", kNan, "nan"),
    OffsetRefused("an infinite offset", kInf, "inf"),
    OffsetRefused("a negative infinite offset", -kInf, "-inf"),
    {"a refused offset keeps the one before",
     Get([](auto& d) {
         for (const double bad : {kNan, kInf, -kInf}) {
             try {
                 d.SetOffset(bad);
             } catch (const Vyr::Exception&) {
             }
         }
         return d.GetOffset();
     }),
     {},
     1e-9,
     Offset},
};

/// Closed, nothing is sent: no delay is returned as set and no check passes.
const std::vector<DriverRow<Vyr::ColbyPdl>> kClosed = {
    {"delay, waiting",
     Completed(ColbySupportThread::NoResultCode, Get([](auto& d) { return d.SetDelay(1, true); })),
     {},
     kNan},
    {"delay",
     Completed(ColbySupportThread::NoResultCode, Get([](auto& d) { return d.SetDelay(1, false); })),
     {},
     kNan},
    {"delay read: the offset",
     Get([](auto& d) { return d.GetDelay(); }),
     {},
     2e-9,
     [](auto& d) { d.SetOffset(2e-9); }},
    {"error", Bytes([](auto& d) { return d.GetError(); }), {}, ""},
    {"self-test",
     Completed(ColbySupportThread::NoResultCode, Do([](auto& d) { d.StartSelfTest(); }))},
    {"calibration",
     Completed(ColbySupportThread::NoResultCode, Do([](auto& d) { d.StartSelfCalibration(); }))},
};

/// The PDL 10A's 625 ps, halved in fine mode.
const std::vector<DriverRow<Vyr::Pdl10>> kPdl10 = {
    {"above the top", DelaySet(1e-9), {"DEL 6.250000e-10", "*OPC?"}, 6.25e-10},
    {"offset: the top", Get([](auto& d) { return d.GetMaxDelay(); }), {}, 1.625e-9, Offset},
    {"offset: far above it is the top",
     DelaySet(1e300),
     {"DEL 6.250000e-10", "*OPC?"},
     1.625e-9,
     Offset},
    {"fine mode",
     InFineMode([](auto& d) { return d.GetMaxDelay(); }),
     {"MODE 312.5PS"},
     1.3125e-9,
     Offset},
    {"fine mode: its step", Get([](auto& d) { return d.GetStep(); }), {}, 2.5e-13, Fine},
    {"fine mode: its top",
     DelaySet(1),
     {"DEL 3.125000e-10", "*OPC?"},
     1.3125e-9,
     [](auto& d) {
         Offset(d);
         Fine(d);
     }},
    {"normal mode",
     Get([](auto& d) { return d.SetFineMode(false), d.GetStep(); }),
     {"MODE 625PS"},
     5e-13,
     Fine},
};

/// The CPDL-100A's 15.5 ns, without a fine mode.
const std::vector<DriverRow<Vyr::Cpdl100>> kCpdl100 = {
    {"its top", DelaySet(1), {"DEL 1.550000e-08", "*OPC?"}, 1.55e-8},
    {"no fine mode", InFineMode([](auto& d) { return d.GetStep(); }), {}, 5e-10},
    {"no fine mode: still normal", InFineMode([](auto& d) { return d.IsFineMode(); }), {}, 0.0},
};

/// The PDL-100A's 10 ns, halved in fine mode.
const std::vector<DriverRow<Vyr::Pdl100>> kPdl100 = {
    {"fine mode halves the range",
     Completed(0, InFineMode([](auto& d) { return d.SetDelay(1, true); })),
     {"MODE 312.5PS", "DEL 5.000000e-09", "*OPC?"},
     5e-9},
    {"fine mode: on", InFineMode([](auto& d) { return d.IsFineMode(); }), {"MODE 312.5PS"}, 1.0},
};

/// An instrument of the model that takes every command and answers the PDL-100A's
/// "MODE?" with the normal mode.
ScriptedInstrument& Known(ScriptedInstrument& unit, const std::string& model)
{
    unit.SetIdentity("Colby Instruments", model, "S1", "1.0");
    unit.OnPattern("[^?]*", {});
    unit.On("MODE?", "625PS");
    return unit;
}

/// A model opened on an instrument of its own; every case starts in normal mode without
/// an offset.
template <class Model> struct ModelBench
{
    explicit ModelBench(const std::string& model) : bench(Known(unit, model), model, "S1")
    {
        bench.BeforeEach([](Model& d) {
            d.SetOffset(0);
            d.SetFineMode(false);
        });
    }
    ScriptedInstrument unit;
    DriverBench<Model> bench;
};

/// The rows of every model and the model's own, its failed delay reads, and its closed
/// rows on a driver never opened.
template <class Model>
void RunModel(const std::string& model, const std::vector<DriverRow<Model>>& own)
{
    SCOPED_TRACE(model);
    ModelBench<Model> m(model);
    m.bench.Run(kEveryModel);
    m.bench.Run(own);
    Model& d = m.bench.driver;
    ErrorLog errors(d);
    // A delay read that gives no number is the offset alone, and said.
    m.bench.Run(FailedReadCases(
        d, m.unit, errors,
        {{"delay?", Get([&] { return d.GetDelay(); }), "DEL?"},
         {"delay? with an offset", Get([&] { return d.GetDelay(); }), "DEL?", {}, 1e-9, [&] {
              d.SetOffset(1e-9);
          }}}));
    Model closed;
    RunClosed(closed, CasesOf(kClosed, closed));
}

TEST(ColbyPdl, EveryModelLimitsSendsAndReadsItsDelaysAndEndsItsJobsOnTheGuiThread)
{
    RunModel<Vyr::Pdl10>("PDL 10A", kPdl10);
    RunModel<Vyr::Pdl100>("PDL-100A", kPdl100);
    RunModel<Vyr::Cpdl100>("CPDL-100A", kCpdl100);
}

TEST(ColbyPdlTimeValue, ReadsNumberAndUnitFromTheFrontAndRemovesThem)
{
    const struct
    {
        const char* text;
        double seconds;
        const char* rest;
    } cases[] = {
        {"12.5PS", 1.25e-11, ""},
        {"-20NS", -2e-8, ""},
        {"-15.5NS-500PS", -1.55e-8, "-500PS"},
        {"-500PS", -5e-10, ""},
        {"3NSX", 3e-9, "X"},
        // No unit, or one of another kind: 0, the number still taken away.
        {"12", 0.0, ""},
        {"5X", 0.0, "X"},
        {"5US", 0.0, ""},
        {"5ns", 0.0, ""},
        // No number: an empty number reads 0, the unit is taken away all the same.
        {"ABC", 0.0, "C"},
        {"", 0.0, ""},
        // A number that does not read leaves the text as it was.
        {"-NS", 0.0, "-NS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_DOUBLE_EQ(c.seconds, Vyr::ColbyPdl::ParseTimeValue(text));
        EXPECT_EQ(c.rest, text);
    }
}

/// A new driver of the model on the resource, its record carrying the option text and
/// selected by `index`, opened after a fine mode was asked for while it was closed: its
/// state after the open (OpenedState).
template <class Model>
std::string OpenedState(const std::string& resource, const std::string& option, int index = 0)
{
    Model d;
    Vyr::ResourceRecord r = Record(resource, Vyr::InterfaceTcpip, "PDL");
    r.option = option;
    d.SetResources({r});
    d.SetResourceIndex(index);
    d.SetFineMode(true); // closed: only the flag
    return DelayLineTest::OpenedState(d);
}

/// Opens of new drivers of the model on one resource, as cases named "<model>: <name>":
/// the lines of the open and the state it leaves.
template <class Model> struct Opens
{
    DriverCase operator()(const std::string& name, const std::string& option, WireLines lines,
                          const char* state, int index = 0) const
    {
        return {model + ": " + name,
                Bytes([=, r = resource] { return OpenedState<Model>(r, option, index); }),
                std::move(lines), state};
    }
    std::string model;
    std::string resource;
};

/// The PDL-100A's "MODE?" answered with the normal mode.
const WireLines kNormal = {{"MODE?", "625PS"}};

// The PDL 10A always opens in normal mode, the PDL-100A takes the instrument's mode and
// the range from the option text, the CPDL-100A its range and step (both or neither). An
// open that finds no instrument still sets the model up: normal mode, the option text.
TEST(ColbyPdlOpen, OpenSetsModeRangeAndStepFromTheInstrumentAndTheOptionText)
{
    ScriptedInstrument unit;
    unit.OnPattern("[^?]*", {});
    ASSERT_TRUE(unit.StartHislip());
    std::string gone;
    {
        ScriptedInstrument dead;
        ASSERT_TRUE(dead.StartHislip());
        gone = dead.HislipResourceName();
    }
    const std::string at = unit.HislipResourceName();
    // Checked without a sync of the check's own: each driver syncs through its session.
    ExchangeCheck check(unit);
    const Opens<Vyr::Pdl10> pdl10{"PDL 10A", at}, pdl10Gone{"PDL 10A", gone};
    const Opens<Vyr::Pdl100> pdl100{"PDL-100A", at}, pdl100Gone{"PDL-100A", gone};
    const Opens<Vyr::Cpdl100> cpdl100{"CPDL-100A", at}, cpdl100Gone{"CPDL-100A", gone};
    // Mode, step and the range, from the bottom to the top.
    RunCases(
        unit, check,
        {
            pdl10("normal mode", "", {"MODE 625PS"}, "normal 5e-13 0-6.25e-10"),
            pdl100("range from the option", "-625PS", kNormal, "normal 5e-13 0-6.25e-10"),
            pdl100("lower-case option", "-625ps", kNormal, "normal 5e-13 0-6.25e-10"),
            pdl100("no option", "", kNormal, "normal 5e-13 0-1e-08"),
            pdl100("a value that is not negative", "625PS", kNormal, "normal 5e-13 0-1e-08"),
            pdl100("in fine mode", "", {{"MODE?", "312.5PS"}}, "fine 2.5e-13 0-5e-09"),
            pdl100("no mode reply", "-2NS", {{"MODE?", ""}}, "normal 5e-13 0-2e-09"),
            cpdl100("range and step", "-20NS-250PS", {}, "normal 2.5e-10 0-2e-08"),
            cpdl100("the range alone changes nothing", "-20NS", {}, "normal 5e-10 0-1.55e-08"),
            cpdl100("a step that is not negative", "-20NS250PS", {}, "normal 5e-10 0-1.55e-08"),
            cpdl100("no option", "", {}, "normal 5e-10 0-1.55e-08"),
            pdl10Gone("no instrument", "", {}, "closed: normal 5e-13 0-6.25e-10"),
            pdl100Gone("no instrument", "-2NS", {}, "closed: normal 5e-13 0-2e-09"),
            cpdl100Gone("no instrument", "-20NS-250PS", {}, "closed: normal 2.5e-10 0-2e-08"),
            pdl100("a resource index outside the list", "-625PS", {},
                   "closed: normal 5e-13 0-1e-08", 3),
        });
}

using Make = std::function<Vyr::ColbyPdl*()>;
const Make kMakePdl10 = [] { return new Vyr::Pdl10; };
const Make kMakePdl100 = [] { return new Vyr::Pdl100; };
const Make kMakeCpdl100 = [] { return new Vyr::Cpdl100; };

/// The worker's order against an instrument whose delay commands can be held.
class ColbyPdlWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(unit.StartHislip());
        unit.SetIdentity("Colby Instruments", "PDL 10A", "S1", "1.0");
        unit.On("MODE 625PS");
        unit.On("MODE?", "625PS");
    }

    /// A driver opened on the unit, its completions going to the sink.
    std::unique_ptr<Vyr::ColbyPdl> Opened(const Make& make)
    {
        std::unique_ptr<Vyr::ColbyPdl> d(make());
        d->SetResources({Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "PDL")});
        d->completionOutput.Connect(&sink, &CompletionSink::On);
        d->Open();
        EXPECT_TRUE(d->IsOpen());
        return d;
    }

    ScriptedInstrument unit;
    CompletionSink sink;
};

TEST_F(ColbyPdlWorker, AWaitingDelaySetOnTheGuiThreadWaitsForTheWorkersCompletionOnly)
{
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kMakePdl10);
    ExchangeCheck check(unit, [&](const std::string& q) { return d->Query(q); });
    unit.SetOperation("DEL 6.250000e-10", Operation::Held());
    std::thread releaser([&] { unit.Release(); });
    const double used = d->SetDelay(1e-9, true);
    const std::vector<std::string> logAtReturn = unit.Transport().LogText();
    releaser.join();
    EXPECT_DOUBLE_EQ(6.25e-10, used);
    // It returned after the instrument's "1", with nothing delivered yet: waiting needed
    // nothing of this thread. One "*OPC?" only, the worker's.
    EXPECT_NE(logAtReturn.end(), std::find(logAtReturn.begin(), logAtReturn.end(), "reply 1\\n"));
    EXPECT_TRUE(sink.codes.empty());
    EXPECT_TRUE(check.Received({"DEL 6.250000e-10", "*OPC?"}));
    ASSERT_TRUE(sink.Came(1));
    EXPECT_EQ(0, sink.codes[0]);
}

// A waiting delay is returned as set only once its job's end was seen and says it was
// complete. A target of a direct completion runs on the worker, which runs the job only
// after the target has returned: its wait fails at once (not after the whole wait, with
// the worker held up), and the job still runs then. A "*OPC?" that never answers is no
// completion either. Each is said, and the delay is NaN.
TEST_F(ColbyPdlWorker, AWaitingDelayIsReturnedAsSetOnlyOnceItsJobIsSeenComplete)
{
    struct Target
    {
        Vyr::ColbyPdl* d = nullptr;
        ScriptedInstrument* unit = nullptr;
        std::mutex lock;
        std::vector<int> codes;
        double used = 0.0;
        std::vector<std::string> logAtReturn;
        std::atomic<bool> returned{false};
        void On(const Vyr::ProcessCompletionEvent& e)
        {
            bool first;
            {
                std::lock_guard<std::mutex> l(lock);
                codes.push_back(e.code);
                first = codes.size() == 1;
            }
            if (!first)
                return;
            const double v = d->SetDelay(1e-10, true);
            std::lock_guard<std::mutex> l(lock);
            used = v;
            logAtReturn = unit->Transport().LogText();
            returned = true;
        }
        std::vector<int> Codes()
        {
            std::lock_guard<std::mutex> l(lock);
            return codes;
        }
    };
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kMakePdl10);
    ErrorLog errors(*d);
    Target target;
    target.d = d.get();
    target.unit = &unit;
    unit.On("*TST?", "0");
    unit.On("DEL 1.000000e-10");
    d->completionOutput.SetDirectDelivery();
    d->completionOutput.Connect(&target, &Target::On);
    ExchangeCheck check(unit, [&](const std::string& q) { return d->Query(q); });
    d->StartSelfTest();
    // The self-test's end, then the delay's, within the test's deadline (the driver's
    // whole wait is 20 s).
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] { return target.Codes().size() >= 2; }, 15000));
    EXPECT_EQ((std::vector<int>{0, 0}), target.Codes());
    ASSERT_TRUE(target.returned.load());
    {
        std::lock_guard<std::mutex> l(target.lock);
        EXPECT_TRUE(std::isnan(target.used));
        EXPECT_EQ(target.logAtReturn.end(),
                  std::find(target.logAtReturn.begin(), target.logAtReturn.end(),
                            "line DEL 1.000000e-10"));
    }
    EXPECT_TRUE(check.Received({"*TST?", "DEL 1.000000e-10", "*OPC?"}));
    // What is said of the delays (the session may say more of a time-out).
    const auto said = [&] {
        std::vector<std::string> texts;
        for (const std::string& t : errors.texts)
            if (t.rfind("\"DEL ", 0) == 0)
                texts.push_back(t);
        return texts;
    };
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] { return !said().empty(); }, 20000));
    EXPECT_EQ((std::vector<std::string>{"\"DEL 1.000000e-10\": not waited for: asked on the "
                                        "delay-line worker's own thread, which runs it only "
                                        "after the call"}),
              said());

    // On the GUI thread, a "*OPC?" left unanswered through its time-out.
    errors.Clear();
    d->SetTimeout(300);
    unit.SetOperation("DEL 2.000000e-10", Operation::Held());
    EXPECT_TRUE(std::isnan(d->SetDelay(2e-10, true)));
    EXPECT_EQ((std::vector<int>{0, 0, ColbySupportThread::NoCompletionCode}), target.Codes());
    QCoreApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{
                  "\"DEL 2.000000e-10\": the instrument did not report it complete"}),
              said());
    ASSERT_TRUE(unit.Release());
    d->completionOutput.Disconnect();
}

// A delay whose job never ran (the worker's slot stayed taken through the post's wait) was
// not sent: it is not returned as set, and its completion says so.
TEST_F(ColbyPdlWorker, ADelayThatFindsTheWorkerBusyIsNotReturnedAsSet)
{
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kMakePdl10);
    d->SetTimeout(60000); // the held job outlasts the post's wait
    unit.SetOperation("DEL 1.000000e-10", Operation::Held());
    EXPECT_DOUBLE_EQ(1e-10, d->SetDelay(1e-10, false));
    ASSERT_TRUE(unit.Transport().WaitForText("line *OPC?", 10000));
    // Posted on the GUI thread: the busy slot's completion is delivered within the call.
    EXPECT_TRUE(std::isnan(d->SetDelay(2e-10, true)));
    ASSERT_TRUE(sink.Came(1));
    EXPECT_EQ(ColbySupportThread::SlotBusyCode, sink.codes.back());
    ASSERT_TRUE(unit.Release());
    ASSERT_TRUE(sink.Came(2));
    EXPECT_EQ(0, sink.codes.back());
    const std::vector<std::string> log = unit.Transport().LogText();
    EXPECT_EQ(log.end(), std::find(log.begin(), log.end(), "line DEL 2.000000e-10"));
}

TEST_F(ColbyPdlWorker, TeardownWhileAJobRunsEndsTheJobFirstAndDeliversNothingAfter)
{
    for (const Make& make : {kMakePdl10, kMakePdl100, kMakeCpdl100}) {
        std::unique_ptr<Vyr::ColbyPdl> d = Opened(make);
        unit.SetOperation("DEL 1.000000e-10", Operation::Lasting(200));
        unit.Transport().ClearLog();
        d->SetDelay(1e-10, false);
        ASSERT_TRUE(unit.Transport().WaitForText("line *OPC?", 10000));
        d.reset();
        // The job had ended before the driver went: its "*OPC?" was answered.
        const std::vector<std::string> log = unit.Transport().LogText();
        EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "reply 1\\n"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(sink.codes.empty());
    }
}

// Once a driver's destructor has begun nothing is raised on its completion output, also
// where the output delivers directly on the worker's thread: not the stop's last
// completion (a "passed" 0 that belongs to no job). That the end of a job still running
// is not raised either is the worker's own rule (Silence, first in the destructor:
// ColbySupportThreadTest.ASilencedWorkerRaisesNotTheEndOfItsRunningJobNorItsStop).
TEST_F(ColbyPdlWorker, ADriverBeingDestroyedRaisesNoCompletion)
{
    struct Late
    {
        std::atomic<bool>* destroying = nullptr;
        std::atomic<int> afterDestructorBegan{0};
        void On(const Vyr::ProcessCompletionEvent&)
        {
            if (destroying->load())
                ++afterDestructorBegan;
        }
    };
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "idle, delivered directly" : "idle, delivered on the GUI thread");
        std::atomic<bool> destroying{false};
        Late late;
        late.destroying = &destroying;
        // A driver of its own class: a subclass's destructor would change the object's
        // type while the worker still calls into it.
        auto d = std::make_unique<Vyr::Pdl10>();
        d->SetResources({Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "PDL")});
        d->Open();
        ASSERT_TRUE(d->IsOpen());
        if (direct)
            d->completionOutput.SetDirectDelivery();
        d->completionOutput.Connect(&late, &Late::On);
        // Idle: the worker raises only when it stops, within the destructor.
        destroying = true;
        d.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(0, late.afterDestructorBegan.load());
    }
}

/// The steps of a teardown race between threads, each awaited as a condition.
struct Steps
{
    std::mutex lock; // below
    std::condition_variable changed;
    bool called = false;   // the other thread is inside its call
    bool standing = false; // the worker stands before its "*OPC?"
    bool returned = false; // the other thread's call has returned
    bool go = false;       // the worker may go on

    void Mark(bool Steps::*step)
    {
        std::lock_guard<std::mutex> l(lock);
        this->*step = true;
        changed.notify_all();
    }
    /// Whether the step came within the deadline.
    bool Await(bool Steps::*step, int seconds)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(seconds), [&] { return this->*step; });
    }
};

/// A PDL 10A whose worker, between a delay command and its "*OPC?", stands still until let
/// go: the query and its time-out begin only after what the test waited for. Its self-test
/// says when it is under way.
class StandingPdl10 : public Vyr::Pdl10
{
public:
    explicit StandingPdl10(Steps& steps) : steps(steps) {}
    ~StandingPdl10() override
    {
        Shutdown();
        StopCallbacks();
    }
    bool WaitOperationComplete() override
    {
        steps.Mark(&Steps::standing);
        steps.Await(&Steps::go, 60);
        return Pdl10::WaitOperationComplete();
    }
    void StartSelfTest() override
    {
        steps.Mark(&Steps::called);
        Pdl10::StartSelfTest();
    }

private:
    Steps& steps;
};

/// What a driver raises, kept apart from the driver (which the test destroys).
struct Raised
{
    std::vector<int> codes;
    std::vector<std::string> errors;
    void OnCompletion(const Vyr::ProcessCompletionEvent& e) { codes.push_back(e.code); }
    void OnError(const Vyr::ProcessStatusEvent& e) { errors.push_back(e.text); }
    /// What the delay line itself said of its delays (the session may say more of a
    /// time-out).
    std::vector<std::string> DelayErrors() const
    {
        std::vector<std::string> texts;
        for (const std::string& t : errors)
            if (t.rfind("\"DEL ", 0) == 0)
                texts.push_back(t);
        return texts;
    }
};

// Another thread inside a call that waits on the worker (a delay set with wait, a self-test
// posted behind a running job) when the driver is destroyed: the destructor ends the wait
// at once, the call gives no delay as set and traces why, nothing is raised, and the
// destructor returns only after the call has (the sanitizer runs watch for a use after
// free and a race). The worker stands before its "*OPC?" until the call has returned, so
// the call can only have returned through the destructor; then the "*OPC?" is answered
// late, or not within its time-out at all.
TEST(ColbyPdlTeardown, ACallWaitingOnTheWorkerOfADriverBeingDestroyedEndsAtOnceWithoutItsResult)
{
    const struct
    {
        const char* name;
        bool answered; // the "*OPC?": answered late, or past the time-out
        bool selfTest; // the waiting call: a self-test behind a delay, else a waiting delay
        const char* traced;
    } cases[] = {
        {"a waiting delay, its \"*OPC?\" answered late", true, false,
         "\"DEL 1.000000e-10\": not waited for: the driver is being destroyed"},
        {"a waiting delay, its \"*OPC?\" past the time-out", false, false,
         "\"DEL 1.000000e-10\": not waited for: the driver is being destroyed"},
        {"a self-test posted behind a running job", true, true,
         "Delay-line job \"*TST?\" not run: the driver is being destroyed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstrument unit;
        unit.SetIdentity("Colby Instruments", "PDL 10A", "S1", "1.0");
        unit.On("MODE 625PS");
        unit.On("*TST?", "0");
        unit.SetOperation("DEL 1.000000e-10",
                          c.answered ? Operation::Immediate() : Operation::Held());
        ASSERT_TRUE(unit.StartHislip());
        CoreTest::DebugCapture trace;
        Steps steps;
        Raised raised;
        auto d = std::make_unique<StandingPdl10>(steps);
        d->SetResources({Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "PDL")});
        d->completionOutput.Connect(&raised, &Raised::OnCompletion);
        d->visaErrorOutput.Connect(&raised, &Raised::OnError);
        d->Open();
        ASSERT_TRUE(d->IsOpen());
        d->SetTimeout(c.answered ? 60000 : 300);

        StandingPdl10* driver = d.get();
        double used = 0.0;
        const auto call = [&, driver] {
            if (c.selfTest)
                driver->StartSelfTest();
            else
                used = driver->SetDelay(1e-10, true);
            steps.Mark(&Steps::returned);
        };
        std::thread caller;
        if (c.selfTest) {
            // The delay's job holds the slot; the self-test's post waits for it.
            EXPECT_DOUBLE_EQ(1e-10, d->SetDelay(1e-10, false));
            ASSERT_TRUE(steps.Await(&Steps::standing, 20));
            caller = std::thread(call);
            ASSERT_TRUE(steps.Await(&Steps::called, 20));
        } else {
            caller = std::thread(call);
            // The worker runs the caller's job: the caller is inside its call.
            ASSERT_TRUE(steps.Await(&Steps::standing, 20));
        }
        bool returnedFirst = false;
        std::thread letGo([&] {
            returnedFirst = steps.Await(&Steps::returned, 30);
            steps.Mark(&Steps::go);
        });
        d.reset();
        caller.join();
        letGo.join();
        EXPECT_TRUE(returnedFirst) << "the call waited for the worker's job";
        if (!c.selfTest) {
            EXPECT_TRUE(std::isnan(used));
        }
        const std::vector<std::string> lines = trace.Lines();
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.traced));
        // The "*OPC?" went out once the call had returned; a self-test never did.
        const std::vector<std::string> log = unit.Transport().LogText();
        const bool replied = std::find(log.begin(), log.end(), "reply 1\\n") != log.end();
        EXPECT_EQ(c.answered, replied);
        EXPECT_EQ(log.end(), std::find(log.begin(), log.end(), "line *TST?"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(raised.codes.empty());
        EXPECT_TRUE(raised.DelayErrors().empty());
        if (!c.answered) {
            EXPECT_TRUE(unit.Release()); // the reply comes past the time-out, to no one
        }
    }
}

} // namespace test_colby_pdl
