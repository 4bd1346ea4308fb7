// The process-wide cache of discovered resources: filled by a scan, served by later
// rescans until it is cleared. Created on first use; every access takes its own lock
// (and no other lock is held under it).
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
    void Assign(const std::vector<ResourceRecord>& records);
    void Clear();

private:
    DiscoveredResources() = default;

    Poco::FastMutex lock;
    std::vector<ResourceRecord> records;
};

} // namespace Vyr
