#include "framework/instruments/DiscoveredResources.h"

namespace Vyr {

DiscoveredResources& DiscoveredResources::Instance()
{
    // Made once, thread-safe; lives until the process ends.
    static DiscoveredResources* cache = new DiscoveredResources();
    return *cache;
}

bool DiscoveredResources::IsEmpty()
{
    Poco::FastMutex::ScopedLock l(lock);
    return records.empty();
}

std::size_t DiscoveredResources::Count()
{
    Poco::FastMutex::ScopedLock l(lock);
    return records.size();
}

std::vector<ResourceRecord> DiscoveredResources::Copy()
{
    Poco::FastMutex::ScopedLock l(lock);
    return records;
}

void DiscoveredResources::Assign(const std::vector<ResourceRecord>& newRecords)
{
    Poco::FastMutex::ScopedLock l(lock);
    records = newRecords;
}

void DiscoveredResources::Clear()
{
    Poco::FastMutex::ScopedLock l(lock);
    records.clear();
}

} // namespace Vyr
