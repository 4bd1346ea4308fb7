// Every setter sends exactly its line, with the channel digit the cached reference mode
// gives, and reads nothing back; checked against the simulated amplifier's line log.
#include "Sr7265TestSupport.h"

#include <functional>

namespace test_setters {

using Sr7265Test::SimulatedLia;
using Vyr::SR7265;

namespace {

struct SetterCase
{
    const char* name;
    int referenceMode;
    std::function<void(SR7265&)> operation;
    const char* line;
};

const SetterCase setterCases[] = {
    // Per-channel commands: the digit appears in the dual modes only.
    {"time constant ch1 single", 0, [](SR7265& l) { l.filters.SetTimeConstant(1, 5); }, "TC 5"},
    {"time constant ch0 single", 0, [](SR7265& l) { l.filters.SetTimeConstant(0, 5); }, "TC 5"},
    {"time constant ch1 dual harmonic", 1, [](SR7265& l) { l.filters.SetTimeConstant(1, 5); },
     "TC2 5"},
    {"time constant ch0 dual reference", 2, [](SR7265& l) { l.filters.SetTimeConstant(0, 5); },
     "TC1 5"},
    {"flat time constant", 2, [](SR7265& l) { l.SetTimeConstant(1, 10); }, "TC2 10"},
    {"slope dual", 1, [](SR7265& l) { l.filters.SetSlope(0, 2); }, "SLOPE1 2"},
    {"sensitivity single", 0, [](SR7265& l) { l.input.SetSensitivity(1, 26); }, "SEN 27"},
    {"sensitivity dual", 2, [](SR7265& l) { l.input.SetSensitivity(1, 26); }, "SEN2 27"},
    {"flat sensitivity", 0, [](SR7265& l) { l.SetSensitivity(0, 0); }, "SEN 1"},
    {"phase single", 0, [](SR7265& l) { l.reference.SetReferencePhase(0, 45.0f); }, "REFP. 45.000"},
    {"phase dual", 1, [](SR7265& l) { l.reference.SetReferencePhase(0, 45.0f); }, "REFP1. 45.000"},
    {"phase negative", 0, [](SR7265& l) { l.reference.SetReferencePhase(0, -12.5f); },
     "REFP. -12.500"},
    {"phase ch1 dual", 2, [](SR7265& l) { l.SetReferencePhase(1, 90.0f); }, "REFP2. 90.000"},
    {"phase ch1 single", 0, [](SR7265& l) { l.SetReferencePhase(1, 90.0f); }, "REFP. 90.000"},
    {"harmonic dual reference", 2, [](SR7265& l) { l.reference.SetHarmonic(1, 3); }, "REFN2 3"},
    {"harmonic single", 0, [](SR7265& l) { l.SetHarmonic(1, 3); }, "REFN 3"},
    {"x offset single", 0,
     [](SR7265& l) {
         l.output.SetXOffset(0, {true, 12.345f});
     },
     "XOF 1 1234"},
    {"x offset negative", 0,
     [](SR7265& l) {
         l.output.SetXOffset(0, {false, -0.5f});
     },
     "XOF 0 -50"},
    {"y offset dual", 1,
     [](SR7265& l) {
         l.SetYOffset(1, {true, 12.5f});
     },
     "YOF2 1 1250"},

    // Input group.
    {"current mode", 1, [](SR7265& l) { l.input.SetCurrentMode(2); }, "IMODE 2"},
    {"voltage mode", 0, [](SR7265& l) { l.SetVoltageMode(3); }, "VMODE 3"},
    {"fet", 0, [](SR7265& l) { l.input.SetFetDevice(true); }, "FET 1"},
    {"floating shield", 0, [](SR7265& l) { l.SetFloatingShield(false); }, "FLOAT 0"},
    {"coupling", 0, [](SR7265& l) { l.input.SetDcCoupling(true); }, "CP 1"},
    {"ac gain", 0, [](SR7265& l) { l.SetAcGain(9); }, "ACGAIN 9"},
    {"line filter", 0,
     [](SR7265& l) {
         l.input.SetLineFilter({3, true});
     },
     "LF 3 1"},
    {"line filter 60 Hz", 0,
     [](SR7265& l) {
         l.SetLineFilter({1, false});
     },
     "LF 1 0"},
    {"sample clamped low", 0, [](SR7265& l) { l.input.SetSample(-3); }, "SAMPLE 0"},
    {"sample clamped high", 0, [](SR7265& l) { l.input.SetSample(9); }, "SAMPLE 2"},
    {"operating mode", 0, [](SR7265& l) { l.SetOperatingMode(true); }, "RANGE 1"},

    // Reference and filter groups.
    {"reference source", 0, [](SR7265& l) { l.SetReferenceSource(2); }, "IE 2"},
    {"lock", 0, [](SR7265& l) { l.reference.SendLock(); }, "LOCK"},
    {"virtual reference", 0, [](SR7265& l) { l.SetVirtualReference(true); }, "VRLOCK 1"},
    {"synchronous filter", 0, [](SR7265& l) { l.SetSynchronousFilter(true); }, "SYNC 1"},
    {"ex", 0, [](SR7265& l) { l.filters.SetEx(4); }, "EX 4"},

    // Output and measurement groups.
    {"rear output", 1, [](SR7265& l) { l.output.SetRearOutput(1, 8); }, "CH 2 8"},
    {"fast mode", 0, [](SR7265& l) { l.SetFastMode(true); }, "FASTMAG 1"},
    {"star", 0, [](SR7265& l) { l.measurement.SetStar(3); }, "STAR 3"},

    // Oscillator: floats in the stream's default form with three-digit exponents.
    {"frequency rounded", 0, [](SR7265& l) { l.SetOscillatorFrequency(1234.5678f); },
     "OF. 1234.57"},
    {"frequency large", 0, [](SR7265& l) { l.oscillator.SetOscillatorFrequency(1000000.0f); },
     "OF. 1e+006"},
    {"frequency small", 0, [](SR7265& l) { l.oscillator.SetOscillatorFrequency(0.001f); },
     "OF. 0.001"},
    {"amplitude tiny", 0, [](SR7265& l) { l.SetOscillatorAmplitude(0.00001f); }, "OA. 1e-005"},
    {"amplitude huge", 0, [](SR7265& l) { l.oscillator.SetOscillatorAmplitude(1234567.0f); },
     "OA. 1.23457e+006"},
    {"amplitude sweep start", 0, [](SR7265& l) { l.SetAmplitudeSweepStart(0.5f); }, "ASTART. 0.5"},
    {"amplitude sweep stop", 0, [](SR7265& l) { l.SetAmplitudeSweepStop(1.0f); }, "ASTOP. 1"},
    {"amplitude sweep step", 0, [](SR7265& l) { l.SetAmplitudeSweepStep(0.1f); }, "ASTEP. 0.1"},
    {"frequency sweep start", 0, [](SR7265& l) { l.SetFrequencySweepStart(100.0f); },
     "FSTART. 100"},
    {"frequency sweep stop", 0, [](SR7265& l) { l.SetFrequencySweepStop(2000.0f); }, "FSTOP. 2000"},
    {"frequency sweep step", 0,
     [](SR7265& l) {
         l.SetFrequencySweepStep({10.5f, 1});
     },
     "FSTEP. 10.5 1"},
    {"sweep rate", 0, [](SR7265& l) { l.SetSweepRate(0.05f); }, "SRATE. 0.05"},
    {"oscillator sync", 0, [](SR7265& l) { l.SetOscillatorSync(true); }, "SYNCOSC 1"},
    {"sweep other kind", 0, [](SR7265& l) { l.oscillator.SetSweep(7); }, "SWEEP 7"},

    // Auxiliary, front panel and status groups.
    {"dac", 0, [](SR7265& l) { l.SetDac(0, 2.5f); }, "DAC. 1 2.5"},
    {"dac 4", 0, [](SR7265& l) { l.auxOutputs.SetDac(3, -1.25f); }, "DAC. 4 -1.25"},
    {"adc3 time", 0, [](SR7265& l) { l.SetAdc3Time(20); }, "ADC3TIME 20"},
    {"adc trigger", 0, [](SR7265& l) { l.SetAdcTriggerMode(14); }, "TADC 14"},
    {"burst time", 0, [](SR7265& l) { l.auxInputs.SetBurstTimePerPoint(25); }, "BURSTTPP 25"},
    {"lights", 0, [](SR7265& l) { l.SetBacklight(false); }, "LTS 0"},
    {"display", 0, [](SR7265& l) { l.frontPanel.SetDisplay(1, 2); }, "DISP 1 2"},
    {"display mode", 0, [](SR7265& l) { l.frontPanel.SetDisplayMode(1); }, "DISPMODE 1"},
    {"display output", 0, [](SR7265& l) { l.frontPanel.SetDisplayOutput(3, 4); }, "DISPOUT 3 4"},
    {"remote", 0, [](SR7265& l) { l.frontPanel.SetRemoteMode(true); }, "REMOTE 1"},
    {"sample unclamped", 0, [](SR7265& l) { l.frontPanel.SendSample(9); }, "SAMPLE 9"},
    {"defaults", 0, [](SR7265& l) { l.status.RestoreDefaults(1); }, "ADF 1"},
    {"clear mask", 0, [](SR7265& l) { l.ClearMask(); }, "MSK 0"},

    // Curve buffer.
    {"length", 0, [](SR7265& l) { l.SetCurveLength(1000); }, "LEN 1000"},
    {"clear curves", 0, [](SR7265& l) { l.ClearCurves(); }, "NC"},
    {"storage interval", 0, [](SR7265& l) { l.SetStorageInterval(10); }, "STR 10"},
    {"event marker", 0, [](SR7265& l) { l.curveBuffer.SetEventMarker(5); }, "EVENT 5"},
};

class Setters : public SimulatedLia
{
};

TEST_F(Setters, EachSendsExactlyItsLineForTheCachedReferenceMode)
{
    for (const auto& c : setterCases) {
        SCOPED_TRACE(c.name);
        lia.referenceMode = c.referenceMode;
        c.operation(lia);
        EXPECT_EQ(c.line, Line());
    }
    // Setters read nothing back: no reply was ever asked for.
    for (const auto& entry : server.Transport().LogText())
        EXPECT_NE(0u, entry.rfind("reply", 0)) << entry;
}

TEST_F(Setters, EquationDefinitionIsThreeLinesInOrder)
{
    lia.measurement.DefineEquation(1, {0, true, 1, 4, 11, 100, -5});
    EXPECT_EQ((std::vector<std::string>{"DEFEQU 2 0 1 1 4 11", "C1 2 100", "C2 2 -5"}), Lines(3));
    lia.DefineEquation(0, {2, false, 3, 11, 4, 0, 7});
    EXPECT_EQ((std::vector<std::string>{"DEFEQU 1 2 0 3 11 4", "C1 1 0", "C2 1 7"}), Lines(3));
}

TEST_F(Setters, DigitalBitIsReadModifyWriteOfThePort)
{
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.digitalPort = 5; });
    lia.auxOutputs.SetDigitalBit(3, true);
    EXPECT_EQ((std::vector<std::string>{"BYTE", "BYTE 13"}), Lines(2));
    lia.SetDigitalBit(0, false);
    EXPECT_EQ((std::vector<std::string>{"BYTE", "BYTE 12"}), Lines(2));
    EXPECT_EQ(12, Sim().GetSettings().digitalPort);
}

