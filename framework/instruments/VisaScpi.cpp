/*
 * Drives one VISA session: a resource is picked from a list, opened, given its attributes and
 * event handlers, and used until Close removes the handlers and ends it. Reads go through the I/O
 * thread object, collect pieces until the reply ends or passes a limit, and finish as a reply
 * event or a failure event. VISA calls the static handlers with this object as the user value, and
 * they turn driver events into its outputs. The resource list and the text of the last failed open
 * are shared between threads under resourcesLock.
 */
#include "framework/instruments/VisaScpi.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/instruments/CommandShapes.h"
#include "framework/instruments/ScpiNumber.h"
#include "framework/instruments/VisaIoThread.h"
#include "framework/instruments/VisaScanThread.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace Vyr {

VisaScpi::VisaScpi() : readBuffer(ReadBufferSize, 0)
{
    ioThread = std::make_unique<VisaIoThread>(this);
    scanThread = std::make_unique<VisaScanThread>(this);
    ViSession rm = 0;
    if (viOpenDefaultRM(&rm) >= 0)
        defaultRM = rm;
}

VisaScpi::~VisaScpi()
{
    // Handlers hold `this`: they go with the session, before anything else is released.
    VisaScpi::Close();
    scanAbort = true;
    scanThread->Stop(true);
    ioThread->Stop(true);
    // Closing the resource manager also closes the sessions opened through it, so it waits until
    // both threads have stopped.
    if (defaultRM != 0)
        viClose(defaultRM);
    defaultRM = 0;
}

std::string VisaScpi::VisaErrorText(ViSession s, const std::string& resource, ViStatus status,
                                    const std::string& operation)
{
    // The cast keeps the 32-bit pattern of a negative status: VI_ERROR_TMO, -1073807339 as a
    // signed number, shows as the hexadecimal digits BFFF0015.
    return "Session 0x" + UIntToText(s, 16) + " to resource " + resource + " caused error 0x" +
           UIntToText(static_cast<std::uint32_t>(status), 16) + " in operation 0x" + operation;
}

// ---- attributes ---------------------------------------------------------------------

std::string VisaScpi::GetAttributeString(ViAttr attribute)
{
    char text[1024] = {};
    if (viGetAttribute(session, attribute, text) < 0)
        return std::string();
    text[sizeof text - 1] = '\0';
    return Trim(text);
}

std::int32_t VisaScpi::GetAttributeInt(ViAttr attribute)
{
    // Wide enough for any numeric attribute; 16-bit ones arrive zero-extended.
    ViUInt64 value = 0;
    // A failed call and an attribute that is really 0 give the caller the same result.
    if (viGetAttribute(session, attribute, &value) < 0)
        return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

bool VisaScpi::SetSendEnd(bool on)
{
    return viSetAttribute(session, VI_ATTR_SEND_END_EN, on ? VI_TRUE : VI_FALSE) >= 0;
}

bool VisaScpi::GetSendEnd()
{
    ViUInt64 value = 0;
    // A ViBoolean has 16 bits, so only the low half-word of the zeroed buffer is looked at.
    return viGetAttribute(session, VI_ATTR_SEND_END_EN, &value) >= 0 && (value & 0xFFFF) != 0;
}

ViStatus VisaScpi::SetTermCharEnabled(bool on)
{
    return viSetAttribute(session, VI_ATTR_TERMCHAR_EN, on ? VI_TRUE : VI_FALSE);
}

bool VisaScpi::IsTermCharEnabled()
{
    ViUInt64 value = 0;
    return viGetAttribute(session, VI_ATTR_TERMCHAR_EN, &value) >= 0 && (value & 0xFFFF) != 0;
}

void VisaScpi::SetTimeout(int ms)
{
    // The base is told even while no session is open; Open calls this method again with timeoutMs
    // once there is a session to set.
    ScpiBase::SetTimeout(ms);
    if (IsOpen())
        viSetAttribute(session, VI_ATTR_TMO_VALUE, static_cast<ViUInt32>(ms));
}

// ---- resources ----------------------------------------------------------------------

std::int32_t VisaScpi::SelectedInterfaceType()
{
    MutexLock l(resourcesLock);
    // Read once, so that the range test and the element access use the same index even if the
    // selection changes in between.
    const int index = resourceIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= resources.size())
        return InterfaceUnknown;
    return resources[static_cast<std::size_t>(index)].interfaceType;
}

