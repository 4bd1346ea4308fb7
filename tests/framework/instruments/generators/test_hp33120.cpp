// The 33120A and 33220A drivers against a scripted instrument, line by line.
#include "framework/instruments/generators/Hp33120.h"
#include "support/DriverCase.h"

#include <atomic>
#include <limits>
#include <thread>

namespace test_hp33120 {

using namespace TestSupport;

namespace {

// Puts the two drivers through tables of rows that pair a call with the command lines it should
// exchange and, for a getter, the number it should give. One table serves both models; the first
// test adds queries that time out, the second the output switch. Quantities, flags and codes are
// all compared as numbers, so a reply of SQU is expected as 1.0 and a state that is on as 1.0.
// Closed drivers have a table of their own with no exchanges, and the last test shares one open
// driver between two threads.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Not treated as a very large request: a duty cycle of 150 goes out as 100, while an infinite one
// must send nothing. Limiting the value before testing that it is finite would turn this into a
// valid-looking 100.
constexpr double kInf = std::numeric_limits<double>::infinity();

/// The rows both models share, on either driver.
const std::vector<DriverRow<Vyr::Hp33120>> kShared = {
    {"frequency", Do([](auto& d) { d.SetFrequency(1000); }), {"SOUR:FREQ 1000"}},
    {"frequency, 8 digits",
     Do([](auto& d) { d.SetFrequency(123456789); }),
     {"SOUR:FREQ 1.2345679e+08"}},
    {"frequency, small", Do([](auto& d) { d.SetFrequency(0.00001); }), {"SOUR:FREQ 1e-05"}},
    {"frequency, rounded",
     Do([](auto& d) { d.SetFrequency(1234567.89); }),
     {"SOUR:FREQ 1234567.9"}},
    {"frequency?",
     Get([](auto& d) { return d.GetFrequency(); }),
     {{"SOUR:FREQ?", "+1.00000000000000E+03"}},
     1000.0},
    {"frequency? not a number",
     Get([](auto& d) { return d.GetFrequency(); }),
     {{"SOUR:FREQ?", "ERR"}},
     0.0},
    {"duty above 100", Do([](auto& d) { d.SetDutyCycle(150); }), {"SOUR:PULS:DCYC 100"}},
    {"duty below 1", Do([](auto& d) { d.SetDutyCycle(0.2); }), {"SOUR:PULS:DCYC 1"}},
    {"duty 1", Do([](auto& d) { d.SetDutyCycle(1); }), {"SOUR:PULS:DCYC 1"}},
    {"duty 100", Do([](auto& d) { d.SetDutyCycle(100); }), {"SOUR:PULS:DCYC 100"}},
    {"duty 37.5", Do([](auto& d) { d.SetDutyCycle(37.5); }), {"SOUR:PULS:DCYC 37.5"}},
    {"duty?",
     Get([](auto& d) { return d.GetDutyCycle(); }),
     {{"SOUR:PULS:DCYC?", "+2.500E+01"}},
     25.0},
    {"amplitude, unconverted", Do([](auto& d) { d.SetAmplitude(0.5); }), {"SOUR:VOLT 0.5"}},
    {"amplitude, no limit", Do([](auto& d) { d.SetAmplitude(-20); }), {"SOUR:VOLT -20"}},
    {"amplitude?",
     Get([](auto& d) { return d.GetAmplitude(); }),
     {{"SOUR:VOLT?", "+1.5E+00"}},
     1.5},
    {"unit Vpp", Do([](auto& d) { d.SetAmplitudeUnit(Vyr::Vpp); }), {"VOLT:UNIT VPP"}},
    {"unit Vrms", Do([](auto& d) { d.SetAmplitudeUnit(Vyr::Vrms); }), {"VOLT:UNIT VRMS"}},
    {"unit dBm", Do([](auto& d) { d.SetAmplitudeUnit(Vyr::Dbm); }), {"VOLT:UNIT DBM"}},
    {"unit 5: the header alone", Do([](auto& d) { d.SetAmplitudeUnit(5); }), {"VOLT:UNIT "}},
    {"unit? VPP", Get([](auto& d) { return d.GetAmplitudeUnit(); }), {{"VOLT:UNIT?", "VPP"}}, 0.0},
    {"unit? VRMS",
     Get([](auto& d) { return d.GetAmplitudeUnit(); }),
     {{"VOLT:UNIT?", "VRMS"}},
     1.0},
    {"unit? DBM", Get([](auto& d) { return d.GetAmplitudeUnit(); }), {{"VOLT:UNIT?", "DBM"}}, 2.0},
    {"unit? empty", Get([](auto& d) { return d.GetAmplitudeUnit(); }), {{"VOLT:UNIT?", ""}}, 2.0},
    {"sine", Do([](auto& d) { d.SetWaveform(Vyr::Sine); }), {"SOUR:FUNC:SHAP SIN"}},
    {"square", Do([](auto& d) { d.SetWaveform(Vyr::Square); }), {"SOUR:FUNC:SHAP SQU"}},
    {"triangle", Do([](auto& d) { d.SetWaveform(Vyr::Triangle); }), {"SOUR:FUNC:SHAP TRI"}},
    {"ramp", Do([](auto& d) { d.SetWaveform(Vyr::Ramp); }), {"SOUR:FUNC:SHAP RAMP"}},
    {"noise", Do([](auto& d) { d.SetWaveform(Vyr::Noise); }), {"SOUR:FUNC:SHAP NOIS"}},
    {"dc", Do([](auto& d) { d.SetWaveform(Vyr::Dc); }), {"SOUR:FUNC:SHAP DC"}},
    {"pulse: nothing", Do([](auto& d) { d.SetWaveform(Vyr::Pulse); })},
    {"arbitrary: nothing", Do([](auto& d) { d.SetWaveform(Vyr::Arbitrary); })},
    {"code 9: nothing", Do([](auto& d) { d.SetWaveform(9); })},
    {"shape? SQU", Get([](auto& d) { return d.GetWaveform(); }), {{"SOUR:FUNC:SHAP?", "SQU"}}, 1.0},
    {"shape? DC", Get([](auto& d) { return d.GetWaveform(); }), {{"SOUR:FUNC:SHAP?", "DC"}}, 6.0},
    {"shape? RAMP",
     Get([](auto& d) { return d.GetWaveform(); }),
     {{"SOUR:FUNC:SHAP?", "RAMP"}},
     3.0},
    {"shape? NOIS",
     Get([](auto& d) { return d.GetWaveform(); }),
     {{"SOUR:FUNC:SHAP?", "NOIS"}},
     5.0},
    {"shape? USER",
     Get([](auto& d) { return d.GetWaveform(); }),
     {{"SOUR:FUNC:SHAP?", "USER"}},
     7.0},
    {"offset", Do([](auto& d) { d.SetOffset(-0.25); }), {"SOUR:VOLT:OFFS -0.25"}},
    {"offset?",
     Get([](auto& d) { return d.GetOffset(); }),
     {{"SOUR:VOLT:OFFS?", "-2.5E-01"}},
     -0.25},
    {"load high", Do([](auto& d) { d.SetHighImpedanceLoad(true); }), {"OUTP:LOAD MAX"}},
    {"load 50", Do([](auto& d) { d.SetHighImpedanceLoad(false); }), {"OUTP:LOAD MIN"}},
    {"load? MAX",
     Get([](auto& d) { return d.IsHighImpedanceLoad(); }),
     {{"OUTP:LOAD?", "MAX"}},
     1.0},
    {"load? a number",
     Get([](auto& d) { return d.IsHighImpedanceLoad(); }),
     {{"OUTP:LOAD?", "+5.0E+01"}},
     0.0},
    // SCPI answers the load in ohms, its infinity as 9.9E+37.
    {"load? infinity",
     Get([](auto& d) { return d.IsHighImpedanceLoad(); }),
     {{"OUTP:LOAD?", "+9.900000E+37"}},
     1.0},
    {"load? the highest finite load",
     Get([](auto& d) { return d.IsHighImpedanceLoad(); }),
     {{"OUTP:LOAD?", "+1.000000E+04"}},
     0.0},
    {"load? at the threshold",
     Get([](auto& d) { return d.IsHighImpedanceLoad(); }),
     {{"OUTP:LOAD?", "1E+06"}},
     1.0},
    {"load? empty",
     Get([](auto& d) { return d.IsHighImpedanceLoad(); }),
     {{"OUTP:LOAD?", ""}},
     0.0},
    {"screen image: none", Bytes([](auto& d) { return d.GetScreenImage(); }), {}, ""},
    {"sync on", Do([](auto& d) { d.SetSyncOutput(true); }), {"OUTP:SYNC ON"}},
    {"sync off", Do([](auto& d) { d.SetSyncOutput(false); }), {"OUTP:SYNC OFF"}},
    {"sync?", Get([](auto& d) { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "ON"}}, 1.0},
    {"sync? OFF", Get([](auto& d) { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "OFF"}}, 0.0},
    {"sync? 1", Get([](auto& d) { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "1"}}, 1.0},
    {"sync? 0", Get([](auto& d) { return d.IsSyncOutput(); }), {{"OUTP:SYNC?", "0"}}, 0.0},
    {"burst on", Do([](auto& d) { d.SetBurstMode(true); }), {"BM:STAT ON"}},
    {"burst off", Do([](auto& d) { d.SetBurstMode(false); }), {"BM:STAT OFF"}},
    {"burst?", Get([](auto& d) { return d.IsBurstMode(); }), {{"BM:STAT?", "ON"}}, 1.0},
    {"burst? 1", Get([](auto& d) { return d.IsBurstMode(); }), {{"BM:STAT?", "1"}}, 1.0},
    {"burst? 0", Get([](auto& d) { return d.IsBurstMode(); }), {{"BM:STAT?", "0"}}, 0.0},
    {"burst? OFF", Get([](auto& d) { return d.IsBurstMode(); }), {{"BM:STAT?", "OFF"}}, 0.0},
    // A NaN or an infinity never goes out, as text or as a range end of a limited setter.
    {"duty NaN", Refused([](auto& d) { d.SetDutyCycle(kNaN); }), {}, "<refused>"},
    {"duty inf",
     Refusal([](auto& d) { d.SetDutyCycle(kInf); }),
     {},
     "SOUR:PULS:DCYC refused: inf is not a finite number"},
    {"duty -inf", Refused([](auto& d) { d.SetDutyCycle(-kInf); }), {}, "<refused>"},
    {"frequency inf", Refused([](auto& d) { d.SetFrequency(kInf); }), {}, "<refused>"},
    {"frequency NaN", Refused([](auto& d) { d.SetFrequency(kNaN); }), {}, "<refused>"},
    {"amplitude NaN", Refused([](auto& d) { d.SetAmplitude(kNaN); }), {}, "<refused>"},
    {"offset -inf", Refused([](auto& d) { d.SetOffset(-kInf); }), {}, "<refused>"},
};

// The time-out rows are built here because they need the bench's own driver and instrument, which
// do not exist when kShared is initialised. Their expected values differ from what the listed
// replies would give: SQU would read as 1 and VPP as 0, so 7 and 2 show that the reply was not
// used.
TEST(Hp33120, EveryOperationExchangesItsLines)
{
    DriverBench<Vyr::Hp33120> bench("33120A");
    Vyr::Hp33120& d = bench.driver;
    // Numbers in these rows are written with eight significant digits. 1234567.89 therefore
    // becomes 1234567.9, and 123456789, which has nine digits before the point, changes to
    // exponent form as 1.2345679e+08. A new row with a longer value has to expect the rounded
    // text.
    bench.Run(kShared);
    // A query that times out reads as an empty reply.
    bench.Run({
        {"shape? timed out",
         TimedOut(d, bench.instrument, [&] { return d.GetWaveform(); }),
         {{"SOUR:FUNC:SHAP?", "SQU"}},
         7.0},
        {"unit? timed out",
         TimedOut(d, bench.instrument, [&] { return d.GetAmplitudeUnit(); }),
         {{"VOLT:UNIT?", "VPP"}},
         2.0},
    });
}

// Running the whole shared table again shows that the second model keeps the first one's commands,
// limits and fallback readings, not just its command names.
TEST(Hp33220, SharesTheCommandsAndHasAnOutputSwitch)
{
    DriverBench<Vyr::Hp33220> bench("33220A");
    // The rows are typed for Hp33120 but run on an Hp33220 here, so a row added to kShared has to
    // hold for both models. Behaviour of one model belongs in that model's own test.
    bench.Run(kShared);
    // Both spellings of a state are covered, ON or 1 and OFF or 0. A getter that compared the
    // reply with the word ON alone would pass the first two reads and take 1 for off.
    bench.Run(std::vector<DriverRow<Vyr::Hp33220>>{
        {"output on", Do([](auto& d) { d.SetOutputEnabled(true); }), {"OUTP ON"}},
        {"output off", Do([](auto& d) { d.SetOutputEnabled(false); }), {"OUTP OFF"}},
        {"output? ON", Get([](auto& d) { return d.IsOutputEnabled(); }), {{"OUTP?", "ON"}}, 1.0},
        {"output? OFF", Get([](auto& d) { return d.IsOutputEnabled(); }), {{"OUTP?", "OFF"}}, 0.0},
        // SCPI answers a state as 1 or 0.
        {"output? 1", Get([](auto& d) { return d.IsOutputEnabled(); }), {{"OUTP?", "1"}}, 1.0},
        {"output? 0", Get([](auto& d) { return d.IsOutputEnabled(); }), {{"OUTP?", "0"}}, 0.0},
    });
}

// The readings every closed generator gives are test_one_channel_generators.cpp's.
TEST(Hp33120, ClosedGettersReturnTheirDefaults)
{
    // The empty exchange lists mean that nothing is asked of an instrument. The defaults are not
    // all zero: the unit gives 2, the code read from DBM, and the shape gives 7, the code read
    // from USER. These are also the readings kShared expects for an empty unit reply and the first
    // test for a shape query that timed out.
    const std::vector<DriverRow<Vyr::Hp33120>> closed = {
        {"duty", Get([](auto& d) { return d.GetDutyCycle(); }), {}, 0.0},
        {"unit", Get([](auto& d) { return d.GetAmplitudeUnit(); }), {}, 2.0},
        {"shape", Get([](auto& d) { return d.GetWaveform(); }), {}, 7.0},
        {"sync", Get([](auto& d) { return d.IsSyncOutput(); }), {}, 0.0},
        {"burst", Get([](auto& d) { return d.IsBurstMode(); }), {}, 0.0},
        {"setters", Do([](auto& d) {
             d.SetFrequency(1000);
             // Code 5 is outside the three units tested. On an open driver it sends the header
             // with no unit after it; here it has to pass without a connection.
             d.SetAmplitudeUnit(5);
             d.SetWaveform(Vyr::Sine);
             d.SetSyncOutput(true);
             // The output switch has its lines tested on the 33220A alone, but this row runs on
             // both drivers, so the call has to be accepted by either.
             d.SetOutputEnabled(true);
         })},
    };
    Vyr::Hp33120 hp33120;
    RunClosed(hp33120, closed);
    // A second, unopened driver goes through the same table, so a default changed for one model
    // alone shows up as a difference here.
    Vyr::Hp33220 hp33220;
    RunClosed(hp33220, closed);
}

// Two threads ask different questions over one driver at the same time. If sending a query and
// reading its reply were not one unit, a thread could pick up the other's answer, such as 0.5 for
// the frequency.
TEST(Hp33120, EachThreadGetsTheReplyToItsOwnQuery)
{
    DriverBench<Vyr::Hp33120> bench("33120A");
    // Has to stop the test before the thread starts. A fatal assertion returns from the test body,
    // and returning while the thread is still joinable would end the whole program.
    ASSERT_TRUE(bench.opened);
    // Both replies are set before either thread asks. 1000 and 0.5 are far apart, so a swapped
    // reply cannot pass, and both are exact in binary, so comparing the readings with != is sound.
    bench.instrument.On("SOUR:FREQ?", "1000");
    bench.instrument.On("SOUR:VOLT:OFFS?", "0.5");
    constexpr int kRounds = 200;
    // Mismatches are counted rather than asserted inside the loops, so one wrong reply does not
    // cut the run short. wrongOffset is written by the other thread and read by this one.
    std::atomic<int> wrongFrequency{0}, wrongOffset{0};
    // The lambda holds the bench and the counters by reference, so they have to outlive the
    // thread; the join below ensures that.
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (bench.driver.GetOffset() != 0.5)
                ++wrongOffset;
        }
    });
    // Runs while the other thread is at work, giving 200 frequency queries against 200 offset
    // queries. Joining before this loop would remove the overlap the test depends on.
    for (int i = 0; i < kRounds; ++i) {
        if (bench.driver.GetFrequency() != 1000.0)
            ++wrongFrequency;
    }
    // Needed before the counters are judged, as the offset count is final only once the thread has
    // ended.
    other.join();
    EXPECT_EQ(0, wrongFrequency.load());
    EXPECT_EQ(0, wrongOffset.load());
}

} // namespace

} // namespace test_hp33120
