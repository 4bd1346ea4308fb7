/*
 * Builds a recursive lock, an event and a counted semaphore on Poco primitives and tells
 * registered owners of signals. An event's state is a flag changed under its lock; the OS event,
 * automatic-reset for both kinds, is a mere wake-up, so a woken waiter must still take the flag
 * and may go back to sleep. The semaphore repeats the pattern with a count as the state and an
 * Event as the wake-up. Its lock is taken before the event's, never the other way round.
 */
#include "framework/core/SyncObjects.h"

#include "framework/core/Deadline.h"

#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/Mutex.h>
#include <algorithm>
#include <vector>

namespace Vyr {

// ---- Mutex ----

Mutex::Mutex() : mutex(std::make_unique<Poco::Mutex>()) {}

// Defined here because unique_ptr needs the complete Poco type to delete it.
Mutex::~Mutex() = default;

bool Mutex::Lock()
{
    mutex->lock();
    return true;
}

bool Mutex::Unlock()
{
    mutex->unlock();
    return true;
}

bool Mutex::IsLocked()
{
    if (mutex->tryLock()) {
        mutex->unlock();
        return false;
    }
    return true;
}

// ---- SyncObject ----

SyncObject::SyncObject() = default;

SyncObject::~SyncObject()
{
    std::vector<SyncObjectOwner*> toTell;
    {
        MutexLock l(ownersLock);
        for (auto& [key, owner] : owners)
            toTell.push_back(owner);
        owners.clear();
    }
    // Called after the lock is released. The derived part is already gone, so an owner may use the
    // pointer to identify the object but must not wait on it.
    for (auto* owner : toTell)
        owner->OnObjectDestroyed(this);
}

void SyncObject::AddOwner(SyncObjectOwner* owner)
{
    MutexLock l(ownersLock);
    owners[owner->GetKey()] = owner;
}

void SyncObject::RemoveOwner(SyncObjectOwner* owner)
{
    MutexLock l(ownersLock);
    owners.erase(owner->GetKey());
}

void SyncObject::NotifyOwners()
{
    // The lock stays held through the calls, so another thread cannot remove an owner mid-walk;
    // being recursive, it would not stop OnSignalled from changing the map, which it must not do.
    MutexLock l(ownersLock);
    for (auto& [key, owner] : owners)
        owner->OnSignalled();
}

// ---- Event ----

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset(manualReset), osEvent(std::make_unique<Poco::Event>(Poco::Event::EVENT_AUTORESET))
{
    if (initiallySignalled)
        Set();
}

Event::~Event() = default;

bool Event::Set()
{
    MutexLock l(lock);
    signalled.store(true, std::memory_order_release);
    try {
        osEvent->set();
    } catch (const Poco::SystemException&) { // "cannot signal event"
        signalled.store(false, std::memory_order_release);
    }
    NotifyOwners();
    return signalled.load(std::memory_order_relaxed);
}

bool Event::Reset()
{
    MutexLock l(lock);
    // The flag goes down even if the OS event stays set; a leftover wake-up costs a waiter one
    // extra turn of its loop.
    signalled.store(false, std::memory_order_release);
    try {
        osEvent->reset();
    } catch (const Poco::SystemException&) { // "cannot reset event"
        return false;
    }
    return true;
}

bool Event::Take()
{
    MutexLock l(lock);
    if (!signalled.load(std::memory_order_relaxed))
        return false;
    if (!manualReset) {
        signalled.store(false, std::memory_order_release);
        return true;
    }
    // A manual-reset event stays signalled: pass the wake-up on to the next waiter.
    try {
        osEvent->set();
    } catch (const Poco::SystemException&) { // "cannot signal event"
        signalled.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

bool Event::Wait(int ms)
{
    if (Take())
        return true;
    if (ms == 0)
        return false;
    const Deadline deadline(ms);
    for (;;) {
        // The OS event only wakes the waiter; the flag, tested under the lock, decides.
        if (deadline.IsUnlimited()) {
            try {
                osEvent->wait();
            } catch (const Poco::SystemException&) { // "wait for event failed"
                return false;
            }
        } else {
            // Recomputed on each turn, so wake-ups without a signal do not lengthen the wait.
            const long left = deadline.Remaining();
            if (left <= 0 || !osEvent->tryWait(left))
                return Take();
        }
        if (Take())
            return true;
    }
}

bool Event::Test()
{
    Wait(1);
    return IsSignalled();
}

// ---- Semaphore ----

Semaphore::Semaphore(unsigned initial, unsigned max)
    : max(max), count(std::min(initial, max)), available(false, false)
{
    if (initial != 0) {
        available.Set();
        NotifyOwners();
    }
}

Semaphore::~Semaphore() = default;

bool Semaphore::TryTake()
{
    MutexLock l(lock);
    if (count == 0)
        return false;
    // One Set wakes one waiter, so the takers form a chain: after Release(3) from zero the count
    // goes 2, 1, 0, with a Set after the first two.
    --count;
    if (count != 0) {
        // Units are left: wake the next waiter and tell the wait sets once more.
        available.Set();
        NotifyOwners();
    }
    return true;
}

bool Semaphore::Wait(int ms)
{
    if (TryTake())
        return true;
    if (ms == 0)
        return false;
    const Deadline deadline(ms);
    for (;;) {
        const bool woken = available.Wait(deadline.IsUnlimited() ? -1 : int(deadline.Remaining()));
        // A wake-up is no proof of a unit: Signal sends one without it, and another thread may be
        // quicker.
        if (TryTake())
            return true;
        if (!woken && deadline.IsUnlimited())
            return false; // the untimed OS wait failed
        if (!deadline.IsUnlimited() && deadline.Remaining() <= 0)
            return false;
    }
}

bool Semaphore::IsSignalled()
{
    MutexLock l(lock);
    return count != 0;
}

bool Semaphore::Release(unsigned n)
{
    MutexLock l(lock);
    // Added in 64 bits so that a large n cannot wrap; count 2, n 5 and max 4 give 4.
    const std::uint64_t sum = std::uint64_t(count) + n;
    count = std::uint32_t(std::min<std::uint64_t>(sum, max));
    const bool result = available.Set();
    NotifyOwners();
    return result;
}

bool Semaphore::Reset()
{
    MutexLock l(lock);
    // A waiter already woken finds no unit and waits again.
    count = 0;
    return available.Reset();
}

unsigned Semaphore::GetCount()
{
    MutexLock l(lock);
    return count;
}

bool Semaphore::Signal()
{
    MutexLock l(lock);
    const bool result = available.Set();
    NotifyOwners();
    return result;
}

} // namespace Vyr
