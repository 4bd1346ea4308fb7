// The simulated amplifier's command language: the table of commands, each with the forms
// it takes and a handler that validates its arguments, changes the state and answers.
#include "tools/sim7265/SimCore.h"
#include "tools/sim7265/SimTables.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Vyr::Sim7265 {

namespace {

using Error = Command::Error;
using Core = Simulator::Core;

// Short names for the table's flag column. They combine with |, as in kChannel | kFloat, and a row
// with 0 carries none of them.
constexpr unsigned kChannel = CommandEntry::kChannel;
constexpr unsigned kFloat = CommandEntry::kFloat;
constexpr unsigned kFloatOnly = CommandEntry::kFloatOnly;

// ---------------------------------------------------------------------------------------
// Argument helpers. Each sets a parameter error and returns false when the argument is
// missing, not a number, or out of range.

bool ParseLong(const std::string& text, long long& out)
{
    // An empty string has to be refused here: strtoll would return 0 with `end` at the terminating
    // null, and the test below would take it for a valid 0.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be consumed: "12x" stops at the x and is refused, and so is a number too
    // large for long long.
    return errno == 0 && *end == '\0';
}

bool ParseDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" as numbers. They are refused here because a NaN compares
    // false with both limits and would pass the range test in ArgFloat.
    return errno == 0 && *end == '\0' && std::isfinite(out);
}

// Reads argument `i` as an integer in [lo, hi], both ends included. `out` is written only on
// success, so a caller can preload it with a default or with the present value. The limits must
// fit an int, since the result is narrowed to one.
bool ArgInt(Command& c, size_t i, long long lo, long long hi, int& out)
{
    long long v = 0;
    // The order matters: the size test keeps args[i] within the vector, and `v` is compared with
    // the limits only once it has been parsed.
    if (i >= c.args.size() || !ParseLong(c.args[i], v) || v < lo || v > hi) {
        c.error = Error::Parameter;
        return false;
    }
    out = int(v);
    return true;
}

// The floating-point counterpart of ArgInt, with the same rules: inclusive limits, and `out`
// untouched on failure.
bool ArgFloat(Command& c, size_t i, double lo, double hi, double& out)
{
    double v = 0;
    if (i >= c.args.size() || !ParseDouble(c.args[i], v) || v < lo || v > hi) {
        c.error = Error::Parameter;
        return false;
    }
    out = v;
    return true;
}

// Both limits are included, so ArgCount(c, 1, 2) accepts one or two arguments. ArgInt and ArgFloat
// do not notice surplus arguments, which is why handlers check the count as well.
bool ArgCount(Command& c, size_t lo, size_t hi)
{
    if (c.args.size() < lo || c.args.size() > hi) {
        c.error = Error::Parameter;
        return false;
    }
    return true;
}

void ReplyInt(Command& c, long long v)
{
    c.reply = std::to_string(v);
}

void ReplyText(Command& c, const std::string& text)
{
    c.reply = text;
}

/// A plain integer setting: query without arguments, set with one in [lo, hi].
bool IntSetting(Command& c, int& field, int lo, int hi)
{
    // A query answers and still returns false, as an error does. True therefore means that a new
    // value was stored, and handlers such as LEN and CBD hang their side effects on it.
    if (c.args.empty()) {
        ReplyInt(c, field);
        return false;
    }
    int v = 0;
    if (!ArgCount(c, 1, 1) || !ArgInt(c, 0, lo, hi, v))
        return false;
    field = v;
    return true;
}

// Goes through IntSetting with an int copy, so a query answers 0 or 1 and numbers other than 0 and
// 1 are refused. The field is written back only after a successful set.
bool BoolSetting(Command& c, bool& field)
{
    int v = field ? 1 : 0;
    if (!IntSetting(c, v, 0, 1))
        return false;
    field = v != 0;
    return true;
}

/// A physical value held in integer units of `unit` (1e-3 for milli, 1e-6 for micro):
/// the float form reads and writes it in physical units, the integer form in units.
void ScaledSetting(Command& c, int& field, double unit, double lo, double hi, int decimals)
{
    // The two forms share one stored integer. With a unit of 1e-6, a float argument of 1.5 is
    // stored as 1500000, which the integer form then reports as it is and the float form
    // multiplies back to 1.5.
    if (c.floatForm) {
        if (c.args.empty()) {
            ReplyText(c, Fixed(field * unit, decimals));
            return;
        }
        double v = 0;
        // Rounds instead of truncating, because the division can land just below a whole number
        // and would otherwise lose one unit.
        if (ArgCount(c, 1, 1) && ArgFloat(c, 0, lo, hi, v))
            field = int(std::llround(v / unit));
        return;
    }
    // The limits are given in physical units and converted here: -12.0 to 12.0 with a unit of 1e-3
    // becomes -12000 to 12000. They must fit an int after the division.
    IntSetting(c, field, int(std::llround(lo / unit)), int(std::llround(hi / unit)));
}

