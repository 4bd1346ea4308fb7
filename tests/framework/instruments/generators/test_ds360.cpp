// The DS360 driver against a scripted instrument, line by line.
#include "framework/instruments/generators/DS360.h"
#include "support/DriverCase.h"

#include <limits>

namespace test_ds360 {

using namespace TestSupport;

namespace {

// Drives the DS360 driver through three tables of calls: two against a scripted instrument, one on
// a driver that was never opened. A row pairs one call with the lines it may exchange, the value
// it must give and, where needed, a step that sets the amplitude unit first. An empty exchange
// list is a check in itself: the call must be answered from the driver's own state. The rows of a
// table share one driver, so what one row sets is there for the next unless something sets it
// again.
TEST(DS360, EveryOperationExchangesItsLines)
{
    DriverBench<Vyr::DS360> bench("DS360");
    Vyr::DS360& d = bench.driver;
    // Makes the set-up step of a row. The returned closure runs after this lambda has ended, so it
    // keeps its own copy of u, while d still refers to the bench's driver.
    const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
    // The "new" rows come first because they rely on the unit of an untouched driver. The unit
    // picks the suffix in both directions, VP, VR or DM, and a code outside these, such as 9 or
    // -1, falls back to VP. Numbers go out with six significant digits, so 1234567 is sent as
    // 1.23457e+06, which is 1234570. Waveform codes differ between the two sides: the instrument's
    // 2 is read back as 5, and a reply the driver does not know gives 0, the sine. The load is
    // written as 3 or 0, but 1, 2 and 3 all read as high impedance.
    bench.Run({
        {"new: Vpp", Get([&] { return d.GetAmplitudeUnit(); }), {}, 0.0},
        {"new: VP", Do([&] { d.SetAmplitude(1); }), {"AMPL 1 VP"}},
        {"new: AMPL?VP", Get([&] { return d.GetAmplitude(); }), {{"AMPL?VP", "1.00VP"}}, 1.0},
        {"frequency", Do([&] { d.SetFrequency(1000); }), {"FREQ 1000"}},
        {"frequency, 6 digits", Do([&] { d.SetFrequency(1234567); }), {"FREQ 1.23457e+06"}},
        {"frequency?", Get([&] { return d.GetFrequency(); }), {{"FREQ?", "1000.0"}}, 1000.0},
        {"duty: 100",
         Get([&] {
             // The 20 is dropped without a line or an error, and the getter answers a fixed 100.
             d.SetDutyCycle(20);
             return d.GetDutyCycle();
         }),
         {},
         100.0},
        {"dBm", Do([&] { d.SetAmplitude(-3.5); }), {"AMPL -3.5 DM"}, {}, unit(Vyr::Dbm)},
        {"dBm?",
         Get([&] { return d.GetAmplitude(); }),
         {{"AMPL?DM", "-3.50DM"}},
         -3.5,
         unit(Vyr::Dbm)},
        {"Vrms", Do([&] { d.SetAmplitude(0.5); }), {"AMPL 0.5 VR"}, {}, unit(Vyr::Vrms)},
        {"Vrms?",
         Get([&] { return d.GetAmplitude(); }),
         {{"AMPL?VR", "0.50VR"}},
         0.5,
         unit(Vyr::Vrms)},
        {"unit 9: VP", Do([&] { d.SetAmplitude(2); }), {"AMPL 2 VP"}, {}, unit(9)},
        {"unit 9: AMPL?VP",
         Get([&] { return d.GetAmplitude(); }),
         {{"AMPL?VP", "2.00VP"}},
         2.0,
         unit(9)},
        {"unit -1: VP", Do([&] { d.SetAmplitude(2); }), {"AMPL 2 VP"}, {}, unit(-1)},
        {"unit stored, nothing sent",
         Get([&] {
             // The getter gives back the raw 9, although amplitude commands treat that code as
             // Vpp: the fallback is made when a line is built, not when the unit is stored.
             d.SetAmplitudeUnit(9);
             return d.GetAmplitudeUnit();
         }),
         {},
         9.0},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {"OUTE 1"}},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {"OUTE 0"}},
        {"output? 1", Get([&] { return d.IsOutputEnabled(); }), {{"OUTE?", "1"}}, 1.0},
        {"output? 0", Get([&] { return d.IsOutputEnabled(); }), {{"OUTE?", "0"}}, 0.0},
        {"output? ON is no integer",
         Get([&] { return d.IsOutputEnabled(); }),
         {{"OUTE?", "ON"}},
         0.0},
        {"sine", Do([&] { d.SetWaveform(Vyr::Sine); }), {"FUNC 0"}},
        {"square", Do([&] { d.SetWaveform(Vyr::Square); }), {"FUNC 1"}},
        {"noise", Do([&] { d.SetWaveform(Vyr::Noise); }), {"FUNC 2"}},
        {"triangle: sine", Do([&] { d.SetWaveform(Vyr::Triangle); }), {"FUNC 0"}},
        {"arbitrary: sine", Do([&] { d.SetWaveform(Vyr::Arbitrary); }), {"FUNC 0"}},
        {"code 12: sine", Do([&] { d.SetWaveform(12); }), {"FUNC 0"}},
        {"func? 1", Get([&] { return d.GetWaveform(); }), {{"FUNC?", "1"}}, 1.0},
        {"func? 2", Get([&] { return d.GetWaveform(); }), {{"FUNC?", "2"}}, 5.0},
        {"func? 3", Get([&] { return d.GetWaveform(); }), {{"FUNC?", "3"}}, 0.0},
        // Matched as a number, not searched: "12" is no square.
        {"func? 12", Get([&] { return d.GetWaveform(); }), {{"FUNC?", "12"}}, 0.0},
        {"func? timed out",
         TimedOut(d, bench.instrument, [&] { return d.GetWaveform(); }),
         {{"FUNC?", "1"}},
         0.0},
        {"offset", Do([&] { d.SetOffset(0.5); }), {"OFFS 0.5"}},
        {"offset?", Get([&] { return d.GetOffset(); }), {{"OFFS?", "-0.25"}}, -0.25},
        {"load high", Do([&] { d.SetHighImpedanceLoad(true); }), {"TERM 3"}},
        {"load 50", Do([&] { d.SetHighImpedanceLoad(false); }), {"TERM 0"}},
        {"term? 0", Get([&] { return d.IsHighImpedanceLoad(); }), {{"TERM?", "0"}}, 0.0},
        {"term? 1", Get([&] { return d.IsHighImpedanceLoad(); }), {{"TERM?", "1"}}, 1.0},
        {"term? 2", Get([&] { return d.IsHighImpedanceLoad(); }), {{"TERM?", "2"}}, 1.0},
        {"term? 3", Get([&] { return d.IsHighImpedanceLoad(); }), {{"TERM?", "3"}}, 1.0},
        {"sync ignored",
         Get([&] {
             // Setting true first shows that the false read back is fixed and not just the initial
             // state.
             d.SetSyncOutput(true);
             return d.IsSyncOutput();
         }),
         {},
         0.0},
        {"burst ignored",
         Get([&] {
             d.SetBurstMode(true);
             return d.IsBurstMode();
         }),
         {},
         0.0},
    });
}

