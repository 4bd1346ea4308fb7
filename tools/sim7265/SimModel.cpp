// The simulated amplifier's physics: what the demodulators read from the input signal,
// overloads and unlock, output equations, the automatic functions, the oscillator sweeps
// and the curve buffer, all advanced event by event in simulated time.
#include "tools/sim7265/SimCore.h"
#include "tools/sim7265/SimTables.h"

#include <algorithm>
#include <cmath>

namespace Vyr::Sim7265 {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Both the automatic gain choice in Measure and the input bit in OverloadByte compare against
// this, so the two agree on what overloads.
constexpr double kInputLimit = 2.0;    // peak volts at the AC-gain stage before overload
// TakePoint divides the rms noise by this, so the stored noise word is a mean absolute value.
constexpr double kNoiseFactor = 1.253; // rms over mean absolute value of Gaussian noise

// Brings an angle into the range above -180 up to and including 180: 270 becomes -90, and -180
// becomes 180.
double Wrap180(double deg)
{
    double d = std::fmod(deg, 360.0);
    if (d > 180.0)
        d -= 360.0;
    if (d <= -180.0)
        d += 360.0;
    return d;
}

// Rounds before clamping, so the result cannot leave the bounds. They must themselves fit an int,
// or the cast is undefined.
int ClampInt(double v, double lo, double hi)
{
    return static_cast<int>(std::clamp(std::round(v), lo, hi));
}

} // namespace

// The amplitude here is a factor on the oscillator amplitude, not volts: a gain of 0.5 with the
// oscillator at 1 V reads as a 0.5 V tone. Measure takes the frequency from the oscillator too, so
// the tone follows a sweep.
Signal Signal::Loopback(double gain, double phase)
{
    Signal s;
    Tone t;
    t.amplitude = gain;
    t.phase = phase;
    t.tracksOscillator = true;
    s.tones.push_back(t);
    return s;
}

Signal Signal::External(double amplitude, double frequency, double phase)
{
    Signal s;
    Tone t;
    t.amplitude = amplitude;
    t.phase = phase;
    t.frequency = frequency;
    s.tones.push_back(t);
    // Tone and reference share one frequency, so detection at harmonic 1 on the external reference
    // has zero frequency offset and the filter does not attenuate it.
    s.externalReference = frequency;
    return s;
}

// First channel only: x as a fraction of full scale, divided by the ADC1 volts. Half scale with
// 0.25 V gives 2.0. The clamp keeps the ratio times 10000 within a signed 16-bit curve word.
double Measurement::Ratio() const
{
    if (adc[0] == 0.0)
        return 0.0;
    return std::clamp(x[0] / fullScale[0] / adc[0], -3.2767, 3.2767);
}

// ---------------------------------------------------------------------------------------
// Readings

double Simulator::Core::ReferenceFrequency(int channel) const
{
    // In dual reference the second channel runs on the internal oscillator and the first
    // on the selected source; otherwise both share the selected source.
    const bool internal =
        settings.referenceSource == 0 || (settings.referenceMode == 2 && channel == 1);
    if (internal)
        return OscillatorFrequency();
    return ReferenceUnlocked() ? 0.0 : signal.externalReference;
}

bool Simulator::Core::ReferenceUnlocked() const
{
    if (settings.referenceSource == 0)
        return false;
    // Written as the negation of the valid range, so a NaN frequency also counts as unlocked.
    // Exactly 250 kHz still locks.
    return !(signal.externalReference > 0.0 && signal.externalReference <= 250e3);
}

