// Every setter sends exactly its line, with the channel digit the cached reference mode
// gives, and reads nothing back; checked against the simulated amplifier's line log.
#include "Sr7265TestSupport.h"

#include <gtest/gtest-spi.h>

#include <functional>
#include <limits>
#include <utility>

namespace test_setters {

using Sr7265Test::InMode;
using Sr7265Test::Rows;
using Sr7265Test::SimulatedLia;
using TestSupport::Bytes;
using TestSupport::Do;
using TestSupport::Get;
using Vyr::SR7265;

namespace {

// Tables of rows drive most of these tests: the bench runs a row's action on the SR7265 object and
// compares the lines the simulator logged with the row's list. A row holds a name, the action, the
// expected lines, the expected result and a mode set-up, where the last two may be left out.
// Indices count from 0 in the calls and from 1 on the wire, so channel 1 gives "TC2 5" in a dual
// mode and sensitivity 26 gives "SEN 27". Later tests cover refused values, multi-line commands,
// read-modify-write setters and a session that is not open.
const Rows setterRows = {
    // Per-channel commands: the digit appears in the dual modes only.
    {"time constant ch1 single", Do([](auto& l) { l.filters.SetTimeConstant(1, 5); }), {"TC 5"}},
    {"time constant ch0 single", Do([](auto& l) { l.filters.SetTimeConstant(0, 5); }), {"TC 5"}},
    {"time constant ch1 dual harmonic",
     Do([](auto& l) { l.filters.SetTimeConstant(1, 5); }),
     {"TC2 5"},
     {},
     InMode(1)},
    {"time constant ch0 dual reference",
     Do([](auto& l) { l.filters.SetTimeConstant(0, 5); }),
     {"TC1 5"},
     {},
     InMode(2)},
    {"flat time constant",
     Do([](auto& l) { l.filters.SetTimeConstant(1, 10); }),
     {"TC2 10"},
     {},
     InMode(2)},
    {"slope dual", Do([](auto& l) { l.filters.SetSlope(0, 2); }), {"SLOPE1 2"}, {}, InMode(1)},
    {"sensitivity single", Do([](auto& l) { l.input.SetSensitivity(1, 26); }), {"SEN 27"}},
    {"sensitivity dual",
     Do([](auto& l) { l.input.SetSensitivity(1, 26); }),
     {"SEN2 27"},
     {},
     InMode(2)},
    {"flat sensitivity", Do([](auto& l) { l.input.SetSensitivity(0, 0); }), {"SEN 1"}},
    {"phase single",
     Do([](auto& l) { l.reference.SetReferencePhase(0, 45.0f); }),
     {"REFP. 45.000"}},
    {"phase dual",
     Do([](auto& l) { l.reference.SetReferencePhase(0, 45.0f); }),
     {"REFP1. 45.000"},
     {},
     InMode(1)},
    {"phase negative",
     Do([](auto& l) { l.reference.SetReferencePhase(0, -12.5f); }),
     {"REFP. -12.500"}},
    {"phase ch1 dual",
     Do([](auto& l) { l.reference.SetReferencePhase(1, 90.0f); }),
     {"REFP2. 90.000"},
     {},
     InMode(2)},
    {"phase ch1 single",
     Do([](auto& l) { l.reference.SetReferencePhase(1, 90.0f); }),
     {"REFP. 90.000"}},
    {"harmonic dual reference",
     Do([](auto& l) { l.reference.SetHarmonic(1, 3); }),
     {"REFN2 3"},
     {},
     InMode(2)},
    {"harmonic single", Do([](auto& l) { l.reference.SetHarmonic(1, 3); }), {"REFN 3"}},
    {"x offset single",
     Do([](auto& l) {
         // The offset is given in percent and sent as whole hundredths: 12.345 * 100 is 1234.5,
         // which goes out as 1234, not 1235. The on/off flag comes first, as 1 or 0.
         l.output.SetXOffset(0, {true, 12.345f});
     }),
     {"XOF 1 1234"}},
    {"x offset negative",
     Do([](auto& l) {
         // The value is sent even when the offset is switched off, and it keeps its sign: -0.5 %
         // becomes -50.
         l.output.SetXOffset(0, {false, -0.5f});
     }),
     {"XOF 0 -50"}},
    {"y offset dual",
     Do([](auto& l) {
         // Channel index 1 in a dual mode puts the digit 2 straight after the mnemonic, before the
         // flag and the 12.5 * 100 = 1250 hundredths.
         l.output.SetYOffset(1, {true, 12.5f});
     }),
     {"YOF2 1 1250"},
     {},
     InMode(1)},

    // Input group.
    {"current mode", Do([](auto& l) { l.input.SetCurrentMode(2); }), {"IMODE 2"}, {}, InMode(1)},
    {"voltage mode", Do([](auto& l) { l.input.SetVoltageMode(3); }), {"VMODE 3"}},
    {"fet", Do([](auto& l) { l.input.SetFetDevice(true); }), {"FET 1"}},
    {"floating shield", Do([](auto& l) { l.input.SetFloatingShield(false); }), {"FLOAT 0"}},
    {"coupling", Do([](auto& l) { l.input.SetDcCoupling(true); }), {"CP 1"}},
    {"ac gain", Do([](auto& l) { l.input.SetAcGain(9); }), {"ACGAIN 9"}},
    {"line filter",
     Do([](auto& l) {
         // Both fields travel in one line, the number first and the flag after it as 1 or 0, so
         // neither can be changed without sending the other.
         l.input.SetLineFilter({3, true});
     }),
     {"LF 3 1"}},
    {"line filter 60 Hz",
     Do([](auto& l) {
         l.input.SetLineFilter({1, false});
     }),
     {"LF 1 0"}},
    {"sample clamped low", Do([](auto& l) { l.input.SetSample(-3); }), {"SAMPLE 0"}},
    {"sample clamped high", Do([](auto& l) { l.input.SetSample(9); }), {"SAMPLE 2"}},
    {"operating mode", Do([](auto& l) { l.input.SetOperatingMode(true); }), {"RANGE 1"}},

    // Reference and filter groups.
    {"reference source", Do([](auto& l) { l.reference.SetReferenceSource(2); }), {"IE 2"}},
    {"lock", Do([](auto& l) { l.reference.SendLock(); }), {"LOCK"}},
    {"virtual reference", Do([](auto& l) { l.reference.SetVirtualReference(true); }), {"VRLOCK 1"}},
    {"synchronous filter", Do([](auto& l) { l.filters.SetSynchronousFilter(true); }), {"SYNC 1"}},
    {"ex", Do([](auto& l) { l.filters.SetEx(4); }), {"EX 4"}},

    // Output and measurement groups.
    {"rear output", Do([](auto& l) { l.output.SetRearOutput(1, 8); }), {"CH 2 8"}, {}, InMode(1)},
    {"fast mode", Do([](auto& l) { l.output.SetFastMode(true); }), {"FASTMAG 1"}},
    {"star", Do([](auto& l) { l.measurement.SetStar(3); }), {"STAR 3"}},

    // Oscillator: floats in the stream's default form with three-digit exponents.
    {"frequency rounded",
     Do([](auto& l) { l.oscillator.SetOscillatorFrequency(1234.5678f); }),
     {"OF. 1234.57"}},
    {"frequency large",
     Do([](auto& l) { l.oscillator.SetOscillatorFrequency(1000000.0f); }),
     {"OF. 1e+006"}},
    {"frequency small",
     Do([](auto& l) { l.oscillator.SetOscillatorFrequency(0.001f); }),
     {"OF. 0.001"}},
    {"amplitude tiny",
     Do([](auto& l) { l.oscillator.SetOscillatorAmplitude(0.00001f); }),
     {"OA. 1e-005"}},
    {"amplitude huge",
     Do([](auto& l) { l.oscillator.SetOscillatorAmplitude(1234567.0f); }),
     {"OA. 1.23457e+006"}},
    {"amplitude sweep start",
     Do([](auto& l) { l.oscillator.SetAmplitudeSweepStart(0.5f); }),
     {"ASTART. 0.5"}},
    {"amplitude sweep stop",
     Do([](auto& l) { l.oscillator.SetAmplitudeSweepStop(1.0f); }),
     {"ASTOP. 1"}},
    {"amplitude sweep step",
     Do([](auto& l) { l.oscillator.SetAmplitudeSweepStep(0.1f); }),
     {"ASTEP. 0.1"}},
    {"frequency sweep start",
     Do([](auto& l) { l.oscillator.SetFrequencySweepStart(100.0f); }),
     {"FSTART. 100"}},
    {"frequency sweep stop",
     Do([](auto& l) { l.oscillator.SetFrequencySweepStop(2000.0f); }),
     {"FSTOP. 2000"}},
    {"frequency sweep step",
     Do([](auto& l) {
         // The step size and the integer that goes with it share one line; only the first is
         // formatted as a float.
         l.oscillator.SetFrequencySweepStep({10.5f, 1});
     }),
     {"FSTEP. 10.5 1"}},
    {"sweep rate", Do([](auto& l) { l.oscillator.SetSweepRate(0.05f); }), {"SRATE. 0.05"}},
    {"oscillator sync", Do([](auto& l) { l.oscillator.SetOscillatorSync(true); }), {"SYNCOSC 1"}},
    {"sweep other kind", Do([](auto& l) { l.oscillator.SetSweep(7); }), {"SWEEP 7"}},

    // Auxiliary, front panel and status groups.
    {"dac", Do([](auto& l) { l.auxOutputs.SetDac(0, 2.5f); }), {"DAC. 1 2.5"}},
    {"dac 4", Do([](auto& l) { l.auxOutputs.SetDac(3, -1.25f); }), {"DAC. 4 -1.25"}},
    {"adc3 time", Do([](auto& l) { l.auxInputs.SetAdc3Time(20); }), {"ADC3TIME 20"}},
    {"adc trigger", Do([](auto& l) { l.auxInputs.SetAdcTriggerMode(14); }), {"TADC 14"}},
    {"burst time", Do([](auto& l) { l.auxInputs.SetBurstTimePerPoint(25); }), {"BURSTTPP 25"}},
    {"lights", Do([](auto& l) { l.frontPanel.SetBacklight(false); }), {"LTS 0"}},
    {"display", Do([](auto& l) { l.frontPanel.SetDisplay(1, 2); }), {"DISP 1 2"}},
    {"display mode", Do([](auto& l) { l.frontPanel.SetDisplayMode(1); }), {"DISPMODE 1"}},
    {"display output", Do([](auto& l) { l.frontPanel.SetDisplayOutput(3, 4); }), {"DISPOUT 3 4"}},
    {"remote", Do([](auto& l) { l.frontPanel.SetRemoteMode(true); }), {"REMOTE 1"}},
    {"sample unclamped", Do([](auto& l) { l.frontPanel.SendSample(9); }), {"SAMPLE 9"}},
    {"defaults", Do([](auto& l) { l.status.RestoreDefaults(1); }), {"ADF 1"}},
    {"clear mask", Do([](auto& l) { l.status.ClearMask(); }), {"MSK 0"}},

    // Curve buffer.
    {"length", Do([](auto& l) { l.curveBuffer.SetCurveLength(1000); }), {"LEN 1000"}},
    {"clear curves", Do([](auto& l) { l.curveBuffer.ClearCurves(); }), {"NC"}},
    {"storage interval", Do([](auto& l) { l.curveBuffer.SetStorageInterval(10); }), {"STR 10"}},
    {"event marker", Do([](auto& l) { l.curveBuffer.SetEventMarker(5); }), {"EVENT 5"}},
};

// Adds nothing of its own: the amplifier object, the simulated server and the bench come from the
// base, and the name only groups the tests.
class Setters : public SimulatedLia
{
};

// Beyond the lines themselves, the transport log is searched for entries that start with "reply";
// rfind with position 0 matches only at the start of the text, so a result of 0 would mean that a
// setter had asked for something.
TEST_F(Setters, EachSendsExactlyItsLineForTheCachedReferenceMode)
{
    // Set before the run so that a row without its own mode starts in single mode. Otherwise "flat
    // sensitivity", which follows a dual-mode row, could inherit that mode and send "SEN1 1"
    // instead of "SEN 1".
    bench.BeforeEach(InMode(0));
    bench.Run(setterRows);
    // Setters read nothing back: no reply was ever asked for.
    for (const auto& entry : server.Transport().LogText())
        EXPECT_NE(0u, entry.rfind("reply", 0)) << entry;
}

// A NaN or an infinity is no number the amplifier reads: every setter of a float refuses
// it before a line is made, and nothing reaches the wire.
TEST_F(Setters, AFloatThatIsNoNumberIsRefusedAndNothingIsSent)
{
    using Set = std::function<void(SR7265&, float)>;
    // One common signature lets every setter be paired with every bad value below. A new setter
    // that takes a float needs an entry here to be covered.
    const std::vector<std::pair<std::string, Set>> setters = {
        {"amplitude", [](SR7265& l, float v) { l.oscillator.SetOscillatorAmplitude(v); }},
        {"frequency", [](SR7265& l, float v) { l.oscillator.SetOscillatorFrequency(v); }},
        {"amplitude sweep start",
         [](SR7265& l, float v) { l.oscillator.SetAmplitudeSweepStart(v); }},
        {"amplitude sweep stop", [](SR7265& l, float v) { l.oscillator.SetAmplitudeSweepStop(v); }},
        {"amplitude sweep step", [](SR7265& l, float v) { l.oscillator.SetAmplitudeSweepStep(v); }},
        {"frequency sweep start",
         [](SR7265& l, float v) { l.oscillator.SetFrequencySweepStart(v); }},
        {"frequency sweep stop", [](SR7265& l, float v) { l.oscillator.SetFrequencySweepStop(v); }},
        {"frequency sweep step",
         [](SR7265& l, float v) {
             // Only the float is bad; the integer beside it is the one the accepted row uses, so
             // the refusal can come from the float alone.
             l.oscillator.SetFrequencySweepStep({v, 1});
         }},
        {"sweep rate", [](SR7265& l, float v) { l.oscillator.SetSweepRate(v); }},
        {"dac", [](SR7265& l, float v) { l.auxOutputs.SetDac(0, v); }},
        {"reference phase", [](SR7265& l, float v) { l.reference.SetReferencePhase(0, v); }},
        {"reference phase ch1 dual",
         [](SR7265& l, float v) {
             // The cached mode is written directly, because SetReferenceMode would send a line of
             // its own and the row expects none. This makes the setter take its dual-mode path,
             // where the command carries a channel digit. The bench's set-up puts the mode back to
             // 0 for the next row.
             l.referenceMode = 1;
             l.reference.SetReferencePhase(1, v);
         }},
        {"x offset",
         [](SR7265& l, float v) {
             l.output.SetXOffset(0, {true, v});
         }},
        {"y offset",
         [](SR7265& l, float v) {
             // The flag is false here and true for the x offset: an offset that is being switched
             // off has its value checked as well.
             l.output.SetYOffset(0, {false, v});
         }},
    };
    // Both infinities are listed beside NaN because they fail differently: a NaN compares false
    // with any limit, while an infinity passes a test that looks for NaN alone.
    const std::pair<const char*, float> values[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
        {"+inf", std::numeric_limits<float>::infinity()},
        {"-inf", -std::numeric_limits<float>::infinity()}};
    Rows rows;
    // Fourteen setters times three values give 42 rows, each named after its pair, such as "dac
    // +inf", so that a failure tells which combination broke.
    for (const auto& setter : setters)
        for (const auto& value : values) {
            // Copies, captured by value below: the rows run only after the loops have ended, when
            // references to these locals would dangle.
            const Set set = setter.second;
            const float v = value.second;
            // The empty list demands that no line went out, and "<refused>" is the result expected
            // when the setter rejects the value. The exact message is left to the rows that
            // follow.
            rows.push_back({setter.first + " " + value.first,
                            TestSupport::Refused([set, v](SR7265& l) { set(l, v); }),
                            {},
                            "<refused>"});
        }
    // The wording of the other families: the command, the value, why.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // From here on the whole message is compared, not just the fact of a refusal, so a change of
    // wording in the driver has to be made here too.
    rows.push_back(
        {"OF. wording",
         TestSupport::Refusal([nan](SR7265& l) { l.oscillator.SetOscillatorFrequency(nan); }),
         {},
         "OF. refused: nan is not a finite number"});
    rows.push_back(
        {"OA. wording",
         TestSupport::Refusal([inf](SR7265& l) { l.oscillator.SetOscillatorAmplitude(inf); }),
         {},
         "OA. refused: inf is not a finite number"});
    // The message names the output as the wire does: index 0 appears as "DAC. 1".
    rows.push_back({"DAC. wording",
                    TestSupport::Refusal([nan](SR7265& l) { l.auxOutputs.SetDac(0, nan); }),
                    {},
                    "DAC. 1 refused: nan is not a finite number"});
    // The sign of an infinity must survive into the message, and in single mode the command is
    // named without a channel digit.
    rows.push_back(
        {"REFP. wording",
         TestSupport::Refusal([inf](SR7265& l) { l.reference.SetReferencePhase(0, -inf); }),
         {},
         "REFP. refused: -inf is not a finite number"});
    rows.push_back({"XOF wording",
                    TestSupport::Refusal([nan](SR7265& l) {
                        l.output.SetXOffset(0, {true, nan});
                    }),
                    {},
                    "XOF refused: nan is not a finite number"});
    // Hundredths of a percent past an int have no integer to send.
    rows.push_back({"XOF beyond an int",
                    TestSupport::Refusal([](SR7265& l) {
                        // Finite, so it passes the first check, but 3e7 % is 3e9 hundredths, above
                        // the 2147483647 a 32-bit int can hold. Converting such a float to int is
                        // undefined behaviour in C++, so the range has to be tested before the
                        // conversion.
                        l.output.SetXOffset(0, {true, 3e7f});
                    }),
                    {},
                    "XOF refused: 3e+07 % is out of range"});
    rows.push_back({"YOF beyond an int, negative",
                    TestSupport::Refusal([](SR7265& l) {
                        // The lower limit needs its own row: -3e9 hundredths lies below
                        // -2147483648.
                        l.output.SetYOffset(0, {true, -3e7f});
                    }),
                    {},
                    "YOF refused: -3e+07 % is out of range"});
    // Needed again in this test, since the expected messages "REFP." and "XOF" carry no digit and
    // one row leaves the cached mode at 1.
    bench.BeforeEach(InMode(0));
    bench.Run(rows);
    // A finite value still goes out, and the refused ones changed nothing.
    lia.oscillator.SetOscillatorFrequency(1234.5f);
    EXPECT_EQ("OF. 1234.5", Line());
    // The simulator keeps the frequency in thousandths, so 1234.5 becomes 1234500. The amplitude,
    // in millionths, still has its earlier value because only refused values were given for it.
    EXPECT_EQ(1234500, Sim().GetSettings().oscFrequencyMilli);
    EXPECT_EQ(1000000, Sim().GetSettings().oscAmplitudeMicro);
}

TEST_F(Setters, EquationDefinitionIsThreeLinesInOrder)
{
    bench.Run(Rows{
        {"equation 2",
         Do([](auto& l) {
             // Index 1 is equation 2 on the wire. The first five fields follow that number in
             // order, with the bool as 1, and the last two go out in lines of their own, each
             // repeating the equation number.
             l.measurement.DefineEquation(1, {0, true, 1, 4, 11, 100, -5});
         }),
         {"DEFEQU 2 0 1 1 4 11", "C1 2 100", "C2 2 -5"}},
        {"equation 1",
         Do([](auto& l) {
             // A constant of 0 is still sent, as "C1 1 0"; leaving it out would keep whatever
             // constant the equation had before.
             l.measurement.DefineEquation(0, {2, false, 3, 11, 4, 0, 7});
         }),
         {"DEFEQU 1 2 0 3 11 4", "C1 1 0", "C2 1 7"}},
    });
}

TEST_F(Setters, DigitalBitIsReadModifyWriteOfThePort)
{
    // The port starts at 5, binary 0101. Setting bit 3 adds 8 and gives 13; clearing bit 0 then
    // gives 12. The second row builds on the value the first one wrote, so their order matters.
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.digitalPort = 5; });
    bench.Run(Rows{
        {"set bit 3",
         Do([](auto& l) { l.auxOutputs.SetDigitalBit(3, true); }),
         {"BYTE", "BYTE 13"}},
        {"clear bit 0",
         Do([](auto& l) { l.auxOutputs.SetDigitalBit(0, false); }),
         {"BYTE", "BYTE 12"}},
    });
    // Checks the simulator's own state as well, so the written values were accepted and not merely
    // logged.
    EXPECT_EQ(12, Sim().GetSettings().digitalPort);
}

