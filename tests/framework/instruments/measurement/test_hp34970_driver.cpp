// The 34970A driver against the scripted instrument, line by line: module detection at
// open, the configuration sequence, a scan whose end arrives as one event with the
// readings filed, the mainframe's direct commands and clock, and caller text refused
// before anything is sent.
#include "framework/core/Exception.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/measurement/Hp34970.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_hp34970_driver {

using namespace InstrumentTest;
using Vyr::Hp34970;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Operation;
using Vyr::Loopback::ScriptedInstrument;
using Lines = std::vector<std::string>;

namespace {

/// The driver's commands (lines without a reply).
const char* const kCommands = "(CONF|INP|SENS|CALC|ROUT|ROUt|RES|UNIT|TRIG|FORM|SOUR|SYST)[^?]*";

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

std::vector<double> Values(const Hp34970& daq, int channel)
{
    std::vector<double> v;
    for (const auto& r : daq.channels.at(channel).readings)
        v.push_back(r.value);
    return v;
}

struct ScanSink
{
    std::vector<int> codes;
    void On(const Vyr::ProcessCompletionEvent& e) { codes.push_back(e.code); }
};

class Hp34970Driver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unit.SetIdentity("HEWLETT-PACKARD", "34970A", "0", "13-2-2");
        unit.OnPattern(kCommands, Answers());
        unit.On("SYSTem:CTYPe? 100", "HEWLETT-PACKARD,34901A,0,2.6");
        unit.On("SYSTem:CTYPe? 200", "HEWLETT-PACKARD,34905A,0,1.0");
        unit.On("SYSTem:CTYPe? 300", "0,0,0,0");
        unit.On("DIAGnostic:RELay:CYCLes? (@101:122)", "000012,+0003,010");
        unit.On("DIAGnostic:RELay:CYCLes? (@211:214)", "+0000000001,+0000000002");
        unit.On("DIAGnostic:RELay:CYCLes? (@221:224)", "7:8 9");
        unit.On("DIAGnostic:DMM:CYCLes?", "0001234");
        ASSERT_TRUE(unit.StartHislip());
        daq.SetResources({Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "34970A")});
    }

    void Open()
    {
        daq.Open();
        ASSERT_TRUE(daq.IsOpen());
    }

    /// The marker query through the driver's own session, once it is open.
    std::string Sync(const std::string& q)
    {
        return daq.IsOpen() ? daq.Query(q) : ScriptedInstrument::kSyncReply;
    }

    ScriptedInstrument unit;
    Hp34970 daq;
    TestSupport::ExchangeCheck check{unit, [this](const std::string& q) { return Sync(q); }};
};

TEST_F(Hp34970Driver, OpenDetectsTheModulesAndCountsTheirRelaysOnce)
{
    const Lines detect = {"*SRE?",
                          "*SRE 0",
                          "*OPC?",
                          "SYSTem:CTYPe? 100",
                          "DIAGnostic:RELay:CYCLes? (@101:122)",
                          "SYSTem:CTYPe? 200",
                          "DIAGnostic:RELay:CYCLes? (@211:214)",
                          "DIAGnostic:RELay:CYCLes? (@221:224)",
                          "SYSTem:CTYPe? 300",
                          "DIAGnostic:DMM:CYCLes?"};
    const struct
    {
        const char* name;
        std::function<void()> open;
    } opens[] = {
        {"first open", [&] { daq.Open(); }},
        {"open while open", [&] { daq.Open(); }},
        {"closed and opened again",
         [&] {
             daq.Close();
             daq.Open();
         }},
    };
    for (const auto& o : opens) {
        SCOPED_TRACE(o.name);
        check.Mark();
        o.open();
        ASSERT_TRUE(daq.IsOpen());
        EXPECT_TRUE(check.Received(detect));
        const auto& modules = daq.mainframe.modules;
        ASSERT_EQ(3u, modules.size());
        EXPECT_EQ("HEWLETT-PACKARD,34901A,0,2.6", modules.at(100).type);
        // Leading zeros are stripped, so "010" is ten, not octal eight.
        EXPECT_EQ((std::vector<int>{12, 3, 10}), modules.at(100).relayCycles);
        EXPECT_EQ((std::vector<int>{1, 2, 7, 8, 9}), modules.at(200).relayCycles);
        EXPECT_EQ("0,0,0,0", modules.at(300).type);
        EXPECT_TRUE(modules.at(300).relayCycles.empty());
        EXPECT_EQ(1234, daq.mainframe.dmmCycles);
    }
}

