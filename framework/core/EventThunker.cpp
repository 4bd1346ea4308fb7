#include "framework/core/EventThunker.h"

#include "framework/core/Exception.h"
#include "framework/core/Trace.h"

#include <QCoreApplication>
#include <QThread>

namespace Vyr {

namespace {

// Dispatcher ids only tell dispatchers apart; a counter never runs dry the way Qt's
// pool of event types would with many short-lived outputs.
std::atomic<int> nextDispatcherId{1};

// A listener's exception must not leave the Qt event loop; it is always traced.
void TraceListenerFault(const char* what)
{
    Trace trace(true, 0);
    trace.Log(std::string("Plexcast: exception in an event listener: ") + what);
}

} // namespace

// Taken empty by Post and by receive, so what the raiser wrote before it posted (the
// dispatcher itself, when a worker made it) reaches the GUI thread through a lock the
// race checker sees, and not only through Qt's event queue. Process-wide because it must
// exist before the dispatcher does; it is never held across anything.
static std::mutex& HandOver()
{
    static std::mutex m;
    return m;
}

// ---- Dispatcher ----

Dispatcher::Dispatcher(Thunker* thunker)
    : QObject(nullptr), thunker(thunker), id(nextDispatcherId++)
{
    // Its queued slot must run in the GUI thread's loop, wherever it is made.
    if (auto* app = QCoreApplication::instance()) {
        if (thread() != app->thread())
            moveToThread(app->thread());
    }
    connect(this, &Dispatcher::send, this, &Dispatcher::receive, Qt::QueuedConnection);
}

Dispatcher::~Dispatcher()
{
    disconnect();
}

void Dispatcher::Post()
{
    {
        std::lock_guard<std::mutex> l(HandOver());
    }
    emit send(id);
}

void Dispatcher::Detach()
{
    std::lock_guard<std::recursive_mutex> l(deliverLock);
    thunker = nullptr;
}

bool Dispatcher::Release()
{
    std::lock_guard<std::recursive_mutex> l(deliverLock);
    thunker = nullptr;
    if (depth == 0)
        return false;
    orphaned = true;
    return true;
}

void Dispatcher::receive(int value)
{
    {
        std::lock_guard<std::mutex> l(HandOver());
    }
    if (value != id)
        return;
    {
        std::lock_guard<std::recursive_mutex> l(deliverLock);
        if (thunker == nullptr)
            return;
        ++depth;
        // A listener may end the thunker (and its owner); Release then leaves this
        // dispatcher to itself.
        thunker->Deliver();
        --depth;
        if (!orphaned || depth != 0)
            return;
    }
    delete this; // Qt allows a receiver to go inside its own slot
}

// ---- Thunker ----

Thunker* Thunker::Create()
{
    return new Thunker();
}

Thunker::Thunker() : dispatcher(new Dispatcher(this)) {}

Thunker::~Thunker()
{
    // A QObject is deleted in its own thread; from elsewhere (a copied handler dropped
    // on a worker) the GUI thread's loop deletes it. Ended inside its own delivery, the
    // dispatcher goes when that delivery is over.
    if (QCoreApplication::instance() == nullptr ||
        QThread::currentThread() == dispatcher->thread()) {
        if (!dispatcher->Release())
            delete dispatcher;
        return;
    }
    dispatcher->Detach();
    dispatcher->deleteLater();
}

bool Thunker::Trigger()
{
    if (!handler.IsConnected())
        return false;
    if (!Plexcast::SingletonService::IsMainThread()) {
        dispatcher->Post();
        return true;
    }
    Deliver();
    return false;
}

void Thunker::Deliver()
{
    handler.Fire(Plexcast::NotifyEvent());
}

// ---- BasicEventSynchronizer ----

BasicEventSynchronizer::BasicEventSynchronizer() : drainState(std::make_shared<DrainState>()) {}

BasicEventSynchronizer::~BasicEventSynchronizer()
{
    End();
}

void BasicEventSynchronizer::End()
{
    {
        std::lock_guard<std::recursive_mutex> d(drainState->lock);
        drainState->ended = true;
    }
    DiscardPending();
}

void BasicEventSynchronizer::DiscardPending()
{
    {
        std::lock_guard<std::recursive_mutex> d(drainState->lock);
        drainState->batch.clear();
        drainState->head = 0;
    }
    MutexLock l(lock);
    pending.clear();
}

std::size_t BasicEventSynchronizer::PendingCount()
{
    std::lock_guard<std::recursive_mutex> d(drainState->lock);
    MutexLock l(lock);
    return pending.size() + (drainState->batch.size() - drainState->head);
}

void BasicEventSynchronizer::Run(Plexcast::EventDelivery& delivery)
{
    try {
        delivery.handler->Call(*delivery.event);
    } catch (const std::exception& e) {
        TraceListenerFault(e.what());
    } catch (...) {
        TraceListenerFault("unknown exception");
    }
}

std::uint64_t BasicEventSynchronizer::Post(Plexcast::EventDelivery delivery, ThunkerIntf* thunker,
                                           bool* first)
{
    if (thunker->IsMarshalling()) {
        MutexLock l(lock);
        if (first != nullptr)
            *first = pending.empty();
        pending.push_back(std::move(delivery));
        return ++queued;
    }
    if (first != nullptr)
        *first = false;
    Run(delivery);
    return 0;
}

void BasicEventSynchronizer::Drain(const Plexcast::Event&)
{
    DrainPending();
}

bool BasicEventSynchronizer::DrainPending()
{
    // Its own share: a listener that destroys this leaves the state to the drain.
    const std::shared_ptr<DrainState> state = drainState;
    std::lock_guard<std::recursive_mutex> d(state->lock);
    for (;;) {
        if (state->ended)
            return false;
        if (state->head == state->batch.size()) {
            state->batch.clear(); // keeps its capacity for the next swap
            state->head = 0;
            MutexLock l(lock);
            if (pending.empty())
                return true;
            state->batch.swap(pending);
        }
        // Moved out first: a drain inside the listener goes on with the next record.
        Plexcast::EventDelivery record = std::move(state->batch[state->head++]);
        Run(record);
        if (state->ended)
            return false; // the listener destroyed this; nothing of it is touched
        completed.fetch_add(1, std::memory_order_acq_rel);
    }
}

// ---- EventThunker ----

EventThunker::EventThunker() : thunker(Thunker::Create())
{
    static_cast<Thunker*>(thunker.get())
        ->Handler()
        .Connect<BasicEventSynchronizer>(this, &BasicEventSynchronizer::Drain);
}

EventThunker::~EventThunker()
{
    End();
    thunker.reset();
}

bool EventThunker::Submit(Plexcast::EventDelivery delivery)
{
    bool first = false;
    Post(std::move(delivery), thunker.get(), &first);
    // Something was pending: the wake-up posted for it has not drained yet, and the drain
    // it starts runs this record too. On the GUI thread the delivery is due now.
    if (!first && !Plexcast::SingletonService::IsMainThread())
        return true;
    return thunker->Trigger();
}

Plexcast::EventSynchronizerIntf* EventThunker::Clone() const
{
    return new EventThunker();
}

// ---- Synchronizer ----

Synchronizer::Synchronizer() : thunker(Thunker::Create())
{
    waitSet.Add(abort, 0);
    waitSet.Add(done, 1);
}

Synchronizer::~Synchronizer()
{
    waitSet.ClearSignals();
    thunker.reset();
}

bool Synchronizer::BeginSynchronize(const std::atomic<std::uint64_t>& completed,
                                    std::uint64_t ticket)
{
    if (!thunker->IsMarshalling())
        return true;
    const bool onGuiThread = Plexcast::SingletonService::IsMainThread();
    std::unique_lock<std::mutex> raiser(raiseLock, std::defer_lock);
    if (!onGuiThread)
        raiser.lock();
    {
        MutexLock l(lock);
        if (abort.IsSignalled()) {
            abortAcknowledged.Set();
            return false;
        }
        if (!thunker->Trigger())
            return false;
        idle.Reset();
    }
    for (;;) {
        const int id = waitSet.WaitAny(-1);
        if (id == 1) {
            // A done left over from an earlier drain does not count: wait until the
            // drain has run this raiser's own record.
            if (completed.load(std::memory_order_acquire) >= ticket)
                break;
            continue;
        }
        idle.Set();
        if (id == 0) {
            abortAcknowledged.Set();
            throw Exception("class Vyr::Synchronizer::BeginSynchronize");
        }
        return false;
    }
    idle.Set();
    return true;
}

void Synchronizer::EndSynchronize()
{
    if (thunker->IsMarshalling())
        done.Set();
}

void Synchronizer::Cancel(bool wait)
{
    abortAcknowledged.Reset();
    const bool raiserWaiting = !idle.IsSignalled();
    abort.Set();
    if (!wait || !raiserWaiting)
        return;
    // Until the raiser has taken the abort, or has left its wait otherwise.
    while (!abortAcknowledged.Wait(10)) {
        if (idle.IsSignalled() && !abort.IsSignalled())
            return;
    }
}

// ---- EventSynchronizer ----

EventSynchronizer::EventSynchronizer() : rendezvous(std::make_unique<Synchronizer>())
{
    static_cast<Thunker*>(rendezvous->GetThunker())
        ->Handler()
        .Connect<BasicEventSynchronizer>(this, &BasicEventSynchronizer::Drain);
}

EventSynchronizer::~EventSynchronizer()
{
    End();
    rendezvous.reset();
}

bool EventSynchronizer::Submit(Plexcast::EventDelivery delivery)
{
    const std::uint64_t ticket = Post(std::move(delivery), rendezvous->GetThunker());
    return rendezvous->BeginSynchronize(Completed(), ticket);
}

Plexcast::EventSynchronizerIntf* EventSynchronizer::Clone() const
{
    return new EventSynchronizer();
}

void EventSynchronizer::Drain(const Plexcast::Event&)
{
    if (DrainPending())
        rendezvous->EndSynchronize();
}

// ---- factories used by the output classes ----

Plexcast::EventSynchronizerIntf* NewEventThunker()
{
    return new EventThunker();
}

Plexcast::EventSynchronizerIntf* NewEventSynchronizer()
{
    return new EventSynchronizer();
}

} // namespace Vyr
