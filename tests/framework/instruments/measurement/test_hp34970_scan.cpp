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

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace test_hp34970_scan {

using namespace Hp34970Test;
using namespace InstrumentTest;
using namespace TestSupport;
using Vyr::Hp34970;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Operation;
using Vyr::Loopback::Reply;
using Vyr::Loopback::ScriptedInstrument;

/// What ends a pending scan: its completion disarmed, the scan aborted.
const WireLines kDisarmAndAbort = {"*SRE?", "*SRE 0", "*ESR?", "ABORt"};

/// The mainframe's bench with channel 101 and the scan ends recorded.
struct ScanBench : MainframeBench
{
    ScanBench()
    {
        sink.Attach(daq);
        daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    }
};

// A value that holds no number is filed as NaN and the scan says its readings were lost;
// SCPI's not-a-number mark is the instrument's own reading, no failure.
TEST(Hp34970Scan, AReadingThatHoldsNoNumberIsFiledAsNaNAndTheScanSaysReadingsWereLost)
{
    ScanBench m;
    m.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    const auto scan = Bytes([&] { return ScanOnce(m.daq, m.sink); });
    const std::string lost = " | code " + std::to_string(Hp34970::ReadingsLostCode) + "; said: ";
    m.bench.Run({
        {"numbers", scan, ScanLines("+1.0E+00,+2.0E+00"), "101: 1; 102: 2 | done"},
        {"SCPI's not-a-number is the instrument's reading", scan, ScanLines("+9.91E+37,+2"),
         "101: NaN; 102: 2 | done"},
        {"garbage", scan, ScanLines("garbage"),
         "101: NaN; 102: " + lost +
             "FETCh?: no number in \"garbage\"; 1 reading filed as NaN; no reading for channel "
             "102 of the scan list"},
        {"an empty line", scan, ScanLines(""),
         "101: ; 102: " + lost + "FETCh?: no readings in the reply; the scan's readings are lost"},
        {"a block header", scan, ScanLines("#15hello"),
         "101: NaN; 102: " + lost +
             "FETCh?: no number in \"#15hello\"; 1 reading filed as NaN; no reading for channel "
             "102 of the scan list"},
        {"a number beyond a double", scan, ScanLines("1e999,+2"),
         "101: NaN; 102: 2" + lost + "FETCh?: no number in \"1e999\"; 1 reading filed as NaN"},
        {"some of them, in two sweeps", scan, ScanLines("+1,junk,+3,xyz VDC"),
         "101: 1,3; 102: NaN,NaN" + lost + "FETCh?: no number in \"junk\"; 2 readings filed as NaN",
         [&] { m.daq.SetTrigger(Hp34970::SourceImmediate, 2, 0); }},
    });
}

// A reply that gives a channel of the scan list no reading (only commas, too few readings,
// the same channel named twice) ends the scan as one whose readings are lost, never as
// done, and says which channels got none; in a run of several sweeps, which channels got
// none in some sweep, and in how many.
TEST(Hp34970Scan, AReplyThatGivesAChannelOfTheListNoReadingEndsAsReadingsLost)
{
    ScanBench m;
    m.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.daq.SetChannel(103, Hp34970::ChannelSettings(Hp34970::Voltage));
    const auto scan = Bytes([&] { return ScanOnce(m.daq, m.sink); });
    const std::string lost = " | code " + std::to_string(Hp34970::ReadingsLostCode) + "; said: ";
    m.bench.Run({
        {"every channel", scan, ScanLines("+1,+2,+3"), "101: 1; 102: 2; 103: 3 | done"},
        {"only commas", scan, ScanLines(",,,"),
         "101: ; 102: ; 103: " + lost +
             "FETCh?: no reading for channels 101, 102, 103 of the scan list"},
        {"fewer readings than channels", scan, ScanLines("+1.0E+00"),
         "101: 1; 102: ; 103: " + lost +
             "FETCh?: no reading for channels 102, 103 of the scan list"},
        {"two of three", scan, ScanLines("+1,,+2"),
         "101: 1; 102: 2; 103: " + lost + "FETCh?: no reading for channel 103 of the scan list"},
    });

    // Three sweeps: every channel has a reading in each of them.
    m.daq.SetTrigger(Hp34970::SourceImmediate, 3, 0);
    m.bench.Run({
        {"three sweeps", scan, ScanLines("+1,+2,+3,+4,+5,+6,+7,+8,+9"),
         "101: 1,4,7; 102: 2,5,8; 103: 3,6,9 | done"},
        {"three sweeps, the last cut short", scan, ScanLines("+1,+2,+3,+4,+5,+6,+7"),
         "101: 1,4,7; 102: 2,5; 103: 3,6" + lost +
             "FETCh?: no reading for channels 102, 103 of the scan list in 1 of 3 sweeps"},
        {"three sweeps, the second cut short", scan, ScanLines("+1,+2,+3,+4"),
         "101: 1,4; 102: 2; 103: 3" + lost +
             "FETCh?: no reading for channel 101 of the scan list in 1 of 3 sweeps, for "
             "channels 102, 103 in 2 of 3"},
        {"three sweeps, only commas", scan, ScanLines(",,,,,,,,"),
         "101: ; 102: ; 103: " + lost +
             "FETCh?: no reading for channels 101, 102, 103 of the scan list in 3 of 3 sweeps"},
    });

    // Channel numbers on: each reading is filed under the channel it names, so a reply that
    // names one channel twice leaves another without a reading. Each sweep is judged on its
    // own, and ends where a channel it holds is named again: a later sweep that names the
    // missing channel twice does not make up for it.
    ScanBench n;
    n.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    n.daq.SetReadingFormat(false, false, true, false);
    const auto named = Bytes([&] { return ScanOnce(n.daq, n.sink); });
    n.bench.Run({
        {"named channels", named, ScanLines("+1,102,+2,101"), "101: 2; 102: 1 | done"},
        {"one named twice", named, ScanLines("+1,101,+2,101"),
         "101: 1,2; 102: " + lost + "FETCh?: no reading for channel 102 of the scan list"},
    });
    n.daq.SetTrigger(Hp34970::SourceImmediate, 2, 0);
    n.bench.Run({
        {"two sweeps, each naming both", named, ScanLines("+1,101,+2,102,+3,102,+4,101"),
         "101: 1,4; 102: 2,3 | done"},
        {"two sweeps, a channel named twice in a row", named,
         ScanLines("+1,101,+2,101,+3,102,+4,102"),
         "101: 1,2; 102: 3,4" + lost +
             "FETCh?: no reading for channel 102 of the scan list in 1 of 2 sweeps"},
        {"two sweeps, the first naming one channel twice", named,
         ScanLines("+1,102,+2,102,+3,101,+4,102"),
         "101: 3; 102: 1,2,4" + lost +
             "FETCh?: no reading for channel 101 of the scan list in 1 of 2 sweeps"},
    });
}

// A reply that holds more readings than the run made is not the scan's alone, and which of
// them belong to which sweep is not known: the scan says how many more, files them as they
// came, and ends as one whose readings are lost. A run without end makes as many sweeps as
// it ran: none is more than it made.
TEST(Hp34970Scan, AReplyWithMoreReadingsThanTheRunMadeIsSaidAndEndsAsReadingsLost)
{
    ScanBench m;
    m.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.daq.SetChannel(103, Hp34970::ChannelSettings(Hp34970::Voltage));
    const auto scan = Bytes([&] { return ScanOnce(m.daq, m.sink); });
    const std::string lost = " | code " + std::to_string(Hp34970::ReadingsLostCode) + "; said: ";
    const auto count = [&](int sweeps) {
        return [&m, sweeps] { m.daq.SetTrigger(Hp34970::SourceImmediate, sweeps, 0); };
    };
    m.bench.Run({
        {"one sweep, one reading more", scan, ScanLines("+1,+2,+3,+4"),
         "101: 1,4; 102: 2; 103: 3" + lost +
             "FETCh?: 1 reading more than the 3 of the scan (1 sweep of 3 channels)",
         count(1)},
        {"three sweeps, ten readings", scan, ScanLines("+1,+2,+3,+4,+5,+6,+7,+8,+9,+10"),
         "101: 1,4,7,10; 102: 2,5,8; 103: 3,6,9" + lost +
             "FETCh?: 1 reading more than the 9 of the scan (3 sweeps of 3 channels)",
         count(3)},
        {"two sweeps and a whole third", scan, ScanLines("+1,+2,+3,+4,+5,+6,+7,+8,+9"),
         "101: 1,4,7; 102: 2,5,8; 103: 3,6,9" + lost +
             "FETCh?: 3 readings more than the 6 of the scan (2 sweeps of 3 channels)",
         count(2)},
        {"more, and a value without a number", scan, ScanLines("+1,junk,+3,+4"),
         "101: 1,4; 102: NaN; 103: 3" + lost +
             "FETCh?: no number in \"junk\"; 1 reading filed as NaN; 1 reading more than the 3 "
             "of the scan (1 sweep of 3 channels)",
         count(1)},
        // The run's count says how many sweeps there were, however far above the reply.
        {"a count far above the reply", scan, ScanLines("+1,+2,+3"),
         "101: 1; 102: 2; 103: 3" + lost +
             "FETCh?: no reading for channels 101, 102, 103 of the scan list in 999999999 of "
             "1000000000 sweeps",
         count(1000000000)},
        {"a run without end", scan, ScanLines("+1,+2,+3,+4,+5,+6,+7"),
         "101: 1,4,7; 102: 2,5; 103: 3,6 | done", count(0)},
        {"a run without end, its first sweep cut short", scan, ScanLines("+1,+2"),
         "101: 1; 102: 2; 103: " + lost + "FETCh?: no reading for channel 103 of the scan list",
         count(0)},
    });

    // Channel numbers on: a sweep more than the run made, whatever it names.
    ScanBench n;
    n.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    n.daq.SetReadingFormat(false, false, true, false);
    n.daq.SetTrigger(Hp34970::SourceImmediate, 2, 0);
    n.bench.Run({
        {"two sweeps of two, five readings", Bytes([&] { return ScanOnce(n.daq, n.sink); }),
         ScanLines("+1,101,+2,102,+3,101,+4,102,+5,101"),
         "101: 1,3,5; 102: 2,4" + lost +
             "FETCh?: 1 reading more than the 4 of the scan (2 sweeps of 2 channels)"},
    });
}

// Channel numbers on, the sweeps are told apart by the channels named (a sweep ends where a
// channel it holds is named again), not by position: a reading lost in one sweep names its
// own channel, not the ones whose readings came. A run without end is judged by every
// whole sweep of its reply; a last one that did not reach the end of the scan list may
// have been cut by the stop, and is not.
TEST(Hp34970Scan, WithChannelNumbersEverySweepNamesTheChannelsWhoseReadingsAreMissing)
{
    ScanBench n;
    n.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    n.daq.SetChannel(103, Hp34970::ChannelSettings(Hp34970::Voltage));
    n.daq.SetReadingFormat(false, false, true, false);
    const auto named = Bytes([&] { return ScanOnce(n.daq, n.sink); });
    const std::string lost = " | code " + std::to_string(Hp34970::ReadingsLostCode) + "; said: ";
    const auto count = [&](int sweeps) {
        return [&n, sweeps] { n.daq.SetTrigger(Hp34970::SourceImmediate, sweeps, 0); };
    };
    // Sweeps of 101, 102, 103; of 101, 103; of 101 alone.
    const std::string whole = "+1,101,+2,102,+3,103,";
    const std::string no102 = "+4,101,+5,103,";
    const std::string only101 = "+4,101,";
    for (const int sweeps : {3, 0}) {
        SCOPED_TRACE(sweeps == 0 ? "a run without end" : "a run of three sweeps");
        n.bench.Run({
            {"the second sweep without 102", named,
             ScanLines(whole + no102 + "+6,101,+7,102,+8,103"),
             "101: 1,4,6; 102: 2,7; 103: 3,5,8" + lost +
                 "FETCh?: no reading for channel 102 of the scan list in 1 of 3 sweeps",
             count(sweeps)},
            {"the second sweep without 102 and 103", named,
             ScanLines(whole + only101 + "+5,101,+6,102,+7,103"),
             "101: 1,4,5; 102: 2,6; 103: 3,7" + lost +
                 "FETCh?: no reading for channels 102, 103 of the scan list in 1 of 3 sweeps",
             count(sweeps)},
        });
    }
    n.bench.Run({
        {"without end, the last sweep without 102 but at the end of the list", named,
         ScanLines(whole + "+4,101,+5,103"),
         "101: 1,4; 102: 2; 103: 3,5" + lost +
             "FETCh?: no reading for channel 102 of the scan list in 1 of 2 sweeps",
         count(0)},
        {"without end, the last sweep cut by the stop", named,
         ScanLines(whole + "+4,101,+5,102,+6,103,+7,101,+8,102"),
         "101: 1,4,7; 102: 2,5,8; 103: 3,6 | done", count(0)},
    });
}

/// Runs the GUI thread until the next scan end; false when none came.
bool Ended(ScanBench& m)
{
    return PumpUntil([&] { return !m.sink.codes.empty(); }, 20000);
}

TEST(Hp34970Scan, AScanNotCompleteByItsDeadlineIsAbortedAndEndsAsExpired)
{
    ScanBench m;
    ExchangeCheck& check = *m.bench.check;
    EXPECT_EQ(0, m.daq.GetScanDeadline());
    m.daq.SetScanDeadline(-5);
    EXPECT_EQ(0, m.daq.GetScanDeadline());
    m.daq.SetScanDeadline(300);
    EXPECT_EQ(300, m.daq.GetScanDeadline());

    m.unit.SetOperation("INIT", Operation::Held());
    m.unit.On("FETCh?", "+4.0E+00");
    check.Mark();
    m.daq.StartScan(true);
    EXPECT_TRUE(check.Received(Texts(kArming)));
    ASSERT_TRUE(Ended(m));
    EXPECT_TRUE(check.Received(Texts(kDisarmAndAbort)));
    EXPECT_EQ("code " + std::to_string(Hp34970::ScanExpiredCode) +
                  "; said: Scan not complete within 300 ms; aborted",
              m.sink.Ends());
    EXPECT_EQ("", Values(m.daq, 101));

    // The abort ended the scan in the instrument; the next one runs within the deadline.
    ASSERT_TRUE(m.unit.Release());
    m.unit.SetOperation("INIT", Operation::Immediate());
    EXPECT_EQ("101: 4 | done", ScanOnce(m.daq, m.sink));
}

TEST(Hp34970Scan, ACancelEndsThePendingScanOnceAndAConfigureEndsItToo)
{
    ScanBench m;
    ExchangeCheck& check = *m.bench.check;
    check.Mark();
    m.daq.CancelScan(); // none pending
    EXPECT_TRUE(check.Received({}));

    m.unit.SetOperation("INIT", Operation::Held());
    m.daq.StartScan(true);
    EXPECT_TRUE(check.Received(Texts(kArming)));
    m.daq.CancelScan();
    // Within the call: the client asked, so no error is said.
    EXPECT_EQ(std::vector<int>{Hp34970::ScanCancelledCode}, m.sink.codes);
    EXPECT_TRUE(check.Received(Texts(kDisarmAndAbort)));
    m.daq.CancelScan();
    EXPECT_TRUE(check.Received({}));
    // The aborted scan's end requests nothing.
    ASSERT_TRUE(m.unit.Release());
    PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
    EXPECT_EQ(std::vector<int>{Hp34970::ScanCancelledCode}, m.sink.codes);
    EXPECT_TRUE(m.sink.errors.empty());

    // A Configure disarms a pending scan: that scan ends as cancelled, after the lines.
    m.sink.Clear();
    m.daq.StartScan(true);
    m.unit.On("*OPC?", "1"); // the held scan would keep "*OPC?" waiting
    check.Mark();
    m.daq.Configure();
    EXPECT_TRUE(check.Received(Texts(Configured(kChannel101, "ROUTe:SCAN (@101)"))));
    EXPECT_EQ(std::vector<int>{Hp34970::ScanCancelledCode}, m.sink.codes);
    EXPECT_TRUE(m.sink.errors.empty());
    m.unit.Forget("*OPC?");
    ASSERT_TRUE(m.unit.Release());
}

// A start whose enable registers cannot be read, or on a closed session, sends no start
// command and ends before StartScan returns, once.
TEST(Hp34970Scan, AStartThatCannotBeginEndsAtOnceWithItsReason)
{
    ScanBench m;
    const auto start = Bytes([&] {
        m.sink.Clear();
        m.daq.StartScan(true);
        const std::string within = m.sink.Ends();
        PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
        return within + (m.sink.codes.empty() ? "" : "; later " + m.sink.Ends());
    });
    const std::string unreadable =
        "code " + std::to_string(Hp34970::ReadingsLostCode) +
        "; said: Scan not started: the event-status or service-request enable register "
        "(\"*ESE?\", \"*SRE?\") could not be read";
    m.bench.BeforeEach([](Hp34970& d) { d.SetTimeout(300); });
    m.bench.Run({
        {"no event-status enable", start, {"*ESR?", {"*ESE?", NoReply()}}, unreadable},
        {"no service-request enable",
         start,
         {"*ESR?", "*ESE?", "*ESE 1", {"*SRE?", NoReply()}},
         unreadable},
    });

    Hp34970 closed;
    ScanSink sink;
    sink.Attach(closed);
    RunClosed(closed, {{"a closed session",
                        Bytes([&] {
                            closed.StartScan(true);
                            return sink.Ends();
                        }),
                        {},
                        "code " + std::to_string(Hp34970::ReadingsLostCode) +
                            "; said: Scan not started: the session is not open"}});
}

// A unit that stops answering costs one time-out: nothing after the exchange without a
// reply is sent, the error output says where it stopped, no scan ends, the caller's
// time-out holds.
TEST(Hp34970Scan, ConfigureStopsAtItsFirstExchangeWithoutAReply)
{
    ScanBench m;
    const auto configure = Bytes([&] {
        m.sink.Clear();
        m.daq.Configure();
        const std::string ends = m.sink.Ends();
        return "time-out " + std::to_string(m.daq.GetTimeout()) + (ends.empty() ? "" : "; " + ends);
    });
    const auto stopped = [](const std::string& query) {
        return "time-out 300; said: Configure stopped: no reply to \"" + query +
               "\"; nothing after it was sent";
    };
    m.bench.BeforeEach([](Hp34970& d) { d.SetTimeout(300); });
    m.bench.Run({
        {"the service-request enable", configure, {{"*SRE?", NoReply()}}, stopped("*SRE?")},
        {"the event status",
         configure,
         {"*SRE?", "*SRE 0", {"*ESR?", NoReply()}},
         stopped("*ESR?")},
        // The Part's own 8 s time-out: one wait, not three.
        {"the scan list's *OPC?", configure,
         Join({kDisarm,
               kChannel101,
               {{"*OPC?", Answers::InTurnReplies({Reply::Text("1"), Reply::None()})},
                "ROUTe:SCAN (@101)",
                "*OPC?"}}),
         stopped("*OPC?")},
        {"every exchange answered", configure, Configured(kChannel101, "ROUTe:SCAN (@101)"),
         "time-out 300"},
    });
}

// A NaN or an infinity would go out as "nan" or "inf": refused before anything is sent or
// stored.
TEST(Hp34970Scan, NumbersThatAreNoFiniteValueAreRefusedBeforeAnythingIsSent)
{
    ScanBench m;
    const std::string refused = "<refused>";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Hp34970::Mainframe& f = m.daq.mainframe;
    Hp34970::ChannelSettings unbounded(Hp34970::Voltage);
    unbounded.delay = inf;
    m.bench.Run({
        {"dac volts", Do([&] { f.SetDacVoltage(304, 2.5f); }), {"SOURce:VOLTage 2.5,(@304)"}},
        {"dac NaN", Refused([&] { f.SetDacVoltage(304, nan); }), {}, refused},
        {"dac infinity", Refused([&] { f.SetDacVoltage(304, inf); }), {}, refused},
        {"dac minus infinity", Refused([&] { f.SetDacVoltage(304, -inf); }), {}, refused},
        {"a channel with an infinite delay",
         Refused([&] { m.daq.SetChannel(102, unbounded); }),
         {},
         refused},
        {"a NaN gain set around the setter",
         Refused([&] { m.daq.Configure(); }),
         {},
         refused,
         [&] { m.daq.channels.at(101).scaleGain = nan; }},
    });
    EXPECT_EQ(0u, m.daq.channels.count(102));
}

// Destroyed while its completion waits for the readings: the fetch ends against a session
// that is still there, and nothing is raised afterwards.
TEST(Hp34970Teardown, ADriverDestroyedWhileItsCompletionFetchesRaisesNothing)
{
    ScriptedInstrument unit;
    KnowMainframe(unit);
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
