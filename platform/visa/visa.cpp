// The C entry points: the handle table, resource managers and find lists; instrument
// calls go to their Instrument.
#include "platform/visa/visa.h"

#include "platform/visa/Discovery.h"
#include "platform/visa/HislipSession.h"
#include "platform/visa/Instrument.h"
#include "platform/visa/SerialSession.h"
#include "platform/visa/SocketSession.h"
#include "platform/visa/UsbTmc.h"
#include "platform/visa/UsbTmcSearch.h"
#include "platform/visa/UsbTmcSession.h"
#include "platform/visa/Vxi11Session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Vyr::Visa {

namespace {

// Holds its children as handles, not pointers, so it does not keep them alive; the registry owns
// them. A handle left here after its object was closed is harmless, because looking it up yields
// nothing.
class ResourceManager : public Object
{
public:
    // Guards children, which viOpen, viFindRsrc and viClose may change from different threads.
    std::mutex mutex;
    std::vector<ViObject> children;
};

class FindList : public Object
{
public:
    // Guards next, so two threads stepping through one list get different names.
    std::mutex mutex;
    std::vector<std::string> names;
    // Starts at 1 because viFindRsrc has already handed out names[0].
    std::size_t next = 1;
};

/// Handles are never reused, so a stale handle stays invalid.
class Registry
{
public:
    // Assigns the next handle and stores the object under it in one locked step, so two threads
    // cannot get the same number. The first handle is 0x100.
    ViObject Add(const std::shared_ptr<Object>& object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ViObject handle = next_++;
        // The counter is 32 bits wide: after 0xFFFFFFFF it wraps to 0, which is VI_NULL and must
        // not name an object, so it moves on to 1.
        if (next_ == 0)
            next_ = 1;
        // Written before the object enters the map, so a thread that finds the object there also
        // sees its handle.
        object->handle = handle;
        objects_[handle] = object;
        return handle;
    }
    // Returns a shared reference: the object outlives a viClose on another thread for as long as
    // the caller holds it.
    std::shared_ptr<Object> Get(ViObject handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    // Finds and removes in one locked step, so when several threads take the same handle just one
    // gets the object and the others get null.
    std::shared_ptr<Object> Take(ViObject handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end())
            return nullptr;
        // Copied before the erase so that the last reference is not dropped inside the map. The
        // destructor then runs in the caller, after mutex_ is released, and may use the registry
        // itself.
        auto object = it->second;
        objects_.erase(it);
        return object;
    }

private:
    std::mutex mutex_;
    std::unordered_map<ViObject, std::shared_ptr<Object>> objects_;
    ViObject next_ = 0x100;
};

// The static is set up on the first call, which C++ makes thread-safe. As it is not destroyed,
// calls made during process exit still find a working table.
Registry& Objects()
{
    static Registry* registry = new Registry; // lives to the end of the process
    return *registry;
}

// Gives null both for an unknown handle and for an object of another type, so callers answer
// VI_ERROR_INV_OBJECT in either case, for example when a find list is passed to viRead.
template <typename T> std::shared_ptr<T> Lookup(ViObject handle)
{
    return std::dynamic_pointer_cast<T>(Objects().Get(handle));
}

// The caller's buffer must hold VI_FIND_BUFLEN (256) bytes. Longer names are cut: a 300-character
// name becomes 255 characters and the terminating zero. A null desc means the caller does not want
// the name.
void CopyName(const std::string& name, ViChar desc[])
{
    if (desc == nullptr)
        return;
    const std::size_t n = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, name.data(), n);
    desc[n] = '\0';
}

// Records a child so that closing the manager closes it too. Does nothing if the handle is no
// longer a manager.
void Adopt(ViSession manager, ViObject child)
{
    if (auto rm = Lookup<ResourceManager>(manager)) {
        std::lock_guard<std::mutex> lock(rm->mutex);
        rm->children.push_back(child);
    }
}

// The reverse of Adopt, used when an instrument is closed on its own; without it the manager's
// list would grow with each open and close.
void Disown(ViSession manager, ViObject child)
{
    if (auto rm = Lookup<ResourceManager>(manager)) {
        std::lock_guard<std::mutex> lock(rm->mutex);
        rm->children.erase(std::remove(rm->children.begin(), rm->children.end(), child),
                           rm->children.end());
    }
}

struct StatusText
{
    ViStatus status;
    const char* name;
    const char* text;
};

