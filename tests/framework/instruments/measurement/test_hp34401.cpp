// The 34401A and 3446xA multimeter drivers against the scripted instrument: the configure
// line and its refused texts, the configuration read back (diode mode included), the
// settings of one or two exchanges, the closed-session answers and the screen image.
#include "MeasurementTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/Hp34401.h"

#include <functional>
#include <thread>

namespace test_hp34401 {

using namespace MeasurementTest;
using namespace TestSupport;
using Vyr::DvmConfiguration;
using Vyr::Loopback::Reply;

namespace {

std::string Show(const DvmConfiguration& c)
{
    return std::to_string(c.function) + "|" + c.range + "|" + c.resolution;
}

class Hp34401Test : public ::testing::Test
{
protected:
    /// A meter that takes the configure lines as commands.
    static std::unique_ptr<ScriptedInstrument> Meter()
    {
        auto meter = StartInstrument("34465A");
        meter->OnPattern("CONF:.*", {});
        return meter;
    }
    void SetUp() override { ASSERT_TRUE(bench.opened); }

    std::unique_ptr<ScriptedInstrument> instrument = Meter();
    DriverBench<Vyr::Hp3446x> bench{*instrument, "34465A", "S1"};
    Vyr::Hp3446x& dmm = bench.driver; // the 34401A driver with the screen image
};

TEST_F(Hp34401Test, TheConfigurationIsOneLine)
{
    const struct
    {
        DvmConfiguration configuration;
        const char* line;
    } cases[] = {
        {{0, "DEF", "DEF"}, "CONF:VOLT:DC DEF,DEF"},
        {{1, "MIN", "max"}, "CONF:VOLT:DC:RAT MIN,max"},
        {{2, "AUTO", "Def"}, "CONF:VOLT:AC AUTO,Def"},
        {{3, "+1.000000E-01", "-3e-6"}, "CONF:CURR:DC +1.000000E-01,-3e-6"},
        {{4, "1", ".5"}, "CONF:CURR:AC 1,.5"},
        {{5, "1000", "0.001"}, "CONF:RES 1000,0.001"},
        {{6, "10.", "1E3"}, "CONF:FRES 10.,1E3"},
        {{7, "DEF", "DEF"}, "CONF:FREQ DEF,DEF"},
        {{8, "DEF", "DEF"}, "CONF:PER DEF,DEF"},
        {{9, "10", "1"}, "CONF:CONT"},
        {{10, "DEF", "DEF"}, "CONF:DIOD"},
        {{12, "DEF", "DEF"}, "CONF:"},
        {{-1, "DEF", "DEF"}, "CONF: DEF,DEF"},
        // Continuity and diode take neither text, so neither is looked at.
        {{9, "x;*RST", "\n"}, "CONF:CONT"},
    };
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(dmm));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        dmm.SetConfiguration(c.configuration);
        EXPECT_TRUE(check.Received({c.line}));
    }
}

TEST_F(Hp34401Test, ARangeOrResolutionThatIsNoNumberOrKeywordIsRefusedAndNothingSent)
{
    const struct
    {
        std::string range, resolution;
        const char* message;
    } cases[] = {
        {"10;*RST", "DEF", "Range refused: \"10;*RST\" holds a line break or \";\""},
        {"DEF", "1\nCONF:CURR:DC", "Resolution refused: \"1\\nCONF:CURR:DC\" holds a line break"},
        {"10\r", "DEF", "Range refused: \"10\\r\" holds a line break"},
        {"abc", "DEF", "Range refused: \"abc\" is not a number or MIN, MAX, DEF or AUTO"},
        {"", "DEF", "Range refused: \"\" is not a number"},
        {"DEF", "1e", "Resolution refused: \"1e\" is not a number"},
        {".", "DEF", "Range refused: \".\" is not a number"},
        {"1.2.3", "DEF", "Range refused: \"1.2.3\" is not a number"},
        {"10 V", "DEF", "Range refused: \"10 V\" is not a number"},
        {"MINIMUM", "DEF", "Range refused: \"MINIMUM\" is not a number"},
        {"DEF", "DEF,1", "Resolution refused: \"DEF,1\" is not a number"},
        {" 1", "DEF", "Range refused: \" 1\" is not a number"},
    };
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(dmm));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            dmm.SetConfiguration({0, c.range, c.resolution});
            ADD_FAILURE() << "not refused";
        } catch (const Vyr::Exception& e) {
            EXPECT_EQ(0, std::string(e.what()).rfind(c.message, 0)) << e.what();
        }
        EXPECT_TRUE(check.Received({}));
    }
}