// Computes the settled readings from the settings and the signal alone. There is no filter
// history, so a changed setting shows in full on the next call.
Measurement Simulator::Core::Measure() const
{
    Measurement m;
    const Settings& s = settings;
    const double osc = OscillatorFrequency();
    const double oa = OscillatorAmplitude();
    const double sign = s.vmode == 2 ? -1.0 : 1.0;
    // A grounded input zeroes the tones, the noise and the input peak, but output offsets that are
    // switched on still shift x and y.
    const bool grounded = s.imode == 0 && s.vmode == 0;

    double sumAmp = 0.0;
    // Adds magnitudes regardless of phase or frequency, the worst case in which all tones peak
    // together.
    for (const Tone& t : signal.tones)
        sumAmp += std::fabs(t.tracksOscillator ? t.amplitude * oa : t.amplitude);
    // Tone amplitudes are rms, so the square root of 2 turns them into a peak: 0.1 V gives about
    // 0.141 V.
    m.inputPeak = grounded ? 0.0 : std::sqrt(2.0) * (sumAmp + 3.0 * signal.noiseDensity);

    const int channels = s.referenceMode == 0 ? 1 : 2;
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelSettings& c = s.channel[size_t(ch)];
        m.fullScale[size_t(ch)] = FullScale(c.sensitivity, s.imode);
        double x = 0.0, y = 0.0;
        if (!grounded && (ch < channels || s.referenceMode == 0)) {
            const double fd = c.harmonic * ReferenceFrequency(ch);
            const double tau = TimeConstantSeconds(c.timeConstant);
            for (const Tone& t : signal.tones) {
                const double f = t.tracksOscillator ? t.harmonic * osc : t.frequency;
                const double a = sign * (t.tracksOscillator ? t.amplitude * oa : t.amplitude);
                const double w = 2.0 * kPi * (f - fd) * tau;
                // Settled magnitude of slope + 1 equal low-pass poles, each dividing by sqrt(1 + w
                // * w). With w = 1 and slope 1 the tone is halved. An off-frequency tone is only
                // attenuated; its beat is not modelled.
                const double h = std::pow(1.0 + w * w, -(c.slope + 1) / 2.0);
                const double th = (t.phase - c.phaseMilli / 1000.0) * kPi / 180.0;
                x += a * h * std::cos(th);
                y += a * h * std::sin(th);
            }
        }
        const double fs = m.fullScale[size_t(ch)];
        // Kept from before the offsets because the automatic functions work on these. AXO run
        // twice thus finds the same offset again instead of zero.
        m.rawX[size_t(ch)] = x;
        m.rawY[size_t(ch)] = y;
        // Offsets count in 1/10000 of full scale, so their size in volts changes with the
        // sensitivity: 2500 at 1 V full scale subtracts 0.25 V.
        if (c.xOffsetOn)
            x -= c.xOffset / 10000.0 * fs;
        if (c.yOffsetOn)
            y -= c.yOffset / 10000.0 * fs;
        m.x[size_t(ch)] = x;
        m.y[size_t(ch)] = y;
        m.mag[size_t(ch)] = std::hypot(x, y);
        // Zero magnitude is given phase 0 explicitly, since atan2 can return 180 degrees for a
        // negative zero x.
        m.phase[size_t(ch)] = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x) * 180.0 / kPi;
    }
    // The noise reading uses the first channel's filter only. Noise is not added to x and y, which
    // stay repeatable.
    m.enbw = NoiseBandwidth(TimeConstantSeconds(s.channel[0].timeConstant), s.channel[0].slope);
    m.noise = grounded ? 0.0 : signal.noiseDensity * std::sqrt(m.enbw);
    m.frequency = ReferenceFrequency(0);
    m.adc = signal.adc;

    m.acGain = s.acGain;
    if (s.autoAcGain) {
        // The highest gain that keeps the input stage out of overload.
        m.acGain = 0;
        // Each gain step is a factor of sqrt(10). A peak of 0.141 V gives 1.41 V at gain 2 and
        // 4.47 V at gain 3, so 2 is chosen. If even gain 0 exceeds the limit, it stays 0 and
        // OverloadByte reports the input overload.
        for (int g = 9; g >= 0; --g) {
            if (m.inputPeak * std::pow(10.0, g / 2.0) <= kInputLimit) {
                m.acGain = g;
                break;
            }
        }
    }
    return m;
}

int Simulator::Core::OverloadByte(const Measurement& m) const
{
    // Forced bits are the starting value and the model only adds to them, so a forced overload
    // persists whatever the signal does.
    int bits = forcedOverload;
    const int channels = settings.referenceMode == 0 ? 1 : 2;
    for (int ch = 0; ch < channels; ++ch) {
        if (std::fabs(m.Percent(ch, m.x[size_t(ch)])) > 300.0)
            bits |= kXOverload;
        if (std::fabs(m.Percent(ch, m.y[size_t(ch)])) > 300.0)
            bits |= kYOverload;
    }
    // Each rear output is checked on the quantity it is set to carry, at 120 % rather than the 300
    // % used for x and y. Settings not listed leave pct at 0 and never report an overload.
    for (int out = 0; out < 2; ++out) {
        double pct = 0.0;
        switch (settings.rearOutput[size_t(out)]) {
        case 0:
            pct = m.Percent(0, m.x[0]);
            break;
        case 1:
            pct = m.Percent(0, m.y[0]);
            break;
        case 2:
            pct = m.Percent(0, m.mag[0]);
            break;
        case 5:
            pct = m.Percent(0, m.noise);
            break;
        case 10:
            pct = m.Percent(1, m.x[1]);
            break;
        case 11:
            pct = m.Percent(1, m.y[1]);
            break;
        case 12:
            pct = m.Percent(1, m.mag[1]);
            break;
        default:
            break;
        }
        if (std::fabs(pct) > 120.0)
            bits |= out == 0 ? kCh1OutputOverload : kCh2OutputOverload;
    }
    if (m.inputPeak * std::pow(10.0, m.acGain / 2.0) > kInputLimit)
        bits |= kInputOverload;
    if (ReferenceUnlocked())
        bits |= kUnlockOverload;
    return bits;
}

