#include "framework/instruments/measurement/Dat64.h"

#include "framework/instruments/ScpiNumber.h"

#include <algorithm>
#include <cmath>

namespace Vyr {

namespace {

constexpr float Step = 0.5f;

} // namespace

void Dat64::SetAttenuation(float db)
{
    // Refused before the limits: an infinity is no request for 0 or 63 dB.
    RequireFinite(db, "Attenuation");
    if (!IsOpen())
        return;
    float v = db + Step / 2.0f;
    v -= std::fmod(v, Step);
    v = std::max(GetMinAttenuation(), v);
    v = std::min(GetMaxAttenuation(), v);
    SendNumber("POW:ATT ", static_cast<double>(v), StreamNumber);
}

float Dat64::GetAttenuation()
{
    return static_cast<float>(QueryNumber("POW:ATT?"));
}

void Dat64::Reset()
{
    // One step: its events, and the report of an attenuation not read, come once the lock
    // is released, last.
    IoLock lock(*this);
    Configure();
    const std::string reply = Query("POW:ATT?");
    bool read = !reply.empty();
    const double present = ParseScpiNumber(reply, &read);
    // Only an attenuation that was read is applied again: an empty or unreadable reply
    // (a time-out, an error text) would otherwise set the 0 dB minimum, and SCPI's
    // not-a-number or overload mark the 63 dB maximum.
    read = read && std::isfinite(present);
    if (read)
        SetAttenuation(static_cast<float>(present));
    else
        ReportNoValue("POW:ATT?", reply, "attenuation");
}

} // namespace Vyr
