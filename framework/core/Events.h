// The event library. An event source owns one handler (an "output") per kind of
// report; a listener connects one of its member functions to it. Raising (Fire) calls
// that member with the event: at once on the raising thread (EventHandler), later on the
// GUI thread (ThunkedEventHandler), or on the GUI thread while the raiser waits
// (SynchronizedEventHandler). An output has at most one listener; connecting replaces it.
//
// A listener must disconnect, or outlive its source: the target holds a plain pointer.
// Thunked and synchronized outputs are made on the GUI thread (EventThunker.h).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace Plexcast {

/// Root of all events. Events are plain values: a delivery made later works on a heap
/// copy made with the event's copy constructor.
class Event
{
public:
    virtual ~Event() = default;
};

/// Says only that something happened.
class NotifyEvent : public Event
{
};

class BaseEventHandler;

/// One queued raise: the handler that fired (not owned) and the owned copy of its event.
/// Kept by value in the queue, so a raise allocates only the copy of its event.
struct EventDelivery
{
    BaseEventHandler* handler = nullptr;
    std::unique_ptr<Event> event;
};

/// What a thunked or synchronized output hands its deliveries to.
class EventSynchronizerIntf
{
public:
    virtual ~EventSynchronizerIntf() = default;
    /// Takes over one delivery. The result is informational only.
    virtual bool Submit(EventDelivery delivery) = 0;
    /// A new, empty synchroniser of the same class.
    virtual EventSynchronizerIntf* Clone() const = 0;
};

/// Root of handlers; Call delivers a queued event (of the handler's type).
class BaseEventHandler
{
public:
    virtual ~BaseEventHandler() = default;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    virtual void Call(const Event& event) = 0;
};

class BaseEventPointer
{
public:
    virtual ~BaseEventPointer() = default;
};

/// A handler's target for one event type.
template <class Ev> class CommonEventPointer : public BaseEventPointer
{
public:
    virtual void Invoke(const Ev& event) = 0;
    virtual CommonEventPointer<Ev>* Clone(BaseEventHandler* handler) const = 0;
};

/// An owner object (not owned) and one of its member functions; a virtual member is
/// resolved on the object at each call.
template <class Owner, class Ev> class EventPointer : public CommonEventPointer<Ev>
{
public:
    using Member = void (Owner::*)(const Ev&);

    EventPointer(BaseEventHandler* handler, Owner* object, Member member)
        : handler(handler), object(object), member(member)
    {
    }

    void Invoke(const Ev& event) override
    {
        if (object != nullptr)
            (object->*member)(event);
    }

    CommonEventPointer<Ev>* Clone(BaseEventHandler* newHandler) const override
    {
        return new EventPointer<Owner, Ev>(newHandler, object, member);
    }

private:
    BaseEventHandler* handler;
    Owner* object;
    Member member;
};

/// A handler with an optional synchroniser it does not own (null: the target runs on the
/// raising thread). Owns its target. Connect and Disconnect run on the thread that sets
/// the system up while the source does not raise.
template <class Ev> class StdEventHandler : public BaseEventHandler
{
public:
    explicit StdEventHandler(EventSynchronizerIntf* synchronizer = nullptr)
        : synchronizer(synchronizer)
    {
    }

    StdEventHandler(const StdEventHandler& other) : synchronizer(other.synchronizer)
    {
        if (auto* t = other.target.load())
            target.store(t->Clone(this));
    }

    StdEventHandler& operator=(const StdEventHandler& other)
    {
        if (this != &other) {
            Disconnect();
            synchronizer = other.synchronizer;
            if (auto* t = other.target.load())
                target.store(t->Clone(this));
        }
        return *this;
    }

    ~StdEventHandler() override { delete target.exchange(nullptr); }

    template <class Owner> void Connect(Owner* object, void (Owner::*member)(const Ev&))
    {
        Disconnect();
        target.store(new EventPointer<Owner, Ev>(this, object, member));
    }

    void Disconnect() override { delete target.exchange(nullptr); }

    bool IsConnected() const override { return target.load() != nullptr; }

    /// Delivers a queued event.
    void Call(const Event& event) override
    {
        if (auto* t = target.load())
            t->Invoke(static_cast<const Ev&>(event));
    }

    /// Raises: nothing without a target; at once without a synchroniser; otherwise a heap
    /// copy goes to the synchroniser.
    void Fire(const Ev& event)
    {
        auto* t = target.load();
        if (t == nullptr)
            return;
        if (synchronizer == nullptr) {
            t->Invoke(event);
            return;
        }
        synchronizer->Submit(EventDelivery{this, std::make_unique<Ev>(event)});
    }

protected:
    EventSynchronizerIntf* synchronizer;

private:
    // Atomic so a worker may test it while the GUI thread disconnects; a direct delivery
    // still needs the listener to stay until the raise is over.
    std::atomic<CommonEventPointer<Ev>*> target{nullptr};
};

