// The 53131A counter driver against the scripted instrument: settings kept in the driver,
// the input count and fixed state of Open, and the configuration sequence line by line
// (numbers with 6 digits up to the expected value, 15 from there on).
#include "MeasurementTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/Hp53131.h"
#include "support/FailedReads.h"
#include "support/FreePort.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace test_hp53131 {

using namespace MeasurementTest;
using namespace TestSupport;
using H = Vyr::Hp53131;
using Row = DriverRow<H>;

/// The names of a list joined by ",".
std::string Joined(const Vyr::StringList& list)
{
    // The comma goes in front of a name only once text holds something, so an empty list gives an
    // empty string and an empty name between two others shows as a double comma. The option rows
    // rely on that: a reply of "106,115,,0" is expected as "106,115,0", which proves the driver
    // dropped the empty field.
    std::string text;
    for (const std::string& name : list)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

/// The commands of Configure, known to the instrument.
void KnowCounterCommands(ScriptedInstrument& counter)
{
    // Only the head of each command is spelled out and ".*" takes the rest, because input digits
    // and numbers vary: "INP" covers both "INP1:IMP 1M" and "INP2:IMP 50". A command of another
    // family added to Configure needs its head added here.
    counter.OnPattern("(:ROSC:SOUR|:SENSe:|INP|EVENT|:DISP:ENAB|:CONF:SCALar:).*", {});
}

/// The lines of Open with "*OPT?" answered `options`: the initialisation and the fixed state.
WireLines OpenLines(const std::string& options)
{
    // The option query is the one line paired with a reply here, and it stands before the reset.
    // The lines after it are the same whatever the options say.
    WireLines lines = {{"*OPT?", options}, "*RST", "*CLS", "*SRE 0", "*ESE 0", ":STAT:PRES"};
    for (const std::string& line : CounterFixedState())
        lines.push_back(line);
    return lines;
}

/// A counter opened on a scripted instrument whose options give it three inputs.
struct CounterBench
{
    // The instrument is taught its lines first, since the bench made afterwards opens the driver
    // on it. The options "0,030" give three inputs: two of the model and one for the field "030".
    CounterBench()
    {
        KnowCounterOpen(*instrument, "0,030");
        KnowCounterCommands(*instrument);
        bench = std::make_unique<DriverBench<H>>(*instrument, "53131A", "S1");
        SyncWhileOpen(*bench);
    }

    // Declared before the bench, so it is built first and destroyed last: the bench's driver holds
    // its session with this instrument until it is gone.
    std::unique_ptr<ScriptedInstrument> instrument = StartInstrument("53131A");
    // Stays null until the constructor body has scripted the instrument; an initialiser here would
    // run before that.
    std::unique_ptr<DriverBench<H>> bench;
};

// The rows share one counter and run in order, so the defaults are read before the rows that set
// something. With one input the only valid channel index is 0, which is why 5 and -1 both read
// back as 0, while the function, arm and second-channel indices come back unchanged.
TEST(Hp53131, SettersOnlyStoreAndEveryGetterAnswersFromTheDriver)
{
    // Never opened: a setter that sent would be dropped unseen, so the Configure rows below
    // show what reaches the instrument.
    H counter;
    // A row holds a name, the call, the lines expected on the wire, the value expected and, where
    // given, a set-up that runs before the call. Switches are compared as 0 and 1.
    RunClosed(
        counter,
        CasesOf(
            std::vector<Row>{
                {"one input before Open", Get([](H& c) { return c.GetChannelCount(); }), {}, 1.0},
                {"function names",
                 Bytes([](H& c) { return Joined(c.GetFunctionNames()); }),
                 {},
                 "FREQuency,PERiod,TINTerval,PHASe,FREQ:RATio,TOTalize"},
                {"arm source names",
                 Bytes([](H& c) { return Joined(c.GetArmSourceNames()); }),
                 {},
                 "IMMediate,EXTernal,TIMer,DIGits"},
                // Defaults.
                {"channel", Get([](H& c) { return c.GetChannel(); }), {}, 0.0},
                {"second channel", Get([](H& c) { return c.GetSecondChannel(); }), {}, 1.0},
                {"function", Get([](H& c) { return c.GetFunction(); }), {}, 0.0},
                {"expected auto", Get([](H& c) { return c.GetExpectedAuto(); }), {}, 0.0},
                {"arm start", Get([](H& c) { return c.GetArmStartSource(); }), {}, 0.0},
                {"arm stop", Get([](H& c) { return c.GetArmStopSource(); }), {}, 2.0},
                {"reference", Get([](H& c) { return c.GetReferenceExternal(); }), {}, 0.0},
                {"display", Get([](H& c) { return c.GetDisplayEnabled(); }), {}, 1.0},
                {"50 ohm", Get([](H& c) { return c.GetInput50Ohm(); }), {}, 0.0},
                {"resolution", Get([](H& c) { return c.GetResolution(); }), {}, 0.1},
                {"expected value", Get([](H& c) { return c.GetExpectedValue(); }), {}, 5e8},
                {"trigger level", Get([](H& c) { return c.GetTriggerLevel(); }), {}, 0.0},
                // One input before Open: every channel selects it.
                {"channel 5",
                 Get([](H& c) { return c.GetChannel(); }),
                 {},
                 0.0,
                 [](H& c) { c.SetChannel(5); }},
                {"channel -1",
                 Get([](H& c) { return c.GetChannel(); }),
                 {},
                 0.0,
                 [](H& c) { c.SetChannel(-1); }},
                {"channel 0",
                 Get([](H& c) { return c.GetChannel(); }),
                 {},
                 0.0,
                 [](H& c) { c.SetChannel(0); }},
                // Out-of-range indices are kept as they are.
                {"function 9",
                 Get([](H& c) { return c.GetFunction(); }),
                 {},
                 9.0,
                 [](H& c) { c.SetFunction(9); }},
                {"arm start -3",
                 Get([](H& c) { return c.GetArmStartSource(); }),
                 {},
                 -3.0,
                 [](H& c) { c.SetArmStartSource(-3); }},
                {"arm stop 7",
                 Get([](H& c) { return c.GetArmStopSource(); }),
                 {},
                 7.0,
                 [](H& c) { c.SetArmStopSource(7, 2.5); }},
                {"second channel -4",
                 Get([](H& c) { return c.GetSecondChannel(); }),
                 {},
                 -4.0,
                 [](H& c) { c.SetSecondChannel(-4); }},
            },
            counter));
}

// The expected count is the model's two inputs plus one for each different known option:
// "030,050,106,115" gives 2 + 4 = 6, while "030,030" gives 3 because a repeated option counts
// once. The last input then has the index count - 1, which is where channels 7 and -1 must land.
TEST(Hp53131, OpenCountsTheInputsAndPutsTheInstrumentIntoItsFixedState)
{
    // The loop starts at 1 because the first field is already there, so the reply holds forty
    // fields. They add a single input, yet all forty must come back as option fields.
    std::string forty = "115";
    for (int i = 1; i < 40; ++i)
        forty += ",115";
    // Each case gives the model named in the resource, the reply to "*OPT?", the inputs expected
    // and the option fields expected, joined by commas. The fields equal the reply except where an
    // empty field is left out.
    const struct
    {
        const char* model;
        std::string options;
        int inputs;
        std::string fields;
    } cases[] = {
        {"53131A", "0,030", 3, "0,030"},
        {"53132A", "030 050,0", 3, "030 050,0"}, // one field adds one input at most
        {"53230A", "106,115,,0", 4, "106,115,0"},
        {"53131A", "", 2, ""},
        {"53210A", "0,0,0", 2, "0,0,0"},
        // Only the options known count, each once: not text that merely holds one.
        {"53131A", "030,030", 3, "030,030"},
        {"53131A", forty, 3, forty},
        {"53131A", "1030,x106,0500,115A", 2, "1030,x106,0500,115A"},
        {"53230A", "030,050,106,115", 6, "030,050,106,115"},
    };
    // One bench serves every case; the set-up of a case's first row closes the driver and gives it
    // the next model, so no case depends on the count of the one before.
    CounterBench b;
    auto& bench = *b.bench;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.options);
        const std::string model = c.model;
        ScriptedInstrument& instrument = *b.instrument;
        // The log spells the reply's line end as a backslash and an n, hence the doubled
        // backslash.
        const std::string reply = "reply " + c.options + "\\n";
        const WireLines open = OpenLines(c.options);
        // The rows build on each other: the first opens with this case's model and options, and
        // the rows after it question that open session before it is opened again.
        bench.Run(std::vector<Row>{
            {"open", Get([&](H& counter) {
                 // The log is asked for two entries more than Open has lines: the reply to "*OPT?"
                 // and the device clear, neither of which is a line sent to the instrument.
                 counter.Open();
                 // The device clear travels on its own channel: it is done before "*CLS"
                 // goes out, but may overtake the "*RST" written just before it.
                 const Lines entries = bench.check->Entries(open.size() + 2);
                 // Gives the position of the first equal entry, or the size of the log when there
                 // is none, so a missing reply counts as later than the clear and fails the
                 // comparison below.
                 const auto at = [&](const std::string& e) {
                     return std::find(entries.begin(), entries.end(), e) - entries.begin();
                 };
                 // Exactly one clear is required, which also makes the first position found for it
                 // the only one.
                 EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "clear"));
                 // The options must have been read before the clear, because a device clear
                 // discards output the instrument still holds.
                 EXPECT_LT(at(reply), at("clear"));
                 EXPECT_LT(at("clear"), at("line *CLS"));
                 return counter.GetChannelCount();
             }),
             open, double(c.inputs),
             [&](H& counter) {
                 // The session is still open, from the bench's constructor or from the previous
                 // case, so it is closed before the driver is pointed at the same instrument under
                 // another model name.
                 counter.Close();
                 Point(counter, instrument, model);
             }},
            {"option fields",
             Bytes([](H& d) { return Joined(d.GetOptionFields()); }),
             {},
             c.fields},
            {"channel 7 is the last input",
             Get([](H& d) { return d.GetChannel(); }),
             {},
             double(c.inputs - 1),
             [](H& d) { d.SetChannel(7); }},
            {"channel -1 too",
             Get([](H& d) { return d.GetChannel(); }),
             {},
             double(c.inputs - 1),
             [](H& d) { d.SetChannel(-1); }},
            // Opened again (already open, then after a close): counted afresh, not added to.
            {"opened again while open", Get([](H& d) {
                 // The whole sequence is expected again although the session is open. With "0,030"
                 // the count must stay 3; adding the option to the old count would give 4.
                 d.Open();
                 return d.GetChannelCount();
             }),
             open, double(c.inputs)},
            {"opened again after a close", Get([](H& d) {
                 // The set-up only closes the session. The resource selected earlier stays
                 // selected, so Open needs no new pointing.
                 d.Open();
                 return d.GetChannelCount();
             }),
             open, double(c.inputs), [](H& d) { d.Close(); }},
            {"option fields afresh",
             Bytes([](H& d) { return Joined(d.GetOptionFields()); }),
             {},
             c.fields},
        });
    }
}

