// The SCPI command base of every instrument driver: the I/O core (Send, Read, Query under
// one recursive I/O lock), the IEEE 488.2 common commands, a few SCPI system commands and
// the SCPI status registers. The transport (open, close, raw write and read) is the
// derived session's (VisaScpi).
//
// Every command line ends with exactly one line feed, appended by Send. Replies come back
// trimmed of leading and trailing control and space characters unless raw is asked for.
// While the session is closed commands are dropped and queries return "", 0 or false.
//
// Threads: Send and Query take the I/O lock; a caller that shares the session between
// threads and reads without Query, or runs a sequence of commands, holds it itself (an
// IoLock, never `ioMutex` alone).
//
// Events: the session's result outputs (HeldOutput: a reading, a time-out, an error, a
// driver's completions) raised on a thread while it holds the I/O lock wait until its
// outermost IoLock has released the lock, and are then raised in the order they came,
// each only while the driver still stands, before the call that raised them returns. So a
// target may release the driver, start the next operation or call back in. A driver
// operation that works on after an exchange (parses its reply, reports it, sends more)
// holds an IoLock across its body, so its events come last and nothing of it runs once
// they are raised.
//
// Order: on one thread a session's events are delivered in the order they were raised.
// A call that a target makes into the same session while the thread delivers (a getter
// from the handler of a command-sent event, a new acquisition from an error) raises
// nothing ahead of the events still waiting: its events, and any event of the session
// raised on that thread meanwhile, join the end of that delivery and are raised after the
// call has returned. An event posted to the GUI thread (a thunked output raised on a
// worker) goes to that output's queue as ever, unaffected: each thread's own deliveries
// keep their order, and two threads' deliveries do not wait for each other.
//
// Helpers for drivers:
//  - a command and its reply are one Query (the lock is held across both); the several
//    exchanges of one operation (a load query, then the value query) hold an IoLock:
//        Vyr::ScpiBase::IoLock lock(*this);
//        const double load = ToDouble(Query("OUTP:LOAD?"), 50.0);
//        const double vpp = ToDouble(Query("VOLT?"), 0.0);
//  - QueryBlock reads a definite-length block ("#3012...") whole and cut to its length;
//  - RequireCommandText refuses outside text that would end a line or add a command.
#pragma once

#include "framework/core/Events.h"
#include "framework/core/SingletonService.h"
#include "framework/core/SyncObjects.h"
#include "framework/core/Trace.h"
#include "framework/instruments/BlockHeader.h"
#include "framework/instruments/MeasureEvent.h"
#include "framework/instruments/ScpiRegister.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vyr {

class ScpiBase;

/// A session output whose raises wait for the I/O lock: raised on a thread that holds the
/// session's I/O lock, an event whose target would run within the raise (a direct output,
/// or a thunked one raised on the GUI thread) is raised once the outermost IoLock has
/// released the lock; raised while the thread delivers the session's events, it is raised
/// after those still waiting (ScpiBase::RaiseAfterIo). Otherwise, and for one posted to
/// the GUI thread, Handler raises it at once.
template <class Ev, template <class> class Handler = Plexcast::ThunkedEventHandler>
class HeldOutput : public Handler<Ev>
{
public:
    explicit HeldOutput(ScpiBase* session) : session(session) {}
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

    void Fire(const Ev& event);

private:
    ScpiBase* session;
};

class ScpiBase
{
public:
    enum TriggerSourceKind
    {
        TriggerImmediate = 0,
        TriggerExternal = 1,
        TriggerBus = 2
    };

    /// Sets the process-wide trace level to 5. Made on the GUI thread (its thunked outputs).
    ScpiBase();
    virtual ~ScpiBase();
    ScpiBase(const ScpiBase&) = delete;
    ScpiBase& operator=(const ScpiBase&) = delete;

    virtual void PresetStatus();
    virtual void Reset();
    /// A driver's initialisation hook; does nothing here.
    virtual void Initialize();
    virtual void Clear();
    /// "DISP:TEXT \"<text>\""; a text holding CR, LF or ";" is refused (RequireCommandText).
    virtual void DisplayText(const std::string& text);
    /// "*TST?": true when the instrument answers 1.
    virtual bool SelfTest();
    virtual void Beep();
    /// "READ?"; SCPI's marks read as NaN and +/-infinity (ScpiNumber.h), no number as 0.
    virtual double ReadValue();
    /// FetchQuery(function), read as ReadValue's reply; a function holding CR, LF or ";"
    /// is refused (RequireCommandText).
    virtual double FetchValue(const std::string& function);
    /// "FETCH", ":" and the function when it is not empty, then "?".
    static std::string FetchQuery(const std::string& function);
    virtual void Trigger();
    virtual void Initiate();
    virtual std::string GetIdentification();
    virtual int ReadStatusByte();
    virtual int ReadEventStatus();
    virtual int ReadQuestionableEvent();
    virtual std::string GetError();
    virtual void OperationComplete();
    /// "*OPC?": true when the reply's number is 1 ("1", "+1"; blanks and line end aside);
    /// any other number, text or an empty reply is false.
    virtual bool WaitOperationComplete();

