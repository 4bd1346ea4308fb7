// Hand-off of events to the GUI thread. A thunked output queues each event in its own
// EventThunker and wakes the GUI thread, which later runs every queued delivery in
// order; a synchronized output does the same through an EventSynchronizer and keeps the
// raiser waiting until the GUI thread has run it. Both wake the GUI thread through a
// Dispatcher, a QObject whose signal is queued to its own slot.
//
// Order is kept per output, not across outputs: each wake-up drains everything pending
// on that output. A raise on the GUI thread is delivered before Fire returns. Worker
// deliveries run only while the GUI thread's event loop runs. An exception thrown by a
// listener is caught at the delivery and traced; the next delivery still runs.
#pragma once

#include "framework/core/Events.h"
#include "framework/core/MultipleObjects.h"
#include "framework/core/SingletonService.h"
#include "framework/core/SyncObjects.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Vyr {

/// Wakes the thread that delivers.
class ThunkerIntf
{
public:
    virtual ~ThunkerIntf() = default;
    /// True when the GUI thread has been woken; false when the deliveries ran at once
    /// on the calling thread or nothing is connected.
    virtual bool Trigger() = 0;
    /// Runs the owner's drain on the calling thread.
    virtual void Deliver() = 0;
    virtual bool IsMarshalling() const { return true; }
};

class Thunker;

/// Carries a wake-up to the GUI thread: send(int) is connected to the object's own
/// receive(int) with a queued connection. It always lives in the GUI thread, also when it
/// was made elsewhere (a handler copied on a worker), so its slot runs in that loop.
class Dispatcher : public QObject
{
    Q_OBJECT

public:
    explicit Dispatcher(Thunker* thunker);
    ~Dispatcher() override;

    /// Emits send(id).
    void Post();
    int Id() const { return id; }
    /// Cuts the link to the thunker, after a delivery in progress has finished.
    void Detach();

signals:
    void send(int id);

public slots:
    /// Delivers when id is this dispatcher's own; other ids are ignored. A dispatcher
    /// whose thunker went during the delivery deletes itself once the delivery is over.
    void receive(int id);

    /// On the GUI thread, for the thunker's end: cuts the link; true when a delivery is in
    /// progress (the dispatcher then deletes itself at its end), false when the caller
    /// deletes it.
    bool Release();

private:
    std::recursive_mutex deliverLock;
    Thunker* thunker;
    const int id;
    // GUI thread only: deliveries in progress (a listener may run a nested event loop)
    // and whether the thunker went during one.
    int depth = 0;
    bool orphaned = false;
};

/// Runs its handler (connected to the owning synchroniser's Drain) on the GUI thread.
class Thunker : public ThunkerIntf
{
public:
    static Thunker* Create();
    ~Thunker() override;

    bool Trigger() override;
    void Deliver() override;

    /// The owner connects its drain here.
    Plexcast::StdEventHandler<Plexcast::Event>& Handler() { return handler; }
    Dispatcher* GetDispatcher() const { return dispatcher; }

private:
    Thunker();

    Plexcast::StdEventHandler<Plexcast::Event> handler;
    Dispatcher* dispatcher;
};

/// The queue both marshallers share. Raisers append under its lock, held only for the
/// append; the drain takes everything pending in one step and runs it outside the lock,
/// so listeners may raise further events, and a drain started inside a listener goes on
/// with the records taken before it (the order stays first raised, first delivered).
///
/// A listener may destroy the synchroniser's owner, and the synchroniser with it (a
/// client that lets a driver go from its result handler): the drain then returns at once,
/// touching nothing of the synchroniser, and the records it had not run are dropped.
class BasicEventSynchronizer : public Plexcast::EventSynchronizerIntf
{
public:
    BasicEventSynchronizer();
    /// Discards the records still pending without delivering them.
    ~BasicEventSynchronizer() override;

    /// Runs every pending delivery (the argument is ignored).
    virtual void Drain(const Plexcast::Event& event);
    /// Queues the delivery (marshalling thunker) or runs it at once. Returns the number
    /// of records queued so far, this one included (0 when it ran at once). `first` (when
    /// given) tells whether nothing was pending before it, so that no drain is on its way.
    virtual std::uint64_t Post(Plexcast::EventDelivery delivery, ThunkerIntf* thunker,
                               bool* first = nullptr);

