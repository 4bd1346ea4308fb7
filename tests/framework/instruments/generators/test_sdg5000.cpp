// The SDG driver against a scripted instrument, line by line: its commands (channel
// prefix, basic-wave keys, 8 digits, amplitude conversion), its replies read by key and
// position, and the screen dump.
#include "framework/core/Exception.h"
#include "framework/instruments/generators/Sdg5000.h"
#include "support/DriverCase.h"

#include <limits>

namespace test_sdg5000 {

using namespace TestSupport;
using Vyr::Loopback::Reply;

namespace {

// A short reply with eight comma-separated fields, numbered 0 to 7. The first field is "C1:BSWV
// WVTP", since the header is parted from the first key by a blank and not by a comma. PERI is left
// out on purpose for the rows that look for a missing key.
const char* const kWave = "C1:BSWV WVTP,SINE,FRQ,1000HZ,AMP,4V,OFST,0.5V";
// A reply holding every key the getters look up, each with a different value, so that a getter
// reading the wrong field gives a visibly wrong number. The 0 V offset alone cannot be told from a
// missing key; kWave covers that with 0.5 V. The delay carries no unit, so a value must also be
// read without one.
const char* const kPulse = "C2:BSWV WVTP,PULSE,FRQ,2000HZ,PERI,0.0005S,AMP,2V,OFST,0V,HLEV,1V,"
                           "LLEV,-1V,DUTY,25,WIDTH,0.000125S,RISE,1e-08S,FALL,2e-08S,DLY,3e-07,"
                           "PHSE,90,SYM,40,MEAN,0.1,STDEV,0.2";

// Gives each test a fresh instrument and driver, so channel and unit start from their initial
// values every time. Within one test all rows share that driver, and what one row selects remains
// for the next.
class Sdg5000Test : public ::testing::Test
{
protected:
    /// Selects the channel and gives it the unit (both stay in the driver).
    std::function<void()> On(int channel, int unit)
    {
        // The channel has to be chosen first because the unit belongs to the selected channel. In
        // the other order the unit would go to whichever channel the previous row had left
        // selected.
        return [this, channel, unit] {
            d.SetChannel(channel);
            d.SetAmplitudeUnit(unit);
        };
    }
    // Leaves the unit alone, which lets a row check what a channel has kept from earlier rows.
    std::function<void()> On(int channel)
    {
        return [this, channel] { d.SetChannel(channel); };
    }

