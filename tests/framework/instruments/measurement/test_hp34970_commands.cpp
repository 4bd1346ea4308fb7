// The 34970A's commands: every function record and the channel's scaling, limits and
// delay, each channel's own list, trigger and reading format, as rows of the lines
// Configure sends; the builders' refusals (nothing appended), the scan list's run merging,
// the scan-duration estimate and the setters' refusals without an instrument.
#include "Hp34970TestSupport.h"
#include "framework/core/Exception.h"
#include "framework/core/StringList.h"
#include "framework/instruments/measurement/Hp34970.h"
#include "support/DriverCase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace test_hp34970_commands {

using namespace Hp34970Test;
using namespace TestSupport;
using Vyr::Hp34970;
using Lines = std::vector<std::string>;
using C = Hp34970::ChannelSettings;

// Copies the driver's list into a vector, so that one EXPECT_EQ compares the number of lines,
// their order and their text together, and a failure prints both sides.
Lines ToLines(const Vyr::StringList& list)
{
    return Lines(list.begin(), list.end());
}

// Calls the record's builder directly, with no driver and no bench, so the result holds the
// channel's own lines without the trigger, format or scan lines that Configure adds.
Lines ChannelLines(const Hp34970::ChannelSettings& c, int channel = 101)
{
    Vyr::StringList list;
    c.BuildCommands(channel, list);
    return ToLines(list);
}

// The tail of a record whose scaling, limits and delay are left at their defaults: scaling is
// switched off explicitly and the default delay of 0.1 is still sent. The text names channel 101,
// so a row for another channel has to spell its lines out.
const WireLines kUnscaled = {"CALCulate:SCALe:STATe OFF,(@101)", "ROUte:CHANnel:DELay 0.1,(@101)"};

// Takes the head by value, so the braced lists in the rows can be extended and handed back. The
// order matters, because the function's own lines go out before the scaling and delay lines.
WireLines With(WireLines head, const WireLines& tail = kUnscaled)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

/// The only channel, `channel`, measuring the function with its record as `setup` leaves
/// it: the lines Configure sends for it, within the configuration's frame.
DriverRow<Hp34970> Channel(const char* name, int function, std::function<void(C&)> setup,
                           const WireLines& lines, int channel = 101)
{
    // The returned row runs after this function has ended, so its last lambda captures function,
    // setup and channel by copy.
    return {name,
            Do([](Hp34970& d) { d.Configure(); }),
            Configured(lines, "ROUTe:SCAN (@" + std::to_string(channel) + ")"),
            {},
            [=](Hp34970& d) {
                // The record is built and changed before it reaches the driver, so it passes
                // through the checks of SetChannel. Clearing the channels first keeps those of an
                // earlier row out of the scan line, which is expected to name this one channel.
                C record(function);
                setup(record);
                d.channels.clear();
                d.SetChannel(channel, record);
            }};
}

// Leaves the record as its constructor made it, so a row that uses it pins the default values of
// that function.
const auto kDefaults = [](C&) {};

