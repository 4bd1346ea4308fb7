// Curve-buffer commands: length, storage interval, clearing, taking data (which requests
// the capture job), halting, the event marker and the acquisition status.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/core/Bits.h"
#include "framework/core/TextNumber.h"

namespace Vyr {

void SR7265::CurveBuffer::SetCurveLength(int points)
{
    if (points < 0) {
        // Written unsigned, -1 would ask for 4294967295 points.
        owner->RaiseLog("Curve length " + std::to_string(points) + " refused: it is negative");
        return;
    }
    owner->Send(Command("LEN", static_cast<unsigned>(points)));
}

int SR7265::CurveBuffer::GetCurveLength()
{
    return owner->QueryInt("LEN");
}

void SR7265::CurveBuffer::ClearCurves()
{
    owner->Send("NC");
}

void SR7265::CurveBuffer::SetStorageInterval(int ms)
{
    owner->Send(Command("STR", ms));
}

int SR7265::CurveBuffer::GetStorageInterval()
{
    return owner->QueryInt("STR");
}

void SR7265::CurveBuffer::TakeData()
{
    // The command and the capture's request are one step; the command's events come after.
    ScpiBase::IoLock lock(*owner);
    owner->Send("TD");
    owner->continuousCapture.store(false);
    owner->SetCapturing(true);
}

void SR7265::CurveBuffer::TakeDataTriggered(bool on)
{
    ScpiBase::IoLock lock(*owner);
    owner->Send(Command("TDT", on ? 1 : 0));
    owner->continuousCapture.store(false);
    owner->SetCapturing(true);
}

void SR7265::CurveBuffer::TakeDataContinuous()
{
    ScpiBase::IoLock lock(*owner);
    owner->Send("TDC");
    owner->continuousCapture.store(true);
    owner->SetCapturing(true);
}

void SR7265::CurveBuffer::HaltCurves()
{
    // The cancel waits for the capture, which needs the I/O lock: the command's events
    // come first, and a target that let the driver go ends it here.
    const std::shared_ptr<std::atomic<bool>> life = owner->alive;
    owner->Send("HC");
    if (*life)
        owner->SetCapturing(false);
}

void SR7265::CurveBuffer::SetEventMarker(int n)
{
    owner->Send(Command("EVENT", n));
}

int SR7265::CurveBuffer::GetEventMarker()
{
    return owner->QueryInt("EVENT");
}

SR7265::CurveStatus SR7265::CurveBuffer::GetCurveStatus()
{
    const StringList items = owner->QueryItems("M", 4);
    CurveStatus status;
    status.acquisitionStatus = ToIntAutoBase(items.At(0), 0);
    status.sweeps = ToIntAutoBase(items.At(1), 0);
    status.statusByte = ToIntAutoBase(items.At(2), 0);
    status.points = ToIntAutoBase(items.At(3), 0);
    return status;
}

int SR7265::CurveBuffer::SensitivityColumn(bool secondChannel) const
{
    const auto mask = static_cast<std::uint32_t>(curveMask.load());
    return PopCount(mask & (secondChannel ? 0xFFFFFu : 0xFu));
}

} // namespace Vyr
