// The 53131A counter driver against the scripted instrument: settings kept in the driver,
// the input count and fixed state of Open, and the configuration sequence line by line
// (numbers with 6 digits up to the expected value, 15 from there on).
#include "MeasurementTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/Hp53131.h"
#include "support/FreePort.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace test_hp53131 {

using namespace MeasurementTest;

namespace {

const Lines& fixedState = CounterFixedState();

/// The commands of Configure, known to the instrument.
void KnowCounterCommands(ScriptedInstrument& counter)
{
    counter.OnPattern("(:ROSC:SOUR|:SENSe:|INP|EVENT|:DISP:ENAB|:CONF:SCALar:).*", {});
}

std::vector<std::string> Names(const Vyr::StringList& list)
{
    return {list.begin(), list.end()};
}

TEST(Hp53131, SettersOnlyStoreAndEveryGetterAnswersFromTheDriver)
{
    Vyr::Hp53131 counter; // never opened: a setter that sent would be dropped unseen, so
                          // the Configure test below shows what reaches the instrument
    EXPECT_EQ(1, counter.GetChannelCount());
    EXPECT_EQ((std::vector<std::string>{"FREQuency", "PERiod", "TINTerval", "PHASe", "FREQ:RATio",
                                        "TOTalize"}),
              Names(counter.GetFunctionNames()));
    EXPECT_EQ((std::vector<std::string>{"IMMediate", "EXTernal", "TIMer", "DIGits"}),
              Names(counter.GetArmSourceNames()));

    // Defaults.
    EXPECT_EQ(0, counter.GetChannel());
    EXPECT_EQ(1, counter.GetSecondChannel());
    EXPECT_EQ(0, counter.GetFunction());
    EXPECT_FALSE(counter.GetExpectedAuto());
    EXPECT_EQ(0, counter.GetArmStartSource());
    EXPECT_EQ(2, counter.GetArmStopSource());
    EXPECT_FALSE(counter.GetReferenceExternal());
    EXPECT_TRUE(counter.GetDisplayEnabled());
    EXPECT_FALSE(counter.GetInput50Ohm());
    EXPECT_EQ(0.1, counter.GetResolution());
    EXPECT_EQ(5e8, counter.GetExpectedValue());
    EXPECT_EQ(0.0, counter.GetTriggerLevel());

    // One input before Open: every channel selects it.
    for (int channel : {5, -1, 0}) {
        counter.SetChannel(channel);
        EXPECT_EQ(0, counter.GetChannel()) << channel;
    }
    // Out-of-range indices are kept as they are.
    counter.SetFunction(9);
    counter.SetArmStartSource(-3);
    counter.SetArmStopSource(7, 2.5);
    counter.SetSecondChannel(-4);
    EXPECT_EQ(9, counter.GetFunction());
    EXPECT_EQ(-3, counter.GetArmStartSource());
    EXPECT_EQ(7, counter.GetArmStopSource());
    EXPECT_EQ(-4, counter.GetSecondChannel());
}

TEST(Hp53131, OpenCountsTheInputsAndPutsTheInstrumentIntoItsFixedState)
{
    std::string forty = "115";
    for (int i = 1; i < 40; ++i)
        forty += ",115";
    const struct
    {
        const char* model;
        const char* options;
        int inputs;
        Lines fields;
    } cases[] = {
        {"53131A", "0,030", 3, {"0", "030"}},
        {"53132A", "030 050,0", 3, {"030 050", "0"}}, // one field adds one input at most
        {"53230A", "106,115,,0", 4, {"106", "115", "0"}},
        {"53131A", "", 2, {}},
        {"53210A", "0,0,0", 2, {"0", "0", "0"}},
        // Only the options known count, each once: not text that merely holds one.
        {"53131A", "030,030", 3, {"030", "030"}},
        {"53131A", forty.c_str(), 3, Lines(40, "115")},
        {"53131A", "1030,x106,0500,115A", 2, {"1030", "x106", "0500", "115A"}},
        {"53230A", "030,050,106,115", 6, {"030", "050", "106", "115"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.options);
        auto instrument = StartInstrument(c.model);
        KnowCounterOpen(*instrument, c.options);
        KnowCounterCommands(*instrument);
        Vyr::Hp53131 counter;
        Point(counter, *instrument, c.model);
        TestSupport::ExchangeCheck check(*instrument, SyncThrough(counter));
        counter.Open();
        ASSERT_TRUE(counter.IsOpen());
        Lines expected = {"*OPT?", "*RST", "*CLS", "*SRE 0", "*ESE 0", ":STAT:PRES"};
        expected.insert(expected.end(), fixedState.begin(), fixedState.end());
        // The device clear travels on its own channel: it is done before "*CLS" goes out,
        // but may overtake the "*RST" written just before it.
        const Lines entries = check.Entries(expected.size() + 2);
        const auto at = [&](const std::string& e) {
            return std::find(entries.begin(), entries.end(), e) - entries.begin();
        };
        EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "clear"));
        EXPECT_LT(at(std::string("reply ") + c.options + "\\n"), at("clear"));
        EXPECT_LT(at("clear"), at("line *CLS"));
        EXPECT_TRUE(check.Received(expected));
        EXPECT_EQ(c.inputs, counter.GetChannelCount());
        EXPECT_EQ(c.fields, Names(counter.GetOptionFields()));
        counter.SetChannel(7);
        EXPECT_EQ(c.inputs - 1, counter.GetChannel());
        counter.SetChannel(-1);
        EXPECT_EQ(c.inputs - 1, counter.GetChannel());

        // Opened again (already open, then after a close): counted afresh, not added to.
        counter.Open();
        EXPECT_EQ(c.inputs, counter.GetChannelCount());
        counter.Close();
        counter.Open();
        ASSERT_TRUE(counter.IsOpen());
        EXPECT_EQ(c.inputs, counter.GetChannelCount());
        EXPECT_EQ(c.fields, Names(counter.GetOptionFields()));
        check.Mark();
    }
}