// The settings are mostly codes that select a text from a table. A code outside its table gives an
// empty text and the line still goes out: voltage range 9 with resolution -1 yields
// "CONFigure:VOLTage:DC ,,(@101)". A function outside the table, such as 9, sends no CONFigure
// line at all, which the scaling and limit rows use to show their own lines alone.
TEST(Hp34970Commands, ChannelRecordsWriteTheirLines)
{
    MainframeBench m;
    m.bench.Run(std::vector<DriverRow<Hp34970>>{
        Channel("voltage defaults", Hp34970::Voltage, kDefaults,
                With({"CONFigure:VOLTage:DC AUTO,DEF,(@101)", "INP:IMP:AUTO OFF,(@101)",
                      "SENSe:VOLTage:DC:NPLC 20,(@101)"})),
        Channel(
            "voltage set", Hp34970::Voltage,
            [](C& c) {
                // Range code 6 is sent as 10, resolution code 5 as 6.5 and integration code 0 as
                // 0.02. The AC row has no impedance or NPLC line and sends a bandwidth line in
                // their place.
                c.voltage.range = 6, c.voltage.resolution = 5, c.voltage.integration = 0,
                c.voltage.autoImpedance = true;
            },
            With({"CONFigure:VOLTage:DC 10,6.5,(@101)", "INP:IMP:AUTO ON,(@101)",
                  "SENSe:VOLTage:DC:NPLC 0.02,(@101)"})),
        Channel(
            "voltage ac", Hp34970::Voltage, [](C& c) { c.voltage.dc = false; },
            With({"CONFigure:VOLTage:AC AUTO,DEF,(@101)", "SENS:VOLT:AC:BAND 20,(@101)"})),
        Channel(
            "codes outside their tables", Hp34970::Voltage,
            [](C& c) { c.voltage.range = 9, c.voltage.resolution = -1, c.voltage.integration = 8; },
            With({"CONFigure:VOLTage:DC ,,(@101)", "INP:IMP:AUTO OFF,(@101)",
                  "SENSe:VOLTage:DC:NPLC ,(@101)"})),
        Channel(
            "current ac", Hp34970::Current,
            [](C& c) { c.current.dc = false, c.current.range = 4, c.current.resolution = 0; },
            With({"CONFigure:CURRent:AC .01,MIN,(@101)"})),
        Channel("current defaults", Hp34970::Current, kDefaults,
                With({"CONFigure:CURRent:DC AUTO,DEF,(@101)"})),
        Channel("resistance defaults: four-wire, no channel list on RES:OCOM", Hp34970::Resistance,
                kDefaults, With({"CONFigure:FRESistance AUTO,DEF,(@101)", "RES:OCOM OFF"})),
        Channel(
            "resistance two-wire, code 7", Hp34970::Resistance,
            [](C& c) {
                // twoWire changes the command from FRESistance to RESistance. Range code 7 is sent
                // as 100000 and code 10, in the next row, as 100E6, so three codes up are three
                // decades. The resolution is untouched and stays DEF.
                c.resistance.twoWire = true, c.resistance.range = 7,
                c.resistance.offsetCompensation = true;
            },
            With({"CONFigure:RESistance 100000,DEF,(@101)", "RES:OCOM ON"})),
        Channel(
            "resistance top decade", Hp34970::Resistance, [](C& c) { c.resistance.range = 10; },
            With({"CONFigure:FRESistance 100E6,DEF,(@101)", "RES:OCOM OFF"})),
        Channel("temperature defaults", Hp34970::Temperature, kDefaults,
                With({"CONFigure:TEMPerature TCouple,K,1,(@101)",
                      "SENSe:TEMPerature:TRANSducer:TCouple:RJUNction:TYPE INTernal,(@101)",
                      "UNIT:TEMPerature C,(@101)"})),
        Channel(
            "thermistor: no reference junction", Hp34970::Temperature,
            [](C& c) { c.temperature.transducer = 4, c.temperature.sensor = 11; },
            With({"CONFigure:TEMPerature THERmistor,5000,1,(@101)", "UNIT:TEMPerature C,(@101)"})),
        Channel(
            "thermocouple set", Hp34970::Temperature,
            [](C& c) {
                // Sensor code 2 gives J, reference junction 2 gives FIXed and unit 2 gives K. The
                // range is a number and not a code; 0.25 has an exact float value and prints
                // without a rounding tail. The RJUNction line belongs to thermocouples: the
                // thermistor row and the row with transducer code 7 go without it.
                c.temperature.sensor = 2, c.temperature.referenceJunction = 2,
                c.temperature.unit = 2, c.temperature.rangeValue = 0.25f;
            },
            With({"CONFigure:TEMPerature TCouple,J,0.25,(@101)",
                  "SENSe:TEMPerature:TRANSducer:TCouple:RJUNction:TYPE FIXed,(@101)",
                  "UNIT:TEMPerature K,(@101)"})),
        Channel(
            "transducer outside its table", Hp34970::Temperature,
            [](C& c) { c.temperature.transducer = 7; },
            With({"CONFigure:TEMPerature ,K,1,(@101)", "UNIT:TEMPerature C,(@101)"})),
        Channel("frequency defaults", Hp34970::Frequency, kDefaults,
                With({"CONFigure:FREQuency AUTO,(@101)"})),
        Channel(
            "frequency with a range", Hp34970::Frequency,
            [](C& c) { c.frequency = Hp34970::FrequencySettings(1000.0f); },
            With({"CONFigure:FREQuency 1000,(@101)"})),
        Channel(
            "period MAX", Hp34970::Frequency,
            [](C& c) { c.frequency.period = 1, c.frequency.rangeKind = 2; },
            With({"CONFigure:PERiod MAX,(@101)"})),
        Channel(
            "totalize", Hp34970::Totalize, [](C& c) { c.totalize.mode = 1; },
            With({"CONFigure:TOTalize RRESEt,(@101)"})),
        Channel("function outside the table", 9, kDefaults, kUnscaled),
        Channel("a unit label alone does not scale", Hp34970::Totalize,
                [](C& c) { c.scaleUnit = "a\"b"; },
                {"CONFigure:TOTalize READ,(@101)", "CALCulate:SCALe:UNIt \"a\"\"b\",(@101)",
                 "CALCulate:SCALe:STATe OFF,(@101)", "ROUte:CHANnel:DELay 0.1,(@101)"}),
        Channel("gain 2, unit PSI", 9, [](C& c) { c.scaleGain = 2.0f, c.scaleUnit = "PSI"; },
                {"CALCulate:SCALe:UNIt \"PSI\",(@101)", "CALCulate:SCALe:GAIN 2,(@101)",
                 "CALCulate:SCALe:OFFset 0,(@101)", "CALCulate:SCALe:STATe ON,(@101)",
                 "ROUte:CHANnel:DELay 0.1,(@101)"}),
        Channel("floats as doubles, six digits", 9,
                [](C& c) { c.scaleGain = 2000000.0f, c.scaleOffset = 1.5e-05f, c.delay = 0.0f; },
                {"CALCulate:SCALe:GAIN 2e+06,(@101)", "CALCulate:SCALe:OFFset 1.5e-05,(@101)",
                 "CALCulate:SCALe:STATe ON,(@101)", "ROUte:CHANnel:DELay 0,(@101)"}),
        Channel("limits used; one marked on but unused sends nothing", 9,
                [](C& c) {
                    // The Used flag decides whether a limit is sent, and the On flag only its
                    // STATe line. The lower limit is used but not on, so its value goes out
                    // followed by STATe OFF. The float nearest to 123456789 is 123456792, and
                    // printing six digits turns it into 1.23457e+08.
                    c.lowerLimit = -1.5f, c.lowerLimitUsed = true, c.upperLimit = 123456789.0f,
                    c.upperLimitOn = true, c.upperLimitUsed = true;
                },
                {"CALCulate:SCALe:STATe OFF,(@101)", "CALCulate:LIMit:LOWer -1.5,(@101)",
                 "CALCulate:LIMit:LOWer:STATe OFF,(@101)",
                 "CALCulate:LIMit:UPPer 1.23457e+08,(@101)",
                 "CALCulate:LIMit:UPPer:STATe ON,(@101)", "ROUte:CHANnel:DELay 0.1,(@101)"}),
        Channel(
            "on but not used", 9, [](C& c) { c.lowerLimitOn = true, c.lowerLimit = 5.0f; },
            kUnscaled),
    });
}

