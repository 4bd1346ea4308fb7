// How a 34970A scan ends when it does not simply complete, against the scripted
// instrument line by line: readings that hold no number, a scan that outlasts its
// deadline or is cancelled, a start that cannot begin, a configuration the unit stops
// answering, and numbers that are no finite value. Every start ends with one event; a
// failure's reason comes first on the error output.
#include "Hp34970TestSupport.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace test_hp34970_scan {

using namespace InstrumentTest;
using Hp34970Test::ScanSink;
using Vyr::Hp34970;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Operation;
using Vyr::Loopback::Reply;
using Vyr::Loopback::ScriptedInstrument;
using Lines = std::vector<std::string>;

const Lines kArming = {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT", "*OPC"};
const Lines kCompletion = {"*SRE?", "*SRE 0", "*ESR?", "FETCh?"};
/// What ends a pending scan: its completion disarmed, the scan aborted.
const Lines kDisarmAndAbort = {"*SRE?", "*SRE 0", "*ESR?", "ABORt"};
/// The configuration of channel 101 at its defaults, after the disarming.
const Lines kChannel101 = {"CONFigure:VOLTage:DC AUTO,DEF,(@101)", "INP:IMP:AUTO OFF,(@101)",
                           "SENSe:VOLTage:DC:NPLC 20,(@101)", "CALCulate:SCALe:STATe OFF,(@101)",
                           "ROUte:CHANnel:DELay 0.1,(@101)"};

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

/// The values as text, so that a NaN compares equal to a NaN.
std::string Show(const std::vector<double>& values)
{
    std::string text;
    for (const double v : values)
        text +=
            (text.empty() ? "" : ",") + (std::isnan(v) ? std::string("NaN") : std::to_string(v));
    return text;
}

std::string Values(const Hp34970& daq, int channel)
{
    std::vector<double> v;
    for (const auto& r : daq.channels.at(channel).readings)
        v.push_back(r.value);
    return Show(v);
}

class Hp34970Scan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Hp34970Test::KnowMainframe(unit);
        ASSERT_TRUE(unit.StartHislip());
        TestSupport::PointAt(daq, unit, "34970A");
        daq.Open();
        ASSERT_TRUE(daq.IsOpen());
        sink.Attach(daq);
        daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    }

    /// Waits for the next scan end; false when none came.
    bool Ended(std::size_t count = 1)
    {
        return PumpUntil([&] { return sink.codes.size() >= count; }, 20000);
    }

    ScriptedInstrument unit;
    Hp34970 daq;
    TestSupport::ExchangeCheck check{unit, [this](const std::string& q) {
                                         return daq.IsOpen() ? daq.Query(q)
                                                             : ScriptedInstrument::kSyncReply;
                                     }};
    ScanSink sink;
};