ResourceRecord* VisaScpi::GetSelectedResource()
{
    MutexLock l(resourcesLock);
    const int index = resourceIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= resources.size())
        return nullptr;
    // The pointer outlives the lock: replacing or filtering the list invalidates it.
    // CopySelectedResource gives a record without that limit.
    return &resources[static_cast<std::size_t>(index)];
}

bool VisaScpi::CopySelectedResource(ResourceRecord& record)
{
    MutexLock l(resourcesLock);
    const int index = resourceIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= resources.size())
        return false;
    record = resources[static_cast<std::size_t>(index)];
    return true;
}

std::vector<ResourceRecord> VisaScpi::CopyResources()
{
    MutexLock l(resourcesLock);
    return resources;
}

void VisaScpi::SetResources(const std::vector<ResourceRecord>& records)
{
    MutexLock l(resourcesLock);
    resources = records;
}

// Keeps the records whose model contains one of the texts, ignoring case, and whose serial
// contains the given one, case included. The result speaks of the model alone: with model "E4440A"
// found but no fitting serial, the list ends up empty and the result is still true. An empty
// models list empties the resources and returns false.
bool VisaScpi::FilterResources(const StringList& models, const std::string& serial)
{
    MutexLock l(resourcesLock);
    bool result = false;
    std::vector<ResourceRecord> kept;
    for (const ResourceRecord& r : resources) {
        const std::string model = ToLower(r.model);
        const bool matched = std::any_of(models.begin(), models.end(), [&](const std::string& m) {
            return Contains(model, ToLower(m));
        });
        if (!matched)
            continue;
        result = true;
        if (serial.empty() || Contains(r.serial, serial))
            kept.push_back(r);
    }
    resources.swap(kept);
    return result;
}

bool VisaScpi::FilterResourcesByModel(const std::string& model, const std::string& serial)
{
    StringList models;
    models.Append(model);
    return FilterResources(models, serial);
}

bool VisaScpi::SelectResource(const ResourceRecord& record)
{
    // Copied first, because record may be an element of the very list that the filter replaces.
    const std::string model = record.model;
    const std::string serial = record.serial;
    return FilterResourcesByModel(model, serial);
}

bool VisaScpi::SelectResourceFrom(VisaScpi& source, int index)
{
    // Works on a copy, so the source may scan again meanwhile without moving the chosen record.
    const std::vector<ResourceRecord> list = source.CopyResources();
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        visaErrorOutput.Fire(ProcessStatusEvent("No resource at index " + std::to_string(index)));
        return false;
    }
    const ResourceRecord chosen = list[static_cast<std::size_t>(index)];
    SetResources(list);
    const bool result = SelectResource(chosen);
    int position = 0;
    {
        // Filtering shifts positions, so the index has to be found anew: picking index 2 of three
        // different models leaves a list of one, where the record is at 0. Two units with the same
        // model and serial text both stay, and the comparison of whole records tells them apart.
        MutexLock l(resourcesLock);
        const auto it = std::find(resources.begin(), resources.end(), chosen);
        position = it == resources.end() ? 0 : static_cast<int>(it - resources.begin());
    }
    SetResourceIndex(position);
    return result;
}

// ---- open and close -----------------------------------------------------------------

