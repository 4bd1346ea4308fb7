// The ESG RF driver and its LF-output driver against a scripted instrument, line by line.
#include "framework/instruments/generators/HpESG1000A.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "support/DriverCase.h"

#include <limits>

namespace test_hp_esg1000a {

using namespace TestSupport;

namespace {

// Checks the RF driver and the LF driver of one generator family with rows that pair a call with
// its exchanged lines and expected reading. The RF driver stores the amplitude unit itself, and
// that unit selects between a dBm command and a volt command for setting and for reading alike.
// Many RF amplitude rows therefore end with a step that sets the unit before the call. The LF
// driver keeps to dBm as its reported unit and limits both frequency and amplitude. Both drivers
// are also called while closed, where getters fall back to fixed values or the stored unit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Finite values outside a range are moved to its end, as 25 dBm goes out as 20 and 60000 Hz on the
// LF output as 50000. Infinity gets no such treatment and is refused, so the finite test has to
// come before the limits.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Numbers go out with six significant digits: -12.3456789 becomes -12.3457 and 1234567 becomes
// 1.23457e+06. A row with a longer value has to expect the rounded text. The dBm form is limited
// to -135 to 20, while the volt form and the frequency are passed on without limits, as the rows
// with 30 V and -5 Hz show.
TEST(HpESG1000A, EveryOperationExchangesItsLines)
{
    DriverBench<Vyr::HpESG1000A> bench("ESG-4000A");
    // The row lambdas take no argument and capture this driver by reference, so the bench has to
    // exist before the table is built and stay alive while it runs.
    Vyr::HpESG1000A& d = bench.driver;
    // Makes the preparing step of a row: unit(7) returns a callable that stores unit 7 when it is
    // run, not when the table is built. The inner lambda copies u because the parameter is gone
    // once the outer one returns; a reference to it would dangle.
    const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
    // The first two rows have to stay first, since they check the unit a new driver starts with:
    // 2, and so the dBm command for -10. Later rows change that stored unit. The amplitude rows
    // after them set the unit they need, so they do not depend on what an earlier row left behind.
    bench.Run({
        {"new: dBm", Get([&] { return d.GetAmplitudeUnit(); }), {}, 2.0},
        {"new: dBm form", Do([&] { d.SetAmplitude(-10); }), {":POW -10 dBm"}},
        {"frequency 1 GHz", Do([&] { d.SetFrequency(1000000000); }), {":SOUR:FREQ:CW 1e+09 Hz"}},
        {"frequency, 6 digits",
         Do([&] { d.SetFrequency(1234567); }),
         {":SOUR:FREQ:CW 1.23457e+06 Hz"}},
        {"frequency, not limited", Do([&] { d.SetFrequency(-5); }), {":SOUR:FREQ:CW -5 Hz"}},
        {"frequency?",
         Get([&] { return d.GetFrequency(); }),
         {{":SOUR:FREQ:CW?", "+1.000000000000E+09"}},
         1e9},
        {"dBm above 20", Do([&] { d.SetAmplitude(25); }), {":POW 20 dBm"}, {}, unit(Vyr::Dbm)},
        {"dBm below -135",
         Do([&] { d.SetAmplitude(-150); }),
         {":POW -135 dBm"},
         {},
         unit(Vyr::Dbm)},
        {"dBm, 6 digits",
         Do([&] { d.SetAmplitude(-12.3456789); }),
         {":POW -12.3457 dBm"},
         {},
         unit(Vyr::Dbm)},
        {"unit 7: dBm form", Do([&] { d.SetAmplitude(3); }), {":POW 3 dBm"}, {}, unit(7)},
        {"unit -1: dBm form", Do([&] { d.SetAmplitude(3); }), {":POW 3 dBm"}, {}, unit(-1)},
        {"unit -1: dBm query",
         Get([&] { return d.GetAmplitude(); }),
         {{":POW?", "-3.00000000E+000"}},
         -3.0,
         unit(-1)},
        {"unit stored, unchecked, nothing sent",
         Get([&] {
             // The code is kept as given and read back as 7 with no line exchanged. It is sorted
             // out when an amplitude is set: with unit 7, an amplitude of 3 goes out in the dBm
             // form, as for any code tested here other than Vpp and Vrms.
             d.SetAmplitudeUnit(7);
             return d.GetAmplitudeUnit();
         }),
         {},
         7.0},
        // Volts go out as volts, not as millivolts; peak-to-peak and rms alike.
        {"Vrms: volts",
         Do([&] { d.SetAmplitude(0.5); }),
         {":SOUR:POW:LEV:IMM:AMPL 0.5 V"},
         {},
         unit(Vyr::Vrms)},
        {"Vpp: volts, not limited",
         Do([&] { d.SetAmplitude(30); }),
         {":SOUR:POW:LEV:IMM:AMPL 30 V"},
         {},
         unit(Vyr::Vpp)},
        {"Vpp query",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOUR:POW:LEV:IMM:AMPL?", "+2.50000000E-001"}},
         0.25,
         unit(Vyr::Vpp)},
        {"dBm query",
         Get([&] { return d.GetAmplitude(); }),
         {{":POW?", "-1.00000000E+001"}},
         -10.0,
         unit(Vyr::Dbm)},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {":OUTP:STAT ON"}},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {":OUTP:STAT OFF"}},
        {"output? ON", Get([&] { return d.IsOutputEnabled(); }), {{":OUTP:STAT?", "ON"}}, 1.0},
        {"output? 0", Get([&] { return d.IsOutputEnabled(); }), {{":OUTP:STAT?", "0"}}, 0.0},
        {"modulation on", Do([&] { d.SetModulationEnabled(true); }), {":OUTP:MOD ON"}},
        {"modulation off", Do([&] { d.SetModulationEnabled(false); }), {":OUTP:MOD OFF"}},
        {"modulation?", Get([&] { return d.IsModulationEnabled(); }), {{":OUTP:MOD?", "ON"}}, 1.0},
        {"burst on", Do([&] { d.SetBurst(true); }), {":BURS:STAT ON"}},
        {"burst off", Do([&] { d.SetBurst(false); }), {":BURS:STAT OFF"}},
        {"burst? ON", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "ON"}}, 1.0},
        {"burst? OFF", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "OFF"}}, 0.0},
        {"output? timed out",
         TimedOut(d, bench.instrument, [&] { return d.IsOutputEnabled(); }),
         {{":OUTP:STAT?", "ON"}},
         0.0},
        // SCPI answers a state as 1 or 0.
        {"output? 1", Get([&] { return d.IsOutputEnabled(); }), {{":OUTP:STAT?", "1"}}, 1.0},
        {"modulation? 1", Get([&] { return d.IsModulationEnabled(); }), {{":OUTP:MOD?", "1"}}, 1.0},
        {"modulation? 0", Get([&] { return d.IsModulationEnabled(); }), {{":OUTP:MOD?", "0"}}, 0.0},
        {"modulation? OFF",
         Get([&] { return d.IsModulationEnabled(); }),
         {{":OUTP:MOD?", "OFF"}},
         0.0},
        {"burst? 1", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "1"}}, 1.0},
        {"burst? 0", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "0"}}, 0.0},
        // A NaN or an infinity never goes out, as text or as a range end of the dBm limits.
        {"dBm NaN", Refused([&] { d.SetAmplitude(kNaN); }), {}, "<refused>", unit(Vyr::Dbm)},
        {"dBm inf",
         Refusal([&] { d.SetAmplitude(kInf); }),
         {},
         ":POW refused: inf is not a finite number",
         unit(Vyr::Dbm)},
        {"dBm -inf", Refused([&] { d.SetAmplitude(-kInf); }), {}, "<refused>", unit(Vyr::Dbm)},
        {"volts NaN", Refused([&] { d.SetAmplitude(kNaN); }), {}, "<refused>", unit(Vyr::Vrms)},
        {"frequency NaN", Refused([&] { d.SetFrequency(kNaN); }), {}, "<refused>"},
        {"frequency inf", Refused([&] { d.SetFrequency(kInf); }), {}, "<refused>"},
    });
}

