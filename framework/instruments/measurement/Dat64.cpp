#include "framework/instruments/measurement/Dat64.h"

#include "framework/core/Exception.h"
#include "framework/core/TextNumber.h"

#include <algorithm>
#include <cmath>

namespace Vyr {

namespace {

constexpr float Step = 0.5f;

} // namespace

void Dat64::SetAttenuation(float db)
{
    if (std::isnan(db))
        throw Exception("Attenuation refused: not a number");
    if (!IsOpen())
        return;
    float v = db;
    // An infinite request is limited as any other out of range (the remainder of an
    // infinity is not a number).
    if (std::isfinite(v)) {
        v += Step / 2.0f;
        v -= std::fmod(v, Step);
    }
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
    Configure();
    IoLock lock(*this);
    // Only an attenuation that was read is applied again: an empty or unreadable reply
    // (a time-out, an error text) would otherwise set the 0 dB minimum.
    const std::string reply = Query("POW:ATT?");
    bool ok = !reply.empty();
    const float present = static_cast<float>(ParseDouble(reply, &ok));
    if (!ok) {
        GetTrace().Log("Attenuator reset: \"" + reply + "\" is no attenuation; nothing set");
        return;
    }
    SetAttenuation(present);
}

} // namespace Vyr