void VisaScpi::Open()
{
    if (IsOpen())
        return;
    // The record is copied out so that viOpen, which may block for as long as OpenTimeoutMs, runs
    // without holding resourcesLock.
    ResourceRecord rec;
    {
        MutexLock l(resourcesLock);
        const int index = resourceIndex;
        if (index < 0 || static_cast<std::size_t>(index) >= resources.size()) {
            trace.Log("Open: no resource selected");
            openFailure = "no resource is selected";
            return;
        }
        rec = resources[static_cast<std::size_t>(index)];
    }
    // A local handle: the member session keeps its value unless the open succeeds.
    ViSession s = 0;
    const ViStatus status = viOpen(defaultRM, rec.resourceName.c_str(), VI_NULL, OpenTimeoutMs, &s);
    {
        MutexLock l(resourcesLock);
        openFailure.clear();
        if (status < 0) {
            ViChar text[VI_FIND_BUFLEN] = {};
            // The resource manager describes the status, as a failed viOpen leaves no session to
            // ask.
            viStatusDesc(defaultRM, status, text);
            openFailure = rec.resourceName + ": " + text;
        }
    }
    if (status < 0)
        return;
    // Has to be set before ConfigureSerial, which applies the stored line settings to the member
    // and not to a parameter.
    session = s;
    const bool serial = rec.interfaceType == InterfaceAsrl;
    if (serial)
        ConfigureSerial(rec);
    // Raised before SetTimeout, which passes the value on to VISA only when IsOpen() is true.
    sessionOpen = true;
    ++openCount;
    SetTimeout(timeoutMs);
    viSetAttribute(session, VI_ATTR_TERMCHAR, '\n');
    // The termination character ends reads on serial resources only.
    SetTermCharEnabled(serial);
    // Enabled after the attributes, so an attribute that this kind of resource refuses raises no
    // exception event.
    EnableEvents();
    connectedOutput.Fire(Plexcast::NotifyEvent());
}

std::string VisaScpi::OpenFailure()
{
    MutexLock l(resourcesLock);
    return openFailure;
}

void VisaScpi::Close()
{
    // Raised before the handle goes, so listeners can still use an open session; it is raised too
    // when nothing is open.
    disconnectingOutput.Fire(Plexcast::NotifyEvent());
    if (!IsOpen())
        return;
    // Handlers carry this object's address and are taken out while the session they belong to
    // still exists.
    DisableEvents();
    viClose(session);
    sessionOpen = false;
    session = 0;
}

// ---- events -------------------------------------------------------------------------

void VisaScpi::StopCallbacks()
{
    // The session stays open; VISA stops calling first, then the listener is dropped.
    if (IsOpen())
        DisableEvents();
    serviceRequestOutput.Disconnect();
}

bool VisaScpi::EnableEvent(ViEventType type, ViHndlr handler)
{
    // VISA refuses to enable the handler mechanism for an event without an installed handler,
    // hence this order. A failed enable takes the handler out again, so a false result leaves
    // nothing installed.
    if (viInstallHandler(session, type, handler, this) < 0)
        return false;
    if (viEnableEvent(session, type, VI_HNDLR, VI_NULL) < 0) {
        viUninstallHandler(session, type, handler, this);
        return false;
    }
    return true;
}

void VisaScpi::EnableEvents()
{
    serviceRequestEventEnabled = EnableEvent(VI_EVENT_SERVICE_REQ, &VisaScpi::OnServiceRequest);
    if (SelectedInterfaceType() == InterfaceVxi)
        triggerEventEnabled = EnableEvent(VI_EVENT_TRIG, &VisaScpi::OnTrigger);
    // Enabled last, so that an interface without service requests or triggers does not report its
    // refusal as an exception.
    exceptionEventEnabled = EnableEvent(VI_EVENT_EXCEPTION, &VisaScpi::OnVisaException);
}

void VisaScpi::DisableEvent(std::atomic<bool>& flag, ViEventType type, ViHndlr handler)
{
    // The exchange lets one caller through per successful enable; a repeated or concurrent call
    // finds false and leaves VISA alone.
    if (!flag.exchange(false))
        return;
    viDisableEvent(session, type, VI_HNDLR);
    viUninstallHandler(session, type, handler, this);
}

