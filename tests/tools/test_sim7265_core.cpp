// The simulated 726x amplifier in-process, without a transport: command families, errors
// in the status byte, readings that follow the signal, slow commands, sweeps, the curve
// buffer and injected faults, all on a manually stepped clock.
#include "tools/sim7265/SimTables.h"
#include "tools/sim7265/Simulator.h"

#include <gtest/gtest.h>

#include "platform/os.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace test_sim7265_core {

using namespace Vyr::Sim7265;

namespace {

class Sim7265Core : public ::testing::Test
{
protected:
    Sim7265Core() : sim(ManualOptions()) {}

    static Simulator::Options ManualOptions()
    {
        Simulator::Options o;
        o.manualTime = true;
        return o;
    }

    /// Sends a setter and checks that it gives no reply and no error.
    void Set(const std::string& line)
    {
        const Reply r = sim.Execute(line);
        EXPECT_FALSE(r.present) << line;
        EXPECT_EQ(0, sim.StatusByte() & (kInvalidCommand | kParameterError)) << line;
    }

    /// Sends a query and returns its reply text without the terminator.
    std::string Ask(const std::string& line)
    {
        const Reply r = sim.Execute(line);
        EXPECT_TRUE(r.present) << line;
        EXPECT_EQ(0, sim.StatusByte() & (kInvalidCommand | kParameterError)) << line;
        std::string text = r.data;
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        return text;
    }

    double AskFloat(const std::string& line) { return std::stod(Ask(line)); }

    std::uint8_t ErrorBits(const std::string& line)
    {
        sim.Execute(line);
        return sim.StatusByte() & (kInvalidCommand | kParameterError);
    }

    /// Runs a slow command to its end.
    void Slow(const std::string& line)
    {
        Set(line);
        sim.StepTime(10.0);
        ASSERT_TRUE(sim.StatusByte() & kCommandDone) << line;
    }

