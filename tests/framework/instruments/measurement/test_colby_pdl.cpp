// The Colby delay-line drivers against the scripted instrument: what each model's open
// sends and takes from the option text and the instrument, delays limited to each
// model's range in "%.6e" form, reads plus the offset, the slow jobs on the worker with
// their end on the GUI thread, a waiting delay set on the GUI thread, and teardown while
// a job runs.
#include "framework/instruments/measurement/ColbyPdl.h"

#include "framework/core/Exception.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "support/ExchangeCheck.h"
#include "support/FailedReads.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace test_colby_pdl {

using namespace InstrumentTest;
using Vyr::ColbySupportThread;
using Vyr::Loopback::Operation;
using Vyr::Loopback::Reply;
using Vyr::Loopback::ScriptedInstrument;
using Lines = std::vector<std::string>;
using Make = std::function<Vyr::ColbyPdl*()>;

namespace {

struct Sink
{
    std::vector<int> codes;
    std::vector<std::thread::id> threads;
    void On(const Vyr::ProcessCompletionEvent& e)
    {
        codes.push_back(e.code);
        threads.push_back(std::this_thread::get_id());
    }
};

const Make kPdl10 = [] { return new Vyr::Pdl10; };
const Make kPdl100 = [] { return new Vyr::Pdl100; };
const Make kCpdl100 = [] { return new Vyr::Cpdl100; };

class ColbyPdlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(unit.StartHislip());
        unit.SetIdentity("Colby Instruments", "PDL 10A", "S1", "1.0");
        unit.On("MODE 625PS");
        unit.On("MODE 312.5PS");
        unit.On("MODE?", "625PS");
    }

    /// A driver on the unit whose record carries the option text; not opened.
    std::unique_ptr<Vyr::ColbyPdl> Make(const test_colby_pdl::Make& make,
                                        const std::string& option = "")
    {
        std::unique_ptr<Vyr::ColbyPdl> d(make());
        Vyr::ResourceRecord r = Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "PDL");
        r.option = option;
        d->SetResources({r});
        d->completionOutput.Connect(&sink, &Sink::On);
        return d;
    }

    std::unique_ptr<Vyr::ColbyPdl> Opened(const test_colby_pdl::Make& make,
                                          const std::string& option = "")
    {
        std::unique_ptr<Vyr::ColbyPdl> d = Make(make, option);
        d->Open();
        EXPECT_TRUE(d->IsOpen());
        return d;
    }

    bool Delivered(std::size_t count)
    {
        return PumpUntil([&] { return sink.codes.size() >= count; }, 20000);
    }

    ScriptedInstrument unit;
    Sink sink;
};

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

TEST_F(ColbyPdlTest, OpenSetsModeRangeAndStepFromTheInstrumentAndTheOptionText)
{
    const struct
    {
        const char* name;
        test_colby_pdl::Make make;
        const char* option;
        const char* modeReply;
        Lines lines;
        bool fine;
        double step, max;
    } cases[] = {
        {"PDL 10A: normal mode", kPdl10, "", nullptr, {"MODE 625PS"}, false, 5e-13, 6.25e-10},
        {"PDL-100A: range from the option",
         kPdl100,
         "-625PS",
         "625PS",
         {"MODE?"},
         false,
         5e-13,
         6.25e-10},
        {"PDL-100A: lower-case option",
         kPdl100,
         "-625ps",
         "625PS",
         {"MODE?"},
         false,
         5e-13,
         6.25e-10},
        {"PDL-100A: no option", kPdl100, "", "625PS", {"MODE?"}, false, 5e-13, 1e-8},
        {"PDL-100A: a value that is not negative",
         kPdl100,
         "625PS",
         "625PS",
         {"MODE?"},
         false,
         5e-13,
         1e-8},
        {"PDL-100A: in fine mode", kPdl100, "", "312.5PS", {"MODE?"}, true, 2.5e-13, 5e-9},
        {"PDL-100A: no mode reply", kPdl100, "-2NS", "", {"MODE?"}, false, 5e-13, 2e-9},
        {"CPDL-100A: range and step", kCpdl100, "-20NS-250PS", nullptr, {}, false, 2.5e-10, 2e-8},
        {"CPDL-100A: the range alone changes nothing",
         kCpdl100,
         "-20NS",
         nullptr,
         {},
         false,
         5e-10,
         1.55e-8},
        {"CPDL-100A: a step that is not negative",
         kCpdl100,
         "-20NS250PS",
         nullptr,
         {},
         false,
         5e-10,
         1.55e-8},
        {"CPDL-100A: no option", kCpdl100, "", nullptr, {}, false, 5e-10, 1.55e-8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.modeReply)
            unit.On("MODE?", c.modeReply);
        TestSupport::ExchangeCheck check(unit);
        std::unique_ptr<Vyr::ColbyPdl> d = Opened(c.make, c.option);
        d->Query(ScriptedInstrument::kSyncLine); // every line of open handled
        EXPECT_TRUE(check.Received(c.lines));
        EXPECT_EQ(c.fine, d->IsFineMode());
        EXPECT_DOUBLE_EQ(c.step, d->GetStep());
        EXPECT_DOUBLE_EQ(c.max, d->GetMaxDelay());
        EXPECT_DOUBLE_EQ(0.0, d->GetMinDelay());
    }
}