void VisaScpi::DisableEvents()
{
    // Exceptions go first, so that an error while removing the other two is not reported through a
    // handler being dismantled.
    DisableEvent(exceptionEventEnabled, VI_EVENT_EXCEPTION, &VisaScpi::OnVisaException);
    DisableEvent(triggerEventEnabled, VI_EVENT_TRIG, &VisaScpi::OnTrigger);
    DisableEvent(serviceRequestEventEnabled, VI_EVENT_SERVICE_REQ, &VisaScpi::OnServiceRequest);
    // Covers the queue mechanism as well, which the handler-only calls above do not touch.
    viDisableEvent(session, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH);
}

ViStatus VisaScpi::OnServiceRequest(ViSession, ViEventType type, ViEvent, ViAddr user)
{
    if (type != VI_EVENT_SERVICE_REQ)
        return VI_SUCCESS;
    auto* self = static_cast<VisaScpi*>(user);
    // VISA expects the status byte to be read after a service request before it guarantees the
    // next one, so this happens whether or not anyone listens. A failed read arrives at listeners
    // as 0.
    const int stb = self->ReadStatusByte();
    self->serviceRequestOutput.Fire(ProcessCompletionEvent(stb));
    return VI_SUCCESS;
}

ViStatus VisaScpi::OnTrigger(ViSession, ViEventType type, ViEvent event, ViAddr user)
{
    if (type != VI_EVENT_TRIG)
        return VI_SUCCESS;
    ViUInt64 id = 0;
    viGetAttribute(event, VI_ATTR_RECV_TRIG_ID, &id);
    // The trigger id is a signed 16-bit number: 0xFFFF is delivered as -1, the software trigger,
    // and not as 65535.
    static_cast<VisaScpi*>(user)->triggerOutput.Fire(
        ProcessCompletionEvent(static_cast<int>(static_cast<ViInt16>(id & 0xFFFF))));
    return VI_SUCCESS;
}

ViStatus VisaScpi::OnVisaException(ViSession vi, ViEventType type, ViEvent event, ViAddr user)
{
    if (type != VI_EVENT_EXCEPTION)
        return VI_SUCCESS;
    auto* self = static_cast<VisaScpi*>(user);
    char name[1024] = {};
    viGetAttribute(vi, VI_ATTR_RSRC_NAME, name);
    name[sizeof name - 1] = '\0';
    char operation[1024] = {};
    viGetAttribute(event, VI_ATTR_OPER_NAME, operation);
    operation[sizeof operation - 1] = '\0';
    ViStatus status = VI_SUCCESS;
    viGetAttribute(event, VI_ATTR_STATUS, &status);
    // Built here because the event's attributes can be read only while the handler runs; the
    // lambda below takes a copy, as it may run after this function has returned.
    const ProcessStatusEvent text(VisaErrorText(vi, Trim(name), status, operation));
    // Here on the failed call's thread, before it returns: the text takes its place among
    // that call's events. A read the I/O thread performs is its caller's call.
    if (!self->ioThread->RelayToCaller([self, text] { self->visaErrorOutput.Fire(text); }))
        self->visaErrorOutput.Fire(text);
    return VI_SUCCESS;
}

void VisaScpi::ReportFailure(ViStatus status, const char* operation)
{
    // With exception events on, the VISA library reports an error status itself.
    if (status < 0 && exceptionEventEnabled)
        return;
    visaErrorOutput.Fire(ProcessStatusEvent(
        VisaErrorText(session, GetAttributeString(VI_ATTR_RSRC_NAME), status, operation)));
}

// ---- I/O ----------------------------------------------------------------------------

void VisaScpi::WriteRaw(const std::string& bytes)
{
    // Raised before the write, so a listener sees the command ahead of any error it causes.
    commandSentOutput.Fire(ProcessStatusEvent(bytes));
    ViUInt32 written = 0;
    const ViStatus status = viWrite(session, reinterpret_cast<ViConstBuf>(bytes.data()),
                                    static_cast<ViUInt32>(bytes.size()), &written);
    viFlush(session, VI_WRITE_BUF);
    if (status < 0)
        ReportFailure(status, "viWrite");
    else if (written < bytes.size())
        ReportFailure(VI_ERROR_IO, "viWrite");
}

void VisaScpi::DiscardReply()
{
    if (IsOpen())
        viFlush(session, VI_READ_BUF_DISCARD);
}