// Evaluates (A ± B) * C / D on operands chosen by code, limits it to the 32-bit integer range and
// truncates toward zero. With A = 5000, B = 0, C = 3 and D = 7 the result is 2142.
double Simulator::Core::EquationValue(int n, const Measurement& m) const
{
    const EquationSettings& e = settings.equation[size_t(n)];
    // Operands take the values their integer-form queries report.
    auto operand = [&](int code) -> double {
        switch (code) {
        case 0:
            return std::round(m.Percent(0, m.x[0]) * 100.0);
        case 1:
            return std::round(m.Percent(0, m.y[0]) * 100.0);
        case 2:
            return std::round(m.Percent(0, m.mag[0]) * 100.0);
        case 3:
            return std::round(m.phase[0] * 100.0);
        case 4:
            return std::round(m.adc[0] * 1000.0);
        case 5:
            return std::round(m.adc[1] * 1000.0);
        case 6:
            return std::round(m.adc[2]);
        case 7:
            return e.c1;
        case 8:
            return e.c2;
        case 9:
            return std::round(m.frequency * 1000.0);
        case 10:
            return 0.0;
        case 11:
            return 1.0;
        case 12:
            return settings.oscAmplitudeMicro;
        case 13:
            return std::round(m.Percent(1, m.x[1]) * 100.0);
        case 14:
            return std::round(m.Percent(1, m.y[1]) * 100.0);
        case 15:
            return std::round(m.Percent(1, m.mag[1]) * 100.0);
        case 16:
            return std::round(m.phase[1] * 100.0);
        default:
            return 0.0;
        }
    };
    const double d = operand(e.d);
    // Tested before the division; an operand code that is not listed also reads 0, so it makes the
    // result 0 when used as D.
    if (d == 0.0)
        return 0.0;
    const double ab = e.plus ? operand(e.a) + operand(e.b) : operand(e.a) - operand(e.b);
    return std::trunc(std::clamp(ab * operand(e.c) / d, -2147483648.0, 2147483647.0));
}

// ---------------------------------------------------------------------------------------
// Curve buffer

CurvePoint Simulator::Core::TakePoint(const Measurement& m) const
{
    CurvePoint p;
    auto& w = p.words;
    const Settings& s = settings;
    for (int ch = 0; ch < 2; ++ch) {
        // The second channel's four readings go to words 16 to 19, and its sensitivity code to
        // word 20.
        const size_t base = ch == 0 ? 0 : 16;
        w[base + 0] = Word(m.x[size_t(ch)] / m.fullScale[size_t(ch)] * 10000.0);
        w[base + 1] = Word(m.y[size_t(ch)] / m.fullScale[size_t(ch)] * 10000.0);
        w[base + 2] = Word(m.mag[size_t(ch)] / m.fullScale[size_t(ch)] * 10000.0);
        w[base + 3] = Word(m.phase[size_t(ch)] * 100.0);
    }
    // The sensitivity travels with each point so that PointText scales it by the range in force
    // when it was stored, even if the sensitivity has changed since.
    w[4] = std::int16_t(SensitivityCode(s.channel[0].sensitivity, s.imode));
    w[20] = std::int16_t(SensitivityCode(s.channel[1].sensitivity, s.imode));
    // ADC1 and ADC2 in millivolts, as their integer readings.
    w[5] = Word(m.adc[0] * 1000.0);
    w[6] = Word(m.adc[1] * 1000.0);
    w[7] = Word(m.adc[2]);
    w[8] = Word(s.dacMilli[0]);
    w[9] = Word(s.dacMilli[1]);
    w[10] = Word(m.noise / kNoiseFactor / m.fullScale[0] * 10000.0);
    const double r = m.Ratio();
    w[11] = Word(r * 10000.0);
    // A ratio of 0.1 stores -3000. Zero and negative ratios have no logarithm and store the lowest
    // word value instead.
    w[12] = Word(r > 0.0 ? std::log10(r) * 3000.0 : -32768.0);
    w[13] = Word(s.eventMarker);
    // The reference frequency in millihertz as two unsigned 16-bit words, high x 65536 + low.
    const auto milli = static_cast<std::uint32_t>(std::max(0.0, std::round(m.frequency * 1000.0)));
    // 1000 Hz is 1000000 mHz, stored as 16960 in the low word and 15 in the high one.
    w[14] = static_cast<std::int16_t>(static_cast<std::uint16_t>(milli & 0xFFFF));
    w[15] = static_cast<std::int16_t>(static_cast<std::uint16_t>(milli >> 16));
    return p;
}

