// The curve buffer's capture side: the curve tables and list, the live point, the text and
// binary dumps with their scaling and the merge of the reference-frequency words, and the
// capture job of the capture thread.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/core/Bits.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/sr7265/SR7265Replies.h"
#include "framework/instruments/sr7265/SR7265Threads.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vyr {

namespace {

const char* const CurveNames = "X,Y,Mag,Phase,Sensitivity,Adc1,Adc2,Adc3,Dac1,Dac2,Noise,Ratio,"
                               "LogRatio,Event,Ref,Ref,X2,Y2,Mag2,Phase2,Sensitivity";
const char* const CurveUnits = "Volts,Volts,Volts,Degrees,#,Volts,Volts,Volts,Volts,Volts,Volts,"
                               "X/Adc1,LogX/Adc1,Event,Hz,Hz,Volts,Volts,Volts,Degrees,#";

// Raw curve value per physical unit, by curve bit. The high reference word counts 65.536 Hz.
// ADC1 and ADC2 are stored in millivolts, so the word spans the inputs' +-10 V.
const float CurveDivisors[SR7265::CurveBuffer::CurveCount] = {
    10000, 10000, 10000, 100,   1,    1000, 1000, 1,
    1000,  1000,  10000, 10000, 3000, 1,    1000, 0.0152587890625f,
    10000, 10000, 10000, 100,   1};

constexpr std::uint32_t SensitivityBit = 1u << 4;
constexpr std::uint32_t NoiseBit = 1u << 10;
constexpr std::uint32_t LowReferenceBit = 1u << 14;
constexpr std::uint32_t HighReferenceBit = 1u << 15;
constexpr std::uint32_t SecondSensitivityBit = 1u << 20;
constexpr std::uint32_t AllCurves = (1u << SR7265::CurveBuffer::CurveCount) - 1;
constexpr unsigned NoiseIndex = 10;
constexpr float NoiseFactor = 1.253f;

// The curves whose words are signed measurements (not codes, markers or frequency words).
constexpr std::uint32_t ClippableCurves = 0x1FEF | 0xF0000;

bool NeedsSensitivity(unsigned bit)
{
    return bit <= 2 || bit == 10 || (bit >= 16 && bit <= 18);
}

std::vector<std::string> Split(const char* text)
{
    std::vector<std::string> items;
    std::string item;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ',') {
            items.push_back(item);
            item.clear();
        } else {
            item += *p;
        }
    }
    items.push_back(item);
    return items;
}

/// A query of the capture loop, given one more time-out to answer: until the next
/// request is written, a reply that comes after the time-out is still this query's, and
/// it is read here. One later than that is dropped by the session when the next query
/// goes out, so it never answers that query: no point is made of another reply.
std::string QueryAllowingLateReply(SR7265& owner, const std::string& command)
{
    ScpiBase::IoLock lock(owner);
    std::string reply = owner.Query(command);
    if (reply.empty())
        reply = owner.Read(false);
    return reply;
}

} // namespace

// ---- CurveBuffer: tables and list ----

SR7265::CurveBuffer::CurveBuffer(SR7265* owner)
    : owner(owner), curveDivisors(CurveDivisors, CurveDivisors + CurveCount),
      needsSensitivity(CurveCount, false), sensitivityCurves(2)
{
    for (unsigned bit = 0; bit < unsigned(CurveCount); ++bit)
        needsSensitivity[bit] = NeedsSensitivity(bit);
}

void SR7265::CurveBuffer::DefineCurves(int mask)
{
    {
        MutexLock lock(tablesLock);
        curveMask.store(mask);
        curveDivisors.assign(CurveDivisors, CurveDivisors + CurveCount);
        for (unsigned bit = 0; bit < unsigned(CurveCount); ++bit)
            needsSensitivity[bit] = NeedsSensitivity(bit);
        static const std::vector<std::string> names = Split(CurveNames);
        static const std::vector<std::string> units = Split(CurveUnits);
        curveList.clear();
        liveCurveList.clear();
        for (unsigned bit = 0; bit < unsigned(CurveCount); ++bit) {
            const std::uint32_t b = static_cast<std::uint32_t>(mask) & (1u << bit);
            if (b & ListedMask)
                curveList.push_back({names[bit], units[bit]});
            if (b & LiveMask)
                liveCurveList.push_back({names[bit], units[bit]});
        }
    }
    owner->Send(Command("CBD", static_cast<unsigned>(mask)));
}

