// The thread that performs each viRead of a session, one at a time, while the thread
// that asked for it waits for the read's end and raises the session's read-wait output
// after each millisecond of waiting (so that whatever is bound to it keeps running during
// a VISA read). With nothing bound to that output there is nothing to run meanwhile, and
// the caller reads itself, without the hand-over.
//
// What the VISA library runs on this thread within a read (the exception handler of a
// failed one) belongs to the caller's read: the session relays its raises to the caller
// (RelayToCaller), who makes them before Read returns, in its own place; a handler that
// throws leaves the caller's Read with its exception. A handler that calls into the
// session while the caller holds its I/O lock works under that lock, lent to this thread
// for the read (ScpiBase::IoLoan): the caller raises no wait event meanwhile, and a read
// the handler makes runs here, on the handler's own thread.
#pragma once

#include "framework/core/SyncObjects.h"
#include "framework/core/Thread.h"
#include "framework/instruments/ScpiBase.h"
#include "platform/visa/visa.h"

#include <atomic>
#include <exception>
#include <functional>
#include <vector>

namespace Vyr {

class VisaScpi;

class VisaIoThread : public BasicSSThread
{
public:
    /// How long the caller waits between two read-wait events.
    static constexpr int WaitEventIntervalMs = 1;

    /// Starts the thread; it then idles in its job wait. The owner stops it with Stop(true)
    /// before destroying it.
    explicit VisaIoThread(VisaScpi* owner);

    /// One viRead; returns its status. Callers serialise their reads (the session's I/O
    /// lock): only one read is pending at a time.
    ViStatus Read(ViSession session, ViByte* buffer, ViUInt32 count, ViUInt32* received);

    /// Within a read this thread performs: keeps `raise` for the waiting caller, who runs it
    /// once the read has ended, before Read returns; true. Elsewhere false, nothing kept.
    bool RelayToCaller(std::function<void()> raise);

    /// Reads handed to the I/O thread so far (the others ran on their caller).
    unsigned long long HandedOver() const { return handedOver.load(); }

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
    /// The caller's I/O lock, lent for the pending read.
    ScpiBase::IoLoan* loan = nullptr;
    std::atomic<bool> busy{false};
    // Written by the I/O thread during a read, taken by the caller once busy is cleared.
    std::vector<std::function<void()>> relayed;
    std::exception_ptr thrown;
    /// Set by the I/O thread once busy is cleared: what the caller waits on.
    Event done{false, false};
    std::atomic<unsigned long long> handedOver{0};
};

} // namespace Vyr