// An option reply that holds no field (an empty line, commas, none at all) leaves the
// inputs of the model alone, and is said; an instrument without options answers "0".
TEST(Hp53131, AnOptionReplyWithoutAFieldIsSaid)
{
    // Every row expects two inputs, the model's own, so the count alone cannot tell the rows
    // apart; what differs is whether an error about "*OPT?" is heard.
    CounterBench b;
    auto& bench = *b.bench;
    // Declared after the bench, so it is destroyed before the driver it listens to.
    ErrorLog errors(bench.driver);
    ScriptedInstrument& instrument = *b.instrument;
    // The count is read in the same call, straight after Open, so it belongs to the reply of this
    // row and not to an earlier one.
    const auto open = Get([&] {
        bench.driver.Open();
        return bench.driver.GetChannelCount();
    });
    // Runs before each row and closes what the row before it opened, so each Open starts from a
    // closed session with the same model.
    const auto reopen = [&] {
        bench.driver.Close();
        Point(bench.driver, instrument, "53131A");
    };
    // Builds a row in which only the reply and the expected error vary. "0" is a field, although
    // it adds no input, and must stay silent; an empty line and ",," hold no field and must be
    // reported.
    const auto opened = [&](const char* name, const char* options, bool said) {
        return ReadCase(errors, name, open, OpenLines(options), 2.0, "*OPT?", said, reopen);
    };
    bench.Run({
        opened("no options", "0", false),
        opened("an empty line", "", true),
        opened("commas", ",,", true),
    });
    // None at all: the reply is dropped and the open waits out a short time-out.
    bench.Run({ReadCase(errors, "no reply", Get([&] {
                            // "*OPT?" is the first query of Open, so dropping one reply takes
                            // exactly that one, and the drop has to be set before Open. The
                            // instrument still handles the query, which is why the expected lines
                            // are those of the reply "0". The usual time-out is restored
                            // afterwards, so the short one covers this open alone.
                            instrument.Transport().DropReplies(1);
                            bench.driver.SetTimeout(300);
                            bench.driver.Open();
                            bench.driver.SetTimeout(kDriverTimeoutMs);
                            return bench.driver.GetChannelCount();
                        }),
                        OpenLines("0"), 2.0, "*OPT?", true, reopen)});
}

