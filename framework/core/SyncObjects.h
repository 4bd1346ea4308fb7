// Waitable objects of the framework: the recursive lock, the abstract waitable object
// that tells its owners (the wait sets) when it is signalled, the manual- or
// automatic-reset event and the counted semaphore.
//
// Wait times are milliseconds: -1 (any negative value) waits without limit, 0 only looks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace Poco {
class Event;
class Mutex;
} // namespace Poco

namespace Vyr {

/// Base that forbids copying.
class Noncopyable
{
public:
    Noncopyable() = default;
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;

protected:
    ~Noncopyable() = default;
};

/// The framework's lock: a recursive mutex that the framework classes and the drivers
/// hold around their own state. Each Lock needs its Unlock; prefer MutexLock.
class Mutex : private Noncopyable
{
public:
    Mutex();
    ~Mutex();

    bool Lock();
    bool Unlock();
    /// True when another thread holds the lock; the owning thread itself sees false.
    bool IsLocked();

private:
    std::unique_ptr<Poco::Mutex> mutex;
};

/// Holds a Mutex for the life of the guard.
class MutexLock : private Noncopyable
{
public:
    explicit MutexLock(Mutex& m) : mutex(m) { mutex.Lock(); }
    ~MutexLock() { mutex.Unlock(); }

private:
    Mutex& mutex;
};

class SyncObject;

/// What a waitable object tells when it is signalled or destroyed. Implemented by the
/// wait sets; called on the signalling thread under the object's lock, so it must not wait.
class SyncObjectOwner
{
public:
    /// The key under which this owner registers with every object; unique per live owner.
    virtual int GetKey() = 0;
    virtual void OnSignalled() = 0;
    virtual void OnObjectDestroyed(SyncObject* object) = 0;
    virtual ~SyncObjectOwner() = default;
};

/// Base of every waitable object. Keeps its owners (not owned) by key and notifies them
/// in ascending key order. The owner map has its own lock, so a wait set may register
/// while another thread signals the object.
class SyncObject : private Noncopyable
{
public:
    SyncObject();
    /// Tells every owner that the object goes away.
    virtual ~SyncObject();

    /// Takes the object when it is signalled within ms; true on success.
    virtual bool Wait(int ms) = 0;
    virtual bool IsSignalled() = 0;

    /// Stores owner under its key, replacing an owner of the same key.
    void AddOwner(SyncObjectOwner* owner);
    void RemoveOwner(SyncObjectOwner* owner);
    void NotifyOwners();

private:
    Mutex ownersLock;
    std::map<int, SyncObjectOwner*> owners;
};

/// A waitable event, manual reset (stays signalled until Reset) or automatic reset
/// (a successful wait consumes it). Each Set notifies the owners once.
class Event : public SyncObject
{
public:
    explicit Event(bool manualReset = false, bool initiallySignalled = false);
    ~Event() override;

    /// Signals and notifies the owners; false when the OS refused (the flag is then false).
    bool Set();
    /// Clears; never notifies. False when the OS refused.
    bool Reset();
    /// True when the event was signalled within ms. The test and the consumption of an
    /// automatic-reset event are one step under the lock, so a racing Reset is never undone.
    bool Wait(int ms) override;
    /// The signalled flag, without waiting and without the lock.
    bool IsSignalled() override { return signalled.load(std::memory_order_acquire); }
    /// Waits at most 1 ms, then reports the flag; on a manual-reset event this asks
    /// whether a request is pending without consuming it.
    bool Test();
    bool IsManualReset() const { return manualReset; }

private:
    // Under the lock: consumes (automatic reset) or keeps (manual reset) a set flag.
    bool Take();

    const bool manualReset;
    // Wakes sleeping waiters; the state itself is the flag below, changed under the lock.
    std::unique_ptr<Poco::Event> osEvent;
    Mutex lock;
    std::atomic<bool> signalled{false};
};

/// A counted semaphore with an upper bound. Signalled while count is non-zero; a wait
/// takes one unit and the count never goes below zero nor above max.
class Semaphore : public SyncObject
{
public:
    Semaphore(unsigned initial, unsigned max);
    ~Semaphore() override;

    bool Wait(int ms) override;
    bool IsSignalled() override;
    /// Adds n units (saturating at max) and notifies the owners.
    bool Release(unsigned n = 1);
    /// Empties the semaphore.
    bool Reset();
    unsigned GetCount();
    /// Wakes a waiter and notifies the owners without changing the count.
    bool Signal();

private:
    bool TryTake();

    const std::uint32_t max;
    std::uint32_t count;
    Mutex lock;
    Event available;
};

} // namespace Vyr
