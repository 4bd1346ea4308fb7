// The process-wide cache of discovered resources: filled by scans (each adds what it
// found, so scans that overlap lose nothing), served by later rescans until it is
// cleared. Created on first use; every access takes its own lock (and no other lock is
// held under it).
#pragma once

#include "framework/instruments/ResourceRecord.h"

#include <Poco/Mutex.h>
#include <vector>

namespace Vyr {

class DiscoveredResources
{
public:
    static DiscoveredResources& Instance();

    bool IsEmpty();
    std::size_t Count();
    std::vector<ResourceRecord> Copy();
    /// Appends the records not listed yet, in order; returns the whole list.
    std::vector<ResourceRecord> Merge(const std::vector<ResourceRecord>& found);
    void Clear();

private:
    DiscoveredResources() = default;

    Poco::FastMutex lock;
    std::vector<ResourceRecord> records;
};

} // namespace Vyr