std::vector<SR7265::CurveInfo> SR7265::CurveBuffer::CurveList()
{
    MutexLock lock(tablesLock);
    return curveList;
}

std::vector<SR7265::CurveInfo> SR7265::CurveBuffer::LiveCurveList()
{
    MutexLock lock(tablesLock);
    return liveCurveList;
}

std::string SR7265::CurveBuffer::LiveOnlyCurves() const
{
    static const std::vector<std::string> names = Split(CurveNames);
    std::vector<std::string> curves;
    for (unsigned bit = 0; bit < unsigned(CurveCount); ++bit)
        if (Mask() & LiveOnlyMask & (1u << bit))
            curves.push_back(names[bit]);
    std::string text;
    for (std::size_t i = 0; i < curves.size(); ++i)
        text += (i == 0 ? "" : i + 1 == curves.size() ? " and " : ", ") + curves[i];
    return text;
}

int SR7265::CurveBuffer::GetBoundedCurveLength()
{
    return std::clamp(GetCurveLength(), 0, MaxCurveLength);
}

bool SR7265::CurveBuffer::ReadCurveStatus(CurveStatus& status)
{
    return SR7265Replies::CurveStatus(QueryAllowingLateReply(*owner, "M"), status);
}

// ---- CurveBuffer: the live point ----

std::vector<float> SR7265::CurveBuffer::ReadPoint()
{
    // The point and its noise reading are one step; their events come after it.
    ScpiBase::IoLock lock(*owner);
    const std::uint32_t mask = Mask() & AllCurves;
    const std::string reply = QueryAllowingLateReply(*owner, "?");
    std::vector<float> values = SR7265Replies::PointValues(reply);
    if (values.empty())
        return values; // no reply at all: no point to make up of zeros
    // A value without a number, or one a reply cut short lacks, is none.
    const bool cut = values.size() < std::size_t(PopCount(mask));
    if (cut || std::any_of(values.begin(), values.end(), [](float v) { return std::isnan(v); }))
        owner->ReportNoNumber("?", reply);
    if (mask == 0)
        return values;
    // One value per stored curve, so that the positions below hold for any reply; a value
    // the reply lacks is none.
    values.resize(std::size_t(PopCount(mask)), std::numeric_limits<float>::quiet_NaN());
    if (mask & NoiseBit) {
        const unsigned unanswered = owner->UnansweredReads();
        const float noise = owner->measurement.GetNoise(true);
        values[std::size_t(PopCount(mask & (NoiseBit - 1)))] =
            owner->UnansweredReads() == unanswered ? noise
                                                   : std::numeric_limits<float>::quiet_NaN();
    }
    MergeReferenceWords(values, mask);
    if (mask & SecondSensitivityBit)
        values.pop_back();
    if (mask & SensitivityBit)
        values.erase(values.begin() + PopCount(mask & (SensitivityBit - 1)));
    return values;
}

void SR7265::CurveBuffer::MergeReferenceWords(std::vector<float>& values, std::uint32_t mask)
{
    // The point holds the two raw words; the curve list, the dump and the records hold
    // one frequency in Hz, as MergeReferenceCurves makes it.
    if (!(mask & (LowReferenceBit | HighReferenceBit)))
        return;
    const std::size_t k = std::size_t(PopCount(mask & (LowReferenceBit - 1)));
    if (!(mask & LowReferenceBit)) {
        values.erase(values.begin() + std::ptrdiff_t(k)); // no frequency, and no list entry
        return;
    }
    values[k] /= CurveDivisors[14];
    if (mask & HighReferenceBit) {
        values[k] += values[k + 1] / CurveDivisors[15];
        values.erase(values.begin() + std::ptrdiff_t(k + 1));
    }
}

// ---- CurveBuffer: dumps ----

std::vector<float> SR7265::CurveBuffer::DumpCurveAscii(unsigned index)
{
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    const int length = GetBoundedCurveLength();
    // The length query's target may have let the driver go.
    return *life ? DumpCurveAscii(index, length) : std::vector<float>();
}

