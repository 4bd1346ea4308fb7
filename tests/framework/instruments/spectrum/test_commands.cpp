// The N9010A command set, line by line against the scripted instrument, for the N9010A
// driver and for the N9320B driver that speaks the same commands; the trace parser; the
// interface's defaults, which both drivers keep.
#include "SpectrumTestSupport.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace SpectrumTest;

namespace {

// One step of a scripted conversation: the line the driver must send and what the instrument
// answers. A row can list its steps in sending order, so a getter that first sends a command, such
// as the attenuation read, is written as two of these.
struct Exchange
{
    // Left implicit on purpose of the tables: a braced {"line"} becomes a command and {"line?",
    // "reply"} a query without naming the type. With the reply omitted the optional stays empty.
    Exchange(std::string line, std::optional<std::string> reply = std::nullopt)
        : line(std::move(line)), reply(std::move(reply))
    {
    }
    std::string line;
    // An empty optional and an empty string differ: the "unit empty" row scripts a reply that
    // arrives with no text, and that must read as -1, while a command gets no reply at all.
    std::optional<std::string> reply; // none: a command
};

// One row of the command table: a driver call, the exact lines it must cause and the number it
// must return. Setters and getters share this shape, so one loop can run them all.
struct Case
{
    const char* name;
    // Takes the HP9010 by reference even when the table runs on an HP9320. A method that differs
    // between the two, such as GetTracePoints, must therefore be found through the base reference.
    std::function<double(Vyr::HP9010&)> call;
    // Steps in the order they must be sent. An empty list is a claim of its own: the call must
    // send nothing, as the rows for the interface's defaults require.
    std::vector<Exchange> exchange;
    // Booleans and integer codes are widened to double for the comparison, so true is 1 and the
    // unit code -1 is -1.0.
    double result;
};

// Gives a setter's row its number. In "d.SetSpan(100), Done()" the comma runs the setter first,
// drops its void result and returns 0.0, which matches the 0 in the row's last column.
double Done()
{
    return 0.0;
}

// Builds the table for one driver. The trace point count is the only thing that varies between the
// two drivers; a difference in any other row would mean they no longer speak the same commands.
std::vector<Case> CommandCases(int tracePoints)
{
    using D = Vyr::HP9010;
    // The setter and the query of one setting share this stem: a blank and the number make the
    // command, a question mark makes the query. Stems are compared letter for letter, as the
    // centre read with its different capitals shows.
    const std::string start = ":SENSe:FREQuency:STARt";
    const std::string stop = ":SENSe:FREQuency:STOP";
    return {
        // Frequencies: "%g" form with every digit the double holds, six at least, and
        // two-digit exponents.
        {"start 1.5 GHz",
         [](D& d) { return d.SetStartFrequency(1.5e9), Done(); },
         {{start + " 1.5e+09"}},
         0},
        {"start 2/3 Hz",
         [](D& d) { return d.SetStartFrequency(2.0 / 3.0), Done(); },
         {{start + " 0.6666666666666666"}},
         0},
        {"start read",
         [](D& d) { return d.GetStartFrequency(); },
         {{start + "?", "+1.5E+09"}},
         1.5e9},
        {"stop 1 234 567 890 Hz",
         [](D& d) { return d.SetStopFrequency(1234567890.0), Done(); },
         {{stop + " 1.23456789e+09"}},
         0},
        {"stop read", [](D& d) { return d.GetStopFrequency(); }, {{stop + "?", "3.0E+09"}}, 3e9},
        {"stop read, no number",
         [](D& d) { return d.GetStopFrequency(); },
         {{stop + "?", "OFF"}},
         0.0},
        {"centre 2.5 MHz",
         [](D& d) { return d.SetCenterFrequency(2.5e6), Done(); },
         {{":SENSe:FREQuency:CENTer 2.5e+06"}},
         0},
        {"centre read, its own spelling",
         [](D& d) { return d.GetCenterFrequency(); },
         {{":SENSe:FREQuency:CENter?", "2.5E+06"}},
         2.5e6},
        {"full span",
         [](D& d) { return d.SetFullSpan(), Done(); },
         {{":SENSe:FREQuency:SPAN:FULL"}},
         0},
        {"span 100 Hz",
         [](D& d) { return d.SetSpan(100), Done(); },
         {{":SENSe:FREQuency:SPAN 100"}},
         0},
        {"span read", [](D& d) { return d.GetSpan(); }, {{":SENSe:FREQuency:SPAN?", "1E+06"}}, 1e6},
        {"attenuation auto",
         [](D& d) { return d.SetAttenuationAuto(), Done(); },
         {{":SENSe:POWer:RF:ATTenuation:AUTO ON"}},
         0},
        {"attenuation 10 dB",
         [](D& d) { return d.SetAttenuation(10), Done(); },
         {{":SENSe:POWer:RF:ATTenuation 10"}},
         0},
        {"attenuation read switches auto off first",
         [](D& d) { return d.GetAttenuation(); },
         {{":SENSe:POWer:RF:ATTenuation:AUTO OFF"}, {":SENSe:POWer:RF:ATTenuation?", "20"}},
         20},
        {"reference level",
         [](D& d) { return d.SetReferenceLevel(-20.5), Done(); },
         {{":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel -20.5"}},
         0},
        {"reference level read",
         [](D& d) { return d.GetReferenceLevel(); },
         {{":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel?", "-1.0E+01"}},
         -10},
        {"preamp on",
         [](D& d) { return d.SetPreamp(true), Done(); },
         {{":SENSe:POWer:RF:GAIN:STATe ON"}},
         0},
        {"preamp off",
         [](D& d) { return d.SetPreamp(false), Done(); },
         {{":SENSe:POWer:RF:GAIN:STATe OFF"}},
         0},
        {"preamp read 1",
         [](D& d) { return double(d.GetPreamp()); },
         {{":SENSe:POWer:RF:GAIN:STATe?", "1"}},
         1},
        {"preamp read 0",
         [](D& d) { return double(d.GetPreamp()); },
         {{":SENSe:POWer:RF:GAIN:STATe?", "0"}},
         0},
        {"resolution bandwidth auto",
         [](D& d) { return d.SetResolutionBandwidthAuto(), Done(); },
         {{":SENSe:BANDwidth:RESolution:AUTO ON"}},
         0},
        {"resolution bandwidth",
         [](D& d) { return d.SetResolutionBandwidth(0.001), Done(); },
         {{":SENSe:BANDwidth:RESolution 0.001"}},
         0},
        {"resolution bandwidth read",
         [](D& d) { return d.GetResolutionBandwidth(); },
         {{":SENSe:BANDwidth:RESolution?", "3.0E+03"}},
         3000},
        {"video bandwidth auto",
         [](D& d) { return d.SetVideoBandwidthAuto(), Done(); },
         {{":SENSe:BANDwidth:VIDeo:AUTO ON"}},
         0},
        {"video bandwidth",
         [](D& d) { return d.SetVideoBandwidth(3e3), Done(); },
         {{":SENSe:BANDwidth:VIDeo 3000"}},
         0},
        {"video bandwidth read",
         [](D& d) { return d.GetVideoBandwidth(); },
         {{":SENSe:BANDwidth:VIDeo?", "1E+02"}},
         100},
        {"averaging off sends the count too",
         [](D& d) { return d.SetAveraging(0), Done(); },
         {{":SENSe:AVERage:STATe OFF"}, {":SENSe:AVERage:COUNt 0"}},
         0},
        {"averaging 16",
         [](D& d) { return d.SetAveraging(16), Done(); },
         {{":SENSe:AVERage:STATe ON"}, {":SENSe:AVERage:COUNt 16"}},
         0},
        {"averaging -3",
         [](D& d) { return d.SetAveraging(-3), Done(); },
         {{":SENSe:AVERage:STATe ON"}, {":SENSe:AVERage:COUNt -3"}},
         0},
        {"average count",
         [](D& d) { return double(d.GetAverageCount()); },
         {{":SENSe:AVERage:COUNt?", "16"}},
         16},
        {"sweep time auto",
         [](D& d) { return d.SetSweepTimeAuto(), Done(); },
         {{":SENSe:SWEep:TIME:AUTO ON"}},
         0},
        {"sweep time 250 ms",
         [](D& d) { return d.SetSweepTime(250), Done(); },
         {{":SENSe:SWEep:TIME:AUTO OFF"}, {":SENSe:SWEep:TIME 0.25"}},
         0},
        {"sweep time read in ms",
         [](D& d) { return d.GetSweepTime(); },
         {{":SENSe:SWEep:TIME?", "0.025"}},
         25},
        {"power unit 1", [](D& d) { return d.SetPowerUnit(1), Done(); }, {{":UNIT:POW DBMV"}}, 0},
        {"power unit 7", [](D& d) { return d.SetPowerUnit(7), Done(); }, {{":UNIT:POW DM"}}, 0},
        {"power unit 8: no name",
         [](D& d) { return d.SetPowerUnit(8), Done(); },
         {{":UNIT:POW "}},
         0},
        {"power unit -1: no name",
         [](D& d) { return d.SetPowerUnit(-1), Done(); },
         {{":UNIT:POW "}},
         0},
        {"unit dbmv in blanks",
         [](D& d) { return double(d.GetPowerUnit()); },
         {{":UNIT:POW?", "  dbmv "}},
         1},
        {"unit DBMV is not DBM",
         [](D& d) { return double(d.GetPowerUnit()); },
         {{":UNIT:POW?", "DBMV"}},
         1},
        {"unit DM", [](D& d) { return double(d.GetPowerUnit()); }, {{":UNIT:POW?", "DM"}}, 7},
        {"unit DB names none",
         [](D& d) { return double(d.GetPowerUnit()); },
         {{":UNIT:POW?", "DB"}},
         -1},
        {"unit empty", [](D& d) { return double(d.GetPowerUnit()); }, {{":UNIT:POW?", ""}}, -1},
        {"continuous on",
         [](D& d) { return d.SetContinuous(true), Done(); },
         {{":INITiate:CONTinuous ON"}},
         0},
        {"single sweep",
         [](D& d) { return d.SetContinuous(false), Done(); },
         {{":INITiate:CONTinuous OFF"}},
         0},
        {"continuous read 1",
         [](D& d) { return double(d.IsContinuous()); },
         {{":INITiate:CONTinuous?", "1"}},
         1},
        {"continuous read 0",
         [](D& d) { return double(d.IsContinuous()); },
         {{":INITiate:CONTinuous?", "0"}},
         0},
        {"log scale",
         [](D& d) { return d.SetLogScale(true), Done(); },
         {{":DISPlay:WINDow:TRACe:Y:SPACing LOG"}},
         0},
        {"linear scale",
         [](D& d) { return d.SetLogScale(false), Done(); },
         {{":DISPlay:WINDow:TRACe:Y:SPACing LIN"}},
         0},
        {"log in lower case between blanks",
         [](D& d) { return double(d.IsLogScale()); },
         {{":DISPlay:WINDow:TRACe:Y:SPACing?", " log \n"}},
         1},
        {"linear read",
         [](D& d) { return double(d.IsLogScale()); },
         {{":DISPlay:WINDow:TRACe:Y:SPACing?", "LIN"}},
         0},
        // Trigger codes: 0 immediate, 1 external, 3 line (no form here), 4 video; 2 and
        // every other code immediate.
        {"trigger 0",
         [](D& d) { return d.SetTriggerSource(0), Done(); },
         {{":TRIGger:SEQuence:SOURce IMM"}},
         0},
        {"trigger 1",
         [](D& d) { return d.SetTriggerSource(1), Done(); },
         {{":TRIGger:SEQuence:SOURce EXT"}},
         0},
        {"trigger 2",
         [](D& d) { return d.SetTriggerSource(2), Done(); },
         {{":TRIGger:SEQuence:SOURce IMM"}},
         0},
        {"trigger 3",
         [](D& d) { return d.SetTriggerSource(3), Done(); },
         {{":TRIGger:SEQuence:SOURce IMM"}},
         0},
        {"trigger 4",
         [](D& d) { return d.SetTriggerSource(4), Done(); },
         {{":TRIGger:SEQuence:SOURce VID"}},
         0},
        {"trigger read EXT1",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{":TRIGger:SEQuence:SOURce?", "EXT1"}},
         1},
        {"trigger read LINE",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{":TRIGger:SEQuence:SOURce?", "LINE"}},
         0},
        {"trigger read VID",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{":TRIGger:SEQuence:SOURce?", "VID"}},
         4},
        {"trigger read IMM",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{":TRIGger:SEQuence:SOURce?", "IMM"}},
         0},
        {"trace index 2 reads the instrument's trace 3",
         [](D& d) { return double(d.ReadTrace(2).size()); },
         {{":TRACe? TRACE3", "-1.0E+01,-2.0E+01,-3.0E+01"}},
         3},
        {"trace index 0 reads trace 1",
         [](D& d) { return d.ReadTrace(0).at(1); },
         {{":TRACe? TRACE1", "-1.0E+01,-2.5E+01"}},
         -25},
        {"trace points", [](D& d) { return double(d.GetTracePoints()); }, {}, double(tracePoints)},
        // The interface's defaults.
        {"scale per division sends nothing",
         [](D& d) { return d.SetScalePerDivision(5), Done(); },
         {},
         0},
        {"scale per division reads 10", [](D& d) { return d.GetScalePerDivision(); }, {}, 10},
        {"marker track sends nothing",
         [](D& d) { return d.SetMarkerTrack(1, true), Done(); },
         {},
         0},
        {"marker track reads false", [](D& d) { return double(d.IsMarkerTrack(1)); }, {}, 0},
        {"marker to peak sends nothing", [](D& d) { return d.MarkerToPeak(1), Done(); }, {}, 0},
        {"reference source sends nothing",
         [](D& d) { return d.SetReferenceSource(true), Done(); },
         {},
         0},
        {"reference source reads internal",
         [](D& d) { return double(d.GetReferenceSource()); },
         {},
         0},
        {"screen image is empty", [](D& d) { return double(d.GetScreenImage().size()); }, {}, 0},
    };
}

