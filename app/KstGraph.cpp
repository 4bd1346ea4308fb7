/*
 * Wires the append events of the series to a handler that passes their samples to putData under
 * the series' field name, and drops them while no dirfile is open. setChannels must run before
 * points are appended, since it sizes the series and makes the connections.
 */
#include "app/KstGraph.h"

KstGraph::KstGraph() : KstDataset(this) {}

KstGraph::~KstGraph() = default;

void KstGraph::setChannels(const CaptureChannel& indexChannel,
                           const std::vector<CaptureChannel>& channels)
{
    KstDataset::setChannels(indexChannel, channels);
    series.Resize(channels.size());
    for (size_t i = 0; i < series.series.size(); ++i) {
        series.series[i].appendOutput.Connect(this, &KstGraph::onGraphAppend);
        series.series[i].source = fieldNames[i].c_str();
    }
    series.index.source = indexFieldName.c_str();
    if (!indexChannel.unit.empty()) {
        series.index.appendOutput.Connect(this, &KstGraph::onGraphAppend);
    } else {
        // An earlier call with a unit may have left the index connected; its samples would still
        // be written.
        series.index.appendOutput.Disconnect();
    }
}

void KstGraph::setChannels(const std::vector<CaptureChannel>& channels)
{
    setChannels(defaultIndexChannel(), channels);
}

void KstGraph::onGraphAppend(const GraphAppendEvent& event)
{
    if (isOpen()) {
        putData(event.source, event.firstIndex, event.data, event.count);
    }
}

void KstGraph::reportStatus(const std::string& text)
{
    if (statusOutput.IsConnected()) {
        statusOutput.Fire(Vyr::ProcessStatusEvent(text));
    }
}
