// The 33120A and 33220A drivers against a scripted instrument, line by line.
#include "framework/instruments/generators/Hp33120.h"
#include "support/DriverCase.h"

#include <atomic>
#include <limits>
#include <thread>

namespace test_hp33120 {

using namespace TestSupport;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// The cases both models share, on either driver.
std::vector<DriverCase> SharedCases(Vyr::Hp33120& d)
{
    return {
        {"frequency", Do([&] { d.SetFrequency(1000); }), {"SOUR:FREQ 1000"}},
        {"frequency, 8 digits",
         Do([&] { d.SetFrequency(123456789); }),
         {"SOUR:FREQ 1.2345679e+08"}},
        {"frequency, small", Do([&] { d.SetFrequency(0.00001); }), {"SOUR:FREQ 1e-05"}},
        {"frequency, rounded", Do([&] { d.SetFrequency(1234567.89); }), {"SOUR:FREQ 1234567.9"}},
        {"frequency?",
         Get([&] { return d.GetFrequency(); }),
         {{"SOUR:FREQ?", "+1.00000000000000E+03"}},
         1000.0},
        {"frequency? not a number",
         Get([&] { return d.GetFrequency(); }),
         {{"SOUR:FREQ?", "ERR"}},
         0.0},
        {"duty above 100", Do([&] { d.SetDutyCycle(150); }), {"SOUR:PULS:DCYC 100"}},
        {"duty below 1", Do([&] { d.SetDutyCycle(0.2); }), {"SOUR:PULS:DCYC 1"}},
        {"duty 1", Do([&] { d.SetDutyCycle(1); }), {"SOUR:PULS:DCYC 1"}},
        {"duty 100", Do([&] { d.SetDutyCycle(100); }), {"SOUR:PULS:DCYC 100"}},
        {"duty 37.5", Do([&] { d.SetDutyCycle(37.5); }), {"SOUR:PULS:DCYC 37.5"}},
        {"duty?", Get([&] { return d.GetDutyCycle(); }), {{"SOUR:PULS:DCYC?", "+2.500E+01"}}, 25.0},
        {"amplitude, unconverted", Do([&] { d.SetAmplitude(0.5); }), {"SOUR:VOLT 0.5"}},
        {"amplitude, no limit", Do([&] { d.SetAmplitude(-20); }), {"SOUR:VOLT -20"}},
        {"amplitude?", Get([&] { return d.GetAmplitude(); }), {{"SOUR:VOLT?", "+1.5E+00"}}, 1.5},
        {"unit Vpp", Do([&] { d.SetAmplitudeUnit(Vyr::Vpp); }), {"VOLT:UNIT VPP"}},
        {"unit Vrms", Do([&] { d.SetAmplitudeUnit(Vyr::Vrms); }), {"VOLT:UNIT VRMS"}},
        {"unit dBm", Do([&] { d.SetAmplitudeUnit(Vyr::Dbm); }), {"VOLT:UNIT DBM"}},
        {"unit 5: the header alone", Do([&] { d.SetAmplitudeUnit(5); }), {"VOLT:UNIT "}},
        {"unit? VPP", Get([&] { return d.GetAmplitudeUnit(); }), {{"VOLT:UNIT?", "VPP"}}, 0.0},
        {"unit? VRMS", Get([&] { return d.GetAmplitudeUnit(); }), {{"VOLT:UNIT?", "VRMS"}}, 1.0},
        {"unit? DBM", Get([&] { return d.GetAmplitudeUnit(); }), {{"VOLT:UNIT?", "DBM"}}, 2.0},
        {"unit? empty", Get([&] { return d.GetAmplitudeUnit(); }), {{"VOLT:UNIT?", ""}}, 2.0},
        {"sine", Do([&] { d.SetWaveform(Vyr::Sine); }), {"SOUR:FUNC:SHAP SIN"}},
        {"square", Do([&] { d.SetWaveform(Vyr::Square); }), {"SOUR:FUNC:SHAP SQU"}},
        {"triangle", Do([&] { d.SetWaveform(Vyr::Triangle); }), {"SOUR:FUNC:SHAP TRI"}},
        {"ramp", Do([&] { d.SetWaveform(Vyr::Ramp); }), {"SOUR:FUNC:SHAP RAMP"}},
        {"noise", Do([&] { d.SetWaveform(Vyr::Noise); }), {"SOUR:FUNC:SHAP NOIS"}},
        {"dc", Do([&] { d.SetWaveform(Vyr::Dc); }), {"SOUR:FUNC:SHAP DC"}},
        {"pulse: nothing", Do([&] { d.SetWaveform(Vyr::Pulse); })},
        {"arbitrary: nothing", Do([&] { d.SetWaveform(Vyr::Arbitrary); })},
        {"code 9: nothing", Do([&] { d.SetWaveform(9); })},
        {"shape? SQU", Get([&] { return d.GetWaveform(); }), {{"SOUR:FUNC:SHAP?", "SQU"}}, 1.0},
        {"shape? DC", Get([&] { return d.GetWaveform(); }), {{"SOUR:FUNC:SHAP?", "DC"}}, 6.0},
        {"shape? RAMP", Get([&] { return d.GetWaveform(); }), {{"SOUR:FUNC:SHAP?", "RAMP"}}, 3.0},
        {"shape? NOIS", Get([&] { return d.GetWaveform(); }), {{"SOUR:FUNC:SHAP?", "NOIS"}}, 5.0},
        {"shape? USER", Get([&] { return d.GetWaveform(); }), {{"SOUR:FUNC:SHAP?", "USER"}}, 7.0},
        {"offset", Do([&] { d.SetOffset(-0.25); }), {"SOUR:VOLT:OFFS -0.25"}},
        {"offset?", Get([&] { return d.GetOffset(); }), {{"SOUR:VOLT:OFFS?", "-2.5E-01"}}, -0.25},
        {"phase ignored",
         Get([&] {
             d.SetPhase(90);
             return d.GetPhase();
         }),
         {},
         0.0},
        {"load high", Do([&] { d.SetHighImpedanceLoad(true); }), {"OUTP:LOAD MAX"}},
        {"load 50", Do([&] { d.SetHighImpedanceLoad(false); }), {"OUTP:LOAD MIN"}},
        {"load? MAX", Get([&] { return d.IsHighImpedanceLoad(); }), {{"OUTP:LOAD?", "MAX"}}, 1.0},
        {"load? a number",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "+5.0E+01"}},
         0.0},
        // SCPI answers the load in ohms, its infinity as 9.9E+37.
        {"load? infinity",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "+9.900000E+37"}},
         1.0},
        {"load? the highest finite load",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "+1.000000E+04"}},
         0.0},
        {"load? at the threshold",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "1E+06"}},
         1.0},
        {"load? empty", Get([&] { return d.IsHighImpedanceLoad(); }), {{"OUTP:LOAD?", ""}}, 0.0},
        {"screen image: none", Bytes([&] { return d.GetScreenImage(); }), {}, ""},
        {"sync on", Do([&] { d.SetSyncOutput(true); }), {"OUTP:SYNC ON"}},
        {"sync off", Do([&] { d.SetSyncOutput(false); }), {"OUTP:SYNC OFF"}},
        {"sync?", Get([&] { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "ON"}}, 1.0},
        {"sync? OFF", Get([&] { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "OFF"}}, 0.0},
        {"sync? 1", Get([&] { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "1"}}, 1.0},
        {"sync? 0", Get([&] { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "0"}}, 0.0},
        {"burst on", Do([&] { d.SetBurstMode(true); }), {"BM:STAT ON"}},
        {"burst off", Do([&] { d.SetBurstMode(false); }), {"BM:STAT OFF"}},
        {"burst?", Get([&] { return d.IsBurstMode(); }), {{"BM:STAT?", "ON"}}, 1.0},
        {"burst? 1", Get([&] { return d.IsBurstMode(); }), {{"BM:STAT?", "1"}}, 1.0},
        {"burst? 0", Get([&] { return d.IsBurstMode(); }), {{"BM:STAT?", "0"}}, 0.0},
        {"burst? OFF", Get([&] { return d.IsBurstMode(); }), {{"BM:STAT?", "OFF"}}, 0.0},
        // A NaN or an infinity never goes out as text; a limited setter limits an infinity.
        {"duty NaN", Refused([&] { d.SetDutyCycle(kNaN); }), {}, "<refused>"},
        {"duty inf: limited",
         Refused([&] { d.SetDutyCycle(kInf); }),
         {"SOUR:PULS:DCYC 100"},
         "<done>"},
        {"frequency inf", Refused([&] { d.SetFrequency(kInf); }), {}, "<refused>"},
        {"frequency NaN", Refused([&] { d.SetFrequency(kNaN); }), {}, "<refused>"},
        {"amplitude NaN", Refused([&] { d.SetAmplitude(kNaN); }), {}, "<refused>"},
        {"offset -inf", Refused([&] { d.SetOffset(-kInf); }), {}, "<refused>"},
    };
}