TEST_F(Hp34401Test, TheConfigurationReadsBackFromTheInstrument)
{
    const struct
    {
        const char* reply;
        const char* result;
    } cases[] = {
        {"\"VOLT +1.000000E+01,+3.000000E-06\"", "0|+1.000000E+01|+3.000000E-06"},
        {"\"VOLT:RAT +1.000000E+01,+3.000000E-06\"", "1|+1.000000E+01|+3.000000E-06"},
        {"\"VOLT:AC +1.000000E+00,+1.000000E-06\"", "2|+1.000000E+00|+1.000000E-06"},
        {"\"CURR +1.000000E-01,+1.000000E-07\"", "3|+1.000000E-01|+1.000000E-07"},
        {"\"CURR:AC +1.000000E+00,+1.000000E-06\"", "4|+1.000000E+00|+1.000000E-06"},
        {"\"RES +1.000000E+03,+1.000000E-04\"", "5|+1.000000E+03|+1.000000E-04"},
        {"\"FRES +1.000000E+02,+1.000000E-05\"", "6|+1.000000E+02|+1.000000E-05"},
        {"\"FREQ +1.000000E+01,+3.000000E-06\"", "7|+1.000000E+01|+3.000000E-06"},
        {"\"PER +1.000000E+01,+3.000000E-06\"", "8|+1.000000E+01|+3.000000E-06"},
        {"\"CONT\"", "9||"},
        {"\"DIOD\"", "10||"},     // diode mode is itself, not DC volts
        {"\"volt +1\"", "0|+1|"}, // names compare exactly
        {"\"TEMP +1,+2\"", "0|+1|+2"},
        {"", "0||"},
    };
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(dmm));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        instrument->On("CONF?", c.reply);
        EXPECT_EQ(c.result, Show(dmm.GetConfiguration()));
        EXPECT_TRUE(check.Received({"CONF?"}));
    }

    // What is read back is applied again as it was: diode mode stays diode mode.
    for (const char* reply : {"\"DIOD\"", "\"CONT\"", "\"FRES +1.000000E+02,+1.000000E-05\""}) {
        instrument->On("CONF?", reply);
        dmm.SetConfiguration(dmm.GetConfiguration());
    }
    EXPECT_TRUE(check.Received({"CONF?", "CONF:DIOD", "CONF?", "CONF:CONT", "CONF?",
                                "CONF:FRES +1.000000E+02,+1.000000E-05"}));
}