TEST_F(Setters, MaskBitIsReadModifyWriteOfTheMask)
{
    // 0x11 is 17, and the mask travels in decimal. Bit 33 wraps to bit 1, which adds 2 and gives
    // 19; clearing bit 4 takes away 16 and leaves 3. As with the port, the second row starts from
    // the result of the first.
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.mask = 0x11; });
    bench.Run(Rows{
        // The bit number is taken modulo 32.
        {"set bit 33", Do([](auto& l) { l.status.SetMaskBit(33, true); }), {"MSK", "MSK 19"}},
        {"clear bit 4", Do([](auto& l) { l.status.SetMaskBit(4, false); }), {"MSK", "MSK 3"}},
    });
}

// The bench itself is under test here: the inner run must report a failure containing the given
// text, and the macro turns that expected failure into a pass.
TEST_F(Setters, ARowCannotScriptTheSimulatedAmplifiersReplies)
{
    // The amplifier answers on its own: a reply a row scripts would never be given.
    EXPECT_NONFATAL_FAILURE(
        bench.Run(Rows{{"scripted",
                        Get([](auto& l) { return l.filters.GetTimeConstant(0); }),
                        {{"TC", TestSupport::Raw("5\r\n")}},
                        5.0}}),
        "answers on its own");
    EXPECT_TRUE(bench.check->Received({}));
}

