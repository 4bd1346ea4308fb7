// The SML RF driver and its LF-generator driver against a scripted instrument, line by
// line: the engineering numbers (base units where a prefix would be misread), the level
// forms of the stored unit, the LF amplitude conversion at the stored load.
#include "GeneratorTestSupport.h"
#include "framework/instruments/generators/RsSml.h"
#include "framework/instruments/generators/RsSml_LF.h"

#include <cmath>
#include <limits>

using namespace GeneratorTest;

namespace {

TEST(RsSml, EveryOperationExchangesItsLines)
{
    GeneratorBench<Vyr::RsSml> bench("SML03");
    Vyr::RsSml& d = bench.driver;
    const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
    RunCases(
        bench,
        {
            {"new: dBm", {}, Get([&] { return d.GetAmplitudeUnit(); }), {}, {}, 2.0},
            {"new: dBm form", {}, Do([&] { d.SetAmplitude(-10); }), {":POW -10 dBm"}, {}, {}},
            {"channel count", {}, Get([&] { return d.GetChannelCount(); }), {}, {}, 1.0},
            {"channel ignored",
             {},
             Get([&] {
                 d.SetChannel(1);
                 return d.GetChannel();
             }),
             {},
             {},
             0.0},
            {"frequency GHz, not limited",
             {},
             Do([&] { d.SetFrequency(1.5e9); }),
             {":SOUR:FREQ:CW 1.50000000 GHz"},
             {},
             {}},
            {"frequency MHz",
             {},
             Do([&] { d.SetFrequency(2.5e6); }),
             {":SOUR:FREQ:CW 2.50000000 MHz"},
             {},
             {}},
            {"frequency kHz",
             {},
             Do([&] { d.SetFrequency(1234.5); }),
             {":SOUR:FREQ:CW 1.23450000 kHz"},
             {},
             {}},
            {"frequency 0",
             {},
             Do([&] { d.SetFrequency(0); }),
             {":SOUR:FREQ:CW 0.00000000 Hz"},
             {},
             {}},
            {"frequency below 1 Hz in hertz",
             {},
             Do([&] { d.SetFrequency(0.5); }),
             {":SOUR:FREQ:CW 0.5 Hz"},
             {},
             {}},
            {"frequency?",
             {},
             Get([&] { return d.GetFrequency(); }),
             {":SOUR:FREQ:CW?"},
             {{":SOUR:FREQ:CW?", "1.5E9"}},
             1.5e9},
            {"frequency? not a number",
             {},
             Get([&] { return d.GetFrequency(); }),
             {":SOUR:FREQ:CW?"},
             {{":SOUR:FREQ:CW?", "ERR"}},
             0.0},
            {"dBm above 20",
             unit(Vyr::Dbm),
             Do([&] { d.SetAmplitude(25); }),
             {":POW 20 dBm"},
             {},
             {}},
            {"dBm below -135",
             unit(Vyr::Dbm),
             Do([&] { d.SetAmplitude(-150); }),
             {":POW -135 dBm"},
             {},
             {}},
            {"dBm, no trailing zeros",
             unit(Vyr::Dbm),
             Do([&] { d.SetAmplitude(-10.5); }),
             {":POW -10.5 dBm"},
             {},
             {}},
            {"dBm, 9 digits",
             unit(Vyr::Dbm),
             Do([&] { d.SetAmplitude(-10.123456789); }),
             {":POW -10.1234568 dBm"},
             {},
             {}},
            {"dBm?",
             unit(Vyr::Dbm),
             Get([&] { return d.GetAmplitude(); }),
             {":POW?"},
             {{":POW?", "-10.5"}},
             -10.5},
            // Volts as given: no conversion between peak-to-peak and rms.
            {"Vrms: mV",
             unit(Vyr::Vrms),
             Do([&] { d.SetAmplitude(0.5); }),
             {":SOUR:POW:LEV:IMM:AMPL 500.000000 mV"},
             {},
             {}},
            {"Vpp: the same line",
             unit(Vyr::Vpp),
             Do([&] { d.SetAmplitude(0.5); }),
             {":SOUR:POW:LEV:IMM:AMPL 500.000000 mV"},
             {},
             {}},
            {"Vpp: V",
             unit(Vyr::Vpp),
             Do([&] { d.SetAmplitude(2); }),
             {":SOUR:POW:LEV:IMM:AMPL 2.00000000 V"},
             {},
             {}},
            {"below 1 mV in volts",
             unit(Vyr::Vrms),
             Do([&] { d.SetAmplitude(0.0005); }),
             {":SOUR:POW:LEV:IMM:AMPL 0.0005 V"},
             {},
             {}},
            {"Vrms?, unconverted",
             unit(Vyr::Vrms),
             Get([&] { return d.GetAmplitude(); }),
             {":SOUR:POW:LEV:IMM:AMPL?"},
             {{":SOUR:POW:LEV:IMM:AMPL?", "0.25"}},
             0.25},
            {"unit: sends nothing",
             {},
             Get([&] {
                 d.SetAmplitudeUnit(Vyr::Vrms);
                 return d.GetAmplitudeUnit();
             }),
             {},
             {},
             1.0},
            {"unit 7 stored", unit(7), Get([&] { return d.GetAmplitudeUnit(); }), {}, {}, 7.0},
            {"unit 7: no level line", unit(7), Do([&] { d.SetAmplitude(3); }), {}, {}, {}},
            {"unit 7: no query", unit(7), Get([&] { return d.GetAmplitude(); }), {}, {}, 0.0},
            {"unit -1: no level line", unit(-1), Do([&] { d.SetAmplitude(3); }), {}, {}, {}},
            {"unit -1: no query", unit(-1), Get([&] { return d.GetAmplitude(); }), {}, {}, 0.0},
            {"output on", {}, Do([&] { d.SetOutputEnabled(true); }), {":OUTPut1:STATe ON"}, {}, {}},
            {"output off",
             {},
             Do([&] { d.SetOutputEnabled(false); }),
             {":OUTPut1:STATe OFF"},
             {},
             {}},
            {"output? 1",
             {},
             Get([&] { return d.IsOutputEnabled(); }),
             {":OUTPut1:STATe?"},
             {{":OUTPut1:STATe?", "1"}},
             1.0},
            {"output? ON is no 1",
             {},
             Get([&] { return d.IsOutputEnabled(); }),
             {":OUTPut1:STATe?"},
             {{":OUTPut1:STATe?", "ON"}},
             0.0},
            {"modulation on",
             {},
             Do([&] { d.SetModulationEnabled(true); }),
             {":OUTP:MOD ON"},
             {},
             {}},
            {"modulation off",
             {},
             Do([&] { d.SetModulationEnabled(false); }),
             {":OUTP:MOD OFF"},
             {},
             {}},
            {"modulation? ON",
             {},
             Get([&] { return d.IsModulationEnabled(); }),
             {":OUTP:MOD?"},
             {{":OUTP:MOD?", "ON"}},
             1.0},
            {"modulation? 1",
             {},
             Get([&] { return d.IsModulationEnabled(); }),
             {":OUTP:MOD?"},
             {{":OUTP:MOD?", "1"}},
             0.0},
            {"reference external",
             {},
             Do([&] { d.SetReferenceSource(true); }),
             {":SOURce:ROSCillator:SOURce EXT"},
             {},
             {}},
            {"reference internal",
             {},
             Do([&] { d.SetReferenceSource(false); }),
             {":SOURce:ROSCillator:SOURce INT"},
             {},
             {}},
            {"reference? EXT",
             {},
             Get([&] { return d.GetReferenceSource(); }),
             {":SOURce:ROSCillator:SOURce?"},
             {{":SOURce:ROSCillator:SOURce?", "EXT"}},
             1.0},
            {"reference? INT",
             {},
             Get([&] { return d.GetReferenceSource(); }),
             {":SOURce:ROSCillator:SOURce?"},
             {{":SOURce:ROSCillator:SOURce?", "INT"}},
             0.0},
            {"burst on", {}, Do([&] { d.SetBurst(true); }), {":BURS:STAT ON"}, {}, {}},
            {"burst off", {}, Do([&] { d.SetBurst(false); }), {":BURS:STAT OFF"}, {}, {}},
            {"burst? ON",
             {},
             Get([&] { return d.IsBurst(); }),
             {":BURS:STAT?"},
             {{":BURS:STAT?", "ON"}},
             1.0},
        });
}

TEST(RsSml_LF, EveryOperationExchangesItsLines)
{
    GeneratorBench<Vyr::RsSml_LF> bench("SML01");
    Vyr::RsSml_LF& d = bench.driver;
    const auto at = [&](int u, bool high) {
        return [&d, u, high] {
            d.SetAmplitudeUnit(u);
            d.SetHighImpedanceLoad(high);
        };
    };
    const double factor = 2.8284271247461903;
    RunCases(
        bench,
        {
            {"new: Vpp", {}, Get([&] { return d.GetAmplitudeUnit(); }), {}, {}, 0.0},
            {"new: 50 ohm", {}, Get([&] { return d.IsHighImpedanceLoad(); }), {}, {}, 0.0},
            {"unit: sends nothing",
             {},
             Get([&] {
                 d.SetAmplitudeUnit(Vyr::Dbm);
                 return d.GetAmplitudeUnit();
             }),
             {},
             {},
             2.0},
            {"channel count", {}, Get([&] { return d.GetChannelCount(); }), {}, {}, 1.0},
            {"channel ignored",
             {},
             Get([&] {
                 d.SetChannel(1);
                 return d.GetChannel();
             }),
             {},
             {},
             0.0},
            {"frequency",
             {},
             Do([&] { d.SetFrequency(12345.678); }),
             {":SOUR2:FREQ:CW 12.3456780 kHz"},
             {},
             {}},
            {"frequency above 1 MHz",
             {},
             Do([&] { d.SetFrequency(5e6); }),
             {":SOUR2:FREQ:CW 1.000000000 MHz"},
             {},
             {}},
            {"frequency below 0.1 Hz, in hertz",
             {},
             Do([&] { d.SetFrequency(0.01); }),
             {":SOUR2:FREQ:CW 0.1 Hz"},
             {},
             {}},
            {"frequency below 1 Hz, in hertz",
             {},
             Do([&] { d.SetFrequency(0.25); }),
             {":SOUR2:FREQ:CW 0.25 Hz"},
             {},
             {}},
            {"frequency?",
             {},
             Get([&] { return d.GetFrequency(); }),
             {":SOUR2:FREQ:CW?"},
             {{":SOUR2:FREQ:CW?", "1000"}},
             1000.0},
            {"duty: base",
             {},
             Get([&] {
                 d.SetDutyCycle(20);
                 return d.GetDutyCycle();
             }),
             {},
             {},
             50.0},
            {"Vpp",
             at(Vyr::Vpp, false),
             Do([&] { d.SetAmplitude(0.5); }),
             {":OUTP2:VOLT 500.000000 mV"},
             {},
             {}},
            {"Vrms",
             at(Vyr::Vrms, false),
             Do([&] { d.SetAmplitude(1.0); }),
             {":OUTP2:VOLT 2.82842712 V"},
             {},
             {}},
            {"dBm at 50 ohm",
             at(Vyr::Dbm, false),
             Do([&] { d.SetAmplitude(0); }),
             {":OUTP2:VOLT 632.455532 mV"},
             {},
             {}},
            {"dBm at 200 ohm",
             at(Vyr::Dbm, true),
             Do([&] { d.SetAmplitude(0); }),
             {":OUTP2:VOLT 1.26491106 V"},
             {},
             {}},
            {"below 1 mV in volts",
             at(Vyr::Vpp, false),
             Do([&] { d.SetAmplitude(0.0002); }),
             {":OUTP2:VOLT 0.0002 V"},
             {},
             {}},
            {"unit 5: no line", at(5, false), Do([&] { d.SetAmplitude(1); }), {}, {}, {}},
            {"unit 5 stored", at(5, false), Get([&] { return d.GetAmplitudeUnit(); }), {}, {}, 5.0},
            {"Vpp? as read",
             at(Vyr::Vpp, false),
             Get([&] { return d.GetAmplitude(); }),
             {":OUTP2:VOLT?"},
             {{":OUTP2:VOLT?", "2"}},
             2.0},
            {"Vrms?",
             at(Vyr::Vrms, false),
             Get([&] { return d.GetAmplitude(); }),
             {":OUTP2:VOLT?"},
             {{":OUTP2:VOLT?", "2"}},
             2.0 / factor},
            {"dBm? at 50 ohm",
             at(Vyr::Dbm, false),
             Get([&] { return d.GetAmplitude(); }),
             {":OUTP2:VOLT?"},
             {{":OUTP2:VOLT?", "2"}},
             10.0},
            {"dBm? at 200 ohm",
             at(Vyr::Dbm, true),
             Get([&] { return d.GetAmplitude(); }),
             {":OUTP2:VOLT?"},
             {{":OUTP2:VOLT?", "2"}},
             10.0 * std::log10(2.5)},
            {"unit 5?",
             at(5, false),
             Get([&] { return d.GetAmplitude(); }),
             {":OUTP2:VOLT?"},
             {{":OUTP2:VOLT?", "2"}},
             0.0},
            {"output on", {}, Do([&] { d.SetOutputEnabled(true); }), {":OUTP2 1"}, {}, {}},
            {"output off", {}, Do([&] { d.SetOutputEnabled(false); }), {":OUTP2 0"}, {}, {}},
            {"output? 1",
             {},
             Get([&] { return d.IsOutputEnabled(); }),
             {":OUTP2?"},
             {{":OUTP2?", "1"}},
             1.0},
            {"output? 0",
             {},
             Get([&] { return d.IsOutputEnabled(); }),
             {":OUTP2?"},
             {{":OUTP2?", "0"}},
             0.0},
            {"waveform: sine",
             {},
             Get([&] {
                 d.SetWaveform(Vyr::Square);
                 return d.GetWaveform();
             }),
             {},
             {},
             0.0},
            {"offset ignored",
             {},
             Get([&] {
                 d.SetOffset(1);
                 return d.GetOffset();
             }),
             {},
             {},
             0.0},
            {"pulse width ignored",
             {},
             Get([&] {
                 d.SetPulseWidth(1);
                 return d.GetPulseWidth();
             }),
             {},
             {},
             0.0},
            {"phase: base",
             {},
             Get([&] {
                 d.SetPhase(45);
                 return d.GetPhase();
             }),
             {},
             {},
             0.0},
            {"load stored, not sent",
             {},
             Get([&] {
                 d.SetHighImpedanceLoad(true);
                 return d.IsHighImpedanceLoad();
             }),
             {},
             {},
             1.0},
            {"spare flag",
             {},
             Get([&] {
                 d.SetSpareFlag(true);
                 return d.GetSpareFlag();
             }),
             {},
             {},
             0.0},
            {"reference external",
             {},
             Do([&] { d.SetReferenceSource(true); }),
             {":SOURce:ROSCillator:SOURce EXT"},
             {},
             {}},
            {"reference internal",
             {},
             Do([&] { d.SetReferenceSource(false); }),
             {":SOURce:ROSCillator:SOURce INT"},
             {},
             {}},
            {"reference?",
             {},
             Get([&] { return d.GetReferenceSource(); }),
             {":SOURce:ROSCillator:SOURce?"},
             {{":SOURce:ROSCillator:SOURce?", "EXT"}},
             1.0},
            {"screen image: none", {}, Bytes([&] { return d.GetScreenImage(); }), {}, {}, ""},
        });
}

TEST(RsSml, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    {
        GeneratorBench<Vyr::RsSml> bench("SML03");
        Vyr::RsSml& d = bench.driver;
        const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
        RunCases(
            bench,
            {
                {"frequency NaN", {}, Refused([&] { d.SetFrequency(nan); }), {}, {}, "<refused>"},
                {"frequency inf", {}, Refused([&] { d.SetFrequency(inf); }), {}, {}, "<refused>"},
                {"volts NaN",
                 unit(Vyr::Vpp),
                 Refused([&] { d.SetAmplitude(nan); }),
                 {},
                 {},
                 "<refused>"},
                {"dBm NaN",
                 unit(Vyr::Dbm),
                 Refused([&] { d.SetAmplitude(nan); }),
                 {},
                 {},
                 "<refused>"},
                {"dBm -inf: limited",
                 unit(Vyr::Dbm),
                 Refused([&] { d.SetAmplitude(-inf); }),
                 {":POW -135 dBm"},
                 {},
                 "<done>"},
            });
    }
    GeneratorBench<Vyr::RsSml_LF> bench("SML01");
    Vyr::RsSml_LF& d = bench.driver;
    const auto unit = [&](int u) { return [&d, u] { d.SetAmplitudeUnit(u); }; };
    RunCases(bench,
             {
                 {"frequency NaN", {}, Refused([&] { d.SetFrequency(nan); }), {}, {}, "<refused>"},
                 {"frequency inf: limited",
                  {},
                  Refused([&] { d.SetFrequency(inf); }),
                  {":SOUR2:FREQ:CW 1.000000000 MHz"},
                  {},
                  "<done>"},
                 {"amplitude NaN",
                  unit(Vyr::Vpp),
                  Refused([&] { d.SetAmplitude(nan); }),
                  {},
                  {},
                  "<refused>"},
                 {"amplitude inf dBm",
                  unit(Vyr::Dbm),
                  Refused([&] { d.SetAmplitude(inf); }),
                  {},
                  {},
                  "<refused>"},
             });
}

TEST(RsSml, ClosedGettersReturnTheirDefaults)
{
    Vyr::RsSml rf;
    RunClosed(rf,
              {
                  {"frequency", {}, Get([&] { return rf.GetFrequency(); }), {}, {}, 0.0},
                  {"amplitude dBm", {}, Get([&] { return rf.GetAmplitude(); }), {}, {}, 0.0},
                  {"output", {}, Get([&] { return rf.IsOutputEnabled(); }), {}, {}, 0.0},
                  {"modulation", {}, Get([&] { return rf.IsModulationEnabled(); }), {}, {}, 0.0},
                  {"reference", {}, Get([&] { return rf.GetReferenceSource(); }), {}, {}, 0.0},
                  {"burst", {}, Get([&] { return rf.IsBurst(); }), {}, {}, 0.0},
                  {"setters",
                   {},
                   Do([&] {
                       rf.SetFrequency(1e9);
                       rf.SetAmplitude(1);
                       rf.SetOutputEnabled(true);
                       rf.SetBurst(true);
                   }),
                   {},
                   {},
                   {}},
              });
    Vyr::RsSml_LF lf;
    const double minusInf = -std::numeric_limits<double>::infinity();
    RunClosed(lf, {
                      {"frequency", {}, Get([&] { return lf.GetFrequency(); }), {}, {}, 0.0},
                      {"amplitude Vpp", {}, Get([&] { return lf.GetAmplitude(); }), {}, {}, 0.0},
                      {"amplitude Vrms",
                       [&] { lf.SetAmplitudeUnit(Vyr::Vrms); },
                       Get([&] { return lf.GetAmplitude(); }),
                       {},
                       {},
                       0.0},
                      {"amplitude dBm",
                       [&] { lf.SetAmplitudeUnit(Vyr::Dbm); },
                       Get([&] { return lf.GetAmplitude(); }),
                       {},
                       {},
                       minusInf},
                      {"output", {}, Get([&] { return lf.IsOutputEnabled(); }), {}, {}, 0.0},
                      {"reference", {}, Get([&] { return lf.GetReferenceSource(); }), {}, {}, 0.0},
                      {"setters",
                       {},
                       Do([&] {
                           lf.SetFrequency(1e3);
                           lf.SetAmplitude(1);
                           lf.SetOutputEnabled(true);
                           lf.SetReferenceSource(true);
                       }),
                       {},
                       {},
                       {}},
                  });
}

} // namespace
