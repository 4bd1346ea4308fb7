// The 34401A and 3446xA multimeter drivers against the scripted instrument: the configure
// line and its refused texts, the configuration read back (diode mode included), the
// settings of one or two exchanges, the closed-session answers and the screen image.
#include "MeasurementTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/Hp34401.h"

#include <functional>
#include <thread>

using namespace MeasurementTest;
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
    void SetUp() override
    {
        instrument = StartInstrument("34465A");
        instrument->OnPattern("CONF:.*", {});
        Point(dmm, *instrument, "34465A");
        dmm.Open();
        ASSERT_TRUE(dmm.IsOpen());
    }

    std::unique_ptr<ScriptedInstrument> instrument;
    Vyr::Hp3446x dmm; // the 34401A driver with the screen image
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
    const std::vector<Exchange<int>> cases = {
        {"trigger immediate", {}, [&] { return d.SetTriggerSource(0), 0; }, {"TRIG:SOUR IMM"}, 0},
        {"trigger external", {}, [&] { return d.SetTriggerSource(1), 0; }, {"TRIG:SOUR EXT"}, 0},
        {"trigger bus", {}, [&] { return d.SetTriggerSource(2), 0; }, {"TRIG:SOUR BUS"}, 0},
        {"trigger 3 sends nothing", {}, [&] { return d.SetTriggerSource(3), 0; }, {}, 0},
        {"trigger read BUS",
         {{"TRIG:SOUR?", "BUS"}},
         [&] { return d.GetTriggerSource(); },
         {"TRIG:SOUR?"},
         2},
        {"trigger read IMM",
         {{"TRIG:SOUR?", "IMM"}},
         [&] { return d.GetTriggerSource(); },
         {"TRIG:SOUR?"},
         0},
        {"trigger read EXT",
         {{"TRIG:SOUR?", "EXT"}},
         [&] { return d.GetTriggerSource(); },
         {"TRIG:SOUR?"},
         1},
        {"auto impedance on",
         {},
         [&] { return d.SetAutoImpedance(true), 0; },
         {"INP:IMP:AUTO ON"},
         0},
        {"auto impedance off",
         {},
         [&] { return d.SetAutoImpedance(false), 0; },
         {"INP:IMP:AUTO OFF"},
         0},
        {"auto impedance read",
         {{"INP:IMP:AUTO?", "ON"}},
         [&] { return int(d.GetAutoImpedance()); },
         {"INP:IMP:AUTO?"},
         1},
        {"auto impedance read 0",
         {{"INP:IMP:AUTO?", "0"}},
         [&] { return int(d.GetAutoImpedance()); },
         {"INP:IMP:AUTO?"},
         0},
        {"auto zero on", {}, [&] { return d.SetAutoZero(true), 0; }, {"SENS:ZERO:AUTO ON"}, 0},
        {"auto zero off", {}, [&] { return d.SetAutoZero(false), 0; }, {"SENS:ZERO:AUTO OFF"}, 0},
        {"auto zero read",
         {{"SENS:ZERO:AUTO?", "ONCE"}},
         [&] { return int(d.GetAutoZero()); },
         {"SENS:ZERO:AUTO?"},
         1},
        {"bandwidth minimum",
         {},
         [&] { return d.SetDetectorBandwidth(0), 0; },
         {"SENS:DET:BAND MIN"},
         0},
        {"bandwidth maximum",
         {},
         [&] { return d.SetDetectorBandwidth(1), 0; },
         {"SENS:DET:BAND MAX"},
         0},
        {"bandwidth 20", {}, [&] { return d.SetDetectorBandwidth(2), 0; }, {"SENS:DET:BAND 20"}, 0},
        {"bandwidth 3 sends nothing", {}, [&] { return d.SetDetectorBandwidth(3), 0; }, {}, 0},
        {"bandwidth read MIN",
         {{"SENS:DET:BAND?", "MIN"}},
         [&] { return d.GetDetectorBandwidth(); },
         {"SENS:DET:BAND?"},
         0},
        {"bandwidth read MAX",
         {{"SENS:DET:BAND?", "MAX"}},
         [&] { return d.GetDetectorBandwidth(); },
         {"SENS:DET:BAND?"},
         1},
        {"bandwidth read a number",
         {{"SENS:DET:BAND?", "+2.00000000E+01"}},
         [&] { return d.GetDetectorBandwidth(); },
         {"SENS:DET:BAND?"},
         2},
        {"aperture measuring resistance",
         {{"CONF?", resistance}},
         [&] { return d.SetAperture(1), 0; },
         {"CONF?"},
         0},
        {"aperture measuring frequency",
         {{"CONF?", frequency}},
         [&] { return d.SetAperture(1), 0; },
         {"CONF?", "SENS:FREQ:APER MAX"},
         0},
        {"aperture .1 measuring period",
         {{"CONF?", period}},
         [&] { return d.SetAperture(2), 0; },
         {"CONF?", "SENS:PER:APER .1"},
         0},
        {"aperture minimum",
         {{"CONF?", frequency}},
         [&] { return d.SetAperture(0), 0; },
         {"CONF?", "SENS:FREQ:APER MIN"},
         0},
        {"aperture 3", {{"CONF?", frequency}}, [&] { return d.SetAperture(3), 0; }, {"CONF?"}, 0},
        {"aperture read period",
         {{"CONF?", period}, {"SENS:PER:APER?", "MIN"}},
         [&] { return d.GetAperture(); },
         {"CONF?", "SENS:PER:APER?"},
         0},
        {"aperture read otherwise",
         {{"CONF?", resistance}, {"SENS:FREQ:APER?", "+1.0E-01"}},
         [&] { return d.GetAperture(); },
         {"CONF?", "SENS:FREQ:APER?"},
         2},
        {"integration 10 measuring resistance",
         {{"CONF?", resistance}},
         [&] { return d.SetNplc(5), 0; },
         {"CONF?", "SENS:RES:NPLC 10"},
         0},
        {"integration 10 measuring frequency",
         {{"CONF?", frequency}},
         [&] { return d.SetNplc(5), 0; },
         {"CONF?", "SENS:VOLT:DC:NPLC 10"},
         0},
        {"integration minimum, AC volts",
         {{"CONF?", "\"VOLT:AC +1,+1\""}},
         [&] { return d.SetNplc(0), 0; },
         {"CONF?", "SENS:VOLT:AC:NPLC MIN"},
         0},
        {"integration maximum, DC current",
         {{"CONF?", "\"CURR +1,+1\""}},
         [&] { return d.SetNplc(1), 0; },
         {"CONF?", "SENS:CURR:DC:NPLC MAX"},
         0},
        {"integration, AC current",
         {{"CONF?", "\"CURR:AC +1,+1\""}},
         [&] { return d.SetNplc(2), 0; },
         {"CONF?", "SENS:CURR:AC:NPLC 10"},
         0},
        {"integration, four-wire",
         {{"CONF?", "\"FRES +1,+1\""}},
         [&] { return d.SetNplc(2), 0; },
         {"CONF?", "SENS:FRES:NPLC 10"},
         0},
        {"integration, diode",
         {{"CONF?", "\"DIOD\""}},
         [&] { return d.SetNplc(0), 0; },
         {"CONF?", "SENS:VOLT:DC:NPLC MIN"},
         0},
        {"integration read",
         {{"CONF?", resistance}, {"SENS:RES:NPLC?", "MAX"}},
         [&] { return d.GetNplc(); },
         {"CONF?", "SENS:RES:NPLC?"},
         1},
        {"integration read a number",
         {{"CONF?", "\"VOLT:RAT +1,+1\""}, {"SENS:VOLT:DC:NPLC?", "+1.0E+01"}},
         [&] { return d.GetNplc(); },
         {"CONF?", "SENS:VOLT:DC:NPLC?"},
         2},
        {"one channel", {}, [&] { return d.GetChannelCount(); }, {}, 1},
    };
    instrument->OnPattern("(TRIG:SOUR|INP:IMP:AUTO|SENS:ZERO:AUTO|SENS:DET:BAND|SENS:.*APER|"
                          "SENS:.*NPLC) .*",
                          {});
    RunExchanges(*instrument, dmm, cases);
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
    } cases[] = {
        {"definite length, terminator after it", "#3100" + bmp + "\n", bmp, ""},
        {"more after the block", "#3010" + bmp.substr(0, 10) + "tail\n", bmp.substr(0, 10), ""},
        {"indefinite length", "#0" + bmp + "\n", bmp, ""},
        {"short block", "#3100" + bmp.substr(0, 10) + "\n", "", "Block is short"},
        {"no header", bmp + "\n", "", "Reply is not a block"},
        {"header cut short", "#9\n", "", "Block header"},
        // A header is not believed past what a screen image may hold.
        {"a header announcing a gigabyte", "#9999999999" + bmp + "\n", "", "Block too long"},
    };
    instrument->On(":HCOP:SDUM:DATA:FORM BMP");
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(dmm));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instrument->On(":HCOPy:SDUMp:DATA?", Reply::Raw(c.reply));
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
