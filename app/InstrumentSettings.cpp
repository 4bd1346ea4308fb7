/*
 * Describes each amplifier setting as a row: the record members it covers and two functions that
 * carry their values to and from the driver as doubles. SettingRef converts between such a double
 * and the typed member, so callers can treat a flag, a list index and a frequency alike.
 * InstrumentSettings builds the rows through One, Offset and Equation or by hand, the second
 * channel's last. SettingHolding goes the other way, from a member's address to its row.
 * Throughout, a member's place in members is also its place in the values sent and read.
 */
#include "app/InstrumentSettings.h"

#include <cmath>
#include <utility>

// Reads the member through its untyped address, so type has to match what is really stored there.
// The numbers come back exactly, as a double holds any 32-bit int and any float.
double SettingRef::Get() const
{
    switch (type) {
    case Int:
        return *static_cast<const int*>(address);
    case Bool:
        return *static_cast<const bool*>(address) ? 1.0 : 0.0;
    case Float:
        return *static_cast<const float*>(address);
    case Char:
        return *static_cast<const char*>(address);
    // A member of any other type has no numeric value here and reads as 0; Set leaves such a
    // member alone and Same never finds it equal.
    default:
        return 0.0;
    }
}

// Writes straight into the record and takes no lock itself, so the caller has to hold the record's
// lock where other threads use it.
void SettingRef::Set(double value) const
{
    switch (type) {
    // Rounds to the nearest whole number, halves away from zero: 1.9999 is stored as 2, where a
    // plain cast would give 1.
    case Int:
        *static_cast<int*>(address) = static_cast<int>(std::lround(value));
        break;
    case Bool:
        *static_cast<bool*>(address) = value != 0.0;
        break;
    case Float:
        *static_cast<float*>(address) = static_cast<float>(value);
        break;
    // Treated as a flag: any value but 0 is stored as 1, so a Char member set to 5 reads back as
    // 1.
    case Char:
        *static_cast<char*>(address) = value != 0.0 ? 1 : 0;
        break;
    default:
        break;
    }
}

// Compares two values as the member would hold them, not as doubles, so that a value sent and the
// value read back are not told apart by digits the member cannot keep.
bool SettingRef::Same(double a, double b) const
{
    switch (type) {
    case Int:
        // Rounded as in Set: 2.4 and 2 are the same, 2.6 and 2 are not.
        return std::lround(a) == std::lround(b);
    case Bool:
    // Only zero or not zero counts, so 1 and 5 are the same.
    case Char:
        return (a != 0.0) == (b != 0.0);
    case Float:
        // Both sides are narrowed first. The double 0.1 and the float nearest to 0.1 differ as
        // doubles, but are equal here.
        return static_cast<float>(a) == static_cast<float>(b);
    default:
        return false;
    }
}

