// The discovery front end: owns a session object that is never opened and only scans the
// VISA buses, passes its events on (found instruments one by one, then the end of the
// scan, both on the GUI thread) and offers the list of discovered resources. The base of
// the instrument kinds, which hook their model tables into the end of each scan.
//
//     Vyr::VisaInstrument visa;   // on the GUI thread
//     visa.discoveryOutput.Connect(this, &Window::OnFound);
//     visa.scanCompleteOutput.Connect(this, &Window::OnScanDone);
//     visa.ClearDiscoveredResources();
//     visa.Rescan(settings.Expression());
//     // OnScanDone: visa.GetResourceDescriptions(); open a pick with
//     // driver.SelectResourceFrom(visa.scpi, index)
#pragma once

#include "framework/core/StringList.h"
#include "framework/instruments/VisaScpi.h"

#include <cstddef>
#include <string>

namespace Vyr {

class VisaInstrument
{
public:
    VisaInstrument();
    virtual ~VisaInstrument();
    VisaInstrument(const VisaInstrument&) = delete;
    VisaInstrument& operator=(const VisaInstrument&) = delete;

    /// Empties the process-wide cache, so that the next scan searches the buses again.
    virtual void ClearDiscoveredResources();
    /// A kind registers its model table and filters the scan's list to it.
    virtual void RegisterModels() {}
    virtual void UnregisterModels() {}

    /// Unregisters the models, then starts a scan (or replays the cache).
    bool Rescan(const std::string& expression);
    /// The description of every listed resource, in order.
    StringList GetResourceDescriptions();
    /// The index-th listed resource (not a copy), valid until the next Rescan; null when
    /// index is not below the number of resources.
    ResourceRecord* GetResource(std::size_t index);

    void OnResourceDiscovered(const InstrumentDiscoveryEvent& event);
    void OnScanComplete(const ProcessCompletionEvent& event);

    Plexcast::ThunkedEventHandler<InstrumentDiscoveryEvent> discoveryOutput;
    /// Delivered on the GUI thread before the raise returns.
    Plexcast::SynchronizedEventHandler<ProcessCompletionEvent> scanCompleteOutput;
    VisaScpi scpi;
    StringList models;
};

} // namespace Vyr
