// The SCPI-over-VISA session: the one class through which the system talks to an
// instrument. Drivers derive from it and override Open (calling this Open first, then
// sending their set-up commands; they judge success by IsOpen).
//
//     Vyr::VisaScpi scpi;                       // or a driver deriving from it
//     scpi.SelectResourceFrom(frontEnd.scpi, i); // the user's pick from a discovery list
//     scpi.Open();                              // callers test IsOpen()
//     scpi.Send("*RST");                        // "*RST\n"
//     std::string id = scpi.Query("*IDN?");     // write and read under the I/O lock
//
// It also discovers instruments (Rescan, on its scan thread) for the discovery front end.
// VISA errors are not thrown: a read time-out raises timeoutOutput (naming the command it
// waited on), VISA exceptions and failed writes and reads raise visaErrorOutput with a
// text "Session 0x.. to resource .. caused error 0x.. in operation 0x<operation>". While
// something is bound to readWaitOutput, each viRead runs on the I/O thread and the caller
// waits, raising readWaitOutput on its own thread about once a millisecond; with nothing
// bound the caller reads itself.
// The VISA library runs the exception handler on the thread of the failed operation,
// before the operation returns; a read the I/O thread performs hands the text to the
// thread waiting for it. So the text is raised on the caller's thread, in its place among
// the call's events (a read's error before its time-out, both before the driver's own
// report of the reply), and held like them while the caller holds the I/O lock. A handler
// may call into the session on either read path: on the I/O thread it works under the
// caller's I/O lock, lent to it for the read (VisaIoThread.h).
#pragma once

#include "framework/instruments/InstrumentDiscoveryEvent.h"
#include "framework/instruments/ResourceRecord.h"
#include "framework/instruments/ScpiBase.h"
#include "platform/visa/visa.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vyr {

class StringList;
class VisaIoThread;
class VisaScanThread;

class VisaScpi : public ScpiBase
{
public:
    static constexpr ViUInt32 ReadBufferSize = 524288;
    /// The longest reply ReadRaw takes unless a caller raises it (SetMaxReplySize).
    static constexpr std::size_t DefaultMaxReplySize = 1u << 20;
    /// Open time-out of viOpen and I/O time-out of the sessions a scan identifies.
    static constexpr ViUInt32 OpenTimeoutMs = 500;
    static constexpr ViUInt32 ScanTimeoutMs = 500;

    /// Starts the I/O and scan threads and opens the default resource manager (a failure
    /// leaves it 0, so every Open fails). Made on the GUI thread.
    VisaScpi();
    /// Closes the session (disabling its events and removing its handlers), stops both
    /// threads, then closes the resource manager.
    ~VisaScpi() override;

    // Session operations of the base that VISA does itself.
    void Clear() override;
    /// viAssertTrigger; "*TRG" is not sent.
    void Trigger() override;
    /// The serial poll (viReadSTB); 0 when it fails.
    int ReadStatusByte() override;
    /// GPIB: the REN line; other buses: "SYST:REM" / "SYST:LOC".
    void SetRemote(bool on) override;
    /// Stores the time-out and, when open, sets VI_ATTR_TMO_VALUE.
    void SetTimeout(int ms) override;
    /// Opens the selected resource; nothing when already open or none is selected.
    void Open() override;
    /// Raises disconnectingOutput, then closes an open session.
    void Close() override;
    void WriteRaw(const std::string& bytes) override;
    /// viFlush with VI_READ_BUF_DISCARD: the rest of the reply being read goes.
    void DiscardReply() override;
    /// Reads one reply. A reply longer than the maximum fails: visaErrorOutput reports
    /// it, "" is returned, and what is left of it never answers a later query. A read that
    /// times out or fails is no reply either: timeoutOutput (or the error) is raised and
    /// "" returned, the bytes that came before it dropped (and traced).
    std::string ReadRaw() override;
    /// Reads a reply of exactly `count` bytes, whatever they hold (binary words, whose
    /// bytes may be the termination character or a serial line's END byte): the
    /// termination character, and on a serial line END_IN, are off for this read alone,
    /// and on a serial line the wait covers the time the line takes to carry the bytes.
    /// What follows the count is discarded, so that it answers no later query. A reply
    /// that ends (END) or times out short returns what came, for the caller to say; one
    /// that brings nothing raises timeoutOutput (or the error) as ReadRaw does. Takes no
    /// lock of its own.
    virtual std::string ReadCount(std::size_t count);
    /// The reading that `query` answers, SCPI's marks read as NaN and +/-infinity
    /// (ScpiNumber.h). A reply that holds no number (none came, text) is NaN, and the
    /// reason goes to visaErrorOutput: a failed reading never passes for a value.
    double QueryReading(const std::string& query);
    /// The longest reply a read takes (at least one read buffer); raise it for long
    /// transfers such as curve or trace dumps.
    void SetMaxReplySize(std::size_t bytes);
    std::size_t GetMaxReplySize() const { return maxReplySize; }