void VisaScpi::SetMaxReplySize(std::size_t bytes)
{
    // The limit never drops below one read buffer, so a reply that fits in a single read is not
    // cut.
    maxReplySize = std::max<std::size_t>(bytes, ReadBufferSize);
}

// Joins reads into one reply and asks tooLong after each of them. Reading goes on only while VISA
// reports a full buffer; an error ends the loop too, with the bytes received so far kept in the
// outcome for Finish to judge.
VisaScpi::ReadOutcome
VisaScpi::ReadUntil(const std::function<bool(const std::string&, ViStatus)>& tooLong)
{
    ReadOutcome r;
    do {
        ViUInt32 received = 0;
        r.status = ioThread->Read(session, readBuffer.data(), ReadBufferSize, &received);
        r.reply.append(reinterpret_cast<const char*>(readBuffer.data()),
                       std::min<ViUInt32>(received, ReadBufferSize));
        // A full buffer reads on; a termination character or END ends the reply.
        r.cut = tooLong(r.reply, r.status);
    } while (r.status == VI_SUCCESS_MAX_CNT && !r.cut);
    if (r.cut) // neither kept nor left to answer the next query: the session drops the rest
        viFlush(session, VI_READ_BUF_DISCARD);
    return r;
}

// Turns an outcome into a reply and its event. Statuses from 0 up are successes, among them the
// one for a termination character; any error yields an empty string, so callers cannot tell it
// from an empty reply except through the events.
std::string VisaScpi::Finish(const ReadOutcome& r)
{
    if (r.status >= 0) {
        replyReceivedOutput.Fire(ProcessStatusEvent(r.reply));
        return r.reply;
    }
    // A read that failed before the reply's end leaves a piece of it: never a reply.
    if (!r.reply.empty())
        trace.Log("Read failed after " + std::to_string(r.reply.size()) +
                  " bytes of a reply: dropped \"" + EscapeControls(r.reply.substr(0, 64)) +
                  (r.reply.size() > 64 ? "...\"" : "\""));
    // Time-outs have their own output. The event names lastCommand only if this thread holds the
    // I/O lock, and carries an empty text otherwise.
    if (r.status == VI_ERROR_TMO)
        timeoutOutput.Fire(ProcessStatusEvent(HoldsIo() ? lastCommand : std::string()));
    else
        ReportFailure(r.status, "viRead");
    return std::string();
}

namespace {

/// Whether `reply` is past `limit` bytes, or will be: a full buffer at the limit has more.
bool PastLimit(const std::string& reply, ViStatus status, std::size_t limit)
{
    // With a limit of 1000, a complete reply of 1000 bytes passes, while 1000 bytes with a full
    // buffer are cut because more is waiting.
    return reply.size() > limit || (status == VI_SUCCESS_MAX_CNT && reply.size() >= limit);
}

} // namespace

std::string VisaScpi::ReadRaw()
{
    // Taken once, so that a SetMaxReplySize during the read changes neither the test nor the
    // number in the message.
    const std::size_t limit = maxReplySize;
    const ReadOutcome r = ReadUntil([limit](const std::string& reply, ViStatus status) {
        return PastLimit(reply, status, limit);
    });
    if (r.cut) {
        const std::string text = "Reply longer than " + std::to_string(limit) + " bytes: discarded";
        trace.Log(text);
        visaErrorOutput.Fire(ProcessStatusEvent(text));
        return std::string();
    }
    return Finish(r);
}

