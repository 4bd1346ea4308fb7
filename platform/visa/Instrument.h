// The objects behind VISA handles, and one open instrument session: the attributes, the
// read and write rules of VISA (END, termination character, count, time-out) and the
// events, over a transport (Session.h).
//
// Service-request handlers run on a thread the session owns, one at a time. Exception
// handlers run on the thread of the operation that failed, before it returns: so a failed
// call's report comes in its place among what that thread does, a handler may call back
// into the session (no lock of it is held then), and a handler that throws leaves the
// call with its exception. No handler runs after viDisableEvent, viUninstallHandler or
// viClose has returned: each waits for the runs of what it ends (viUninstallHandler for
// its handler only), and a run that reaches a handler ended meanwhile skips it. Called
// from a handler of the session, these wait for none; nor does one wait for a handler
// that waits for its caller (HandlerRuns.h). viClose fails pending I/O, a handler's too,
// before it waits.
#pragma once

#include "platform/visa/Discovery.h"
#include "platform/visa/Session.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vyr::Visa {

/// Anything a VISA handle names. Objects live in the handle table (visa.cpp) as shared
/// pointers; a call holds its own reference, so closing never frees an object in use.
class Object
{
public:
    virtual ~Object() = default;
    ViObject handle = 0;
};

/// The context of one event, valid while its handlers run.
class EventContext : public Object
{
public:
    ViEventType type = 0;
    ViStatus status = VI_SUCCESS;
    std::string operation;
    ViStatus GetAttribute(ViAttr attr, void* value) const;
};

/// Registers an object under a new handle, which it returns; removes one again.
ViObject RegisterObject(const std::shared_ptr<Object>& object);
void UnregisterObject(ViObject handle);

class Instrument : public Object, public std::enable_shared_from_this<Instrument>
{
public:
    Instrument(std::unique_ptr<Session> transport, ResourceName name, ViSession manager);
    ~Instrument() override;

    ViSession Manager() const { return manager_; }

    ViStatus Read(ViByte* buffer, ViUInt32 count, ViUInt32* returned);
    ViStatus Write(const ViByte* buffer, ViUInt32 count, ViUInt32* returned);
    ViStatus Flush(ViUInt16 mask);
    ViStatus ReadStb(ViUInt16* status);
    ViStatus Clear();
    ViStatus AssertTrigger(ViUInt16 protocol);
    ViStatus ControlRen(ViUInt16 mode);
    ViStatus SetAttribute(ViAttr attr, ViAttrState value);
    ViStatus GetAttribute(ViAttr attr, void* value);

    ViStatus InstallHandler(ViEventType type, ViHndlr handler, ViAddr user);
    ViStatus UninstallHandler(ViEventType type, ViHndlr handler, ViAddr user);
    ViStatus EnableEvent(ViEventType type, ViUInt16 mechanism);
    ViStatus DisableEvent(ViEventType type, ViUInt16 mechanism);

    /// Passes `status` back, first running the VI_EVENT_EXCEPTION handlers for an error
    /// when enabled, on the calling thread. Called with none of the session's locks held.
    ViStatus Report(ViStatus status, const char* operation);

    /// Ends the session: no handler runs after it returns, pending I/O fails.
    void Close();

private:
    struct Handler
    {
        ViEventType type;
        ViHndlr function;
        ViAddr user;
        std::uint64_t number; // of its installation, what a run and a wait know it by
    };

    Deadline IoDeadline() const;
    /// Gives up the reply being read: what is buffered goes now, what still comes of it
    /// never answers a request written later. Under the read lock.
    void AbandonReply();
    /// With `line`, the read ends at a line feed whatever the termination settings.
    ViStatus ReadLocked(ViByte* buffer, ViUInt32 count, ViUInt32& returned, bool line = false);
    ViStatus WriteLocked(const ViByte* buffer, ViUInt32 count, ViUInt32& returned);
    /// IEEE 488.2 strings on serial ports (VI_PROT_4882_STRS): "*STB?", "*TRG", "*CLS".
    ViStatus WriteCommand(const char* command);
    /// Queues a service request for the event thread.
    void Post();
    void Dispatch();
    /// The handlers of the type, the newest first. Under the event lock.
    std::vector<Handler> ChainOf(ViEventType type) const;
    /// Runs the chain with the event's context, until a handler returns VI_SUCCESS_NCHAIN;
    /// a handler uninstalled, or its event disabled or the session closed, since the chain
    /// was taken is skipped. Called without the event lock.
    void RunChain(const std::vector<Handler>& chain, ViEventType type, ViStatus status,
                  const char* operation);
    /// Whether the handler may still run. Under the event lock.
    bool Runs(const Handler& handler) const;
    /// Waits for the handlers in the scope (HandlerRuns::WaitFor); `operation` names it.
    void WaitFor(ViEventType type, std::vector<std::uint64_t> handlers, const char* operation);

    std::unique_ptr<Session> transport_;
    const ResourceName name_;
    const ViSession manager_;

    std::mutex readMutex_; // rx_ and the read side of the transport
    std::mutex writeMutex_;
    RxBuffer rx_;

    std::atomic<ViUInt32> timeout_{2000};
    std::atomic<int> termChar_{'\n'};
    std::atomic<bool> termCharEnabled_{false};
    std::atomic<bool> sendEnd_{true};
    std::atomic<int> ioProtocol_{VI_PROT_NORMAL};
    std::atomic<ViUInt64> userData_{0};
    std::atomic<bool> closed_{false};
    std::atomic<bool> abandoned_{false};    // a reply was given up; no request since
    std::atomic<bool> dropBuffered_{false}; // the next read drops what rx_ holds

    mutable std::mutex eventMutex_; // everything below
    std::condition_variable eventChanged_;
    std::vector<Handler> handlers_;
    bool serviceRequestEnabled_ = false;
    bool exceptionEnabled_ = false;
    std::uint64_t installed_ = 0; // installations so far
    std::size_t queued_ = 0;      // service requests for the event thread
    bool stopping_ = false;
    std::thread dispatcher_;
    std::thread::id dispatcherId_;
};

} // namespace Vyr::Visa
