// The N9010A command set, line by line against the scripted instrument, for the N9010A
// driver and for the N9320B driver that speaks the same commands (the shared rows with its
// texts, its own rows, the interface's defaults, which both drivers keep); the trace
// parser and the number formats.
#include "SpectrumCommands.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <cmath>
#include <limits>

namespace test_hp9010 {

using namespace SpectrumTest;
using TestSupport::Do;
using TestSupport::DriverBench;
using TestSupport::DriverRow;
using TestSupport::Get;

namespace {

using D = Vyr::HP9010;

/// The N9010A command set's own rows, beside the shared ones (SpectrumCommands.h); the
/// N9320B driver runs them too.
const std::vector<DriverRow<D>>& OwnRows()
{
    static const std::vector<DriverRow<D>> rows = {
        {"attenuation read switches auto off first",
         Get([](D& d) { return d.GetAttenuation(); }),
         {{":SENSe:POWer:RF:ATTenuation:AUTO OFF"}, {":SENSe:POWer:RF:ATTenuation?", "20"}},
         20.0},
        {"preamp on", Do([](D& d) { d.SetPreamp(true); }), {{":SENSe:POWer:RF:GAIN:STATe ON"}}},
        {"preamp off", Do([](D& d) { d.SetPreamp(false); }), {{":SENSe:POWer:RF:GAIN:STATe OFF"}}},
        {"preamp read 1",
         Get([](D& d) { return d.GetPreamp(); }),
         {{":SENSe:POWer:RF:GAIN:STATe?", "1"}},
         1.0},
        {"preamp read 0",
         Get([](D& d) { return d.GetPreamp(); }),
         {{":SENSe:POWer:RF:GAIN:STATe?", "0"}},
         0.0},
        {"averaging off sends the count too",
         Do([](D& d) { d.SetAveraging(0); }),
         {{":SENSe:AVERage:STATe OFF"}, {":SENSe:AVERage:COUNt 0"}}},
        {"averaging 16",
         Do([](D& d) { d.SetAveraging(16); }),
         {{":SENSe:AVERage:STATe ON"}, {":SENSe:AVERage:COUNt 16"}}},
        {"averaging -3",
         Do([](D& d) { d.SetAveraging(-3); }),
         {{":SENSe:AVERage:STATe ON"}, {":SENSe:AVERage:COUNt -3"}}},
        {"average count",
         Get([](D& d) { return d.GetAverageCount(); }),
         {{":SENSe:AVERage:COUNt?", "16"}},
         16.0},
        {"sweep time 250 ms",
         Do([](D& d) { d.SetSweepTime(250); }),
         {{":SENSe:SWEep:TIME:AUTO OFF"}, {":SENSe:SWEep:TIME 0.25"}}},
        {"sweep time read in ms",
         Get([](D& d) { return d.GetSweepTime(); }),
         {{":SENSe:SWEep:TIME?", "0.025"}},
         25.0},
        {"log scale",
         Do([](D& d) { d.SetLogScale(true); }),
         {{":DISPlay:WINDow:TRACe:Y:SPACing LOG"}}},
        {"linear scale",
         Do([](D& d) { d.SetLogScale(false); }),
         {{":DISPlay:WINDow:TRACe:Y:SPACing LIN"}}},
        {"log in lower case between blanks",
         Get([](D& d) { return d.IsLogScale(); }),
         {{":DISPlay:WINDow:TRACe:Y:SPACing?", " log \n"}},
         1.0},
        {"linear read",
         Get([](D& d) { return d.IsLogScale(); }),
         {{":DISPlay:WINDow:TRACe:Y:SPACing?", "LIN"}},
         0.0},
        {"trace index 2 reads the instrument's trace 3",
         Get([](D& d) { return d.ReadTrace(2).size(); }),
         {{":TRACe? TRACE3", "-1.0E+01,-2.0E+01,-3.0E+01"}},
         3.0},
        {"trace index 0 reads trace 1",
         Get([](D& d) { return d.ReadTrace(0).at(1); }),
         {{":TRACe? TRACE1", "-1.0E+01,-2.5E+01"}},
         -25.0},
    };
    return rows;
}

template <class Driver> void RunCommandTable(const std::string& model, const CommandSet& commands)
{
    ScriptedInstrument sa;
    DriverBench<Driver> bench(sa, model);
    bench.AcceptCommands();
    bench.Run(CommandRows(commands));
    bench.Run(OwnRows());
    bench.Run(InterfaceDefaultRows());
}

TEST(SpectrumCommands, N9010ADriverSendsEachLineExactly)
{
    RunCommandTable<Vyr::HP9010>("N9010A", N9010ACommands());
}

TEST(SpectrumCommands, N9320BDriverSpeaksTheSameLinesWith461Points)
{
    RunCommandTable<Vyr::HP9320>("N9320B", N9320BCommands());
}

TEST(SpectrumCommands, AClosedSessionSendsNothingAndReadsZero)
{
    ScriptedInstrument sa;
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Vyr::HP9010>(sa, "N9010A");
    const std::uint64_t open = sa.Transport().LogPosition();
    driver->Close();
    ASSERT_TRUE(sa.Transport().WaitForDisconnect(open, 20000));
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
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* reply;
        std::vector<double> values;
    } cases[] = {
        {"1.5,-2.25, 3e2\n", {1.5, -2.25, 300}},
        {"1,,2", {1, 2}},                                 // an empty field gives no value
        {"1,abc,3", {1, NaN, 3}},                         // a token that is no number gives NaN
        {"\r\n\t :, ", {}},                               // only cuts
        {"", {}},                                         // an empty reply adds nothing
        {"-8.1E+01:-8.2E+01\t-8.3E+01", {-81, -82, -83}}, // every cut character counts
        {"+1.0E+01x,7", {10, 7}},                         // the numeric prefix of a token
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::vector<double> values = Vyr::SpectrumDriver::ParseTrace(c.reply);
        ASSERT_EQ(c.values.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (std::isnan(c.values[i]))
                EXPECT_TRUE(std::isnan(values[i])) << i << ": " << values[i];
            else
                EXPECT_EQ(c.values[i], values[i]) << i;
        }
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