// Reads the next part of a block reply of which sofar has already arrived. When cut is set, the
// raw bytes come back without a reply or failure event and the caller has to deal with them;
// otherwise Finish decides.
std::string VisaScpi::ReadBlockPiece(const std::string& sofar, std::size_t maxBytes, bool& cut)
{
    // A definite-length header (at most 11 bytes) tells the whole size once it is in.
    const std::size_t headerBytes = 11;
    // What may follow a definite block: its line end (also where the block fills the cap).
    const std::size_t lineEnd = 2;
    const ReadOutcome r = ReadUntil([&](const std::string& reply, ViStatus status) {
        // The header may be split between the earlier pieces and this one, so its first 11 bytes
        // are put together from both.
        std::string head = sofar.substr(0, headerBytes);
        if (head.size() < headerBytes)
            head += reply.substr(0, headerBytes - head.size());
        // 0 means that no size is known from these bytes, and then maxBytes alone is the limit. A
        // block announced as larger than maxBytes is given up at once, without reading its data.
        const std::size_t whole = BlockReplySize(head);
        if (whole > maxBytes)
            return true;
        // The block's cap, not the longest reply: a screen image may pass the latter.
        const std::size_t limit = std::max(maxBytes, whole != 0 ? whole + lineEnd : 0);
        // The limit is for the whole reply, so what came before is subtracted: with maxBytes 2000,
        // a whole of 1006 and 500 bytes in sofar, this piece may have 1500. For a whole of 2000
        // the limit becomes 2002. The min keeps the unsigned difference from wrapping when sofar
        // is already longer.
        return PastLimit(reply, status, limit - std::min(sofar.size(), limit));
    });
    cut = r.cut;
    return r.cut ? r.reply : Finish(r);
}

bool VisaScpi::IsConnectionLost() const
{
    // Loaded once, so the test for 0 and the query use the same handle. A VISA library that does
    // not know this attribute returns an error, which counts as not lost.
    const ViSession vi = session.load();
    ViBoolean lost = VI_FALSE;
    return vi != 0 && viGetAttribute(vi, VI_ATTR_VYR_CONN_LOST, &lost) == VI_SUCCESS &&
           lost == VI_TRUE;
}

double VisaScpi::QueryReading(const std::string& query)
{
    // Across the report too: a time-out of the query is raised after it.
    IoLock lock(*this);
    const std::string reply = Query(query);
    // An empty reply is ruled out before parsing. Callers have to test the result with isnan,
    // since NaN compares unequal even to itself.
    bool ok = !reply.empty();
    const double value = ParseScpiNumber(reply, &ok);
    if (ok)
        return value;
    ReportNoValue(query, reply, "reading");
    return std::numeric_limits<double>::quiet_NaN();
}

void VisaScpi::ReportNoValue(const std::string& query, const std::string& reply, const char* what)
{
    // At most 64 bytes of the reply are quoted, with control characters escaped to keep the
    // message on one line, as in: READ?: no reading in "abc".
    const std::string text = query + ": no " + what + " in " +
                             (reply.empty() ? std::string("the reply (none came)")
                                            : "\"" + EscapeControls(reply.substr(0, 64)) + "\"");
    trace.Log(text);
    visaErrorOutput.Fire(ProcessStatusEvent(text));
}

// ---- instrument operations done by VISA -----------------------------------------------

void VisaScpi::Clear()
{
    if (!IsOpen())
        return;
    viClear(session);
    ScpiBase::Clear();
}

void VisaScpi::Trigger()
{
    if (!IsOpen())
        return;
    viAssertTrigger(session, SelectedInterfaceType() == InterfacePxi ? VI_TRIG_PROT_RESERVE
                                                                     : VI_TRIG_PROT_DEFAULT);
}

int VisaScpi::ReadStatusByte()
{
    ViUInt16 stb = 0;
    // 0 stands both for a failed read and for a status byte with no bit set.
    if (viReadSTB(session, &stb) < 0)
        return 0;
    return stb;
}

void VisaScpi::SetRemote(bool on)
{
    // Only GPIB has the remote-enable line used below; other interfaces take the base class's way.
    if (SelectedInterfaceType() != InterfaceGpib) {
        ScpiBase::SetRemote(on);
        return;
    }
    remoteEnabled = on;
    // On addresses the instrument and locks out its front panel; off sends this one instrument
    // back to local control.
    if (IsOpen())
        viGpibControlREN(session, on ? VI_GPIB_REN_ASSERT_ADDRESS_LLO : VI_GPIB_REN_ADDRESS_GTL);
}

} // namespace Vyr
