// Getters query their mnemonic and read the reply with the framework's rules: the value,
// or the default when the reply is missing, empty or does not parse.
#include "Sr7265TestSupport.h"

#include <cmath>
#include <functional>

namespace test_getters {

using Sr7265Test::ScriptedLia;
using Vyr::SR7265;

namespace {

struct ReplyCase
{
    const char* name;
    int referenceMode;
    std::function<double(SR7265&)> operation;
    const char* query; // the line sent
    const char* reply; // raw bytes answered; nullptr: no reply at all
    double value;      // what the getter returns
};

const ReplyCase replyCases[] = {
    // Integer and truth-value replies, auto base.
    {"current mode", 0, [](SR7265& l) { return l.GetCurrentMode(); }, "IMODE", "2\r\n", 2},
    {"voltage mode hex", 0, [](SR7265& l) { return l.GetVoltageMode(); }, "VMODE", "0x3\r\n", 3},
    {"coupling", 0, [](SR7265& l) { return l.GetDcCoupling(); }, "CP", "1\r\n", 1},
    {"coupling unparsable", 0, [](SR7265& l) { return l.GetDcCoupling(); }, "CP", "?\r\n", 0},
    {"ac gain with unit", 0, [](SR7265& l) { return l.GetAcGain(); }, "ACGAIN", "7 dB\r\n", 7},
    {"slope dual", 1, [](SR7265& l) { return l.GetSlope(1); }, "SLOPE2", "3\r\n", 3},
    {"time constant", 2, [](SR7265& l) { return l.GetTimeConstant(0); }, "TC1", "29\r\n", 29},
    {"time constant outside table", 0, [](SR7265& l) { return l.GetTimeConstant(0); }, "TC",
     "30\r\n", 0},
    {"rear output", 0, [](SR7265& l) { return l.GetRearOutput(0); }, "CH 1", "8\r\n", 8},
    {"equation value", 0, [](SR7265& l) { return l.measurement.GetEquationValue(1); }, "EQU 2",
     "-12\r\n", -12},
    {"digital bit", 0, [](SR7265& l) { return l.GetDigitalBit(2); }, "BYTE", "5\r\n", 1},
    {"digital bit clear", 0, [](SR7265& l) { return l.GetDigitalBit(1); }, "BYTE", "5\r\n", 0},
    {"mask bit", 0, [](SR7265& l) { return l.status.GetMaskBit(4); }, "MSK", "16\r\n", 1},
    {"overload", 0, [](SR7265& l) { return l.status.GetOverload(); }, "N", "24\r\n", 24},
    {"curve length", 0, [](SR7265& l) { return l.GetCurveLength(); }, "LEN", "1000\r\n", 1000},
    {"sweep", 0, [](SR7265& l) { return l.oscillator.GetSweep(); }, "SWEEP", "3\r\n", 3},
    {"no reply", 0, [](SR7265& l) { return l.GetAdc3Time(); }, "ADC3TIME", nullptr, 0},
    {"reference source", 0, [](SR7265& l) { return l.GetReferenceSource(); }, "IE", "2\r\n", 2},
    {"virtual reference", 0, [](SR7265& l) { return l.GetVirtualReference(); }, "VRLOCK", "1\r\n",
     1},
    {"synchronous filter", 0, [](SR7265& l) { return l.GetSynchronousFilter(); }, "SYNC", "1\r\n",
     1},
    {"ex", 0, [](SR7265& l) { return l.filters.GetEx(); }, "EX", "3\r\n", 3},
    {"fet", 0, [](SR7265& l) { return l.GetFetDevice(); }, "FET", "1\r\n", 1},
    {"floating shield", 0, [](SR7265& l) { return l.GetFloatingShield(); }, "FLOAT", "1\r\n", 1},
    {"operating mode", 0, [](SR7265& l) { return l.GetOperatingMode(); }, "RANGE", "1\r\n", 1},
    {"auto ac gain", 0, [](SR7265& l) { return l.GetAutoAcGain(); }, "AUTOMATIC", "1\r\n", 1},
    {"sample", 0, [](SR7265& l) { return l.input.GetSample(); }, "SAMPLE", "2\r\n", 2},
    {"sample front panel", 0, [](SR7265& l) { return l.frontPanel.QuerySample(); }, "SAMPLE",
     "1\r\n", 1},
    {"oscillator sync", 0, [](SR7265& l) { return l.GetOscillatorSync(); }, "SYNCOSC", "1\r\n", 1},
    {"adc trigger", 0, [](SR7265& l) { return l.GetAdcTriggerMode(); }, "TADC", "14\r\n", 14},
    {"burst time", 0, [](SR7265& l) { return l.auxInputs.GetBurstTimePerPoint(); }, "BURSTTPP",
     "25\r\n", 25},
    {"lights", 0, [](SR7265& l) { return l.GetBacklight(); }, "LTS", "1\r\n", 1},
    {"remote", 0, [](SR7265& l) { return l.frontPanel.GetRemoteMode(); }, "REMOTE", "1\r\n", 1},
    {"storage interval", 0, [](SR7265& l) { return l.curveBuffer.GetStorageInterval(); }, "STR",
     "10\r\n", 10},
    {"event marker", 0, [](SR7265& l) { return l.curveBuffer.GetEventMarker(); }, "EVENT", "5\r\n",
     5},
    {"star", 0, [](SR7265& l) { return l.measurement.GetStar(); }, "STAR", "4\r\n", 4},

    // The sensitivity index: setting - 1, and -1 for any reply without a table entry.
    {"sensitivity", 0, [](SR7265& l) { return l.GetSensitivity(0); }, "SEN", "27\r\n", 26},
    {"sensitivity dual", 1, [](SR7265& l) { return l.GetSensitivity(1); }, "SEN2", "1\r\n", 0},
    {"sensitivity empty", 0, [](SR7265& l) { return l.GetSensitivity(0); }, "SEN", "\r\n", -1},
    {"sensitivity none", 0, [](SR7265& l) { return l.GetSensitivity(0); }, "SEN", nullptr, -1},
    {"sensitivity zero", 0, [](SR7265& l) { return l.GetSensitivity(0); }, "SEN", "0\r\n", -1},
    {"sensitivity above", 0, [](SR7265& l) { return l.GetSensitivity(0); }, "SEN", "28\r\n", -1},
    {"sensitivity text", 0, [](SR7265& l) { return l.GetSensitivity(0); }, "SEN", "x\r\n", -1},

    // Floats: "." form as read; integer form divided by its factor.
    {"x float", 0, [](SR7265& l) { return l.GetX(0, true); }, "X.", "1.5E-03\r\n", 1.5e-3},
    {"x percent", 2, [](SR7265& l) { return l.GetX(1, false); }, "X2", "1234\r\n", 12.34},
    {"y float dual", 1, [](SR7265& l) { return l.GetY(0, true); }, "Y1.", "-2E-6\r\n", -2e-6},
    {"magnitude", 0, [](SR7265& l) { return l.measurement.GetMagnitude(0, false); }, "MAG",
     "5000\r\n", 50.0},
    {"phase", 0, [](SR7265& l) { return l.GetPhase(0, true); }, "PHA.", "45.5\r\n", 45.5},
    {"ratio", 0, [](SR7265& l) { return l.measurement.GetRatio(false); }, "RT", "1500\r\n", 1.5},
    {"log ratio", 0, [](SR7265& l) { return l.measurement.GetLogRatio(true); }, "LR.", "0.25\r\n",
     0.25},
    {"noise", 0, [](SR7265& l) { return l.measurement.GetNoise(false); }, "NN", "250\r\n", 2.5},
    {"noise density", 0, [](SR7265& l) { return l.GetNoiseDensity(); }, "NHZ.", "1E-8\r\n", 1e-8},
    {"bandwidth", 0, [](SR7265& l) { return l.GetNoiseBandwidth(false); }, "ENBW", "2500000\r\n",
     2.5},
    {"bandwidth float", 0, [](SR7265& l) { return l.GetNoiseBandwidth(true); }, "ENBW.", "0.78\r\n",
     0.78},
    {"reference phase dual", 2, [](SR7265& l) { return l.GetReferencePhase(1); }, "REFP2.",
     "90.000\r\n", 90.0},
    {"tc seconds single", 0, [](SR7265& l) { return l.GetTimeConstantSeconds(0); }, "TC.",
     "0.1\r\n", 0.1},
    {"tc seconds dual", 1, [](SR7265& l) { return l.GetTimeConstantSeconds(0); }, "TC1.", "0.1\r\n",
     0.1},
    {"frequency", 0, [](SR7265& l) { return l.GetReferenceFrequency(); }, "FRQ.", "1000\r\n",
     1000.0},
    {"dac", 0, [](SR7265& l) { return l.GetDac(1); }, "DAC. 2", "2.5\r\n", 2.5},
    {"adc", 0, [](SR7265& l) { return l.GetAdc(2); }, "ADC. 3", "123\r\n", 123.0},
    {"amplitude exponent", 0, [](SR7265& l) { return l.GetOscillatorAmplitude(); }, "OA.",
     "1e-005\r\n", 1e-5},
    {"frequency unparsable", 0, [](SR7265& l) { return l.GetOscillatorFrequency(); }, "OF.",
     "abc\r\n", 0.0},
    {"amplitude sweep start", 0, [](SR7265& l) { return l.GetAmplitudeSweepStart(); }, "ASTART.",
     "0.1\r\n", 0.1},
    {"amplitude sweep stop", 0, [](SR7265& l) { return l.GetAmplitudeSweepStop(); }, "ASTOP.",
     "0.9\r\n", 0.9},
    {"amplitude sweep step", 0, [](SR7265& l) { return l.GetAmplitudeSweepStep(); }, "ASTEP.",
     "0.2\r\n", 0.2},
    {"frequency sweep start", 0, [](SR7265& l) { return l.GetFrequencySweepStart(); }, "FSTART.",
     "100\r\n", 100.0},
    {"frequency sweep stop", 0, [](SR7265& l) { return l.GetFrequencySweepStop(); }, "FSTOP.",
     "2000\r\n", 2000.0},
    {"sweep rate", 0, [](SR7265& l) { return l.GetSweepRate(); }, "SRATE.", "0.05\r\n", 0.05},
    {"sensitivity value", 0, [](SR7265& l) { return l.input.GetSensitivityValue(); }, "SEN.",
     "0.5\r\n", 0.5},
};

class Getters : public ScriptedLia
{
};

TEST_F(Getters, EachQueriesItsMnemonicAndReadsTheReply)
{
    for (const auto& c : replyCases) {
        SCOPED_TRACE(c.name);
        ClearAnswers();
        if (c.reply != nullptr)
            Answer(c.query, c.reply);
        lia.referenceMode = c.referenceMode;
        EXPECT_NEAR(c.value, c.operation(lia), std::fabs(c.value) * 1e-6);
        EXPECT_EQ((std::vector<std::string>{c.query}), Lines());
    }
}

TEST_F(Getters, MultiValueRepliesSplitOnAnyDelimiterRun)
{
    for (const char* reply : {"1,2550\r\n", "1 2550\r\n", "1:2550\r\n", "1,, 2550\n"}) {
        SCOPED_TRACE(reply);
        Answer("XOF", reply);
        const auto offset = lia.GetXOffset(0);
        EXPECT_TRUE(offset.on);
        EXPECT_FLOAT_EQ(25.5f, offset.percent);
    }
    Answer("YOF2", "0 -50\r\n");
    lia.referenceMode = 2;
    EXPECT_FALSE(lia.GetYOffset(1).on);
    EXPECT_FLOAT_EQ(-0.5f, lia.GetYOffset(1).percent);
    lia.referenceMode = 0;

    Answer("XOF", "1\r\n"); // one item: the second reads 0
    EXPECT_TRUE(lia.GetXOffset(0).on);
    EXPECT_EQ(0.0f, lia.GetXOffset(0).percent);

    Answer("LF", "3,1\r\n");
    EXPECT_EQ(3, lia.GetLineFilter().filter);
    EXPECT_TRUE(lia.GetLineFilter().fiftyHz);
    Answer("LF", "2\r\n");
    EXPECT_FALSE(lia.GetLineFilter().fiftyHz);

    Answer("FSTEP.", "10.5,2\r\n");
    EXPECT_FLOAT_EQ(10.5f, lia.GetFrequencySweepStep().step);
    EXPECT_EQ(2, lia.GetFrequencySweepStep().law);
    Answer("FSTEP.", "10.5\r\n");
    EXPECT_EQ(0, lia.GetFrequencySweepStep().law);

    Answer("XY", "1234,-567\r\n");
    const auto xy = lia.measurement.GetXY(0, false);
    EXPECT_FLOAT_EQ(12.34f, xy.real());
    EXPECT_FLOAT_EQ(-5.67f, xy.imag());
    Answer("MP.", "1E-3,45\r\n");
    EXPECT_FLOAT_EQ(45.0f, lia.measurement.GetMagnitudePhase(0, true).imag());

    Answer("M", "0,1,0,1000\r\n");
    const auto st = lia.curveBuffer.GetCurveStatus();
    EXPECT_EQ(0, st.acquisitionStatus);
    EXPECT_EQ(1, st.sweeps);
    EXPECT_EQ(0, st.statusByte);
    EXPECT_EQ(1000, st.points);
    Answer("M", "1,2\r\n");
    EXPECT_EQ(0, lia.curveBuffer.GetCurveStatus().points);
}

TEST_F(Getters, EquationIsThreeQueries)
{
    Answer("DEFEQU 2", "0,1,1,4,11\r\n");
    Answer("C1 2", "100\r\n");
    Answer("C2 2", "-5\r\n");
    const auto e = lia.GetEquation(1);
    EXPECT_EQ((std::vector<std::string>{"DEFEQU 2", "C1 2", "C2 2"}), Lines());
    EXPECT_EQ(0, e.a);
    EXPECT_TRUE(e.plus);
    EXPECT_EQ(1, e.b);
    EXPECT_EQ(4, e.c);
    EXPECT_EQ(11, e.d);
    EXPECT_EQ(100, e.c1);
    EXPECT_EQ(-5, e.c2);
}

TEST_F(Getters, ReferenceModeRefreshesTheCacheOnlyFromAValidReply)
{
    Answer("REFMODE", "2\r\n");
    EXPECT_EQ(2, lia.GetReferenceMode());
    EXPECT_EQ(2, lia.referenceMode.load());
    for (const char* bad : {"\r\n", "x\r\n", "7\r\n", "-1\r\n"}) {
        SCOPED_TRACE(bad);
        Answer("REFMODE", bad);
        EXPECT_EQ(2, lia.GetReferenceMode());
        EXPECT_EQ(2, lia.referenceMode.load());
    }
    Answer("REFMODE", "0\r\n");
    EXPECT_EQ(0, lia.reference.GetReferenceMode());
    EXPECT_EQ(0, lia.referenceMode.load());
}

TEST_F(Getters, HarmonicReadsTheReferenceModeFirst)
{
    Answer("REFN", "1\r\n");
    Answer("REFN1", "2\r\n");
    Answer("REFN2", "3\r\n");
    struct
    {
        const char* mode;
        int value;
        const char* query;
    } cases[] = {{"2\r\n", 2, "REFN1"}, {"1\r\n", 3, "REFN2"}, {"0\r\n", 1, "REFN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Answer("REFMODE", c.mode);
        EXPECT_EQ(c.value, lia.GetHarmonic(1));
        EXPECT_EQ((std::vector<std::string>{"REFMODE", c.query}), Lines());
    }
}

TEST_F(Getters, FastModeIsAskedInSingleReferenceOnly)
{
    Answer("FASTMAG", "1\r\n");
    Answer("REFMODE", "1\r\n");
    EXPECT_FALSE(lia.GetFastMode());
    EXPECT_EQ((std::vector<std::string>{"REFMODE"}), Lines());
    Answer("REFMODE", "0\r\n");
    EXPECT_TRUE(lia.output.GetFastMode());
    EXPECT_EQ((std::vector<std::string>{"REFMODE", "FASTMAG"}), Lines());
}

TEST_F(Getters, IdentityKeepsNoControlCharacters)
{
    Answer("ID", "7265\r\n");
    EXPECT_EQ("7265", lia.GetIdentity());
    Answer("ID", std::string(" 72\x01"
                             "65\x1b[0m\t\r\n"));
    EXPECT_EQ("7265[0m", lia.identity.GetIdentity());
    Answer("VER", " 2.11 \r\n");
    EXPECT_EQ("2.11", lia.GetVersion());
}

TEST_F(Getters, AsteriskIsWrittenWithoutLineFeed)
{
    Answer("*", "5\r\n");
    EXPECT_EQ(5, lia.measurement.ReadAsterisk());
    EXPECT_TRUE(bench.check->Logged({"line *", "reply 5\\r\\n"}));
}

struct DisplayCase
{
    int type;
    const char* imode;
    const char* query;
    const char* reply;
    const char* text;
};

const DisplayCase displayCases[] = {
    {0, "0", "X", "1234", "12.3 %"},
    {1, "0", "Y", "-50", "-500 m%"},
    {2, "0", "X.", "1.5E-3", "1.50 mV"},
    {3, "1", "Y.", "2.5E-9", "2.50 nA"},
    {4, "0", "MAG", "5000", "50.0 %"},
    {5, "2", "MAG.", "5E-12", "5.00 pA"},
    {6, "0", "PHA.", "45", "45.0 \xC2\xB0"},
    {7, "0", "RT.", "1.2345", "1.235e+000"},
    {8, "0", "LR.", "-0.5", "-5.000e-001"},
    {9, "0", "ADC. 1", "2.5", "2.50 V"},
    {10, "0", "ADC. 2", "-1", "-1.00 V"},
    {11, "0", "ADC. 3", "1234", "1.23 kCnts"},
    {12, "0", "NN", "250", "2.50 %"},
    {13, "0", "NHZ.", "2E-8", "20.0 nV/rHz"},
    {14, "0", "FRQ.", "1000", "1.00 kHz"},
    {15, "0", "EQU 1", "12", "1.200e+001"},
    {16, "0", "EQU 2", "-3", "-3.000e+000"},
    {2, "3", "X.", "1", "1.00"}, // no signal unit for another input mode
};

TEST_F(Getters, DisplayValuesReadTheInputModeThenChannelZerosQuantity)
{
    lia.referenceMode = 1; // channel 0 even in a dual mode
    for (const auto& c : displayCases) {
        SCOPED_TRACE(c.type);
        ClearAnswers();
        Answer("IMODE", std::string(c.imode) + "\r\n");
        std::string query = c.query;
        if (query == "X" || query == "Y" || query == "MAG" || query == "X." || query == "Y." ||
            query == "MAG." || query == "PHA.")
            query.insert(query.find_first_of(".") == std::string::npos ? query.size()
                                                                       : query.find('.'),
                         "1");
        Answer(query, std::string(c.reply) + "\r\n");
        EXPECT_EQ(c.text, lia.FormatDisplayValue(c.type));
        EXPECT_EQ((std::vector<std::string>{"IMODE", query}), Lines());
    }
    Answer("IMODE", "0\r\n");
    EXPECT_EQ("", lia.FormatDisplayValue(17));
    EXPECT_EQ((std::vector<std::string>{"IMODE"}), Lines());
}

} // namespace

} // namespace test_getters
