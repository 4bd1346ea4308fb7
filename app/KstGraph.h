#pragma once

#include "app/GraphSeries.h"
#include "app/KstDataset.h"
#include "framework/core/Events.h"

#include <string>
#include <vector>

/// A capture recorder: a record (KstDataset) fed through a series set. Each series'
/// append events are written into the open dirfile at once, so appending a point to the
/// set writes and flushes one sample per field, and appending whole curves writes each
/// field in one call. Errors are raised as status texts through statusOutput, which the
/// window connects to its activity log. GUI thread only.
class KstGraph : public KstDataset
{
public:
    KstGraph();
    ~KstGraph() override;

    /// Field names from the channels, fresh empty series connected to this recorder; the
    /// index series writes only when the index channel has a unit.
    void setChannels(const CaptureChannel& indexChannel,
                     const std::vector<CaptureChannel>& channels) override;
    /// The same with the default index channel {"Index", no unit}.
    void setChannels(const std::vector<CaptureChannel>& channels);

    /// Writes the appended samples into the open dirfile; ignored without one.
    void onGraphAppend(const GraphAppendEvent& event);

    /// Raises text through statusOutput when it has a target.
    void reportStatus(const std::string& text);

    GraphSeriesSet series;
    Plexcast::ThunkedEventHandler<Vyr::ProcessStatusEvent> statusOutput;
};
