/*
 * Relays the scan events of its own session and keeps the model registration in step with them:
 * models are dropped when a scan is requested and registered again when it ends.
 */
#include "framework/instruments/VisaInstrument.h"

namespace Vyr {

VisaInstrument::VisaInstrument()
{
    scpi.discoveryOutput.Connect(this, &VisaInstrument::OnResourceDiscovered);
    scpi.scanCompleteOutput.Connect(this, &VisaInstrument::OnScanComplete);
}

VisaInstrument::~VisaInstrument()
{
    // Cut first, because the scan thread runs until the destructor of scpi stops it and could
    // still raise events here.
    scpi.discoveryOutput.Disconnect();
    scpi.scanCompleteOutput.Disconnect();
}

void VisaInstrument::ClearDiscoveredResources()
{
    // A static call, so other sessions lose the cached resources too.
    VisaScpi::ClearDiscoveredResources();
}

bool VisaInstrument::Rescan(const std::string& expression)
{
    UnregisterModels();
    models.Clear();
    return scpi.Rescan(expression);
}

StringList VisaInstrument::GetResourceDescriptions()
{
    StringList list;
    for (const ResourceRecord& r : scpi.CopyResources())
        list.Append(r.Description());
    return list;
}

ResourceRecord* VisaInstrument::GetResource(std::size_t index)
{
    std::vector<ResourceRecord>* list = scpi.GetResources();
    return index < list->size() ? &(*list)[index] : nullptr;
}

void VisaInstrument::OnResourceDiscovered(const InstrumentDiscoveryEvent& event)
{
    discoveryOutput.Fire(event);
}

void VisaInstrument::OnScanComplete(const ProcessCompletionEvent& event)
{
    // Scans started in quick succession each end here: what an earlier end registered
    // goes first, so a kind never registers a model twice.
    UnregisterModels();
    models.Clear();
    // Comes before the raise, so that listeners find the models registered.
    RegisterModels();
    scanCompleteOutput.Fire(event);
}

} // namespace Vyr