TEST_F(Setters, ABitSetterWhoseReadFailsWritesNothing)
{
    // In both values the bit to be set is still 0 while higher bits are 1. A setter that took a
    // failed read for 0 would write 2 to the port or 1 to the mask and wipe those higher bits,
    // which the final comparisons would show.
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.digitalPort = 0xF0;
        s.mask = 0x30;
    });
    // Each dropped reply costs a full time-out, so a short one keeps the test quick.
    lia.SetTimeout(300);
    Sim().DropReplies("BYTE");
    lia.auxOutputs.SetDigitalBit(1, true);
    Sim().DropReplies("MSK");
    lia.status.SetMaskBit(0, true);
    lia.frontPanel.SetBacklight(true); // a marker: everything before it has been handled
    // The exact list proves the point: a write after a failed read would appear as a "BYTE" or
    // "MSK" line with a number, ahead of the marker.
    EXPECT_EQ((std::vector<std::string>{"BYTE", "MSK", "LTS 1"}), Lines(3));
    EXPECT_EQ(0xF0, Sim().GetSettings().digitalPort);
    EXPECT_EQ(0x30, Sim().GetSettings().mask);
}

// Without a session a getter returns a fixed default instead of throwing. Sensitivity gives -1
// because 0 is a real index, the one sent as "SEN 1". The digital bit row covers a setter that
// would normally read first: neither its query nor its write may go out.
const Rows closedRows = {
    {"time constant", Do([](auto& l) { l.filters.SetTimeConstant(0, 5); })},
    {"digital bit", Do([](auto& l) { l.auxOutputs.SetDigitalBit(0, true); })},
    {"time constant?", Get([](auto& l) { return l.filters.GetTimeConstant(0); }), {}, 0.0},
    {"sensitivity?", Get([](auto& l) { return l.input.GetSensitivity(0); }), {}, -1.0},
    {"x?", Get([](auto& l) { return l.measurement.GetX(0, true); }), {}, 0.0},
    {"coupling?", Get([](auto& l) { return l.input.GetDcCoupling(); }), {}, 0.0},
    {"identity?", Bytes([](auto& l) { return l.identity.GetIdentity(); }), {}, ""},
    {"asterisk", Get([](auto& l) { return l.measurement.ExchangeAsterisk(); }), {}, 0.0},
    {"display value", Bytes([](auto& l) { return l.FormatDisplayValue(2); }), {}, "0.00 V"},
};

TEST(ClosedSession, SettersSendNothingAndGettersGiveTheirDefaults)
{
    // A live server is started although no session is opened, so that a line sent by mistake would
    // have somewhere to arrive and be noticed. Declared before the amplifier object, it is also
    // destroyed after it.
    Vyr::Sim7265::SimServer server;
    ASSERT_TRUE(server.StartHislip());
    SR7265 lia;
    // Gives the object a valid resource name but makes no Connect call, so the defaults come from
    // the closed session and not from a missing address.
    Sr7265Test::Select(lia, server.HislipResourceName());
    TestSupport::RunClosed(lia, TestSupport::CasesOf(closedRows, lia));
    // Leaves a moment for a stray line to arrive; checked at once, the empty list could pass
    // merely because the line was still on its way.
    InstrumentTest::PumpFor(50);
    EXPECT_TRUE(server.Instrument().ReceivedLines().empty());
}

} // namespace

} // namespace test_setters