namespace {

using Driver = Vyr::SR7265;
using Row = InstrumentSetting;
using Values = InstrumentSetting::Values;

// Rounds as SettingRef::Set does for an Int, so the driver is given the same whole number that the
// record would hold.
int Whole(double value)
{
    return static_cast<int>(std::lround(value));
}

float Single(double value)
{
    return static_cast<float>(value);
}

double Flag(bool on)
{
    return on ? 1.0 : 0.0;
}

/// A setting of one member whose command and query take and give one number.
template <class Set, class Get> Row One(const char* name, SettingRef member, Set set, Get get)
{
    // set and get are captured by value below, so the row's functions stay usable after this call
    // has returned.
    Row row;
    row.name = name;
    row.members = {member};
    // Reads v[0] without a check, so the caller has to pass at least one value.
    row.send = [set](Driver& d, const Values& v) { set(d, v[0]); };
    // The cast is needed for getters that return an int: a braced list of doubles does not accept
    // one without it.
    row.read = [get](Driver& d) { return Values{double(get(d))}; };
    return row;
}

/// An offset: its percentage, then its switch.
Row Offset(const char* name, ApplicationSettings::OffsetSetting& offset, int channel, bool x)
{
    Row row;
    row.name = name;
    // This order fixes the meaning of v[0] and v[1] in send and of the two values that read
    // returns; change all three together. An offset of 25 percent switched on travels as {25, 1}.
    row.members = {&offset.Percent, &offset.Enable};
    // Percentage and switch leave in one driver call, so a caller that changes only one of them
    // still has to supply the present value of the other.
    row.send = [channel, x](Driver& d, const Values& v) {
        Driver::OffsetSetting setting;
        setting.on = v[1] != 0;
        setting.percent = Single(v[0]);
        // x picks the axis, for both sending and reading; the channel is counted from 0.
        if (x)
            d.output.SetXOffset(channel, setting);
        else
            d.output.SetYOffset(channel, setting);
    };
    row.read = [channel, x](Driver& d) {
        const Driver::OffsetSetting held =
            x ? d.output.GetXOffset(channel) : d.output.GetYOffset(channel);
        return Values{held.percent, Flag(held.on)};
    };
    return row;
}

/// An equation's terms A, sign, B, C, D and its constants C1 and C2.
Row Equation(const char* name, ApplicationSettings::EquationSetting& q, int equation)
{
    Row row;
    row.name = name;
    // The seven places are used by number in send and read below, so a term moved here has to move
    // in both. The sign is a flag at place 1, between A and B.
    row.members = {&q.A, &q.Sign, &q.B, &q.C, &q.D, &q.C1, &q.C2};
    // Defines the whole equation in one call, so all seven values are needed even when a single
    // term has changed.
    row.send = [equation](Driver& d, const Values& v) {
        Driver::EquationDefinition definition;
        definition.a = Whole(v[0]);
        // Any value but 0 means plus; 0 means minus.
        definition.plus = v[1] != 0;
        definition.b = Whole(v[2]);
        definition.c = Whole(v[3]);
        definition.d = Whole(v[4]);
        definition.c1 = Whole(v[5]);
        definition.c2 = Whole(v[6]);
        d.measurement.DefineEquation(equation, definition);
    };
    row.read = [equation](Driver& d) {
        // One query gives all the terms, so the values returned belong to the same definition.
        const Driver::EquationDefinition held = d.measurement.GetEquation(equation);
        return Values{double(held.a), Flag(held.plus), double(held.b), double(held.c),
                      double(held.d), double(held.c1), double(held.c2)};
    };
    return row;
}

} // namespace

