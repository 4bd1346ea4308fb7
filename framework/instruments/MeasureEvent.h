// The result event of a single reading: one measured value. Raised by measurement drivers
// on their measure output; carries no unit or channel (the receiver knows what it asked for).
#pragma once

#include "framework/core/Events.h"

namespace Vyr {

class MeasureEvent : public Plexcast::Event
{
public:
    explicit MeasureEvent(double value = 0.0) : value(value) {}
    double value;
};

} // namespace Vyr