// One setter each for frequency, amplitude and offset, with a different non-finite value in each.
// The empty exchange list matters as much as the refusal: the check has to come before the line is
// sent, or text such as "nan" could reach the instrument.
TEST(DS360, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    DriverBench<Vyr::DS360> bench("DS360");
    Vyr::DS360& d = bench.driver;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    bench.Run({
        {"frequency NaN", Refused([&] { d.SetFrequency(nan); }), {}, "<refused>"},
        {"amplitude inf", Refused([&] { d.SetAmplitude(inf); }), {}, "<refused>"},
        {"offset -inf", Refused([&] { d.SetOffset(-inf); }), {}, "<refused>"},
    });
}

// The readings every closed generator gives are test_one_channel_generators.cpp's.
TEST(DS360, ClosedGettersReturnTheirDefaults)
{
    Vyr::DS360 d;
    RunClosed(d, {
                     // Sine, not the arbitrary fallback of the other drivers.
                     {"shape", Get([&] { return d.GetWaveform(); }), {}, 0.0},
                     {"unit", Get([&] { return d.GetAmplitudeUnit(); }), {}, 0.0},
                     {"setters", Do([&] {
                          // Unlike the getters, these have no value to compare. The row needs them
                          // to return quietly on a closed session, since an exception here would
                          // fail the test.
                          d.SetFrequency(1);
                          d.SetAmplitude(1);
                          d.SetWaveform(Vyr::Noise);
                          d.SetHighImpedanceLoad(true);
                      })},
                 });
}

} // namespace

} // namespace test_ds360