    /// Writes the command and one line feed under the I/O lock; nothing while closed.
    virtual void Send(const std::string& command);
    virtual std::string GetLastCommand();
    /// One reply, trimmed unless raw; takes no lock of its own.
    virtual std::string Read(bool raw);
    /// Send and Read under the I/O lock; "" while closed.
    virtual std::string Query(const std::string& command, bool raw = false);

    /// Holds the session's I/O lock for its life (recursive: Send and Query inside it).
    /// The outermost one of a thread raises, once it has released the lock, the events
    /// held meanwhile (RaiseAfterIo), in order, each only while the driver still stands:
    /// a target may destroy it, and then nothing of it is touched. An exception thrown by
    /// a target reaches the holder's caller after the other events were raised. Released
    /// while the thread delivers the session's events (within a target), it hands its
    /// events to that delivery, behind those still waiting there.
    class IoLock
    {
    public:
        explicit IoLock(ScpiBase& session);
        ~IoLock() noexcept(false);
        IoLock(const IoLock&) = delete;
        IoLock& operator=(const IoLock&) = delete;

    private:
        ScpiBase& session;
        const int unwinding;
        bool joined = false; // a loan's (IoLoan): the holder's lock, not one of its own
    };

    /// Lends the calling thread's hold of the I/O lock for the loan's life to a thread that
    /// works for it while it waits (the session's read thread, where the VISA library runs
    /// the handlers of the read that it performs). Once that thread has taken the loan
    /// (Take), its IoLocks join the hold instead of waiting for the lock the waiting holder
    /// keeps: a handler there may call into the session as it may on the holder's thread.
    /// Their events are held with the holder's. The holder does nothing of the session
    /// meanwhile but what Spare runs. Nothing is lent when the caller holds no IoLock, or
    /// has lent it already.
    class IoLoan
    {
    public:
        explicit IoLoan(ScpiBase& session);
        /// Waits until the borrower holds no IoLock; from then on it waits for the lock.
        ~IoLoan();
        IoLoan(const IoLoan&) = delete;
        IoLoan& operator=(const IoLoan&) = delete;

        /// On the thread that works for the holder: takes the loan (nothing when none is).
        void Take();
        /// On the holder: runs `work` unless the borrower holds an IoLock now; whether it ran.
        bool Spare(const std::function<void()>& work);

    private:
        ScpiBase& session;
        const bool lent;
    };

    /// On a thread that holds the I/O lock: `raise` (which raises one event, as its last
    /// action) waits until the outermost IoLock has released it. On a thread that delivers
    /// the session's events: it joins the end of that delivery. Otherwise it runs at once.
    /// Either way it runs only while the driver still stands.
    void RaiseAfterIo(std::function<void()> raise);
    /// Whether the calling thread holds the I/O lock (through an IoLock).
    bool HoldsIo() const { return ioHolder.load() == std::this_thread::get_id(); }
    /// Whether the calling thread is delivering the session's held events (a target of
    /// one of them runs on it).
    bool Delivering() const;
    /// Whether what the calling thread raises is raised as on the GUI thread: it is that
    /// thread, or it works under an I/O lock the GUI thread has lent (IoLoan).
    bool RaisesOnGuiThread() const;

    /// Sends the command and reads its block reply under the I/O lock, reading on while
    /// a definite-length block is not whole yet (a serial read ends at a line feed that
    /// may be a data byte). The data is cut to the declared length; a reply that is not
    /// a whole block gives empty data and the reason (also traced). Closed: "no reply".
    /// The reply is read up to maxBytes (header included), whatever the session's longest
    /// reply; one longer, announced or received, fails with "Block too long: ..." without
    /// reading on, and the rest of it is discarded. The default fits screen images.
    BlockData QueryBlock(const std::string& command, std::size_t maxBytes = MaxScreenImageBytes);
    /// What a screen image may take; a header announcing more is not believed.
    static constexpr std::size_t MaxScreenImageBytes = 8u << 20;

    /// Throws Vyr::Exception ("<what> refused: ...") when text from outside a driver
    /// would end the command line or start another command: a CR, LF or ";", or with
    /// strict any control byte or ";". Call it before anything is sent.
    static void RequireCommandText(const std::string& text, const std::string& what,
                                   bool strict = false);
    /// 0 IMM, 1 EXT, 2 BUS; another value is stored and nothing is sent.
    virtual void SetTriggerSource(int source);
    virtual int GetTriggerSource();
    virtual void SetResourceIndex(int index);
    virtual int GetResourceIndex();
    /// true: Open, false: Close.
    virtual void Connect(bool on);
    virtual bool IsOpen();
    virtual void SetRemote(bool on);
    virtual bool IsRemote();
    virtual void SetTimeout(int ms);
    virtual int GetTimeout();
    /// The hook in which a driver applies its configuration; does nothing here.
    virtual void Configure();
    /// Called by Send after every write; does nothing here.
    virtual void AfterSend();
    /// Drops what is left of a reply being read, so that it answers no later query;
    /// does nothing here.
    virtual void DiscardReply();
    virtual void Open() = 0;
    virtual void Close() = 0;
    /// Writes the bytes exactly as given.
    virtual void WriteRaw(const std::string& bytes) = 0;
    /// Reads one whole reply, untrimmed.
    virtual std::string ReadRaw() = 0;