TEST(Hp33120, EveryOperationExchangesItsLines)
{
    DriverBench<Vyr::Hp33120> bench("33120A");
    Vyr::Hp33120& d = bench.driver;
    std::vector<DriverCase> cases = SharedCases(d);
    // A query that times out reads as an empty reply.
    cases.push_back({"shape? timed out",
                     TimedOut(d, bench.instrument, [&] { return d.GetWaveform(); }),
                     {{"SOUR:FUNC:SHAP?", "SQU"}},
                     7.0});
    cases.push_back({"unit? timed out",
                     TimedOut(d, bench.instrument, [&] { return d.GetAmplitudeUnit(); }),
                     {{"VOLT:UNIT?", "VPP"}},
                     2.0});
    cases.push_back({"no output switch",
                     Get([&] {
                         d.SetOutputEnabled(false);
                         return d.IsOutputEnabled();
                     }),
                     {},
                     1.0});
    bench.Run(cases);
}

TEST(Hp33220, SharesTheCommandsAndHasAnOutputSwitch)
{
    DriverBench<Vyr::Hp33220> bench("33220A");
    Vyr::Hp33220& d = bench.driver;
    std::vector<DriverCase> cases = SharedCases(d);
    const std::vector<DriverCase> own = {
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {"OUTP ON"}},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {"OUTP OFF"}},
        {"output? ON", Get([&] { return d.IsOutputEnabled(); }), {{"OUTP?", "ON"}}, 1.0},
        {"output? OFF", Get([&] { return d.IsOutputEnabled(); }), {{"OUTP?", "OFF"}}, 0.0},
        // SCPI answers a state as 1 or 0.
        {"output? 1", Get([&] { return d.IsOutputEnabled(); }), {{"OUTP?", "1"}}, 1.0},
        {"output? 0", Get([&] { return d.IsOutputEnabled(); }), {{"OUTP?", "0"}}, 0.0},
    };
    cases.insert(cases.end(), own.begin(), own.end());
    bench.Run(cases);
}