TEST_F(ColbyPdlTest, DelaysAreLimitedToTheRangeAndSentLessTheOffset)
{
    for (const char* line :
         {"DEL 6.250000e-10", "DEL 0.000000e+00", "DEL 3.000000e-10", "DEL 2.000000e-10",
          "DEL 3.125000e-10", "DEL 1.234568e-10", "DEL 1.550000e-08", "DEL 5.000000e-09"})
        unit.SetOperation(line, Operation::Immediate());
    std::unique_ptr<Vyr::ColbyPdl> pdl10 = Opened(kPdl10);
    std::unique_ptr<Vyr::ColbyPdl> cpdl = Opened(kCpdl100);
    std::unique_ptr<Vyr::ColbyPdl> pdl100 = Opened(kPdl100);
    Vyr::ColbyPdl* d = pdl10.get();
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return d->Query(q); });
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* name;
        std::function<void()> setup;
        std::function<double()> call;
        Lines lines;
        double result;
    } cases[] = {
        {"above the top",
         [] {},
         [&] { return d->SetDelay(1e-9, true); },
         {"DEL 6.250000e-10", "*OPC?"},
         6.25e-10},
        {"below zero",
         [] {},
         [&] { return d->SetDelay(-1, true); },
         {"DEL 0.000000e+00", "*OPC?"},
         0.0},
        {"inside",
         [] {},
         [&] { return d->SetDelay(3e-10, true); },
         {"DEL 3.000000e-10", "*OPC?"},
         3e-10},
        {"six decimals, not snapped to the step",
         [] {},
         [&] { return d->SetDelay(1.2345678e-10, true); },
         {"DEL 1.234568e-10", "*OPC?"},
         1.2345678e-10},
        {"offset: nothing is sent",
         [&] { d->SetOffset(1e-9); },
         [&] { return d->GetOffset(); },
         {},
         1e-9},
        {"offset: the bottom", [] {}, [&] { return d->GetMinDelay(); }, {}, 1e-9},
        {"offset: the top", [] {}, [&] { return d->GetMaxDelay(); }, {}, 1.625e-9},
        {"offset: sent less it",
         [] {},
         [&] { return d->SetDelay(1.2e-9, true); },
         {"DEL 2.000000e-10", "*OPC?"},
         1.2e-9},
        {"offset: below it",
         [] {},
         [&] { return d->SetDelay(0.5e-9, true); },
         {"DEL 0.000000e+00", "*OPC?"},
         1e-9},
        {"offset: infinity is the top",
         [] {},
         [&] { return d->SetDelay(inf, true); },
         {"DEL 6.250000e-10", "*OPC?"},
         1.625e-9},
        {"offset: read back plus it",
         [&] { unit.On("DEL?", "2.0E-10"); },
         [&] { return d->GetDelay(); },
         {"DEL?"},
         1.2e-9},
        {"offset: empty reply",
         [&] { unit.On("DEL?", ""); },
         [&] { return d->GetDelay(); },
         {"DEL?"},
         1e-9},
        {"fine mode",
         [] {},
         [&] {
             d->SetFineMode(true);
             return d->GetMaxDelay();
         },
         {"MODE 312.5PS"},
         1.3125e-9},
        {"fine mode: its step", [] {}, [&] { return d->GetStep(); }, {}, 2.5e-13},
        {"fine mode: its top",
         [] {},
         [&] { return d->SetDelay(1, true); },
         {"DEL 3.125000e-10", "*OPC?"},
         1.3125e-9},
        {"normal mode",
         [] {},
         [&] {
             d->SetFineMode(false);
             return d->GetStep();
         },
         {"MODE 625PS"},
         5e-13},
        {"CPDL-100A: its top",
         [&] { d = cpdl.get(); },
         [&] { return d->SetDelay(1, true); },
         {"DEL 1.550000e-08", "*OPC?"},
         1.55e-8},
        {"CPDL-100A: no fine mode",
         [] {},
         [&] {
             d->SetFineMode(true);
             return d->GetStep();
         },
         {},
         5e-10},
        {"PDL-100A: fine mode halves the range",
         [&] { d = pdl100.get(); },
         [&] {
             d->SetFineMode(true);
             return d->SetDelay(1, true);
         },
         {"MODE 312.5PS", "DEL 5.000000e-09", "*OPC?"},
         5e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        check.Mark();
        EXPECT_DOUBLE_EQ(c.result, c.call());
        EXPECT_TRUE(check.Received(c.lines));
    }
    EXPECT_FALSE(cpdl->IsFineMode());
    EXPECT_TRUE(pdl100->IsFineMode());
    // One completion per delay set, each 0.
    ASSERT_TRUE(Delivered(10));
    EXPECT_EQ(std::vector<int>(10, 0), sink.codes);
}

