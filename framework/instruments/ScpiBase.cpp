#include "framework/instruments/ScpiBase.h"

#include "framework/core/Exception.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/ScpiNumber.h"

#include <charconv>
#include <deque>
#include <exception>
#include <iterator>
#include <system_error>
#include <utility>

namespace Vyr {

ScpiBase::ScpiBase()
{
    Trace::SetGlobalLevel(5);
}

ScpiBase::~ScpiBase()
{
    *alive = false;
}

ScpiBase::IoLock::IoLock(ScpiBase& session)
    : session(session), unwinding(std::uncaught_exceptions())
{
    if (session.JoinLoan()) {
        joined = true;
        return;
    }
    session.ioMutex.Lock();
    if (session.ioDepth++ == 0)
        session.ioHolder = std::this_thread::get_id();
}

namespace {

/// The held events one thread is delivering for one session, oldest first. A session is
/// told by its life token, which the delivery keeps: no later driver can have it.
struct Delivery
{
    const std::atomic<bool>* session;
    std::deque<std::function<void()>> queue;
};

/// The deliveries the calling thread is inside, innermost last (a target of one session
/// that calls another session delivers that one's events within its own).
thread_local std::vector<Delivery*> deliveries;

Delivery* DeliveryOf(const std::atomic<bool>* session)
{
    for (auto it = deliveries.rbegin(); it != deliveries.rend(); ++it)
        if ((*it)->session == session)
            return *it;
    return nullptr;
}

/// Makes a delivery the thread's own for its scope.
class DeliveryScope
{
public:
    explicit DeliveryScope(Delivery& delivery) { deliveries.push_back(&delivery); }
    ~DeliveryScope() { deliveries.pop_back(); }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};

} // namespace

ScpiBase::IoLock::~IoLock() noexcept(false)
{
    if (joined) {
        // The holder's outermost IoLock raises what this one held.
        session.LeaveLoan();
        return;
    }
    std::vector<std::function<void()>> raises;
    if (--session.ioDepth == 0) {
        session.ioHolder = std::thread::id();
        raises.swap(session.heldRaises);
    }
    const std::shared_ptr<std::atomic<bool>> life = session.alive;
    session.ioMutex.Unlock();
    if (raises.empty())
        return;
    if (Delivery* outer = DeliveryOf(life.get())) {
        // Released within a target of the session's events: these wait behind the rest.
        for (std::function<void()>& raise : raises)
            outer->queue.push_back(std::move(raise));
        return;
    }
    Delivery own{life.get(),
                 std::deque<std::function<void()>>(std::make_move_iterator(raises.begin()),
                                                   std::make_move_iterator(raises.end()))};
    std::exception_ptr thrown;
    {
        DeliveryScope scope(own);
        // Last: a target may destroy the driver; then the events after it go with it.
        while (!own.queue.empty() && *life) {
            const std::function<void()> raise = std::move(own.queue.front());
            own.queue.pop_front();
            try {
                raise();
            } catch (...) {
                if (!thrown)
                    thrown = std::current_exception();
            }
        }
    }
    if (thrown && std::uncaught_exceptions() == unwinding)
        std::rethrow_exception(thrown);
}

ScpiBase::IoLoan::IoLoan(ScpiBase& session)
    : session(session), lent(session.HoldsIo() && !session.loanOpen.load())
{
    if (!lent)
        return;
    session.lentByGuiThread = Plexcast::SingletonService::IsMainThread();
    session.loanOpen = true;
}

ScpiBase::IoLoan::~IoLoan()
{
    if (!lent)
        return;
    std::lock_guard<std::mutex> lock(session.loanMutex);
    session.borrower = std::thread::id();
    session.loanOpen = false;
}

void ScpiBase::IoLoan::Take()
{
    if (lent)
        session.borrower = std::this_thread::get_id();
}

bool ScpiBase::IoLoan::Spare(const std::function<void()>& work)
{
    // The session whose loan's work runs on this thread: a read made within it spares too.
    static thread_local const ScpiBase* sparing = nullptr;
    if (sparing == &session) {
        work();
        return true;
    }
    std::unique_lock<std::mutex> lock(session.loanMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    const ScpiBase* const outer = std::exchange(sparing, &session);
    try {
        work();
    } catch (...) {
        sparing = outer;
        throw;
    }
    sparing = outer;
    return true;
}

bool ScpiBase::JoinLoan()
{
    const std::thread::id self = std::this_thread::get_id();
    if (borrower.load() != self)
        return false;
    if (borrowedDepth == 0) {
        loanMutex.lock();
        if (borrower.load() != self) { // the loan ended meanwhile: the lock is free to take
            loanMutex.unlock();
            return false;
        }
        lender = ioHolder.exchange(self);
    }
    ++borrowedDepth;
    ++ioDepth;
    return true;
}

void ScpiBase::LeaveLoan()
{
    --ioDepth;
    if (--borrowedDepth == 0) {
        ioHolder = lender;
        loanMutex.unlock();
    }
}

void ScpiBase::RaiseAfterIo(std::function<void()> raise)
{
    if (HoldsIo()) {
        // Held by this thread, so the list is this thread's to change.
        heldRaises.push_back(std::move(raise));
        return;
    }
    if (Delivery* delivery = DeliveryOf(alive.get())) {
        delivery->queue.push_back(std::move(raise));
        return;
    }
    raise();
}

bool ScpiBase::Delivering() const
{
    return DeliveryOf(alive.get()) != nullptr;
}

bool ScpiBase::RaisesOnGuiThread() const
{
    if (Plexcast::SingletonService::IsMainThread())
        return true;
    // borrowedDepth is the borrower's own: read only once this thread is known to be it.
    return borrower.load() == std::this_thread::get_id() && borrowedDepth > 0 &&
           lentByGuiThread.load();
}

void ScpiBase::PresetStatus()
{
    Send(":STAT:PRES");
}

void ScpiBase::Reset()
{
    Send("*RST");
}

void ScpiBase::Initialize() {}

void ScpiBase::Clear()
{
    Send("*CLS");
}

void ScpiBase::DisplayText(const std::string& text)
{
    RequireCommandText(text, "Display text");
    Send("DISP:TEXT \"" + text + "\"");
}

bool ScpiBase::SelfTest()
{
    if (!IsOpen())
        return false;
    std::int64_t v = 0;
    return ParseRegisterReply(Query("*TST?"), v) && v == 1;
}

void ScpiBase::Beep()
{
    Send("SYST:BEEP");
}

double ScpiBase::ReadValue()
{
    if (!IsOpen())
        return 0.0;
    return ToScpiNumber(Query("READ?"), 0.0);
}

double ScpiBase::FetchValue(const std::string& function)
{
    RequireCommandText(function, "Fetch function");
    if (!IsOpen())
        return 0.0;
    return ToScpiNumber(Query(FetchQuery(function)), 0.0);
}

std::string ScpiBase::FetchQuery(const std::string& function)
{
    return function.empty() ? "FETCH?" : "FETCH:" + function + "?";
}

void ScpiBase::Trigger()
{
    Send("*TRG");
}

void ScpiBase::Initiate()
{
    Send("INIT");
}

std::string ScpiBase::GetIdentification()
{
    return Query("*IDN?");
}

int ScpiBase::ReadStatusByte()
{
    return IsOpen() ? statusByte.Read() : 0;
}

int ScpiBase::ReadEventStatus()
{
    return IsOpen() ? eventStatus.Read() : 0;
}

int ScpiBase::ReadQuestionableEvent()
{
    return IsOpen() ? questionableEvent.Read() : 0;
}

std::string ScpiBase::GetError()
{
    return IsOpen() ? Query("SYST:ERR?") : std::string();
}

void ScpiBase::OperationComplete()
{
    Send("*OPC");
}

bool ScpiBase::WaitOperationComplete()
{
    // The reply (trimmed) is the number 1, written as the instrument writes it ("1",
    // "+1"), and nothing else: not any reply holding a 1 ("-1", "10", "1e999", a list).
    std::string reply = Query("*OPC?");
    if (!reply.empty() && reply.front() == '+')
        reply.erase(0, 1);
    double value = 0.0;
    const char* end = reply.data() + reply.size();
    const auto parsed = std::from_chars(reply.data(), end, value);
    return !reply.empty() && parsed.ec == std::errc() && parsed.ptr == end && value == 1.0;
}

void ScpiBase::Send(const std::string& command)
{
    if (!IsOpen())
        return;
    IoLock lock(*this);
    lastCommand = command;
    WriteRaw(command + "\n");
    AfterSend();
}

std::string ScpiBase::GetLastCommand()
{
    IoLock lock(*this);
    return lastCommand;
}

std::string ScpiBase::Read(bool raw)
{
    if (!IsOpen())
        return std::string();
    const std::string reply = ReadRaw();
    return raw ? reply : Trim(reply);
}

std::string ScpiBase::Query(const std::string& command, bool raw)
{
    if (!IsOpen())
        return std::string();
    IoLock lock(*this);
    Send(command);
    return Read(raw);
}

BlockData ScpiBase::QueryBlock(const std::string& command, std::size_t maxBytes)
{
    std::string reply;
    {
        IoLock lock(*this);
        if (!IsOpen())
            return ExtractBlock(reply);
        Send(command);
        bool cut = false;
        reply = IsOpen() ? ReadBlockPiece(reply, maxBytes, cut) : std::string();
        while (IsOpen()) {
            const std::size_t whole = BlockReplySize(reply);
            // A definite block is measured by its header: its terminator is no part of it.
            const std::size_t size = whole != 0 ? whole : reply.size();
            if (cut || size > maxBytes) {
                // A header may announce anything: past the cap nothing more is read, and
                // what is left of the reply answers no later query.
                if (!cut && reply.size() < whole)
                    DiscardReply();
                BlockData block;
                if (whole > maxBytes || !cut)
                    block.error = "Block too long: " + std::to_string(size) +
                                  " bytes with its header, more than the " +
                                  std::to_string(maxBytes) + " taken";
                else // cut where the reply ran past the cap: its size is not known
                    block.error =
                        "Block too long: over the " + std::to_string(maxBytes) + " bytes taken";
                trace.Log(command + ": " + block.error);
                return block;
            }
            if (whole == 0 || reply.size() >= whole)
                break;
            const std::string more = ReadBlockPiece(reply, maxBytes, cut);
            if (more.empty() && !cut)
                break; // time-out: what arrived is all there is
            reply += more;
        }
    }
    BlockData block = ExtractBlock(reply);
    if (!block.Ok())
        trace.Log(command + ": " + block.error);
    return block;
}

std::string ScpiBase::ReadBlockPiece(const std::string&, std::size_t, bool& cut)
{
    cut = false;
    return ReadRaw();
}

void ScpiBase::RequireCommandText(const std::string& text, const std::string& what, bool strict)
{
    if (strict ? !HasControlOrSemicolon(text) : !HasCommandBreak(text))
        return;
    throw Exception(what + " refused: \"" + EscapeControls(text) + "\" holds " +
                    (strict ? "a control character or \";\"" : "a line break or \";\""));
}

void ScpiBase::SetTriggerSource(int source)
{
    triggerSource = source;
    switch (source) {
    case TriggerImmediate:
        Send("TRIG:SOUR IMM");
        break;
    case TriggerExternal:
        Send("TRIG:SOUR EXT");
        break;
    case TriggerBus:
        Send("TRIG:SOUR BUS");
        break;
    default:
        break;
    }
}

int ScpiBase::GetTriggerSource()
{
    return triggerSource;
}

void ScpiBase::SetResourceIndex(int index)
{
    resourceIndex = index;
}

int ScpiBase::GetResourceIndex()
{
    return resourceIndex;
}

void ScpiBase::Connect(bool on)
{
    if (on)
        Open();
    else
        Close();
}

bool ScpiBase::IsOpen()
{
    return sessionOpen;
}

void ScpiBase::SetRemote(bool on)
{
    remoteEnabled = on;
    Send(on ? "SYST:REM" : "SYST:LOC");
}

bool ScpiBase::IsRemote()
{
    return remoteEnabled;
}

void ScpiBase::SetTimeout(int ms)
{
    timeoutMs = ms;
}

int ScpiBase::GetTimeout()
{
    return timeoutMs;
}

void ScpiBase::Configure() {}

void ScpiBase::AfterSend() {}

void ScpiBase::DiscardReply() {}

} // namespace Vyr