// Runs the whole table over one open session. The rows share the driver and the instrument, so a
// row must not count on the state of a fresh session, and each one scripts the answers it needs
// itself.
template <class Driver> void RunCommandTable(const std::string& model, int tracePoints)
{
    ScriptedInstrument sa;
    // ASSERT leaves this function at once, since opening a driver on an instrument that does not
    // listen would only make every row fail with a misleading message.
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Driver>(sa, model);
    ASSERT_TRUE(driver->IsOpen());
    // The check gets a way to send a query through the same driver, which lets it synchronise with
    // the instrument before it compares lines. The lambda refers to the driver, so the check is
    // declared after it and destroyed before it.
    TestSupport::ExchangeCheck check(sa, [&](const std::string& q) { return driver->Query(q); });
    for (const Case& c : CommandCases(tracePoints)) {
        // Puts the row's name into any failure message below; the loop would otherwise report the
        // same source position for all rows.
        SCOPED_TRACE(c.name);
        Lines lines;
        for (const Exchange& e : c.exchange) {
            // Scripting happens row by row because the same query comes back with other replies:
            // ":UNIT:POW?" answers "  dbmv ", "DBMV", "DM", "DB" and "" in turn. Loading the table
            // up front would leave those rows competing for one line.
            sa.On(e.line, e.reply ? Answers(*e.reply) : Answers());
            lines.push_back(e.line);
        }
        // Set after the script is loaded and right before the call, so that only this row's lines
        // are compared and not those of opening or of earlier rows.
        check.Mark();
        // Compares with a tolerance of a few units in the last place, which leaves room for unit
        // conversion, as when a reply of 0.025 s is returned as 25 ms.
        EXPECT_DOUBLE_EQ(c.result, c.call(*driver));
        // Compares the lines as a list, so order matters: a sweep time of 250 ms must send "AUTO
        // OFF" before "TIME 0.25".
        EXPECT_TRUE(check.Received(lines));
    }
}