TEST(Hp53131, OpenWithoutASelectedResourceFailsAndSendsNothing)
{
    auto instrument = StartInstrument("53131A");
    const std::vector<std::vector<Vyr::ResourceRecord>> lists = {
        {},
        {InstrumentTest::Record(instrument->HislipResourceName(), Vyr::InterfaceTcpip, "53131A")}};
    for (int index : {0, 1, -1, 5}) {
        for (const auto& list : lists) {
            if (index == 0 && !list.empty())
                continue; // that one selects the instrument
            Vyr::Hp53131 counter;
            counter.SetResources(list);
            counter.SetResourceIndex(index);
            counter.Open();
            EXPECT_FALSE(counter.IsOpen()) << index;
            EXPECT_EQ(1, counter.GetChannelCount());
        }
    }
    EXPECT_EQ(0u, instrument->LinesHandled());
}

// The session's open is not checked: a failed open still counts from the model of the
// selected resource, and the commands after it go nowhere.
TEST(Hp53131, AFailedOpenStillCountsFromTheModel)
{
    // A port that was free a moment ago: nothing listens there.
    const int freePort = TestSupport::FreeLoopbackPort();
    ASSERT_GT(freePort, 0);
    const std::string name = "TCPIP0::127.0.0.1::hislip0," + std::to_string(freePort) + "::INSTR";

    const struct
    {
        const char* model;
        int inputs;
    } cases[] = {{"53131A", 2}, {"53230A", 2}, {"34401A", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Vyr::Hp53131 counter;
        counter.SetResources({InstrumentTest::Record(name, Vyr::InterfaceTcpip, c.model)});
        counter.Open();
        EXPECT_FALSE(counter.IsOpen());
        EXPECT_EQ(c.inputs, counter.GetChannelCount());
        EXPECT_EQ(0u, counter.GetOptionFields().Count());
        counter.SetChannel(7);
        EXPECT_EQ(c.inputs - 1, counter.GetChannel());
    }
}

class Hp53131Configure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = StartInstrument("53131A");
        KnowCounterOpen(*instrument, "0,030");
        KnowCounterCommands(*instrument);
        Point(counter, *instrument, "53131A");
        counter.Open();
        ASSERT_TRUE(counter.IsOpen());
        ASSERT_EQ(3, counter.GetChannelCount());
    }

    std::unique_ptr<ScriptedInstrument> instrument;
    Vyr::Hp53131 counter;
};

