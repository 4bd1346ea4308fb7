// The thread that performs each viRead of a session, one at a time, while the thread
// that asked for it waits in 1 ms steps and raises the session's read-wait output
// between them (so that whatever is bound to it keeps running during a VISA read).
#pragma once

#include "framework/core/SyncObjects.h"
#include "framework/core/Thread.h"
#include "platform/visa/visa.h"

#include <atomic>

namespace Vyr {

class VisaScpi;

class VisaIoThread : public BasicSSThread
{
public:
    /// Starts the thread; it then idles in its job wait. The owner stops it with Stop(true)
    /// before destroying it.
    explicit VisaIoThread(VisaScpi* owner);

    /// One viRead on the I/O thread; returns its status. Callers serialise their reads
    /// (the session's I/O lock): only one read is pending at a time.
    ViStatus Read(ViSession session, ViByte* buffer, ViUInt32 count, ViUInt32* received);

protected:
    void Initialize() override;
    void OnJob(int id) override;

private:
    VisaScpi* owner;
    Semaphore job{0, 0xFFFFFFFFu};
    ViStatus status = VI_SUCCESS;
    ViSession session = 0;
    ViByte* buffer = nullptr;
    ViUInt32 count = 0;
    ViUInt32* received = nullptr;
    std::atomic<bool> busy{false};
};

} // namespace Vyr
