// The two events of a curve-buffer capture: one live point, and every curve at the end.
#pragma once

#include "framework/core/Events.h"

#include <utility>
#include <vector>

namespace Vyr {

/// One point read live during a capture: its values in curve-bit order, the number of
/// points read so far (from 1) and that number as a percentage of the curve length.
class SR7265GraphEvent : public Plexcast::Event
{
public:
    SR7265GraphEvent() = default;
    SR7265GraphEvent(std::vector<float> values, int index, int percent)
        : values(std::move(values)), index(index), percent(percent)
    {
    }

    std::vector<float> values;
    int index = 0;
    int percent = 0;
};

/// Every dumped curve of a finished capture, scaled, one per listed curve.
class SR7265CaptureEvent : public Plexcast::Event
{
public:
    SR7265CaptureEvent() = default;
    explicit SR7265CaptureEvent(std::vector<std::vector<float>> curves) : curves(std::move(curves))
    {
    }

    std::vector<std::vector<float>> curves;
};

} // namespace Vyr