std::vector<float> SR7265::CurveBuffer::DumpCurveAscii(unsigned index, int n)
{
    std::vector<float> curve;
    curve.reserve(std::size_t(n));
    // The scaling too: the dump's events are raised after it.
    ScpiBase::IoLock lock(*owner);
    owner->Send(Command("DC.", index));
    while (int(curve.size()) < n) {
        const std::string reply = owner->Read(false);
        if (reply.empty())
            break; // timed out: the dump is short, and every further read would wait too
        // A reader that falls behind may get several lines in one reply.
        SR7265Replies::AppendDumpLines(reply, std::size_t(n), curve);
    }
    if (index == 14 || index == 15)
        ScaleCurve(curve, index);
    if (index == NoiseIndex)
        for (float& v : curve)
            v *= NoiseFactor;
    return curve;
}

std::vector<std::int16_t> SR7265::CurveBuffer::DumpCurveBinary(int index)
{
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    const int length = GetBoundedCurveLength();
    return *life ? DumpCurveBinary(index, length) : std::vector<std::int16_t>();
}

std::vector<std::int16_t> SR7265::CurveBuffer::DumpCurveBinary(int index, int n)
{
    if (n <= 0)
        return std::vector<std::int16_t>(); // no points: no dump to ask for, nor to read
    std::string reply;
    {
        ScpiBase::IoLock lock(*owner);
        owner->Send(Command("DCB", static_cast<unsigned>(index)));
        // Two bytes a point, read to their count: a word may hold any byte, a line feed or
        // a carriage return too, and a serial line has no END to end the reply.
        reply = owner->ReadCount(2 * std::size_t(n));
    }
    return SR7265Replies::DumpWords(reply, std::size_t(n));
}

std::vector<float> SR7265::CurveBuffer::DumpCurveBinaryScaled(unsigned index)
{
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    const int length = GetBoundedCurveLength();
    return *life ? DumpCurveBinaryScaled(index, length) : std::vector<float>();
}

std::vector<float> SR7265::CurveBuffer::DumpCurveBinaryScaled(unsigned index, int length)
{
    // The scaling too: the dump's events are raised after it.
    ScpiBase::IoLock lock(*owner);
    const std::vector<std::int16_t> words = DumpCurveBinary(int(index), length);
    std::vector<float> curve(words.size());
    // The reference-frequency words are unsigned: the high word counts 65.536 Hz.
    const bool unsignedWords = index == 14 || index == 15;
    for (std::size_t k = 0; k < words.size(); ++k)
        curve[k] = unsignedWords ? float(static_cast<std::uint16_t>(words[k])) : float(words[k]);
    ScaleCurve(curve, index);
    if (index == NoiseIndex)
        for (float& v : curve)
            v *= NoiseFactor;
    return curve;
}

void SR7265::CurveBuffer::ScaleCurve(std::vector<float>& curve, unsigned index) const
{
    if (index >= unsigned(CurveCount))
        return;
    const float divisor = curveDivisors[index];
    for (float& v : curve)
        v /= divisor;
    if (!needsSensitivity[index])
        return;
    const std::vector<float>& sensitivity = sensitivityCurves[index <= 15 ? 0 : 1];
    for (std::size_t k = 0; k < curve.size(); ++k)
        curve[k] = k < sensitivity.size() ? curve[k] * sensitivity[k]
                                          : std::numeric_limits<float>::quiet_NaN();
}

void SR7265::CurveBuffer::DecodeSensitivityCurves()
{
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    const int length =
        Mask() & (SensitivityBit | SecondSensitivityBit) ? GetBoundedCurveLength() : 0;
    if (*life)
        DecodeSensitivityCurves(length);
}

