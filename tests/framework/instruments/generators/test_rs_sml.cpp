// The SML RF driver and its LF-generator driver against a scripted instrument, line by
// line: the engineering numbers (base units where a prefix would be misread), the level
// forms of the stored unit, the LF amplitude conversion at the stored load.
#include "framework/instruments/generators/RsSml.h"
#include "framework/instruments/generators/RsSml_LF.h"
#include "support/DriverCase.h"

#include <cmath>
#include <limits>

namespace test_rs_sml {

using namespace TestSupport;

namespace {

// Runs one RF driver through a table of cases. As the rows use it, each gives a name, an action,
// the lines the instrument must see with any reply, the expected result and a preparation step. An
// empty line list means nothing may be sent. Results are compared as numbers, so a true flag reads
// 1.0 and the units read Vpp 0, Vrms 1 and dBm 2.
TEST(RsSml, EveryOperationExchangesItsLines)
{
    DriverBench<Vyr::RsSml> bench("SML03");
    Vyr::RsSml& d = bench.driver;
    // Builds a preparation step for a row. The inner lambda runs only after this helper has
    // returned, so it copies u; the driver is taken by reference so that the row acts on the
    // shared one.
    const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
    // The two "new" rows must stay first, because they read the unit of an untouched driver and
    // later rows change it. dBm levels are held to -135..20, so 25 goes out as 20 and -150 as
    // -135. Frequencies carry nine significant digits with a scaled prefix (1234.5 becomes
    // 1.23450000 kHz), but 0.5 Hz and 0.0005 V stay in base units. An unknown unit such as 7 is
    // stored, yet then neither setting nor reading a level touches the line. Output state counts
    // only "1" as on, while modulation counts only "ON".
    bench.Run({
        {"new: dBm", Get([&] { return d.GetAmplitudeUnit(); }), {}, 2.0},
        {"new: dBm form", Do([&] { d.SetAmplitude(-10); }), {":POW -10 dBm"}},
        {"frequency GHz, not limited",
         Do([&] { d.SetFrequency(1.5e9); }),
         {":SOUR:FREQ:CW 1.50000000 GHz"}},
        {"frequency MHz", Do([&] { d.SetFrequency(2.5e6); }), {":SOUR:FREQ:CW 2.50000000 MHz"}},
        {"frequency kHz", Do([&] { d.SetFrequency(1234.5); }), {":SOUR:FREQ:CW 1.23450000 kHz"}},
        {"frequency 0", Do([&] { d.SetFrequency(0); }), {":SOUR:FREQ:CW 0.00000000 Hz"}},
        {"frequency below 1 Hz in hertz",
         Do([&] { d.SetFrequency(0.5); }),
         {":SOUR:FREQ:CW 0.5 Hz"}},
        {"frequency?", Get([&] { return d.GetFrequency(); }), {{":SOUR:FREQ:CW?", "1.5E9"}}, 1.5e9},
        {"frequency? not a number",
         Get([&] { return d.GetFrequency(); }),
         {{":SOUR:FREQ:CW?", "ERR"}},
         0.0},
        {"dBm above 20", Do([&] { d.SetAmplitude(25); }), {":POW 20 dBm"}, {}, unit(Vyr::Dbm)},
        {"dBm below -135",
         Do([&] { d.SetAmplitude(-150); }),
         {":POW -135 dBm"},
         {},
         unit(Vyr::Dbm)},
        {"dBm, no trailing zeros",
         Do([&] { d.SetAmplitude(-10.5); }),
         {":POW -10.5 dBm"},
         {},
         unit(Vyr::Dbm)},
        {"dBm, 9 digits",
         Do([&] { d.SetAmplitude(-10.123456789); }),
         {":POW -10.1234568 dBm"},
         {},
         unit(Vyr::Dbm)},
        {"dBm?",
         Get([&] { return d.GetAmplitude(); }),
         {{":POW?", "-10.5"}},
         -10.5,
         unit(Vyr::Dbm)},
        // Volts as given: no conversion between peak-to-peak and rms.
        {"Vrms: mV",
         Do([&] { d.SetAmplitude(0.5); }),
         {":SOUR:POW:LEV:IMM:AMPL 500.000000 mV"},
         {},
         unit(Vyr::Vrms)},
        {"Vpp: the same line",
         Do([&] { d.SetAmplitude(0.5); }),
         {":SOUR:POW:LEV:IMM:AMPL 500.000000 mV"},
         {},
         unit(Vyr::Vpp)},
        {"Vpp: V",
         Do([&] { d.SetAmplitude(2); }),
         {":SOUR:POW:LEV:IMM:AMPL 2.00000000 V"},
         {},
         unit(Vyr::Vpp)},
        {"below 1 mV in volts",
         Do([&] { d.SetAmplitude(0.0005); }),
         {":SOUR:POW:LEV:IMM:AMPL 0.0005 V"},
         {},
         unit(Vyr::Vrms)},
        {"Vrms?, unconverted",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOUR:POW:LEV:IMM:AMPL?", "0.25"}},
         0.25,
         unit(Vyr::Vrms)},
        {"unit: sends nothing",
         Get([&] {
             // Setter and getter share one action so that the empty line list covers both. The row
             // leaves the driver in Vrms, which is why later level rows name their own unit.
             d.SetAmplitudeUnit(Vyr::Vrms);
             return d.GetAmplitudeUnit();
         }),
         {},
         1.0},
        {"unit 7 stored", Get([&] { return d.GetAmplitudeUnit(); }), {}, 7.0, unit(7)},
        {"unit 7: no level line", Do([&] { d.SetAmplitude(3); }), {}, {}, unit(7)},
        {"unit 7: no query", Get([&] { return d.GetAmplitude(); }), {}, 0.0, unit(7)},
        {"unit -1: no level line", Do([&] { d.SetAmplitude(3); }), {}, {}, unit(-1)},
        {"unit -1: no query", Get([&] { return d.GetAmplitude(); }), {}, 0.0, unit(-1)},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {":OUTPut1:STATe ON"}},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {":OUTPut1:STATe OFF"}},
        {"output? 1", Get([&] { return d.IsOutputEnabled(); }), {{":OUTPut1:STATe?", "1"}}, 1.0},
        {"output? ON is no 1",
         Get([&] { return d.IsOutputEnabled(); }),
         {{":OUTPut1:STATe?", "ON"}},
         0.0},
        {"modulation on", Do([&] { d.SetModulationEnabled(true); }), {":OUTP:MOD ON"}},
        {"modulation off", Do([&] { d.SetModulationEnabled(false); }), {":OUTP:MOD OFF"}},
        {"modulation? ON",
         Get([&] { return d.IsModulationEnabled(); }),
         {{":OUTP:MOD?", "ON"}},
         1.0},
        {"modulation? 1", Get([&] { return d.IsModulationEnabled(); }), {{":OUTP:MOD?", "1"}}, 0.0},
        {"reference external",
         Do([&] { d.SetReferenceSource(true); }),
         {":SOURce:ROSCillator:SOURce EXT"}},
        {"reference internal",
         Do([&] { d.SetReferenceSource(false); }),
         {":SOURce:ROSCillator:SOURce INT"}},
        {"reference? EXT",
         Get([&] { return d.GetReferenceSource(); }),
         {{":SOURce:ROSCillator:SOURce?", "EXT"}},
         1.0},
        {"reference? INT",
         Get([&] { return d.GetReferenceSource(); }),
         {{":SOURce:ROSCillator:SOURce?", "INT"}},
         0.0},
        {"burst on", Do([&] { d.SetBurst(true); }), {":BURS:STAT ON"}},
        {"burst off", Do([&] { d.SetBurst(false); }), {":BURS:STAT OFF"}},
        {"burst? ON", Get([&] { return d.IsBurst(); }), {{":BURS:STAT?", "ON"}}, 1.0},
    });
}