std::string Simulator::Core::PointText(const CurvePoint& p, int bit) const
{
    const auto& w = p.words;
    auto fs = [&](int codeBit) {
        const int code = w[size_t(codeBit)];
        // The low five bits are the sensitivity and the next two the input mode: code 56 is
        // sensitivity 24 in mode 1.
        return FullScale(code & 0x1F, (code >> 5) & 3);
    };
    const double v = w[size_t(bit)];
    switch (bit) {
    case 0:
    case 1:
    case 2:
    case 10:
        return Sci(v / 10000.0 * fs(4));
    case 16:
    case 17:
    case 18:
        return Sci(v / 10000.0 * fs(20));
    case 3:
    case 19:
        return Fixed(v / 100.0, 2);
    case 5:
    case 6:
        return Sci(v / 1000.0);
    case 8:
    case 9:
        return Fixed(v / 1000.0, 3);
    case 11:
        return Fixed(v / 10000.0, 4);
    case 12:
        return Fixed(v / 3000.0, 4);
    case 14:
    case 15:
        // A low word of 40000 is held as -25536; the cast restores it.
        return std::to_string(static_cast<std::uint16_t>(w[size_t(bit)])); // unsigned words
    default:
        return std::to_string(w[size_t(bit)]); // codes, ADC3, event
    }
}

const CurvePoint& Simulator::Core::StoredPoint(std::size_t k) const
{
    const std::size_t n = points.size();
    // Only a full ring needs reordering. With 5 points and pointsInSweep at 2, k = 0 reads index 2
    // and k = 3 reads index 0. The caller must keep k below the number of points.
    const bool wrapped = ring && sweeps > 0 && int(n) == settings.curveLength;
    return points[wrapped ? (std::size_t(pointsInSweep) + k) % n : k];
}

void Simulator::Core::ClearBuffer()
{
    points.clear();
    pointsInSweep = 0;
    sweeps = 0;
    ring = false;
}

// Leaves the points, the counters and the ring flag alone, so a stopped curve can still be read in
// time order.
void Simulator::Core::StopAcquisition()
{
    acquisition = 0;
    waitingTrigger = false;
    perTrigger = false;
    nextPoint = kNever;
}

void Simulator::Core::StartAcquisition(int state, bool waitTrigger, bool oneEach)
{
    // Must come before the ring flag is set, because clearing resets it.
    ClearBuffer();
    ring = state == 2;
    acquisition = state;
    waitingTrigger = waitTrigger;
    perTrigger = oneEach;
    // An untriggered acquisition has its first point due now, and the next AdvanceTo stores it.
    // The triggered forms have nothing scheduled until Trigger acts.
    nextPoint = (waitTrigger || oneEach) ? kNever : now;
}

void Simulator::Core::StorePoint()
{
    const CurvePoint p = TakePoint(Measure());
    const int len = settings.curveLength;
    if (acquisition == 2) {
        // Continuous: the buffer is a ring that starts a new sweep when full.
        if (int(points.size()) < len)
            points.push_back(p);
        else
            points[size_t(pointsInSweep)] = p;
        // pointsInSweep is also the next slot to overwrite, so once the ring is full it marks the
        // oldest point.
        if (++pointsInSweep == len) {
            ++sweeps;
            pointsInSweep = 0;
        }
        return;
    }
    points.push_back(p);
    // A single curve ends itself here; AdvanceTo therefore checks acquisition again after storing.
    if (++pointsInSweep >= len) {
        sweeps = 1;
        StopAcquisition();
    }
}