TEST_F(ColbyPdlTest, ErrorsNonNumbersAndAClosedSession)
{
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kPdl10);
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return d->Query(q); });
    unit.On("ERR?", "0,\"No error\"");
    EXPECT_EQ("0,\"No error\"", d->GetError());
    EXPECT_TRUE(check.Received({"ERR?"}));

    try {
        d->SetDelay(std::nan(""), true);
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Delay refused: not a number", e.what());
    }
    EXPECT_TRUE(check.Received({}));
    d->SetOffset(1e-9);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        try {
            d->SetOffset(bad);
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ("Delay offset refused: not a finite number", e.what());
        }
        EXPECT_DOUBLE_EQ(1e-9, d->GetOffset());
    }
    EXPECT_TRUE(check.Received({}));

    // Closed: no delay is sent, so none is returned as set, and no check passes.
    d->Close();
    unit.Transport().ClearLog();
    d->SetOffset(2e-9);
    EXPECT_TRUE(std::isnan(d->SetDelay(1, true)));
    EXPECT_TRUE(std::isnan(d->SetDelay(1, false)));
    EXPECT_DOUBLE_EQ(2e-9, d->GetDelay());
    EXPECT_EQ("", d->GetError());
    d->StartSelfTest();
    d->StartSelfCalibration();
    ASSERT_TRUE(Delivered(4));
    EXPECT_EQ(std::vector<int>(4, Vyr::ColbySupportThread::NoResultCode), sink.codes);
    for (const std::string& e : unit.Transport().LogText())
        EXPECT_EQ(std::string::npos, e.find("line ")) << e;
}

// A delay read that gives no number is the offset alone, and said.
TEST_F(ColbyPdlTest, AFailedDelayReadIsTheOffsetAndSaid)
{
    using namespace TestSupport;
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kPdl10);
    ErrorLog errors(*d);
    ExchangeCheck check(unit, [&](const std::string& q) { return d->Query(q); });
    RunCases(unit, check,
             FailedReadCases(*d, unit, errors,
                             {
                                 {"delay?", Get([&] { return d->GetDelay(); }), "DEL?"},
                                 {"delay? with an offset",
                                  Get([&] { return d->GetDelay(); }),
                                  "DEL?",
                                  {},
                                  1e-9,
                                  [&] { d->SetOffset(1e-9); }},
                             }));
}

TEST_F(ColbyPdlTest, AResourceIndexOutsideTheListOpensNothing)
{
    std::unique_ptr<Vyr::ColbyPdl> d = Make(kPdl100, "-625PS");
    d->SetResourceIndex(3);
    d->Open();
    EXPECT_FALSE(d->IsOpen());
    EXPECT_DOUBLE_EQ(1e-8, d->GetMaxDelay());
}