// Covers the LF generator, whose level line is always in peak-to-peak volts: the driver converts
// from the stored unit before sending and back after reading. The stored load takes part only in
// the dBm conversion.
TEST(RsSml_LF, EveryOperationExchangesItsLines)
{
    DriverBench<Vyr::RsSml_LF> bench("SML01");
    Vyr::RsSml_LF& d = bench.driver;
    // Sets unit and load together, since a dBm result depends on both. Rows share one driver, so a
    // load left high by an earlier row would otherwise double the voltage of the next dBm row.
    const auto at = [&](int u, bool high) {
        return [&d, u, high] {
            d.SetAmplitudeUnit(u);
            d.SetHighImpedanceLoad(high);
        };
    };
    // Peak-to-peak over rms for a sine, 2 times the square root of 2. Setting 1 Vrms therefore
    // sends 2.82842712 V, and a reply of 2 V reads back as about 0.7071 Vrms.
    const double factor = 2.8284271247461903;
    // 0 dBm is 1 mW: into 50 ohm that is 0.2236 Vrms or 0.632455532 Vpp, and into the 200 ohm used
    // for the high load it is 1.26491106 Vpp. Going back, 2 Vpp is 10 mW in 50 ohm (10 dBm) but
    // 2.5 mW in 200 ohm (about 3.98 dBm). Frequencies are held to 0.1 Hz..1 MHz, so 5e6 sends 1
    // MHz and 0.01 sends 0.1 Hz. With unit 5 a set sends nothing, whereas a read still queries and
    // gives 0, unlike the RF driver, which skips the query.
    bench.Run({
        {"new: Vpp", Get([&] { return d.GetAmplitudeUnit(); }), {}, 0.0},
        {"new: 50 ohm", Get([&] { return d.IsHighImpedanceLoad(); }), {}, 0.0},
        {"unit: sends nothing",
         Get([&] {
             // Expects 2.0, the code of dBm, with no line exchanged. It also moves the driver off
             // its initial Vpp, so the rows that check a new driver come before it.
             d.SetAmplitudeUnit(Vyr::Dbm);
             return d.GetAmplitudeUnit();
         }),
         {},
         2.0},
        {"frequency", Do([&] { d.SetFrequency(12345.678); }), {":SOUR2:FREQ:CW 12.3456780 kHz"}},
        {"frequency above 1 MHz",
         Do([&] { d.SetFrequency(5e6); }),
         {":SOUR2:FREQ:CW 1.000000000 MHz"}},
        {"frequency below 0.1 Hz, in hertz",
         Do([&] { d.SetFrequency(0.01); }),
         {":SOUR2:FREQ:CW 0.1 Hz"}},
        {"frequency below 1 Hz, in hertz",
         Do([&] { d.SetFrequency(0.25); }),
         {":SOUR2:FREQ:CW 0.25 Hz"}},
        {"frequency?",
         Get([&] { return d.GetFrequency(); }),
         {{":SOUR2:FREQ:CW?", "1000"}},
         1000.0},
        {"Vpp",
         Do([&] { d.SetAmplitude(0.5); }),
         {":OUTP2:VOLT 500.000000 mV"},
         {},
         at(Vyr::Vpp, false)},
        {"Vrms",
         Do([&] { d.SetAmplitude(1.0); }),
         {":OUTP2:VOLT 2.82842712 V"},
         {},
         at(Vyr::Vrms, false)},
        {"dBm at 50 ohm",
         Do([&] { d.SetAmplitude(0); }),
         {":OUTP2:VOLT 632.455532 mV"},
         {},
         at(Vyr::Dbm, false)},
        {"dBm at 200 ohm",
         Do([&] { d.SetAmplitude(0); }),
         {":OUTP2:VOLT 1.26491106 V"},
         {},
         at(Vyr::Dbm, true)},
        {"below 1 mV in volts",
         Do([&] { d.SetAmplitude(0.0002); }),
         {":OUTP2:VOLT 0.0002 V"},
         {},
         at(Vyr::Vpp, false)},
        {"unit 5: no line", Do([&] { d.SetAmplitude(1); }), {}, {}, at(5, false)},
        {"unit 5 stored", Get([&] { return d.GetAmplitudeUnit(); }), {}, 5.0, at(5, false)},
        {"Vpp? as read",
         Get([&] { return d.GetAmplitude(); }),
         {{":OUTP2:VOLT?", "2"}},
         2.0,
         at(Vyr::Vpp, false)},
        {"Vrms?",
         Get([&] { return d.GetAmplitude(); }),
         {{":OUTP2:VOLT?", "2"}},
         2.0 / factor,
         at(Vyr::Vrms, false)},
        {"dBm? at 50 ohm",
         Get([&] { return d.GetAmplitude(); }),
         {{":OUTP2:VOLT?", "2"}},
         10.0,
         at(Vyr::Dbm, false)},
        {"dBm? at 200 ohm",
         Get([&] { return d.GetAmplitude(); }),
         {{":OUTP2:VOLT?", "2"}},
         10.0 * std::log10(2.5),
         at(Vyr::Dbm, true)},
        {"unit 5?",
         Get([&] { return d.GetAmplitude(); }),
         {{":OUTP2:VOLT?", "2"}},
         0.0,
         at(5, false)},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {":OUTP2 1"}},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {":OUTP2 0"}},
        {"output? 1", Get([&] { return d.IsOutputEnabled(); }), {{":OUTP2?", "1"}}, 1.0},
        {"output? 0", Get([&] { return d.IsOutputEnabled(); }), {{":OUTP2?", "0"}}, 0.0},
        {"load stored, not sent",
         Get([&] {
             // The load is a setting of the driver, used for its arithmetic. The high load stays
             // set for the remaining rows, none of which convert a level.
             d.SetHighImpedanceLoad(true);
             return d.IsHighImpedanceLoad();
         }),
         {},
         1.0},
        {"reference external",
         Do([&] { d.SetReferenceSource(true); }),
         {":SOURce:ROSCillator:SOURce EXT"}},
        {"reference internal",
         Do([&] { d.SetReferenceSource(false); }),
         {":SOURce:ROSCillator:SOURce INT"}},
        {"reference?",
         Get([&] { return d.GetReferenceSource(); }),
         {{":SOURce:ROSCillator:SOURce?", "EXT"}},
         1.0},
    });
}

