// The 34970A's command builders: every function record and the channel's scaling, limits
// and delay; the scan list's run merging; trigger and reading format; the scan-duration
// estimate; and the setters' refusals. No instrument: the builders send nothing.
#include "framework/core/Exception.h"
#include "framework/core/StringList.h"
#include "framework/instruments/measurement/Hp34970.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace test_hp34970_commands {

using Vyr::Hp34970;
using Lines = std::vector<std::string>;

namespace {

Lines ToLines(const Vyr::StringList& list)
{
    return Lines(list.begin(), list.end());
}

Lines ChannelLines(const Hp34970::ChannelSettings& c, int channel = 101)
{
    Vyr::StringList list;
    c.BuildCommands(channel, list);
    return ToLines(list);
}

const Lines Unscaled = {"CALCulate:SCALe:STATe OFF,(@101)", "ROUte:CHANnel:DELay 0.1,(@101)"};

Lines With(Lines head, const Lines& tail = Unscaled)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(Hp34970Commands, ChannelRecordsWriteTheirLines)
{
    using C = Hp34970::ChannelSettings;
    const struct
    {
        const char* name;
        std::function<void(C&)> setup;
        int function;
        Lines lines;
    } cases[] = {
        {"voltage defaults", [](C&) {}, Hp34970::Voltage,
         With({"CONFigure:VOLTage:DC AUTO,DEF,(@101)", "INP:IMP:AUTO OFF,(@101)",
               "SENSe:VOLTage:DC:NPLC 20,(@101)"})},
        {"voltage set",
         [](C& c) {
             c.voltage.range = 6;
             c.voltage.resolution = 5;
             c.voltage.integration = 0;
             c.voltage.autoImpedance = true;
         },
         Hp34970::Voltage,
         With({"CONFigure:VOLTage:DC 10,6.5,(@101)", "INP:IMP:AUTO ON,(@101)",
               "SENSe:VOLTage:DC:NPLC 0.02,(@101)"})},
        {"voltage ac", [](C& c) { c.voltage.dc = false; }, Hp34970::Voltage,
         With({"CONFigure:VOLTage:AC AUTO,DEF,(@101)", "SENS:VOLT:AC:BAND 20,(@101)"})},
        {"codes outside their tables",
         [](C& c) {
             c.voltage.range = 9;
             c.voltage.resolution = -1;
             c.voltage.integration = 8;
         },
         Hp34970::Voltage,
         With({"CONFigure:VOLTage:DC ,,(@101)", "INP:IMP:AUTO OFF,(@101)",
               "SENSe:VOLTage:DC:NPLC ,(@101)"})},
        {"current ac",
         [](C& c) {
             c.current.dc = false;
             c.current.range = 4;
             c.current.resolution = 0;
         },
         Hp34970::Current, With({"CONFigure:CURRent:AC .01,MIN,(@101)"})},
        {"current defaults", [](C&) {}, Hp34970::Current,
         With({"CONFigure:CURRent:DC AUTO,DEF,(@101)"})},
        {"resistance defaults: four-wire, no channel list on RES:OCOM", [](C&) {},
         Hp34970::Resistance, With({"CONFigure:FRESistance AUTO,DEF,(@101)", "RES:OCOM OFF"})},
        {"resistance two-wire, code 7",
         [](C& c) {
             c.resistance.twoWire = true;
             c.resistance.range = 7;
             c.resistance.offsetCompensation = true;
         },
         Hp34970::Resistance, With({"CONFigure:RESistance 100000,DEF,(@101)", "RES:OCOM ON"})},
        {"resistance top decade", [](C& c) { c.resistance.range = 10; }, Hp34970::Resistance,
         With({"CONFigure:FRESistance 100E6,DEF,(@101)", "RES:OCOM OFF"})},
        {"temperature defaults", [](C&) {}, Hp34970::Temperature,
         With({"CONFigure:TEMPerature TCouple,K,1,(@101)",
               "SENSe:TEMPerature:TRANSducer:TCouple:RJUNction:TYPE INTernal,(@101)",
               "UNIT:TEMPerature C,(@101)"})},
        {"thermistor: no reference junction",
         [](C& c) {
             c.temperature.transducer = 4;
             c.temperature.sensor = 11;
         },
         Hp34970::Temperature,
         With({"CONFigure:TEMPerature THERmistor,5000,1,(@101)", "UNIT:TEMPerature C,(@101)"})},
        {"thermocouple set",
         [](C& c) {
             c.temperature.sensor = 2;
             c.temperature.referenceJunction = 2;
             c.temperature.unit = 2;
             c.temperature.rangeValue = 0.25f;
         },
         Hp34970::Temperature,
         With({"CONFigure:TEMPerature TCouple,J,0.25,(@101)",
               "SENSe:TEMPerature:TRANSducer:TCouple:RJUNction:TYPE FIXed,(@101)",
               "UNIT:TEMPerature K,(@101)"})},
        {"transducer outside its table", [](C& c) { c.temperature.transducer = 7; },
         Hp34970::Temperature,
         With({"CONFigure:TEMPerature ,K,1,(@101)", "UNIT:TEMPerature C,(@101)"})},
        {"frequency defaults", [](C&) {}, Hp34970::Frequency,
         With({"CONFigure:FREQuency AUTO,(@101)"})},
        {"frequency with a range", [](C& c) { c.frequency = Hp34970::FrequencySettings(1000.0f); },
         Hp34970::Frequency, With({"CONFigure:FREQuency 1000,(@101)"})},
        {"period MAX",
         [](C& c) {
             c.frequency.period = 1;
             c.frequency.rangeKind = 2;
         },
         Hp34970::Frequency, With({"CONFigure:PERiod MAX,(@101)"})},
        {"totalize", [](C& c) { c.totalize.mode = 1; }, Hp34970::Totalize,
         With({"CONFigure:TOTalize RRESEt,(@101)"})},
        {"function outside the table", [](C&) {}, 9, Unscaled},
        {"a unit label alone does not scale",
         [](C& c) { c.scaleUnit = "a\"b"; },
         Hp34970::Totalize,
         {"CONFigure:TOTalize READ,(@101)", "CALCulate:SCALe:UNIt \"a\"\"b\",(@101)",
          "CALCulate:SCALe:STATe OFF,(@101)", "ROUte:CHANnel:DELay 0.1,(@101)"}},
        {"gain 2, unit PSI",
         [](C& c) {
             c.scaleGain = 2.0f;
             c.scaleUnit = "PSI";
         },
         9,
         {"CALCulate:SCALe:UNIt \"PSI\",(@101)", "CALCulate:SCALe:GAIN 2,(@101)",
          "CALCulate:SCALe:OFFset 0,(@101)", "CALCulate:SCALe:STATe ON,(@101)",
          "ROUte:CHANnel:DELay 0.1,(@101)"}},
        {"floats as doubles, six digits",
         [](C& c) {
             c.scaleGain = 2000000.0f;
             c.scaleOffset = 1.5e-05f;
             c.delay = 0.0f;
         },
         9,
         {"CALCulate:SCALe:GAIN 2e+06,(@101)", "CALCulate:SCALe:OFFset 1.5e-05,(@101)",
          "CALCulate:SCALe:STATe ON,(@101)", "ROUte:CHANnel:DELay 0,(@101)"}},
        {"limits used; one marked on but unused sends nothing",
         [](C& c) {
             c.lowerLimit = -1.5f;
             c.lowerLimitUsed = true;
             c.upperLimit = 123456789.0f;
             c.upperLimitOn = true;
             c.upperLimitUsed = true;
         },
         9,
         {"CALCulate:SCALe:STATe OFF,(@101)", "CALCulate:LIMit:LOWer -1.5,(@101)",
          "CALCulate:LIMit:LOWer:STATe OFF,(@101)", "CALCulate:LIMit:UPPer 1.23457e+08,(@101)",
          "CALCulate:LIMit:UPPer:STATe ON,(@101)", "ROUte:CHANnel:DELay 0.1,(@101)"}},
        {"on but not used",
         [](C& c) {
             c.lowerLimitOn = true;
             c.lowerLimit = 5.0f;
         },
         9, Unscaled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        C channel(c.function);
        c.setup(channel);
        EXPECT_EQ(c.lines, ChannelLines(channel));
    }
}

TEST(Hp34970Commands, EveryCommandCarriesItsOwnChannel)
{
    Hp34970::ChannelSettings c(Hp34970::Voltage);
    c.delay = 2.5f;
    EXPECT_EQ((Lines{"CONFigure:VOLTage:DC AUTO,DEF,(@322)", "INP:IMP:AUTO OFF,(@322)",
                     "SENSe:VOLTage:DC:NPLC 20,(@322)", "CALCulate:SCALe:STATe OFF,(@322)",
                     "ROUte:CHANnel:DELay 2.5,(@322)"}),
              ChannelLines(c, 322));
    EXPECT_EQ("(@101)", Hp34970::FormatChannelList(101));
}

TEST(Hp34970Commands, AFrequencyRecordTakesTheKindFromItsRange)
{
    EXPECT_EQ(0, Hp34970::FrequencySettings(0.0f).rangeKind);
    EXPECT_EQ(4, Hp34970::FrequencySettings(1000.0f).rangeKind);
    EXPECT_EQ(4, Hp34970::FrequencySettings(std::numeric_limits<float>::quiet_NaN()).rangeKind);
}

TEST(Hp34970Commands, AUnitLabelThatWouldBreakTheLineIsRefusedAndNothingAppended)
{
    for (const char* unit : {"a;b", "V\n*RST", "V\r", "\x01", "\x7f"}) {
        SCOPED_TRACE(unit);
        Hp34970::ChannelSettings c(Hp34970::Voltage);
        c.scaleUnit = unit;
        Vyr::StringList list;
        list.Append("earlier");
        EXPECT_THROW(c.BuildCommands(101, list), Vyr::Exception);
        EXPECT_EQ(Lines{"earlier"}, ToLines(list));
    }
    Hp34970::ChannelSettings degrees(9);
    degrees.scaleUnit = "\xC2\xB0"
                        "C";
    EXPECT_EQ("CALCulate:SCALe:UNIt \"\xC2\xB0"
              "C\",(@101)",
              ChannelLines(degrees).at(0));
}

// A number that is no finite value would go out as "nan" or "inf": the record is refused
// as a whole, by SetChannel (nothing stored) and by BuildCommands (nothing appended). A
// value the record does not send is no reason to refuse it.
TEST(Hp34970Commands, ANumberThatIsNoFiniteValueIsRefusedWhereItWouldBeSent)
{
    using C = Hp34970::ChannelSettings;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        int function;
        std::function<void(C&)> setup;
        bool refused;
    } cases[] = {
        {"NaN delay", Hp34970::Voltage, [&](C& c) { c.delay = nan; }, true},
        {"infinite delay", Hp34970::Voltage, [&](C& c) { c.delay = inf; }, true},
        {"NaN offset", 9, [&](C& c) { c.scaleOffset = nan; }, true},
        {"infinite gain", 9, [&](C& c) { c.scaleGain = -inf; }, true},
        {"NaN lower limit used", 9,
         [&](C& c) {
             c.lowerLimit = nan;
             c.lowerLimitUsed = true;
         },
         true},
        {"infinite upper limit used", 9,
         [&](C& c) {
             c.upperLimit = inf;
             c.upperLimitUsed = true;
         },
         true},
        {"NaN temperature range", Hp34970::Temperature,
         [&](C& c) { c.temperature.rangeValue = nan; }, true},
        {"NaN frequency range", Hp34970::Frequency,
         [&](C& c) { c.frequency = Hp34970::FrequencySettings(nan); }, true},
        {"infinite period range", Hp34970::Frequency,
         [&](C& c) {
             c.frequency = Hp34970::FrequencySettings(inf);
             c.frequency.period = 1;
         },
         true},
        {"an unused limit", 9,
         [&](C& c) {
             c.lowerLimit = nan;
             c.upperLimit = inf;
         },
         false},
        {"a frequency range of a named kind", Hp34970::Frequency,
         [&](C& c) {
             c.frequency = Hp34970::FrequencySettings(nan);
             c.frequency.rangeKind = 2;
         },
         false},
        {"the range of another function", Hp34970::Voltage,
         [&](C& c) {
             c.temperature.rangeValue = nan;
             c.frequency = Hp34970::FrequencySettings(inf);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        C channel(c.function);
        c.setup(channel);
        Vyr::StringList list;
        list.Append("earlier");
        Hp34970 daq;
        if (c.refused) {
            EXPECT_THROW(channel.BuildCommands(101, list), Vyr::Exception);
            EXPECT_EQ(Lines{"earlier"}, ToLines(list));
            EXPECT_THROW(daq.SetChannel(101, channel), Vyr::Exception);
            EXPECT_TRUE(daq.channels.empty());
        } else {
            EXPECT_NO_THROW(channel.BuildCommands(101, list));
            for (const std::string& line : ToLines(list)) {
                EXPECT_EQ(std::string::npos, line.find("nan")) << line;
                EXPECT_EQ(std::string::npos, line.find("inf")) << line;
            }
            EXPECT_NO_THROW(daq.SetChannel(101, channel));
        }
    }
}

TEST(Hp34970Commands, SettingsTexts)
{
    const struct
    {
        int code;
        const char* resolution;
        const char* integration;
    } cases[] = {{-1, "", ""},    {0, "MIN", "0.02"}, {1, "MAX", "0.2"}, {2, "DEF", "1"},
                 {3, "4.5", "2"}, {4, "5.5", "10"},   {5, "6.5", "20"},  {6, "", "100"},
                 {7, "", "200"},  {8, "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.resolution, Hp34970::Settings::ResolutionText(c.code));
        EXPECT_EQ(c.integration, Hp34970::Settings::IntegrationText(c.code));
    }
}

TEST(Hp34970Commands, StripLeadingZeros)
{
    const struct
    {
        const char* text;
        const char* stripped;
    } cases[] = {{"+0012", "12"},   {"+000", ""}, {"-05", "-05"},  {"010", "10"},   {"", ""},
                 {"0.250", ".250"}, {"12", "12"}, {"+0+0+7", "7"}, {" 012", " 012"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.stripped, Hp34970::StripLeadingZeros(c.text)) << c.text;
}

TEST(Hp34970Commands, ScanListMergesRunsOfConsecutiveChannels)
{
    const struct
    {
        std::vector<int> channels;
        const char* line;
    } cases[] = {
        {{}, "ROUTe:SCAN (@)"},
        {{101}, "ROUTe:SCAN (@101)"},
        {{101, 103}, "ROUTe:SCAN (@101,103)"},
        {{101, 102}, "ROUTe:SCAN (@101,102)"},
        {{101, 102, 103}, "ROUTe:SCAN (@101:103)"},
        {{101, 102, 105}, "ROUTe:SCAN (@101:102,105)"},
        {{101, 102, 103, 105}, "ROUTe:SCAN (@101:103,105)"},
        {{101, 102, 105, 106}, "ROUTe:SCAN (@101:102,105,106)"},
        {{104, 105, 201, 202, 203}, "ROUTe:SCAN (@104:105,201:203)"},
        {{301, 303, 304, 305, 306}, "ROUTe:SCAN (@301,303:306)"},
        {{101, 103, 105}, "ROUTe:SCAN (@101,103,105)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Hp34970 daq;
        for (int ch : c.channels)
            daq.channels[ch] = Hp34970::ChannelSettings(Hp34970::Voltage);
        EXPECT_EQ(c.line, daq.BuildScanList());
    }
}

TEST(Hp34970Commands, TriggerAndFormatLines)
{
    const struct
    {
        const char* name;
        int source, count, timer;
        Lines lines;
    } triggers[] = {
        {"defaults", 1, 1, 0, {"TRIGger:SOURce IMM", "TRIGger:COUNt 1"}},
        {"timer, endless",
         7,
         0,
         10,
         {"TRIGger:SOURce TIMer", "TRIGger:TIMer 10", "TRIGger:COUNt INF"}},
        {"no timer line without the timer source",
         2,
         5,
         10,
         {"TRIGger:SOURce EXT", "TRIGger:COUNt 5"}},
        {"bus", 0, 1, 0, {"TRIGger:SOURce BUS", "TRIGger:COUNt 1"}},
        {"alarms", 3, 1, 0, {"TRIGger:SOURce ALARM1", "TRIGger:COUNt 1"}},
        {"last alarm", 6, 1, 0, {"TRIGger:SOURce ALARM4", "TRIGger:COUNt 1"}},
        {"source outside the table", 8, 1, 0, {"TRIGger:SOURce ", "TRIGger:COUNt 1"}},
    };
    for (const auto& t : triggers) {
        SCOPED_TRACE(t.name);
        Hp34970::TriggerSettings trigger;
        trigger.source = t.source;
        trigger.count = t.count;
        trigger.timer = t.timer;
        Vyr::StringList list;
        trigger.BuildCommands(list);
        EXPECT_EQ(t.lines, ToLines(list));
    }

    Hp34970 daq;
    const Hp34970::TriggerSettings fresh = daq.trigger;
    EXPECT_EQ(1, fresh.source);
    EXPECT_EQ(1, fresh.count);
    EXPECT_EQ(0, fresh.timer);
    Vyr::StringList format;
    daq.mainframe.BuildFormatCommands(format);
    EXPECT_EQ((Lines{"FORMat:READing:TIME:TYPE RELative", "FORMat:READing:TIME OFF",
                     "FORMat:READing:CHANnel OFF", "FORMat:READing:UNIT OFF"}),
              ToLines(format));
    daq.SetReadingFormat(true, true, true, true);
    format.Clear();
    daq.mainframe.BuildFormatCommands(format);
    EXPECT_EQ((Lines{"FORMat:READing:TIME:TYPE ABSolute", "FORMat:READing:TIME ON",
                     "FORMat:READing:CHANnel ON", "FORMat:READing:UNIT ON"}),
              ToLines(format));
    daq.SetReadingFormat(false, true, false, true);
    format.Clear();
    daq.mainframe.BuildFormatCommands(format);
    EXPECT_EQ((Lines{"FORMat:READing:TIME:TYPE ABSolute", "FORMat:READing:TIME OFF",
                     "FORMat:READing:CHANnel OFF", "FORMat:READing:UNIT ON"}),
              ToLines(format));
}

TEST(Hp34970Commands, ScanDurationInSecondsWithoutOverflowOrDivision)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        std::vector<float> delays;
        int source, count, timer;
        float seconds;
    } cases[] = {
        {"no channels", {}, 1, 1, 0, 0.0f},
        {"one sweep", {0.1f, 0.2f, 0.5f}, 1, 1, 0, 0.8f},
        {"immediate sweeps one after the other", {0.1f, 0.2f, 0.5f}, 1, 3, 10, 2.4f},
        {"external and bus triggers count too", {0.5f}, 2, 4, 0, 2.0f},
        {"bus", {0.5f}, 0, 2, 0, 1.0f},
        {"timed sweeps longer than the interval", {0.5f, 0.5f}, 7, 3, 0, 3.0f},
        {"timer: sweeps one interval apart", {0.1f, 0.2f, 0.5f}, 7, 3, 10, 20.8f},
        {"one timed sweep", {0.5f}, 7, 1, 10, 0.5f},
        {"beyond int", {}, 7, 100000, 100000, 9.9999e9f},
        {"count 0: no end", {0.1f}, 7, 0, 10, inf},
        {"count 0 without channels", {}, 1, 0, 0, inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hp34970 daq;
        int ch = 101;
        for (float d : c.delays) {
            Hp34970::ChannelSettings s(Hp34970::Voltage);
            s.delay = d;
            daq.SetChannel(ch++, s);
        }
        daq.SetTrigger(c.source, c.count, c.timer);
        const float got = daq.GetScanDuration();
        if (std::isinf(c.seconds))
            EXPECT_TRUE(std::isinf(got) && got > 0) << got;
        else
            EXPECT_NEAR(c.seconds, got, 1e-6 * (1.0 + c.seconds));
    }
}

TEST(Hp34970Commands, SettersRefuseBadInputAndChangeNothing)
{
    Hp34970 daq;
    for (int ok : {101, 199, 322, 399})
        EXPECT_NO_THROW(daq.SetChannel(ok, Hp34970::ChannelSettings(Hp34970::Voltage))) << ok;
    for (int bad : {0, 1, 99, 100, 200, 400, 401, 1101, -101}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(daq.SetChannel(bad, Hp34970::ChannelSettings()), Vyr::Exception);
    }
    Hp34970::ChannelSettings labelled(Hp34970::Current);
    labelled.scaleUnit = "mA;*RST";
    EXPECT_THROW(daq.SetChannel(101, labelled), Vyr::Exception);
    EXPECT_EQ(4u, daq.channels.size());
    EXPECT_EQ(Hp34970::Voltage, daq.channels.at(101).function);
    EXPECT_TRUE(daq.RemoveChannel(199));
    EXPECT_FALSE(daq.RemoveChannel(199));
    EXPECT_EQ(3u, daq.channels.size());

    daq.SetTrigger(7, 0, 60);
    const struct
    {
        int source, count, timer;
    } bad[] = {{-1, 1, 0}, {8, 1, 0}, {1, -1, 0}, {7, 1, -1}};
    for (const auto& b : bad) {
        EXPECT_THROW(daq.SetTrigger(b.source, b.count, b.timer), Vyr::Exception);
        EXPECT_EQ(7, daq.trigger.source);
        EXPECT_EQ(0, daq.trigger.count);
        EXPECT_EQ(60, daq.trigger.timer);
    }
}

} // namespace

} // namespace test_hp34970_commands