void SR7265::CurveBuffer::DecodeSensitivityCurves(int length)
{
    const std::uint32_t mask = Mask();
    const std::pair<std::uint32_t, int> channels[] = {{SensitivityBit, 4},
                                                      {SecondSensitivityBit, 20}};
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    for (std::size_t ch = 0; ch < 2 && *life; ++ch) {
        // One channel a step: the dump's events come once its curve is kept.
        ScpiBase::IoLock lock(*owner);
        std::vector<float>& curve = sensitivityCurves[ch];
        curve.clear(); // never another capture's sensitivity
        if (!(mask & channels[ch].first))
            continue;
        for (std::int16_t code : DumpCurveBinary(channels[ch].second, length))
            curve.push_back(InputCommands::SensitivityValue(code));
        SayIfShort(unsigned(channels[ch].second), curve.size(), length);
    }
}

void SR7265::CurveBuffer::SayIfShort(unsigned bit, std::size_t received, int expected)
{
    if (expected < 0 || received >= std::size_t(expected))
        return;
    const std::string text = "Curve " + std::to_string(bit) + ": " + std::to_string(received) +
                             " of " + std::to_string(expected) + " points received";
    {
        MutexLock lock(tablesLock);
        shortCurves += (shortCurves.empty() ? "" : "; ") + text;
    }
    owner->RaiseLog(text);
}

std::string SR7265::CurveBuffer::ShortCurves()
{
    MutexLock lock(tablesLock);
    return shortCurves;
}

std::vector<std::vector<float>> SR7265::CurveBuffer::DumpCurvesAscii()
{
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    const int length = GetBoundedCurveLength();
    return *life ? DumpCurves(false, length) : std::vector<std::vector<float>>();
}

std::vector<std::vector<float>> SR7265::CurveBuffer::DumpCurvesBinary()
{
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    const int length = GetBoundedCurveLength();
    return *life ? DumpCurves(true, length) : std::vector<std::vector<float>>();
}

std::vector<std::vector<float>> SR7265::CurveBuffer::DumpCapture(bool binary)
{
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    const int length = GetBoundedCurveLength();
    return *life ? DumpCapture(binary, length) : std::vector<std::vector<float>>();
}

std::vector<std::vector<float>> SR7265::CurveBuffer::DumpCapture(bool binary, int length)
{
    length = std::clamp(length, 0, MaxCurveLength);
    {
        MutexLock lock(tablesLock);
        shortCurves.clear();
    }
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    DecodeSensitivityCurves(length);
    return *life ? DumpCurves(binary, length) : std::vector<std::vector<float>>();
}

std::size_t SR7265::CurveBuffer::ClippedPoints(unsigned index,
                                               const std::vector<float>& curve) const
{
    if (index >= unsigned(CurveCount) || !(ClippableCurves & (1u << index)))
        return 0;
    const std::vector<float>& sensitivity = sensitivityCurves[index <= 15 ? 0 : 1];
    std::size_t clipped = 0;
    for (std::size_t k = 0; k < curve.size(); ++k) {
        double word = double(curve[k]) * double(curveDivisors[index]);
        if (index == NoiseIndex)
            word /= NoiseFactor;
        if (needsSensitivity[index]) {
            if (k >= sensitivity.size() || sensitivity[k] == 0.0f)
                continue;
            word /= double(sensitivity[k]);
        }
        if (!std::isfinite(word))
            continue;
        const double rounded = std::round(word);
        if (rounded >= double(std::numeric_limits<std::int16_t>::max()) ||
            rounded <= double(std::numeric_limits<std::int16_t>::min()))
            ++clipped;
    }
    return clipped;
}

std::vector<std::vector<float>> SR7265::CurveBuffer::DumpCurves(bool binary, int expected)
{
    const std::uint32_t dumped = Mask() & DumpedMask;
    const int total = PopCount(dumped) + 1;
    static const std::vector<std::string> names = Split(CurveNames);
    std::vector<std::vector<float>> curves;
    std::string clipped;
    int done = 0;
    // One curve a step, as the lock is held: its events (a time-out, the log of a short
    // curve) come after it, and a target that lets the driver go ends the dump.
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    for (unsigned bit = 0; bit < unsigned(CurveCount); ++bit) {
        if (!(dumped & (1u << bit)))
            continue;
        if (!*life)
            return curves;
        ScpiBase::IoLock lock(*owner);
        curves.push_back(binary ? DumpCurveBinaryScaled(bit, expected)
                                : DumpCurveAscii(bit, expected));
        SayIfShort(bit, curves.back().size(), expected);
        const std::size_t atLimit = ClippedPoints(bit, curves.back());
        if (atLimit > 0)
            clipped += (clipped.empty() ? "" : ", ") + names[bit] + " (" + std::to_string(atLimit) +
                       " of " + std::to_string(curves.back().size()) + " points)";
        ++done;
        owner->RaiseProgress(done * 100 / total);
    }
    if (!*life)
        return curves;
    ScpiBase::IoLock lock(*owner);
    // Once per dump: a clipped value is the limit of the word, not the signal.
    if (!clipped.empty())
        owner->RaiseLog("Curves clipped at the limit of the instrument's 16-bit word: " + clipped);
    MergeReferenceCurves(curves);
    return curves;
}