// The rows above all use channel 101, so a builder with that number written into one command would
// pass them. Channel 322 shows the number reaching the function, scaling, delay and scan lines.
TEST(Hp34970Commands, EveryCommandCarriesItsOwnChannel)
{
    MainframeBench m;
    m.bench.Run(std::vector<DriverRow<Hp34970>>{
        Channel(
            "every command carries its own channel", Hp34970::Voltage, [](C& c) { c.delay = 2.5f; },
            {"CONFigure:VOLTage:DC AUTO,DEF,(@322)", "INP:IMP:AUTO OFF,(@322)",
             "SENSe:VOLTage:DC:NPLC 20,(@322)", "CALCulate:SCALe:STATe OFF,(@322)",
             "ROUte:CHANnel:DELay 2.5,(@322)"},
            322),
    });
    // The list for one channel has the same form that ends most of the command lines, with the
    // parentheses and the @ included.
    EXPECT_EQ("(@101)", Hp34970::FormatChannelList(101));
}

// The constructor chooses between two kinds: a range of 0 gives kind 0, while 1000 gives kind 4,
// the kind under which the number itself is sent, as in "CONFigure:FREQuency 1000,(@101)".
TEST(Hp34970Commands, AFrequencyRecordTakesTheKindFromItsRange)
{
    EXPECT_EQ(0, Hp34970::FrequencySettings(0.0f).rangeKind);
    EXPECT_EQ(4, Hp34970::FrequencySettings(1000.0f).rangeKind);
    // NaN does not compare equal to 0 and so gets kind 4. It therefore counts as a number to be
    // sent and is refused later, rather than passing for a record without a range.
    EXPECT_EQ(4, Hp34970::FrequencySettings(std::numeric_limits<float>::quiet_NaN()).rangeKind);
}