    Simulator sim;
};

struct RoundTrip
{
    const char* set;
    const char* query;
    const char* reply;
};

TEST_F(Sim7265Core, EverySettingReadsBackInTheFormItWasSet)
{
    const RoundTrip cases[] = {
        // input
        {"IMODE 1", "IMODE", "1"},
        {"VMODE 3", "VMODE", "3"},
        {"FET 0", "FET", "0"},
        {"FLOAT 1", "FLOAT", "1"},
        {"CP 1", "CP", "1"},
        {"SEN 18", "SEN", "18"},
        {"ACGAIN 4", "ACGAIN", "4"},
        {"LF 3 0", "LF", "3,0"},
        {"RANGE 1", "RANGE", "1"},
        {"SAMPLE 2", "SAMPLE", "2"},
        // reference and filters
        {"IE 2", "IE", "2"},
        {"REFN 3", "REFN", "3"},
        {"REFP. -12.500", "REFP.", "-12.500"},
        {"REFP. 45.000", "REFP", "45000"},
        {"SYNC 1", "SYNC", "1"},
        {"SLOPE 3", "SLOPE", "3"},
        {"TC 5", "TC", "5"},
        {"TC 5", "TC.", "3.20000E-04"},
        // outputs, offsets, equations
        {"CH 2 8", "CH 2", "8"},
        {"FASTMAG 1", "FASTMAG", "1"},
        {"XOF 1 1234", "XOF", "1,1234"},
        {"YOF 0 -50", "YOF", "0,-50"},
        {"DEFEQU 2 0 1 1 4 11", "DEFEQU 2", "0,1,1,4,11"},
        {"C1 2 100", "C1 2", "100"},
        {"C2 2 -5", "C2 2", "-5"},
        // oscillator and sweeps
        {"OA. 0.5", "OA.", "0.500000"},
        {"OA. 0.5", "OA", "500000"},
        {"OF. 1234.57", "OF.", "1234.570"},
        {"SYNCOSC 1", "SYNCOSC", "1"},
        {"ASTART. 0.1", "ASTART.", "0.100000"},
        {"ASTOP. 2", "ASTOP.", "2.000000"},
        {"ASTEP. 0.01", "ASTEP.", "0.010000"},
        {"FSTART. 10", "FSTART.", "10.000"},
        {"FSTOP. 20000", "FSTOP.", "20000.000"},
        {"FSTEP. 10.5 1", "FSTEP.", "10.500,1"},
        {"SRATE. 0.2", "SRATE.", "0.200"},
        // auxiliary I/O, front panel, status
        {"DAC. 1 2.5", "DAC. 1", "2.500"},
        {"DAC. 4 -1.25", "DAC 4", "-1250"},
        {"BYTE 13", "BYTE", "13"},
        {"ADC3TIME 20", "ADC3TIME", "20"},
        {"TADC 14", "TADC", "14"},
        {"BURSTTPP 100", "BURSTTPP", "100"},
        {"LTS 0", "LTS", "0"},
        {"REMOTE 1", "REMOTE", "1"},
        {"MSK 0", "MSK", "0"},
        {"STAR 3", "STAR", "3"},
        // curve buffer
        {"LEN 500", "LEN", "500"},
        {"STR 20", "STR", "20"},
        {"CBD 49175", "CBD", "49175"},
        {"EVENT 7", "EVENT", "7"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.set);
        Set(c.set);
        EXPECT_EQ(c.reply, Ask(c.query));
    }
}

TEST_F(Sim7265Core, IdentificationAndGenericQueries)
{
    EXPECT_EQ("7265", Ask("ID"));
    EXPECT_FALSE(Ask("VER").empty());
    for (const char* generic : {"*IDN?", "ID?"}) {
        const Reply r = sim.Execute(generic);
        EXPECT_TRUE(r.present) << generic;
        EXPECT_EQ("\r\n", r.data) << generic; // an empty line, at once
        EXPECT_TRUE(sim.StatusByte() & kInvalidCommand) << generic;
    }
    EXPECT_EQ("7265", Ask("ID")); // the next good command clears the error
}

TEST_F(Sim7265Core, BadCommandsSetTheirStatusBitAndChangeNothing)
{
    struct Case
    {
        const char* line;
        std::uint8_t bits;
    } cases[] = {
        {"FOO", kInvalidCommand},
        {"TC1 5", kInvalidCommand}, // channel digit in single reference
        {"NHZ", kInvalidCommand},   // float form only
        {"IE.", kInvalidCommand},   // no float form
        {"TC 30", kParameterError},
        {"TC x", kParameterError},
        {"SEN 0", kParameterError},
        {"X. 3", kParameterError},
        {"LEN 4294967295", kParameterError},
        {"SWEEP 7", kParameterError},
        {"DAC. 5 1", kParameterError},
        {"DC. 9", kParameterError}, // curve not stored
        {"VRLOCK 1 2", kParameterError},
        {"OF. 1e+006", kParameterError}, // beyond the oscillator's 250 kHz
    };
    const Settings before = sim.GetSettings();
    for (const Case& c : cases) {
        EXPECT_EQ(c.bits, ErrorBits(c.line)) << c.line;
        EXPECT_FALSE(sim.Execute(c.line).present) << c.line;
    }
    const Settings after = sim.GetSettings();
    EXPECT_EQ(before.channel[0].timeConstant, after.channel[0].timeConstant);
    EXPECT_EQ(before.channel[0].sensitivity, after.channel[0].sensitivity);
    EXPECT_EQ(before.curveLength, after.curveLength);
    EXPECT_EQ(0, ErrorBits("TC 4"));
}

TEST_F(Sim7265Core, DualModesNeedTheChannelDigitAndKeepTwoChannels)
{
    Slow("REFMODE 1");
    EXPECT_EQ("1", Ask("REFMODE"));
    Set("TC1 5");
    Set("TC2 7");
    Set("REFP2. 90.000");
    Set("SEN2 27");
    EXPECT_EQ("5", Ask("TC1"));
    EXPECT_EQ("7", Ask("TC2"));
    EXPECT_EQ("90.000", Ask("REFP2."));
    EXPECT_EQ("0.000", Ask("REFP1."));
    EXPECT_EQ("3.20000E-04", Ask("TC1."));
    EXPECT_EQ(kInvalidCommand, ErrorBits("TC 5"));
    EXPECT_EQ(kInvalidCommand, ErrorBits("FASTMAG")); // single reference only
    Slow("REFMODE 0");
    EXPECT_EQ("5", Ask("TC")); // the first channel's settings are the single channel's
}

TEST_F(Sim7265Core, ReadingsAgreeInEveryFormAndFollowTheSignal)
{
    // The oscillator (1 V, 1 kHz) wired to the input through 1/1000 at 30 degrees.
    sim.SetSignal(Signal::Loopback(1e-3, 30.0));
    Set("SEN 18"); // 1 mV full scale
    const double x = 1e-3 * std::cos(30.0 * M_PI / 180.0);
    const double y = 1e-3 * std::sin(30.0 * M_PI / 180.0);
    EXPECT_NEAR(x, AskFloat("X."), 1e-8);
    EXPECT_NEAR(y, AskFloat("Y."), 1e-8);
    EXPECT_EQ("8660", Ask("X"));
    EXPECT_EQ("5000", Ask("Y"));
    EXPECT_EQ("10000", Ask("MAG"));
    EXPECT_EQ("3000", Ask("PHA"));
    EXPECT_EQ("30.000", Ask("PHA."));
    EXPECT_EQ("8660,5000", Ask("XY"));
    EXPECT_EQ("10000,3000", Ask("MP"));
    EXPECT_EQ("1.00000E+03", Ask("FRQ."));
    EXPECT_EQ("1000000", Ask("FRQ"));

    // The reading follows the oscillator amplitude and the reference phase.
    Set("OA. 0.5");
    EXPECT_EQ("5000", Ask("MAG"));
    Set("REFP. 30.000");
    EXPECT_EQ("5000,0", Ask("MP"));

    // Offsets shift X and Y in every form.
    Set("XOF 1 2500");
    EXPECT_EQ("2500", Ask("X"));
    EXPECT_NEAR(0.25e-3, AskFloat("X."), 1e-8);

    // Noise and bandwidth: 12 dB/oct at 100 ms gives 1.25 Hz.
    Set("XOF 0 0");
    Set("REFP. 0.000");
    sim.SetSignal([] {
        Signal s = Signal::Loopback(1e-3);
        s.noiseDensity = 1e-6;
        s.adc = {2.0, -1.0, 1234};
        return s;
    }());
    EXPECT_EQ("1250000", Ask("ENBW"));
    EXPECT_NEAR(1e-6 * std::sqrt(1.25), AskFloat("NN."), 1e-10);
    EXPECT_NEAR(1e-6, AskFloat("NHZ."), 1e-12);
    EXPECT_EQ("2.0000", Ask("ADC. 1"));
    EXPECT_EQ("-1000", Ask("ADC 2"));
    EXPECT_EQ("1234", Ask("ADC. 3"));
    // X is 50 % of full scale; ratio = 0.5 / ADC1 (2 V).
    EXPECT_EQ("250", Ask("RT"));
    EXPECT_NEAR(std::log10(0.25), AskFloat("LR."), 1e-4);
    // Equation 1: (X + ADC1) x 1 / 1 in integer units; equation 2: FRQ x C1 / 1.
    Set("DEFEQU 1 0 1 4 11 11");
    Set("DEFEQU 2 9 1 10 7 11");
    Set("C1 2 2");
    EXPECT_EQ(std::to_string(5000 + 2000), Ask("EQU 1"));
    EXPECT_EQ("2000000", Ask("EQU 2"));
}

TEST_F(Sim7265Core, OverloadAndUnlockShowInTheStatusByte)
{
    sim.SetSignal(Signal::Loopback(1e-3));
    Set("SEN 15"); // 100 uV: X at 1000 % of full scale
    EXPECT_TRUE(sim.StatusByte() & kOverload);
    EXPECT_EQ(kXOverload | kCh1OutputOverload, std::stoi(Ask("N")));
    Set("SEN 18");
    EXPECT_EQ("0", Ask("N"));
    EXPECT_FALSE(sim.StatusByte() & kOverload);

    Set("IE 1"); // external reference, nothing connected
    EXPECT_TRUE(sim.StatusByte() & kReferenceUnlock);
    sim.SetSignal(Signal::External(1e-3, 500.0));
    EXPECT_FALSE(sim.StatusByte() & kReferenceUnlock);
    EXPECT_EQ("5.00000E+02", Ask("FRQ."));

    sim.SetForcedOverload(kInputOverload);
    EXPECT_EQ(kInputOverload, std::stoi(Ask("N")));
}

TEST_F(Sim7265Core, SlowCommandClearsCommandDoneForItsBusyTime)
{
    sim.SetSignal(Signal::Loopback(1e-3, 40.0));
    sim.SetBusyTime("AS", 2.0);
    ASSERT_TRUE(sim.StatusByte() & kCommandDone);
    Set("AS");
    EXPECT_FALSE(sim.StatusByte() & kCommandDone);
    EXPECT_EQ("27", Ask("SEN")); // the effect comes at the end
    sim.StepTime(1.99);
    EXPECT_FALSE(sim.StatusByte() & kCommandDone);
    EXPECT_TRUE(sim.IsBusy());
    sim.StepTime(0.02);
    EXPECT_TRUE(sim.StatusByte() & kCommandDone);
    EXPECT_EQ("19", Ask("SEN")); // 1 mV: the smallest range above 90 % is 2 mV

    // Auto-phase zeroes the phase; auto-offset zeroes X and Y.
    Slow("AQN");
    EXPECT_EQ("40.000", Ask("REFP."));
    EXPECT_EQ("0", Ask("PHA"));
    Slow("AXO");
    EXPECT_EQ("0,0", Ask("XY"));

    // Two slow commands run one after the other.
    sim.SetBusyTime("", 1.0);
    Set("REFMODE 2");
    Set("AUTOMATIC 1");
    sim.StepTime(1.5);
    EXPECT_FALSE(sim.StatusByte() & kCommandDone);
    EXPECT_EQ("2", Ask("REFMODE"));
    sim.StepTime(0.6);
    EXPECT_TRUE(sim.StatusByte() & kCommandDone);
    EXPECT_EQ("1", Ask("AUTOMATIC"));

    // A slow command that never finishes, until released.
    sim.SetNeverFinish("AQN");
    Set("AQN1");
    sim.StepTime(1000.0);
    EXPECT_FALSE(sim.StatusByte() & kCommandDone);
    sim.SetNeverFinish("AQN", false);
    EXPECT_TRUE(sim.StatusByte() & kCommandDone);
}

TEST_F(Sim7265Core, ARefusedSettingSetsTheParameterErrorAndKeepsTheValue)
{
    Set("REFN 3");
    sim.RefuseSettings("REFN", 2);
    sim.RefuseSettings("OF");
    EXPECT_EQ("3", Ask("REFN")); // a query is answered
    EXPECT_EQ(kParameterError, ErrorBits("REFN 5"));
    EXPECT_EQ(kParameterError, ErrorBits("REFN 6"));
    EXPECT_EQ("3", Ask("REFN"));
    Set("REFN 7"); // the two are used up
    EXPECT_EQ("7", Ask("REFN"));
    // The float form counts under its bare mnemonic.
    EXPECT_EQ(kParameterError, ErrorBits("OF. 1234.5"));
    EXPECT_EQ(1000.0, AskFloat("OF."));
    Set("OF. 1234.5");
    EXPECT_EQ(1234.5, AskFloat("OF."));
}

TEST_F(Sim7265Core, AGarbledReplyReplacesTheAnswerAndTheCommandStillActs)
{
    sim.GarbleReplies("OF", "#?x", 2); // the bare mnemonic: either form
    sim.GarbleReplies("TC", "");
    EXPECT_EQ("#?x\r\n", sim.Execute("OF.").data);
    EXPECT_EQ("\r\n", sim.Execute("TC").data); // a bare line end
    EXPECT_EQ("11", Ask("TC"));
    EXPECT_EQ("#?x\r\n", sim.Execute("OF.").data);
    EXPECT_EQ(1000.0, AskFloat("OF.")); // the two are used up
    Set("OF. 1234.5");                  // a setter gives no reply to garble
    EXPECT_EQ(1234.5, AskFloat("OF."));

    sim.GarbleReplies("OA", "junk", 0); // every reply until cleared
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("junk\r\n", sim.Execute("OA.").data);
    sim.ClearReplyFaults();
    EXPECT_EQ(1.0, AskFloat("OA."));
}

TEST_F(Sim7265Core, ServiceRequestOnAnEnabledBitUntilPolled)
{
    int requests = 0;
    sim.SetServiceRequestListener([&] { ++requests; });
    Set("MSK 2"); // invalid command raises a request
    sim.Execute("FOO");
    EXPECT_EQ(1, requests);
    EXPECT_EQ(kInvalidCommand | kServiceRequest | kCommandDone, sim.SerialPoll());
    EXPECT_EQ(kInvalidCommand | kCommandDone, sim.SerialPoll());

    sim.SetStuckStatus(0x80);
    EXPECT_EQ(0x80, sim.SerialPoll());
    sim.SetStuckStatus(-1);
    EXPECT_EQ(kInvalidCommand | kCommandDone, sim.SerialPoll());
}

TEST_F(Sim7265Core, TheStatusListenerEndsOnTheNewestByte)
{
    // The listener takes its time over the start of a slow command, and the command ends
    // meanwhile (here from the listener itself, as from another thread): the older byte
    // must not be the one it is left with.
    std::vector<int> held;
    bool stepped = false;
    sim.SetStatusListener([&](std::uint8_t b) {
        if (!(b & kCommandDone) && !stepped) {
            stepped = true;
            sim.StepTime(5.0);
        }
        held.push_back(b);
    });
    Set("AS");
    ASSERT_TRUE(stepped);
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(held.back() & kCommandDone);
    EXPECT_EQ(int(sim.StatusByte()), held.back());
    sim.SetStatusListener({});
}

TEST_F(Sim7265Core, SweepsStepAtTheSweepRateByTheirLaw)
{
    Set("FSTART. 100");
    Set("FSTOP. 200");
    Set("FSTEP. 25 1");
    Set("SRATE. 0.1");
    Set("SWEEP 1");
    EXPECT_EQ("1", Ask("SWEEP"));
    EXPECT_EQ("100.000", Ask("OF."));
    sim.StepTime(0.1);
    EXPECT_EQ("125.000", Ask("OF."));
    EXPECT_EQ("1.25000E+02", Ask("FRQ.")); // the internal reference follows
    sim.StepTime(0.3);
    EXPECT_EQ("200.000", Ask("OF."));
    EXPECT_EQ("0", Ask("SWEEP"));

    // Logarithmic: 10 % per step, downwards.
    Set("FSTART. 1000");
    Set("FSTOP. 500");
    Set("FSTEP. 10 0");
    Set("SWEEP 1");
    sim.StepTime(0.2);
    EXPECT_NEAR(1000.0 / 1.1 / 1.1, AskFloat("OF."), 1e-3);

    Set("SWEEP 0");
    Set("ASTART. 0.1");
    Set("ASTOP. 0.3");
    Set("ASTEP. 0.1");
    Set("SWEEP 2");
    EXPECT_EQ("0.100000", Ask("OA."));
    sim.StepTime(0.1);
    EXPECT_EQ("0.200000", Ask("OA."));
    sim.StepTime(0.1);
    EXPECT_EQ("0", Ask("SWEEP"));
    EXPECT_EQ("0.300000", Ask("OA."));

    // Seek: stops on the input tone and switches the virtual reference on.
    sim.SetSignal(Signal::External(1e-3, 3210.0));
    Set("FSTART. 1000");
    Set("FSTOP. 10000");
    Set("FSTEP. 5 2");
    Set("SWEEP 1");
    sim.StepTime(60.0);
    EXPECT_EQ("0", Ask("SWEEP"));
    EXPECT_EQ("3210.000", Ask("OF."));
    EXPECT_EQ("1", Ask("VRLOCK"));
}

TEST_F(Sim7265Core, ASeekReportsItsLockWhereverInItsRangeItMetTheTone)
{
    const struct
    {
        const char* what;
        double tone; // Hz; 0 for none
        const char* locked;
        const char* ended;
    } cases[] = {
        {"inside", 1000.0, "1", "1000.000"},
        {"at the stop", 1002.0, "1", "1002.000"},
        {"a millihertz below the stop", 1001.999, "1", "1001.999"},
        {"none", 0.0, "0", "1002.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.SetSignal(c.tone > 0.0 ? Signal::External(1e-3, c.tone) : Signal());
        Set("VRLOCK 1"); // a lock from before: the search begins without it
        Set("FSTART. 998");
        Set("FSTOP. 1002");
        Set("FSTEP. 0.2 2");
        Set("SRATE. 0.5");
        Set("SWEEP 1");
        EXPECT_EQ("0", Ask("VRLOCK"));
        sim.StepTime(10.0);
        EXPECT_EQ("0", Ask("SWEEP"));
        EXPECT_EQ(c.ended, Ask("OF."));
        EXPECT_EQ(c.locked, Ask("VRLOCK"));
    }
}

/// The driver's scaling of a binary word (the inverse of the instrument's storage).
double Scale(int bit, std::int16_t word, double fullScale)
{
    switch (bit) {
    case 0:
    case 1:
    case 2:
        return word / 10000.0 * fullScale;
    case 3:
        return word / 100.0;
    default:
        return word;
    }
}

std::vector<std::int16_t> Words(const std::string& bytes)
{
    std::vector<std::int16_t> out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(std::int16_t(
            std::uint16_t((std::uint8_t(bytes[i]) << 8) | std::uint8_t(bytes[i + 1]))));
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        out.push_back(text.substr(start, pos - start));
    return out;
}

TEST_F(Sim7265Core, CaptureDumpsAgreeInTextAndBinary)
{
    // A 1 mV tone while the amplitude sweeps, so every point differs.
    sim.SetSignal(Signal::Loopback(1e-3, 20.0));
    Set("SEN 18");
    Set("OF. 100");
    Set("ASTART. 0.2");
    Set("ASTOP. 1");
    Set("ASTEP. 0.1");
    Set("SRATE. 0.01");
    Set("LEN 10");
    Set("STR 10");
    Set("CBD 49183"); // X, Y, Mag, Phase, sensitivity, both reference words
    Set("NC");
    Set("SWEEP 2");
    Set("TD");
    EXPECT_EQ("1,0,1,1", Ask("M"));
    sim.StepTime(0.045);
    EXPECT_EQ("1,0,1,5", Ask("M"));
    EXPECT_EQ(5, sim.StoredPoints());
    sim.StepTime(0.1);
    EXPECT_EQ("0,1,1,10", Ask("M"));

    const std::vector<std::int16_t> sens = Words(sim.Execute("DCB 4").data);
    ASSERT_EQ(10u, sens.size());
    EXPECT_EQ(18, sens[0]); // setting 18 in voltage mode
    for (int bit : {0, 1, 2, 3}) {
        SCOPED_TRACE(bit);
        const Reply bin = sim.Execute("DCB " + std::to_string(bit));
        ASSERT_TRUE(bin.binary);
        const std::vector<std::int16_t> words = Words(bin.data);
        const std::vector<std::string> text = Lines(sim.Execute("DC. " + std::to_string(bit)).data);
        ASSERT_EQ(10u, words.size());
        ASSERT_EQ(10u, text.size());
        for (size_t k = 0; k < words.size(); ++k)
            EXPECT_NEAR(Scale(bit, words[k], FullScale(sens[k] & 0x1F, sens[k] >> 5)),
                        std::stod(text[k]), 1e-9);
    }
    // The amplitude sweep shows in the magnitude curve: 0.2 mV, 0.3 mV, ...
    const std::vector<std::int16_t> mag = Words(sim.Execute("DCB 2").data);
    EXPECT_EQ(2000, mag[0]);
    EXPECT_EQ(3000, mag[1]);
    // The two reference words make 100 Hz: low / 1000 + high x 65.536.
    const std::vector<std::string> lo = Lines(sim.Execute("DC. 14").data);
    const std::vector<std::string> hi = Lines(sim.Execute("DC. 15").data);
    EXPECT_NEAR(100.0, std::stod(lo[3]) / 1000.0 + std::stod(hi[3]) * 65.536, 1e-9);
    const std::vector<std::int16_t> loWords = Words(sim.Execute("DCB 14").data);
    const std::vector<std::int16_t> hiWords = Words(sim.Execute("DCB 15").data);
    // Unsigned words: 100 Hz is 100000 mHz, a low word of 0x86A0 that is not negative.
    EXPECT_EQ(0x86A0, std::uint16_t(loWords[3]));
    EXPECT_NEAR(100.0, std::uint16_t(loWords[3]) / 1000.0 + std::uint16_t(hiWords[3]) * 65.536,
                1e-9);
    // The latest point, one value per stored curve.
    const std::string last = Ask("?");
    EXPECT_EQ(lo.back() + "," + hi.back(), last.substr(last.rfind(',', last.rfind(',') - 1) + 1));
}

TEST_F(Sim7265Core, TriggeredAndContinuousAcquisitions)
{
    Set("LEN 3");
    Set("CBD 1");
    Set("TDT 1"); // one point per trigger
    sim.StepTime(10.0);
    EXPECT_EQ("5,0,1,0", Ask("M"));
    sim.TriggerInput();
    sim.TriggerInput();
    EXPECT_EQ(2, sim.StoredPoints());
    sim.TriggerInput();
    EXPECT_EQ("0,1,1,3", Ask("M"));

    Set("TDT 0"); // one trigger starts the whole set
    sim.StepTime(1.0);
    EXPECT_EQ(0, sim.StoredPoints());
    sim.TriggerInput();
    sim.StepTime(0.025);
    EXPECT_EQ("0,1,1,3", Ask("M"));

    Set("TDC"); // continuous: the ring starts a new sweep when full
    sim.StepTime(0.075);
    EXPECT_EQ("2,2,1,2", Ask("M"));
    Set("HC");
    EXPECT_EQ("0,2,1,2", Ask("M"));
    EXPECT_EQ(3, sim.StoredPoints());
}

TEST(Sim7265Clock, AScaledClockRunsACaptureFasterThanRealTime)
{
    Simulator::Options o;
    o.timeScale = 1000.0; // one simulated second per real millisecond
    Simulator sim(o);
    sim.Execute("LEN 100");
    sim.Execute("STR 100");
    sim.Execute("TD"); // ten simulated seconds
    for (int i = 0; i < 2000 && sim.AcquisitionState() != 0; ++i)
        Vyr::Platform::SleepMs(1);
    EXPECT_EQ(0, sim.AcquisitionState());
    EXPECT_EQ(100, sim.StoredPoints());
    EXPECT_GE(sim.Now(), 9.9);
}

TEST(Sim7265Log, IsARingOfEntriesAndText)
{
    using Kinds = std::vector<LogEntry::Kind>;
    using Texts = std::vector<std::string>;
    const std::string poll = "<serial poll>";
    const std::string longLine = "TC " + std::string(30, '9'); // a parameter error
    const struct
    {
        std::size_t capacity, bytes;
        Texts sent; // lines, and serial polls
        Texts kept; // the texts of the log at the end
        Kinds kinds;
    } cases[] = {
        {100,
         1 << 20,
         {"TC 1", "TC 2", poll},
         {"TC 1", "TC 2", "1"},
         {LogEntry::Line, LogEntry::Line, LogEntry::SerialPoll}},
        {3,
         1 << 20,
         {"TC 1", "TC 2", "TC 3", "TC 4", poll},
         {"TC 3", "TC 4", "1"},
         {LogEntry::Line, LogEntry::Line, LogEntry::SerialPoll}},
        // A text past the bound is cut, with its length noted; the oldest entries go
        // while the texts pass it.
        {100, 22, {"TC 1", longLine}, {"TC 999999...[33 bytes]"}, {LogEntry::Line}},
        {100, 22, {longLine, poll}, {"5"}, {LogEntry::SerialPoll}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        SCOPED_TRACE(c.bytes);
        Simulator::Options o;
        o.manualTime = true;
        o.logCapacity = c.capacity;
        o.logBytes = c.bytes;
        Simulator sim(o);
        for (const auto& line : c.sent) {
            if (line == poll)
                sim.SerialPoll();
            else
                sim.Execute(line);
        }
        Texts texts;
        Kinds kinds;
        for (const LogEntry& e : sim.Log()) {
            texts.push_back(e.text);
            kinds.push_back(e.kind);
        }
        EXPECT_EQ(c.kept, texts);
        EXPECT_EQ(c.kinds, kinds);
        sim.ClearLog();
        sim.Execute("TC 5");
        EXPECT_EQ(Texts{"TC 5"}, sim.ReceivedLines());
    }
}

} // namespace

} // namespace test_sim7265_core