// Refuses arguments but writes no reply: the caller answers, or acts, once this returns true.
bool QueryOnly(Command& c)
{
    if (!c.args.empty()) {
        c.error = Error::Parameter;
        return false;
    }
    return true;
}

// The channel is used as a zero-based index without a range check, so it must be valid before a
// handler runs. The result is a reference into the settings, and writing through it changes them.
ChannelSettings& Chan(Core& s, const Command& c)
{
    return s.settings.channel[size_t(c.channel)];
}

// Turns a value into hundredths of a percent of the channel's full scale: 50 % gives 5000. The
// clamp comes before the conversion so that a huge ratio still fits an int.
int Pct100(const Measurement& m, int ch, double v)
{
    return int(std::llround(std::clamp(m.Percent(ch, v) * 100.0, -1e9, 1e9)));
}

// A reading in both forms: the float form in physical units, the integer form in
// hundredths of a percent of full scale.
void SignalReading(Core& s, Command& c, double (*pick)(const Measurement&, int))
{
    if (!QueryOnly(c))
        return;
    // One measurement serves both the value and the full scale it is compared with, so the two
    // belong to the same moment.
    const Measurement m = s.Measure();
    const double v = pick(m, c.channel);
    if (c.floatForm)
        ReplyText(c, Sci(v));
    else
        ReplyInt(c, Pct100(m, c.channel, v));
}

// Answers two values from a single measurement, so that they belong together, which two separate
// queries could not promise. `magPhase` selects magnitude and phase instead of X and Y.
void PairReading(Core& s, Command& c, bool magPhase)
{
    if (!QueryOnly(c))
        return;
    const Measurement m = s.Measure();
    const size_t ch = size_t(c.channel);
    const double a = magPhase ? m.mag[ch] : m.x[ch];
    const double b = magPhase ? m.phase[ch] : m.y[ch];
    if (c.floatForm) {
        ReplyText(c, Sci(a) + "," + (magPhase ? Fixed(b, 3) : Sci(b)));
    } else {
        // A phase has no full scale, so it is sent times 100 rather than as a percentage: 45.5
        // becomes 4550. X, Y and magnitude go through Pct100.
        const long long second = magPhase ? std::llround(b * 100.0) : Pct100(m, c.channel, b);
        ReplyText(c, std::to_string(Pct100(m, c.channel, a)) + "," + std::to_string(second));
    }
}

// Reads or sets an offset's switch and value together. The query answers both, as in "1,250" for
// an offset that is on with the value 250.
void OffsetCommand(Command& c, bool& on, int& value)
{
    if (c.args.empty()) {
        ReplyText(c, std::to_string(on ? 1 : 0) + "," + std::to_string(value));
        return;
    }
    // `v` starts as the stored value, so a single argument flips the switch and keeps the offset.
    int flag = 0, v = value;
    if (!ArgCount(c, 1, 2) || !ArgInt(c, 0, 0, 1, flag))
        return;
    if (c.args.size() == 2 && !ArgInt(c, 1, -30000, 30000, v))
        return;
    // Stored only after both arguments have passed, so a bad second argument leaves the switch as
    // it was too.
    on = flag != 0;
    value = v;
}

// Checks the number of arguments and hands the command over to AcceptSlow. Nothing is changed or
// answered here, and the argument values are not checked, so a command that takes some must
// validate them itself, as REFMODE does.
void SlowCommand(Core& s, Command& c, size_t args)
{
    if (!ArgCount(c, args, args))
        return;
    s.AcceptSlow(c);
}

// ---------------------------------------------------------------------------------------
// The command table.

void RunDump(Core& s, Command& c);
void RunBinaryDump(Core& s, Command& c);
void RunSweep(Core& s, Command& c);
void RunFrequencyStep(Core& s, Command& c);