// Searched from the top by viStatusDesc; a code that is not listed gets the "Unknown status" text.
// A new status needs its row here to be described.
const StatusText kStatusTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS", "Operation completed successfully."},
    {VI_SUCCESS_EVENT_EN, "VI_SUCCESS_EVENT_EN", "The event was already enabled."},
    {VI_SUCCESS_EVENT_DIS, "VI_SUCCESS_EVENT_DIS", "The event was already disabled."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR", "The termination character was read."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT", "The requested number of bytes was read."},
    {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT", "The object reference is null."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS", "The status code is not known."},
    {VI_SUCCESS_NCHAIN, "VI_SUCCESS_NCHAIN", "Later handlers were not called."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR", "Unknown system error."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT", "The handle is not a valid object."},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR", "Invalid search expression."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND", "The resource is not present."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME", "Invalid resource name."},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE", "Invalid or unsupported access mode."},
    {VI_ERROR_TMO, "VI_ERROR_TMO", "Timeout expired before the operation completed."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR", "The attribute is not supported."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE", "The attribute value is not supported."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY", "The attribute is read-only."},
    {VI_ERROR_INV_EVENT, "VI_ERROR_INV_EVENT", "The event type is not valid here."},
    {VI_ERROR_INV_MECH, "VI_ERROR_INV_MECH", "Invalid mechanism."},
    {VI_ERROR_HNDLR_NINSTALLED, "VI_ERROR_HNDLR_NINSTALLED", "No handler is installed."},
    {VI_ERROR_INV_HNDLR_REF, "VI_ERROR_INV_HNDLR_REF", "The handler reference is invalid."},
    {VI_ERROR_ABORT, "VI_ERROR_ABORT", "The operation was aborted."},
    {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK", "Invalid mask."},
    {VI_ERROR_IO, "VI_ERROR_IO", "An I/O error occurred."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER", "The operation is not supported here."},
    {VI_ERROR_USER_BUF, "VI_ERROR_USER_BUF", "Invalid user buffer."},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY", "The resource is busy."},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER", "Invalid parameter."},
    {VI_ERROR_INV_PROT, "VI_ERROR_INV_PROT", "Invalid protocol."},
    {VI_ERROR_INV_MODE, "VI_ERROR_INV_MODE", "Invalid mode."},
    {VI_ERROR_NSUP_MECH, "VI_ERROR_NSUP_MECH", "The mechanism is not supported."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST", "The connection was lost."},
    {VI_ERROR_MACHINE_NAVAIL, "VI_ERROR_MACHINE_NAVAIL", "Remote VISA servers are not supported."},
};

} // namespace

ViObject RegisterObject(const std::shared_ptr<Object>& object)
{
    return Objects().Add(object);
}

// The reference returned by Take is dropped at once, so the object dies here unless a call
// elsewhere still holds it.
void UnregisterObject(ViObject handle)
{
    Objects().Take(handle);
}

} // namespace Vyr::Visa

using namespace Vyr::Visa;

extern "C" {

// Each call makes a separate manager with its own children, so closing one leaves the sessions of
// another open.
ViStatus viOpenDefaultRM(ViPSession vi)
{
    if (vi == nullptr)
        return VI_ERROR_INV_PARAMETER;
    *vi = RegisterObject(std::make_shared<ResourceManager>());
    return VI_SUCCESS;
}

ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                    ViChar desc[])
{
    // The outputs are cleared before any check, so they hold defined values on each error return.
    if (vi)
        *vi = VI_NULL;
    if (retCnt)
        *retCnt = 0;
    if (!Lookup<ResourceManager>(sesn))
        return VI_ERROR_INV_OBJECT;
    if (expr == nullptr)
        return VI_ERROR_INV_EXPR;
    std::vector<std::string> found;
    const ViStatus s = FindResources(expr, found);
    // Errors have the top bit set and are negative as ViStatus; success and warning codes are zero
    // or positive and go on.
    if (s < 0)
        return s;
    // Counts every match, including the one returned in desc. With three matches retCnt is 3,
    // viFindNext then succeeds twice, and its third call returns VI_ERROR_RSRC_NFOUND.
    if (retCnt)
        *retCnt = static_cast<ViUInt32>(found.size());
    // Needs at least one name, so FindResources has to report "no match" as an error. It must also
    // come before found is moved into the list below.
    CopyName(found.front(), desc);
    // Without vi the caller gets just the count and the first name, and no list is created that
    // would need closing.
    if (vi) {
        auto list = std::make_shared<FindList>();
        list->names = std::move(found);
        *vi = RegisterObject(list);
        Adopt(sesn, *vi);
    }
    return VI_SUCCESS;
}