TEST_F(Setters, MaskBitIsReadModifyWriteOfTheMask)
{
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.mask = 0x11; });
    lia.status.SetMaskBit(33, true); // bit number modulo 32
    EXPECT_EQ((std::vector<std::string>{"MSK", "MSK 19"}), Lines(2));
    lia.status.SetMaskBit(4, false);
    EXPECT_EQ((std::vector<std::string>{"MSK", "MSK 3"}), Lines(2));
}

TEST_F(Setters, ABitSetterWhoseReadFailsWritesNothing)
{
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.digitalPort = 0xF0;
        s.mask = 0x30;
    });
    lia.SetTimeout(300);
    Sim().DropReplies("BYTE");
    lia.SetDigitalBit(1, true);
    Sim().DropReplies("MSK");
    lia.status.SetMaskBit(0, true);
    lia.SetBacklight(true); // a marker: everything before it has been handled
    EXPECT_EQ((std::vector<std::string>{"BYTE", "MSK", "LTS 1"}), Lines(3));
    EXPECT_EQ(0xF0, Sim().GetSettings().digitalPort);
    EXPECT_EQ(0x30, Sim().GetSettings().mask);
}

TEST(ClosedSession, SettersSendNothingAndGettersGiveTheirDefaults)
{
    Vyr::Sim7265::SimServer server;
    ASSERT_TRUE(server.StartHislip());
    SR7265 lia;
    Sr7265Test::Select(lia, server.HislipResourceName());
    lia.SetTimeConstant(0, 5);
    lia.SetDigitalBit(0, true);
    EXPECT_EQ(0, lia.GetTimeConstant(0));
    EXPECT_EQ(-1, lia.GetSensitivity(0));
    EXPECT_EQ(0.0f, lia.GetX(0, true));
    EXPECT_FALSE(lia.GetDcCoupling());
    EXPECT_EQ("", lia.GetIdentity());
    EXPECT_EQ(0, lia.measurement.ExchangeAsterisk());
    EXPECT_EQ("0.00 V", lia.FormatDisplayValue(2));
    InstrumentTest::PumpFor(50);
    EXPECT_TRUE(server.Instrument().ReceivedLines().empty());
}

} // namespace

} // namespace test_setters