TEST_F(Hp34401Test, SettingsAndTheirReplies)
{
    const std::string resistance = "\"RES +1.000000E+03,+1.000000E-04\"";
    const std::string frequency = "\"FREQ +1.000000E+01,+3.000000E-06\"";
    const std::string period = "\"PER +1.000000E+01,+3.000000E-06\"";
    auto& d = dmm;
    const std::vector<DriverCase> cases = {
        {"trigger immediate", Do([&] { d.SetTriggerSource(0); }), {"TRIG:SOUR IMM"}},
        {"trigger external", Do([&] { d.SetTriggerSource(1); }), {"TRIG:SOUR EXT"}},
        {"trigger bus", Do([&] { d.SetTriggerSource(2); }), {"TRIG:SOUR BUS"}},
        {"trigger 3 sends nothing", Do([&] { d.SetTriggerSource(3); })},
        {"trigger read BUS",
         Get([&] { return d.GetTriggerSource(); }),
         {{"TRIG:SOUR?", "BUS"}},
         2.0},
        {"trigger read IMM",
         Get([&] { return d.GetTriggerSource(); }),
         {{"TRIG:SOUR?", "IMM"}},
         0.0},
        {"trigger read EXT",
         Get([&] { return d.GetTriggerSource(); }),
         {{"TRIG:SOUR?", "EXT"}},
         1.0},
        {"auto impedance on", Do([&] { d.SetAutoImpedance(true); }), {"INP:IMP:AUTO ON"}},
        {"auto impedance off", Do([&] { d.SetAutoImpedance(false); }), {"INP:IMP:AUTO OFF"}},
        {"auto impedance read",
         Get([&] { return int(d.GetAutoImpedance()); }),
         {{"INP:IMP:AUTO?", "ON"}},
         1.0},
        {"auto impedance read 0",
         Get([&] { return int(d.GetAutoImpedance()); }),
         {{"INP:IMP:AUTO?", "0"}},
         0.0},
        {"auto zero on", Do([&] { d.SetAutoZero(true); }), {"SENS:ZERO:AUTO ON"}},
        {"auto zero off", Do([&] { d.SetAutoZero(false); }), {"SENS:ZERO:AUTO OFF"}},
        {"auto zero read",
         Get([&] { return int(d.GetAutoZero()); }),
         {{"SENS:ZERO:AUTO?", "ONCE"}},
         1.0},
        {"bandwidth minimum", Do([&] { d.SetDetectorBandwidth(0); }), {"SENS:DET:BAND MIN"}},
        {"bandwidth maximum", Do([&] { d.SetDetectorBandwidth(1); }), {"SENS:DET:BAND MAX"}},
        {"bandwidth 20", Do([&] { d.SetDetectorBandwidth(2); }), {"SENS:DET:BAND 20"}},
        {"bandwidth 3 sends nothing", Do([&] { d.SetDetectorBandwidth(3); })},
        {"bandwidth read MIN",
         Get([&] { return d.GetDetectorBandwidth(); }),
         {{"SENS:DET:BAND?", "MIN"}},
         0.0},
        {"bandwidth read MAX",
         Get([&] { return d.GetDetectorBandwidth(); }),
         {{"SENS:DET:BAND?", "MAX"}},
         1.0},
        {"bandwidth read a number",
         Get([&] { return d.GetDetectorBandwidth(); }),
         {{"SENS:DET:BAND?", "+2.00000000E+01"}},
         2.0},
        {"aperture measuring resistance", Do([&] { d.SetAperture(1); }), {{"CONF?", resistance}}},
        {"aperture measuring frequency",
         Do([&] { d.SetAperture(1); }),
         {{"CONF?", frequency}, "SENS:FREQ:APER MAX"}},
        {"aperture .1 measuring period",
         Do([&] { d.SetAperture(2); }),
         {{"CONF?", period}, "SENS:PER:APER .1"}},
        {"aperture minimum",
         Do([&] { d.SetAperture(0); }),
         {{"CONF?", frequency}, "SENS:FREQ:APER MIN"}},
        {"aperture 3", Do([&] { d.SetAperture(3); }), {{"CONF?", frequency}}},
        {"aperture read period",
         Get([&] { return d.GetAperture(); }),
         {{"CONF?", period}, {"SENS:PER:APER?", "MIN"}},
         0.0},
        {"aperture read otherwise",
         Get([&] { return d.GetAperture(); }),
         {{"CONF?", resistance}, {"SENS:FREQ:APER?", "+1.0E-01"}},
         2.0},
        {"integration 10 measuring resistance",
         Do([&] { d.SetNplc(5); }),
         {{"CONF?", resistance}, "SENS:RES:NPLC 10"}},
        {"integration 10 measuring frequency",
         Do([&] { d.SetNplc(5); }),
         {{"CONF?", frequency}, "SENS:VOLT:DC:NPLC 10"}},
        {"integration minimum, AC volts",
         Do([&] { d.SetNplc(0); }),
         {{"CONF?", "\"VOLT:AC +1,+1\""}, "SENS:VOLT:AC:NPLC MIN"}},
        {"integration maximum, DC current",
         Do([&] { d.SetNplc(1); }),
         {{"CONF?", "\"CURR +1,+1\""}, "SENS:CURR:DC:NPLC MAX"}},
        {"integration, AC current",
         Do([&] { d.SetNplc(2); }),
         {{"CONF?", "\"CURR:AC +1,+1\""}, "SENS:CURR:AC:NPLC 10"}},
        {"integration, four-wire",
         Do([&] { d.SetNplc(2); }),
         {{"CONF?", "\"FRES +1,+1\""}, "SENS:FRES:NPLC 10"}},
        {"integration, diode",
         Do([&] { d.SetNplc(0); }),
         {{"CONF?", "\"DIOD\""}, "SENS:VOLT:DC:NPLC MIN"}},
        {"integration read",
         Get([&] { return d.GetNplc(); }),
         {{"CONF?", resistance}, {"SENS:RES:NPLC?", "MAX"}},
         1.0},
        {"integration read a number",
         Get([&] { return d.GetNplc(); }),
         {{"CONF?", "\"VOLT:RAT +1,+1\""}, {"SENS:VOLT:DC:NPLC?", "+1.0E+01"}},
         2.0},
        {"one channel", Get([&] { return d.GetChannelCount(); }), {}, 1.0},
    };
    instrument->OnPattern("(TRIG:SOUR|INP:IMP:AUTO|SENS:ZERO:AUTO|SENS:DET:BAND|SENS:.*APER|"
                          "SENS:.*NPLC) .*",
                          {});
    bench.Run(cases);
}