TEST(Hp33120, ClosedGettersReturnTheirDefaults)
{
    for (bool is33220 : {false, true}) {
        SCOPED_TRACE(is33220 ? "33220A" : "33120A");
        std::unique_ptr<Vyr::Hp33120> d(is33220 ? new Vyr::Hp33220 : new Vyr::Hp33120);
        RunClosed(*d, {
                          {"frequency", Get([&] { return d->GetFrequency(); }), {}, 0.0},
                          {"duty", Get([&] { return d->GetDutyCycle(); }), {}, 0.0},
                          {"amplitude", Get([&] { return d->GetAmplitude(); }), {}, 0.0},
                          {"offset", Get([&] { return d->GetOffset(); }), {}, 0.0},
                          {"unit", Get([&] { return d->GetAmplitudeUnit(); }), {}, 2.0},
                          {"shape", Get([&] { return d->GetWaveform(); }), {}, 7.0},
                          {"load", Get([&] { return d->IsHighImpedanceLoad(); }), {}, 0.0},
                          {"sync", Get([&] { return d->IsSyncOutput(); }), {}, 0.0},
                          {"burst", Get([&] { return d->IsBurstMode(); }), {}, 0.0},
                          {"output",
                           Get([&] {
                               d->SetOutputEnabled(true);
                               return d->IsOutputEnabled();
                           }),
                           {},
                           is33220 ? 0.0 : 1.0},
                          {"setters", Do([&] {
                               d->SetFrequency(1000);
                               d->SetAmplitudeUnit(5);
                               d->SetWaveform(Vyr::Sine);
                               d->SetSyncOutput(true);
                           })},
                      });
    }
}

TEST(Hp33120, EachThreadGetsTheReplyToItsOwnQuery)
{
    DriverBench<Vyr::Hp33120> bench("33120A");
    ASSERT_TRUE(bench.opened);
    bench.instrument.On("SOUR:FREQ?", "1000");
    bench.instrument.On("SOUR:VOLT:OFFS?", "0.5");
    constexpr int kRounds = 200;
    std::atomic<int> wrongFrequency{0}, wrongOffset{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (bench.driver.GetOffset() != 0.5)
                ++wrongOffset;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        if (bench.driver.GetFrequency() != 1000.0)
            ++wrongFrequency;
    }
    other.join();
    EXPECT_EQ(0, wrongFrequency.load());
    EXPECT_EQ(0, wrongOffset.load());
}

} // namespace

} // namespace test_hp33120