void SR7265::CurveBuffer::MergeReferenceCurves(std::vector<std::vector<float>>& curves) const
{
    const std::uint32_t mask = Mask() & DumpedMask;
    const std::size_t k = std::size_t(PopCount(mask & (LowReferenceBit - 1)));
    if (!(mask & HighReferenceBit) || k + (mask & LowReferenceBit ? 1 : 0) >= curves.size())
        return;
    if (!(mask & LowReferenceBit)) {
        // The high word alone is no frequency, and has no entry in the curve list.
        curves.erase(curves.begin() + std::ptrdiff_t(k));
        return;
    }
    std::vector<float>& low = curves[k];
    const std::vector<float>& high = curves[k + 1];
    // A point without both words has no frequency.
    low.resize(std::min(low.size(), high.size()));
    for (std::size_t i = 0; i < low.size(); ++i)
        low[i] += high[i];
    curves.erase(curves.begin() + std::ptrdiff_t(k + 1));
}

std::vector<float> SR7265::CurveBuffer::PointOfCurves(const std::vector<std::vector<float>>& curves,
                                                      std::size_t k) const
{
    const std::uint32_t mask = Mask() & AllCurves;
    std::vector<float> values;
    std::size_t next = 0; // the dumped curve of the next dumped bit
    for (unsigned bit = 0; bit < unsigned(CurveCount); ++bit) {
        const std::uint32_t b = 1u << bit;
        if (!(mask & b) || b == SensitivityBit || b == SecondSensitivityBit)
            continue;
        if (b == HighReferenceBit)
            continue; // merged into the low word's curve, or, alone, removed by the merge
        const bool dumped = (DumpedMask & b) != 0;
        const std::vector<float>* curve = dumped && next < curves.size() ? &curves[next] : nullptr;
        if (dumped)
            ++next;
        values.push_back(curve && k < curve->size() ? (*curve)[k]
                                                    : std::numeric_limits<float>::quiet_NaN());
    }
    return values;
}

// ---- the capture job ----

