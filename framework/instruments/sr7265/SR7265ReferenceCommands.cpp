// Reference-channel and output-filter commands, and the time-constant table.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/instruments/sr7265/SR7265Threads.h"

#include <limits>

namespace Vyr {

namespace {

// Seconds of time constants 0..29: doubling up to 640 us, then 1-2-5 from 5 ms.
const double TimeConstantSeconds[SR7265::TimeConstantCount] = {
    10e-6, 20e-6, 40e-6, 80e-6, 160e-6, 320e-6, 640e-6, 5e-3, 10e-3, 20e-3,
    50e-3, 0.1,   0.2,   0.5,   1.0,    2.0,    5.0,    10.0, 20.0,  50.0,
    100.0, 200.0, 500.0, 1e3,   2e3,    5e3,    10e3,   20e3, 50e3,  100e3};

} // namespace

void SR7265::ReferenceCommands::SetReferenceMode(int mode)
{
    // Commands built from here on already carry the new mode's channel digit.
    owner->InterrogateWith(Command("REFMODE", mode), mode >= 0 && mode <= 2 ? mode : -1);
}

int SR7265::ReferenceCommands::GetReferenceMode()
{
    // Held across query and store: a change queued meanwhile is seen, and none completes.
    ScpiBase::IoLock io(*owner);
    int mode = 0;
    if (owner->TryQueryInt("REFMODE", mode) && mode >= 0 && mode <= 2)
        owner->StoreReadReferenceMode(mode);
    // The support thread asks the instrument as it is; others see the requested mode.
    const bool support = owner->referenceChanges.load() > 0 && owner->supportThread &&
                         owner->supportThread->IsCurrentThread();
    return support ? owner->instrumentMode.load() : owner->referenceMode.load();
}

void SR7265::ReferenceCommands::SetReferenceSource(int source)
{
    owner->Send(Command("IE", source));
}

int SR7265::ReferenceCommands::GetReferenceSource()
{
    return owner->QueryInt("IE");
}

float SR7265::ReferenceCommands::GetReferenceFrequency()
{
    return owner->QueryFloat("FRQ.");
}

void SR7265::ReferenceCommands::SendLock()
{
    owner->Send("LOCK");
}

void SR7265::ReferenceCommands::SetVirtualReference(bool on)
{
    owner->Send(Command("VRLOCK", on ? 1 : 0));
}

bool SR7265::ReferenceCommands::GetVirtualReference()
{
    return owner->QueryBool("VRLOCK");
}

void SR7265::ReferenceCommands::SetHarmonic(int channel, int harmonic)
{
    owner->Send(owner->ChannelIntCommand("REFN", channel, harmonic));
}

int SR7265::ReferenceCommands::GetHarmonic(int channel)
{
    // In dual reference the second channel runs at the external reference: channel 0's
    // harmonic is the one there is. The mnemonic may wait for a mode change, which needs the
    // I/O lock: a target of the mode query's events that let the driver go ends it here.
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    if (GetReferenceMode() == 2)
        channel = 0;
    if (!*life)
        return 0;
    return owner->QueryInt(owner->ChannelMnemonic("REFN", channel));
}

void SR7265::ReferenceCommands::AutoPhase(int channel)
{
    owner->Interrogate(owner->ChannelMnemonic("AQN", channel));
}

void SR7265::ReferenceCommands::SetReferencePhase(int channel, float degrees)
{
    owner->Send(owner->ChannelFloatCommand("REFP", channel, degrees));
}

float SR7265::ReferenceCommands::GetReferencePhase(int channel)
{
    return owner->QueryFloat(owner->FloatChannelMnemonic("REFP", channel, true));
}

void SR7265::FilterCommands::SetSynchronousFilter(bool on)
{
    owner->Send(Command("SYNC", on ? 1 : 0));
}

bool SR7265::FilterCommands::GetSynchronousFilter()
{
    return owner->QueryBool("SYNC");
}

void SR7265::FilterCommands::SetEx(int n)
{
    owner->Send(Command("EX", n));
}

int SR7265::FilterCommands::GetEx()
{
    return owner->QueryInt("EX");
}

void SR7265::FilterCommands::SetSlope(int channel, int slope)
{
    owner->Send(owner->ChannelIntCommand("SLOPE", channel, slope));
}

int SR7265::FilterCommands::GetSlope(int channel)
{
    return owner->QueryInt(owner->ChannelMnemonic("SLOPE", channel));
}

void SR7265::FilterCommands::SetTimeConstant(int channel, int index)
{
    owner->Send(owner->ChannelIntCommand("TC", channel, index));
}

int SR7265::FilterCommands::GetTimeConstant(int channel)
{
    const int index = owner->QueryInt(owner->ChannelMnemonic("TC", channel));
    return index >= 0 && index < TimeConstantCount ? index : 0;
}

float SR7265::FilterCommands::GetTimeConstantSeconds(int channel)
{
    return owner->QueryFloat(owner->FloatChannelMnemonic("TC", channel, true));
}

double SR7265::FilterCommands::TimeConstantValue(int index)
{
    if (index < 0 || index >= TimeConstantCount)
        return std::numeric_limits<double>::quiet_NaN();
    return TimeConstantSeconds[index];
}

} // namespace Vyr