    std::size_t PendingCount();
    /// Number of deliveries run by Drain so far.
    std::uint64_t CompletedCount() const { return completed.load(std::memory_order_acquire); }

protected:
    void DiscardPending();
    /// Marks the synchroniser gone for a drain in progress and discards what is pending;
    /// first in the destructor of a derived synchroniser.
    void End();
    /// Runs every pending delivery; false when a listener destroyed the synchroniser (the
    /// caller must then not touch it either).
    bool DrainPending();
    static void Run(Plexcast::EventDelivery& delivery);

    const std::atomic<std::uint64_t>& Completed() const { return completed; }

private:
    // The records a drain has taken and not yet run, from head on. Shared with a drain in
    // progress, which outlives the synchroniser when a listener destroys it; the lock is
    // recursive for a drain inside a listener.
    struct DrainState
    {
        std::recursive_mutex lock;
        std::vector<Plexcast::EventDelivery> batch;
        std::size_t head = 0;
        bool ended = false;
    };

    Mutex lock; // pending and queued
    std::vector<Plexcast::EventDelivery> pending;
    std::uint64_t queued = 0;
    std::shared_ptr<DrainState> drainState;
    std::atomic<std::uint64_t> completed{0};
};

/// Queues an event and delivers it later on the GUI thread (at once when raised there).
/// Must be made on the GUI thread.
class EventThunker : public BasicEventSynchronizer
{
public:
    EventThunker();
    ~EventThunker() override;

    /// Wakes the GUI thread only for the first of a run of raises from workers: the drain
    /// that wake-up starts runs the later ones too.
    bool Submit(Plexcast::EventDelivery delivery) override;
    Plexcast::EventSynchronizerIntf* Clone() const override;

    ThunkerIntf* GetThunker() const { return thunker.get(); }

private:
    std::unique_ptr<ThunkerIntf> thunker;
};

/// The rendezvous of a synchronous raise: the raiser waits for done (set by the GUI
/// thread after its drain) or abort (Cancel).
class Synchronizer : private Noncopyable
{
public:
    Synchronizer();
    virtual ~Synchronizer();

    /// On the raising thread, after the delivery was queued as record number ticket.
    /// Returns true once Drain has run that record; false when nothing was awaited (GUI
    /// thread, no target, or a pending cancel). Throws Vyr::Exception
    /// "class Vyr::Synchronizer::BeginSynchronize" when cancelled while waiting.
    bool BeginSynchronize(const std::atomic<std::uint64_t>& completed, std::uint64_t ticket);
    /// On the GUI thread at the end of a drain.
    void EndSynchronize();
    /// Aborts a waiting raiser; with no raiser waiting, later raises stop waiting until
    /// a raiser has taken the abort. With wait, returns once a waiting raiser has
    /// acknowledged (at once when none waits).
    void Cancel(bool wait);

    ThunkerIntf* GetThunker() const { return thunker.get(); }
    bool IsIdle() { return idle.IsSignalled(); }

private:
    std::unique_ptr<ThunkerIntf> thunker;
    MultipleObjects waitSet;
    Event abort{false, false};
    Event done{false, false};
    Event abortAcknowledged{false, false};
    Event idle{true, true};
    Mutex lock;
    // Worker raisers wait one at a time: one wait set has one waiter.
    std::mutex raiseLock;
};

/// Queues an event for the GUI thread and makes the raiser wait until it has run.
/// Must be made on the GUI thread.
class EventSynchronizer : public BasicEventSynchronizer
{
public:
    EventSynchronizer();
    ~EventSynchronizer() override;

    bool Submit(Plexcast::EventDelivery delivery) override;
    Plexcast::EventSynchronizerIntf* Clone() const override;
    void Drain(const Plexcast::Event& event) override;

    Synchronizer& Rendezvous() { return *rendezvous; }

private:
    std::unique_ptr<Synchronizer> rendezvous;
};

} // namespace Vyr