TEST_F(Hp34970Driver, ModulesWithoutRelayCountsAndAFailedOpen)
{
    unit.On("SYSTem:CTYPe? 100", "HEWLETT-PACKARD,34907A,0,1.0");
    unit.On("SYSTem:CTYPe? 200", "");
    unit.On("SYSTem:CTYPe? 300", "Agilent,34906A,0,1.0");
    unit.On("DIAGnostic:RELay:CYCLes? (@311:314)", "4");
    unit.On("DIAGnostic:RELay:CYCLes? (@321:324)", "5,junk");
    unit.On("DIAGnostic:DMM:CYCLes?", "+0000000077");
    Open();
    EXPECT_TRUE(
        check.Received({"*SRE?", "*SRE 0", "*OPC?", "SYSTem:CTYPe? 100", "SYSTem:CTYPe? 200",
                        "SYSTem:CTYPe? 300", "DIAGnostic:RELay:CYCLes? (@311:314)",
                        "DIAGnostic:RELay:CYCLes? (@321:324)", "DIAGnostic:DMM:CYCLes?"}));
    EXPECT_TRUE(daq.mainframe.modules.at(100).relayCycles.empty());
    EXPECT_EQ("", daq.mainframe.modules.at(200).type);
    EXPECT_EQ((std::vector<int>{4, 5, 0}), daq.mainframe.modules.at(300).relayCycles);
    EXPECT_EQ(77, daq.mainframe.dmmCycles);

    // No resource: the session stays closed and the modules show no connection.
    Hp34970 lone;
    lone.Open();
    EXPECT_FALSE(lone.IsOpen());
    ASSERT_EQ(3u, lone.mainframe.modules.size());
    for (const auto& m : lone.mainframe.modules) {
        EXPECT_EQ("", m.second.type);
        EXPECT_TRUE(m.second.relayCycles.empty());
    }
    EXPECT_EQ(0, lone.mainframe.dmmCycles);
}