// Runs the table on the HP9010 driver, whose traces have 1001 points.
TEST(SpectrumCommands, N9010ADriverSendsEachLineExactly)
{
    RunCommandTable<Vyr::HP9010>("N9010A", 1001);
}

// Runs the same table on the HP9320 driver. A line changed for one driver alone makes one of the
// two tests fail.
TEST(SpectrumCommands, N9320BDriverSpeaksTheSameLinesWith461Points)
{
    RunCommandTable<Vyr::HP9320>("N9320B", 461);
}

// Calls on a closed driver must neither throw nor reach the instrument; the getters fall back to
// fixed values. The instrument stays up throughout, so a line sent by mistake would show in its
// log.
TEST(SpectrumCommands, AClosedSessionSendsNothingAndReadsZero)
{
    ScriptedInstrument sa;
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Vyr::HP9010>(sa, "N9010A");
    driver->Close();
    // Taken after Close, which keeps the lines of opening and closing the session out of the
    // comparison below.
    const std::uint64_t from = sa.Transport().LogPosition();
    driver->SetStartFrequency(1e9);
    // Averaging normally sends two lines, the state and the count, so this also covers a setter
    // with more than one step.
    driver->SetAveraging(4);
    EXPECT_EQ(0.0, driver->GetStartFrequency());
    EXPECT_EQ(0.0, driver->GetAttenuation());
    // The unit reads as -1 and not 0, the same value the table expects for a reply that names no
    // unit.
    EXPECT_EQ(-1, driver->GetPowerUnit());
    EXPECT_FALSE(driver->IsContinuous());
    EXPECT_FALSE(driver->IsLogScale());
    EXPECT_EQ(0, driver->GetTriggerSource());
    EXPECT_TRUE(driver->ReadTrace(0).empty());
    // Only entries of kind Line count as traffic here. The log also records events such as a
    // disconnect, and those may still arrive after the position was taken.
    for (const auto& e : sa.Transport().LogSince(from))
        EXPECT_NE(Vyr::Loopback::LogEntry::Kind::Line, e.kind) << e.text;
}