void Simulator::Core::Trigger()
{
    if (settings.adcTrigger != 0)
        adcLatched = true;
    if (acquisition != 5)
        return;
    if (perTrigger) {
        StorePoint();
    } else if (waitingTrigger) {
        waitingTrigger = false;
        // Makes the first point due at the trigger; later ones follow at the storage interval
        // through AdvanceTo.
        nextPoint = now;
    }
}

// ---------------------------------------------------------------------------------------
// Sweeps

void Simulator::Core::StartSweep(int kind)
{
    // Bit 1 sweeps frequency and bit 2 amplitude, so 3 sweeps both. The start values apply at once
    // and the first step comes one interval later.
    sweepKind = kind;
    if (kind & 1)
        settings.oscFrequencyMilli = settings.freqStartMilli;
    if (kind & 2)
        settings.oscAmplitudeMicro = settings.ampStartMicro;
    if (kind & 1 && settings.freqLaw == 2)
        settings.virtualReference = false;
    nextSweepStep = now + settings.sweepRateMilli / 1000.0;
}

void Simulator::Core::StepSweep()
{
    Settings& s = settings;
    // An axis not being swept counts as done. When both are swept, the one that arrives first is
    // stepped again each time and clamped back to its stop value until the other finishes.
    bool freqDone = !(sweepKind & 1);
    bool ampDone = !(sweepKind & 2);
    if (!freqDone) {
        const double f = s.oscFrequencyMilli / 1000.0;
        const double stop = s.freqStopMilli / 1000.0;
        const bool up = stop >= s.freqStartMilli / 1000.0;
        double next;
        // Law 1 adds a fixed step in hertz; the others step by a percentage. Going down divides,
        // so it retraces the upward steps: 10 % takes 1000 Hz to 1100 Hz, and 1100 Hz back to 1000
        // Hz.
        if (s.freqLaw == 1)
            next = up ? f + s.freqStep : f - s.freqStep;
        else
            next = up ? f * (1.0 + s.freqStep / 100.0) : f / (1.0 + s.freqStep / 100.0);
        if (up ? next >= stop : next <= stop) {
            next = stop;
            freqDone = true;
        }
        if (s.freqLaw == 2) {
            // Seek: stop on the first input tone the step passes and lock to it.
            for (const Tone& t : signal.tones) {
                // A tone that follows the oscillator would always lie within the step and end the
                // seek at once.
                if (t.tracksOscillator || t.frequency <= 0.0)
                    continue;
                const double lo = std::min(f, next), hi = std::max(f, next);
                // Both ends count. A step from 1000 to 1100 Hz with a tone at 1050 Hz sets the
                // oscillator to 1050 Hz and ends the whole sweep, amplitude included.
                if (t.frequency >= lo && t.frequency <= hi) {
                    next = t.frequency;
                    freqDone = true;
                    ampDone = true;
                    s.virtualReference = true;
                    break;
                }
            }
        }
        s.oscFrequencyMilli = ClampInt(next * 1000.0, 0.0, 250e6);
    }
    if (!ampDone) {
        const int a = s.oscAmplitudeMicro;
        const bool up = s.ampStopMicro >= s.ampStartMicro;
        int next = up ? a + s.ampStepMicro : a - s.ampStepMicro;
        if (up ? next >= s.ampStopMicro : next <= s.ampStopMicro) {
            next = s.ampStopMicro;
            ampDone = true;
        }
        s.oscAmplitudeMicro = next;
    }
    // The next step is timed from the previous due time rather than from now, so steps do not
    // drift when AdvanceTo catches up late.
    if (freqDone && ampDone)
        sweepKind = 0;
    else
        nextSweepStep += s.sweepRateMilli / 1000.0;
}

// ---------------------------------------------------------------------------------------
// Slow commands

void Simulator::Core::AutoSensitivity(int ch)
{
    // Takes the first sensitivity, from the lowest allowed in this input mode, whose full scale
    // leaves a tenth of headroom: 0.5 V needs at least about 0.556 V. If none fits, the last one
    // is used.
    const Measurement m = Measure();
    const double mag = std::hypot(m.rawX[size_t(ch)], m.rawY[size_t(ch)]);
    int pick = kSensitivityCount;
    for (int sen = MinimumSensitivity(settings.imode); sen <= kSensitivityCount; ++sen) {
        if (mag <= 0.9 * FullScale(sen, settings.imode)) {
            pick = sen;
            break;
        }
    }
    settings.channel[size_t(ch)].sensitivity = pick;
}