// An open that finds no instrument still sets the model up as an open does: the PDL 10A
// in normal mode, the PDL-100A without the fine mode it cannot read, the ranges and step
// from the option text.
TEST_F(ColbyPdlTest, AnOpenThatFailsStillSetsModeRangeAndStep)
{
    std::string gone;
    {
        ScriptedInstrument dead;
        ASSERT_TRUE(dead.StartHislip());
        gone = dead.HislipResourceName();
    }
    const struct
    {
        const char* name;
        test_colby_pdl::Make make;
        const char* option;
        double step, max;
    } cases[] = {
        {"PDL 10A", kPdl10, "", 5e-13, 6.25e-10},
        {"PDL-100A", kPdl100, "-2NS", 5e-13, 2e-9},
        {"CPDL-100A", kCpdl100, "-20NS-250PS", 2.5e-10, 2e-8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Vyr::ColbyPdl> d(c.make());
        Vyr::ResourceRecord r = Record(gone, Vyr::InterfaceTcpip, "PDL");
        r.option = c.option;
        d->SetResources({r});
        d->SetFineMode(true); // closed: only the flag
        d->Open();
        ASSERT_FALSE(d->IsOpen());
        EXPECT_FALSE(d->IsFineMode());
        EXPECT_DOUBLE_EQ(c.step, d->GetStep());
        EXPECT_DOUBLE_EQ(c.max, d->GetMaxDelay());
    }
}

TEST_F(ColbyPdlTest, SelfTestAndCalibrationEndLaterOnTheGuiThread)
{
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kPdl10);
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return d->Query(q); });
    const struct
    {
        const char* name;
        std::function<void()> start;
        const char* query;
        const char* reply;
        int code;
    } cases[] = {
        {"self-test passed", [&] { d->StartSelfTest(); }, "*TST?", "0", 0},
        {"self-test failed", [&] { d->StartSelfTest(); }, "*TST?", "1", 1},
        {"calibration", [&] { d->StartSelfCalibration(); }, "*CAL?", "3", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.On(c.query, Reply::Text(c.reply).After(100));
        check.Mark();
        const std::size_t before = sink.codes.size();
        c.start();
        EXPECT_EQ(before, sink.codes.size()); // returned before the result came
        ASSERT_TRUE(Delivered(before + 1));
        EXPECT_EQ(c.code, sink.codes.back());
        EXPECT_EQ(std::this_thread::get_id(), sink.threads.back());
        EXPECT_TRUE(check.Received({c.query}));
    }
}

TEST_F(ColbyPdlTest, AWaitingDelaySetOnTheGuiThreadWaitsForTheWorkersCompletionOnly)
{
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kPdl10);
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return d->Query(q); });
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
    ASSERT_TRUE(Delivered(1));
    EXPECT_EQ(0, sink.codes[0]);
}

// A delay whose job never ran (the worker's slot stayed taken through the post's wait) was
// not sent: it is not returned as set, and its completion says so.
TEST_F(ColbyPdlTest, ADelayThatFindsTheWorkerBusyIsNotReturnedAsSet)
{
    std::unique_ptr<Vyr::ColbyPdl> d = Opened(kPdl10);
    d->SetTimeout(60000); // the held job outlasts the post's wait
    unit.SetOperation("DEL 1.000000e-10", Operation::Held());
    EXPECT_DOUBLE_EQ(1e-10, d->SetDelay(1e-10, false));
    ASSERT_TRUE(unit.Transport().WaitForText("line *OPC?", 10000));
    // Posted on the GUI thread: the busy slot's completion is delivered within the call.
    EXPECT_TRUE(std::isnan(d->SetDelay(2e-10, true)));
    ASSERT_TRUE(Delivered(1));
    EXPECT_EQ(Vyr::ColbySupportThread::SlotBusyCode, sink.codes.back());
    ASSERT_TRUE(unit.Release());
    ASSERT_TRUE(Delivered(2));
    EXPECT_EQ(0, sink.codes.back());
    const std::vector<std::string> log = unit.Transport().LogText();
    EXPECT_EQ(log.end(), std::find(log.begin(), log.end(), "line DEL 2.000000e-10"));
}

TEST_F(ColbyPdlTest, TeardownWhileAJobRunsEndsTheJobFirstAndDeliversNothingAfter)
{
    for (const test_colby_pdl::Make& make : {kPdl10, kPdl100, kCpdl100}) {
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

} // namespace

} // namespace test_colby_pdl