// ParseTrace is called without a driver or an instrument. It cuts the text at commas, colons,
// blanks, tabs, CR and LF, and runs of these give no empty values. A token that is not a number
// still yields 0.0, so the points after it keep their place.
TEST(SpectrumCommands, TraceRepliesParseOneValuePerToken)
{
    const struct
    {
        const char* reply;
        // The expected vector fixes the count as well as the numbers: "1,,2" must give two values,
        // "1,abc,3" three.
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
        // Exact comparison of doubles is fine here, since each expected value is the nearest
        // double to the same decimal number.
        EXPECT_EQ(c.values, Vyr::SpectrumDriver::ParseTrace(c.reply));
    }
}

// SCPI's marks in a trace are not points: 9.91E37 is not a number, +/-9.9E37 an overload.
TEST(SpectrumCommands, TraceMarksAreReadAsWhatTheyMean)
{
    const double inf = std::numeric_limits<double>::infinity();
    // One ordinary value stands at each end, so a mark that was dropped or that stopped the parse
    // would shift or lose the -85. The overload is spelled once as +9.90000000E+37 and once as
    // -9.9E37, so recognition cannot rest on one spelling.
    const std::vector<double> values =
        Vyr::SpectrumDriver::ParseTrace("-8.1E+01,9.91E+37,+9.90000000E+37,-9.9E37,-8.5E+01");
    // ASSERT, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(5u, values.size());
    EXPECT_EQ(-81.0, values[0]);
    // NaN is unequal to everything, itself included, so an equality check could never pass here.
    EXPECT_TRUE(std::isnan(values[1])) << values[1];
    EXPECT_EQ(inf, values[2]);
    EXPECT_EQ(-inf, values[3]);
    EXPECT_EQ(-85.0, values[4]);
}

