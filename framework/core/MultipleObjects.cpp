#include "framework/core/MultipleObjects.h"

#include "framework/core/Deadline.h"

namespace Vyr {

namespace {
// Each object keeps one owner per key, so keys must never repeat among live sets;
// a counter gives every set its own.
std::atomic<int> nextKey{1};
} // namespace

int MoSyncObjectOwner::GetKey()
{
    return set->Key();
}

void MoSyncObjectOwner::OnSignalled()
{
    set->OnSignalled();
}

void MoSyncObjectOwner::OnObjectDestroyed(SyncObject* object)
{
    set->OnObjectDestroyed(object);
}

MultipleObjects::MultipleObjects()
    : key(nextKey.fetch_add(1)), owner(std::make_unique<MoSyncObjectOwner>(this)),
      wakeups(0, 0xFFFFFFFFu)
{
}

MultipleObjects::~MultipleObjects()
{
    std::vector<SyncObject*> objects;
    {
        std::lock_guard<std::mutex> l(entriesLock);
        for (auto& e : entries)
            if (e.used)
                objects.push_back(e.object);
    }
    for (auto* o : objects)
        o->RemoveOwner(owner.get());
}

bool MultipleObjects::Add(SyncObject& object, int id)
{
    bool valid = true;
    {
        std::lock_guard<std::mutex> l(entriesLock);
        entries.push_back(Entry{true, &object, id});
        for (const auto& e : entries)
            valid = valid && e.used;
    }
    // Register first, then look: a Set between the two can only add a spare unit,
    // never lose one.
    object.AddOwner(owner.get());
    if (object.IsSignalled())
        wakeups.Release(1);
    allValid.store(valid, std::memory_order_release);
    return true;
}

bool MultipleObjects::Add(SyncObject* object, int id)
{
    if (object == nullptr)
        return false;
    return Add(*object, id);
}

int MultipleObjects::WaitAny(int ms)
{
    if (!IsValid())
        return -1;
    const Deadline deadline(ms);
    for (;;) {
        if (!wakeups.Wait(deadline.IsUnlimited() ? -1 : int(deadline.Remaining())))
            return 0;
        if (!IsValid())
            return -1;
        {
            std::lock_guard<std::mutex> l(entriesLock);
            for (auto& e : entries) {
                // Take without waiting: an object reset since its notification (a
                // cancelled job) is skipped, so the waiter stays awake to the others.
                if (e.used && e.object->IsSignalled() && e.object->Wait(0))
                    return e.id;
            }
        }
        // The unit belonged to a signal consumed or reset meanwhile; wait for the rest
        // of the time.
        if (!deadline.IsUnlimited() && deadline.Remaining() <= 0)
            return 0;
    }
}

void MultipleObjects::ClearSignals()
{
    while (wakeups.Wait(0)) {
    }
}

void MultipleObjects::OnSignalled()
{
    wakeups.Release(1);
}

void MultipleObjects::OnObjectDestroyed(SyncObject* object)
{
    {
        std::lock_guard<std::mutex> l(entriesLock);
        // Every entry of the object: one object may stand under several ids.
        for (auto& e : entries) {
            if (e.used && e.object == object) {
                e.used = false;
                e.object = nullptr;
            }
        }
    }
    allValid.store(false, std::memory_order_release);
    // Wake a waiter so it sees the set is no longer valid.
    wakeups.Release(1);
}

} // namespace Vyr