    // Status registers; their texts are sent exactly as written here.
    ScpiReadOnlyRegister questionableCondition{this, "STAT:QUES:COND?"};
    ScpiReadOnlyRegister questionableEvent{this, "STAT:QUES:EVENt?"};
    ScpiRegister questionableEnable{this, "STAT:QUES:ENABLe"};
    ScpiReadOnlyRegister alarmCondition{this, "STAT:ALARm:COND?"};
    ScpiReadOnlyRegister alarmEvent{this, "STAT:ALARm:EVENt?"};
    ScpiRegister alarmEnable{this, "STAT:ALARm:ENABle"};
    ScpiReadOnlyRegister eventStatus{this, "*ESR?"};
    ScpiRegister eventStatusEnable{this, "*ESE"};
    ScpiReadOnlyRegister operationCondition{this, "STAT:OPER:COND?"};
    ScpiReadOnlyRegister operationEvent{this, "STAT:OPER:EVENt?"};
    ScpiRegister operationEnable{this, "STAT:OPER:ENABle"};
    ScpiReadOnlyRegister statusByte{this, "*STB?"};
    ScpiRegister serviceRequestEnable{this, "*SRE"};

    /// The I/O lock (recursive): held across each command's write and read. Taken through
    /// an IoLock, which keeps the events raised under it for its release.
    Mutex ioMutex;

    /// A reading, raised by drivers; delivered on the raising thread.
    HeldOutput<MeasureEvent, Plexcast::EventHandler> measureOutput{this};
    /// A read timed out; the text is the command whose reply it waited for ("" for a read
    /// outside the I/O lock, which no command of its own precedes).
    HeldOutput<ProcessStatusEvent> timeoutOutput{this};
    /// The bytes of each write, line feed included, before they are written.
    HeldOutput<ProcessStatusEvent> commandSentOutput{this};
    /// Each whole reply read without error.
    HeldOutput<ProcessStatusEvent> replyReceivedOutput{this};

protected:
    Trace& GetTrace() { return trace; }
    /// One piece of a block query's reply, `sofar` having come before it: QueryBlock calls
    /// it once and again while a definite-length block is not whole. A session that sees
    /// the reply run past `maxBytes` in all (or its header announce more) stops reading,
    /// discards the rest, sets `cut` and returns what came. Here: one ReadRaw.
    virtual std::string ReadBlockPiece(const std::string& sofar, std::size_t maxBytes, bool& cut);

    std::atomic<int> resourceIndex{0};
    std::atomic<bool> remoteEnabled{true};
    std::atomic<bool> sessionOpen{false};
    std::atomic<int> timeoutMs{5000};
    std::string lastCommand; // under ioMutex
    std::atomic<int> triggerSource{TriggerImmediate};
    Trace trace{true, 5};
    /// False once the driver's teardown begins (at the latest in ~ScpiBase): the raises
    /// held for a driver that a target destroyed stop.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

private:
    /// On the borrower of a loan: joins the holder's hold; false when it is none.
    bool JoinLoan();
    void LeaveLoan();

    // Under ioMutex (during a loan, under loanMutex): the IoLocks its holder and the
    // borrower have open, and the raises they hold back.
    int ioDepth = 0;
    std::vector<std::function<void()>> heldRaises;
    /// The thread whose IoLocks hold the lock; none while no IoLock does.
    std::atomic<std::thread::id> ioHolder{};
    // An IoLoan's. The borrower holds loanMutex while it has IoLocks open, the holder
    // while Spare runs.
    std::mutex loanMutex;
    std::atomic<bool> loanOpen{false};
    std::atomic<std::thread::id> borrower{};
    std::atomic<bool> lentByGuiThread{false};
    std::thread::id lender; // under loanMutex
    int borrowedDepth = 0;  // the borrower's IoLocks; its own
};

template <class Ev, template <class> class Handler>
void HeldOutput<Ev, Handler>::Fire(const Ev& event)
{
    if (!this->IsConnected())
        return;
    const bool posted =
        this->GetMode() == Plexcast::EventHandler<Ev>::Thunked && !session->RaisesOnGuiThread();
    if (posted || (!session->HoldsIo() && !session->Delivering())) {
        Handler<Ev>::Fire(event);
        return;
    }
    session->RaiseAfterIo([this, event] { Handler<Ev>::Fire(event); });
}

} // namespace Vyr