// A frequency keeps every digit: "%g" with the fewest digits (six at least) that read
// back as the same double, so round values go out as other numbers do.
TEST(SpectrumCommands, FrequenciesGoOutWithEveryDigitTheyHold)
{
    // The number of digits needed also decides the form, since "%g" goes to an exponent once it
    // reaches the precision. 1234567890 needs nine digits, and its exponent 9 is not below 9, so
    // it becomes 1.23456789e+09. 2412345678 needs ten, 9 is below 10, and it stays in plain
    // digits.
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
        // Text and value are both checked: the text pins the form that goes on the wire, and the
        // second check proves that nothing was lost on the way.
        const std::string text = Vyr::SpectrumDriver::FrequencyNumber(c.value);
        EXPECT_EQ(c.text, text);
        // Exact equality is meant: the text has to read back as the same double, not merely a
        // close one.
        EXPECT_EQ(c.value, std::stod(text));
    }
}

// The general number format is plain "%g" with six digits, for settings other than frequencies.
// 1234567890 becomes 1.23457e+09, which reads back as 1234570000, 2110 too high; that is why
// frequencies have a format of their own.
TEST(SpectrumCommands, NumbersGoOutInTheCommandFormat)
{
    // 0.001 and 1e-5 lie on the two sides of the point where "%g" turns small numbers to exponent
    // form: exponents down to -4 stay in plain digits, -5 does not.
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