/// An output in one of three modes: 0 direct, 1 thunked, 2 synchronized. Owns the
/// synchroniser of modes 1 and 2.
template <class Ev> class EventHandler : public StdEventHandler<Ev>
{
public:
    enum Mode
    {
        Direct = 0,
        Thunked = 1,
        Synchronized = 2
    };

    EventHandler() = default;

    /// Takes ownership of synchronizer (null: direct).
    EventHandler(Mode mode, EventSynchronizerIntf* synchronizer)
        : StdEventHandler<Ev>(synchronizer), mode(synchronizer ? mode : Direct),
          ownSynchronizer(synchronizer)
    {
    }

    /// The copy has the same mode, a new synchroniser of the same class (made on the
    /// copying thread; it still delivers on the GUI thread) and a target calling the same
    /// object and member.
    EventHandler(const EventHandler& other)
        : StdEventHandler<Ev>(other), mode(other.mode),
          ownSynchronizer(other.ownSynchronizer ? other.ownSynchronizer->Clone() : nullptr)
    {
        this->synchronizer = ownSynchronizer.get();
    }

    EventHandler& operator=(const EventHandler& other)
    {
        if (this != &other) {
            StdEventHandler<Ev>::operator=(other);
            mode = other.mode;
            ownSynchronizer.reset(other.ownSynchronizer ? other.ownSynchronizer->Clone() : nullptr);
            this->synchronizer = ownSynchronizer.get();
        }
        return *this;
    }

    ~EventHandler() override
    {
        // The synchroniser first: it discards what it still holds for this handler.
        this->synchronizer = nullptr;
        ownSynchronizer.reset();
    }

    int GetMode() const { return mode; }

    /// Switches to direct delivery: deletes the own synchroniser (dropping what it still
    /// holds), so later raises run the target at once on the raising thread. Not while
    /// the source raises.
    void SetDirectDelivery()
    {
        this->synchronizer = nullptr;
        ownSynchronizer.reset();
        mode = Direct;
    }

private:
    int mode = Direct;
    std::unique_ptr<EventSynchronizerIntf> ownSynchronizer;
};

} // namespace Plexcast

namespace Vyr {
// Made in EventThunker.cpp; declared here so the output classes need no Qt.
Plexcast::EventSynchronizerIntf* NewEventThunker();
Plexcast::EventSynchronizerIntf* NewEventSynchronizer();
} // namespace Vyr

namespace Plexcast {

/// An output whose target runs on the GUI thread with a copy of the event: before Fire
/// returns when raised there, later (in raising order) when raised elsewhere. Owns its
/// Vyr::EventThunker.
template <class Ev> class ThunkedEventHandler : public EventHandler<Ev>
{
public:
    ThunkedEventHandler() : EventHandler<Ev>(EventHandler<Ev>::Thunked, Vyr::NewEventThunker()) {}
};

/// An output whose raiser waits until the GUI thread has run the target. Owns its
/// Vyr::EventSynchronizer. The GUI thread must never wait for a raising worker.
template <class Ev> class SynchronizedEventHandler : public EventHandler<Ev>
{
public:
    SynchronizedEventHandler()
        : EventHandler<Ev>(EventHandler<Ev>::Synchronized, Vyr::NewEventSynchronizer())
    {
    }
};

} // namespace Plexcast

namespace Vyr {

/// A status-line or log text.
class ProcessStatusEvent : public Plexcast::Event
{
public:
    explicit ProcessStatusEvent(const std::string& text) : text(text) {}
    std::string text;
};

/// Progress of a long operation, 0 to 100.
class ProcessProgressEvent : public Plexcast::Event
{
public:
    explicit ProcessProgressEvent(int percent) : percent(percent) {}
    int percent;
};

/// The result of an operation; its meaning is fixed by each raiser.
class ProcessCompletionEvent : public Plexcast::Event
{
public:
    explicit ProcessCompletionEvent(int code) : code(code) {}
    int code;
};

} // namespace Vyr