    virtual bool SetSendEnd(bool on);
    virtual bool GetSendEnd();
    virtual ViStatus SetTermCharEnabled(bool on);
    virtual bool IsTermCharEnabled();
    /// Keeps the resources whose model contains one of the names (ASCII case ignored) and,
    /// when serial is not empty, whose serial contains it. True when any model matched.
    virtual bool FilterResources(const StringList& models, const std::string& serial);
    virtual bool FilterResourcesByModel(const std::string& model, const std::string& serial);
    /// Filters by the record's model and serial; the resource index is left alone.
    virtual bool SelectResource(const ResourceRecord& record);
    /// The user's pick: copies the source's list, keeps the entries of the chosen model and
    /// serial and selects the chosen one. False (nothing changed) for an index outside it.
    virtual bool SelectResourceFrom(VisaScpi& source, int index);
    /// Applies the serial settings stored for the record's port; false when none are.
    virtual bool ConfigureSerial(const ResourceRecord& record);

    /// The selected resource; null when the index selects none. Valid until the list is
    /// next replaced (rescan, SetResources, filters).
    ResourceRecord* GetSelectedResource();
    /// A copy of the selected resource, taken under the list's lock; false (record left
    /// alone) when the index selects none. What a driver's Open reads the model from.
    bool CopySelectedResource(ResourceRecord& record);
    /// Counts the connections made: changes with every successful Open, so a request or
    /// reply that belongs to an earlier connection can be told apart.
    unsigned OpenCount() const { return openCount.load(); }
    /// The open session's peer has gone (VI_ATTR_VYR_CONN_LOST): nothing that waits for
    /// the instrument on this connection will hear from it. False while closed. Any thread;
    /// makes no exchange and waits for none.
    bool IsConnectionLost() const;
    /// Why the last Open left the session closed ("TCPIP0::...::INSTR: VI_ERROR_RSRC_NFOUND:
    /// The resource is not present."); "" after a successful one.
    std::string OpenFailure();
    /// The list itself; read it only while no scan runs (after the scan-complete event).
    std::vector<ResourceRecord>* GetResources() { return &resources; }
    /// A copy, taken under the list's lock.
    std::vector<ResourceRecord> CopyResources();
    void SetResources(const std::vector<ResourceRecord>& records);

    /// A text attribute of the open session, trimmed; "" on failure.
    std::string GetAttributeString(ViAttr attribute);
    /// A numeric attribute read into a zeroed 32-bit word; 0 on failure.
    std::int32_t GetAttributeInt(ViAttr attribute);

    // Discovery.
    /// Empties the process-wide cache so that the next Rescan searches the buses again.
    static void ClearDiscoveredResources();
    /// Empties the list, then scans on the scan thread (empty cache) or serves the cache at
    /// once. An empty expression (a refused search) is not run: the scan completes with 0
    /// records and the result is false.
    bool Rescan(const std::string& expression);
    /// Scans (empty cache) or copies the cache, then raises scanCompleteOutput.
    bool Discover(const std::string& expression);
    /// Opens and identifies every match; true when a new resource was added.
    bool Scan(const std::string& expression);
    bool Identify(ResourceRecord& record);
    bool FixupIdentity(ResourceRecord& record);
    static std::string BusName(std::int32_t interfaceType) { return BusNameOf(interfaceType); }

    void EnableEvents();
    void DisableEvents();

    /// VISA handlers, installed with the session object as the user handle.
    static ViStatus OnServiceRequest(ViSession vi, ViEventType type, ViEvent event, ViAddr user);
    static ViStatus OnTrigger(ViSession vi, ViEventType type, ViEvent event, ViAddr user);
    static ViStatus OnVisaException(ViSession vi, ViEventType type, ViEvent event, ViAddr user);

    /// "Session 0x1 to resource GPIB0::12::INSTR caused error 0xbfff0015 in operation 0xviRead"
    static std::string VisaErrorText(ViSession session, const std::string& resource,
                                     ViStatus status, const std::string& operation);

