// The result event of a spectrum analyser's trace acquisition: the whole trace, every
// segment's values appended in frequency order, each as the instrument's trace reply gave
// it (in the analyser's current amplitude unit). A copy owns its own values.
//
// An acquisition that did not get every segment ends with an event whose status says why
// and whose trace is empty, so that no part of a trace is taken for the whole; the values
// of the segments it did get stay readable from the driver (AcquiredTrace).
#pragma once

#include "framework/core/Events.h"

#include <string>
#include <utility>
#include <vector>

namespace Vyr {

class TraceCompletionEvent : public Plexcast::Event
{
public:
    enum Status
    {
        Complete = 0,
        /// A segment's trace or the stop frequency after it could not be read (a trace
        /// reply holding items that are no number too), or a later segment's sweep could
        /// not be started.
        SegmentFailed = 1,
        /// CancelAcquisition ended it.
        Cancelled = 2,
        /// A sweep did not end within the sweep deadline.
        Expired = 3,
        /// The trace would have outgrown the values one acquisition may hold.
        TooLarge = 4,
        /// The connection to the analyser was lost during the acquisition.
        ConnectionLost = 5,
        /// The acquisition could not begin: its span did not read, or its first sweep
        /// could not be started (the session closed, an enable register unreadable).
        NotStarted = 6,
        /// The session was closed during the acquisition.
        Closed = 7
    };

    TraceCompletionEvent() = default;
    explicit TraceCompletionEvent(std::vector<double> values) : trace(std::move(values)) {}
    /// A failed acquisition: no values, the status and what went wrong.
    TraceCompletionEvent(Status status, std::string error) : status(status), error(std::move(error))
    {
    }

    bool IsComplete() const { return status == Complete; }

    std::vector<double> trace;
    Status status = Complete;
    std::string error;
};

} // namespace Vyr