void SR7265::CaptureJob()
{
    RaiseStatus("Capturing data...");
    RaiseProgress(0);
    const bool continuous = continuousCapture.load();
    const int total = curveBuffer.GetBoundedCurveLength();
    // Points stored since the start; in a continuous capture the instrument's count
    // restarts with every sweep of its ring, so the sweeps count whole buffers.
    const auto storedSoFar = [&](const CurveStatus& s) {
        const long long points = std::clamp(s.points, 0, CurveBuffer::MaxCurveLength);
        return continuous ? static_cast<long long>(std::max(s.sweeps, 0)) * total + points : points;
    };
    const auto captureActive = [this] { return captureThread->IsActive(); };
    // The share of the buffer filled: a continuous capture stays at 100 once it wraps.
    const auto percentOf = [&](long long n) {
        return total > 0 ? int(std::min<long long>(n, total) * 100 / total) : 0;
    };
    long long read = 0;
    CurveStatus status;
    bool failed = false;
    // Live points holding a value the amplifier gave no number for, said once when the
    // live reading ends: a long capture of them would fill the log a line a point.
    long long livePoints = 0, pointsWithNaN = 0, valuesNaN = 0;
    do {
        if (!curveBuffer.ReadCurveStatus(status)) {
            failed = true;
            break;
        }
        if (read < storedSoFar(status)) {
            ++read;
            const int index = int(std::min<long long>(read, std::numeric_limits<int>::max()));
            std::vector<float> values = curveBuffer.ReadPoint();
            if (values.empty() && curveBuffer.Mask() != 0) {
                RaiseLog("Point " + std::to_string(read) + ": no reply to \"?\"; not recorded");
                continue;
            }
            const auto nan =
                std::count_if(values.begin(), values.end(), [](float v) { return std::isnan(v); });
            ++livePoints;
            if (nan > 0) {
                ++pointsWithNaN;
                valuesNaN += nan;
            }
            graphOutput.Fire(SR7265GraphEvent(std::move(values), index, percentOf(read)));
        } else {
            Thread::Sleep(1);
        }
    } while (captureThread->IsActive() && status.acquisitionStatus != 0);
    std::string unnumbered;
    if (pointsWithNaN > 0) {
        TextStream text;
        text << pointsWithNaN << " of " << livePoints
             << " live points held a value the amplifier gave no number for: " << valuesNaN
             << (valuesNaN == 1 ? " value is" : " values are") << " recorded as NaN";
        unnumbered = text.str();
        RaiseLog(unnumbered);
    }
    // A dump's read that brings nothing may be the amplifier gone.
    const unsigned silentBeforeDump = SilentReads();
    const long long stored = storedSoFar(status);
    std::vector<std::vector<float>> curves;
    bool dumped = false;
    // Points stored faster than the live loop reads them are left when the acquisition
    // ends: the dump holds them, and they reach the graph before the finish is told. The
    // ring of a continuous capture holds no such order, so its dump is only recorded.
    if (!continuous && !failed && captureThread->IsActive() && read < stored) {
        curves = curveBuffer.DumpCapture(binaryTransfer.load());
        dumped = true;
        const long long readLive = read;
        while (read < stored && captureThread->IsActive()) {
            const std::size_t k = std::size_t(read);
            ++read;
            graphOutput.Fire(
                SR7265GraphEvent(curveBuffer.PointOfCurves(curves, k), int(read), percentOf(read)));
        }
        // A slow line: the records hold points the live reading never reached.
        TextStream text;
        text << livePoints << " of " << stored << " points were read live; the last "
             << read - readLive << " come from the curves read at the end";
        const std::string liveOnly = curveBuffer.LiveOnlyCurves();
        if (!liveOnly.empty())
            text << ", without " << liveOnly
                 << " (NaN in those points: the amplifier does not store them)";
        RaiseLog(text.str());
    }
    acquisitionFinishedOutput.Fire(Plexcast::NotifyEvent());
    if (failed) {
        if (!captureThread->IsActive())
            return;
        // An unreadable status is no end of the acquisition: nothing is dumped or
        // reported as captured.
        const std::string text = "Capture stopped: no valid reply to \"M\"";
        RaiseLog(text);
        RaiseStatus(text);
        // A lost connection, not only a lost reply, is reported as such.
        if (ReportLossIfGone(captureActive) || !captureThread->IsActive())
            return;
        // The amplifier may still be acquiring: it would refuse the next capture's set-up.
        Send("HC");
        return;
    }
    if (!continuous && status.points < total && !captureThread->IsActive()) {
        // Halted before the buffer filled: no dump, and no "ok".
        if (!unnumbered.empty())
            RaiseStatus(unnumbered);
        return;
    }
    RaiseStatus("Parsing curve buffers...");
    if (continuous)
        curves =
            curveBuffer.DumpCapture(binaryTransfer.load(), int(std::min<long long>(stored, total)));
    else if (!dumped)
        curves = curveBuffer.DumpCapture(binaryTransfer.load());
    // A curve the dump brought short is no whole record: said in place of "ok".
    const std::string shortCurves = curveBuffer.ShortCurves();
    captureOutput.Fire(SR7265CaptureEvent(std::move(curves)));
    RaiseProgress(100);
    // The curves received are kept either way.
    if (SilentReads() != silentBeforeDump && ReportLossIfGone(captureActive))
        return;
    std::string said = shortCurves;
    if (!unnumbered.empty())
        said += (said.empty() ? "" : "; ") + unnumbered;
    RaiseStatus(said.empty() ? "ok" : said);
}

} // namespace Vyr
