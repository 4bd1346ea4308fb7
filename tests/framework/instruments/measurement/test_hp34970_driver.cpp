// The 34970A driver against the scripted instrument, as rows: module detection at open,
// the configuration sequence, scans whose end arrives as one event with the readings
// filed, the mainframe's direct commands and clock, and caller text refused before
// anything is sent. Bodies for what rows do not show: a scan held until it is seen
// running, a connection lost under a scan, a driver destroyed while requests arrive.
#include "Hp34970TestSupport.h"
#include "framework/core/Exception.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "support/FailedReads.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace test_hp34970_driver {

using namespace Hp34970Test;
using namespace TestSupport;
using InstrumentTest::PumpUntil;
using Vyr::Hp34970;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Operation;
using Vyr::Loopback::ScriptedInstrument;

/// The local time as "YYYY-MM-DD hh:mm:ss"; "invalid" for -1.
std::string Show(std::time_t t)
{
    if (t == -1)
        return "invalid";
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

/// The modules found and the DMM's count: "100 <type>: 12,3,10; 200 ...; dmm 1234", with
/// "closed: " first when the session is not open.
std::string Modules(Hp34970& daq)
{
    std::string text = daq.IsOpen() ? "" : "closed: ";
    for (const auto& m : daq.mainframe.modules) {
        text += std::to_string(m.first) + " " + m.second.type + ":";
        for (std::size_t i = 0; i < m.second.relayCycles.size(); ++i)
            text += (i ? "," : " ") + std::to_string(m.second.relayCycles[i]);
        text += "; ";
    }
    return text + "dmm " + std::to_string(daq.mainframe.dmmCycles);
}

const auto kOpen = Bytes([](Hp34970& d) {
    d.Open();
    return Modules(d);
});
const auto kReopen = Bytes([](Hp34970& d) {
    d.Close();
    d.Open();
    return Modules(d);
});

/// A 34901A in slot 100 and a 34905A in slot 200: the lines of their detection.
const WireLines kDetect = {"*SRE?",
                           "*SRE 0",
                           "*OPC?",
                           {"SYSTem:CTYPe? 100", "HEWLETT-PACKARD,34901A,0,2.6"},
                           {"DIAGnostic:RELay:CYCLes? (@101:122)", "000012,+0003,010"},
                           {"SYSTem:CTYPe? 200", "HEWLETT-PACKARD,34905A,0,1.0"},
                           {"DIAGnostic:RELay:CYCLes? (@211:214)", "+0000000001,+0000000002"},
                           {"DIAGnostic:RELay:CYCLes? (@221:224)", "7:8 9"},
                           {"SYSTem:CTYPe? 300", "0,0,0,0"},
                           {"DIAGnostic:DMM:CYCLes?", "0001234"}};
// Leading zeros are stripped, so "010" is ten, not octal eight.
const char* const kDetected = "100 HEWLETT-PACKARD,34901A,0,2.6: 12,3,10; "
                              "200 HEWLETT-PACKARD,34905A,0,1.0: 1,2,7,8,9; 300 0,0,0,0:; dmm 1234";

/// Each open detects the modules again; their counts are replaced, not appended.
const std::vector<DriverRow<Hp34970>> kOpens = {
    {"first open", kOpen, kDetect, kDetected},
    {"open while open", kOpen, kDetect, kDetected},
    {"closed and opened again", kReopen, kDetect, kDetected},
    {"modules without relay counts",
     kReopen,
     {"*SRE?",
      "*SRE 0",
      "*OPC?",
      {"SYSTem:CTYPe? 100", "HEWLETT-PACKARD,34907A,0,1.0"},
      {"SYSTem:CTYPe? 200", ""},
      {"SYSTem:CTYPe? 300", "Agilent,34906A,0,1.0"},
      {"DIAGnostic:RELay:CYCLes? (@311:314)", "4"},
      {"DIAGnostic:RELay:CYCLes? (@321:324)", "5,junk"},
      {"DIAGnostic:DMM:CYCLes?", "+0000000077"}},
     "100 HEWLETT-PACKARD,34907A,0,1.0:; 200 :; 300 Agilent,34906A,0,1.0: 4,5,0; dmm 77"},
};

TEST(Hp34970Driver, OpenDetectsTheModulesAndCountsTheirRelaysOnce)
{
    ScriptedInstrument unit;
    KnowMainframe(unit);
    ASSERT_TRUE(unit.StartHislip());
    Hp34970 daq;
    PointAt(daq, unit, "34970A");
    // Synced through the driver's session once it is open; closed, nothing is on its way.
    ExchangeCheck check(unit, [&](const std::string& q) {
        return daq.IsOpen() ? daq.Query(q) : std::string(ScriptedInstrument::kSyncReply);
    });
    RunCases(unit, check, CasesOf(kOpens, daq));

    // No resource: the session stays closed and the modules show no connection.
    Hp34970 lone;
    RunClosed(lone, CasesOf(
                        std::vector<DriverRow<Hp34970>>{
                            {"no resource", kOpen, {}, "closed: 100 :; 200 :; 300 :; dmm 0"}},
                        lone));
}

/// Configure, then the time-out it leaves.
const auto kConfigure = Get([](Hp34970& d) {
    d.Configure();
    return d.GetTimeout();
});

/// A scale unit that would add commands, set around the checking setter: Configure is
/// refused before any line and the time-out stays.
DriverRow<Hp34970> BadUnit(const char* unitText)
{
    return {unitText,
            Get([](Hp34970& d) {
                EXPECT_THROW(d.Configure(), Vyr::Exception);
                return d.GetTimeout();
            }),
            {},
            3000.0,
            [unitText](Hp34970& d) {
                d.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
                d.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
                d.channels.at(102).scaleUnit = unitText;
            }};
}

TEST(Hp34970Driver, ConfigureSendsChannelsScanListTriggerAndFormat)
{
    MainframeBench m;
    m.bench.BeforeEach([](Hp34970& d) { d.SetTimeout(3000); });
    m.bench.Run(std::vector<DriverRow<Hp34970>>{
        {"a fresh driver", kConfigure, Configured({}, "ROUTe:SCAN (@)"), 3000.0},
        {"channels in ascending order, timer trigger, time stamps and channels", kConfigure,
         Configured({"CONFigure:VOLTage:DC AUTO,DEF,(@101)", "INP:IMP:AUTO OFF,(@101)",
                     "SENSe:VOLTage:DC:NPLC 20,(@101)", "CALCulate:SCALe:STATe OFF,(@101)",
                     "ROUte:CHANnel:DELay 0.1,(@101)", "CONFigure:FRESistance AUTO,DEF,(@102)",
                     "RES:OCOM OFF", "CALCulate:SCALe:STATe OFF,(@102)",
                     "CALCulate:LIMit:UPPer 1e+06,(@102)", "CALCulate:LIMit:UPPer:STATe OFF,(@102)",
                     "ROUte:CHANnel:DELay 0,(@102)", "CONFigure:TEMPerature TCouple,K,1,(@103)",
                     "SENSe:TEMPerature:TRANSducer:TCouple:RJUNction:TYPE INTernal,(@103)",
                     "UNIT:TEMPerature C,(@103)", "CALCulate:SCALe:UNIt \"degC\",(@103)",
                     "CALCulate:SCALe:STATe OFF,(@103)", "ROUte:CHANnel:DELay 0.1,(@103)"},
                    "ROUTe:SCAN (@101:103)",
                    {"TRIGger:SOURce TIMer", "TRIGger:TIMer 10", "TRIGger:COUNt INF"},
                    {"FORMat:READing:TIME:TYPE RELative", "FORMat:READing:TIME ON",
                     "FORMat:READing:CHANnel ON", "FORMat:READing:UNIT OFF"}),
         3000.0,
         [](Hp34970& d) {
             Hp34970::ChannelSettings thermocouple(Hp34970::Temperature);
             thermocouple.scaleUnit = "degC";
             d.SetChannel(103, thermocouple);
             d.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
             Hp34970::ChannelSettings ohms(Hp34970::Resistance);
             ohms.upperLimit = 1e6f;
             ohms.upperLimitUsed = true;
             ohms.delay = 0.0f;
             d.SetChannel(102, ohms);
             d.SetTrigger(Hp34970::SourceTimer, 0, 10);
             d.SetReadingFormat(true, false, true, false);
         }},
        BadUnit("V\n*RST"),
        BadUnit("V;*RST"),
        BadUnit("V\r"),
        BadUnit("V\t"),
    });
}

/// The readings of the channel with their units and channels ("23.57 VDC @101, ...").
std::string Readings(const Hp34970& daq, int channel)
{
    std::string text;
    for (const auto& r : daq.channels.at(channel).readings)
        text += (text.empty() ? "" : ", ") + Vyr::StreamNumber(r.value) + " " + r.units + " @" +
                std::to_string(r.channel);
    return text;
}

/// The channels configured, in number order, with readings carrying channel numbers or not,
/// scanned in `sweeps` sweeps.
void Configure(Hp34970& daq, const std::vector<int>& channels, bool channelNumbers, int sweeps = 1)
{
    daq.channels.clear();
    for (const int channel : channels)
        daq.SetChannel(channel, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq.SetReadingFormat(false, false, channelNumbers, false);
    daq.SetTrigger(Hp34970::SourceImmediate, sweeps, 0);
    daq.Configure();
    EXPECT_EQ(channels, daq.ScanChannels());
}

// Readings go under the channels of the scan list the instrument was sent, or under the
// channel a reading carries: a channel added after Configure gets none of them, one
// removed since gets its own readings dropped (not another channel's). Without a listener
// the readings are filed all the same.
TEST(Hp34970Driver, ReadingsAreFiledByTheScanListSentAndTheChannelTheyCarry)
{
    MainframeBench m;
    m.sink.Attach(m.daq);
    const auto scan = Bytes([&] { return ScanOnce(m.daq, m.sink); });
    m.bench.Run({
        {"a channel added after Configure", scan, ScanLines("+1,+2,+3,+4"),
         "101: 1,3; 102: 2,4; 103:  | done",
         [&] {
             Configure(m.daq, {101, 102}, false, 2);
             m.daq.SetChannel(103, Hp34970::ChannelSettings(Hp34970::Voltage));
         }},
        {"a channel removed after Configure", scan, ScanLines("+1,+2,+3,+4,+5,+6"),
         "101: 1,4; 103: 3,6 | done",
         [&] {
             Configure(m.daq, {101, 102, 103}, false, 2);
             m.daq.RemoveChannel(102);
         }},
        {"the channel the reply carries", scan, ScanLines("+5,103,+6,101,+7,101,+8,103"),
         "101: 6,7; 103: 5,8 | done",
         [&] {
             Configure(m.daq, {101, 103}, true, 2);
         }},
        {"a carried channel no longer configured", scan, ScanLines("+1,101,+2,102"),
         "101: 1 | done",
         [&] {
             Configure(m.daq, {101, 102}, true);
             m.daq.RemoveChannel(102);
         }},
    });
}

TEST(Hp34970Driver, AScanWithoutAListenerStillFilesItsReadings)
{
    MainframeBench m;
    m.daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.daq.SetReadingFormat(false, false, true, true);
    m.bench.Run({
        {"units and channels", Bytes([&] {
             m.daq.StartScan(true);
             PumpUntil([&] { return m.daq.channels.at(101).readings.size() == 2; }, 20000);
             return Readings(m.daq, 101);
         }),
         ScanLines("+2.35700000E+01 VDC,101,-1.0E+00 VDC,101"), "23.57 VDC @101, -1 VDC @101"},
    });
}

// The instrument holds 50,000 readings; with time stamps and channel numbers one "FETCh?"
// reply of them is well above the session's usual cap, and it is filed whole. A reply the
// driver cannot read (none within the time-out, or more than any instrument sends) files
// nothing and the scan ends with ReadingsLostCode instead of a status byte.
TEST(Hp34970Driver, AFullReadingMemoryIsFetchedWholeAndLostReadingsFailTheScan)
{
    MainframeBench m;
    m.sink.Attach(m.daq);
    m.daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.daq.SetReadingFormat(true, false, true, true);
    m.daq.SetTrigger(Hp34970::SourceImmediate, static_cast<int>(Hp34970::MaxReadings / 2), 0);
    m.daq.Configure();

    std::string full;
    char reading[64];
    for (std::size_t i = 0; i < Hp34970::MaxReadings; ++i) {
        std::snprintf(reading, sizeof reading, "%s%+.8E VDC,+000000000.250,%d", i ? "," : "",
                      static_cast<double>(i), i % 2 ? 102 : 101);
        full += reading;
    }
    ASSERT_GT(full.size(), Vyr::VisaScpi::DefaultMaxReplySize);
    std::string tooLong;
    while (tooLong.size() <= Hp34970::MaxReadings * Hp34970::MaxReadingBytes)
        tooLong += full;

    const auto scan = Bytes([&] { return ScanOnce(m.daq, m.sink); });
    const std::string lost = "101: ; 102:  | code " + std::to_string(Hp34970::ReadingsLostCode);
    const std::string noReadings =
        "; said: FETCh?: no readings in the reply; the scan's readings are lost";
    const std::string discarded = "; said: Reply longer than " +
                                  std::to_string(Hp34970::MaxReadings * Hp34970::MaxReadingBytes) +
                                  " bytes: discarded";
    m.bench.Run({
        {"a full reading memory", Bytes([&] {
             const std::string end = ScanOnce(m.daq, m.sink);
             const auto& first = m.daq.channels.at(101).readings;
             const auto& second = m.daq.channels.at(102).readings;
             if (first.empty() || second.empty())
                 return end;
             const Hp34970::Reading& last = second.back();
             return std::to_string(first.size()) + " and " + std::to_string(second.size()) +
                    " readings, from " + Vyr::StreamNumber(first.front().value) + " to " +
                    Vyr::StreamNumber(last.value) + " " + last.units + " @" +
                    std::to_string(last.channel) + end.substr(end.find(" | "));
         }),
         ScanLines(full), "25000 and 25000 readings, from 0 to 49999 VDC @102 | done"},
        {"no reply within the time-out", scan, ScanLines(Answers()), lost + noReadings,
         [&] { m.daq.SetTimeout(300); }},
        {"a reply beyond the cap", scan, ScanLines(tooLong), lost + discarded + noReadings,
         [&] { m.daq.SetTimeout(10000); }},
    });
}

TEST(Hp34970Driver, MainframeCommandsAndClock)
{
    MainframeBench m;
    Hp34970::Mainframe& f = m.daq.mainframe;
    m.bench.Run({
        {"monitor", Do([&] { f.Monitor(101); }), {"ROUTe:MONitor 101"}},
        {"open relays",
         Do([&] { f.OpenChannels("(@101:103,105)"); }),
         {"ROUTe:OPEN (@101:103,105)"}},
        {"close relays", Do([&] { f.CloseChannels("(@201)", false); }), {"ROUTe:CLOSe (@201)"}},
        {"close exclusively",
         Do([&] { f.CloseChannels("(@201,203)", true); }),
         {"ROUTe:CLOSe:EXCLusive (@201,203)"}},
        {"reset a module", Do([&] { f.ResetCard(200); }), {"*OPC?", "SYSTem:CPON 200"}},
        {"digital byte",
         Do([&] { f.WriteDigitalByte(301, 255); }),
         {"SOURce:DIGital:DATA:BYTE 255,(@301)"}},
        {"dac volts", Do([&] { f.SetDacVoltage(304, 2.5f); }), {"SOURce:VOLTage 2.5,(@304)"}},
        {"dac small volts",
         Do([&] { f.SetDacVoltage(305, -1.2e-05f); }),
         {"SOURce:VOLTage -1.2e-05,(@305)"}},
        {"digital state on",
         Get([&] { return f.GetDigitalState(302); }),
         {{"SOURce:DIGital:STATe? (@302)", "1"}},
         1.0},
        {"digital state off",
         Get([&] { return f.GetDigitalState(302); }),
         {{"SOURce:DIGital:STATe? (@302)", "0"}},
         0.0},
        {"digital state unanswered",
         Get([&] { return f.GetDigitalState(302); }),
         {{"SOURce:DIGital:STATe? (@302)", ""}},
         0.0},
        {"set the clock",
         Do([&] { f.SetDateTime(LocalTime(2024, 8, 9, 7, 5, 3)); }),
         {"SYSTem:DATE 2024,8,9", "SYSTem:TIME 7,5,3"}},
        {"read the clock",
         Bytes([&] { return Show(f.GetDateTime()); }),
         {{"SYSTem:DATE?", "+2024,+08,+09"}, {"SYSTem:TIME?", "07,05,03.250"}},
         "2024-08-09 07:05:03"},
        {"a clock without an answer",
         Bytes([&] { return Show(f.GetDateTime()); }),
         {{"SYSTem:DATE?", ""}, {"SYSTem:TIME?", ""}},
         "invalid"},
        {"scan start",
         Bytes([&] { return Show(f.GetScanStartTime()); }),
         {{"SYSTem:TIME:SCAN?", "2024,08,09,23,59,58.999"}},
         "2024-08-09 23:59:58"},
    });

    // A digital state that does not read is 0, and said.
    ErrorLog errors(m.daq);
    m.bench.Run(FailedReadCases(m.daq, m.unit, errors,
                                {{"digital state?", Get([&] { return f.GetDigitalState(302); }),
                                  "SOURce:DIGital:STATe? (@302)"}}));
}

TEST(Hp34970Driver, CallerTextThatIsNoChannelListIsRefusedAndNothingSent)
{
    MainframeBench m;
    Hp34970::Mainframe& f = m.daq.mainframe;
    const std::string refused = "<refused>";
    m.bench.Run({
        {"open with a second command",
         Refused([&] { f.OpenChannels("(@101);*RST"); }),
         {},
         refused},
        {"open with a new line", Refused([&] { f.OpenChannels("(@101)\n*RST"); }), {}, refused},
        {"close with a new line",
         Refused([&] { f.CloseChannels("(@101)\nSYSTem:CPON 100", false); }),
         {},
         refused},
        {"close exclusively, not a list",
         Refused([&] { f.CloseChannels("101", true); }),
         {},
         refused},
        {"an empty list", Refused([&] { f.OpenChannels("(@)"); }), {}, refused},
        {"a time without local time",
         Refused([&] { f.SetDateTime(std::numeric_limits<std::time_t>::max()); }),
         {},
         refused},
    });
}

// Held until it is seen running: the scan's end is one event, with the status byte of the
// request, and the readings filed by channel, kept or cleared as the start asked.
TEST(Hp34970Driver, AScanEndsWithOneEventAndItsReadingsFiledByChannel)
{
    MainframeBench m;
    m.sink.Attach(m.daq);
    m.daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.unit.SetOperation("INIT", Operation::Held());
    m.unit.On("FETCh?",
              Answers::InTurn({"+1.00000000E+00,+2.00000000E+00", "+3.00000000E+00,+4.00000000E+00",
                               "+5.00000000E+00,+6.00000000E+00"}));
    ExchangeCheck& check = *m.bench.check;
    const struct
    {
        const char* name;
        bool clear;
        const char* filed;
    } cases[] = {
        {"first scan", false, "101: 1; 102: 2"},
        {"readings kept", false, "101: 1,3; 102: 2,4"},
        {"readings cleared first", true, "101: 5; 102: 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m.sink.codes.size();
        const std::size_t kept = c.clear ? 0 : m.daq.channels.at(101).readings.size();
        check.Mark();
        m.daq.StartScan(c.clear);
        EXPECT_TRUE(check.Received(Texts(kArming)));
        EXPECT_EQ(before, m.sink.codes.size()); // held: the scan still runs
        EXPECT_EQ(kept, m.daq.channels.at(101).readings.size());
        ASSERT_TRUE(m.unit.Release());
        ASSERT_TRUE(PumpUntil([&] { return m.sink.codes.size() == before + 1; }, 20000));
        const std::vector<std::string> entries = check.Entries();
        EXPECT_TRUE(check.Received(Texts(kCompletion)));
        EXPECT_EQ(c.filed, Filed(m.daq));
        // The event carries the status byte of the request, unchanged.
        const int code = m.sink.codes.back();
        EXPECT_NE(0, code & 0x20) << code;
        EXPECT_NE(entries.end(),
                  std::find(entries.begin(), entries.end(), "stb " + std::to_string(code)))
            << code;
    }
    EXPECT_EQ(3u, m.sink.codes.size());
}

// A scan whose connection drops is not left pending: it ends with the lost-readings code,
// and nothing is filed.
TEST(Hp34970Driver, AScanWhoseConnectionIsLostEndsAsLostReadings)
{
    MainframeBench m;
    m.sink.Attach(m.daq);
    m.daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    m.unit.SetOperation("INIT", Operation::Held());
    m.daq.StartScan(true);
    InstrumentTest::PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
    ASSERT_TRUE(m.sink.codes.empty()); // held: the scan still runs
    m.unit.Transport().Stop();         // the connection drops
    ASSERT_TRUE(PumpUntil([&] { return !m.sink.codes.empty(); }, 20000));
    EXPECT_EQ(std::vector<int>{Hp34970::ReadingsLostCode}, m.sink.codes);
    EXPECT_TRUE(m.daq.channels.at(101).readings.empty());
}

// The session's handler thread must be out of the driver before its parts go: requests
// keep coming while an open driver is destroyed (the sanitizers see a handler that reads
// the status byte through a driver in destruction).
TEST(Hp34970Lifetime, ADriverDestroyedWhileRequestsArriveLeavesNoHandlerInIt)
{
    ScriptedInstrument unit;
    KnowMainframe(unit);
    ASSERT_TRUE(unit.StartHislip());
    auto daq = std::make_unique<Hp34970>();
    PointAt(*daq, unit, "34970A");
    daq->Open();
    ASSERT_TRUE(daq->IsOpen());
    ScanSink sink;
    sink.Attach(*daq);

    InstrumentTest::RequestFlood<decltype(unit)> flood(unit);
    const bool flowing = PumpUntil([&] { return flood.Served() >= 3; }, 10000);
    daq.reset();
    flood.Stop();
    ASSERT_TRUE(flowing);
    // What was still on its way to the GUI thread went with the driver.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.codes.empty());
}

} // namespace test_hp34970_driver