ViStatus viFindNext(ViFindList vi, ViChar desc[])
{
    auto list = Lookup<FindList>(vi);
    if (!list)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> lock(list->mutex);
    // At the end next stays where it is, so further calls keep returning the same error.
    if (list->next >= list->names.size())
        return VI_ERROR_RSRC_NFOUND;
    // The position advances even when desc is null, which skips a name.
    CopyName(list->names[list->next++], desc);
    return VI_SUCCESS;
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                ViPSession vi)
{
    if (vi)
        *vi = VI_NULL;
    if (!Lookup<ResourceManager>(sesn))
        return VI_ERROR_INV_OBJECT;
    if (vi == nullptr)
        return VI_ERROR_INV_PARAMETER;
    if (name == nullptr)
        return VI_ERROR_INV_RSRC_NAME;
    // VI_LOAD_CONFIG (4) is the one bit let through: modes 0 and 4 pass, while VI_EXCLUSIVE_LOCK
    // (1), or 5, leaves a bit set and is refused.
    if ((mode & ~static_cast<ViAccessMode>(VI_LOAD_CONFIG)) != 0)
        return VI_ERROR_INV_ACC_MODE; // no resource locking in this layer
    ResourceName parsed;
    ViStatus s = ParseResourceName(name, parsed);
    if (s < 0)
        return s;
    std::unique_ptr<Session> transport;
    // The open time-out is for locks in VISA; a LAN connection gets at least 2 s.
    const ViUInt32 connectMs = std::max<ViUInt32>(timeout, 2000);
    // One branch per transport; each leaves its result in s and, on success, the open session in
    // transport. Just the LAN branches use connectMs: a timeout of 0 becomes 2000 and 5000 stays
    // 5000.
    if (parsed.interfaceType == VI_INTF_ASRL) {
        s = ResolveSerialDevice(parsed);
        if (s >= 0)
            s = SerialSession::Open(parsed.devicePath, transport);
    } else if (parsed.interfaceType == VI_INTF_USB) {
        // Filled by the resolve step, and used to open the session only if that step succeeded.
        UsbTmcDevice device;
        s = ResolveUsbDevice(parsed, device);
        if (s >= 0)
            s = UsbTmcSession::Open(device, transport);
    } else if (parsed.lan == LanProtocol::Vxi11) {
        ResolveLanPorts(parsed);
        s = Vxi11Session::Open(parsed, connectMs, transport);
    } else if (parsed.lan == LanProtocol::Socket) {
        s = SocketSession::Open(parsed.host, parsed.port, connectMs, transport);
    } else {
        // Takes whatever the branches above did not, so a new protocol needs its own branch before
        // this one.
        s = HislipSession::Open(parsed.host, parsed.port, parsed.subAddress, connectMs, transport);
    }
    if (s < 0)
        return s;
    // The instrument takes ownership of the transport. It is also given the manager's handle,
    // since viClose asks Manager() whose list to remove it from.
    auto instrument = std::make_shared<Instrument>(std::move(transport), parsed, sesn);
    *vi = RegisterObject(instrument);
    Adopt(sesn, *vi);
    return VI_SUCCESS;
}

ViStatus viClose(ViObject vi)
{
    if (vi == VI_NULL)
        return VI_WARN_NULL_OBJECT;
    // Taking the handle out first makes new calls on it fail at once, and lets only one of several
    // concurrent viClose calls do the work.
    auto object = Objects().Take(vi);
    if (!object)
        return VI_ERROR_INV_OBJECT;
    if (auto instrument = std::dynamic_pointer_cast<Instrument>(object)) {
        // Closed explicitly, because a call on another thread may still hold a reference and put
        // off the destructor.
        instrument->Close();
        Disown(instrument->Manager(), vi);
    } else if (auto rm = std::dynamic_pointer_cast<ResourceManager>(object)) {
        // The list is swapped out under the lock and the children are closed after it is released,
        // so the manager's mutex is not held while an instrument shuts down.
        std::vector<ViObject> children;
        {
            std::lock_guard<std::mutex> lock(rm->mutex);
            children.swap(rm->children);
        }
        for (ViObject child : children) {
            // Null if the child was already closed; the cast of null is null too, so it is
            // skipped. Find lists need no more than this removal.
            auto c = Objects().Take(child);
            if (auto instrument = std::dynamic_pointer_cast<Instrument>(c))
                instrument->Close();
        }
    } else if (std::dynamic_pointer_cast<FindList>(object)) {
        // A find list belongs to its manager until closed.
    }
    return VI_SUCCESS;
}