TEST(Hp34970Commands, AUnitLabelThatWouldBreakTheLineIsRefusedAndNothingAppended)
{
    // A semicolon separates commands and a newline ends the message, so "V\n*RST" would reach the
    // instrument as a second command. The other labels hold control characters. A double quote is
    // not among them, since the builder doubles it and a"b goes out as "a""b".
    for (const char* unit : {"a;b", "V\n*RST", "V\r", "\x01", "\x7f"}) {
        SCOPED_TRACE(unit);
        Hp34970::ChannelSettings c(Hp34970::Voltage);
        c.scaleUnit = unit;
        Vyr::StringList list;
        // With an entry already in the list, the test also notices a builder that empties the list
        // on failure. An empty list at the start would hide that.
        list.Append("earlier");
        EXPECT_THROW(c.BuildCommands(101, list), Vyr::Exception);
        EXPECT_EQ(Lines{"earlier"}, ToLines(list));
    }
    // Bytes above 0x7F are accepted, here the two UTF-8 bytes of the degree sign. Where char is
    // signed these bytes are negative, so a control character check written as a plain "less than
    // 0x20" would refuse them.
    Hp34970::ChannelSettings degrees(9);
    // The literal is split because a hex escape takes in as many hex digits as follow. C is a hex
    // digit, so "\xB0C" would be read as one escape that is out of range.
    degrees.scaleUnit = "\xC2\xB0"
                        "C";
    // Function 9 writes no CONFigure line, so the unit line is the first in the list and at(0)
    // finds it.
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
    // The lambdas in the table capture these two constants by reference, so both have to be
    // declared before the table and live as long as it does.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The cases come in pairs of a kind: the same bad number is refused where the record would
    // send it and accepted where a flag, a range kind or the selected function keeps it off the
    // line.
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
             // It is the Used flag that makes the NaN part of the output. The case "an unused
             // limit" stores the same value without the flag and is accepted.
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
             // The infinite range gives kind 4. Setting period afterwards changes FREQuency to
             // PERiod but leaves the kind alone, so the number would still be sent.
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
             // The constructor first gives kind 4, and the next line replaces it with kind 2,
             // which sends MAX instead of the number. The order is needed, because assigning the
             // frequency record last would bring kind 4 back.
             c.frequency = Hp34970::FrequencySettings(nan);
             c.frequency.rangeKind = 2;
         },
         false},
        {"the range of another function", Hp34970::Voltage,
         [&](C& c) {
             // The settings of the different functions are stored side by side in the record, and
             // a voltage channel reads neither of these two.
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
        // A new driver for each case lets the check for an empty channel collection show that the
        // refused record left nothing behind.
        Hp34970 daq;
        if (c.refused) {
            EXPECT_THROW(channel.BuildCommands(101, list), Vyr::Exception);
            EXPECT_EQ(Lines{"earlier"}, ToLines(list));
            // SetChannel is tested apart from BuildCommands because a caller should learn of the
            // bad number when storing the record, not later during Configure.
            EXPECT_THROW(daq.SetChannel(101, channel), Vyr::Exception);
            EXPECT_TRUE(daq.channels.empty());
        } else {
            EXPECT_NO_THROW(channel.BuildCommands(101, list));
            // The search is for lower case, which is how a formatted float shows NaN and infinity,
            // so capitals in the command words do not match.
            for (const std::string& line : ToLines(list)) {
                EXPECT_EQ(std::string::npos, line.find("nan")) << line;
                EXPECT_EQ(std::string::npos, line.find("inf")) << line;
            }
            EXPECT_NO_THROW(daq.SetChannel(101, channel));
        }
    }
}

// The two tables differ in length: resolution has texts for 0 to 5 and integration for 0 to 7, so
// 6 and 7 give an empty text for one and a value for the other. Codes -1 and 8 lie just outside
// both.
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

