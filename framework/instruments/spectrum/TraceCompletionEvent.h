// The result event of a spectrum analyser's trace acquisition: the whole trace, every
// segment's values appended in frequency order, each as the instrument's trace reply gave
// it (in the analyser's current amplitude unit). A copy owns its own values.
#pragma once

#include "framework/core/Events.h"

#include <utility>
#include <vector>

namespace Vyr {

class TraceCompletionEvent : public Plexcast::Event
{
public:
    TraceCompletionEvent() = default;
    explicit TraceCompletionEvent(std::vector<double> values) : trace(std::move(values)) {}

    std::vector<double> trace;
};

} // namespace Vyr