// Four indices against two lists, less the one pair that does select a resource, leave seven
// combinations. In each the driver must stay closed and keep its single input, although it knows
// no usable model.
TEST(Hp53131, OpenWithoutASelectedResourceFailsAndSendsNothing)
{
    // Nothing should reach this instrument; it runs so that its line count can prove that at the
    // end.
    auto instrument = StartInstrument("53131A");
    // The second list names an instrument that would really answer, so an index that was clamped
    // into the list instead of refused would open it and fail the row.
    const std::vector<std::vector<Vyr::ResourceRecord>> lists = {
        {},
        {InstrumentTest::Record(instrument->HislipResourceName(), Vyr::InterfaceTcpip, "53131A")}};
    // Index 0 is out of range only for the empty list; 1 is just past the end of the list of one,
    // -1 lies before it and 5 well beyond it.
    for (int index : {0, 1, -1, 5}) {
        for (const auto& list : lists) {
            if (index == 0 && !list.empty())
                continue; // that one selects the instrument
            SCOPED_TRACE(std::to_string(index) + " of " + std::to_string(list.size()));
            // A new driver for each combination, so no list or index of an earlier one is still
            // selected.
            H counter;
            RunClosed(counter,
                      CasesOf(
                          std::vector<Row>{
                              {"open fails",
                               Get([](H& c) {
                                   // A failed Open is recognised by IsOpen, not by an exception.
                                   c.Open();
                                   return c.IsOpen();
                               }),
                               {},
                               0.0,
                               [&](H& c) {
                                   c.SetResources(list);
                                   c.SetResourceIndex(index);
                               }},
                              {"one input", Get([](H& c) { return c.GetChannelCount(); }), {}, 1.0},
                          },
                          counter));
        }
    }
    // Checked once after the loops, so it covers all the combinations together, and at the
    // instrument itself rather than through the driver.
    EXPECT_EQ(0u, instrument->LinesHandled());
}

