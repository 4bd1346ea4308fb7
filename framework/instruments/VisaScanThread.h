// The thread that runs a session's resource discovery in the background: each StartScan
// leads to one run of the owner's Discover with the expression stored last before it.
#pragma once

#include "framework/core/SyncObjects.h"
#include "framework/core/Thread.h"

#include <mutex>
#include <string>

namespace Vyr {

class VisaScpi;

class VisaScanThread : public BasicSSThread
{
public:
    /// Sets the process-wide trace level to 5 and starts the thread idle.
    explicit VisaScanThread(VisaScpi* owner);

    /// Stores the expression (replacing an earlier one) and requests one scan.
    void StartScan(const std::string& expression);

protected:
    void Initialize() override;
    void OnJob(int id) override;

private:
    std::mutex expressionLock;
    std::string expression;
    VisaScpi* owner;
    Semaphore job{0, 0xFFFFFFFFu};
};

} // namespace Vyr