TEST_F(Hp34970Scan, AReadingThatHoldsNoNumberIsFiledAsNaNAndTheScanSaysReadingsWereLost)
{
    daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int done = 0; // the status byte of the request
    const struct
    {
        const char* name;
        const char* reply;
        std::vector<double> first, second;
        int code;
        Lines errors;
    } cases[] = {
        {"numbers", "+1.0E+00,+2.0E+00", {1}, {2}, done, {}},
        {"SCPI's not-a-number is the instrument's reading", "+9.91E+37,+2", {nan}, {2}, done, {}},
        {"garbage",
         "garbage",
         {nan},
         {},
         Hp34970::ReadingsLostCode,
         {"FETCh?: no number in \"garbage\"; 1 reading filed as NaN"}},
        {"an empty line",
         "",
         {},
         {},
         Hp34970::ReadingsLostCode,
         {"FETCh?: no readings in the reply; the scan's readings are lost"}},
        {"a block header",
         "#15hello",
         {nan},
         {},
         Hp34970::ReadingsLostCode,
         {"FETCh?: no number in \"#15hello\"; 1 reading filed as NaN"}},
        {"a number beyond a double",
         "1e999,+2",
         {nan},
         {2},
         Hp34970::ReadingsLostCode,
         {"FETCh?: no number in \"1e999\"; 1 reading filed as NaN"}},
        {"some of them",
         "+1,junk,+3,xyz VDC",
         {1, 3},
         {nan, nan},
         Hp34970::ReadingsLostCode,
         {"FETCh?: no number in \"junk\"; 2 readings filed as NaN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        unit.On("FETCh?", c.reply);
        check.Mark();
        daq.StartScan(true);
        ASSERT_TRUE(Ended());
        EXPECT_TRUE(check.Received(Join({kArming, kCompletion})));
        ASSERT_EQ(1u, sink.codes.size());
        if (c.code == done)
            EXPECT_NE(0, sink.codes[0] & 0x20) << sink.codes[0];
        else
            EXPECT_EQ(c.code, sink.codes[0]);
        EXPECT_EQ(c.errors, sink.Said());
        EXPECT_EQ(Show(c.first), Values(daq, 101));
        EXPECT_EQ(Show(c.second), Values(daq, 102));
    }
}

TEST_F(Hp34970Scan, AScanNotCompleteByItsDeadlineIsAbortedAndEndsAsExpired)
{
    EXPECT_EQ(0, daq.GetScanDeadline());
    daq.SetScanDeadline(-5);
    EXPECT_EQ(0, daq.GetScanDeadline());
    daq.SetScanDeadline(300);
    EXPECT_EQ(300, daq.GetScanDeadline());

    unit.SetOperation("INIT", Operation::Held());
    unit.On("FETCh?", "+4.0E+00");
    check.Mark();
    daq.StartScan(true);
    EXPECT_TRUE(check.Received(kArming));
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(check.Received(kDisarmAndAbort));
    EXPECT_EQ(std::vector<int>{Hp34970::ScanExpiredCode}, sink.codes);
    EXPECT_EQ(Lines{"Scan not complete within 300 ms; aborted"}, sink.Said());
    EXPECT_EQ("", Values(daq, 101));

    // The abort ended the scan in the instrument; the next one runs within the deadline.
    ASSERT_TRUE(unit.Release());
    unit.SetOperation("INIT", Operation::Immediate());
    sink.Clear();
    daq.StartScan(true);
    ASSERT_TRUE(Ended());
    ASSERT_EQ(1u, sink.codes.size());
    EXPECT_NE(0, sink.codes[0] & 0x20) << sink.codes[0];
    EXPECT_TRUE(sink.Said().empty());
    EXPECT_EQ("4.000000", Values(daq, 101));
}

TEST_F(Hp34970Scan, ACancelEndsThePendingScanOnceAndAConfigureEndsItToo)
{
    check.Mark();
    daq.CancelScan(); // none pending
    EXPECT_TRUE(check.Received({}));

    unit.SetOperation("INIT", Operation::Held());
    daq.StartScan(true);
    EXPECT_TRUE(check.Received(kArming));
    daq.CancelScan();
    // Within the call: the client asked, so no error is said.
    EXPECT_EQ(std::vector<int>{Hp34970::ScanCancelledCode}, sink.codes);
    EXPECT_TRUE(check.Received(kDisarmAndAbort));
    daq.CancelScan();
    EXPECT_TRUE(check.Received({}));
    // The aborted scan's end requests nothing.
    ASSERT_TRUE(unit.Release());
    PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
    EXPECT_EQ(std::vector<int>{Hp34970::ScanCancelledCode}, sink.codes);
    EXPECT_TRUE(sink.errors.empty());

    // A Configure disarms a pending scan: that scan ends as cancelled, after the lines.
    sink.Clear();
    daq.StartScan(true);
    unit.On("*OPC?", "1"); // the held scan would keep "*OPC?" waiting
    check.Mark();
    daq.Configure();
    EXPECT_TRUE(check.Received(
        Join({{"*SRE?", "*SRE 0", "*ESR?"},
              kChannel101,
              {"*OPC?", "ROUTe:SCAN (@101)", "*OPC?", "TRIGger:SOURce IMM", "TRIGger:COUNt 1",
               "FORMat:READing:TIME:TYPE RELative", "FORMat:READing:TIME OFF",
               "FORMat:READing:CHANnel OFF", "FORMat:READing:UNIT OFF", "*OPC?"}})));
    EXPECT_EQ(std::vector<int>{Hp34970::ScanCancelledCode}, sink.codes);
    EXPECT_TRUE(sink.errors.empty());
    unit.Forget("*OPC?");
    ASSERT_TRUE(unit.Release());
}

// A start whose enable registers cannot be read, or on a closed session, sends no start
// command and ends before StartScan returns.
TEST_F(Hp34970Scan, AStartThatCannotBeginEndsAtOnceWithItsReason)
{
    const std::string unreadable = "Scan not started: the event-status or service-request enable "
                                   "register (\"*ESE?\", \"*SRE?\") could not be read";
    const struct
    {
        const char* name;
        const char* silent; // the query the instrument leaves unanswered
        Lines lines;
    } cases[] = {
        {"no event-status enable", "*ESE?", {"*ESR?", "*ESE?"}},
        {"no service-request enable", "*SRE?", {"*ESR?", "*ESE?", "*ESE 1", "*SRE?"}},
    };
    daq.SetTimeout(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        unit.On(c.silent, Answers());
        check.Mark();
        daq.StartScan(true);
        EXPECT_EQ(std::vector<int>{Hp34970::ReadingsLostCode}, sink.codes);
        EXPECT_EQ(Lines{unreadable}, sink.Said());
        EXPECT_TRUE(check.Received(c.lines));
        unit.Forget(c.silent);
        PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
        EXPECT_EQ(1u, sink.codes.size());
    }

    sink.Clear();
    daq.Close();
    check.Mark();
    daq.StartScan(true);
    EXPECT_EQ(std::vector<int>{Hp34970::ReadingsLostCode}, sink.codes);
    EXPECT_EQ(Lines{"Scan not started: the session is not open"}, sink.Said());
    EXPECT_TRUE(check.Received({}));
}

// A unit that stops answering costs one time-out: nothing after the exchange without a
// reply is sent, the error output says where it stopped, the caller's time-out holds.
TEST_F(Hp34970Scan, ConfigureStopsAtItsFirstExchangeWithoutAReply)
{
    const Lines tail = {"TRIGger:SOURce IMM",
                        "TRIGger:COUNt 1",
                        "FORMat:READing:TIME:TYPE RELative",
                        "FORMat:READing:TIME OFF",
                        "FORMat:READing:CHANnel OFF",
                        "FORMat:READing:UNIT OFF",
                        "*OPC?"};
    const struct
    {
        const char* name;
        const char* query; // "" for none
        Answers answers;
        Lines lines;
    } cases[] = {
        {"the service-request enable", "*SRE?", Answers(), {"*SRE?"}},
        {"the event status", "*ESR?", Answers(), {"*SRE?", "*SRE 0", "*ESR?"}},
        // The Part's own 8 s time-out: one wait, not three.
        {"the scan list's *OPC?", "*OPC?",
         Answers::InTurnReplies({Reply::Text("1"), Reply::None()}),
         Join(
             {{"*SRE?", "*SRE 0", "*ESR?"}, kChannel101, {"*OPC?", "ROUTe:SCAN (@101)", "*OPC?"}})},
        {"every exchange answered", "", Answers(),
         Join({{"*SRE?", "*SRE 0", "*ESR?"},
               kChannel101,
               {"*OPC?", "ROUTe:SCAN (@101)", "*OPC?"},
               tail})},
    };
    daq.SetTimeout(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        const std::string query = c.query;
        if (!query.empty())
            unit.On(query, c.answers);
        check.Mark();
        daq.Configure();
        EXPECT_TRUE(check.Received(c.lines));
        if (query.empty())
            EXPECT_TRUE(sink.Said().empty());
        else
            EXPECT_EQ(Lines{"Configure stopped: no reply to \"" + query +
                            "\"; nothing after it was sent"},
                      sink.Said());
        EXPECT_TRUE(sink.codes.empty());
        EXPECT_EQ(300, daq.GetTimeout());
        if (!query.empty())
            unit.Forget(query);
    }
}

// A NaN or an infinity would go out as "nan" or "inf": refused before anything is sent or
// stored.
TEST_F(Hp34970Scan, NumbersThatAreNoFiniteValueAreRefusedBeforeAnythingIsSent)
{
    using TestSupport::Do;
    using TestSupport::Refused;
    const std::string refused = "<refused>";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Hp34970::Mainframe& m = daq.mainframe;
    Hp34970::ChannelSettings unbounded(Hp34970::Voltage);
    unbounded.delay = inf;
    TestSupport::RunCases(
        unit, check,
        {
            {"dac volts", Do([&] { m.SetDacVoltage(304, 2.5f); }), {"SOURce:VOLTage 2.5,(@304)"}},
            {"dac NaN", Refused([&] { m.SetDacVoltage(304, nan); }), {}, refused},
            {"dac infinity", Refused([&] { m.SetDacVoltage(304, inf); }), {}, refused},
            {"dac minus infinity", Refused([&] { m.SetDacVoltage(304, -inf); }), {}, refused},
            {"a channel with an infinite delay",
             Refused([&] { daq.SetChannel(102, unbounded); }),
             {},
             refused},
            {"a NaN gain set around the setter",
             Refused([&] { daq.Configure(); }),
             {},
             refused,
             [&] { daq.channels.at(101).scaleGain = nan; }},
        });
    EXPECT_EQ(0u, daq.channels.count(102));
}

// Destroyed while its completion waits for the readings: the fetch ends against a session
// that is still there, and nothing is raised afterwards.
TEST(Hp34970Teardown, ADriverDestroyedWhileItsCompletionFetchesRaisesNothing)
{
    ScriptedInstrument unit;
    Hp34970Test::KnowMainframe(unit);
    unit.On("FETCh?", Answers()); // never answered
    ASSERT_TRUE(unit.StartHislip());
    ScanSink sink;
    auto daq = std::make_unique<Hp34970>();
    TestSupport::PointAt(*daq, unit, "34970A");
    daq->Open();
    ASSERT_TRUE(daq->IsOpen());
    sink.Attach(*daq);
    daq->SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq->SetTimeout(500);
    daq->StartScan(true);
    // The request reaches the completion through the GUI thread's events.
    ASSERT_TRUE(PumpUntil([&] { return unit.Transport().WaitForText("line FETCh?", 0); }, 20000));
    daq.reset();
    PumpFor(100);
    EXPECT_TRUE(sink.codes.empty());
}

} // namespace test_hp34970_scan