// The session's open is not checked: a failed open still counts from the model of the
// selected resource, and the commands after it go nowhere.
TEST(Hp53131, AFailedOpenStillCountsFromTheModel)
{
    // A port that was free a moment ago: nothing listens there.
    const int freePort = TestSupport::FreeLoopbackPort();
    // Without a port there is no resource name to build, so the test stops here.
    ASSERT_GT(freePort, 0);
    // The port follows the HiSLIP sub-address after a comma, which lets the name point at a port
    // other than the protocol's usual one.
    const std::string name = "TCPIP0::127.0.0.1::hislip0," + std::to_string(freePort) + "::INSTR";

    // The two counter models give two inputs without any option reply. The last model gives one,
    // the same count as a driver that was never opened, so there channel 7 selects index 0.
    const struct
    {
        const char* model;
        int inputs;
    } cases[] = {{"53131A", 2}, {"53230A", 2}, {"34401A", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        H counter;
        const std::string model = c.model;
        // Only the first row opens; the others read what that failed attempt left in the driver,
        // so their order after it matters.
        RunClosed(counter, CasesOf(
                               std::vector<Row>{
                                   {"the open fails",
                                    Get([](H& d) {
                                        d.Open();
                                        return d.IsOpen();
                                    }),
                                    {},
                                    0.0,
                                    [&](H& d) {
                                        // The resource index is left as the driver starts with it,
                                        // which selects the one record of this list.
                                        d.SetResources({InstrumentTest::Record(
                                            name, Vyr::InterfaceTcpip, model)});
                                    }},
                                   {"inputs of the model",
                                    Get([](H& d) { return d.GetChannelCount(); }),
                                    {},
                                    double(c.inputs)},
                                   {"no option fields",
                                    Get([](H& d) { return d.GetOptionFields().Count(); }),
                                    {},
                                    0.0},
                                   {"channel 7 is the last input",
                                    Get([](H& d) { return d.GetChannel(); }),
                                    {},
                                    double(c.inputs - 1),
                                    [](H& d) { d.SetChannel(7); }},
                               },
                               counter));
    }
}

/// The settings every Configure row starts from: the driver's defaults.
void Defaults(H& c)
{
    // A row's own changes come on top of these values, and every setting is written again so that
    // nothing from the previous row remains. A setting newly added to Configure must be reset here
    // too, or a row that changes it would alter the rows after it.
    c.SetChannel(0);
    c.SetSecondChannel(1);
    c.SetFunction(0);
    c.SetExpectedAuto(false);
    c.SetArmStartSource(0);
    c.SetArmStopSource(2, 0.1);
    c.SetReferenceExternal(false);
    c.SetDisplayEnabled(true);
    c.SetInput50Ohm(false);
    c.SetResolution(0.1);
    c.SetExpectedValue(5e8);
    c.SetTriggerLevel(0);
}

// Each row states how the lines differ from the nine default lines, and each expects the complete
// sequence two times over, so a line left out, added or moved fails it.
TEST(Hp53131Configure, SendsEverySettingLineByLine)
{
    // The positions are what the rows refer to: 0 reference, 1 automatic expected value, 2
    // impedance, 3 trigger level, 4 display, 5 measurement, 6 start source, 7 stop source, 8 stop
    // value. Channel index 0 is written as input 1.
    const Lines defaults = {":ROSC:SOUR INT",
                            ":SENSe:FREQuency:EXPected1:AUTO OFF",
                            "INP1:IMP 1M",
                            "EVENT1:LEVEL 0",
                            ":DISP:ENAB ON",
                            ":CONF:SCALar:FREQuency 500000000,0.1 (@1)",
                            ":SENSe:FREQuency:ARM:STARt:SOURce IMMediate",
                            ":SENSe:FREQuency:ARM:STOP:SOURce TIMer",
                            ":SENSe:FREQuency:ARM:STOP:TIMer 0.1"};
    /// The defaults with some lines replaced (by index) or cut after `count` lines, sent
    /// twice: a second Configure sends the same, its trigger level again with 6 digits.
    const auto with = [&](std::vector<std::pair<std::size_t, std::string>> changes,
                          std::size_t count = 9) {
        // Works on a copy, replaces lines first and cuts afterwards. Positions must lie within 0
        // to 8, and a count above 9 would append empty lines. One changed line with the default
        // count gives 18 lines, with the change at positions 3 and 12 for a new trigger level; a
        // count of 8 leaves out the stop value and gives 16.
        Lines lines = defaults;
        for (const auto& c : changes)
            lines[c.first] = c.second;
        lines.resize(count);
        WireLines twice(lines.begin(), lines.end());
        twice.insert(twice.end(), lines.begin(), lines.end());
        return twice;
    };
    // For rows whose function changes the keyword in most lines: they spell out the full sequence,
    // and this only doubles it.
    const auto twice = [](const Lines& lines) {
        WireLines both(lines.begin(), lines.end());
        both.insert(both.end(), lines.begin(), lines.end());
        return both;
    };
    // The second call shows whatever the first left behind. If the 15 digits used from the
    // expected value on were still in force, a trigger level of 1.234567 would go out unrounded
    // the second time instead of as 1.23457.
    const auto configure = Do([](H& c) {
        c.Configure();
        c.Configure();
    });
    CounterBench b;
    auto& bench = *b.bench;
    // The constructor's defaults, before any set-up.
    bench.Run(std::vector<Row>{{"defaults", configure, with({})}});
    // Set only after the first run, so that run sees the constructor's own values; set earlier, it
    // would hide a default that differs.
    bench.BeforeEach(Defaults);
    bench.Run(std::vector<Row>{
        {"defaults set again", configure, with({})},
        {"both numbers at the instrument's default",
         configure,
         with({{5, ":CONF:SCALar:FREQuency DEF, DEF (@1)"}}),
         {},
         [](H& c) {
             // Zero stands for the instrument's default and is sent as DEF. With both at zero the
             // line has a space after the comma, "DEF, DEF"; when one is a number there is none,
             // as in "DEF,0.1234567890123" further down.
             c.SetExpectedValue(0);
             c.SetResolution(0);
         }},
        {"large expected value, small resolution",
         configure,
         with({{5, ":CONF:SCALar:FREQuency 10000000000,0.001 (@1)"}}),
         {},
         [](H& c) {
             // Ten thousand million has eleven digits, so it is written in full with 15 digits;
             // with 6 it would turn into exponent form.
             c.SetExpectedValue(1e10);
             c.SetResolution(0.001);
         }},
        {"trigger level with 6 digits",
         configure,
         with({{3, "EVENT1:LEVEL 1.23457"}}),
         {},
         [](H& c) { c.SetTriggerLevel(1.234567); }},
        {"small trigger level in exponent form",
         configure,
         with({{3, "EVENT1:LEVEL 1e-07"}}),
         {},
         [](H& c) { c.SetTriggerLevel(1e-7); }},
        {"15 digits from the expected value on",
         configure,
         with({{3, "EVENT1:LEVEL -0.123457"},
               {5, ":CONF:SCALar:FREQuency 1234567.89123457,1.23456789012346e-09 (@1)"},
               {8, ":SENSe:FREQuency:ARM:STOP:TIMer 0.123456789012346"}}),
         {},
         [](H& c) {
             // The same kind of number is rounded differently by its place in the sequence. The
             // trigger level comes before the expected value and keeps six digits, -0.123457; the
             // expected value keeps 15, seven before the point and eight after it,
             // 1234567.89123457; the resolution and the stop time follow with 15 as well.
             c.SetTriggerLevel(-0.123456789);
             c.SetExpectedValue(1234567.891234567);
             c.SetResolution(1.2345678901234567e-9);
             c.SetArmStopSource(2, 0.12345678901234567);
         }},
        {"15 digits for the resolution also when the expected value is the default",
         configure,
         with({{5, ":CONF:SCALar:FREQuency DEF,0.1234567890123 (@1)"}}),
         {},
         [](H& c) {
             // DEF writes no number, yet the change to 15 digits must still happen before the
             // resolution; with six digits it would go out as 0.123457.
             c.SetExpectedValue(0);
             c.SetResolution(0.1234567890123);
         }},
        {"phase names the second input",
         configure,
         twice({":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M",
                "EVENT1:LEVEL 0", ":DISP:ENAB ON", ":CONF:SCALar:PHASe 500000000,0.1 (@1), (@2)",
                ":SENSe:PHASe:ARM:STARt:SOURce IMMediate", ":SENSe:PHASe:ARM:STOP:SOURce TIMer",
                ":SENSe:PHASe:ARM:STOP:TIMer 0.1"}),
         {},
         [](H& c) {
             // Function 3 is PHASe and second channel index 1 is written as "(@2)" after the first
             // input. The function's keyword goes into the measurement and arm lines, while the
             // automatic expected value keeps FREQuency whatever the function.
             c.SetFunction(3);
             c.SetSecondChannel(1);
         }},
        {"time interval and ratio name it too, period does not",
         configure,
         twice({":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M",
                "EVENT1:LEVEL 0", ":DISP:ENAB ON",
                ":CONF:SCALar:FREQ:RATio 500000000,0.1 (@1), (@3)",
                ":SENSe:FREQ:RATio:ARM:STARt:SOURce IMMediate",
                ":SENSe:FREQ:RATio:ARM:STOP:SOURce TIMer", ":SENSe:FREQ:RATio:ARM:STOP:TIMer 0.1"}),
         {},
         [](H& c) {
             // Function 4 is FREQ:RATio, and second channel index 2 is written as "(@3)", again
             // one higher than the index.
             c.SetFunction(4);
             c.SetSecondChannel(2);
         }},
        {"period, immediate stop: eight lines",
         configure,
         twice({":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M",
                "EVENT1:LEVEL 0", ":DISP:ENAB ON", ":CONF:SCALar:PERiod 500000000,0.1 (@1)",
                ":SENSe:PERiod:ARM:STARt:SOURce IMMediate",
                ":SENSe:PERiod:ARM:STOP:SOURce IMMediate"}),
         {},
         [](H& c) {
             // The value 5 is given but must not appear: an immediate stop has neither a time nor
             // a number of digits, so the ninth line is left out. Period measures one input, so no
             // second one is named.
             c.SetFunction(1);
             c.SetArmStopSource(0, 5);
         }},
        {"external start and stop: eight lines",
         configure,
         with({{6, ":SENSe:FREQuency:ARM:STARt:SOURce EXTernal"},
               {7, ":SENSe:FREQuency:ARM:STOP:SOURce EXTernal"}},
              8),
         {},
         [](H& c) {
             // An external stop takes no value either, so the 5 is not sent and the sequence ends
             // after eight lines.
             c.SetArmStartSource(1);
             c.SetArmStopSource(1, 5);
         }},
        {"digits stop",
         configure,
         with({{7, ":SENSe:FREQuency:ARM:STOP:SOURce DIGits"},
               {8, ":SENSe:FREQuency:ARM:STOP:DIGits 7"}}),
         {},
         [](H& c) { c.SetArmStopSource(3, 7); }},
        {"second input, every switch turned",
         configure,
         with({{0, ":ROSC:SOUR EXT"},
               {1, ":SENSe:FREQuency:EXPected2:AUTO ON"},
               {2, "INP2:IMP 50"},
               {3, "EVENT2:LEVEL 0"},
               {4, ":DISP:ENAB OFF"},
               {5, ":CONF:SCALar:FREQuency 500000000,0.1 (@2)"}}),
         {},
         [](H& c) {
             // Channel index 1 changes the input digit in four lines: expected value, impedance,
             // trigger level and measurement. The arm lines carry no input number and stay as they
             // are.
             c.SetChannel(1);
             c.SetReferenceExternal(true);
             c.SetExpectedAuto(true);
             c.SetInput50Ohm(true);
             c.SetDisplayEnabled(false);
         }},
        {"a function outside the list gives an empty keyword",
         configure,
         twice({":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M",
                "EVENT1:LEVEL 0", ":DISP:ENAB ON", ":CONF:SCALar: DEF, DEF (@1)",
                ":SENSe::ARM:STARt:SOURce IMMediate", ":SENSe::ARM:STOP:SOURce TIMer",
                ":SENSe::ARM:STOP:TIMer 0.1"}),
         {},
         [](H& c) {
             // The list has six names, 0 to 5, so 6 is the first index past it. The setter keeps
             // it, and Configure still sends all nine lines, with nothing where the keyword would
             // stand.
             c.SetFunction(6);
             c.SetExpectedValue(0);
             c.SetResolution(0);
         }},
    });
}

// A number that is not finite never reaches the line a later Configure sends: the setter
// refuses it before it stores anything, and the value stored before stays.
TEST(Hp53131Configure, ANumberThatIsNotFiniteIsRefusedAndTheStoredOneKept)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    CounterBench b;
    H& counter = b.bench->driver;
    // These values differ from the driver's defaults, so a refusal that put a setting back to its
    // default would be noticed as well as one that stored the refused number.
    counter.SetTriggerLevel(0.25);
    counter.SetExpectedValue(1e6);
    counter.SetResolution(0.001);
    // The refused calls below use sources 2 and 0, so a source stored before its value was checked
    // would read back as one of those instead of 3. The value 7 shows in the last line of the
    // later Configure.
    counter.SetArmStopSource(3, 7);
    // The refusals run first and the getters after them, so each value read back has been through
    // every refused call. A stop value is checked even for source 0, which would not send it.
    b.bench->Run(std::vector<Row>{
        {"trigger level NaN", Refused([&](H& c) { c.SetTriggerLevel(nan); }), {}, "<refused>"},
        {"trigger level -inf", Refused([&](H& c) { c.SetTriggerLevel(-inf); }), {}, "<refused>"},
        {"expected value inf", Refused([&](H& c) { c.SetExpectedValue(inf); }), {}, "<refused>"},
        {"expected value NaN", Refused([&](H& c) { c.SetExpectedValue(nan); }), {}, "<refused>"},
        {"resolution NaN", Refused([&](H& c) { c.SetResolution(nan); }), {}, "<refused>"},
        {"resolution inf", Refused([&](H& c) { c.SetResolution(inf); }), {}, "<refused>"},
        // Neither the source nor its value is taken.
        {"arm stop value inf", Refused([&](H& c) { c.SetArmStopSource(2, inf); }), {}, "<refused>"},
        {"arm stop value NaN", Refused([&](H& c) { c.SetArmStopSource(0, nan); }), {}, "<refused>"},
        {"trigger level kept", Get([](H& c) { return c.GetTriggerLevel(); }), {}, 0.25},
        {"expected value kept", Get([](H& c) { return c.GetExpectedValue(); }), {}, 1e6},
        {"resolution kept", Get([](H& c) { return c.GetResolution(); }), {}, 0.001},
        {"arm stop source kept", Get([](H& c) { return c.GetArmStopSource(); }), {}, 3.0},
        {"a later Configure sends the values stored before",
         Do([](H& c) { c.Configure(); }),
         {":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M",
          "EVENT1:LEVEL 0.25", ":DISP:ENAB ON", ":CONF:SCALar:FREQuency 1000000,0.001 (@1)",
          ":SENSe:FREQuency:ARM:STARt:SOURce IMMediate", ":SENSe:FREQuency:ARM:STOP:SOURce DIGits",
          ":SENSe:FREQuency:ARM:STOP:DIGits 7"}},
        // The refusal names the setting and the value.
        {"the refusal's text",
         Bytes([&](H& c) {
             // The exception is caught inside the call so that its text can be compared; without a
             // refusal the row gets "<done>" and fails.
             try {
                 c.SetTriggerLevel(nan);
             } catch (const Vyr::Exception& e) {
                 return std::string(e.what());
             }
             return std::string("<done>");
         }),
         {},
         "Trigger level refused: nan is not a finite number"},
    });
}

// A start on a closed session is a row of the reading-cycle tests, for every reading driver.
TEST(Hp53131Configure, ClosedItSendsNothing)
{
    // The bench starts with an open driver, and the first row's set-up closes it for the rows that
    // follow. The count of three from "0,030" must survive the close rather than fall back to the
    // one input of a driver never opened.
    CounterBench b;
    b.bench->Run(std::vector<Row>{
        {"configure", Do([](H& c) { c.Configure(); }), {}, {}, [](H& c) { c.Close(); }},
        {"initialize", Do([](H& c) { c.Initialize(); })},
        {"the inputs counted at open stay", Get([](H& c) { return c.GetChannelCount(); }), {}, 3.0},
    });
}

} // namespace test_hp53131