// Zeros and plus signs are removed from the front in any mixture, so "+0+0+7" becomes "7", until
// another character stops it. A minus or a space stops it at once and "-05" stays whole. The zero
// before a decimal point goes too, and a text of zeros becomes empty.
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

// A run of two is written as a range when more channels follow, but as two numbers at the end of
// the list: 101, 102, 105, 106 gives 101:102,105,106. From three channels on, a run at the end is
// a range as well. Both forms name the same channels, but the text is pinned exactly. No channels
// gives "(@)".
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
        // The channels are stored directly, without SetChannel, and the voltage record is a
        // filler: the expected lines depend on the channel numbers alone.
        for (int ch : c.channels)
            daq.channels[ch] = Hp34970::ChannelSettings(Hp34970::Voltage);
        EXPECT_EQ(c.line, daq.BuildScanList());
    }
}

/// Configure of a driver without channels, its trigger record as given (the setter would
/// refuse a source outside the table).
DriverRow<Hp34970> Trigger(const char* name, int source, int count, int timer,
                           const WireLines& lines)
{
    // With no channels there are no channel lines, yet the scan line is still sent with an empty
    // list, so the trigger lines are what differs between the rows.
    return {name,
            Do([](Hp34970& d) { d.Configure(); }),
            Configured({}, "ROUTe:SCAN (@)", lines),
            {},
            [=](Hp34970& d) {
                // Setting the three fields together keeps a row from depending on a value that an
                // earlier one left in the trigger.
                d.trigger.source = source;
                d.trigger.count = count;
                d.trigger.timer = timer;
            }};
}

/// Configure of a driver without channels, with the reading format given.
DriverRow<Hp34970> Format(const char* name, bool timeStamp, bool absoluteTime, bool channel,
                          bool units, const WireLines& lines)
{
    // The row expects the trigger lines of kImmediateOnce but does not set the trigger, so it has
    // to run while the trigger is at its defaults.
    return {name,
            Do([](Hp34970& d) { d.Configure(); }),
            Configured({}, "ROUTe:SCAN (@)", kImmediateOnce, lines),
            {},
            [=](Hp34970& d) { d.SetReadingFormat(timeStamp, absoluteTime, channel, units); }};
}

TEST(Hp34970Commands, TriggerAndFormatLines)
{
    // A driver of its own, since the rows below change the trigger. Its source, count and timer
    // are joined into one text, and "1 1 0" means source 1, one sweep and no interval.
    Hp34970 fresh;
    RunClosed(fresh, {{"a fresh driver's trigger",
                       Bytes([&] {
                           const Hp34970::TriggerSettings& t = fresh.trigger;
                           return std::to_string(t.source) + " " + std::to_string(t.count) + " " +
                                  std::to_string(t.timer);
                       }),
                       {},
                       "1 1 0"}});

    // Sources 0 to 7 stand for BUS, IMM, EXT, ALARM1 to ALARM4 and TIMer, and 8 gives an empty
    // text. A count of 0 is sent as INF, and the TIMer line goes out for source 7 alone. The order
    // of rows matters: "back to the defaults" restores the trigger that the Format rows after it
    // expect. The time type is sent even when time stamps are off.
    MainframeBench m;
    m.bench.Run(std::vector<DriverRow<Hp34970>>{
        Format("a fresh driver's format", false, false, false, false, kFormatOff),
        Trigger("defaults", 1, 1, 0, {"TRIGger:SOURce IMM", "TRIGger:COUNt 1"}),
        Trigger("timer, endless", 7, 0, 10,
                {"TRIGger:SOURce TIMer", "TRIGger:TIMer 10", "TRIGger:COUNt INF"}),
        Trigger("no timer line without the timer source", 2, 5, 10,
                {"TRIGger:SOURce EXT", "TRIGger:COUNt 5"}),
        Trigger("bus", 0, 1, 0, {"TRIGger:SOURce BUS", "TRIGger:COUNt 1"}),
        Trigger("alarms", 3, 1, 0, {"TRIGger:SOURce ALARM1", "TRIGger:COUNt 1"}),
        Trigger("last alarm", 6, 1, 0, {"TRIGger:SOURce ALARM4", "TRIGger:COUNt 1"}),
        Trigger("source outside the table", 8, 1, 0, {"TRIGger:SOURce ", "TRIGger:COUNt 1"}),
        Trigger("back to the defaults", 1, 1, 0, kImmediateOnce),
        Format("every field", true, true, true, true,
               {"FORMat:READing:TIME:TYPE ABSolute", "FORMat:READing:TIME ON",
                "FORMat:READing:CHANnel ON", "FORMat:READing:UNIT ON"}),
        Format("absolute time without stamps, units", false, true, false, true,
               {"FORMat:READing:TIME:TYPE ABSolute", "FORMat:READing:TIME OFF",
                "FORMat:READing:CHANnel OFF", "FORMat:READing:UNIT ON"}),
    });
}

