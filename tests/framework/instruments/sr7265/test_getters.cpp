// Getters query their mnemonic and read the reply with the framework's rules: the value,
// or the default when the reply is missing, empty or does not parse, and then the driver's
// error output says which query gave no number.
#include "Sr7265TestSupport.h"
#include "support/FailedReads.h"

#include <thread>

namespace test_getters {

using Sr7265Test::InMode;
using Sr7265Test::Rows;
using Sr7265Test::ScriptedLia;
using TestSupport::Bytes;
using TestSupport::Get;
using TestSupport::NoReply;
using TestSupport::Raw;
using Vyr::SR7265;

namespace {

// Each getter queries its mnemonic once and reads the raw reply; floats are the float the
// getter returns.
const Rows replyRows = {
    // Integer and truth-value replies, auto base.
    {"current mode",
     Get([](auto& l) { return l.input.GetCurrentMode(); }),
     {{"IMODE", Raw("2\r\n")}},
     2.0},
    {"voltage mode hex",
     Get([](auto& l) { return l.input.GetVoltageMode(); }),
     {{"VMODE", Raw("0x3\r\n")}},
     3.0},
    {"coupling", Get([](auto& l) { return l.input.GetDcCoupling(); }), {{"CP", Raw("1\r\n")}}, 1.0},
    {"coupling unparsable",
     Get([](auto& l) { return l.input.GetDcCoupling(); }),
     {{"CP", Raw("?\r\n")}},
     0.0},
    {"ac gain with unit",
     Get([](auto& l) { return l.input.GetAcGain(); }),
     {{"ACGAIN", Raw("7 dB\r\n")}},
     7.0},
    {"slope dual",
     Get([](auto& l) { return l.filters.GetSlope(1); }),
     {{"SLOPE2", Raw("3\r\n")}},
     3.0,
     InMode(1)},
    {"time constant",
     Get([](auto& l) { return l.filters.GetTimeConstant(0); }),
     {{"TC1", Raw("29\r\n")}},
     29.0,
     InMode(2)},
    {"time constant outside table",
     Get([](auto& l) { return l.filters.GetTimeConstant(0); }),
     {{"TC", Raw("30\r\n")}},
     0.0},
    {"rear output",
     Get([](auto& l) { return l.output.GetRearOutput(0); }),
     {{"CH 1", Raw("8\r\n")}},
     8.0},
    {"equation value",
     Get([](auto& l) { return l.measurement.GetEquationValue(1); }),
     {{"EQU 2", Raw("-12\r\n")}},
     -12.0},
    {"digital bit",
     Get([](auto& l) { return l.auxOutputs.GetDigitalBit(2); }),
     {{"BYTE", Raw("5\r\n")}},
     1.0},
    {"digital bit clear",
     Get([](auto& l) { return l.auxOutputs.GetDigitalBit(1); }),
     {{"BYTE", Raw("5\r\n")}},
     0.0},
    {"mask bit",
     Get([](auto& l) { return l.status.GetMaskBit(4); }),
     {{"MSK", Raw("16\r\n")}},
     1.0},
    {"overload", Get([](auto& l) { return l.status.GetOverload(); }), {{"N", Raw("24\r\n")}}, 24.0},
    {"curve length",
     Get([](auto& l) { return l.curveBuffer.GetCurveLength(); }),
     {{"LEN", Raw("1000\r\n")}},
     1000.0},
    {"sweep", Get([](auto& l) { return l.oscillator.GetSweep(); }), {{"SWEEP", Raw("3\r\n")}}, 3.0},
    {"no reply",
     Get([](auto& l) { return l.auxInputs.GetAdc3Time(); }),
     {{"ADC3TIME", NoReply()}},
     0.0},
    {"reference source",
     Get([](auto& l) { return l.reference.GetReferenceSource(); }),
     {{"IE", Raw("2\r\n")}},
     2.0},
    {"virtual reference",
     Get([](auto& l) { return l.reference.GetVirtualReference(); }),
     {{"VRLOCK", Raw("1\r\n")}},
     1.0},
    {"synchronous filter",
     Get([](auto& l) { return l.filters.GetSynchronousFilter(); }),
     {{"SYNC", Raw("1\r\n")}},
     1.0},
    {"ex", Get([](auto& l) { return l.filters.GetEx(); }), {{"EX", Raw("3\r\n")}}, 3.0},
    {"fet", Get([](auto& l) { return l.input.GetFetDevice(); }), {{"FET", Raw("1\r\n")}}, 1.0},
    {"floating shield",
     Get([](auto& l) { return l.input.GetFloatingShield(); }),
     {{"FLOAT", Raw("1\r\n")}},
     1.0},
    {"operating mode",
     Get([](auto& l) { return l.input.GetOperatingMode(); }),
     {{"RANGE", Raw("1\r\n")}},
     1.0},
    {"auto ac gain",
     Get([](auto& l) { return l.input.GetAutoAcGain(); }),
     {{"AUTOMATIC", Raw("1\r\n")}},
     1.0},
    {"sample", Get([](auto& l) { return l.input.GetSample(); }), {{"SAMPLE", Raw("2\r\n")}}, 2.0},
    {"sample front panel",
     Get([](auto& l) { return l.frontPanel.QuerySample(); }),
     {{"SAMPLE", Raw("1\r\n")}},
     1.0},
    {"oscillator sync",
     Get([](auto& l) { return l.oscillator.GetOscillatorSync(); }),
     {{"SYNCOSC", Raw("1\r\n")}},
     1.0},
    {"adc trigger",
     Get([](auto& l) { return l.auxInputs.GetAdcTriggerMode(); }),
     {{"TADC", Raw("14\r\n")}},
     14.0},
    {"burst time",
     Get([](auto& l) { return l.auxInputs.GetBurstTimePerPoint(); }),
     {{"BURSTTPP", Raw("25\r\n")}},
     25.0},
    {"lights",
     Get([](auto& l) { return l.frontPanel.GetBacklight(); }),
     {{"LTS", Raw("1\r\n")}},
     1.0},
    {"remote",
     Get([](auto& l) { return l.frontPanel.GetRemoteMode(); }),
     {{"REMOTE", Raw("1\r\n")}},
     1.0},
    {"storage interval",
     Get([](auto& l) { return l.curveBuffer.GetStorageInterval(); }),
     {{"STR", Raw("10\r\n")}},
     10.0},
    {"event marker",
     Get([](auto& l) { return l.curveBuffer.GetEventMarker(); }),
     {{"EVENT", Raw("5\r\n")}},
     5.0},
    {"star", Get([](auto& l) { return l.measurement.GetStar(); }), {{"STAR", Raw("4\r\n")}}, 4.0},

    // The sensitivity index: setting - 1, and -1 for any reply without a table entry.
    {"sensitivity",
     Get([](auto& l) { return l.input.GetSensitivity(0); }),
     {{"SEN", Raw("27\r\n")}},
     26.0},
    {"sensitivity dual",
     Get([](auto& l) { return l.input.GetSensitivity(1); }),
     {{"SEN2", Raw("1\r\n")}},
     0.0,
     InMode(1)},
    {"sensitivity empty",
     Get([](auto& l) { return l.input.GetSensitivity(0); }),
     {{"SEN", Raw("\r\n")}},
     -1.0},
    {"sensitivity none",
     Get([](auto& l) { return l.input.GetSensitivity(0); }),
     {{"SEN", NoReply()}},
     -1.0},
    {"sensitivity zero",
     Get([](auto& l) { return l.input.GetSensitivity(0); }),
     {{"SEN", Raw("0\r\n")}},
     -1.0},
    {"sensitivity above",
     Get([](auto& l) { return l.input.GetSensitivity(0); }),
     {{"SEN", Raw("28\r\n")}},
     -1.0},
    {"sensitivity text",
     Get([](auto& l) { return l.input.GetSensitivity(0); }),
     {{"SEN", Raw("x\r\n")}},
     -1.0},

    // Floats: "." form as read; integer form divided by its factor.
    {"x float",
     Get([](auto& l) { return l.measurement.GetX(0, true); }),
     {{"X.", Raw("1.5E-03\r\n")}},
     1.5e-3f},
    {"x percent",
     Get([](auto& l) { return l.measurement.GetX(1, false); }),
     {{"X2", Raw("1234\r\n")}},
     12.34f,
     InMode(2)},
    {"y float dual",
     Get([](auto& l) { return l.measurement.GetY(0, true); }),
     {{"Y1.", Raw("-2E-6\r\n")}},
     -2e-6f,
     InMode(1)},
    {"magnitude",
     Get([](auto& l) { return l.measurement.GetMagnitude(0, false); }),
     {{"MAG", Raw("5000\r\n")}},
     50.0f},
    {"phase",
     Get([](auto& l) { return l.measurement.GetPhase(0, true); }),
     {{"PHA.", Raw("45.5\r\n")}},
     45.5f},
    {"ratio",
     Get([](auto& l) { return l.measurement.GetRatio(false); }),
     {{"RT", Raw("1500\r\n")}},
     1.5f},
    {"log ratio",
     Get([](auto& l) { return l.measurement.GetLogRatio(true); }),
     {{"LR.", Raw("0.25\r\n")}},
     0.25f},
    {"noise",
     Get([](auto& l) { return l.measurement.GetNoise(false); }),
     {{"NN", Raw("250\r\n")}},
     2.5f},
    {"noise density",
     Get([](auto& l) { return l.measurement.GetNoiseDensity(); }),
     {{"NHZ.", Raw("1E-8\r\n")}},
     1e-8f},
    {"bandwidth",
     Get([](auto& l) { return l.measurement.GetNoiseBandwidth(false); }),
     {{"ENBW", Raw("2500000\r\n")}},
     2.5f},
    {"bandwidth float",
     Get([](auto& l) { return l.measurement.GetNoiseBandwidth(true); }),
     {{"ENBW.", Raw("0.78\r\n")}},
     0.78f},
    {"reference phase dual",
     Get([](auto& l) { return l.reference.GetReferencePhase(1); }),
     {{"REFP2.", Raw("90.000\r\n")}},
     90.0f,
     InMode(2)},
    {"tc seconds single",
     Get([](auto& l) { return l.filters.GetTimeConstantSeconds(0); }),
     {{"TC.", Raw("0.1\r\n")}},
     0.1f},
    {"tc seconds dual",
     Get([](auto& l) { return l.filters.GetTimeConstantSeconds(0); }),
     {{"TC1.", Raw("0.1\r\n")}},
     0.1f,
     InMode(1)},
    {"frequency",
     Get([](auto& l) { return l.reference.GetReferenceFrequency(); }),
     {{"FRQ.", Raw("1000\r\n")}},
     1000.0f},
    {"dac",
     Get([](auto& l) { return l.auxOutputs.GetDac(1); }),
     {{"DAC. 2", Raw("2.5\r\n")}},
     2.5f},
    {"adc",
     Get([](auto& l) { return l.auxInputs.GetAdc(2); }),
     {{"ADC. 3", Raw("123\r\n")}},
     123.0f},
    {"amplitude exponent",
     Get([](auto& l) { return l.oscillator.GetOscillatorAmplitude(); }),
     {{"OA.", Raw("1e-005\r\n")}},
     1e-5f},
    {"frequency unparsable",
     Get([](auto& l) { return l.oscillator.GetOscillatorFrequency(); }),
     {{"OF.", Raw("abc\r\n")}},
     0.0f},
    {"amplitude sweep start",
     Get([](auto& l) { return l.oscillator.GetAmplitudeSweepStart(); }),
     {{"ASTART.", Raw("0.1\r\n")}},
     0.1f},
    {"amplitude sweep stop",
     Get([](auto& l) { return l.oscillator.GetAmplitudeSweepStop(); }),
     {{"ASTOP.", Raw("0.9\r\n")}},
     0.9f},
    {"amplitude sweep step",
     Get([](auto& l) { return l.oscillator.GetAmplitudeSweepStep(); }),
     {{"ASTEP.", Raw("0.2\r\n")}},
     0.2f},
    {"frequency sweep start",
     Get([](auto& l) { return l.oscillator.GetFrequencySweepStart(); }),
     {{"FSTART.", Raw("100\r\n")}},
     100.0f},
    {"frequency sweep stop",
     Get([](auto& l) { return l.oscillator.GetFrequencySweepStop(); }),
     {{"FSTOP.", Raw("2000\r\n")}},
     2000.0f},
    {"sweep rate",
     Get([](auto& l) { return l.oscillator.GetSweepRate(); }),
     {{"SRATE.", Raw("0.05\r\n")}},
     0.05f},
    {"sensitivity value",
     Get([](auto& l) { return l.input.GetSensitivityValue(); }),
     {{"SEN.", Raw("0.5\r\n")}},
     0.5f},
};

// Adds nothing to the scripted driver of its base; the name groups the tests. The framework builds
// a new fixture for each test, so a reference mode, a scripted answer or a closed session left by
// one test does not reach the next.
class Getters : public ScriptedLia
{
};

// Walks the reply table. Some rows reach their value by arithmetic: BYTE 5 is binary 101, so bit 2
// reads 1 and bit 1 reads 0, and MSK 16 has just bit 4 set. Integer forms differ in their factor:
// X2 1234 / 100 is 12.34, RT 1500 / 1000 is 1.5 and ENBW 2500000 / 1000000 is 2.5. TC 29 comes
// back as it is, while 30 falls outside the table and gives 0.
TEST_F(Getters, EachQueriesItsMnemonicAndReadsTheReply)
{
    // Mode 0 is the ground state of the rows that name no mode of their own, and it has to be
    // restored between rows. "time constant" runs in mode 2 and expects TC1; the row after it asks
    // for the same channel and expects plain TC, which it would not get if mode 2 were still in
    // force.
    bench.BeforeEach(InMode(0));
    bench.Run(replyRows);
}

// Every getter, and the setters that read first, on a garbled line, a bare line end and no
// reply: the getter's default, and an error that names the query. The failing query is the
// first the call makes; the lines after it get their replies.
class FailedReads : public ScriptedLia
{
protected:
    // Turns a list of reads into bench rows and runs them. An entry holds its name, the call, the
    // query expected to fail and, where needed, replies for the queries that follow it and the
    // value the call should give. Entries that leave the value out expect 0; the two setters pass
    // an empty one, as they return nothing to compare.
    void Run(const std::vector<TestSupport::FailedRead>& reads)
    {
        // The cases are handed this log and look into it while they run, so it is made before them
        // and has to stay in scope until bench.Run returns.
        TestSupport::ErrorLog errors(lia);
        // In mode 0 the mnemonics carry no channel digit, which is why the lists below name "X",
        // "SEN" and "REFP." for channel 0. In a dual mode the same calls would ask for "X1" or
        // "TC1." and the named query would never be the failing one.
        bench.BeforeEach(InMode(0));
        // The two texts here are the replies that arrive but hold no number, one with characters
        // in it and one with nothing before the line end.
        bench.Run(TestSupport::FailedReadCases(lia, bench.instrument, errors, reads,
                                               {{"garbled line", "#?x"}, {"bare line end", ""}}));
    }
    // Expected values are doubles, so a truth value is turned into 1.0 or 0.0 to be compared with
    // them; a flag whose read failed should then equal the default of 0.
    static double Flag(bool on) { return on ? 1.0 : 0.0; }
    // Lets the lambdas of the lists below write l, as the generic lambdas of the reply table do,
    // though they take no argument and reach the driver through the captured fixture. The base
    // class is constructed first, so the driver already exists when the reference is bound.
    SR7265& l = lia;
};

// Calls that return a pair or a struct are cut down to one number: the real part for XY., the
// imaginary part for MP, item a for the equation. The equation also scripts C1 1 and C2 1 with
// good replies, so DEFEQU 1 is the one query of the three without a number, and the error has to
// name that one.
TEST_F(FailedReads, ThePollsReadingsAndTheDisplaysOthers)
{
    Run({
        // The nine the window's poll reads.
        {"x", Get([&] { return l.measurement.GetX(0, false); }), "X"},
        {"y", Get([&] { return l.measurement.GetY(0, false); }), "Y"},
        {"bandwidth", Get([&] { return l.measurement.GetNoiseBandwidth(true); }), "ENBW."},
        {"noise density", Get([&] { return l.measurement.GetNoiseDensity(); }), "NHZ."},
        {"amplitude", Get([&] { return l.oscillator.GetOscillatorAmplitude(); }), "OA."},
        {"phase", Get([&] { return l.measurement.GetPhase(0, true); }), "PHA."},
        {"adc 1", Get([&] { return l.auxInputs.GetAdc(0); }), "ADC. 1"},
        {"frequency", Get([&] { return l.oscillator.GetOscillatorFrequency(); }), "OF."},
        {"reference frequency", Get([&] { return l.reference.GetReferenceFrequency(); }), "FRQ."},
        // The displays' other quantities.
        {"x float", Get([&] { return l.measurement.GetX(0, true); }), "X."},
        {"magnitude", Get([&] { return l.measurement.GetMagnitude(0, false); }), "MAG"},
        {"xy", Get([&] { return l.measurement.GetXY(0, true).real(); }), "XY."},
        {"mp", Get([&] { return l.measurement.GetMagnitudePhase(0, false).imag(); }), "MP"},
        {"ratio", Get([&] { return l.measurement.GetRatio(false); }), "RT"},
        {"log ratio", Get([&] { return l.measurement.GetLogRatio(true); }), "LR."},
        {"noise", Get([&] { return l.measurement.GetNoise(true); }), "NN."},
        {"equation value", Get([&] { return l.measurement.GetEquationValue(0); }), "EQU 1"},
        {"equation",
         Get([&] { return l.measurement.GetEquation(0).a; }),
         "DEFEQU 1",
         {{"C1 1", "5"}, {"C2 1", "6"}}},
        {"star", Get([&] { return l.measurement.GetStar(); }), "STAR"},
        {"asterisk", Get([&] { return l.measurement.ExchangeAsterisk(); }), "*"},
        {"sensitivity value", Get([&] { return l.input.GetSensitivityValue(); }), "SEN."},
    });
}

// Two entries show what happens when the mode query itself fails. The driver keeps the mode it
// had, here 0, and goes on: GetHarmonic then asks REFN and returns its 2, and GetFastMode asks
// FASTMAG and returns 1. Sensitivity is the entry with a default of -1, because 0 is a real index
// there: SEN 1 reads as 0.
TEST_F(FailedReads, TheStateTheWindowReads)
{
    Run({
        {"reference mode", Get([&] { return l.reference.GetReferenceMode(); }), "REFMODE"},
        {"reference source", Get([&] { return l.reference.GetReferenceSource(); }), "IE"},
        {"harmonic: its mode",
         Get([&] { return l.reference.GetHarmonic(0); }),
         "REFMODE",
         {{"REFN", "2"}},
         2.0},
        {"sync oscillator", Get([&] { return Flag(l.oscillator.GetOscillatorSync()); }), "SYNCOSC"},
        {"reference phase", Get([&] { return l.reference.GetReferencePhase(0); }), "REFP."},
        {"fet", Get([&] { return Flag(l.input.GetFetDevice()); }), "FET"},
        {"voltage mode", Get([&] { return l.input.GetVoltageMode(); }), "VMODE"},
        {"floating", Get([&] { return Flag(l.input.GetFloatingShield()); }), "FLOAT"},
        {"sensitivity", Get([&] { return l.input.GetSensitivity(0); }), "SEN", {}, -1.0},
        {"current mode", Get([&] { return l.input.GetCurrentMode(); }), "IMODE"},
        {"coupling", Get([&] { return Flag(l.input.GetDcCoupling()); }), "CP"},
        {"auto gain", Get([&] { return Flag(l.input.GetAutoAcGain()); }), "AUTOMATIC"},
        {"ac gain", Get([&] { return l.input.GetAcGain(); }), "ACGAIN"},
        {"line filter", Get([&] { return l.input.GetLineFilter().filter; }), "LF"},
        {"operating mode", Get([&] { return Flag(l.input.GetOperatingMode()); }), "RANGE"},
        {"slope", Get([&] { return l.filters.GetSlope(0); }), "SLOPE"},
        {"time constant", Get([&] { return l.filters.GetTimeConstant(0); }), "TC"},
        {"time constant seconds", Get([&] { return l.filters.GetTimeConstantSeconds(0); }), "TC."},
        {"synchronous filter", Get([&] { return Flag(l.filters.GetSynchronousFilter()); }), "SYNC"},
        {"fast mode: its mode",
         Get([&] { return Flag(l.output.GetFastMode()); }),
         "REFMODE",
         {{"FASTMAG", "1"}},
         1.0},
        {"x offset", Get([&] { return l.output.GetXOffset(0).percent; }), "XOF"},
        {"y offset", Get([&] { return Flag(l.output.GetYOffset(0).on); }), "YOF"},
        {"rear output", Get([&] { return l.output.GetRearOutput(1); }), "CH 2"},
        {"sweep start", Get([&] { return l.oscillator.GetFrequencySweepStart(); }), "FSTART."},
        {"sweep stop", Get([&] { return l.oscillator.GetFrequencySweepStop(); }), "FSTOP."},
        {"sweep step", Get([&] { return l.oscillator.GetFrequencySweepStep().step; }), "FSTEP."},
        {"amplitude start", Get([&] { return l.oscillator.GetAmplitudeSweepStart(); }), "ASTART."},
        {"amplitude stop", Get([&] { return l.oscillator.GetAmplitudeSweepStop(); }), "ASTOP."},
        {"amplitude step", Get([&] { return l.oscillator.GetAmplitudeSweepStep(); }), "ASTEP."},
        {"sweep rate", Get([&] { return l.oscillator.GetSweepRate(); }), "SRATE."},
        {"sweep", Get([&] { return l.oscillator.GetSweep(); }), "SWEEP"},
        {"virtual reference", Get([&] { return Flag(l.reference.GetVirtualReference()); }),
         "VRLOCK"},
        {"adc trigger", Get([&] { return l.auxInputs.GetAdcTriggerMode(); }), "TADC"},
        {"adc3 time", Get([&] { return l.auxInputs.GetAdc3Time(); }), "ADC3TIME"},
        {"dac", Get([&] { return l.auxOutputs.GetDac(3); }), "DAC. 4"},
        {"digital bit", Get([&] { return Flag(l.auxOutputs.GetDigitalBit(2)); }), "BYTE"},
        {"lights", Get([&] { return Flag(l.frontPanel.GetBacklight()); }), "LTS"},
    });
}

// SetDigitalBit and SetMaskBit change one bit of a value they first have to read. If a failed read
// counted as 0, setting bit 1 would write 2 and clear the other bits, so the call has to stop
// after the query. SAMPLE appears twice because two parts of the driver ask it, and both must
// report the failure.
TEST_F(FailedReads, TheRestOfTheCommandSet)
{
    Run({
        {"ex", Get([&] { return l.filters.GetEx(); }), "EX"},
        {"sample", Get([&] { return l.input.GetSample(); }), "SAMPLE"},
        {"front panel sample", Get([&] { return l.frontPanel.QuerySample(); }), "SAMPLE"},
        {"remote", Get([&] { return Flag(l.frontPanel.GetRemoteMode()); }), "REMOTE"},
        {"burst time", Get([&] { return l.auxInputs.GetBurstTimePerPoint(); }), "BURSTTPP"},
        {"overload", Get([&] { return l.status.GetOverload(); }), "N"},
        {"mask bit", Get([&] { return l.status.GetMaskBit(0); }), "MSK"},
        {"curve length", Get([&] { return l.curveBuffer.GetCurveLength(); }), "LEN"},
        {"storage interval", Get([&] { return l.curveBuffer.GetStorageInterval(); }), "STR"},
        {"event marker", Get([&] { return l.curveBuffer.GetEventMarker(); }), "EVENT"},
        {"curve status", Get([&] { return l.curveBuffer.GetCurveStatus().points; }), "M"},
        // A bit setter whose read gives no number writes nothing.
        {"set digital bit",
         TestSupport::Do([&] { l.auxOutputs.SetDigitalBit(1, true); }),
         "BYTE",
         {},
         {}},
        {"set mask bit", TestSupport::Do([&] { l.status.SetMaskBit(1, true); }), "MSK", {}, {}},
    });
}

// Goes through the replies that carry several values, first whole and then cut short. For a
// mnemonic checked both ways, the check for no error comes before the short reply is scripted, so
// an error raised by the short one cannot be mistaken for one raised by the whole one.
TEST_F(Getters, MultiValueRepliesSplitOnAnyDelimiterRun)
{
    TestSupport::ErrorLog errors(lia);
    // The last reply puts two commas and a space between the items and ends in a bare line feed.
    // The run has to count as one separator: were an empty item read between the commas, the
    // offset would be 0 instead of 2550 / 100 = 25.5.
    for (const char* reply : {"1,2550\r\n", "1 2550\r\n", "1:2550\r\n", "1,, 2550\n"}) {
        SCOPED_TRACE(reply);
        Answer("XOF", reply);
        const auto offset = lia.output.GetXOffset(0);
        EXPECT_TRUE(offset.on);
        EXPECT_FLOAT_EQ(25.5f, offset.percent);
    }
    Answer("YOF2", "0 -50\r\n");
    // Set directly, without a REFMODE query. With mode 2 in force channel 1 asks YOF2, and -50 /
    // 100 gives -0.5 with its sign kept.
    lia.referenceMode = 2;
    EXPECT_FALSE(lia.output.GetYOffset(1).on);
    EXPECT_FLOAT_EQ(-0.5f, lia.output.GetYOffset(1).percent);
    // Back to mode 0, because the answers scripted further down are for mnemonics without a digit,
    // such as XOF, XY and MP. for channel 0.
    lia.referenceMode = 0;

    EXPECT_TRUE(errors.None("XOF"));
    EXPECT_TRUE(errors.None("YOF2"));

    // A reply cut short: the items it lacks read 0, and it is said.
    Answer("XOF", "1\r\n");
    // The item that did arrive is still used: on is true from the 1, and just the percentage falls
    // back to 0. A caller therefore cannot tell a short reply from a real offset of 0 by the value
    // alone; the error output makes the difference.
    EXPECT_TRUE(lia.output.GetXOffset(0).on);
    EXPECT_EQ(0.0f, lia.output.GetXOffset(0).percent);
    EXPECT_TRUE(errors.Named("XOF"));

    Answer("LF", "3,1\r\n");
    EXPECT_EQ(3, lia.input.GetLineFilter().filter);
    EXPECT_TRUE(lia.input.GetLineFilter().fiftyHz);
    EXPECT_TRUE(errors.None("LF"));
    // The filter number is present and the second item is not, so fiftyHz reads false, the same as
    // a reply of "2,0" would give, but with an error that names LF.
    Answer("LF", "2\r\n");
    EXPECT_FALSE(lia.input.GetLineFilter().fiftyHz);
    EXPECT_TRUE(errors.Named("LF"));

    // The step is in floating form and is taken as read, while the law beside it is an integer.
    // When the second item is absent the law reads 0.
    Answer("FSTEP.", "10.5,2\r\n");
    EXPECT_FLOAT_EQ(10.5f, lia.oscillator.GetFrequencySweepStep().step);
    EXPECT_EQ(2, lia.oscillator.GetFrequencySweepStep().law);
    EXPECT_TRUE(errors.None("FSTEP."));
    Answer("FSTEP.", "10.5\r\n");
    EXPECT_EQ(0, lia.oscillator.GetFrequencySweepStep().law);
    EXPECT_TRUE(errors.Named("FSTEP."));

    // In the integer form both parts are divided by 100, so 1234 and -567 become 12.34 and -5.67.
    // In the "." form below, the phase of 45 is taken as it stands.
    Answer("XY", "1234,-567\r\n");
    const auto xy = lia.measurement.GetXY(0, false);
    EXPECT_FLOAT_EQ(12.34f, xy.real());
    EXPECT_FLOAT_EQ(-5.67f, xy.imag());
    Answer("MP.", "1E-3,45\r\n");
    EXPECT_FLOAT_EQ(45.0f, lia.measurement.GetMagnitudePhase(0, true).imag());

    // The four items fill acquisitionStatus, sweeps, statusByte and points in that order. The
    // values put 1 and 1000 in places that would show a swapped pair of fields. With "1,2" the
    // last two items are absent, so points reads 0 and the error names M.
    Answer("M", "0,1,0,1000\r\n");
    const auto st = lia.curveBuffer.GetCurveStatus();
    EXPECT_EQ(0, st.acquisitionStatus);
    EXPECT_EQ(1, st.sweeps);
    EXPECT_EQ(0, st.statusByte);
    EXPECT_EQ(1000, st.points);
    EXPECT_TRUE(errors.None("M"));
    Answer("M", "1,2\r\n");
    EXPECT_EQ(0, lia.curveBuffer.GetCurveStatus().points);
    EXPECT_TRUE(errors.Named("M"));
}

// The failed-read counts the window compares around its reads: a reply without a number
// is unanswered, a time-out silent as well; another thread's failures and a closed
// session's reads do not count.
TEST_F(Getters, TheFailedReadCountsAreTheCallingThreadsOwn)
{
    // The last two columns are how much one read should add to the counts, not totals. A read that
    // gets no reply adds to both, so a silent read is an unanswered one too, while a garbled or
    // empty line adds to unanswered alone.
    const struct
    {
        const char* name;
        const char* reply; // nullptr: never answered
        unsigned unanswered;
        unsigned silent;
    } cases[] = {
        {"a number", "1.5\r\n", 0, 0},
        {"a garbled line", "#?x\r\n", 1, 0},
        {"a bare line end", "\r\n", 1, 0},
        {"no reply", nullptr, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty reply list for OF. makes the instrument stay silent, which is different from
        // the bare line end of the case before it: that one does send a reply. The script of a
        // case stays in force for the second thread's read further down.
        if (c.reply)
            Answer("OF.", c.reply);
        else
            bench.instrument.On("OF.", {});
        // The counts go on growing through the loop, so the starting values are taken anew for
        // each case and the checks compare against them. After the four cases this thread has
        // three unanswered reads and one silent read more than at the start.
        const unsigned unanswered = lia.UnansweredReads();
        const unsigned silent = lia.SilentReads();
        lia.oscillator.GetOscillatorFrequency();
        EXPECT_EQ(unanswered + c.unanswered, lia.UnansweredReads());
        EXPECT_EQ(silent + c.silent, lia.SilentReads());

        // The same read on another thread leaves this thread's counts alone.
        unsigned otherUnanswered = 0;
        // The count depends on the thread that asks, so the new thread takes its own value before
        // and after its read and hands back the difference. Asking from the test's thread would
        // not show the failure at all.
        std::thread other([&] {
            const unsigned before = lia.UnansweredReads();
            lia.oscillator.GetOscillatorFrequency();
            otherUnanswered = lia.UnansweredReads() - before;
        });
        // The join has to come before otherUnanswered is read, as it is a plain variable written
        // by the other thread. It also keeps the two threads' reads from overlapping.
        other.join();
        // Proves that the other read did fail in the way the case says. Without this, the
        // unchanged counts checked next would also be met by a read that never took place.
        EXPECT_EQ(c.unanswered, otherUnanswered);
        EXPECT_EQ(unanswered + c.unanswered, lia.UnansweredReads());
        EXPECT_EQ(silent + c.silent, lia.SilentReads());
    }
    // OF. is still scripted to stay silent from the last case, so on an open session the next read
    // would raise the count by one. Once closed, the getter gives its default of 0 and the count
    // stays put. The starting value is taken after Close, so nothing that Close does can enter the
    // comparison.
    lia.Close();
    const unsigned unanswered = lia.UnansweredReads();
    EXPECT_EQ(0.0f, lia.oscillator.GetOscillatorFrequency());
    EXPECT_EQ(unanswered, lia.UnansweredReads());
}

// Equation index 1 is number 2 in the three mnemonics. DEFEQU brings five items, in the order a,
// plus, b, c, d, with the second one read as a truth value; the constants c1 and c2 come from
// queries of their own.
TEST_F(Getters, EquationIsThreeQueries)
{
    Answer("DEFEQU 2", "0,1,1,4,11\r\n");
    Answer("C1 2", "100\r\n");
    Answer("C2 2", "-5\r\n");
    const auto e = lia.measurement.GetEquation(1);
    // Checks the order as well as the set of lines. The definition goes first, which is why the
    // failed-read entry for the equation expects its error to name DEFEQU.
    EXPECT_EQ((std::vector<std::string>{"DEFEQU 2", "C1 2", "C2 2"}), Lines());
    EXPECT_EQ(0, e.a);
    EXPECT_TRUE(e.plus);
    EXPECT_EQ(1, e.b);
    EXPECT_EQ(4, e.c);
    EXPECT_EQ(11, e.d);
    EXPECT_EQ(100, e.c1);
    EXPECT_EQ(-5, e.c2);
}

// The cached mode decides which mnemonic other getters send, so a bad reply must not alter it. The
// test starts from 2 and not from 0: a getter that fell back to 0 on failure would then be
// noticed. Empty and unreadable replies are refused, and so are 7 and -1, which are numbers but no
// mode.
TEST_F(Getters, ReferenceModeRefreshesTheCacheOnlyFromAValidReply)
{
    Answer("REFMODE", "2\r\n");
    EXPECT_EQ(2, lia.reference.GetReferenceMode());
    EXPECT_EQ(2, lia.referenceMode.load());
    for (const char* bad : {"\r\n", "x\r\n", "7\r\n", "-1\r\n"}) {
        SCOPED_TRACE(bad);
        Answer("REFMODE", bad);
        EXPECT_EQ(2, lia.reference.GetReferenceMode());
        EXPECT_EQ(2, lia.referenceMode.load());
    }
    // A reply of 0 is a valid mode and has to replace the cached 2. This separates a real 0 from
    // the 0 that a failed read gives elsewhere, and shows that the refused replies did not leave
    // the cache stuck.
    Answer("REFMODE", "0\r\n");
    EXPECT_EQ(0, lia.reference.GetReferenceMode());
    EXPECT_EQ(0, lia.referenceMode.load());
}

// The same call with index 1 in three modes. In mode 2 it asks REFN1 in spite of the index, in
// mode 1 it asks REFN2, the index plus one, and in mode 0 it asks REFN without a digit. The mode
// comes from the REFMODE reply of the row, so no mode is set beforehand, and REFMODE has to be
// asked before the mnemonic can be chosen.
TEST_F(Getters, HarmonicReadsTheReferenceModeFirst)
{
    bench.Run(Rows{
        {"REFN1",
         Get([](auto& l) { return l.reference.GetHarmonic(1); }),
         {{"REFMODE", Raw("2\r\n")}, {"REFN1", Raw("2\r\n")}},
         2.0},
        {"REFN2",
         Get([](auto& l) { return l.reference.GetHarmonic(1); }),
         {{"REFMODE", Raw("1\r\n")}, {"REFN2", Raw("3\r\n")}},
         3.0},
        {"REFN",
         Get([](auto& l) { return l.reference.GetHarmonic(1); }),
         {{"REFMODE", Raw("0\r\n")}, {"REFN", Raw("1\r\n")}},
         1.0},
    });
}

// In mode 1 the getter stops after REFMODE and returns 0; that row scripts no FASTMAG reply. In
// mode 0 it goes on to the second query and returns what that one says.
TEST_F(Getters, FastModeIsAskedInSingleReferenceOnly)
{
    bench.Run(Rows{
        {"dual harmonic",
         Get([](auto& l) { return l.output.GetFastMode(); }),
         {{"REFMODE", Raw("1\r\n")}},
         0.0},
        {"single reference",
         Get([](auto& l) { return l.output.GetFastMode(); }),
         {{"REFMODE", Raw("0\r\n")}, {"FASTMAG", Raw("1\r\n")}},
         1.0},
    });
}

// Blanks around the text and control characters within it are removed, but what is printable
// stays: of the escape sequence just the escape character goes, and "[0m" is left in the result.
// The literal in that row is split after \x01 because a hex escape takes in all the hex digits
// that follow it, and would swallow the 65.
TEST_F(Getters, IdentityKeepsNoControlCharacters)
{
    bench.Run(Rows{
        {"identity",
         Bytes([](auto& l) { return l.identity.GetIdentity(); }),
         {{"ID", Raw("7265\r\n")}},
         "7265"},
        {"identity with control characters",
         Bytes([](auto& l) { return l.identity.GetIdentity(); }),
         {{"ID", Raw(" 72\x01"
                     "65\x1b[0m\t\r\n")}},
         "7265[0m"},
        {"version",
         Bytes([](auto& l) { return l.identity.GetVersion(); }),
         {{"VER", Raw(" 2.11 \r\n")}},
         "2.11"},
    });
}

// The log keeps line ends as visible escapes, so the expected entry holds a backslash and a
// letter, hence the doubled backslashes. The command appears there as a bare asterisk.
TEST_F(Getters, AsteriskIsWrittenWithoutLineFeed)
{
    Answer("*", "5\r\n");
    EXPECT_EQ(5, lia.measurement.ReadAsterisk());
    EXPECT_TRUE(bench.check->Logged({"line *", "reply 5\\r\\n"}));
}

/// The text of a display value, which reads the input mode first.
auto Display(int type)
{
    // The type is captured by value because the lambda is stored in the table below and runs long
    // after Display has returned; a reference to the parameter would dangle by then.
    return Bytes([type](SR7265& l) { return l.FormatDisplayValue(type); });
}

// Read in a dual mode: channel 0's quantities carry its digit.
const Rows displayRows = {
    {"0", Display(0), {{"IMODE", Raw("0\r\n")}, {"X1", Raw("1234\r\n")}}, "12.3 %"},
    {"1", Display(1), {{"IMODE", Raw("0\r\n")}, {"Y1", Raw("-50\r\n")}}, "-500 m%"},
    {"2", Display(2), {{"IMODE", Raw("0\r\n")}, {"X1.", Raw("1.5E-3\r\n")}}, "1.50 mV"},
    {"3", Display(3), {{"IMODE", Raw("1\r\n")}, {"Y1.", Raw("2.5E-9\r\n")}}, "2.50 nA"},
    {"4", Display(4), {{"IMODE", Raw("0\r\n")}, {"MAG1", Raw("5000\r\n")}}, "50.0 %"},
    {"5", Display(5), {{"IMODE", Raw("2\r\n")}, {"MAG1.", Raw("5E-12\r\n")}}, "5.00 pA"},
    {"6", Display(6), {{"IMODE", Raw("0\r\n")}, {"PHA1.", Raw("45\r\n")}}, "45.0 \xC2\xB0"},
    {"7", Display(7), {{"IMODE", Raw("0\r\n")}, {"RT.", Raw("1.2345\r\n")}}, "1.235e+000"},
    {"8", Display(8), {{"IMODE", Raw("0\r\n")}, {"LR.", Raw("-0.5\r\n")}}, "-5.000e-001"},
    {"9", Display(9), {{"IMODE", Raw("0\r\n")}, {"ADC. 1", Raw("2.5\r\n")}}, "2.50 V"},
    {"10", Display(10), {{"IMODE", Raw("0\r\n")}, {"ADC. 2", Raw("-1\r\n")}}, "-1.00 V"},
    {"11", Display(11), {{"IMODE", Raw("0\r\n")}, {"ADC. 3", Raw("1234\r\n")}}, "1.23 kCnts"},
    {"12", Display(12), {{"IMODE", Raw("0\r\n")}, {"NN", Raw("250\r\n")}}, "2.50 %"},
    {"13", Display(13), {{"IMODE", Raw("0\r\n")}, {"NHZ.", Raw("2E-8\r\n")}}, "20.0 nV/rHz"},
    {"14", Display(14), {{"IMODE", Raw("0\r\n")}, {"FRQ.", Raw("1000\r\n")}}, "1.00 kHz"},
    {"15", Display(15), {{"IMODE", Raw("0\r\n")}, {"EQU 1", Raw("12\r\n")}}, "1.200e+001"},
    {"16", Display(16), {{"IMODE", Raw("0\r\n")}, {"EQU 2", Raw("-3\r\n")}}, "-3.000e+000"},
    // No signal unit for another input mode.
    {"2", Display(2), {{"IMODE", Raw("3\r\n")}, {"X1.", Raw("1\r\n")}}, "1.00"},
    {"17", Display(17), {{"IMODE", Raw("0\r\n")}}, ""},
    // A quantity or a unit without a number has no text: "0.00 Hz" would be a reading.
    {"14 garbled", Display(14), {{"IMODE", Raw("0\r\n")}, {"FRQ.", Raw("#?x\r\n")}}, ""},
    {"9 bare line end", Display(9), {{"IMODE", Raw("0\r\n")}, {"ADC. 1", Raw("\r\n")}}, ""},
    {"2 unit garbled", Display(2), {{"IMODE", Raw("x\r\n")}, {"X1.", Raw("1\r\n")}}, ""},
};

// The input mode picks the unit of the signal: volts for 0, amperes for 1 and 2, none for 3.
// Numbers are shown with three digits and a prefix, so 1234 / 100 = 12.34 becomes "12.3 %" and -50
// / 100 = -0.5 becomes "-500 m%". Ratios and equations use exponent form instead. Type 17 has no
// quantity: IMODE is still asked, and the text is empty.
TEST_F(Getters, DisplayValuesReadTheInputModeThenChannelZerosQuantity)
{
    // None of the rows scripts a REFMODE reply, so the mode set here once holds for the whole
    // table.
    lia.referenceMode = 1; // channel 0 even in a dual mode
    bench.Run(displayRows);
}

// A read that gets no reply, run after run: the VISA library's report of the failed read,
// then the time-out, then the driver's "no number", all before the getter returns. A getter
// called from the target of the VISA report sends its line after all of them.
TEST_F(Getters, AnUnansweredReadsEventsComeInOneOrderEveryRunBeforeTheGetterReturns)
{
    // An empty reply list keeps OF. unanswered for the whole test, while ACGAIN gets an answer for
    // the getter that is called from within an event at the end.
    bench.instrument.On("OF.", {});
    Answer("ACGAIN", "7\r\n");
    // Each of the ten runs waits out a full time-out, so it is made short to keep the test quick.
    lia.SetTimeout(50);
    InstrumentTest::OrderRecorder order;
    order.Attach(lia);
    // The order every run has to reproduce, starting with the query itself. The error text says
    // that no reply came, which sets it apart from a reply that came but held no number.
    const std::vector<std::string> unanswered = {"sent OF.", "visa bfff0015 in operation 0xviRead",
                                                 "timeout",
                                                 "error OF.: no number in the reply (none came)"};
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(0.0f, lia.oscillator.GetOscillatorFrequency());
        // Compared straight after the call, with no event loop run in between, so an event that
        // was merely queued for later would be absent and fail the test. The list is then emptied
        // so that the next run is judged by its own events.
        EXPECT_EQ(unanswered, order.events);
        order.events.clear();
    }
    order.trigger = "visa";
    // Runs inside the driver's own report of the failed read, while the outer getter has not yet
    // returned. The time-out is raised first, since the 50 ms chosen for a read that is bound to
    // fail could be too short for one that should succeed.
    order.inner = [&] {
        lia.SetTimeout(TestSupport::kDriverTimeoutMs); // answered
        EXPECT_EQ(7, lia.input.GetAcGain());
    };
    lia.oscillator.GetOscillatorFrequency();
    std::vector<std::string> expected = unanswered;
    // The inner getter is called at the second event, yet its line and reply come after the
    // fourth. The outer read therefore delivers its time-out and its error before the nested query
    // goes out, and the sequence of the failed read stays in one piece.
    expected.insert(expected.end(), {"sent ACGAIN", "recv 7"});
    EXPECT_EQ(expected, order.events);
    // The test counts on the recorder emptying inner when it runs it. A target still in place
    // means that no event matched the trigger, and then the nested getter was never tried.
    EXPECT_EQ(nullptr, order.inner) << "the target was not reached";
    // The recorder is a local of this test and is destroyed before the driver, which belongs to
    // the fixture, so it has to be disconnected first or an event raised during teardown could
    // reach a dead object.
    order.Detach(lia);
}

} // namespace

} // namespace test_getters