// A row holds the command's name, its flags and its handler. Handlers take their input from
// c.args, c.channel and c.floatForm, and leave a reply or an error in `c`. FindCommand returns the
// first row whose name matches, so names must be unique. The Run functions are declared above
// because the rows refer to them before their bodies appear.
const CommandEntry kCommands[] = {
    // Signal input.
    {"IMODE", 0,
     [](Core& s, Command& c) {
         // The lowest sensitivity index depends on the input mode, so after a change both the
         // stored indices and the range SEN accepts must agree. An index below the new minimum is
         // raised to it, and others stay. A query skips this, as IntSetting then returns false.
         if (IntSetting(c, s.settings.imode, 0, 2))
             for (auto& ch : s.settings.channel)
                 ch.sensitivity = std::max(ch.sensitivity, MinimumSensitivity(s.settings.imode));
     }},
    {"VMODE", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.vmode, 0, 3); }},
    {"FET", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.fet); }},
    {"FLOAT", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.floatingShield); }},
    {"CP", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.dcCoupling); }},
    {"SEN", kChannel | kFloat,
     [](Core& s, Command& c) {
         // The float form is read-only: it answers the full-scale value behind the index, and an
         // argument is a parameter error. The index itself is set through the integer form.
         if (c.floatForm) {
             if (QueryOnly(c))
                 ReplyText(c, Sci(FullScale(Chan(s, c).sensitivity, s.settings.imode)));
             return;
         }
         // The lower limit follows the present IMODE. The upper one is kSensitivityCount itself,
         // unlike the index of TC, which starts at 0 and ends one below its count.
         IntSetting(c, Chan(s, c).sensitivity, MinimumSensitivity(s.settings.imode),
                    kSensitivityCount);
     }},
    {"AS", kChannel, [](Core& s, Command& c) { SlowCommand(s, c, 0); }},
    {"ASM", 0, [](Core& s, Command& c) { SlowCommand(s, c, 0); }},
    {"ACGAIN", 0,
     [](Core& s, Command& c) {
         // The query takes the gain from a measurement, not from the stored setting that the
         // command below writes.
         if (c.args.empty()) {
             ReplyInt(c, s.Measure().acGain);
             return;
         }
         // Setting a gain by hand switches automatic gain off. The query has already returned
         // above, so true can only mean that a value was stored.
         if (IntSetting(c, s.settings.acGain, 0, 9))
             s.settings.autoAcGain = false;
     }},
    {"AUTOMATIC", 0,
     [](Core& s, Command& c) {
         if (c.args.empty()) {
             ReplyInt(c, s.settings.autoAcGain ? 1 : 0);
             return;
         }
         // The value is checked here but not stored: the setting is left alone and the command
         // goes to AcceptSlow with an argument known to be 0 or 1.
         int v = 0;
         if (ArgCount(c, 1, 1) && ArgInt(c, 0, 0, 1, v))
             s.AcceptSlow(c);
     }},
    {"LF", 0,
     [](Core& s, Command& c) {
         if (c.args.empty()) {
             ReplyText(c, std::to_string(s.settings.lineFilter) + "," +
                              std::to_string(s.settings.lineFifty ? 1 : 0));
             return;
         }
         int f = 0, fifty = 0;
         // Both arguments are parsed into locals first. With 2 and 5, the 2 is valid but the 5 is
         // not, and neither setting changes.
         if (ArgCount(c, 2, 2) && ArgInt(c, 0, 0, 3, f) && ArgInt(c, 1, 0, 1, fifty)) {
             s.settings.lineFilter = f;
             s.settings.lineFifty = fifty != 0;
         }
     }},
    {"SAMPLE", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.sample, 0, 2); }},
    {"RANGE", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.vectorVoltmeter); }},

    // Reference and filters.
    {"REFMODE", 0,
     [](Core& s, Command& c) {
         if (c.args.empty()) {
             ReplyInt(c, s.settings.referenceMode);
             return;
         }
         // As with AUTOMATIC, the handler validates the mode and leaves the change itself to
         // AcceptSlow.
         int v = 0;
         if (ArgCount(c, 1, 1) && ArgInt(c, 0, 0, 2, v))
             s.AcceptSlow(c);
     }},
    {"IE", 0,
     [](Core& s, Command& c) {
         // Choosing a source other than 0 drops the virtual reference, which VRLOCK accepts with
         // source 0 only. Going back to 0 does not switch it on again.
         if (IntSetting(c, s.settings.referenceSource, 0, 2) && s.settings.referenceSource)
             s.settings.virtualReference = false;
     }},
    {"FRQ", kFloat,
     [](Core& s, Command& c) {
         if (!QueryOnly(c))
             return;
         const double f = s.ReferenceFrequency(0);
         // The float form answers in hertz and the integer form in millihertz: 1000 Hz is sent as
         // 1000000.
         if (c.floatForm)
             ReplyText(c, Sci(f));
         else
             ReplyInt(c, std::llround(f * 1000.0));
     }},
    {"LOCK", 0, [](Core&, Command& c) { QueryOnly(c); }},
    {"VRLOCK", 0,
     [](Core& s, Command& c) {
         // Works on a copy so that the value can be checked against the reference source before it
         // is stored. Switching off is accepted with any source.
         bool v = s.settings.virtualReference;
         if (!BoolSetting(c, v))
             return;
         if (v && s.settings.referenceSource != 0)
             c.error = Error::Parameter; // needs the internal reference
         else
             s.settings.virtualReference = v;
     }},
    {"REFN", kChannel, [](Core& s, Command& c) { IntSetting(c, Chan(s, c).harmonic, 1, 127); }},
    {"AQN", kChannel, [](Core& s, Command& c) { SlowCommand(s, c, 0); }},
    {"REFP", kChannel | kFloat,
     [](Core& s, Command& c) {
         // The phase is kept in thousandths, so 90.5 in the float form is stored as 90500, and the
         // integer form accepts -360000 to 360000.
         ScaledSetting(c, Chan(s, c).phaseMilli, 1e-3, -360.0, 360.0, 3);
     }},
    {"SYNC", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.synchronousFilter); }},
    {"EX", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.ex, 0, 255); }},
    {"SLOPE", kChannel, [](Core& s, Command& c) { IntSetting(c, Chan(s, c).slope, 0, 3); }},
    {"TC", kChannel | kFloat,
     [](Core& s, Command& c) {
         // Like SEN, the float form only reads: it answers the time constant in seconds, while the
         // integer form reads and sets the index.
         if (c.floatForm) {
             if (QueryOnly(c))
                 ReplyText(c, Sci(TimeConstantSeconds(Chan(s, c).timeConstant)));
             return;
         }
         IntSetting(c, Chan(s, c).timeConstant, 0, kTimeConstantCount - 1);
     }},

    // Outputs and offsets.
    {"CH", 0,
     [](Core& s, Command& c) {
         // The first argument names the output, counted from 1, and the second is its new
         // selection. One argument alone is therefore the query, and IntSetting, which expects
         // none for that, does not fit.
         int n = 0, v = 0;
         if (!ArgCount(c, 1, 2) || !ArgInt(c, 0, 1, 2, n))
             return;
         if (c.args.size() == 1)
             ReplyInt(c, s.settings.rearOutput[size_t(n - 1)]);
         else if (ArgInt(c, 1, 0, 14, v))
             s.settings.rearOutput[size_t(n - 1)] = v;
     }},
    {"FASTMAG", 0,
     [](Core& s, Command& c) {
         // Outside reference mode 0 the query is refused as well as the setting, and with Invalid
         // instead of a parameter error.
         if (s.settings.referenceMode != 0)
             c.error = Error::Invalid; // fast outputs exist in single reference only
         else
             BoolSetting(c, s.settings.fastMagnitude);
     }},
    {"XOF", kChannel,
     [](Core& s, Command& c) { OffsetCommand(c, Chan(s, c).xOffsetOn, Chan(s, c).xOffset); }},
    {"YOF", kChannel,
     [](Core& s, Command& c) { OffsetCommand(c, Chan(s, c).yOffsetOn, Chan(s, c).yOffset); }},
    {"AXO", kChannel, [](Core& s, Command& c) { SlowCommand(s, c, 0); }},

    // Readings.
    {"X", kChannel | kFloat,
     [](Core& s, Command& c) {
         SignalReading(s, c, [](const Measurement& m, int ch) { return m.x[size_t(ch)]; });
     }},
    {"Y", kChannel | kFloat,
     [](Core& s, Command& c) {
         SignalReading(s, c, [](const Measurement& m, int ch) { return m.y[size_t(ch)]; });
     }},
    {"MAG", kChannel | kFloat,
     [](Core& s, Command& c) {
         SignalReading(s, c, [](const Measurement& m, int ch) { return m.mag[size_t(ch)]; });
     }},
    {"PHA", kChannel | kFloat,
     [](Core& s, Command& c) {
         if (!QueryOnly(c))
             return;
         // The integer form sends the phase times 100, the same scale MP uses for its second
         // value.
         const double p = s.Measure().phase[size_t(c.channel)];
         if (c.floatForm)
             ReplyText(c, Fixed(p, 3));
         else
             ReplyInt(c, std::llround(p * 100.0));
     }},
    {"XY", kChannel | kFloat, [](Core& s, Command& c) { PairReading(s, c, false); }},
    {"MP", kChannel | kFloat, [](Core& s, Command& c) { PairReading(s, c, true); }},
    {"RT", kFloat,
     [](Core& s, Command& c) {
         if (!QueryOnly(c))
             return;
         // The integer form sends thousandths: a ratio of 0.5 is answered as 500.
         const double r = s.Measure().Ratio();
         if (c.floatForm)
             ReplyText(c, Fixed(r, 4));
         else
             ReplyInt(c, std::llround(r * 1000.0));
     }},
    {"LR", kFloat,
     [](Core& s, Command& c) {
         if (!QueryOnly(c))
             return;
         const double r = s.Measure().Ratio();
         // A ratio of zero or less has no logarithm, so it answers the floor of -9.999, which also
         // bounds very small ratios. A ratio of 0.01 gives -2, sent as -2000 in the integer form.
         const double lr = r > 0.0 ? std::max(std::log10(r), -9.999) : -9.999;
         if (c.floatForm)
             ReplyText(c, Fixed(lr, 4));
         else
             ReplyInt(c, std::llround(lr * 1000.0));
     }},
    {"NN", kFloat,
     [](Core& s, Command& c) {
         if (!QueryOnly(c))
             return;
         const Measurement m = s.Measure();
         // The integer form expresses the noise against the full scale of channel 0, as the
         // command takes no channel.
         if (c.floatForm)
             ReplyText(c, Sci(m.noise));
         else
             ReplyInt(c, Pct100(m, 0, m.noise));
     }},
    {"NHZ", kFloat | kFloatOnly,
     [](Core& s, Command& c) {
         // The row is marked kFloatOnly, so there is no integer branch here. The answer is the
         // density set on the simulated signal, not a measured value.
         if (QueryOnly(c))
             ReplyText(c, Sci(s.signal.noiseDensity));
     }},
    {"ENBW", kFloat,
     [](Core& s, Command& c) {
         if (!QueryOnly(c))
             return;
         // Bandwidths can be far below 1, so the integer form counts millionths: 0.25 is sent as
         // 250000.
         const double bw = s.Measure().enbw;
         if (c.floatForm)
             ReplyText(c, Sci(bw));
         else
             ReplyInt(c, std::llround(bw * 1e6));
     }},

    // Output equations.
    {"DEFEQU", 0,
     [](Core& s, Command& c) {
         int n = 0;
         // One argument queries an equation and six define it. ArgCount checks a range and would
         // let two to five through, so the count is tested directly.
         if (c.args.size() != 1 && c.args.size() != 6) {
             c.error = Error::Parameter;
             return;
         }
         if (!ArgInt(c, 0, 1, 2, n))
             return;
         EquationSettings& e = s.settings.equation[size_t(n - 1)];
         if (c.args.size() == 1) {
             ReplyText(c, std::to_string(e.a) + "," + std::to_string(e.plus) + "," +
                              std::to_string(e.b) + "," + std::to_string(e.c) + "," +
                              std::to_string(e.d));
             return;
         }
         // The new definition is built in a copy, because ArgInt writes fields one by one. If the
         // last argument is bad, the equation keeps all of its old terms.
         EquationSettings next = e;
         if (ArgInt(c, 1, 0, 16, next.a) && ArgInt(c, 2, 0, 1, next.plus) &&
             ArgInt(c, 3, 0, 16, next.b) && ArgInt(c, 4, 0, 16, next.c) &&
             ArgInt(c, 5, 0, 16, next.d))
             e = next;
     }},
    {"C1", 0,
     [](Core& s, Command& c) {
         int n = 0;
         if (ArgCount(c, 1, 2) && ArgInt(c, 0, 1, 2, n)) {
             // Removes the equation number so that IntSetting sees just its own arguments. With 2
             // and 500, the 500 remains and sets c1 of the second equation; with 2 alone nothing
             // remains and the value is queried.
             c.args.erase(c.args.begin());
             IntSetting(c, s.settings.equation[size_t(n - 1)].c1, -100000, 100000);
         }
     }},
    {"C2", 0,
     [](Core& s, Command& c) {
         int n = 0;
         if (ArgCount(c, 1, 2) && ArgInt(c, 0, 1, 2, n)) {
             // The same shift as in C1, applied to the second constant.
             c.args.erase(c.args.begin());
             IntSetting(c, s.settings.equation[size_t(n - 1)].c2, -100000, 100000);
         }
     }},
    {"EQU", 0,
     [](Core& s, Command& c) {
         int n = 0;
         // The equation is evaluated on a fresh measurement and rounded to a whole number in the
         // reply.
         if (ArgCount(c, 1, 1) && ArgInt(c, 0, 1, 2, n))
             ReplyInt(c, std::llround(s.EquationValue(n - 1, s.Measure())));
     }},
    {"STAR", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.star, 0, 65535); }},
    {"*", 0,
     [](Core& s, Command& c) {
         // Answers the computed status, whereas ST answers the one a serial poll would see.
         if (QueryOnly(c))
             ReplyInt(c, s.ComputeStatus());
     }},

    // Oscillator and sweeps.
    {"OA", kFloat,
     [](Core& s, Command& c) {
         // Stored in millionths, so the integer form runs from 0 to 5000000. ASTART, ASTOP and
         // ASTEP use the same unit and limits.
         ScaledSetting(c, s.settings.oscAmplitudeMicro, 1e-6, 0.0, 5.0, 6);
     }},
    {"ASTART", kFloat,
     [](Core& s, Command& c) { ScaledSetting(c, s.settings.ampStartMicro, 1e-6, 0.0, 5.0, 6); }},
    {"ASTOP", kFloat,
     [](Core& s, Command& c) { ScaledSetting(c, s.settings.ampStopMicro, 1e-6, 0.0, 5.0, 6); }},
    {"ASTEP", kFloat,
     [](Core& s, Command& c) { ScaledSetting(c, s.settings.ampStepMicro, 1e-6, 0.0, 5.0, 6); }},
    {"OF", kFloat,
     [](Core& s, Command& c) {
         // Stored in millihertz: the limit of 250 kHz becomes 250000000, which still fits an int.
         ScaledSetting(c, s.settings.oscFrequencyMilli, 1e-3, 0.0, 250e3, 3);
     }},
    {"SYNCOSC", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.syncOscillator); }},
    {"FSTART", kFloat,
     [](Core& s, Command& c) {
         ScaledSetting(c, s.settings.freqStartMilli, 1e-3, 0.0, 250e3, 3);
     }},
    {"FSTOP", kFloat,
     [](Core& s, Command& c) { ScaledSetting(c, s.settings.freqStopMilli, 1e-3, 0.0, 250e3, 3); }},
    {"FSTEP", kFloat, RunFrequencyStep},
    {"SRATE", kFloat,
     [](Core& s, Command& c) { ScaledSetting(c, s.settings.sweepRateMilli, 1e-3, 0.001, 1000, 3); }},
    {"SWEEP", 0, RunSweep},

    // Auxiliary outputs and inputs.
    {"DAC", kFloat,
     [](Core& s, Command& c) {
         int n = 0;
         if (!ArgCount(c, 1, 2) || !ArgInt(c, 0, 1, 4, n))
             return;
         // The output number goes first, leaving ScaledSetting a query or a single value. In the
         // float form, 2 and -1.5 store -1500 for the second output.
         c.args.erase(c.args.begin());
         ScaledSetting(c, s.settings.dacMilli[size_t(n - 1)], 1e-3, -12.0, 12.0, 3);
     }},
    {"BYTE", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.digitalPort, 0, 255); }},
    {"ADC", kFloat,
     [](Core& s, Command& c) {
         int n = 0;
         if (!ArgCount(c, 1, 1) || !ArgInt(c, 0, 1, 3, n))
             return;
         // Cleared by a valid read of whichever input, but not by a rejected command, since the
         // argument checks come first.
         s.adcLatched = false;
         const double v = s.signal.adc[size_t(n - 1)];
         if (n == 3)
             ReplyInt(c, std::llround(v)); // ADC3 counts in both forms
         else if (c.floatForm)
             ReplyText(c, Fixed(v, 4));
         else
             ReplyInt(c, std::llround(v * 1000.0));
     }},
    {"ADC3TIME", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.adc3Time, 1, 100000); }},
    {"TADC", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.adcTrigger, 0, 14); }},
    {"BURSTTPP", 0,
     [](Core& s, Command& c) { IntSetting(c, s.settings.burstTimePerPoint, 0, 100000); }},

    // Identification and front panel.
    {"ID", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c))
             ReplyText(c, s.options.identity);
     }},
    {"VER", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c))
             ReplyText(c, s.options.version);
     }},
    {"LTS", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.lights); }},
    {"DISP", 0,
     [](Core& s, Command& c) {
         auto& d = s.settings.display;
         if (c.args.empty()) {
             ReplyText(c, std::to_string(d[0]) + "," + std::to_string(d[1]));
             return;
         }
         // `d` refers to the stored pair, so the values are parsed into locals and assigned
         // together once both are valid.
         int a = 0, b = 0;
         if (ArgCount(c, 2, 2) && ArgInt(c, 0, 0, 255, a) && ArgInt(c, 1, 0, 255, b))
             d = {a, b};
     }},
    {"DISPMODE", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.displayMode, 0, 255); }},
    {"DISPOUT", 0,
     [](Core& s, Command& c) {
         auto& d = s.settings.displayOutput;
         if (c.args.empty()) {
             ReplyText(c, std::to_string(d[0]) + "," + std::to_string(d[1]));
             return;
         }
         int a = 0, b = 0;
         if (ArgCount(c, 2, 2) && ArgInt(c, 0, 0, 255, a) && ArgInt(c, 1, 0, 255, b))
             d = {a, b};
     }},
    {"REMOTE", 0, [](Core& s, Command& c) { BoolSetting(c, s.settings.remote); }},

    // Status.
    {"N", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c))
             ReplyInt(c, s.OverloadByte(s.Measure()));
     }},
    {"ST", 0,
     [](Core& s, Command& c) {
         // The status byte as a serial poll reads it (an injected one included).
         if (QueryOnly(c))
             ReplyInt(c, s.VisibleStatus());
     }},
    {"MSK", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.mask, 0, 255); }},
    {"ADF", 0,
     [](Core& s, Command& c) {
         int n = 0;
         if (ArgCount(c, 1, 1) && ArgInt(c, 0, 0, 1, n))
             s.RestoreDefaults();
     }},

    // Curve buffer.
    {"LEN", 0,
     [](Core& s, Command& c) {
         // The query stays available during an acquisition; changing the length does not.
         if (!c.args.empty() && s.acquisition) {
             c.error = Error::Parameter; // not while acquiring
             return;
         }
         // Setting a length empties the buffer even when the value is the same as before, since
         // IntSetting reports that it stored a value, not that the value differs.
         if (IntSetting(c, s.settings.curveLength, 1, 32768))
             s.ClearBuffer();
     }},
    {"STR", 0,
     [](Core& s, Command& c) {
         if (!c.args.empty() && s.acquisition) {
             c.error = Error::Parameter;
             return;
         }
         // Unlike LEN and CBD, a new interval leaves the stored points in place.
         IntSetting(c, s.settings.storageInterval, 5, 1000000000);
     }},
    {"CBD", 0,
     [](Core& s, Command& c) {
         if (!c.args.empty() && s.acquisition) {
             c.error = Error::Parameter;
             return;
         }
         // The mask needs at least one curve and can hold no bit beyond the last one. Stored
         // points are dropped because DumpIndex checks against the present mask and would
         // otherwise offer a newly selected curve for points taken under the old one.
         if (IntSetting(c, s.settings.curveMask, 1, (1 << kCurveCount) - 1))
             s.ClearBuffer();
     }},
    {"NC", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c)) {
             // Stops first, so that the buffer is emptied with no acquisition running.
             s.StopAcquisition();
             s.ClearBuffer();
         }
     }},
    {"TD", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c))
             s.StartAcquisition(1, false, false);
     }},
    {"TDC", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c))
             s.StartAcquisition(2, false, false);
     }},
    {"TDT", 0,
     [](Core& s, Command& c) {
         int v = 0;
         // Exactly one of the two flags is true: 0 gives true and false, 1 gives false and true.
         // TD and TDC pass false for both.
         if (ArgCount(c, 1, 1) && ArgInt(c, 0, 0, 1, v))
             s.StartAcquisition(5, v == 0, v == 1);
     }},
    {"HC", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c))
             s.StopAcquisition();
     }},
    {"EVENT", 0, [](Core& s, Command& c) { IntSetting(c, s.settings.eventMarker, 0, 32767); }},
    {"M", 0,
     [](Core& s, Command& c) {
         if (QueryOnly(c))
             ReplyText(c, std::to_string(s.acquisition) + "," + std::to_string(s.sweeps) + "," +
                              std::to_string(s.ComputeStatus()) + "," +
                              std::to_string(s.pointsInSweep));
     }},
    {"?", 0,
     [](Core& s, Command& c) {
         if (!QueryOnly(c))
             return;
         // With nothing stored, a point is taken from a fresh measurement. The test also keeps
         // size() - 1 from wrapping round on an empty buffer.
         const CurvePoint p =
             s.points.empty() ? s.TakePoint(s.Measure()) : s.StoredPoint(s.points.size() - 1);
         std::string text;
         for (int bit = 0; bit < kCurveCount; ++bit) {
             // Values follow in ascending bit order and unselected curves leave no gap: a mask
             // with bits 0 and 2 set answers two values.
             if (!(s.settings.curveMask & (1 << bit)))
                 continue;
             if (!text.empty())
                 text += ",";
             text += s.PointText(p, bit);
         }
         ReplyText(c, text);
     }},
    {"DC", kFloat, RunDump},
    {"DCB", 0, RunBinaryDump},
};

