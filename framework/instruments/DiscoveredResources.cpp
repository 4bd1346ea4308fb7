/*
 * Keeps one list of resources for the whole process. Each method after Instance holds the
 * non-recursive mutex for its whole body, so none of them may call another.
 */
#include "framework/instruments/DiscoveredResources.h"

#include <algorithm>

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

std::vector<ResourceRecord> DiscoveredResources::Merge(const std::vector<ResourceRecord>& found)
{
    Poco::FastMutex::ScopedLock l(lock);
    // The search also covers records this loop has just appended, so a duplicate within found is
    // added once.
    for (const ResourceRecord& r : found)
        if (std::find(records.begin(), records.end(), r) == records.end())
            records.push_back(r);
    // The copy is made before the lock is released.
    return records;
}

void DiscoveredResources::Clear()
{
    Poco::FastMutex::ScopedLock l(lock);
    records.clear();
}

} // namespace Vyr