// Unlike the RF driver, this one limits its frequency, to 0.1 to 50000 Hz, and its amplitude, to 0
// to 5. Shape codes without a command of their own fall back to sine when set, but an unknown
// shape in a reply reads as 7, so setting and reading do not share a fallback.
TEST(HpESG1000A_LF, EveryOperationExchangesItsLines)
{
    // The LF output is reached through the same model name as the RF driver; the driver class
    // alone decides which set of commands is used.
    DriverBench<Vyr::HpESG1000A_LF> bench("ESG-4000A");
    Vyr::HpESG1000A_LF& d = bench.driver;
    // The amplitude goes out as a bare number, 2.5 and not 2.5 V, while the frequency carries Hz.
    // The burst rows expect the same BURS:STAT lines as the RF driver, without the LFO prefix that
    // the other commands have.
    bench.Run({
        {"frequency", Do([&] { d.SetFrequency(1000); }), {":LFO:FUNC:FREQ 1000 Hz"}},
        {"frequency, 6 digits",
         Do([&] { d.SetFrequency(12345.678); }),
         {":LFO:FUNC:FREQ 12345.7 Hz"}},
        {"frequency above 50 kHz", Do([&] { d.SetFrequency(60000); }), {":LFO:FUNC:FREQ 50000 Hz"}},
        {"frequency below 0.1 Hz", Do([&] { d.SetFrequency(0.05); }), {":LFO:FUNC:FREQ 0.1 Hz"}},
        {"frequency?",
         Get([&] { return d.GetFrequency(); }),
         {{":LFO:FUNC:FREQ?", "+1.0000000E+003"}},
         1000.0},
        {"amplitude", Do([&] { d.SetAmplitude(2.5); }), {":LFO:AMPL 2.5"}},
        {"amplitude above 5", Do([&] { d.SetAmplitude(7.5); }), {":LFO:AMPL 5"}},
        {"amplitude below 0", Do([&] { d.SetAmplitude(-1); }), {":LFO:AMPL 0"}},
        {"amplitude?", Get([&] { return d.GetAmplitude(); }), {{":LFO:AMPL?", "+1.5E+000"}}, 1.5},
        {"unit: always dBm",
         Get([&] {
             // Asks for a unit other than the expected one on purpose. A driver that stored the
             // request, as the RF driver does, would not return 2 here.
             d.SetAmplitudeUnit(Vyr::Vpp);
             return d.GetAmplitudeUnit();
         }),
         {},
         2.0},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {":LFO:STAT ON"}},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {":LFO:STAT OFF"}},
        {"output?", Get([&] { return d.IsOutputEnabled(); }), {{":LFO:STAT?", "ON"}}, 1.0},
        {"sine", Do([&] { d.SetWaveform(Vyr::Sine); }), {":LFO:FUNC:SHAP SIN"}},
        {"square", Do([&] { d.SetWaveform(Vyr::Square); }), {":LFO:FUNC:SHAP SQU"}},
        {"triangle", Do([&] { d.SetWaveform(Vyr::Triangle); }), {":LFO:FUNC:SHAP TRI"}},
        {"ramp", Do([&] { d.SetWaveform(Vyr::Ramp); }), {":LFO:FUNC:SHAP RAMP"}},
        {"noise", Do([&] { d.SetWaveform(Vyr::Noise); }), {":LFO:FUNC:SHAP NOIS"}},
        {"dc", Do([&] { d.SetWaveform(Vyr::Dc); }), {":LFO:FUNC:SHAP DC"}},
        {"pulse: sine", Do([&] { d.SetWaveform(Vyr::Pulse); }), {":LFO:FUNC:SHAP SIN"}},
        {"arbitrary: sine", Do([&] { d.SetWaveform(Vyr::Arbitrary); }), {":LFO:FUNC:SHAP SIN"}},
        {"code -3: sine", Do([&] { d.SetWaveform(-3); }), {":LFO:FUNC:SHAP SIN"}},
        {"shape? TRI", Get([&] { return d.GetWaveform(); }), {{":LFO:FUNC:SHAP?", "TRI"}}, 2.0},
        {"shape? SINE", Get([&] { return d.GetWaveform(); }), {{":LFO:FUNC:SHAP?", "SINE"}}, 0.0},
        {"shape? unknown",
         Get([&] { return d.GetWaveform(); }),
         {{":LFO:FUNC:SHAP?", "SWEP"}},
         7.0},
        {"burst on", Do([&] { d.SetBurst(true); }), {":BURS:STAT ON"}},
        {"burst?", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "ON"}}, 1.0},
        {"output? 1", Get([&] { return d.IsOutputEnabled(); }), {{":LFO:STAT?", "1"}}, 1.0},
        {"output? 0", Get([&] { return d.IsOutputEnabled(); }), {{":LFO:STAT?", "0"}}, 0.0},
        {"burst? 1", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "1"}}, 1.0},
        {"burst? 0", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "0"}}, 0.0},
        {"frequency NaN", Refused([&] { d.SetFrequency(kNaN); }), {}, "<refused>"},
        // Refused before the limits: an infinity is no request for a range end.
        {"frequency inf", Refused([&] { d.SetFrequency(kInf); }), {}, "<refused>"},
        {"frequency -inf", Refused([&] { d.SetFrequency(-kInf); }), {}, "<refused>"},
        {"amplitude NaN", Refused([&] { d.SetAmplitude(kNaN); }), {}, "<refused>"},
        {"amplitude inf", Refused([&] { d.SetAmplitude(kInf); }), {}, "<refused>"},
        {"amplitude -inf", Refused([&] { d.SetAmplitude(-kInf); }), {}, "<refused>"},
    });
}

