// The DG1022 driver against a scripted instrument, line by line: bare headers for the
// first channel and ":CH2" for the second, 6 significant digits, the instrument's own
// amplitude unit, its shapes, and the operations it has no command for.
#include "GeneratorTestSupport.h"
#include "framework/instruments/generators/RigolDG1022.h"

#include <limits>

using namespace GeneratorTest;

namespace {

class RigolDG1022Test : public ::testing::Test
{
protected:
    std::function<void()> On(int channel)
    {
        return [this, channel] { d.SetChannel(channel); };
    }

    GeneratorBench<Vyr::RigolDG1022> bench{"DG1022"};
    Vyr::RigolDG1022& d = bench.driver;
};

TEST_F(RigolDG1022Test, EveryOperationExchangesItsLines)
{
    RunCases(
        bench,
        {
            {"new: channel 0", {}, Get([&] { return d.GetChannel(); }), {}, {}, 0.0},
            {"new: bare header", {}, Do([&] { d.SetFrequency(1000); }), {"FREQ 1000"}, {}, {}},
            {"channel count", {}, Get([&] { return d.GetChannelCount(); }), {}, {}, 2.0},
            {"channel: sends nothing",
             {},
             Get([&] {
                 d.SetChannel(1);
                 return d.GetChannel();
             }),
             {},
             {},
             1.0},
            {"channel 5", On(5), Get([&] { return d.GetChannel(); }), {}, {}, 1.0},
            {"channel -1", On(-1), Get([&] { return d.GetChannel(); }), {}, {}, 1.0},
            {"second channel: :CH2",
             On(1),
             Do([&] { d.SetFrequency(1000); }),
             {"FREQ:CH2 1000"},
             {},
             {}},
            {"channel 0", On(0), Get([&] { return d.GetChannel(); }), {}, {}, 0.0},
            {"frequency, 6 digits",
             On(0),
             Do([&] { d.SetFrequency(1234567); }),
             {"FREQ 1.23457e+06"},
             {},
             {}},
            {"frequency?",
             On(1),
             Get([&] { return d.GetFrequency(); }),
             {"FREQ:CH2?"},
             {{"FREQ:CH2?", "2.5e3"}},
             2500.0},
            {"frequency? not a number",
             On(0),
             Get([&] { return d.GetFrequency(); }),
             {"FREQ?"},
             {{"FREQ?", "X"}},
             0.0},
            {"duty below 1", On(0), Do([&] { d.SetDutyCycle(0); }), {"PULS:DCYC 1"}, {}, {}},
            {"duty above 100", On(0), Do([&] { d.SetDutyCycle(250); }), {"PULS:DCYC 100"}, {}, {}},
            {"duty second",
             On(1),
             Do([&] { d.SetDutyCycle(12.5); }),
             {"PULS:DCYC:CH2 12.5"},
             {},
             {}},
            {"duty?",
             On(0),
             Get([&] { return d.GetDutyCycle(); }),
             {"PULS:DCYC?"},
             {{"PULS:DCYC?", "25"}},
             25.0},
            {"amplitude as given", On(0), Do([&] { d.SetAmplitude(-3.5); }), {"VOLT -3.5"}, {}, {}},
            {"amplitude second", On(1), Do([&] { d.SetAmplitude(0.5); }), {"VOLT:CH2 0.5"}, {}, {}},
            {"amplitude?",
             On(1),
             Get([&] { return d.GetAmplitude(); }),
             {"VOLT:CH2?"},
             {{"VOLT:CH2?", "0.5"}},
             0.5},
            {"unit Vpp",
             On(0),
             Do([&] { d.SetAmplitudeUnit(Vyr::Vpp); }),
             {"VOLT:UNIT VPP"},
             {},
             {}},
            {"unit Vrms second",
             On(1),
             Do([&] { d.SetAmplitudeUnit(Vyr::Vrms); }),
             {"VOLT:UNIT:CH2 VRMS"},
             {},
             {}},
            {"unit dBm",
             On(0),
             Do([&] { d.SetAmplitudeUnit(Vyr::Dbm); }),
             {"VOLT:UNIT DBM"},
             {},
             {}},
            {"unit 5: no unit", On(0), Do([&] { d.SetAmplitudeUnit(5); }), {"VOLT:UNIT "}, {}, {}},
            {"unit? VPP",
             On(0),
             Get([&] { return d.GetAmplitudeUnit(); }),
             {"VOLT:UNIT?"},
             {{"VOLT:UNIT?", "VPP"}},
             0.0},
            {"unit? VRMS",
             On(1),
             Get([&] { return d.GetAmplitudeUnit(); }),
             {"VOLT:UNIT:CH2?"},
             {{"VOLT:UNIT:CH2?", "VRMS"}},
             1.0},
            {"unit? DBM",
             On(0),
             Get([&] { return d.GetAmplitudeUnit(); }),
             {"VOLT:UNIT?"},
             {{"VOLT:UNIT?", "DBM"}},
             2.0},
            {"unit? other",
             On(0),
             Get([&] { return d.GetAmplitudeUnit(); }),
             {"VOLT:UNIT?"},
             {{"VOLT:UNIT?", "W"}},
             2.0},
            {"output on", On(0), Do([&] { d.SetOutputEnabled(true); }), {"OUTP ON"}, {}, {}},
            {"output off second",
             On(1),
             Do([&] { d.SetOutputEnabled(false); }),
             {"OUTP:CH2 OFF"},
             {},
             {}},
            {"output? ON",
             On(0),
             Get([&] { return d.IsOutputEnabled(); }),
             {"OUTP?"},
             {{"OUTP?", "ON"}},
             1.0},
            {"output? OFF",
             On(1),
             Get([&] { return d.IsOutputEnabled(); }),
             {"OUTP:CH2?"},
             {{"OUTP:CH2?", "OFF"}},
             0.0},
            {"offset, 6 digits",
             On(0),
             Do([&] { d.SetOffset(0.00001); }),
             {"VOLT:OFFS 1e-05"},
             {},
             {}},
            {"offset second",
             On(1),
             Do([&] { d.SetOffset(-1.25); }),
             {"VOLT:OFFS:CH2 -1.25"},
             {},
             {}},
            {"offset?",
             On(0),
             Get([&] { return d.GetOffset(); }),
             {"VOLT:OFFS?"},
             {{"VOLT:OFFS?", "0.25"}},
             0.25},
            {"pulse width ignored",
             On(0),
             Get([&] {
                 d.SetPulseWidth(1e-3);
                 return d.GetPulseWidth();
             }),
             {},
             {},
             0.0},
            {"phase", On(0), Do([&] { d.SetPhase(90); }), {"VOLT:PHAS 90"}, {}, {}},
            {"phase second", On(1), Do([&] { d.SetPhase(45.5); }), {"VOLT:PHAS:CH2 45.5"}, {}, {}},
            {"phase?",
             On(1),
             Get([&] { return d.GetPhase(); }),
             {"VOLT:PHAS:CH2?"},
             {{"VOLT:PHAS:CH2?", "45.5"}},
             45.5},
            {"load high, any channel",
             On(1),
             Do([&] { d.SetHighImpedanceLoad(true); }),
             {"OUTP:LOAD INF"},
             {},
             {}},
            {"load 50",
             On(0),
             Do([&] { d.SetHighImpedanceLoad(false); }),
             {"OUTP:LOAD 50"},
             {},
             {}},
            {"load? INF",
             On(1),
             Get([&] { return d.IsHighImpedanceLoad(); }),
             {"OUTP:LOAD?"},
             {{"OUTP:LOAD?", "INF"}},
             1.0},
            {"load? 50",
             On(0),
             Get([&] { return d.IsHighImpedanceLoad(); }),
             {"OUTP:LOAD?"},
             {{"OUTP:LOAD?", "50"}},
             0.0},
            {"spare flag",
             {},
             Get([&] {
                 d.SetSpareFlag(true);
                 return d.GetSpareFlag();
             }),
             {},
             {},
             0.0},
            {"reference ignored",
             {},
             Get([&] {
                 d.SetReferenceSource(true);
                 return d.GetReferenceSource();
             }),
             {},
             {},
             0.0},
            {"screen image: none", {}, Bytes([&] { return d.GetScreenImage(); }), {}, {}, ""},
            {"sync, any channel",
             On(1),
             Do([&] { d.SetSyncOutput(true); }),
             {"OUTP:SYNC ON"},
             {},
             {}},
            {"sync off", On(0), Do([&] { d.SetSyncOutput(false); }), {"OUTP:SYNC OFF"}, {}, {}},
            {"sync?",
             On(1),
             Get([&] { return d.IsSyncOutput(); }),
             {"OUTP:SYNC?"},
             {{"OUTP:SYNC?", "ON"}},
             1.0},
            {"burst, any channel",
             On(1),
             Do([&] { d.SetBurstMode(true); }),
             {"BM:STAT ON"},
             {},
             {}},
            {"burst off", On(0), Do([&] { d.SetBurstMode(false); }), {"BM:STAT OFF"}, {}, {}},
            {"burst?",
             On(0),
             Get([&] { return d.IsBurstMode(); }),
             {"BM:STAT?"},
             {{"BM:STAT?", "OFF"}},
             0.0},
        });
}

TEST_F(RigolDG1022Test, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    RunCases(
        bench,
        {
            {"frequency NaN", On(0), Refused([&] { d.SetFrequency(nan); }), {}, {}, "<refused>"},
            {"duty NaN", On(1), Refused([&] { d.SetDutyCycle(nan); }), {}, {}, "<refused>"},
            {"duty inf: limited",
             On(1),
             Refused([&] { d.SetDutyCycle(inf); }),
             {"PULS:DCYC:CH2 100"},
             {},
             "<done>"},
            {"amplitude inf", On(0), Refused([&] { d.SetAmplitude(inf); }), {}, {}, "<refused>"},
            {"offset NaN", On(0), Refused([&] { d.SetOffset(nan); }), {}, {}, "<refused>"},
            {"phase -inf", On(1), Refused([&] { d.SetPhase(-inf); }), {}, {}, "<refused>"},
        });
}

TEST_F(RigolDG1022Test, ShapesAreSentAndReadByMnemonic)
{
    struct Shape
    {
        int code;
        Lines lines;
    };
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
    std::vector<Case> cases;
    for (const Shape& s : sent)
        cases.push_back({"set", On(0), Do([this, s] { d.SetWaveform(s.code); }), s.lines, {}, {}});
    cases.push_back({"set second",
                     On(1),
                     Do([this] { d.SetWaveform(Vyr::Pulse); }),
                     {"FUNC:CH2 PULS"},
                     {},
                     {}});
    const struct
    {
        const char* reply;
        double code;
    } read[] = {{"SIN", 0},  {"SQU", 1}, {"TRI", 2},  {"RAMP", 3}, {"PULS", 4},
                {"NOIS", 5}, {"DC", 6},  {"USER", 7}, {"", 7}};
    for (const auto& r : read)
        cases.push_back({r.reply,
                         On(0),
                         Get([this] { return d.GetWaveform(); }),
                         {"FUNC?"},
                         {{"FUNC?", r.reply}},
                         r.code});
    RunCases(bench, cases);
}

TEST(RigolDG1022, ClosedGettersReturnTheirDefaults)
{
    Vyr::RigolDG1022 d;
    RunClosed(d, {
                     {"frequency", {}, Get([&] { return d.GetFrequency(); }), {}, {}, 0.0},
                     {"amplitude", {}, Get([&] { return d.GetAmplitude(); }), {}, {}, 0.0},
                     {"unit", {}, Get([&] { return d.GetAmplitudeUnit(); }), {}, {}, 2.0},
                     {"waveform", {}, Get([&] { return d.GetWaveform(); }), {}, {}, 7.0},
                     {"output", {}, Get([&] { return d.IsOutputEnabled(); }), {}, {}, 0.0},
                     {"load", {}, Get([&] { return d.IsHighImpedanceLoad(); }), {}, {}, 0.0},
                     {"sync", {}, Get([&] { return d.IsSyncOutput(); }), {}, {}, 0.0},
                     {"channel still changes",
                      [&] { d.SetChannel(1); },
                      Get([&] { return d.GetChannel(); }),
                      {},
                      {},
                      1.0},
                     {"setters",
                      {},
                      Do([&] {
                          d.SetFrequency(1);
                          d.SetAmplitudeUnit(Vyr::Vrms);
                          d.SetWaveform(Vyr::Sine);
                          d.SetBurstMode(true);
                      }),
                      {},
                      {},
                      {}},
                 });
}

} // namespace