// Shared by DC and DCB: turns the argument into a curve's bit number and checks that the mask
// selects it. On false the error is already set, and the caller just returns.
bool DumpIndex(Core& s, Command& c, int& bit)
{
    if (!ArgCount(c, 1, 1) || !ArgInt(c, 0, 0, kCurveCount - 1, bit))
        return false;
    if (!(s.settings.curveMask & (1 << bit))) {
        c.error = Error::Parameter; // that curve is not stored
        return false;
    }
    return true;
}

// Sends one value per stored point, oldest index first. The integer form gives the stored word and
// the float form the text "?" would use. An empty buffer gives an empty reply, not an error.
void RunDump(Core& s, Command& c)
{
    int bit = 0;
    if (!DumpIndex(s, c, bit))
        return;
    std::string text;
    for (std::size_t k = 0; k < s.points.size(); ++k) {
        const CurvePoint& p = s.StoredPoint(k);
        // The terminator goes between values and not after the last one, so a dump of three points
        // contains two.
        if (!text.empty())
            text += kReplyTerminator;
        text += c.floatForm ? s.PointText(p, bit) : std::to_string(p.words[size_t(bit)]);
    }
    ReplyText(c, text);
}

// Sends each point as two bytes, high byte first and without separators, so the length is twice
// the number of points. A word of 300 is 0x012C and goes out as 0x01, 0x2C.
void RunBinaryDump(Core& s, Command& c)
{
    int bit = 0;
    if (!DumpIndex(s, c, bit))
        return;
    std::string bytes;
    bytes.reserve(s.points.size() * 2);
    for (std::size_t k = 0; k < s.points.size(); ++k) {
        // Made unsigned before the shift, so that a negative word splits into its two's complement
        // bytes: -2 becomes 0xFFFE, sent as 0xFF, 0xFE.
        const auto w = static_cast<std::uint16_t>(s.StoredPoint(k).words[size_t(bit)]);
        bytes.push_back(char(w >> 8));
        bytes.push_back(char(w & 0xFF));
    }
    c.reply = bytes;
    // The bytes can take any value, a terminator's included, so the reply is marked as binary
    // rather than text.
    c.binary = true;
}

