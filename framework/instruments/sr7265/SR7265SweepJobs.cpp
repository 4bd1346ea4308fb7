// The sweep monitors of the support thread: progress from the oscillator's frequency or
// amplitude while the instrument sweeps, then completion with the sweep law. A seek is
// judged by the lock the amplifier reports at its end: it sets its virtual reference's
// lock when the search meets a reference, wherever in the range, the stop included. A
// seek that found none says so instead, as one whose law or lock could not be read.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/core/TextNumber.h"
#include "framework/instruments/sr7265/SR7265Threads.h"

#include <cmath>

namespace Vyr {

namespace {

constexpr int SweepCheckPeriodMs = 100;
constexpr int SeekLaw = 2;
// Far outside any progress bar, well inside int.
constexpr float PercentBound = 1e9f;

} // namespace

int SR7265::SweepPercent(float value, float start, float stop)
{
    const float span = stop - start;
    if (span == 0.0f)
        return 0;
    const float percent = (value - start) / span * 100.0f;
    if (!std::isfinite(percent))
        return 0;
    return static_cast<int>(std::fmax(-PercentBound, std::fmin(PercentBound, percent)));
}

std::string SR7265::SeekMiss(float start, float stop, bool rangeRead)
{
    // Where the oscillator ended tells nothing: a reference at the stop frequency, or a
    // step below it, ends the search there too.
    int locked = 0;
    if (!TryQueryInt("VRLOCK", locked))
        return "The seek's end could not be read (no valid reply to \"VRLOCK\"): no virtual "
               "reference is locked";
    if (locked != 0)
        return std::string();
    if (!rangeRead)
        return "No reference found (the seek's range could not be read)";
    TextStream text;
    text << "No reference found between " << start << " and " << stop << " Hz";
    return text.str();
}

void SR7265::FrequencySweepJob()
{
    SweepJob(true);
}

void SR7265::AmplitudeSweepJob()
{
    SweepJob(false);
}

void SR7265::SweepJob(bool frequency)
{
    RaiseStatus("Sweeping...");
    RaiseProgress(0);
    const unsigned beforeRange = UnansweredReads();
    const float start =
        frequency ? oscillator.GetFrequencySweepStart() : oscillator.GetAmplitudeSweepStart();
    const float stop =
        frequency ? oscillator.GetFrequencySweepStop() : oscillator.GetAmplitudeSweepStop();
    const bool rangeRead = UnansweredReads() == beforeRange;
    while (supportThread->IsActive()) {
        int sweeping = 0;
        if (!TryQueryInt("SWEEP", sweeping)) {
            if (!supportThread->IsActive())
                return;
            // No reply is no end of the sweep: nothing is reported as complete.
            const std::string text = "Sweep monitor stopped: no valid reply to \"SWEEP\"";
            RaiseLog(text);
            RaiseStatus(text);
            // The window polls no status while a sweep runs: an amplifier gone is said here.
            ReportLossIfGone([this] { return supportThread->IsActive(); });
            return;
        }
        if (sweeping == 0)
            break;
        const float value =
            frequency ? oscillator.GetOscillatorFrequency() : oscillator.GetOscillatorAmplitude();
        RaiseProgress(SweepPercent(value, start, stop));
        Thread::Sleep(SweepCheckPeriodMs);
        // A sweep may run for long: the application's work does not wait for its end.
        supportThread->ServeApplicationJob();
    }
    if (!supportThread->IsActive())
        return;
    const unsigned beforeStep = UnansweredReads();
    const SweepStepSetting step = oscillator.GetFrequencySweepStep();
    const bool stepRead = UnansweredReads() == beforeStep;
    const bool seek = frequency && step.law == SeekLaw;
    // A law that could not be read tells no seek's end: nothing is locked.
    std::string miss;
    if (frequency && !stepRead)
        miss = "The sweep's law could not be read (no valid reply to \"FSTEP.\"): no "
               "virtual reference is locked";
    else if (seek)
        miss = SeekMiss(start, stop, rangeRead);
    sweepCompleteOutput.Fire(ProcessCompletionEvent(step.law));
    if (seek && miss.empty()) {
        RaiseLog("Virtual reference enabled.");
        virtualReferenceOutput.Fire(Plexcast::NotifyEvent());
    } else if (!miss.empty()) {
        RaiseLog(miss + ".");
    }
    RaiseProgress(100);
    RaiseStatus(miss.empty() ? "ok" : miss);
}

} // namespace Vyr