    // Must be declared before the reference below it, as members are initialised in order and that
    // reference binds to the driver inside this bench.
    DriverBench<Vyr::Sdg5000> bench{"SDG5082"};
    Vyr::Sdg5000& d = bench.driver;
};

// Covers what each setter writes: the prefix C1 or C2 from the selected channel, one key, and the
// number in plain base units with at most eight significant digits. The reference source is the
// exception, being shared by both outputs and sent without a prefix.
TEST_F(Sdg5000Test, SettersSendTheirLines)
{
    // Row order matters. The first two rows need an untouched driver, and "channel 1 still Vpp"
    // holds only while no earlier row has given that channel a unit. Eight digits turn 123456789
    // into 1.2345679e+08, while 12345678 fits as it is. For levels, -30 dBm is 1 microwatt, or
    // 0.00707 Vrms in 50 ohm, which is 0.02 Vpp; 10 dBm gives 2 Vpp. Channel 5 lands on the second
    // output, as 1 does. An unknown unit or waveform code sends nothing, and triangle and ramp
    // share the name RAMP.
    bench.Run({
        {"new: first output", Do([&] { d.SetFrequency(1000); }), {"C1:BSWV FRQ,1000"}},
        {"new: Vpp", Get([&] { return d.GetAmplitudeUnit(); }), {}, 0.0},
        {"after 5: second output",
         Do([&] { d.SetFrequency(1000); }),
         {"C2:BSWV FRQ,1000"},
         {},
         On(5)},
        {"frequency, 8 digits",
         Do([&] { d.SetFrequency(123456789); }),
         {"C1:BSWV FRQ,1.2345679e+08"},
         {},
         On(0)},
        {"frequency 12345678",
         Do([&] { d.SetFrequency(12345678); }),
         {"C1:BSWV FRQ,12345678"},
         {},
         On(0)},
        {"offset, blank after the comma",
         Do([&] { d.SetOffset(0.5); }),
         {"C2:BSWV OFST, 0.5"},
         {},
         On(1)},
        {"duty", Do([&] { d.SetDutyCycle(-0.25); }), {"C1:BSWV DUTY,-0.25"}, {}, On(0)},
        {"pulse width", Do([&] { d.SetPulseWidth(0.000001); }), {"C1:BSWV WIDTH,1e-06"}, {}, On(0)},
        {"phase", Do([&] { d.SetPhase(0.0001); }), {"C1:BSWV PHSE,0.0001"}, {}, On(0)},
        {"high level", Do([&] { d.SetHighLevel(1.5); }), {"C1:BSWV HLEV,1.5"}, {}, On(0)},
        {"low level", Do([&] { d.SetLowLevel(-1.5); }), {"C2:BSWV LLEV,-1.5"}, {}, On(1)},
        {"period", Do([&] { d.SetPeriod(0.001); }), {"C1:BSWV PERI,0.001"}, {}, On(0)},
        {"symmetry", Do([&] { d.SetSymmetry(40); }), {"C1:BSWV SYM,40"}, {}, On(0)},
        {"rise", Do([&] { d.SetRiseTime(1e-8); }), {"C1:BSWV RISE,1e-08"}, {}, On(0)},
        {"fall", Do([&] { d.SetFallTime(2e-8); }), {"C1:BSWV FALL,2e-08"}, {}, On(0)},
        {"delay", Do([&] { d.SetDelay(3e-7); }), {"C1:BSWV DLY,3e-07"}, {}, On(0)},
        {"mean", Do([&] { d.SetMean(0.1); }), {"C1:BSWV MEAN,0.1"}, {}, On(0)},
        {"deviation", Do([&] { d.SetStandardDeviation(0.2); }), {"C1:BSWV STDEV,0.2"}, {}, On(0)},
        // Units are the driver's, per channel, and go to the instrument as Vpp.
        {"channel and unit: nothing sent", Do([&] {
             // Visits channel 1 and returns, so Vrms must be stored for channel 0 only. The rows
             // that follow read both channels back to show that neither unit leaked into the
             // other.
             d.SetChannel(1);
             d.SetChannel(0);
             d.SetAmplitudeUnit(Vyr::Vrms);
         })},
        {"Vrms 1 on channel 0",
         Do([&] { d.SetAmplitude(1); }),
         {"C1:BSWV AMP,2.8284271"},
         {},
         On(0, Vyr::Vrms)},
        {"channel 1 still Vpp", Get([&] { return d.GetAmplitudeUnit(); }), {}, 0.0, On(1)},
        {"Vpp 1 on channel 1", Do([&] { d.SetAmplitude(1); }), {"C2:BSWV AMP,1"}, {}, On(1)},
        {"channel 0 kept Vrms", Get([&] { return d.GetAmplitudeUnit(); }), {}, 1.0, On(0)},
        // dBm into 50 ohm, as on the other generators.
        {"dBm -30: 0.02 Vpp into 50 ohm",
         Do([&] { d.SetAmplitude(-30); }),
         {"C1:BSWV AMP,0.02"},
         {},
         On(0, Vyr::Dbm)},
        {"dBm 0", Do([&] { d.SetAmplitude(0); }), {"C1:BSWV AMP,0.63245553"}, {}, On(0, Vyr::Dbm)},
        {"dBm 10: 2 Vpp", Do([&] { d.SetAmplitude(10); }), {"C2:BSWV AMP,2"}, {}, On(1, Vyr::Dbm)},
        {"unit 5: nothing", Do([&] { d.SetAmplitude(1); }), {}, {}, On(0, 5)},
        {"unit 5 stored", Get([&] { return d.GetAmplitudeUnit(); }), {}, 5.0, On(0, 5)},
        {"sine", Do([&] { d.SetWaveform(Vyr::Sine); }), {"C1:BSWV WVTP,SINE"}, {}, On(0)},
        {"square", Do([&] { d.SetWaveform(Vyr::Square); }), {"C1:BSWV WVTP,SQUARE"}, {}, On(0)},
        {"triangle: RAMP",
         Do([&] { d.SetWaveform(Vyr::Triangle); }),
         {"C1:BSWV WVTP,RAMP"},
         {},
         On(0)},
        {"ramp", Do([&] { d.SetWaveform(Vyr::Ramp); }), {"C1:BSWV WVTP,RAMP"}, {}, On(0)},
        {"pulse", Do([&] { d.SetWaveform(Vyr::Pulse); }), {"C2:BSWV WVTP,PULSE"}, {}, On(1)},
        {"noise", Do([&] { d.SetWaveform(Vyr::Noise); }), {"C1:BSWV WVTP,NOISE"}, {}, On(0)},
        {"dc", Do([&] { d.SetWaveform(Vyr::Dc); }), {"C1:BSWV WVTP,DC"}, {}, On(0)},
        {"arbitrary", Do([&] { d.SetWaveform(Vyr::Arbitrary); }), {"C1:BSWV WVTP,ARB"}, {}, On(0)},
        {"code 8: nothing", Do([&] { d.SetWaveform(8); }), {}, {}, On(0)},
        {"code -1: nothing", Do([&] { d.SetWaveform(-1); }), {}, {}, On(0)},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {"C1:OUTP ON"}, {}, On(0)},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {"C2:OUTP OFF"}, {}, On(1)},
        {"load high", Do([&] { d.SetHighImpedanceLoad(true); }), {"C1:OUTP LOAD,HZ"}, {}, On(0)},
        {"load 50", Do([&] { d.SetHighImpedanceLoad(false); }), {"C1:OUTP LOAD,50"}, {}, On(0)},
        {"inverted", Do([&] { d.SetInvertedPolarity(true); }), {"C1:OUTP:PLRT,INVT"}, {}, On(0)},
        {"normal", Do([&] { d.SetInvertedPolarity(false); }), {"C2:OUTP:PLRT,NOR"}, {}, On(1)},
        {"sync on", Do([&] { d.SetSyncOutput(true); }), {"C2:SYNC ON"}, {}, On(1)},
        {"sync off", Do([&] { d.SetSyncOutput(false); }), {"C1:SYNC OFF"}, {}, On(0)},
        {"reference: no prefix", Do([&] { d.SetReferenceSource(true); }), {"ROSC EXT"}, {}, On(1)},
        {"reference internal", Do([&] { d.SetReferenceSource(false); }), {"ROSC INT"}, {}, On(0)},
    });
}

