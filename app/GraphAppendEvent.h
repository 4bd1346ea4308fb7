#pragma once

#include "framework/core/Events.h"

#include <cstddef>

/// A block of samples appended to a GraphSeries, raised before the samples are stored.
/// data points into the appending call's storage and is valid only while the event is
/// delivered, so the event is only ever delivered directly.
class GraphAppendEvent : public Plexcast::Event
{
public:
    GraphAppendEvent(const char* source, size_t firstIndex, const float* data, size_t count)
        : source(source), firstIndex(firstIndex), data(data), count(count)
    {
    }

    const char* source; ///< GraphSeries::source of the appending series
    size_t firstIndex;  ///< samples the series held before, the position of data[0]
    const float* data;  ///< the new values, not owned
    size_t count;       ///< number of new values
};