// Checks that NaN and the infinities raise an error before any line leaves, in both drivers. Each
// row has an empty line list, so a refusal that came after the write would fail too.
TEST(RsSml, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    {
        // The inner scope ends this bench before the LF one is made, and lets both halves use the
        // same short names.
        DriverBench<Vyr::RsSml> bench("SML03");
        Vyr::RsSml& d = bench.driver;
        const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
        // Both volts and dBm are tried because they build different lines. Clamping alone would
        // not do: -inf would end up as a valid-looking -135 dBm and inf as 20 dBm, while
        // comparisons with NaN are false and so catch nothing.
        bench.Run({
            {"frequency NaN", Refused([&] { d.SetFrequency(nan); }), {}, "<refused>"},
            {"frequency inf", Refused([&] { d.SetFrequency(inf); }), {}, "<refused>"},
            {"volts NaN", Refused([&] { d.SetAmplitude(nan); }), {}, "<refused>", unit(Vyr::Vpp)},
            {"dBm NaN", Refused([&] { d.SetAmplitude(nan); }), {}, "<refused>", unit(Vyr::Dbm)},
            // Refused before the limits: an infinity is no request for a range end.
            {"dBm -inf", Refused([&] { d.SetAmplitude(-inf); }), {}, "<refused>", unit(Vyr::Dbm)},
            {"dBm inf", Refused([&] { d.SetAmplitude(inf); }), {}, "<refused>", unit(Vyr::Dbm)},
        });
    }
    DriverBench<Vyr::RsSml_LF> bench("SML01");
    Vyr::RsSml_LF& d = bench.driver;
    // Sets the unit only; the load keeps the 50 ohm of a new driver, and no row here gets as far
    // as using it.
    const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
    // The infinite frequencies must fail although the range 0.1 Hz..1 MHz could absorb them. The
    // last row compares the whole message rather than the short mark: it must name the command and
    // show -inf, the value the caller passed, not a converted one.
    bench.Run({
        {"frequency NaN", Refused([&] { d.SetFrequency(nan); }), {}, "<refused>"},
        {"frequency inf", Refused([&] { d.SetFrequency(inf); }), {}, "<refused>"},
        {"frequency -inf", Refused([&] { d.SetFrequency(-inf); }), {}, "<refused>"},
        {"amplitude NaN", Refused([&] { d.SetAmplitude(nan); }), {}, "<refused>", unit(Vyr::Vpp)},
        {"amplitude inf dBm",
         Refused([&] { d.SetAmplitude(inf); }),
         {},
         "<refused>",
         unit(Vyr::Dbm)},
        // Not converted to the 0 V that minus infinity dBm comes to.
        {"amplitude -inf dBm",
         Refusal([&] { d.SetAmplitude(-inf); }),
         {},
         ":OUTP2:VOLT refused: -inf is not a finite number",
         unit(Vyr::Dbm)},
    });
}