// Runs when the busy time ends, not when the command is accepted, so it measures the signal and
// settings of that later moment.
void Simulator::Core::ApplySlow(const SlowJob& job)
{
    ChannelSettings& c = settings.channel[size_t(job.channel)];
    if (job.mnemonic == "AS") {
        AutoSensitivity(job.channel);
    } else if (job.mnemonic == "AQN") {
        const Measurement m = Measure();
        const double ph = std::atan2(m.rawY[size_t(job.channel)], m.rawX[size_t(job.channel)]);
        // Adding the remaining phase to the reference phase turns the signal wholly into x. A
        // reference of 170 degrees with 30 measured gives 200, stored as -160000 millidegrees.
        c.phaseMilli = ClampInt(Wrap180(c.phaseMilli / 1000.0 + ph * 180.0 / kPi) * 1000.0,
                                -360000.0, 360000.0);
    } else if (job.mnemonic == "AXO") {
        const Measurement m = Measure();
        const double fs = m.fullScale[size_t(job.channel)];
        c.xOffsetOn = c.yOffsetOn = true;
        // The offset equals the raw reading, so the output becomes zero up to rounding, as long as
        // the reading is within 300 % of full scale.
        c.xOffset = ClampInt(m.rawX[size_t(job.channel)] / fs * 10000.0, -30000.0, 30000.0);
        c.yOffset = ClampInt(m.rawY[size_t(job.channel)] / fs * 10000.0, -30000.0, 30000.0);
    } else if (job.mnemonic == "ASM") {
        // Auto-measure: sensitivity, then phase, of every active channel.
        const int channels = settings.referenceMode == 0 ? 1 : 2;
        for (int ch = 0; ch < channels; ++ch) {
            AutoSensitivity(ch);
            ApplySlow(SlowJob{"AQN", ch, {}});
        }
    } else if (job.mnemonic == "AUTOMATIC") {
        // The job must carry its argument, since at() throws without one; stoi below likewise
        // needs a number.
        settings.autoAcGain = job.args.at(0) == "1";
    } else if (job.mnemonic == "REFMODE") {
        settings.referenceMode = std::stoi(job.args.at(0));
    }
}

// ---------------------------------------------------------------------------------------
// Time

void Simulator::Core::AdvanceTo(double t)
{
    // Runs every due event in time order: the end of a slow command, sweep steps and
    // stored points. A continuous acquisition far behind skips whole sweeps of the ring.
    for (;;) {
        // Idle sources are placed at infinity and so are never due. A slow command set never to
        // finish stays running in the same way.
        const double busyEnd = running ? busyUntil : kNever;
        const double sweepAt = sweepKind ? nextSweepStep : kNever;
        const double pointAt = acquisition ? nextPoint : kNever;
        const double next = std::min({busyEnd, sweepAt, pointAt});
        if (next > t)
            break;
        // An overdue event must not move time backwards.
        now = std::max(now, next);
        // At equal times the slow command goes first, then the sweep step, then the point, so a
        // stored point already reflects both changes.
        if (next == busyEnd) {
            ApplySlow(*running);
            running.reset();
            if (!slowQueue.empty()) {
                // Copied before the erase destroys the original. The next job starts at this
                // event's time, not at t: a 2 s and a 0.5 s command accepted together at 0 end at
                // 2.0 and 2.5, even within one call.
                const SlowJob job = slowQueue.front();
                slowQueue.erase(slowQueue.begin());
                StartSlow(job, now);
            }
        } else if (next == sweepAt) {
            StepSweep();
        } else {
            const double interval = settings.storageInterval / 1000.0;
            const double behind = (t - nextPoint) / interval;
            const int len = settings.curveLength;
            if (acquisition == 2 && behind > 2.0 * len) {
                // Skips whole sweeps only, so the write position stays right. With 100 points and
                // 1050 intervals behind, 9 sweeps are skipped and the remaining 150 intervals are
                // enough to refill the entire ring.
                const double skip = std::floor(behind / len) - 1.0;
                sweeps += int(skip);
                nextPoint += skip * len * interval;
                continue;
            }
            StorePoint();
            if (acquisition)
                nextPoint += interval;
        }
    }
    now = std::max(now, t);
}

} // namespace Vyr::Sim7265