TEST_F(Hp34970Driver, ConfigureSendsChannelsScanListTriggerAndFormat)
{
    Open();
    const struct
    {
        const char* name;
        std::function<void()> setup;
        Lines lines;
    } cases[] = {
        {"a fresh driver",
         [] {},
         {"*SRE?", "*SRE 0", "*ESR?", "*OPC?", "ROUTe:SCAN (@)", "*OPC?", "TRIGger:SOURce IMM",
          "TRIGger:COUNt 1", "FORMat:READing:TIME:TYPE RELative", "FORMat:READing:TIME OFF",
          "FORMat:READing:CHANnel OFF", "FORMat:READing:UNIT OFF", "*OPC?"}},
        {"channels in ascending order, timer trigger, time stamps and channels",
         [&] {
             Hp34970::ChannelSettings thermocouple(Hp34970::Temperature);
             thermocouple.scaleUnit = "degC";
             daq.SetChannel(103, thermocouple);
             daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
             Hp34970::ChannelSettings ohms(Hp34970::Resistance);
             ohms.upperLimit = 1e6f;
             ohms.upperLimitUsed = true;
             ohms.delay = 0.0f;
             daq.SetChannel(102, ohms);
             daq.SetTrigger(Hp34970::SourceTimer, 0, 10);
             daq.SetReadingFormat(true, false, true, false);
         },
         {"*SRE?",
          "*SRE 0",
          "*ESR?",
          "CONFigure:VOLTage:DC AUTO,DEF,(@101)",
          "INP:IMP:AUTO OFF,(@101)",
          "SENSe:VOLTage:DC:NPLC 20,(@101)",
          "CALCulate:SCALe:STATe OFF,(@101)",
          "ROUte:CHANnel:DELay 0.1,(@101)",
          "CONFigure:FRESistance AUTO,DEF,(@102)",
          "RES:OCOM OFF",
          "CALCulate:SCALe:STATe OFF,(@102)",
          "CALCulate:LIMit:UPPer 1e+06,(@102)",
          "CALCulate:LIMit:UPPer:STATe OFF,(@102)",
          "ROUte:CHANnel:DELay 0,(@102)",
          "CONFigure:TEMPerature TCouple,K,1,(@103)",
          "SENSe:TEMPerature:TRANSducer:TCouple:RJUNction:TYPE INTernal,(@103)",
          "UNIT:TEMPerature C,(@103)",
          "CALCulate:SCALe:UNIt \"degC\",(@103)",
          "CALCulate:SCALe:STATe OFF,(@103)",
          "ROUte:CHANnel:DELay 0.1,(@103)",
          "*OPC?",
          "ROUTe:SCAN (@101:103)",
          "*OPC?",
          "TRIGger:SOURce TIMer",
          "TRIGger:TIMer 10",
          "TRIGger:COUNt INF",
          "FORMat:READing:TIME:TYPE RELative",
          "FORMat:READing:TIME ON",
          "FORMat:READing:CHANnel ON",
          "FORMat:READing:UNIT OFF",
          "*OPC?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        daq.SetTimeout(3000);
        check.Mark();
        daq.Configure();
        EXPECT_TRUE(check.Received(c.lines));
        EXPECT_EQ(3000, daq.GetTimeout()); // the caller's again
    }
}

TEST_F(Hp34970Driver, AUnitLabelThatWouldAddCommandsStopsConfigureBeforeAnyLine)
{
    Open();
    daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq.SetTimeout(3000);
    for (const char* unitText : {"V\n*RST", "V;*RST", "V\r", "V\t"}) {
        SCOPED_TRACE(unitText);
        daq.channels.at(102).scaleUnit = unitText; // set around the checking setter
        check.Mark();
        EXPECT_THROW(daq.Configure(), Vyr::Exception);
        EXPECT_TRUE(check.Received({}));
        EXPECT_EQ(3000, daq.GetTimeout());
    }
}

// A scan whose connection drops is not left pending: it ends with the lost-readings code,
// and nothing is filed.
TEST_F(Hp34970Driver, AScanWhoseConnectionIsLostEndsAsLostReadings)
{
    Open();
    daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    unit.SetOperation("INIT", Operation::Held());
    ScanSink sink;
    daq.scanDoneOutput.Connect(&sink, &ScanSink::On);
    daq.StartScan(true);
    InstrumentTest::PumpFor(3 * Vyr::CompletionCycle::WatchIntervalMs);
    ASSERT_TRUE(sink.codes.empty()); // held: the scan still runs
    unit.Transport().Stop();         // the connection drops
    ASSERT_TRUE(PumpUntil([&] { return !sink.codes.empty(); }, 20000));
    EXPECT_EQ(std::vector<int>{Hp34970::ReadingsLostCode}, sink.codes);
    EXPECT_TRUE(daq.channels.at(101).readings.empty());
}

TEST_F(Hp34970Driver, AScanEndsWithOneEventAndItsReadingsFiledByChannel)
{
    Open();
    daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    unit.SetOperation("INIT", Operation::Held());
    unit.On("FETCh?",
            Answers::InTurn({"+1.00000000E+00,+2.00000000E+00", "+3.00000000E+00,+4.00000000E+00",
                             "+5.00000000E+00,+6.00000000E+00"}));
    ScanSink sink;
    daq.scanDoneOutput.Connect(&sink, &ScanSink::On);

    const Lines arm = {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT", "*OPC"};
    const Lines completion = {"*SRE?", "*SRE 0", "*ESR?", "FETCh?"};
    const struct
    {
        const char* name;
        bool clear;
        std::vector<double> first, second;
    } cases[] = {
        {"first scan", false, {1}, {2}},
        {"readings kept", false, {1, 3}, {2, 4}},
        {"readings cleared first", true, {5}, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = sink.codes.size();
        const std::size_t kept = c.clear ? 0 : daq.channels.at(101).readings.size();
        check.Mark();
        daq.StartScan(c.clear);
        EXPECT_TRUE(check.Received(arm));
        EXPECT_EQ(before, sink.codes.size()); // held: the scan still runs
        EXPECT_EQ(kept, daq.channels.at(101).readings.size());
        ASSERT_TRUE(unit.Release());
        ASSERT_TRUE(PumpUntil([&] { return sink.codes.size() == before + 1; }, 20000));
        const std::vector<std::string> entries = check.Entries();
        EXPECT_TRUE(check.Received(completion));
        EXPECT_EQ(c.first, Values(daq, 101));
        EXPECT_EQ(c.second, Values(daq, 102));
        // The event carries the status byte of the request, unchanged.
        const int code = sink.codes.back();
        EXPECT_NE(0, code & 0x20) << code;
        EXPECT_NE(entries.end(),
                  std::find(entries.begin(), entries.end(), "stb " + std::to_string(code)))
            << code;
    }
    EXPECT_EQ(3u, sink.codes.size());
}

TEST_F(Hp34970Driver, AScanWithoutAListenerStillFilesItsReadings)
{
    Open();
    daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq.SetReadingFormat(false, false, true, true);
    unit.On("FETCh?", "+2.35700000E+01 VDC,101,-1.0E+00 VDC,101");
    check.Mark();
    daq.StartScan(true);
    ASSERT_TRUE(PumpUntil([&] { return daq.channels.at(101).readings.size() == 2; }, 20000));
    EXPECT_TRUE(check.Received({"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT",
                                "*OPC", "*SRE?", "*SRE 0", "*ESR?", "FETCh?"}));
    const auto& r = daq.channels.at(101).readings;
    EXPECT_DOUBLE_EQ(23.57, r[0].value);
    EXPECT_EQ("VDC", r[0].units);
    EXPECT_EQ(101, r[1].channel);
    EXPECT_EQ(-1.0, r[1].value);
}

/// Runs one scan to its event; the event's code.
int ScanOnce(Hp34970& daq, ScanSink& sink)
{
    const std::size_t before = sink.codes.size();
    daq.StartScan(true);
    if (!PumpUntil([&] { return sink.codes.size() == before + 1; }, 20000))
        return 0;
    return sink.codes.back();
}

// Readings go under the channels of the scan list the instrument was sent, or under the
// channel a reading carries: a channel added after Configure gets none of them, one
// removed since gets its own readings dropped (not another channel's).
TEST_F(Hp34970Driver, ReadingsAreFiledByTheScanListSentAndTheChannelTheyCarry)
{
    Open();
    ScanSink sink;
    daq.scanDoneOutput.Connect(&sink, &ScanSink::On);
    const Hp34970::ChannelSettings volts(Hp34970::Voltage);
    using Filed = std::map<int, std::vector<double>>;
    const struct
    {
        const char* name;
        std::vector<int> configured;
        bool channelNumbers;
        std::function<void()> afterConfigure;
        const char* reply;
        Filed filed;
    } cases[] = {
        {"a channel added after Configure",
         {101, 102},
         false,
         [&] { daq.SetChannel(103, volts); },
         "+1,+2,+3,+4",
         {{101, {1, 3}}, {102, {2, 4}}, {103, {}}}},
        {"a channel removed after Configure",
         {101, 102, 103},
         false,
         [&] { daq.RemoveChannel(102); },
         "+1,+2,+3,+4,+5,+6",
         {{101, {1, 4}}, {103, {3, 6}}}},
        {"the channel the reply carries",
         {101, 103},
         true,
         [] {},
         "+5,103,+6,101,+7,101",
         {{101, {6, 7}}, {103, {5}}}},
        {"a carried channel no longer configured",
         {101, 102},
         true,
         [&] { daq.RemoveChannel(102); },
         "+1,101,+2,102",
         {{101, {1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daq.channels.clear();
        for (const int channel : c.configured)
            daq.SetChannel(channel, volts);
        daq.SetReadingFormat(false, false, c.channelNumbers, false);
        daq.Configure();
        EXPECT_EQ(c.configured, daq.ScanChannels());
        c.afterConfigure();
        unit.On("FETCh?", c.reply);
        EXPECT_NE(0, ScanOnce(daq, sink) & 0x20);
        Filed filed;
        for (const auto& entry : daq.channels)
            filed[entry.first] = Values(daq, entry.first);
        EXPECT_EQ(c.filed, filed);
    }
}

// The instrument holds 50,000 readings; with time stamps and channel numbers one "FETCh?"
// reply of them is well above the session's usual cap, and it is filed whole. A reply the
// driver cannot read (none within the time-out, or more than any instrument sends) files
// nothing and the scan ends with ReadingsLostCode instead of a status byte.
TEST_F(Hp34970Driver, AFullReadingMemoryIsFetchedWholeAndLostReadingsFailTheScan)
{
    Open();
    ScanSink sink;
    daq.scanDoneOutput.Connect(&sink, &ScanSink::On);
    daq.SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq.SetChannel(102, Hp34970::ChannelSettings(Hp34970::Voltage));
    daq.SetReadingFormat(true, false, true, true);
    daq.Configure();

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

    unit.On("FETCh?", full);
    EXPECT_NE(0, ScanOnce(daq, sink) & 0x20);
    const auto& first = daq.channels.at(101).readings;
    const auto& second = daq.channels.at(102).readings;
    ASSERT_EQ(Hp34970::MaxReadings / 2, first.size());
    ASSERT_EQ(Hp34970::MaxReadings / 2, second.size());
    EXPECT_EQ(0.0, first.front().value);
    EXPECT_EQ(double(Hp34970::MaxReadings - 1), second.back().value);
    EXPECT_EQ(102, second.back().channel);
    EXPECT_EQ("VDC", second.back().units);

    const struct
    {
        const char* name;
        Answers fetch;
        int timeoutMs;
    } lost[] = {
        {"no reply within the time-out", Answers(), 300},
        {"a reply beyond the cap", Answers(tooLong), 10000},
    };
    for (const auto& c : lost) {
        SCOPED_TRACE(c.name);
        daq.SetTimeout(c.timeoutMs);
        unit.On("FETCh?", c.fetch);
        EXPECT_EQ(Hp34970::ReadingsLostCode, ScanOnce(daq, sink));
        EXPECT_TRUE(daq.channels.at(101).readings.empty());
        EXPECT_TRUE(daq.channels.at(102).readings.empty());
    }
}

TEST_F(Hp34970Driver, MainframeCommandsAndClock)
{
    Open();
    unit.On("SOURce:DIGital:STATe? (@302)", Answers::InTurn({"1", "0", ""}));
    unit.On("SYSTem:DATE?", Answers::InTurn({"+2024,+08,+09", ""}));
    unit.On("SYSTem:TIME?", Answers::InTurn({"07,05,03.250", ""}));
    unit.On("SYSTem:TIME:SCAN?", "2024,08,09,23,59,58.999");
    Hp34970::Mainframe& m = daq.mainframe;
    const struct
    {
        const char* name;
        std::function<std::string()> call;
        Lines lines;
        std::string result;
    } cases[] = {
        {"monitor", [&] { return m.Monitor(101), std::string(); }, {"ROUTe:MONitor 101"}, ""},
        {"open relays",
         [&] { return m.OpenChannels("(@101:103,105)"), std::string(); },
         {"ROUTe:OPEN (@101:103,105)"},
         ""},
        {"close relays",
         [&] { return m.CloseChannels("(@201)", false), std::string(); },
         {"ROUTe:CLOSe (@201)"},
         ""},
        {"close exclusively",
         [&] { return m.CloseChannels("(@201,203)", true), std::string(); },
         {"ROUTe:CLOSe:EXCLusive (@201,203)"},
         ""},
        {"reset a module",
         [&] { return m.ResetCard(200), std::string(); },
         {"*OPC?", "SYSTem:CPON 200"},
         ""},
        {"digital byte",
         [&] { return m.WriteDigitalByte(301, 255), std::string(); },
         {"SOURce:DIGital:DATA:BYTE 255,(@301)"},
         ""},
        {"dac volts",
         [&] { return m.SetDacVoltage(304, 2.5f), std::string(); },
         {"SOURce:VOLTage 2.5,(@304)"},
         ""},
        {"dac small volts",
         [&] { return m.SetDacVoltage(305, -1.2e-05f), std::string(); },
         {"SOURce:VOLTage -1.2e-05,(@305)"},
         ""},
        {"digital state on",
         [&] { return std::to_string(m.GetDigitalState(302)); },
         {"SOURce:DIGital:STATe? (@302)"},
         "1"},
        {"digital state off",
         [&] { return std::to_string(m.GetDigitalState(302)); },
         {"SOURce:DIGital:STATe? (@302)"},
         "0"},
        {"digital state unanswered",
         [&] { return std::to_string(m.GetDigitalState(302)); },
         {"SOURce:DIGital:STATe? (@302)"},
         "0"},
        {"set the clock",
         [&] { return m.SetDateTime(LocalTime(2024, 8, 9, 7, 5, 3)), std::string(); },
         {"SYSTem:DATE 2024,8,9", "SYSTem:TIME 7,5,3"},
         ""},
        {"read the clock",
         [&] { return Show(m.GetDateTime()); },
         {"SYSTem:DATE?", "SYSTem:TIME?"},
         "2024-08-09 07:05:03"},
        {"a clock without an answer",
         [&] { return Show(m.GetDateTime()); },
         {"SYSTem:DATE?", "SYSTem:TIME?"},
         "invalid"},
        {"scan start",
         [&] { return Show(m.GetScanStartTime()); },
         {"SYSTem:TIME:SCAN?"},
         "2024-08-09 23:59:58"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check.Mark();
        EXPECT_EQ(c.result, c.call());
        EXPECT_TRUE(check.Received(c.lines));
    }
}

TEST_F(Hp34970Driver, CallerTextThatIsNoChannelListIsRefusedAndNothingSent)
{
    Open();
    Hp34970::Mainframe& m = daq.mainframe;
    const struct
    {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"open with a second command", [&] { m.OpenChannels("(@101);*RST"); }},
        {"open with a new line", [&] { m.OpenChannels("(@101)\n*RST"); }},
        {"close with a new line", [&] { m.CloseChannels("(@101)\nSYSTem:CPON 100", false); }},
        {"close exclusively, not a list", [&] { m.CloseChannels("101", true); }},
        {"an empty list", [&] { m.OpenChannels("(@)"); }},
        {"a time without local time",
         [&] { m.SetDateTime(std::numeric_limits<std::time_t>::max()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check.Mark();
        EXPECT_THROW(c.call(), Vyr::Exception);
        EXPECT_TRUE(check.Received({}));
    }
}

// The session's handler thread must be out of the driver before its parts go: requests
// keep coming while an open driver is destroyed (the sanitizers see a handler that reads
// the status byte through a driver in destruction).
TEST(Hp34970Lifetime, ADriverDestroyedWhileRequestsArriveLeavesNoHandlerInIt)
{
    ScriptedInstrument unit;
    unit.SetIdentity("HEWLETT-PACKARD", "34970A", "0", "13-2-2");
    for (const char* slot : {"100", "200", "300"})
        unit.On(std::string("SYSTem:CTYPe? ") + slot, "0,0,0,0");
    unit.On("DIAGnostic:DMM:CYCLes?", "0");
    ASSERT_TRUE(unit.StartHislip());
    auto daq = std::make_unique<Hp34970>();
    daq->SetResources({Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "34970A")});
    daq->Open();
    ASSERT_TRUE(daq->IsOpen());
    ScanSink sink;
    daq->scanDoneOutput.Connect(&sink, &ScanSink::On);

    RequestFlood<decltype(unit)> flood(unit);
    const bool flowing = PumpUntil([&] { return flood.Served() >= 3; }, 10000);
    daq.reset();
    flood.Stop();
    ASSERT_TRUE(flowing);
    // What was still on its way to the GUI thread went with the driver.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.codes.empty());
}

} // namespace

} // namespace test_hp34970_driver