// Covers the way back: each getter asks for the whole reply of its channel, finds its key, takes
// the field after it, cuts the unit and converts the rest to a number. Nothing is remembered
// between calls, so every row scripts its own reply. A missing key or a value that is no number
// gives 0.
TEST_F(Sdg5000Test, GettersReadTheirFieldsByKeyAndPosition)
{
    // The first field that begins with the key, or that the key begins with, wins: FRQX,5 and F,7
    // are both taken before the real FRQ,1000HZ. Empty fields vanish, so in FRQ,,AMP,4V the value
    // after FRQ is "AMP", which reads as 0. An amplitude of 4 Vpp is 1.4142 Vrms, or 40 mW in 50
    // ohm, thus 16.02 dBm; with unit 5 it is returned as read. RAMP always comes back as code 3,
    // never as triangle, and an unknown, empty or timed-out waveform as 7, arbitrary. A timed-out
    // amplitude counts as 0 V, hence minus infinity dBm.
    bench.Run({
        {"frequency", Get([&] { return d.GetFrequency(); }), {{"C1:BSWV?", kWave}}, 1000.0, On(0)},
        {"offset", Get([&] { return d.GetOffset(); }), {{"C1:BSWV?", kWave}}, 0.5, On(0)},
        {"waveform", Get([&] { return d.GetWaveform(); }), {{"C1:BSWV?", kWave}}, 0.0, On(0)},
        {"amplitude Vpp",
         Get([&] { return d.GetAmplitude(); }),
         {{"C1:BSWV?", kWave}},
         4.0,
         On(0, Vyr::Vpp)},
        {"amplitude Vrms",
         Get([&] { return d.GetAmplitude(); }),
         {{"C1:BSWV?", kWave}},
         1.4142135623730951,
         On(0, Vyr::Vrms)},
        {"amplitude dBm into 50 ohm",
         Get([&] { return d.GetAmplitude(); }),
         {{"C1:BSWV?", kWave}},
         16.02059991327962,
         On(0, Vyr::Dbm)},
        {"2 Vpp reads back as 10 dBm",
         Get([&] { return d.GetAmplitude(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,AMP,2V"}},
         10.0,
         On(0, Vyr::Dbm)},
        {"amplitude, unit 5: as read",
         Get([&] { return d.GetAmplitude(); }),
         {{"C1:BSWV?", kWave}},
         4.0,
         On(0, 5)},
        {"period missing", Get([&] { return d.GetPeriod(); }), {{"C1:BSWV?", kWave}}, 0.0, On(0)},
        {"lower-case key",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,frq,750HZ"}},
         750.0,
         On(0)},
        // The unit is cut as a whole, without regard to case.
        {"mixed-case unit",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,1000Hz"}},
         1000.0,
         On(0)},
        {"lower-case unit",
         Get([&] { return d.GetPeriod(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,PERI,0.0005s"}},
         0.0005,
         On(0)},
        {"unit letters that are not the unit",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,2.5ZH"}},
         2.5,
         On(0)},
        {"empty field dropped",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,,AMP,4V"}},
         0.0,
         On(0)},
        {"a field beginning with the key",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQX,5,FRQ,1000HZ"}},
         5.0,
         On(0)},
        {"a field that begins the key",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,F,7,FRQ,1000HZ"}},
         7.0,
         On(0)},
        {"key last: no value",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ"}},
         0.0,
         On(0)},
        {"value not a number",
         Get([&] { return d.GetFrequency(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,HZ"}},
         0.0,
         On(0)},
        // Every getter of the second output, from one full reply.
        {"2: frequency",
         Get([&] { return d.GetFrequency(); }),
         {{"C2:BSWV?", kPulse}},
         2000.0,
         On(1)},
        {"2: period", Get([&] { return d.GetPeriod(); }), {{"C2:BSWV?", kPulse}}, 0.0005, On(1)},
        {"2: amplitude",
         Get([&] { return d.GetAmplitude(); }),
         {{"C2:BSWV?", kPulse}},
         2.0,
         On(1, Vyr::Vpp)},
        {"2: offset", Get([&] { return d.GetOffset(); }), {{"C2:BSWV?", kPulse}}, 0.0, On(1)},
        {"2: high", Get([&] { return d.GetHighLevel(); }), {{"C2:BSWV?", kPulse}}, 1.0, On(1)},
        {"2: low", Get([&] { return d.GetLowLevel(); }), {{"C2:BSWV?", kPulse}}, -1.0, On(1)},
        {"2: duty", Get([&] { return d.GetDutyCycle(); }), {{"C2:BSWV?", kPulse}}, 25.0, On(1)},
        {"2: width",
         Get([&] { return d.GetPulseWidth(); }),
         {{"C2:BSWV?", kPulse}},
         0.000125,
         On(1)},
        {"2: rise", Get([&] { return d.GetRiseTime(); }), {{"C2:BSWV?", kPulse}}, 1e-8, On(1)},
        {"2: fall", Get([&] { return d.GetFallTime(); }), {{"C2:BSWV?", kPulse}}, 2e-8, On(1)},
        {"2: delay", Get([&] { return d.GetDelay(); }), {{"C2:BSWV?", kPulse}}, 3e-7, On(1)},
        {"2: phase", Get([&] { return d.GetPhase(); }), {{"C2:BSWV?", kPulse}}, 90.0, On(1)},
        {"2: symmetry", Get([&] { return d.GetSymmetry(); }), {{"C2:BSWV?", kPulse}}, 40.0, On(1)},
        {"2: mean", Get([&] { return d.GetMean(); }), {{"C2:BSWV?", kPulse}}, 0.1, On(1)},
        {"2: deviation",
         Get([&] { return d.GetStandardDeviation(); }),
         {{"C2:BSWV?", kPulse}},
         0.2,
         On(1)},
        {"2: waveform", Get([&] { return d.GetWaveform(); }), {{"C2:BSWV?", kPulse}}, 4.0, On(1)},
        {"SQUARE",
         Get([&] { return d.GetWaveform(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,SQUARE"}},
         1.0,
         On(0)},
        {"RAMP (also a triangle)",
         Get([&] { return d.GetWaveform(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,RAMP"}},
         3.0,
         On(0)},
        {"NOISE",
         Get([&] { return d.GetWaveform(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,NOISE"}},
         5.0,
         On(0)},
        {"DC", Get([&] { return d.GetWaveform(); }), {{"C1:BSWV?", "C1:BSWV WVTP,DC"}}, 6.0, On(0)},
        {"ARB",
         Get([&] { return d.GetWaveform(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,ARB"}},
         7.0,
         On(0)},
        {"unknown name",
         Get([&] { return d.GetWaveform(); }),
         {{"C1:BSWV?", "C1:BSWV WVTP,HARMONIC"}},
         7.0,
         On(0)},
        {"empty reply", Get([&] { return d.GetWaveform(); }), {{"C1:BSWV?", ""}}, 7.0, On(0)},
        {"waveform timed out",
         TimedOut(d, bench.instrument, [&] { return d.GetWaveform(); }),
         {{"C1:BSWV?", kWave}},
         7.0,
         On(0)},
        {"amplitude dBm timed out",
         TimedOut(d, bench.instrument, [&] { return d.GetAmplitude(); }),
         {{"C1:BSWV?", kWave}},
         -std::numeric_limits<double>::infinity(),
         On(0, Vyr::Dbm)},
        {"output ON",
         Get([&] { return d.IsOutputEnabled(); }),
         {{"C1:OUTP?", "C1:OUTP ON,LOAD,HZ,PLRT,NOR"}},
         1.0,
         On(0)},
        {"output OFF",
         Get([&] { return d.IsOutputEnabled(); }),
         {{"C2:OUTP?", "C2:OUTP OFF,LOAD,50,PLRT,INVT"}},
         0.0,
         On(1)},
        {"load HZ",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"C1:OUTP?", "C1:OUTP ON,LOAD,HZ,PLRT,NOR"}},
         1.0,
         On(0)},
        {"load 50",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"C2:OUTP?", "C2:OUTP OFF,LOAD,50,PLRT,INVT"}},
         0.0,
         On(1)},
        {"polarity NOR",
         Get([&] { return d.IsInvertedPolarity(); }),
         {{"C1:OUTP?", "C1:OUTP ON,LOAD,HZ,PLRT,NOR"}},
         0.0,
         On(0)},
        {"polarity INVT",
         Get([&] { return d.IsInvertedPolarity(); }),
         {{"C2:OUTP?", "C2:OUTP OFF,LOAD,50,PLRT,INVT"}},
         1.0,
         On(1)},
        {"sync ON",
         Get([&] { return d.IsSyncOutput(); }),
         {{"C1:SYNC?", "C1:SYNC ON"}},
         1.0,
         On(0)},
        {"sync OFF",
         Get([&] { return d.IsSyncOutput(); }),
         {{"C2:SYNC?", "C2:SYNC OFF"}},
         0.0,
         On(1)},
        {"reference INT",
         Get([&] { return d.GetReferenceSource(); }),
         {{"ROSC?", "INT"}},
         0.0,
         On(1)},
        {"reference EXT",
         Get([&] { return d.GetReferenceSource(); }),
         {{"ROSC?", "EXT"}},
         1.0,
         On(1)},
    });
}

// Tests the two lookups under the getters directly, where the result is text and not yet a number.
// This shows exactly which bytes are compared, which are cut, and which commands are turned down
// before anything is sent.
TEST_F(Sdg5000Test, LookupsTakeBytesAsTheyAreAndRefuseLineBreaks)
{
    // Makes a row action from a command, a key and a unit; an empty unit means nothing is to be
    // cut.
    const auto value = [&](const char* command, const char* key, const char* unit) {
        // Copies the three pointers, because the action runs after this helper has returned and
        // references to its parameters would dangle. The string literals they point to live for
        // the whole program.
        return Bytes([=] {
            try {
                return d.QueryKeyValue(command, key, unit);
            } catch (const Vyr::Exception&) {
                // Turns the exception into text, so that a refusal can stand in the expected
                // column like any other result.
                return std::string("<refused>");
            }
        });
    };
    // In the first row the key must skip the field whose lead byte is C3 instead of C2, then match
    // the one ending in a small s, giving "2" before the exact spelling further on is reached. A
    // unit is cut only at the very end: 1000Hz loses it, 1000HZx keeps everything. Field 8 of an
    // eight-field reply is one past the end and gives empty text. A semicolon or line break in a
    // command would make two commands of one, so those rows list no exchange at all.
    bench.Run({
        // Bytes from 0x80 are compared exactly, the ASCII letters after them without case.
        {"micro sign key",
         value("C1:BSWV?", "\xC2\xB5S", ""),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,\xC3\xB5S,1,\xC2\xB5s,2,\xC2\xB5S,3"}},
         "2"},
        {"unit cut", value("C1:BSWV?", "FRQ", "HZ"), {{"C1:BSWV?", kWave}}, "1000"},
        {"unit cut without regard to case",
         value("C1:BSWV?", "FRQ", "HZ"),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,1000Hz"}},
         "1000"},
        {"unit letters not at the end kept",
         value("C1:BSWV?", "FRQ", "HZ"),
         {{"C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,1000HZx"}},
         "1000HZx"},
        {"unit kept when absent", value("C1:BSWV?", "OFST", "S"), {{"C1:BSWV?", kWave}}, "0.5V"},
        {"no key", value("C1:BSWV?", "PERI", "S"), {{"C1:BSWV?", kWave}}, ""},
        {"field 0",
         Bytes([&] { return d.QueryField("C1:BSWV?", 0); }),
         {{"C1:BSWV?", kWave}},
         "C1:BSWV WVTP"},
        {"past the last field",
         Bytes([&] { return d.QueryField("C1:BSWV?", 8); }),
         {{"C1:BSWV?", kWave}},
         ""},
        {"semicolon refused", value("C1:BSWV?;*RST", "FRQ", ""), {}, "<refused>"},
        {"line feed refused", value("C1:BSWV?\n*RST", "FRQ", ""), {}, "<refused>"},
        {"carriage return refused", value("C1:BSWV?\r", "FRQ", ""), {}, "<refused>"},
        {"field refuses too",
         Bytes([&] {
             // The lookup by position has its own entry point, so its refusal is checked
             // separately from the lookup by key.
             try {
                 return d.QueryField("ROSC?;*RST", 0);
             } catch (const Vyr::Exception&) {
                 return std::string("<refused>");
             }
         }),
         {},
         "<refused>"},
    });
}

// Covers both ways to fetch the screen. ReadScreenImage reports whether the reply was a valid
// image, while GetScreenImage returns only the bytes and gives empty text on failure. Two reply
// forms count as an image: a length-prefixed block, and a BMP file sent without a block header.
TEST_F(Sdg5000Test, ScreenDumpIsTheBlockCutToItsLengthOrABareBmpFile)
{
    // The checked form: the data, or "<error>" with empty data.
    const auto checked = Bytes([&] {
        // The status is read before the data, so a failed dump shows as "<error>" and cannot be
        // confused with an image that is merely empty.
        const Vyr::BlockData block = d.ReadScreenImage();
        // Holds the rule that a failed block carries no partial data. EXPECT is used because it
        // lets the lambda go on and return its value; ASSERT would need a function returning void.
        EXPECT_TRUE(block.Ok() || block.data.empty());
        return block.Ok() ? block.data : std::string("<error>");
    });
    // The length 10 is given explicitly because the text contains a zero byte, at which a plain
    // string conversion would stop after "BM". The other bytes are ones a text reader might
    // stumble over: line feed, carriage return, "#" and values from 0x80 up.
    const std::string binary("BM\0\n\xff\r#9;\x80", 10);
    // A BMP file of 30 bytes: "BM", its size (30, least significant byte first), the rest.
    std::string bmp("BM\x1e\0\0\0", 6);
    // Adds 14 and then 10 bytes to the 6 already there, making the 30 that the size field
    // promises. Control characters and "#9" are placed inside so that the reader must go by length
    // and not by content.
    bmp += std::string("\0\0\0\0\x1a\0\0\0\n\r#9;\x80\xff", 14) + std::string(10, '\x42');
    // Stops the test here if the sample is not 30 bytes long. The BMP rows depend on size field
    // and length agreeing, and would otherwise fail for a misleading reason.
    ASSERT_EQ(30u, bmp.size());
    // In "#15ABCDE" the 1 says that one length digit follows and the 5 that five bytes do; "#210"
    // likewise announces ten. Whatever follows the announced bytes is not part of the image. A
    // bare BMP may have 30 bytes, or 31 if the last is a line feed, but 32 or 20 disagree with its
    // size field. Four bytes starting with "BM" are too few to hold that field. The bare binary
    // sample also starts with "BM", yet its size bytes do not say 10, so it gives no image.
    bench.Run({
        {"block",
         Bytes([&] { return d.GetScreenImage(); }),
         {{"SCDP", Reply::Raw("#15ABCDE")}},
         "ABCDE"},
        {"terminator after the block dropped",
         Bytes([&] { return d.GetScreenImage(); }),
         {{"SCDP", Reply::Raw("#15ABCDE\n")}},
         "ABCDE"},
        {"binary bytes kept", checked, {{"SCDP", Reply::Raw("#210" + binary + "\n")}}, binary},
        {"\"#\" alone", checked, {{"SCDP", Reply::Raw("#")}}, "<error>"},
        {"\"#9\" without digits", checked, {{"SCDP", Reply::Raw("#9")}}, "<error>"},
        {"\"#A\" without length bytes", checked, {{"SCDP", Reply::Raw("#A")}}, "<error>"},
        {"length digits malformed", checked, {{"SCDP", Reply::Raw("#3a12xyz")}}, "<error>"},
        // No block header: a BMP file sent bare is the image when its size field is its
        // length (a line feed after it is the terminator); any other reply is none.
        {"bare BMP", checked, {{"SCDP", Reply::Raw(bmp)}}, bmp},
        {"bare BMP and its line feed", checked, {{"SCDP", Reply::Raw(bmp + "\n")}}, bmp},
        {"bare BMP, two bytes after it", checked, {{"SCDP", Reply::Raw(bmp + "\n\n")}}, "<error>"},
        {"bare BMP, short", checked, {{"SCDP", Reply::Raw(bmp.substr(0, 20))}}, "<error>"},
        {"\"BM\" and no size",
         checked,
         {{"SCDP", Reply::Raw(std::string("BM\0\0", 4))}},
         "<error>"},
        {"not a block", checked, {{"SCDP", Reply::Raw("BM-image")}}, "<error>"},
        {"garbage", checked, {{"SCDP", "garbage"}}, "<error>"},
        {"an empty reply", checked, {{"SCDP", ""}}, "<error>"},
        {"bare binary bytes are no image",
         Bytes([&] { return d.GetScreenImage(); }),
         {{"SCDP", Reply::Raw(binary + "\n")}},
         ""},
        {"image of a bad block is empty",
         Bytes([&] { return d.GetScreenImage(); }),
         {{"SCDP", Reply::Raw("#9")}},
         ""},
    });
}

// Checks that no setter lets NaN or an infinity into a command, on either channel and in more than
// one unit, and that large finite numbers are still accepted.
TEST_F(Sdg5000Test, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The check is needed on the result as well as the argument: 1e4 dBm is finite, but its
    // voltage grows as 10 to the power 500, beyond the roughly 1.8e308 a double can hold. The -inf
    // row compares the full message, which names the channel prefix, the key and the value as
    // passed. The last row expects "<done>" and a sent line, since 1e300 is finite and the
    // frequency has no upper limit here.
    bench.Run({
        {"frequency NaN", Refused([&] { d.SetFrequency(nan); }), {}, "<refused>", On(0)},
        {"frequency inf", Refused([&] { d.SetFrequency(inf); }), {}, "<refused>", On(1)},
        {"offset -inf", Refused([&] { d.SetOffset(-inf); }), {}, "<refused>", On(0)},
        {"duty NaN", Refused([&] { d.SetDutyCycle(nan); }), {}, "<refused>", On(0)},
        {"phase NaN", Refused([&] { d.SetPhase(nan); }), {}, "<refused>", On(0)},
        {"high level inf", Refused([&] { d.SetHighLevel(inf); }), {}, "<refused>", On(0)},
        {"amplitude NaN Vpp",
         Refused([&] { d.SetAmplitude(nan); }),
         {},
         "<refused>",
         On(0, Vyr::Vpp)},
        {"amplitude inf dBm",
         Refused([&] { d.SetAmplitude(inf); }),
         {},
         "<refused>",
         On(0, Vyr::Dbm)},
        // Not converted to the 0 V that minus infinity dBm comes to.
        {"amplitude -inf dBm",
         Refusal([&] { d.SetAmplitude(-inf); }),
         {},
         "C2:BSWV AMP refused: -inf is not a finite number",
         On(1, Vyr::Dbm)},
        {"a dBm level beyond a double",
         Refused([&] { d.SetAmplitude(1e4); }),
         {},
         "<refused>",
         On(0, Vyr::Dbm)},
        {"a finite value still goes out",
         Refused([&] { d.SetFrequency(1e300); }),
         {"C1:BSWV FRQ,1e+300"},
         "<done>",
         On(0)},
    });
}

// Kept apart from the other dumps because this one really has to wait, and so changes the time-out
// around the call.
TEST_F(Sdg5000Test, ShortScreenDumpGivesNoImage)
{
    // Fewer bytes than announced: the dump waits out the time-out for the rest.
    const auto dump = Bytes([&] {
        // Shortens the wait for bytes that will never come, then sets 3000 again so the driver
        // does not keep the short value.
        d.SetTimeout(1000);
        const Vyr::BlockData block = d.ReadScreenImage();
        d.SetTimeout(3000);
        // On failure the data is appended to the mark. The expected text ends right after "<error>
        // ", so it would show if the three bytes received were handed out.
        return block.Ok() ? block.data : "<error> " + block.data;
    });
    // The header announces five bytes and only "ABC" follows. A part of an image must count as a
    // failure, not as a shorter image.
    bench.Run({
        {"short", dump, {{"SCDP", Reply::Raw("#15ABC")}}, "<error> "},
    });
}

// The readings every closed generator gives are test_one_channel_generators.cpp's.
TEST(Sdg5000, ClosedGettersReturnTheirDefaults)
{
    // A plain driver without the fixture, as no instrument may be attached here. The suite name
    // therefore differs from the fixture's, since GoogleTest does not allow TEST and TEST_F in one
    // suite.
    Vyr::Sdg5000 d;
    // The defaults match those of an unusable reply: 0 for numbers and flags, 7 for the waveform,
    // empty text for the image, and minus infinity for 0 V in dBm. The NaN row shows that
    // arguments are checked before the connection is. Channel and unit are packed into one number,
    // channel times ten plus unit, so channel 1 with Vrms gives 11.
    RunClosed(d, {
                     {"period", Get([&] { return d.GetPeriod(); }), {}, 0.0},
                     {"amplitude dBm",
                      Get([&] { return d.GetAmplitude(); }),
                      {},
                      -std::numeric_limits<double>::infinity(),
                      [&] { d.SetAmplitudeUnit(Vyr::Dbm); }},
                     {"waveform", Get([&] { return d.GetWaveform(); }), {}, 7.0},
                     {"polarity", Get([&] { return d.IsInvertedPolarity(); }), {}, 0.0},
                     {"sync", Get([&] { return d.IsSyncOutput(); }), {}, 0.0},
                     {"screen image", Bytes([&] { return d.GetScreenImage(); }), {}, ""},
                     {"a NaN is refused while closed too",
                      Refused([&] { d.SetFrequency(std::numeric_limits<double>::quiet_NaN()); }),
                      {},
                      "<refused>"},
                     {"channel and unit still change",
                      Get([&] { return d.GetChannel() * 10 + d.GetAmplitudeUnit(); }),
                      {},
                      11.0,
                      [&] {
                          // Channel before unit again, so that Vrms is stored for channel 1;
                          // channel 0 still has the dBm given to it by the amplitude row.
                          d.SetChannel(1);
                          d.SetAmplitudeUnit(Vyr::Vrms);
                      }},
                     {"setters", Do([&] {
                          // Runs on channel 1 in Vrms as left by the row above. The calls cover a
                          // plain number, a converted level, a waveform name and the two kinds of
                          // switch, with and without a channel prefix; all must return quietly.
                          d.SetFrequency(1);
                          d.SetAmplitude(1);
                          d.SetWaveform(Vyr::Sine);
                          d.SetReferenceSource(true);
                          d.SetSyncOutput(true);
                      })},
                 });
}

} // namespace

} // namespace test_sdg5000