TEST_F(Hp53131Configure, SendsEverySettingLineByLine)
{
    const Lines defaults = {":ROSC:SOUR INT",
                            ":SENSe:FREQuency:EXPected1:AUTO OFF",
                            "INP1:IMP 1M",
                            "EVENT1:LEVEL 0",
                            ":DISP:ENAB ON",
                            ":CONF:SCALar:FREQuency 500000000,0.1 (@1)",
                            ":SENSe:FREQuency:ARM:STARt:SOURce IMMediate",
                            ":SENSe:FREQuency:ARM:STOP:SOURce TIMer",
                            ":SENSe:FREQuency:ARM:STOP:TIMer 0.1"};
    /// The defaults with some lines replaced (by index) or cut after `count` lines.
    const auto with = [&](std::vector<std::pair<std::size_t, std::string>> changes,
                          std::size_t count = 9) {
        Lines lines = defaults;
        for (const auto& c : changes)
            lines[c.first] = c.second;
        lines.resize(count);
        return lines;
    };
    using H = Vyr::Hp53131;
    const struct
    {
        const char* name;
        std::function<void(H&)> setup;
        Lines lines;
    } cases[] = {
        {"defaults", [](H&) {}, defaults},
        {"both numbers at the instrument's default",
         [](H& c) {
             c.SetExpectedValue(0);
             c.SetResolution(0);
         },
         with({{5, ":CONF:SCALar:FREQuency DEF, DEF (@1)"}})},
        {"large expected value, small resolution",
         [](H& c) {
             c.SetExpectedValue(1e10);
             c.SetResolution(0.001);
         },
         with({{5, ":CONF:SCALar:FREQuency 10000000000,0.001 (@1)"}})},
        {"trigger level with 6 digits", [](H& c) { c.SetTriggerLevel(1.234567); },
         with({{3, "EVENT1:LEVEL 1.23457"}})},
        {"small trigger level in exponent form", [](H& c) { c.SetTriggerLevel(1e-7); },
         with({{3, "EVENT1:LEVEL 1e-07"}})},
        {"15 digits from the expected value on",
         [](H& c) {
             c.SetTriggerLevel(-0.123456789);
             c.SetExpectedValue(1234567.891234567);
             c.SetResolution(1.2345678901234567e-9);
             c.SetArmStopSource(2, 0.12345678901234567);
         },
         with({{3, "EVENT1:LEVEL -0.123457"},
               {5, ":CONF:SCALar:FREQuency 1234567.89123457,1.23456789012346e-09 (@1)"},
               {8, ":SENSe:FREQuency:ARM:STOP:TIMer 0.123456789012346"}})},
        {"15 digits for the resolution also when the expected value is the default",
         [](H& c) {
             c.SetExpectedValue(0);
             c.SetResolution(0.1234567890123);
         },
         with({{5, ":CONF:SCALar:FREQuency DEF,0.1234567890123 (@1)"}})},
        {"phase names the second input",
         [](H& c) {
             c.SetFunction(3);
             c.SetSecondChannel(1);
         },
         {":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M", "EVENT1:LEVEL 0",
          ":DISP:ENAB ON", ":CONF:SCALar:PHASe 500000000,0.1 (@1), (@2)",
          ":SENSe:PHASe:ARM:STARt:SOURce IMMediate", ":SENSe:PHASe:ARM:STOP:SOURce TIMer",
          ":SENSe:PHASe:ARM:STOP:TIMer 0.1"}},
        {"time interval and ratio name it too, period does not",
         [](H& c) {
             c.SetFunction(4);
             c.SetSecondChannel(2);
         },
         {":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M", "EVENT1:LEVEL 0",
          ":DISP:ENAB ON", ":CONF:SCALar:FREQ:RATio 500000000,0.1 (@1), (@3)",
          ":SENSe:FREQ:RATio:ARM:STARt:SOURce IMMediate", ":SENSe:FREQ:RATio:ARM:STOP:SOURce TIMer",
          ":SENSe:FREQ:RATio:ARM:STOP:TIMer 0.1"}},
        {"period, immediate stop: eight lines",
         [](H& c) {
             c.SetFunction(1);
             c.SetArmStopSource(0, 5);
         },
         {":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M", "EVENT1:LEVEL 0",
          ":DISP:ENAB ON", ":CONF:SCALar:PERiod 500000000,0.1 (@1)",
          ":SENSe:PERiod:ARM:STARt:SOURce IMMediate", ":SENSe:PERiod:ARM:STOP:SOURce IMMediate"}},
        {"external start and stop: eight lines",
         [](H& c) {
             c.SetArmStartSource(1);
             c.SetArmStopSource(1, 5);
         },
         with({{6, ":SENSe:FREQuency:ARM:STARt:SOURce EXTernal"},
               {7, ":SENSe:FREQuency:ARM:STOP:SOURce EXTernal"}},
              8)},
        {"digits stop", [](H& c) { c.SetArmStopSource(3, 7); },
         with({{7, ":SENSe:FREQuency:ARM:STOP:SOURce DIGits"},
               {8, ":SENSe:FREQuency:ARM:STOP:DIGits 7"}})},
        {"second input, every switch turned",
         [](H& c) {
             c.SetChannel(1);
             c.SetReferenceExternal(true);
             c.SetExpectedAuto(true);
             c.SetInput50Ohm(true);
             c.SetDisplayEnabled(false);
         },
         with({{0, ":ROSC:SOUR EXT"},
               {1, ":SENSe:FREQuency:EXPected2:AUTO ON"},
               {2, "INP2:IMP 50"},
               {3, "EVENT2:LEVEL 0"},
               {4, ":DISP:ENAB OFF"},
               {5, ":CONF:SCALar:FREQuency 500000000,0.1 (@2)"}})},
        {"a function outside the list gives an empty keyword",
         [](H& c) {
             c.SetFunction(6);
             c.SetExpectedValue(0);
             c.SetResolution(0);
         },
         {":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M", "EVENT1:LEVEL 0",
          ":DISP:ENAB ON", ":CONF:SCALar: DEF, DEF (@1)", ":SENSe::ARM:STARt:SOURce IMMediate",
          ":SENSe::ARM:STOP:SOURce TIMer", ":SENSe::ARM:STOP:TIMer 0.1"}},
    };
    counter.Close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vyr::Hp53131 fresh; // the settings start from the defaults
        Point(fresh, *instrument, "53131A");
        fresh.Open();
        ASSERT_TRUE(fresh.IsOpen());
        c.setup(fresh);
        TestSupport::ExchangeCheck check(*instrument, SyncThrough(fresh));
        fresh.Configure();
        // A second call sends the same: its trigger level is again printed with 6 digits.
        fresh.Configure();
        Lines twice = c.lines;
        twice.insert(twice.end(), c.lines.begin(), c.lines.end());
        EXPECT_TRUE(check.Received(twice));
    }
}