// Builds the rows around the addresses of the members of s, so the record has to outlive them and
// must not be moved. The order of the rows matters where a comment says so: a setting that limits
// another stands before it.
std::vector<InstrumentSetting> InstrumentSettings(ApplicationSettings& s)
{
    std::vector<Row> rows;
    const auto add = [&](Row row) { rows.push_back(std::move(row)); };
    // Takes a row by value and returns it with slowCommand set; the rows not passed through it
    // keep the field's default.
    const auto slow = [](Row row, const char* mnemonic) {
        row.slowCommand = mnemonic;
        return row;
    };

    // Reference.
    add(slow(One(
                 "Reference mode", &s.ReferenceMode,
                 [](Driver& d, double v) { d.reference.SetReferenceMode(Whole(v)); },
                 [](Driver& d) { return d.reference.GetReferenceMode(); }),
             "REFMODE"));
    add(One(
        "Reference source", &s.ReferenceSource,
        [](Driver& d, double v) { d.reference.SetReferenceSource(Whole(v)); },
        [](Driver& d) { return d.reference.GetReferenceSource(); }));
    add(One(
        "Harmonic", &s.Harmonic[0],
        [](Driver& d, double v) { d.reference.SetHarmonic(0, Whole(v)); },
        [](Driver& d) { return d.reference.GetHarmonic(0); }));
    add(One(
        "Synchronous oscillator", &s.OscillatorSynchronous,
        [](Driver& d, double v) { d.oscillator.SetOscillatorSync(v != 0); },
        [](Driver& d) { return Flag(d.oscillator.GetOscillatorSync()); }));
    add(One(
        "Reference phase", &s.ReferencePhase[0],
        [](Driver& d, double v) { d.reference.SetReferencePhase(0, Single(v)); },
        [](Driver& d) { return d.reference.GetReferencePhase(0); }));

    // Input and filters.
    add(One(
        "Input device", &s.HighImpedance, [](Driver& d, double v) { d.input.SetFetDevice(v != 0); },
        [](Driver& d) { return Flag(d.input.GetFetDevice()); }));
    // Sent as a whole number and not as a flag, unlike the input device and the shield around it.
    add(One(
        "Signal input", &s.VoltageMode,
        [](Driver& d, double v) { d.input.SetVoltageMode(Whole(v)); },
        [](Driver& d) { return d.input.GetVoltageMode(); }));
    add(One(
        "Shield", &s.Floating, [](Driver& d, double v) { d.input.SetFloatingShield(v != 0); },
        [](Driver& d) { return Flag(d.input.GetFloatingShield()); }));
    // The mode before the ranges it allows: a sensitivity the low-noise current mode lacks
    // is refused while that mode holds, and a new mode moves the sensitivity into its own.
    add(One(
        "Current mode", &s.CurrentMode,
        [](Driver& d, double v) { d.input.SetCurrentMode(Whole(v)); },
        [](Driver& d) { return d.input.GetCurrentMode(); }));
    add(One(
        "Sensitivity", &s.Sensitivity[0],
        [](Driver& d, double v) { d.input.SetSensitivity(0, Whole(v)); },
        [](Driver& d) { return d.input.GetSensitivity(0); }));
    add(One(
        "Coupling", &s.Dc, [](Driver& d, double v) { d.input.SetDcCoupling(v != 0); },
        [](Driver& d) { return Flag(d.input.GetDcCoupling()); }));
    add(slow(One(
                 "Automatic gain", &s.AutomaticGain,
                 [](Driver& d, double v) { d.input.SetAutoAcGain(v != 0); },
                 [](Driver& d) { return Flag(d.input.GetAutoAcGain()); }),
             "AUTOMATIC"));
    add(One(
        "Gain", &s.AcGain, [](Driver& d, double v) { d.input.SetAcGain(Whole(v)); },
        [](Driver& d) { return d.input.GetAcGain(); }));
    // Filled in by hand because the driver takes filter and centre in one structure; One handles a
    // single member only.
    Row lineFilter;
    lineFilter.name = "Line filter";
    // The filter is place 0 and the centre place 1, as both functions below assume. A filter index
    // of 2 with the 50 Hz centre travels as {2, 1}.
    lineFilter.members = {&s.LineFilterType, &s.LineFilter50Hz};
    lineFilter.send = [](Driver& d, const Values& v) {
        Driver::LineFilterSetting setting;
        setting.filter = Whole(v[0]);
        setting.fiftyHz = v[1] != 0;
        d.input.SetLineFilter(setting);
    };
    lineFilter.read = [](Driver& d) {
        const Driver::LineFilterSetting held = d.input.GetLineFilter();
        return Values{double(held.filter), Flag(held.fiftyHz)};
    };
    add(lineFilter);
    add(One(
        "Operating mode", &s.VectorVoltmeter,
        [](Driver& d, double v) { d.input.SetOperatingMode(v != 0); },
        [](Driver& d) { return Flag(d.input.GetOperatingMode()); }));

    // Outputs and equations.
    add(One(
        "Slope", &s.Slope[0], [](Driver& d, double v) { d.filters.SetSlope(0, Whole(v)); },
        [](Driver& d) { return d.filters.GetSlope(0); }));
    add(One(
        "Time constant", &s.TimeConstant[0],
        [](Driver& d, double v) { d.filters.SetTimeConstant(0, Whole(v)); },
        [](Driver& d) { return d.filters.GetTimeConstant(0); }));
    add(One(
        "Synchronous filter", &s.OutputFilterSynchronous,
        [](Driver& d, double v) { d.filters.SetSynchronousFilter(v != 0); },
        [](Driver& d) { return Flag(d.filters.GetSynchronousFilter()); }));
    add(One(
        "Fast outputs", &s.OutputAmpFastYMag,
        [](Driver& d, double v) { d.output.SetFastMode(v != 0); },
        [](Driver& d) { return Flag(d.output.GetFastMode()); }));
    // The last two arguments are the channel, counted from 0, and the axis: true for X, false for
    // Y.
    add(Offset("X offset", s.XOffset[0], 0, true));
    add(Offset("Y offset", s.YOffset[0], 0, false));
    const char* const rearNames[2] = {"Rear output 1", "Rear output 2"};
    // i is captured by value, because the functions run long after the loop has ended. The same
    // holds for the DAC and digital output loops below.
    for (int i = 0; i < 2; ++i)
        add(One(
            rearNames[i], &s.Channel[static_cast<std::size_t>(i)],
            [i](Driver& d, double v) { d.output.SetRearOutput(i, Whole(v)); },
            [i](Driver& d) { return d.output.GetRearOutput(i); }));
    const char* const equationNames[2] = {"Equation 1", "Equation 2"};
    for (int i = 0; i < 2; ++i)
        add(Equation(equationNames[i], s.Equation[static_cast<std::size_t>(i)], i));

    // Oscillator, virtual reference and sweeps.
    add(One(
        "Oscillator amplitude", &s.Amplitude,
        [](Driver& d, double v) { d.oscillator.SetOscillatorAmplitude(Single(v)); },
        [](Driver& d) { return d.oscillator.GetOscillatorAmplitude(); }));
    add(One(
        "Oscillator frequency", &s.Frequency,
        [](Driver& d, double v) { d.oscillator.SetOscillatorFrequency(Single(v)); },
        [](Driver& d) { return d.oscillator.GetOscillatorFrequency(); }));
    Row lock = One(
        "Virtual reference", &s.Virtual,
        [](Driver& d, double v) { d.reference.SetVirtualReference(v != 0); },
        [](Driver& d) { return Flag(d.reference.GetVirtualReference()); });
    // The row stands before the sweep's start, stop and step, but names a member of the step row
    // further down as the one it is to be written after. Its place in the list therefore does not
    // tell when it is written. Keep the named member in a row of this list.
    lock.writtenAfter = &s.SweepFrequencyStepType;
    add(lock);
    add(One(
        "Sweep start frequency", &s.SweepStartFrequency,
        [](Driver& d, double v) { d.oscillator.SetFrequencySweepStart(Single(v)); },
        [](Driver& d) { return d.oscillator.GetFrequencySweepStart(); }));
    add(One(
        "Sweep stop frequency", &s.SweepStopFrequency,
        [](Driver& d, double v) { d.oscillator.SetFrequencySweepStop(Single(v)); },
        [](Driver& d) { return d.oscillator.GetFrequencySweepStop(); }));
    // Increment and law share one row because the driver sets them in a single call.
    Row step;
    step.name = "Sweep frequency step";
    // Increment first, then law, matching v[0] and v[1] below and the order read returns.
    step.members = {&s.SweepFrequencyStepIncrement, &s.SweepFrequencyStepType};
    step.send = [](Driver& d, const Values& v) {
        Driver::SweepStepSetting setting;
        setting.step = Single(v[0]);
        setting.law = Whole(v[1]);
        d.oscillator.SetFrequencySweepStep(setting);
    };
    step.read = [](Driver& d) {
        const Driver::SweepStepSetting held = d.oscillator.GetFrequencySweepStep();
        return Values{held.step, double(held.law)};
    };
    add(step);
    add(One(
        "Sweep start amplitude", &s.SweepStartAmplitude,
        [](Driver& d, double v) { d.oscillator.SetAmplitudeSweepStart(Single(v)); },
        [](Driver& d) { return d.oscillator.GetAmplitudeSweepStart(); }));
    add(One(
        "Sweep stop amplitude", &s.SweepStopAmplitude,
        [](Driver& d, double v) { d.oscillator.SetAmplitudeSweepStop(Single(v)); },
        [](Driver& d) { return d.oscillator.GetAmplitudeSweepStop(); }));
    add(One(
        "Sweep amplitude step", &s.SweepAmplitudeStep,
        [](Driver& d, double v) { d.oscillator.SetAmplitudeSweepStep(Single(v)); },
        [](Driver& d) { return d.oscillator.GetAmplitudeSweepStep(); }));
    add(One(
        "Sweep step rate", &s.SweepStepRate,
        [](Driver& d, double v) { d.oscillator.SetSweepRate(Single(v)); },
        [](Driver& d) { return d.oscillator.GetSweepRate(); }));

    // Auxiliary inputs and outputs.
    add(One(
        "ADC trigger mode", &s.AuxInputTriggerMode,
        [](Driver& d, double v) { d.auxInputs.SetAdcTriggerMode(Whole(v)); },
        [](Driver& d) { return d.auxInputs.GetAdcTriggerMode(); }));
    // Sent as a whole number, so a fraction is rounded away before it reaches the driver.
    add(One(
        "ADC3 integration time", &s.Adc3Time,
        [](Driver& d, double v) { d.auxInputs.SetAdc3Time(Whole(v)); },
        [](Driver& d) { return d.auxInputs.GetAdc3Time(); }));
    const char* const dacNames[4] = {"DAC 1", "DAC 2", "DAC 3", "DAC 4"};
    // The index serves three times, for the name, the record's element and the driver's channel,
    // so DAC 1 is element 0 and channel 0.
    for (int i = 0; i < 4; ++i)
        add(One(
            dacNames[i], &s.Dac[static_cast<std::size_t>(i)],
            [i](Driver& d, double v) { d.auxOutputs.SetDac(i, Single(v)); },
            [i](Driver& d) { return d.auxOutputs.GetDac(i); }));
    // The driver reads the port and changes one bit only.
    const char* const bitNames[8] = {"Digital output D0", "Digital output D1", "Digital output D2",
                                     "Digital output D3", "Digital output D4", "Digital output D5",
                                     "Digital output D6", "Digital output D7"};
    for (int i = 0; i < 8; ++i)
        add(One(
            bitNames[i], &s.Digital[static_cast<std::size_t>(i)],
            [i](Driver& d, double v) { d.auxOutputs.SetDigitalBit(i, v != 0); },
            [i](Driver& d) { return Flag(d.auxOutputs.GetDigitalBit(i)); }));
    add(One(
        "Backlight", &s.Backlight, [](Driver& d, double v) { d.frontPanel.SetBacklight(v != 0); },
        [](Driver& d) { return Flag(d.frontPanel.GetBacklight()); }));

    // The second channel, last: its commands carry the dual modes' channel digit.
    const std::size_t firstOfSecond = rows.size();
    // From here on the driver gets channel 1, the second one, and the members are element 1 of the
    // settings used above with element 0.
    add(One(
        "Second harmonic", &s.Harmonic[1],
        [](Driver& d, double v) { d.reference.SetHarmonic(1, Whole(v)); },
        [](Driver& d) { return d.reference.GetHarmonic(1); }));
    add(One(
        "Second reference phase", &s.ReferencePhase[1],
        [](Driver& d, double v) { d.reference.SetReferencePhase(1, Single(v)); },
        [](Driver& d) { return d.reference.GetReferencePhase(1); }));
    add(One(
        "Second sensitivity", &s.Sensitivity[1],
        [](Driver& d, double v) { d.input.SetSensitivity(1, Whole(v)); },
        [](Driver& d) { return d.input.GetSensitivity(1); }));
    add(One(
        "Second slope", &s.Slope[1], [](Driver& d, double v) { d.filters.SetSlope(1, Whole(v)); },
        [](Driver& d) { return d.filters.GetSlope(1); }));
    add(One(
        "Second time constant", &s.TimeConstant[1],
        [](Driver& d, double v) { d.filters.SetTimeConstant(1, Whole(v)); },
        [](Driver& d) { return d.filters.GetTimeConstant(1); }));
    add(Offset("Second X offset", s.XOffset[1], 1, true));
    add(Offset("Second Y offset", s.YOffset[1], 1, false));
    // Marks every row added after firstOfSecond was taken, so a setting of the second channel has
    // to be added between the two, and one for both channels before them.
    for (std::size_t i = firstOfSecond; i < rows.size(); ++i)
        rows[i].secondChannel = true;
    return rows;
}

// Finds a row by the address of one of its members, not by value or name, so it works only for a
// list built from the same record. The address of s.LineFilter50Hz gives the "Line filter" row
// with place 1. The result points into list and is valid only as long as that vector is left
// unchanged.
const InstrumentSetting* SettingHolding(const std::vector<InstrumentSetting>& list,
                                        const void* member, std::size_t* place)
{
    for (const InstrumentSetting& row : list)
        for (std::size_t i = 0; i < row.members.size(); ++i)
            if (row.members[i].address == member) {
                // place is optional: a caller that wants only the row passes null.
                if (place != nullptr)
                    *place = i;
                return &row;
            }
    // No row holds the member, as with a setting of the application alone. place is left as it
    // was, so the caller has to give it a start value.
    return nullptr;
}