// The handle is ignored, so a status can be described without a valid session, such as after a
// failed viOpen. A null desc still tells by the return value whether the code is known.
ViStatus viStatusDesc(ViObject, ViStatus status, ViChar desc[])
{
    for (const StatusText& t : kStatusTexts) {
        if (t.status == status) {
            if (desc)
                std::snprintf(desc, VI_FIND_BUFLEN, "%s: %s", t.name, t.text);
            return VI_SUCCESS;
        }
    }
    // The cast prints the bit pattern instead of a negative number: -1 gives 0xFFFFFFFF.
    if (desc)
        std::snprintf(desc, VI_FIND_BUFLEN, "Unknown status 0x%08X.",
                      static_cast<unsigned>(status));
    return VI_WARN_UNKNOWN_STATUS;
}

// Dispatches on the object's type. Instrument results pass through Report with the call's name;
// the other types are answered here directly.
ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue)
{
    auto object = Objects().Get(vi);
    if (!object)
        return VI_ERROR_INV_OBJECT;
    if (auto instrument = std::dynamic_pointer_cast<Instrument>(object))
        return instrument->Report(instrument->SetAttribute(attrName, attrValue), "viSetAttribute");
    if (std::dynamic_pointer_cast<ResourceManager>(object)) {
        // Attribute 1 has no VISA name; callers set it before a search. Accepted, no effect.
        return attrName == 1 ? VI_SUCCESS : VI_ERROR_NSUP_ATTR;
    }
    if (std::dynamic_pointer_cast<EventContext>(object))
        return VI_ERROR_ATTR_READONLY;
    return VI_ERROR_NSUP_ATTR;
}

// attrValue is untyped, so the caller must point it at a variable of the attribute's own type.
// Managers and find lists have no readable attributes and end at VI_ERROR_NSUP_ATTR.
ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue)
{
    auto object = Objects().Get(vi);
    if (!object)
        return VI_ERROR_INV_OBJECT;
    if (attrValue == nullptr)
        return VI_ERROR_USER_BUF;
    if (auto instrument = std::dynamic_pointer_cast<Instrument>(object))
        return instrument->Report(instrument->GetAttribute(attrName, attrValue), "viGetAttribute");
    if (auto event = std::dynamic_pointer_cast<EventContext>(object))
        return event->GetAttribute(attrName, attrValue);
    return VI_ERROR_NSUP_ATTR;
}

// Declares a local named instrument and may return from the calling function, so use it once per
// function and as a plain statement, not under an if without braces. The local reference keeps the
// instrument alive until the call ends, even if another thread closes the handle meanwhile.
#define VYR_INSTRUMENT(vi)                                                                         \
    auto instrument = Lookup<Instrument>(vi);                                                      \
    if (!instrument)                                                                               \
        return VI_ERROR_INV_OBJECT;

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
{
    // Cleared before the handle check, so a caller that looks only at the count sees 0 bytes on a
    // closed session.
    if (retCnt)
        *retCnt = 0;
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->Read(buf, cnt, retCnt), "viRead");
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
{
    if (retCnt)
        *retCnt = 0;
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->Write(buf, cnt, retCnt), "viWrite");
}

ViStatus viFlush(ViSession vi, ViUInt16 mask)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->Flush(mask), "viFlush");
}

// On an invalid handle status is left untouched, so check the return value before using it.
ViStatus viReadSTB(ViSession vi, ViPUInt16 status)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->ReadStb(status), "viReadSTB");
}

ViStatus viClear(ViSession vi)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->Clear(), "viClear");
}

ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->AssertTrigger(protocol), "viAssertTrigger");
}

ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->ControlRen(mode), "viGpibControlREN");
}

ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->InstallHandler(eventType, handler, userHandle),
                              "viInstallHandler");
}

// Takes the same event type, handler and userHandle as viInstallHandler, and leaves matching them
// to the instrument.
ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->UninstallHandler(eventType, handler, userHandle),
                              "viUninstallHandler");
}

// The filter argument is unnamed and ignored: whatever value is passed has no effect.
ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->EnableEvent(eventType, mechanism), "viEnableEvent");
}

ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism)
{
    VYR_INSTRUMENT(vi)
    return instrument->Report(instrument->DisableEvent(eventType, mechanism), "viDisableEvent");
}

} // extern "C"
