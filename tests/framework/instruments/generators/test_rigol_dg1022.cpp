// The DG1022 driver against a scripted instrument, line by line: bare headers for the
// first channel and ":CH2" for the second, 6 significant digits, the instrument's own
// amplitude unit and its shapes.
#include "framework/instruments/generators/RigolDG1022.h"
#include "support/DriverCase.h"

#include <limits>

namespace test_rigol_dg1022 {

using namespace TestSupport;

namespace {

// Checks the text the DG1022 driver writes and the values it makes of replies, using tables of
// cases run against a scripted instrument. A case gives an action, the lines it must exchange, the
// value expected back and, last, a step run before the action. On() builds that step: it selects
// the channel, which decides between the bare header and the ":CH2" one. The rows of a table share
// one driver, so a selected channel carries over to later rows, while gtest builds a new fixture,
// and with it a new driver, for the next test.
class RigolDG1022Test : public ::testing::Test
{
protected:
    // The channel is captured by value because the returned step runs after this call has ended. 0
    // selects the first channel and 1 the second.
    std::function<void()> On(int channel)
    {
        return [this, channel] { d.SetChannel(channel); };
    }

    DriverBench<Vyr::RigolDG1022> bench{"DG1022"};
    // A reference into bench, so bench must stay declared above it: members are initialised in
    // declaration order.
    Vyr::RigolDG1022& d = bench.driver;
};

TEST_F(RigolDG1022Test, EveryOperationExchangesItsLines)
{
    // The first row has no channel step on purpose: it shows that a new driver starts on the first
    // channel, so it must stay first. Numbers are cut to 6 significant digits, so 1234567 goes out
    // as 1.23457e+06, and the duty cycle is limited to 1..100, so 0 is sent as 1 and 250 as 100.
    // Load, sync and burst have no ":CH2" form; their rows with On(1) pin that. An unknown unit
    // code sends the header with nothing after it, and an unknown unit reply reads as 2, the same
    // as DBM.
    bench.Run({
        {"new: bare header", Do([&] { d.SetFrequency(1000); }), {"FREQ 1000"}},
        {"second channel: :CH2", Do([&] { d.SetFrequency(1000); }), {"FREQ:CH2 1000"}, {}, On(1)},
        {"frequency, 6 digits",
         Do([&] { d.SetFrequency(1234567); }),
         {"FREQ 1.23457e+06"},
         {},
         On(0)},
        {"frequency?",
         Get([&] { return d.GetFrequency(); }),
         {{"FREQ:CH2?", "2.5e3"}},
         2500.0,
         On(1)},
        {"frequency? not a number",
         Get([&] { return d.GetFrequency(); }),
         {{"FREQ?", "X"}},
         0.0,
         On(0)},
        {"duty below 1", Do([&] { d.SetDutyCycle(0); }), {"PULS:DCYC 1"}, {}, On(0)},
        {"duty above 100", Do([&] { d.SetDutyCycle(250); }), {"PULS:DCYC 100"}, {}, On(0)},
        {"duty second", Do([&] { d.SetDutyCycle(12.5); }), {"PULS:DCYC:CH2 12.5"}, {}, On(1)},
        {"duty?", Get([&] { return d.GetDutyCycle(); }), {{"PULS:DCYC?", "25"}}, 25.0, On(0)},
        {"amplitude as given", Do([&] { d.SetAmplitude(-3.5); }), {"VOLT -3.5"}, {}, On(0)},
        {"amplitude second", Do([&] { d.SetAmplitude(0.5); }), {"VOLT:CH2 0.5"}, {}, On(1)},
        {"amplitude?", Get([&] { return d.GetAmplitude(); }), {{"VOLT:CH2?", "0.5"}}, 0.5, On(1)},
        {"unit Vpp", Do([&] { d.SetAmplitudeUnit(Vyr::Vpp); }), {"VOLT:UNIT VPP"}, {}, On(0)},
        {"unit Vrms second",
         Do([&] { d.SetAmplitudeUnit(Vyr::Vrms); }),
         {"VOLT:UNIT:CH2 VRMS"},
         {},
         On(1)},
        {"unit dBm", Do([&] { d.SetAmplitudeUnit(Vyr::Dbm); }), {"VOLT:UNIT DBM"}, {}, On(0)},
        {"unit 5: no unit", Do([&] { d.SetAmplitudeUnit(5); }), {"VOLT:UNIT "}, {}, On(0)},
        {"unit? VPP",
         Get([&] { return d.GetAmplitudeUnit(); }),
         {{"VOLT:UNIT?", "VPP"}},
         0.0,
         On(0)},
        {"unit? VRMS",
         Get([&] { return d.GetAmplitudeUnit(); }),
         {{"VOLT:UNIT:CH2?", "VRMS"}},
         1.0,
         On(1)},
        {"unit? DBM",
         Get([&] { return d.GetAmplitudeUnit(); }),
         {{"VOLT:UNIT?", "DBM"}},
         2.0,
         On(0)},
        {"unit? other",
         Get([&] { return d.GetAmplitudeUnit(); }),
         {{"VOLT:UNIT?", "W"}},
         2.0,
         On(0)},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {"OUTP ON"}, {}, On(0)},
        {"output off second", Do([&] { d.SetOutputEnabled(false); }), {"OUTP:CH2 OFF"}, {}, On(1)},
        {"output? ON", Get([&] { return d.IsOutputEnabled(); }), {{"OUTP?", "ON"}}, 1.0, On(0)},
        {"output? OFF",
         Get([&] { return d.IsOutputEnabled(); }),
         {{"OUTP:CH2?", "OFF"}},
         0.0,
         On(1)},
        {"offset, 6 digits", Do([&] { d.SetOffset(0.00001); }), {"VOLT:OFFS 1e-05"}, {}, On(0)},
        {"offset second", Do([&] { d.SetOffset(-1.25); }), {"VOLT:OFFS:CH2 -1.25"}, {}, On(1)},
        {"offset?", Get([&] { return d.GetOffset(); }), {{"VOLT:OFFS?", "0.25"}}, 0.25, On(0)},
        {"phase", Do([&] { d.SetPhase(90); }), {"VOLT:PHAS 90"}, {}, On(0)},
        {"phase second", Do([&] { d.SetPhase(45.5); }), {"VOLT:PHAS:CH2 45.5"}, {}, On(1)},
        {"phase?", Get([&] { return d.GetPhase(); }), {{"VOLT:PHAS:CH2?", "45.5"}}, 45.5, On(1)},
        {"load high, any channel",
         Do([&] { d.SetHighImpedanceLoad(true); }),
         {"OUTP:LOAD INF"},
         {},
         On(1)},
        {"load 50", Do([&] { d.SetHighImpedanceLoad(false); }), {"OUTP:LOAD 50"}, {}, On(0)},
        {"load? INF",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "INF"}},
         1.0,
         On(1)},
        {"load? 50",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "50"}},
         0.0,
         On(0)},
        {"sync, any channel", Do([&] { d.SetSyncOutput(true); }), {"OUTP:SYNC ON"}, {}, On(1)},
        {"sync off", Do([&] { d.SetSyncOutput(false); }), {"OUTP:SYNC OFF"}, {}, On(0)},
        {"sync?", Get([&] { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "ON"}}, 1.0, On(1)},
        {"burst, any channel", Do([&] { d.SetBurstMode(true); }), {"BM:STAT ON"}, {}, On(1)},
        {"burst off", Do([&] { d.SetBurstMode(false); }), {"BM:STAT OFF"}, {}, On(0)},
        {"burst?", Get([&] { return d.IsBurstMode(); }), {{"BM:STAT?", "OFF"}}, 0.0, On(0)},
    });
}

