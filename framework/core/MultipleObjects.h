// A wait set: one thread waits until any of several waitable objects is signalled and
// learns the id it was registered under. The set does not poll: every Set or Release of
// a registered object adds one unit to the set's private semaphore, and the waiter
// sleeps on that.
#pragma once

#include "framework/core/SyncObjects.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Vyr {

class MultipleObjects;

/// The owner a wait set registers with each of its objects.
class MoSyncObjectOwner : public SyncObjectOwner
{
public:
    explicit MoSyncObjectOwner(MultipleObjects* set) : set(set) {}
    int GetKey() override;
    void OnSignalled() override;
    void OnObjectDestroyed(SyncObject* object) override;

private:
    MultipleObjects* set;
};

/// Objects are not owned; an object destroyed while registered makes the set invalid
/// for good. When several objects are signalled, the one registered first wins (not the
/// lowest id). One thread waits on a set at a time; other threads signal its objects.
class MultipleObjects : private Noncopyable
{
public:
    MultipleObjects();
    /// Unregisters from every object still alive; the objects themselves stay.
    virtual ~MultipleObjects();

    bool Add(SyncObject& object, int id);
    /// A null object is refused with false.
    bool Add(SyncObject* object, int id);

    /// Waits up to ms (-1 without limit) for any registered object and consumes it.
    /// Returns its id; 0 when the time ran out; -1 when the set is empty or invalid.
    int WaitAny(int ms);
    /// Discards the pending notifications.
    void ClearSignals();
    bool IsValid() const { return allValid.load(std::memory_order_acquire); }

    void OnSignalled();
    void OnObjectDestroyed(SyncObject* object);

    /// Key of this set with its objects, unique among all sets made in the process.
    int Key() const { return key; }

private:
    struct Entry
    {
        bool used;
        SyncObject* object;
        int id;
    };

    const int key;
    std::atomic<bool> allValid{false};
    std::mutex entriesLock;
    std::vector<Entry> entries;
    std::unique_ptr<MoSyncObjectOwner> owner;
    Semaphore wakeups;
};

} // namespace Vyr