// A number that is not finite never reaches the line a later Configure sends: the setter
// refuses it before it stores anything, and the value stored before stays.
TEST_F(Hp53131Configure, ANumberThatIsNotFiniteIsRefusedAndTheStoredOneKept)
{
    using namespace TestSupport;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    auto& c = counter;
    c.SetTriggerLevel(0.25);
    c.SetExpectedValue(1e6);
    c.SetResolution(0.001);
    c.SetArmStopSource(3, 7);
    ExchangeCheck check(*instrument, SyncThrough(counter));
    RunCases(
        *instrument, check,
        {
            {"trigger level NaN", Refused([&] { c.SetTriggerLevel(nan); }), {}, "<refused>"},
            {"trigger level -inf", Refused([&] { c.SetTriggerLevel(-inf); }), {}, "<refused>"},
            {"expected value inf", Refused([&] { c.SetExpectedValue(inf); }), {}, "<refused>"},
            {"expected value NaN", Refused([&] { c.SetExpectedValue(nan); }), {}, "<refused>"},
            {"resolution NaN", Refused([&] { c.SetResolution(nan); }), {}, "<refused>"},
            {"resolution inf", Refused([&] { c.SetResolution(inf); }), {}, "<refused>"},
            // Neither the source nor its value is taken.
            {"arm stop value inf", Refused([&] { c.SetArmStopSource(2, inf); }), {}, "<refused>"},
            {"arm stop value NaN", Refused([&] { c.SetArmStopSource(0, nan); }), {}, "<refused>"},
            {"trigger level kept", Get([&] { return c.GetTriggerLevel(); }), {}, 0.25},
            {"expected value kept", Get([&] { return c.GetExpectedValue(); }), {}, 1e6},
            {"resolution kept", Get([&] { return c.GetResolution(); }), {}, 0.001},
            {"arm stop source kept", Get([&] { return c.GetArmStopSource(); }), {}, 3.0},
            {"a later Configure sends the values stored before",
             Do([&] { c.Configure(); }),
             {":ROSC:SOUR INT", ":SENSe:FREQuency:EXPected1:AUTO OFF", "INP1:IMP 1M",
              "EVENT1:LEVEL 0.25", ":DISP:ENAB ON", ":CONF:SCALar:FREQuency 1000000,0.001 (@1)",
              ":SENSe:FREQuency:ARM:STARt:SOURce IMMediate",
              ":SENSe:FREQuency:ARM:STOP:SOURce DIGits", ":SENSe:FREQuency:ARM:STOP:DIGits 7"}},
        });
    // The refusal names the setting and the value.
    try {
        c.SetTriggerLevel(nan);
        ADD_FAILURE() << "not refused";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Trigger level refused: nan is not a finite number", e.what());
    }
}

TEST_F(Hp53131Configure, ClosedItSendsNothing)
{
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(counter));
    counter.Close();
    counter.Configure();
    counter.Initialize();
    counter.StartMeasurement();
    EXPECT_FALSE(counter.reading.IsArmed());
    EXPECT_TRUE(check.Received({}));
    EXPECT_EQ(3, counter.GetChannelCount());
}

} // namespace

} // namespace test_hp53131
