// Announces one newly discovered resource (a copy of its record).
#pragma once

#include "framework/core/Events.h"
#include "framework/instruments/ResourceRecord.h"

namespace Vyr {

class InstrumentDiscoveryEvent : public Plexcast::Event
{
public:
    explicit InstrumentDiscoveryEvent(const ResourceRecord& record = ResourceRecord())
        : record(record)
    {
    }
    ResourceRecord record;
};

} // namespace Vyr