// Reads or sets the frequency step together with its law. The step is held in hertz as a double,
// not in integer millihertz like the start and stop frequencies, so ScaledSetting does not apply
// and both forms are converted here.
void RunFrequencyStep(Core& s, Command& c)
{
    Settings& st = s.settings;
    const double unit = c.floatForm ? 1.0 : 1e-3; // the integer form counts millihertz
    if (c.args.empty()) {
        const std::string step =
            c.floatForm ? Fixed(st.freqStep, 3) : std::to_string(std::llround(st.freqStep * 1000));
        ReplyText(c, step + "," + std::to_string(st.freqLaw));
        return;
    }
    double step = 0;
    // Starts as the stored law, so giving just a step keeps it.
    int law = st.freqLaw;
    // The limit is converted to the unit of the form: 250000 in the float form and 250000000 in
    // the integer one. An integer argument of 1500 is stored as 1.5.
    if (!ArgCount(c, 1, 2) || !ArgFloat(c, 0, 0.0, 250e3 / unit, step))
        return;
    if (c.args.size() == 2 && !ArgInt(c, 1, 0, 2, law))
        return;
    st.freqStep = step * unit;
    st.freqLaw = law;
}

// Queries, starts or stops a sweep. The kind is a pair of bits, 1 for frequency and 2 for
// amplitude, so 3 sweeps both and 0 stops.
void RunSweep(Core& s, Command& c)
{
    if (c.args.empty()) {
        ReplyInt(c, s.sweepKind);
        return;
    }
    int kind = 0;
    if (!ArgCount(c, 1, 1) || !ArgInt(c, 0, 0, 3, kind))
        return;
    const Settings& st = s.settings;
    // Tests just the steps that the requested bits use. Kind 3 with a frequency step of 10 and an
    // amplitude step of 0 is refused, while kind 1 with the same settings starts.
    if (((kind & 1) && !(st.freqStep > 0.0)) || ((kind & 2) && st.ampStepMicro <= 0)) {
        c.error = Error::Parameter; // a sweep that would never move
        return;
    }
    if (kind == 0)
        s.sweepKind = 0;
    else
        s.StartSweep(kind);
}

} // namespace

// Looks a command up by its exact, case-sensitive name and returns null when there is none. The
// result points into the static table, so it stays valid and must not be freed.
const CommandEntry* FindCommand(const std::string& name)
{
    for (const CommandEntry& e : kCommands)
        if (name == e.name)
            return &e;
    return nullptr;
}

} // namespace Vyr::Sim7265