    HeldOutput<ProcessStatusEvent> visaErrorOutput{this};
    /// The status byte read at a service request.
    Plexcast::ThunkedEventHandler<ProcessCompletionEvent> serviceRequestOutput;
    /// Raised about once a millisecond on the thread waiting for a read.
    Plexcast::EventHandler<Plexcast::NotifyEvent> readWaitOutput;
    /// The received trigger identifier.
    Plexcast::ThunkedEventHandler<ProcessCompletionEvent> triggerOutput;
    Plexcast::ThunkedEventHandler<Plexcast::NotifyEvent> connectedOutput;
    Plexcast::ThunkedEventHandler<Plexcast::NotifyEvent> disconnectingOutput;
    /// One event per newly discovered resource.
    Plexcast::ThunkedEventHandler<InstrumentDiscoveryEvent> discoveryOutput;
    /// End of a discovery; the code is the number of resources listed.
    Plexcast::ThunkedEventHandler<ProcessCompletionEvent> scanCompleteOutput;

protected:
    /// The teardown: stops the session's VISA events (a handler that runs is waited out)
    /// and unbinds the service-request output, so that no handler thread calls into the
    /// driver any more. The session stays open; ~VisaScpi closes it. Calling it again does
    /// nothing more.
    ///
    /// The teardown rule, the one for every driver of every family: a driver that
    /// something besides its caller reaches (a completion cycle, a worker or timer thread
    /// of its own, a session output bound to one of its members) has a destructor, and it
    /// opens with the teardown: the driver's own threads and cycles stopped first (their
    /// Stop or Shutdown), then `StopCallbacks();`. C++ destroys a driver from the
    /// most-derived class down, so by the time ~VisaScpi runs the driver's members are
    /// gone and its overrides are the base's, while a handler thread may still be inside
    /// OnServiceRequest, reaching both. A driver that only its caller reaches needs no
    /// destructor: ~VisaScpi ends the session's events before it closes.
    void StopCallbacks();
    /// The interface type of the selected resource; unknown when none is selected.
    std::int32_t SelectedInterfaceType();
    /// Reports a failed or short write or read unless the VISA exception handler does.
    void ReportFailure(ViStatus status, const char* operation);
    /// Traces and raises on visaErrorOutput that the reply to `query` holds no `what`:
    /// "<query>: no <what> in "<the reply's first 64 bytes>"" (or "in the reply (none
    /// came)").
    void ReportNoValue(const std::string& query, const std::string& reply, const char* what);

    ViSession defaultRM = 0;
    std::atomic<ViSession> session{0};
    std::vector<ViByte> readBuffer;
    std::unique_ptr<VisaIoThread> ioThread;
    std::unique_ptr<VisaScanThread> scanThread;
    /// Guards `resources` against a scan writing it while another thread replaces it.
    Mutex resourcesLock;
    std::vector<ResourceRecord> resources;
    std::atomic<bool> exceptionEventEnabled{false};
    std::atomic<bool> triggerEventEnabled{false};
    std::atomic<bool> serviceRequestEventEnabled{false};
    std::atomic<unsigned> openCount{0};
    /// Guarded by resourcesLock.
    std::string openFailure;
    /// Set by the destructor: a running scan skips its remaining descriptors.
    std::atomic<bool> scanAbort{false};
    std::atomic<std::size_t> maxReplySize{DefaultMaxReplySize};

    /// Block pieces are read up to the block's cap, not the longest reply; a reply that
    /// runs past it, or whose header announces more, is cut after the read buffer that
    /// shows it and the rest discarded.
    std::string ReadBlockPiece(const std::string& sofar, std::size_t maxBytes, bool& cut) override;

private:
    struct ReadOutcome
    {
        std::string reply;
        ViStatus status = VI_SUCCESS;
        bool cut = false; // tooLong said so: the rest of the reply was discarded
    };
    /// Reads one reply, a read buffer at a time, until its end or until `tooLong` (asked
    /// after each read with what has come and the read's status) says to stop.
    ReadOutcome ReadUntil(const std::function<bool(const std::string&, ViStatus)>& tooLong);
    /// The reply of a read that was not cut, with its events: received, time-out or error.
    std::string Finish(const ReadOutcome& r);

    bool EnableEvent(ViEventType type, ViHndlr handler);
    void DisableEvent(std::atomic<bool>& flag, ViEventType type, ViHndlr handler);
};

} // namespace Vyr