// An operation of two exchanges keeps the session: another thread's line waits until both
// are done.
TEST_F(Hp34401Test, TwoExchangesOfOneOperationAreOneLockedStep)
{
    instrument->On("CONF?", "\"FREQ +1.000000E+01,+3.000000E-06\"");
    instrument->On("SENS:FREQ:APER?", "MAX");
    instrument->On("SENS:VOLT:DC:NPLC?", "MIN");
    instrument->OnPattern("SENS:.* .*", {});
    instrument->On("*CLS");
    const struct
    {
        const char* name;
        std::function<void()> call;
        const char* second;
    } cases[] = {
        {"set aperture", [&] { dmm.SetAperture(0); }, "SENS:FREQ:APER MIN"},
        {"get aperture", [&] { dmm.GetAperture(); }, "SENS:FREQ:APER?"},
        {"set integration time", [&] { dmm.SetNplc(1); }, "SENS:VOLT:DC:NPLC MAX"},
        {"get integration time", [&] { dmm.GetNplc(); }, "SENS:VOLT:DC:NPLC?"},
    };
    auto& server = instrument->Transport();
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(dmm));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check.Mark();
        server.WithholdReplies(true);
        std::thread first(c.call);
        // Not ASSERT: the thread must still be joined.
        EXPECT_TRUE(server.WaitForText("line CONF?", 10000));
        std::atomic<bool> other{false};
        std::thread second([&] {
            other = true;
            dmm.Send("*CLS");
        });
        while (!other)
            std::this_thread::yield();
        server.WithholdReplies(false);
        server.ReleaseWithheld();
        first.join();
        second.join();
        EXPECT_TRUE(check.Received({"CONF?", c.second, "*CLS"}));
        server.ClearLog();
    }
}

TEST_F(Hp34401Test, AClosedSessionSendsNothingAndAnswersTheFallbacks)
{
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(dmm));
    dmm.Close();
    EXPECT_EQ("0||", Show(dmm.GetConfiguration()));
    EXPECT_EQ(2, dmm.GetAperture());
    EXPECT_EQ(2, dmm.GetNplc());
    EXPECT_EQ(2, dmm.GetDetectorBandwidth());
    EXPECT_EQ(1, dmm.GetTriggerSource());
    EXPECT_FALSE(dmm.GetAutoImpedance());
    EXPECT_FALSE(dmm.GetAutoZero());
    EXPECT_EQ("", dmm.GetScreenImage());
    dmm.SetConfiguration({5, "1000", "0.001"});
    dmm.SetAperture(1);
    dmm.SetNplc(1);
    dmm.SetTriggerSource(0);
    dmm.Initiate();
    EXPECT_FALSE(dmm.reading.IsArmed());
    EXPECT_TRUE(check.Received({}));
}

TEST_F(Hp34401Test, TheScreenImageIsTheBlockCutToItsLength)
{
    // A BMP-like payload with line feeds and NULs inside.
    std::string bmp = "BM" + std::string("\n\0\r\n", 4);
    while (bmp.size() < 100)
        bmp += static_cast<char>('a' + bmp.size() % 26);
    const struct
    {
        const char* name;
        std::string reply;
        std::string image;
        const char* error; // start of the reason; "" for a whole block
        int timeoutMs;     // a short block waits it out
    } cases[] = {
        {"definite length, terminator after it", "#3100" + bmp + "\n", bmp, "", 5000},
        {"more after the block", "#3010" + bmp.substr(0, 10) + "tail\n", bmp.substr(0, 10), "",
         5000},
        {"indefinite length", "#0" + bmp + "\n", bmp, "", 5000},
        {"short block", "#3100" + bmp.substr(0, 10) + "\n", "", "Block is short", 1000},
        {"no header", bmp + "\n", "", "Reply is not a block", 5000},
        {"header cut short", "#9\n", "", "Block header", 5000},
        // A header is not believed past what a screen image may hold.
        {"a header announcing a gigabyte", "#9999999999" + bmp + "\n", "", "Block too long", 5000},
    };
    instrument->On(":HCOP:SDUM:DATA:FORM BMP");
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(dmm));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instrument->On(":HCOPy:SDUMp:DATA?", Reply::Raw(c.reply));
        dmm.SetTimeout(c.timeoutMs);
        EXPECT_EQ(c.image, dmm.GetScreenImage());
        EXPECT_EQ(0u, dmm.GetScreenImageError().rfind(c.error, 0)) << dmm.GetScreenImageError();
        EXPECT_EQ(c.image.empty(), !dmm.GetScreenImageError().empty());
        EXPECT_TRUE(check.Received({":HCOP:SDUM:DATA:FORM BMP", ":HCOPy:SDUMp:DATA?"}));
    }

    // The 34401A has no screen image: nothing is asked.
    Vyr::Hp34401 plain;
    Point(plain, *instrument, "34401A");
    plain.Open();
    ASSERT_TRUE(plain.IsOpen());
    EXPECT_EQ("", plain.GetScreenImage());
    EXPECT_EQ(1, plain.GetChannelCount());
    EXPECT_TRUE(check.Received({}));
}

} // namespace

} // namespace test_hp34401