// One sweep lasts the sum of the channel delays; the measuring time is not counted. Without the
// timer source the total is count times sweep. With it, the last sweep is added to count - 1 gaps,
// each the longer of interval and sweep: 2 * 10 + 0.8 = 20.8. In "beyond int", 99999 * 100000
// exceeds a 32-bit int. Count 0 is infinite even with no channels, where multiplying 0 by infinity
// would give NaN.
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
        // Numbering from 101 keeps the channels within what SetChannel accepts, and distinct, so
        // that no delay replaces another.
        int ch = 101;
        for (float d : c.delays) {
            Hp34970::ChannelSettings s(Hp34970::Voltage);
            s.delay = d;
            daq.SetChannel(ch++, s);
        }
        daq.SetTrigger(c.source, c.count, c.timer);
        const float got = daq.GetScanDuration();
        // Infinity needs its own branch, because infinity minus infinity is NaN and EXPECT_NEAR
        // would fail. The tolerance grows with the value: near 1e10 neighbouring floats are 1024
        // apart and about 10000 is allowed, while at 0 it is 1e-6.
        if (std::isinf(c.seconds))
            EXPECT_TRUE(std::isinf(got) && got > 0) << got;
        else
            EXPECT_NEAR(c.seconds, got, 1e-6 * (1.0 + c.seconds));
    }
}

TEST(Hp34970Commands, SettersRefuseBadInputAndChangeNothing)
{
    Hp34970 daq;
    // The four numbers lie at or inside the ends of the accepted hundreds, 1 to 3, with 01 to 99
    // in each.
    for (int ok : {101, 199, 322, 399})
        EXPECT_NO_THROW(daq.SetChannel(ok, Hp34970::ChannelSettings(Hp34970::Voltage))) << ok;
    // 100, 200 and 400 have a zero channel part, and 401 a hundred too high. 1101 and -101 would
    // slip through a check that looked at the last three digits or ignored the sign.
    for (int bad : {0, 1, 99, 100, 200, 400, 401, 1101, -101}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(daq.SetChannel(bad, Hp34970::ChannelSettings()), Vyr::Exception);
    }
    // Channel 101 already holds a voltage record, so this tries a replacement. Had the new record
    // been stored before its label was checked, the function read back below would be Current.
    Hp34970::ChannelSettings labelled(Hp34970::Current);
    labelled.scaleUnit = "mA;*RST";
    EXPECT_THROW(daq.SetChannel(101, labelled), Vyr::Exception);
    EXPECT_EQ(4u, daq.channels.size());
    EXPECT_EQ(Hp34970::Voltage, daq.channels.at(101).function);
    // The result tells whether the channel was there: the second call finds nothing and returns
    // false without an exception, and the count falls by one only.
    EXPECT_TRUE(daq.RemoveChannel(199));
    EXPECT_FALSE(daq.RemoveChannel(199));
    EXPECT_EQ(3u, daq.channels.size());

    // These values differ from the defaults of 1, 1 and 0, so a setter that fell back to the
    // defaults on an error would be noticed.
    daq.SetTrigger(7, 0, 60);
    const struct
    {
        // The bad value stands beside valid ones that differ from the stored trigger. In {1, -1,
        // 0} the source is valid, so writing it before checking the count would leave source 1
        // instead of 7.
        int source, count, timer;
    } bad[] = {{-1, 1, 0}, {8, 1, 0}, {1, -1, 0}, {7, 1, -1}};
    for (const auto& b : bad) {
        EXPECT_THROW(daq.SetTrigger(b.source, b.count, b.timer), Vyr::Exception);
        EXPECT_EQ(7, daq.trigger.source);
        EXPECT_EQ(0, daq.trigger.count);
        EXPECT_EQ(60, daq.trigger.timer);
    }
}

} // namespace test_hp34970_commands
