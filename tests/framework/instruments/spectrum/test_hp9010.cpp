// The N9010A command set, line by line against the scripted instrument, for the N9010A
// driver and for the N9320B driver that speaks the same commands; the trace parser; the
// interface's defaults, which both drivers keep.
#include "SpectrumTestSupport.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <cmath>
#include <limits>

namespace test_hp9010 {

using namespace SpectrumTest;
using TestSupport::Do;
using TestSupport::DriverBench;
using TestSupport::DriverCase;
using TestSupport::Get;

namespace {

std::vector<DriverCase> CommandCases(Vyr::HP9010& d, int tracePoints)
{
    const std::string start = ":SENSe:FREQuency:STARt";
    const std::string stop = ":SENSe:FREQuency:STOP";
    return {
        // Frequencies: "%g" form with every digit the double holds, six at least, and
        // two-digit exponents.
        {"start 1.5 GHz", Do([&] { d.SetStartFrequency(1.5e9); }), {{start + " 1.5e+09"}}},
        {"start 2/3 Hz",
         Do([&] { d.SetStartFrequency(2.0 / 3.0); }),
         {{start + " 0.6666666666666666"}}},
        {"start read",
         Get([&] { return d.GetStartFrequency(); }),
         {{start + "?", "+1.5E+09"}},
         1.5e9},
        {"stop 1 234 567 890 Hz",
         Do([&] { d.SetStopFrequency(1234567890.0); }),
         {{stop + " 1.23456789e+09"}}},
        {"stop read", Get([&] { return d.GetStopFrequency(); }), {{stop + "?", "3.0E+09"}}, 3e9},
        {"stop read, no number",
         Get([&] { return d.GetStopFrequency(); }),
         {{stop + "?", "OFF"}},
         0.0},
        {"centre 2.5 MHz",
         Do([&] { d.SetCenterFrequency(2.5e6); }),
         {{":SENSe:FREQuency:CENTer 2.5e+06"}}},
        {"centre read, its own spelling",
         Get([&] { return d.GetCenterFrequency(); }),
         {{":SENSe:FREQuency:CENter?", "2.5E+06"}},
         2.5e6},
        {"full span", Do([&] { d.SetFullSpan(); }), {{":SENSe:FREQuency:SPAN:FULL"}}},
        {"span 100 Hz", Do([&] { d.SetSpan(100); }), {{":SENSe:FREQuency:SPAN 100"}}},
        {"span read", Get([&] { return d.GetSpan(); }), {{":SENSe:FREQuency:SPAN?", "1E+06"}}, 1e6},
        {"attenuation auto",
         Do([&] { d.SetAttenuationAuto(); }),
         {{":SENSe:POWer:RF:ATTenuation:AUTO ON"}}},
        {"attenuation 10 dB",
         Do([&] { d.SetAttenuation(10); }),
         {{":SENSe:POWer:RF:ATTenuation 10"}}},
        {"attenuation read switches auto off first",
         Get([&] { return d.GetAttenuation(); }),
         {{":SENSe:POWer:RF:ATTenuation:AUTO OFF"}, {":SENSe:POWer:RF:ATTenuation?", "20"}},
         20.0},
        {"reference level",
         Do([&] { d.SetReferenceLevel(-20.5); }),
         {{":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel -20.5"}}},
        {"reference level read",
         Get([&] { return d.GetReferenceLevel(); }),
         {{":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel?", "-1.0E+01"}},
         -10.0},
        {"preamp on", Do([&] { d.SetPreamp(true); }), {{":SENSe:POWer:RF:GAIN:STATe ON"}}},
        {"preamp off", Do([&] { d.SetPreamp(false); }), {{":SENSe:POWer:RF:GAIN:STATe OFF"}}},
        {"preamp read 1",
         Get([&] { return double(d.GetPreamp()); }),
         {{":SENSe:POWer:RF:GAIN:STATe?", "1"}},
         1.0},
        {"preamp read 0",
         Get([&] { return double(d.GetPreamp()); }),
         {{":SENSe:POWer:RF:GAIN:STATe?", "0"}},
         0.0},
        {"resolution bandwidth auto",
         Do([&] { d.SetResolutionBandwidthAuto(); }),
         {{":SENSe:BANDwidth:RESolution:AUTO ON"}}},
        {"resolution bandwidth",
         Do([&] { d.SetResolutionBandwidth(0.001); }),
         {{":SENSe:BANDwidth:RESolution 0.001"}}},
        {"resolution bandwidth read",
         Get([&] { return d.GetResolutionBandwidth(); }),
         {{":SENSe:BANDwidth:RESolution?", "3.0E+03"}},
         3000.0},
        {"video bandwidth auto",
         Do([&] { d.SetVideoBandwidthAuto(); }),
         {{":SENSe:BANDwidth:VIDeo:AUTO ON"}}},
        {"video bandwidth",
         Do([&] { d.SetVideoBandwidth(3e3); }),
         {{":SENSe:BANDwidth:VIDeo 3000"}}},
        {"video bandwidth read",
         Get([&] { return d.GetVideoBandwidth(); }),
         {{":SENSe:BANDwidth:VIDeo?", "1E+02"}},
         100.0},
        {"averaging off sends the count too",
         Do([&] { d.SetAveraging(0); }),
         {{":SENSe:AVERage:STATe OFF"}, {":SENSe:AVERage:COUNt 0"}}},
        {"averaging 16",
         Do([&] { d.SetAveraging(16); }),
         {{":SENSe:AVERage:STATe ON"}, {":SENSe:AVERage:COUNt 16"}}},
        {"averaging -3",
         Do([&] { d.SetAveraging(-3); }),
         {{":SENSe:AVERage:STATe ON"}, {":SENSe:AVERage:COUNt -3"}}},
        {"average count",
         Get([&] { return double(d.GetAverageCount()); }),
         {{":SENSe:AVERage:COUNt?", "16"}},
         16.0},
        {"sweep time auto", Do([&] { d.SetSweepTimeAuto(); }), {{":SENSe:SWEep:TIME:AUTO ON"}}},
        {"sweep time 250 ms",
         Do([&] { d.SetSweepTime(250); }),
         {{":SENSe:SWEep:TIME:AUTO OFF"}, {":SENSe:SWEep:TIME 0.25"}}},
        {"sweep time read in ms",
         Get([&] { return d.GetSweepTime(); }),
         {{":SENSe:SWEep:TIME?", "0.025"}},
         25.0},
        {"power unit 1", Do([&] { d.SetPowerUnit(1); }), {{":UNIT:POW DBMV"}}},
        {"power unit 7", Do([&] { d.SetPowerUnit(7); }), {{":UNIT:POW DM"}}},
        {"power unit 8: no name", Do([&] { d.SetPowerUnit(8); }), {{":UNIT:POW "}}},
        {"power unit -1: no name", Do([&] { d.SetPowerUnit(-1); }), {{":UNIT:POW "}}},
        {"unit dbmv in blanks",
         Get([&] { return double(d.GetPowerUnit()); }),
         {{":UNIT:POW?", "  dbmv "}},
         1.0},
        {"unit DBMV is not DBM",
         Get([&] { return double(d.GetPowerUnit()); }),
         {{":UNIT:POW?", "DBMV"}},
         1.0},
        {"unit DM", Get([&] { return double(d.GetPowerUnit()); }), {{":UNIT:POW?", "DM"}}, 7.0},
        {"unit DB names none",
         Get([&] { return double(d.GetPowerUnit()); }),
         {{":UNIT:POW?", "DB"}},
         -1.0},
        {"unit empty", Get([&] { return double(d.GetPowerUnit()); }), {{":UNIT:POW?", ""}}, -1.0},
        {"continuous on", Do([&] { d.SetContinuous(true); }), {{":INITiate:CONTinuous ON"}}},
        {"single sweep", Do([&] { d.SetContinuous(false); }), {{":INITiate:CONTinuous OFF"}}},
        {"continuous read 1",
         Get([&] { return double(d.IsContinuous()); }),
         {{":INITiate:CONTinuous?", "1"}},
         1.0},
        {"continuous read 0",
         Get([&] { return double(d.IsContinuous()); }),
         {{":INITiate:CONTinuous?", "0"}},
         0.0},
        {"log scale", Do([&] { d.SetLogScale(true); }), {{":DISPlay:WINDow:TRACe:Y:SPACing LOG"}}},
        {"linear scale",
         Do([&] { d.SetLogScale(false); }),
         {{":DISPlay:WINDow:TRACe:Y:SPACing LIN"}}},
        {"log in lower case between blanks",
         Get([&] { return double(d.IsLogScale()); }),
         {{":DISPlay:WINDow:TRACe:Y:SPACing?", " log \n"}},
         1.0},
        {"linear read",
         Get([&] { return double(d.IsLogScale()); }),
         {{":DISPlay:WINDow:TRACe:Y:SPACing?", "LIN"}},
         0.0},
        // Trigger codes: 0 immediate, 1 external, 3 line (no form here), 4 video; 2 and
        // every other code immediate.
        {"trigger 0", Do([&] { d.SetTriggerSource(0); }), {{":TRIGger:SEQuence:SOURce IMM"}}},
        {"trigger 1", Do([&] { d.SetTriggerSource(1); }), {{":TRIGger:SEQuence:SOURce EXT"}}},
        {"trigger 2", Do([&] { d.SetTriggerSource(2); }), {{":TRIGger:SEQuence:SOURce IMM"}}},
        {"trigger 3", Do([&] { d.SetTriggerSource(3); }), {{":TRIGger:SEQuence:SOURce IMM"}}},
        {"trigger 4", Do([&] { d.SetTriggerSource(4); }), {{":TRIGger:SEQuence:SOURce VID"}}},
        {"trigger read EXT1",
         Get([&] { return double(d.GetTriggerSource()); }),
         {{":TRIGger:SEQuence:SOURce?", "EXT1"}},
         1.0},
        {"trigger read LINE",
         Get([&] { return double(d.GetTriggerSource()); }),
         {{":TRIGger:SEQuence:SOURce?", "LINE"}},
         0.0},
        {"trigger read VID",
         Get([&] { return double(d.GetTriggerSource()); }),
         {{":TRIGger:SEQuence:SOURce?", "VID"}},
         4.0},
        {"trigger read IMM",
         Get([&] { return double(d.GetTriggerSource()); }),
         {{":TRIGger:SEQuence:SOURce?", "IMM"}},
         0.0},
        {"trace index 2 reads the instrument's trace 3",
         Get([&] { return double(d.ReadTrace(2).size()); }),
         {{":TRACe? TRACE3", "-1.0E+01,-2.0E+01,-3.0E+01"}},
         3.0},
        {"trace index 0 reads trace 1",
         Get([&] { return d.ReadTrace(0).at(1); }),
         {{":TRACe? TRACE1", "-1.0E+01,-2.5E+01"}},
         -25.0},
        {"trace points", Get([&] { return double(d.GetTracePoints()); }), {}, double(tracePoints)},
        // The interface's defaults.
        {"scale per division sends nothing", Do([&] { d.SetScalePerDivision(5); })},
        {"scale per division reads 10", Get([&] { return d.GetScalePerDivision(); }), {}, 10.0},
        {"marker track sends nothing", Do([&] { d.SetMarkerTrack(1, true); })},
        {"marker track reads false", Get([&] { return double(d.IsMarkerTrack(1)); }), {}, 0.0},
        {"marker to peak sends nothing", Do([&] { d.MarkerToPeak(1); })},
        {"reference source sends nothing", Do([&] { d.SetReferenceSource(true); })},
        {"reference source reads internal",
         Get([&] { return double(d.GetReferenceSource()); }),
         {},
         0.0},
        {"screen image is empty", Get([&] { return double(d.GetScreenImage().size()); }), {}, 0.0},
    };
}

template <class Driver> void RunCommandTable(const std::string& model, int tracePoints)
{
    ScriptedInstrument sa;
    DriverBench<Driver> bench(sa, model);
    bench.AcceptCommands();
    bench.Run(CommandCases(bench.driver, tracePoints));
}

TEST(SpectrumCommands, N9010ADriverSendsEachLineExactly)
{
    RunCommandTable<Vyr::HP9010>("N9010A", 1001);
}

TEST(SpectrumCommands, N9320BDriverSpeaksTheSameLinesWith461Points)
{
    RunCommandTable<Vyr::HP9320>("N9320B", 461);
}

TEST(SpectrumCommands, AClosedSessionSendsNothingAndReadsZero)
{
    ScriptedInstrument sa;
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Vyr::HP9010>(sa, "N9010A");
    driver->Close();
    const std::uint64_t from = sa.Transport().LogPosition();
    driver->SetStartFrequency(1e9);
    driver->SetAveraging(4);
    EXPECT_EQ(0.0, driver->GetStartFrequency());
    EXPECT_EQ(0.0, driver->GetAttenuation());
    EXPECT_EQ(-1, driver->GetPowerUnit());
    EXPECT_FALSE(driver->IsContinuous());
    EXPECT_FALSE(driver->IsLogScale());
    EXPECT_EQ(0, driver->GetTriggerSource());
    EXPECT_TRUE(driver->ReadTrace(0).empty());
    for (const auto& e : sa.Transport().LogSince(from))
        EXPECT_NE(Vyr::Loopback::LogEntry::Kind::Line, e.kind) << e.text;
}

TEST(SpectrumCommands, TraceRepliesParseOneValuePerToken)
{
    const struct
    {
        const char* reply;
        std::vector<double> values;
    } cases[] = {
        {"1.5,-2.25, 3e2\n", {1.5, -2.25, 300}},
        {"1,,2", {1, 2}},                                 // an empty field gives no value
        {"1,abc,3", {1, 0, 3}},                           // a token that is no number gives 0.0
        {"\r\n\t :, ", {}},                               // only cuts
        {"", {}},                                         // an empty reply adds nothing
        {"-8.1E+01:-8.2E+01\t-8.3E+01", {-81, -82, -83}}, // every cut character counts
        {"+1.0E+01x,7", {10, 7}},                         // the numeric prefix of a token
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(c.values, Vyr::SpectrumDriver::ParseTrace(c.reply));
    }
}

// SCPI's marks in a trace are not points: 9.91E37 is not a number, +/-9.9E37 an overload.
TEST(SpectrumCommands, TraceMarksAreReadAsWhatTheyMean)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values =
        Vyr::SpectrumDriver::ParseTrace("-8.1E+01,9.91E+37,+9.90000000E+37,-9.9E37,-8.5E+01");
    ASSERT_EQ(5u, values.size());
    EXPECT_EQ(-81.0, values[0]);
    EXPECT_TRUE(std::isnan(values[1])) << values[1];
    EXPECT_EQ(inf, values[2]);
    EXPECT_EQ(-inf, values[3]);
    EXPECT_EQ(-85.0, values[4]);
}

// A frequency keeps every digit: "%g" with the fewest digits (six at least) that read
// back as the same double, so round values go out as other numbers do.
TEST(SpectrumCommands, FrequenciesGoOutWithEveryDigitTheyHold)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {1e9, "1e+09"},
        {1.5e9, "1.5e+09"},
        {2.5e6, "2.5e+06"},
        {100, "100"},
        {1234567890.0, "1.23456789e+09"},
        {1e9 + 2500.0, "1.0000025e+09"},
        {2.412345678e9, "2412345678"},
        {2.0 / 3.0, "0.6666666666666666"},
        {1e9 + 1e9 / 3.0, "1333333333.3333333"},
        {-20.5, "-20.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = Vyr::SpectrumDriver::FrequencyNumber(c.value);
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.value, std::stod(text));
    }
}

TEST(SpectrumCommands, NumbersGoOutInTheCommandFormat)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{1.5e9, "1.5e+09"}, {2.5e6, "2.5e+06"},     {100, "100"},
                 {0.001, "0.001"},   {1e-5, "1e-05"},        {1234567890.0, "1.23457e+09"},
                 {-20.5, "-20.5"},   {2.0 / 3.0, "0.666667"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Vyr::SpectrumDriver::CommandNumber(c.value)) << c.value;
}

} // namespace

} // namespace test_hp9010