TEST_F(RigolDG1022Test, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    // NaN needs its own rows beside the infinities: every ordered comparison with NaN is false, so
    // a plain limit check can let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The empty line list is half of each check: the call must be refused and the instrument must
    // have received nothing. The rows use both channels.
    bench.Run({
        {"frequency NaN", Refused([&] { d.SetFrequency(nan); }), {}, "<refused>", On(0)},
        {"duty NaN", Refused([&] { d.SetDutyCycle(nan); }), {}, "<refused>", On(1)},
        // Refused before the limits: an infinity is no request for 100 or 1 %.
        {"duty inf", Refused([&] { d.SetDutyCycle(inf); }), {}, "<refused>", On(1)},
        {"duty -inf", Refused([&] { d.SetDutyCycle(-inf); }), {}, "<refused>", On(0)},
        {"amplitude inf", Refused([&] { d.SetAmplitude(inf); }), {}, "<refused>", On(0)},
        {"offset NaN", Refused([&] { d.SetOffset(nan); }), {}, "<refused>", On(0)},
        {"phase -inf", Refused([&] { d.SetPhase(-inf); }), {}, "<refused>", On(1)},
    });
}

TEST_F(RigolDG1022Test, ShapesAreSentAndReadByMnemonic)
{
    struct Shape
    {
        int code;
        // Left empty for a code that must send nothing at all.
        WireLines lines;
    };
    // Setting and reading are not mirror images here. Triangle and Arbitrary send nothing,
    // although the replies TRI and USER are still read as 2 and 7 below. 8 and -1 lie just outside
    // the known codes and are dropped in the same way.
    const Shape sent[] = {
        {Vyr::Sine, {"FUNC SIN"}},
        {Vyr::Square, {"FUNC SQU"}},
        {Vyr::Triangle, {}},
        {Vyr::Ramp, {"FUNC RAMP"}},
        {Vyr::Pulse, {"FUNC PULS"}},
        {Vyr::Noise, {"FUNC NOIS"}},
        {Vyr::Dc, {"FUNC DC"}},
        {Vyr::Arbitrary, {}},
        {8, {}},
        {-1, {}},
    };
    std::vector<DriverCase> cases;
    // The shape is copied into the action, since the cases run only at the end of the test, long
    // after this loop.
    for (const Shape& s : sent)
        cases.push_back({"set", Do([this, s] { d.SetWaveform(s.code); }), s.lines, {}, On(0)});
    // One shape is enough for the second channel: the row is about where ":CH2" goes, between FUNC
    // and the mnemonic.
    cases.push_back(
        {"set second", Do([this] { d.SetWaveform(Vyr::Pulse); }), {"FUNC:CH2 PULS"}, {}, On(1)});
    const struct
    {
        const char* reply;
        // A double, because the cases compare readings as doubles, as they do for the numeric
        // getters.
        double code;
    } read[] = {{"SIN", 0},  {"SQU", 1}, {"TRI", 2},  {"RAMP", 3}, {"PULS", 4},
                {"NOIS", 5}, {"DC", 6},  {"USER", 7}, {"", 7}};
    // The reply doubles as the case name. An empty reply reads as 7, like USER, so 7 also stands
    // for a shape that could not be read.
    for (const auto& r : read)
        cases.push_back({r.reply,
                         Get([this] { return d.GetWaveform(); }),
                         {{"FUNC?", r.reply}},
                         r.code,
                         On(0)});
    bench.Run(cases);
}

// The readings every closed generator gives are test_one_channel_generators.cpp's.
TEST(RigolDG1022, ClosedGettersReturnTheirDefaults)
{
    // Built without a bench and never opened, so there is no instrument that could answer.
    Vyr::RigolDG1022 d;
    // With no reply to go on, the getters give what they give for text they do not know: unit 2,
    // as for the reply "W" above, and waveform 7, as for an empty reply. The line lists are empty
    // because a closed driver has nothing to exchange.
    RunClosed(d, {
                     {"unit", Get([&] { return d.GetAmplitudeUnit(); }), {}, 2.0},
                     {"waveform", Get([&] { return d.GetWaveform(); }), {}, 7.0},
                     {"sync", Get([&] { return d.IsSyncOutput(); }), {}, 0.0},
                     {"setters", Do([&] {
                          // No reading is expected from this row; it is there so that the setters
                          // are called on a closed driver and have to return.
                          d.SetFrequency(1);
                          d.SetAmplitudeUnit(Vyr::Vrms);
                          d.SetWaveform(Vyr::Sine);
                          d.SetBurstMode(true);
                      })},
                 });
}

} // namespace

} // namespace test_rigol_dg1022
