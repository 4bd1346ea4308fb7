// Internal-oscillator and sweep-setting commands; the sweep command also drives the
// support thread's sweep jobs.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/core/TextNumber.h"

namespace Vyr {

void SR7265::OscillatorCommands::SetOscillatorAmplitude(float volts)
{
    // The dotted mnemonic is the floating-point form. The getter queries the same mnemonic, so a
    // value is written and read back in the same unit; the sweep settings below follow the same
    // pattern.
    owner->Send(Command("OA.", volts));
}

float SR7265::OscillatorCommands::GetOscillatorAmplitude()
{
    return owner->QueryFloat("OA.");
}

void SR7265::OscillatorCommands::SetAmplitudeSweepStart(float volts)
{
    owner->Send(Command("ASTART.", volts));
}

float SR7265::OscillatorCommands::GetAmplitudeSweepStart()
{
    return owner->QueryFloat("ASTART.");
}

void SR7265::OscillatorCommands::SetAmplitudeSweepStop(float volts)
{
    owner->Send(Command("ASTOP.", volts));
}

float SR7265::OscillatorCommands::GetAmplitudeSweepStop()
{
    return owner->QueryFloat("ASTOP.");
}

void SR7265::OscillatorCommands::SetAmplitudeSweepStep(float volts)
{
    owner->Send(Command("ASTEP.", volts));
}

float SR7265::OscillatorCommands::GetAmplitudeSweepStep()
{
    return owner->QueryFloat("ASTEP.");
}

void SR7265::OscillatorCommands::SetOscillatorFrequency(float hertz)
{
    owner->Send(Command("OF.", hertz));
}

float SR7265::OscillatorCommands::GetOscillatorFrequency()
{
    return owner->QueryFloat("OF.");
}

void SR7265::OscillatorCommands::SetOscillatorSync(bool on)
{
    owner->Send(on ? "SYNCOSC 1" : "SYNCOSC 0");
}

bool SR7265::OscillatorCommands::GetOscillatorSync()
{
    return owner->QueryBool("SYNCOSC");
}

void SR7265::OscillatorCommands::SetFrequencySweepStart(float hertz)
{
    owner->Send(Command("FSTART.", hertz));
}

float SR7265::OscillatorCommands::GetFrequencySweepStart()
{
    return owner->QueryFloat("FSTART.");
}

void SR7265::OscillatorCommands::SetFrequencySweepStop(float hertz)
{
    owner->Send(Command("FSTOP.", hertz));
}

float SR7265::OscillatorCommands::GetFrequencySweepStop()
{
    return owner->QueryFloat("FSTOP.");
}

void SR7265::OscillatorCommands::SetFrequencySweepStep(SweepStepSetting setting)
{
    // Step and law travel in one command, so neither can be changed alone: a caller that alters
    // one has to pass the current value of the other.
    owner->Send(Command("FSTEP.", setting.step, setting.law));
}

SR7265::SweepStepSetting SR7265::OscillatorCommands::GetFrequencySweepStep()
{
    const StringList items = owner->QueryItems("FSTEP.", 2);
    SweepStepSetting setting;
    // Items come in the order SetFrequencySweepStep sends them, the step as a float and the law as
    // an integer.
    setting.step = ToFloat(items.At(0), 0.0f);
    setting.law = ToIntAutoBase(items.At(1), 0);
    return setting;
}

void SR7265::OscillatorCommands::SetSweepRate(float seconds)
{
    owner->Send(Command("SRATE.", seconds));
}

float SR7265::OscillatorCommands::GetSweepRate()
{
    return owner->QueryFloat("SRATE.");
}

// Starts or stops a sweep and keeps the support thread's monitor in step with it: the command goes
// out first, then the monitor for that kind is requested. Kinds 1 and 3 are followed by the
// frequency monitor, kind 2 by the amplitude monitor.
void SR7265::OscillatorCommands::SetSweep(int kind)
{
    // A monitor still running when "SWEEP 0" lands would read the stop as the sweep's
    // own end and report it complete: it is ended before the stop goes out.
    if (kind == 0)
        owner->CancelSupportJobs();
    // A target of the command's events may let the driver go: no monitor is asked then.
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    owner->Send(Command("SWEEP", kind));
    // The local shared pointer keeps the flag readable even when the driver is gone. Once it reads
    // false, neither owner nor another member may be touched, so this check has to stay directly
    // behind the send.
    if (!*life)
        return;
    switch (kind) {
    case 0:
        break;
    case 1:
    case 3:
        owner->SetFrequencySweepMonitor(true);
        break;
    case 2:
        owner->SetAmplitudeSweepMonitor(true);
        break;
    // Another kind has already been sent to the instrument by now; it just gets no monitor.
    default:
        break;
    }
}

int SR7265::OscillatorCommands::GetSweep()
{
    return owner->QueryInt("SWEEP");
}

void SR7265::OscillatorCommands::MonitorSweep(bool on)
{
    // Sends no sweep command, so it can follow a sweep that is already running. Switching off ends
    // in the support thread's CancelAll, the same call that stops the amplitude monitor, so it is
    // not limited to the frequency monitor.
    owner->SetFrequencySweepMonitor(on);
}

} // namespace Vyr