// The readings every closed generator gives are test_one_channel_generators.cpp's.
TEST(HpESG1000A, ClosedGettersReturnTheirDefaults)
{
    // Declared before the rows because their lambdas refer to it, and never opened, so the
    // readings come from the driver alone.
    Vyr::HpESG1000A rf;
    // Order matters in this table. The stored unit row sets Vrms in its preparing step and expects
    // it back as 1, which shows that the unit is kept without a connection. The amplitude row
    // after it has no step of its own and relies on that unit being left in place to take the volt
    // path.
    RunClosed(rf, {
                      {"burst", Get([&] { return rf.IsBurst(); }), {}, 0.0},
                      {"stored unit",
                       Get([&] { return rf.GetAmplitudeUnit(); }),
                       {},
                       1.0,
                       [&] { rf.SetAmplitudeUnit(Vyr::Vrms); }},
                      {"amplitude V", Get([&] { return rf.GetAmplitude(); }), {}, 0.0},
                      {"setters", Do([&] {
                           rf.SetFrequency(1e9);
                           // Vrms is still stored from the earlier row, so this takes the volt
                           // path; the dBm setter is not tried on the closed driver.
                           rf.SetAmplitude(1);
                           rf.SetOutputEnabled(true);
                           rf.SetBurst(true);
                       })},
                  });
    // A separate closed driver, untouched by the unit stored in the RF one.
    Vyr::HpESG1000A_LF lf;
    // The unit of 2 needs no connection and matches the open driver. The shape of 7 is the value
    // an unknown reply gives as well, so a caller cannot tell a closed driver from an unknown
    // shape by this reading.
    RunClosed(lf, {
                      {"unit", Get([&] { return lf.GetAmplitudeUnit(); }), {}, 2.0},
                      {"shape", Get([&] { return lf.GetWaveform(); }), {}, 7.0},
                      {"burst", Get([&] { return lf.IsBurst(); }), {}, 0.0},
                      {"setters", Do([&] {
                           lf.SetFrequency(1e3);
                           // Pulse has no command of its own and would be sent as sine by an open
                           // driver, so the fallback is also run without a connection.
                           lf.SetWaveform(Vyr::Pulse);
                           lf.SetBurst(false);
                       })},
                  });
}

} // namespace

} // namespace test_hp_esg1000a