// The readings every closed generator gives are test_one_channel_generators.cpp's.
TEST(RsSml, ClosedGettersReturnTheirDefaults)
{
    // Constructed without a bench, so there is no instrument behind it and every call has to
    // manage without a reply.
    Vyr::RsSml rf;
    RunClosed(rf, {
                      {"burst", Get([&] { return rf.IsBurst(); }), {}, 0.0},
                      {"setters", Do([&] {
                           // No lines and no result are listed: the setters must simply return
                           // when closed, with finite arguments.
                           rf.SetFrequency(1e9);
                           rf.SetAmplitude(1);
                           rf.SetOutputEnabled(true);
                           rf.SetBurst(true);
                       })},
                  });
    Vyr::RsSml_LF lf;
    // With no reply the reading is 0 V. As Vrms that is still 0, but as dBm it is the logarithm of
    // zero power, hence minus infinity.
    const double minusInf = -std::numeric_limits<double>::infinity();
    // The preparation steps change the unit while the driver is closed. This works because the
    // unit is held in the driver, and it decides which default the getter gives.
    RunClosed(lf, {
                      {"amplitude Vrms",
                       Get([&] { return lf.GetAmplitude(); }),
                       {},
                       0.0,
                       [&] { lf.SetAmplitudeUnit(Vyr::Vrms); }},
                      {"amplitude dBm",
                       Get([&] { return lf.GetAmplitude(); }),
                       {},
                       minusInf,
                       [&] { lf.SetAmplitudeUnit(Vyr::Dbm); }},
                      {"setters", Do([&] {
                           // The unit is still dBm from the row above, so the amplitude call goes
                           // through the dBm case on a closed driver.
                           lf.SetFrequency(1e3);
                           lf.SetAmplitude(1);
                           lf.SetOutputEnabled(true);
                           lf.SetReferenceSource(true);
                       })},
                  });
}

} // namespace

} // namespace test_rs_sml
