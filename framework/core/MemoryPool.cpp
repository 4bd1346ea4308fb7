/*
 * Recycles 32-byte aligned memory blocks and builds reference-counted arrays of 32-bit words on
 * them. One manager, created on first need, keeps a free list per exact byte size; allocation
 * takes a block from that list or the heap, and release puts it back. A block must therefore
 * return with the size it was requested with. The guard protects only the manager pointer and is
 * let go before the pool's lock is taken; that lock covers the lists and the handed-out count.
 * WordArray takes both its object and its words from the pool, and its static functions manage the
 * handles that share an array.
 */
#include "framework/core/MemoryPool.h"

#include <cstring>
#include <mutex>
#include <new>

namespace Vyr {

namespace {

void CopyBytesPlain(const void* source, void* destination, std::uint64_t count)
{
    // memcpy must not be given null pointers even for zero bytes, so an empty copy skips it.
    if (count != 0)
        std::memcpy(destination, source, static_cast<std::size_t>(count));
}

void CopyWords64Plain(const void* source, void* destination, std::uint64_t count)
{
    CopyBytesPlain(source, destination, count * 8);
}

void CopyWords32Plain(const void* source, void* destination, std::uint64_t count)
{
    CopyBytesPlain(source, destination, count * 4);
}

// Guards the manager pointer, so two first allocations on different threads make one.
std::mutex& ManagerGuard()
{
    static std::mutex m;
    return m;
}

AlignedMemoryManager* manager = nullptr;
// Changed under the pool's lock. Requests and returns of zero bytes both skip it, which keeps them
// balanced.
std::uint32_t handedOut = 0;

} // namespace

CopyRoutine CopyBytes = CopyBytesPlain;
CopyRoutine CopyWords64 = CopyWords64Plain;
CopyRoutine CopyWords32 = CopyWords32Plain;

AlignedBlock AlignedBlock::Allocate(std::uint64_t bytes)
{
    // AlignUp moves the start by 1 to 32 bytes, so 32 extra bytes leave the full size usable.
    return FromRaw(new unsigned char[static_cast<std::size_t>(bytes) + 32]);
}

AlignedBlock AlignedBlock::FromRaw(unsigned char* raw)
{
    AlignedBlock block;
    block.raw = raw;
    block.data = raw != nullptr ? AlignUp(raw) : nullptr;
    return block;
}

unsigned char* AlignedBlock::AlignUp(unsigned char* address)
{
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    // Address 100 gives 96 + 32 - 100 = 28 and moves to 128; an aligned 96 moves a whole 32, also
    // to 128.
    return address + ((value & ~std::uintptr_t(31)) + 32 - value);
}

void AlignedBlock::Free()
{
    // The heap knows only the raw address, not the aligned one. Clearing both pointers makes a
    // second Free on this object do nothing.
    delete[] raw;
    raw = nullptr;
    data = nullptr;
}

void AlignedBlock::ReturnToPool(std::uint64_t bytes)
{
    if (bytes == 0)
        return;
    AlignedMemoryManager* pool = nullptr;
    {
        std::lock_guard<std::mutex> guard(ManagerGuard());
        pool = manager;
    }
    if (pool != nullptr)
        pool->Release(*this, bytes);
}

AlignedMemoryManager::AlignedMemoryManager() : freeLists(new std::map<std::uint64_t, FreeList*>) {}

AlignedMemoryManager::~AlignedMemoryManager()
{
    {
        // Unregistering comes first, so Get no longer returns this manager while its lists are
        // being deleted.
        std::lock_guard<std::mutex> guard(ManagerGuard());
        if (manager == this)
            manager = nullptr;
    }
    MutexLock l(lock);
    PurgeLocked();
    delete freeLists;
    freeLists = nullptr;
}

AlignedMemoryManager* AlignedMemoryManager::Get(bool create)
{
    std::lock_guard<std::mutex> guard(ManagerGuard());
    if (manager == nullptr && create)
        manager = new AlignedMemoryManager;
    return manager;
}

AlignedMemoryManager::FreeList& AlignedMemoryManager::ListFor(std::uint64_t bytes)
{
    // The lookup inserts a null entry for a new size, filled in just below. The caller holds the
    // pool's lock.
    FreeList*& list = (*freeLists)[bytes];
    if (list == nullptr) {
        list = new FreeList;
        list->size = bytes;
    }
    return *list;
}

AlignedBlock AlignedMemoryManager::Allocate(std::uint64_t bytes)
{
    if (bytes == 0)
        return AlignedBlock::Empty();
    AlignedMemoryManager* pool = Get(true);
    MutexLock l(pool->lock);
    ++handedOut;
    FreeList& list = pool->ListFor(bytes);
    if (list.blocks.empty())
        return AlignedBlock::Allocate(bytes);
    // The block returned last is reused first and still holds its old bytes; a caller that needs
    // zeros must clear it, as the WordArray constructor does.
    const AlignedBlock block = list.blocks.back();
    list.blocks.pop_back();
    return block;
}

void AlignedMemoryManager::Release(const AlignedBlock& block, std::uint64_t bytes)
{
    MutexLock l(lock);
    FreeList& list = ListFor(bytes);
    if (!block.IsEmpty())
        list.blocks.push_back(block);
    --handedOut;
}

void AlignedMemoryManager::Preallocate(std::uint64_t bytes, std::uint64_t count)
{
    AlignedMemoryManager* pool = Get(true);
    MutexLock l(pool->lock);
    FreeList& list = pool->ListFor(bytes);
    // These blocks go straight to the free list, so they do not count as handed out.
    for (std::uint64_t i = 0; i < count; ++i)
        list.blocks.push_back(AlignedBlock::Allocate(bytes));
}

// Frees idle blocks only; those handed out stay valid and counted. The caller holds the lock, and
// the empty map remains usable.
void AlignedMemoryManager::PurgeLocked()
{
    for (auto& entry : *freeLists) {
        if (entry.second == nullptr)
            continue;
        for (AlignedBlock& block : entry.second->blocks)
            block.Free();
        delete entry.second;
    }
    freeLists->clear();
}

void AlignedMemoryManager::Purge()
{
    AlignedMemoryManager* pool = Get(false);
    if (pool == nullptr)
        return;
    MutexLock l(pool->lock);
    pool->PurgeLocked();
}

void AlignedMemoryManager::Report(std::string& out)
{
    AlignedMemoryManager* pool = Get(false);
    if (pool == nullptr)
        return;
    MutexLock l(pool->lock);
    // Replaces the text in out, which stays untouched when there is no manager. The total counts
    // blocks in use, whereas the lines per size count idle ones.
    out = "Total Still Allocated: " + std::to_string(handedOut) + "\r\n";
    for (const auto& entry : *pool->freeLists) {
        if (entry.second == nullptr)
            continue;
        out += " Chars: " + std::to_string(entry.first) +
               " Blks: " + std::to_string(entry.second->blocks.size()) + "\r\n";
    }
}

std::uint32_t AlignedMemoryManager::HandedOut()
{
    AlignedMemoryManager* pool = Get(false);
    if (pool == nullptr)
        return handedOut;
    MutexLock l(pool->lock);
    return handedOut;
}

std::uint64_t WordArray::CapacityFor(std::uint64_t words)
{
    // Rounds up to a power of two, at least 4: 0 gives 4, 5 gives 8, 1000 gives 1024.
    for (int i = 2; i <= 29; ++i) {
        if ((std::uint64_t(1) << i) >= words)
            return std::uint64_t(1) << i;
    }
    return std::uint64_t(1) << 30;
}

WordArray::WordArray(std::uint64_t words)
    : capacity(CapacityFor(words)), size(words),
      storage(AlignedMemoryManager::Allocate(capacity * 4))
{
    std::memset(storage.Data(), 0, static_cast<std::size_t>(capacity * 4));
}

WordArray::~WordArray()
{
    // Capacity, not size, finds the right free list, because Resize can change size in place.
    storage.ReturnToPool(capacity * 4);
    capacity = 0;
}

WordArray* WordArray::New(std::uint64_t words)
{
    AlignedBlock block = AlignedMemoryManager::Allocate(sizeof(WordArray));
    try {
        // The object sits at the raw address, not the aligned one, so that Destroy can rebuild the
        // block from the array pointer alone. If the constructor throws, the object's block goes
        // back to the pool.
        return new (block.raw) WordArray(words);
    } catch (...) {
        block.ReturnToPool(sizeof(WordArray));
        throw;
    }
}

void WordArray::Destroy(WordArray* array)
{
    AlignedBlock block = AlignedBlock::FromRaw(reinterpret_cast<unsigned char*>(array));
    array->~WordArray();
    block.ReturnToPool(sizeof(WordArray));
}

void WordArray::CopyFrom(const WordArray& other)
{
    const std::uint64_t n = size < other.size ? size : other.size;
    CopyWords32(other.storage.Data(), storage.Data(), n);
}

void WordArray::AddRef()
{
    MutexLock l(lock);
    ++refcount;
}

bool WordArray::DropRef()
{
    MutexLock l(lock);
    // True tells the caller to destroy the array. A count already at 0 is not lowered, as it would
    // wrap around.
    if (refcount == 0)
        return true;
    return --refcount == 0;
}

void WordArray::Create(Handle& handle, std::uint64_t words)
{
    // Overwrites the handle without releasing what it held; Attach does the same.
    handle = New(words);
}

void WordArray::Attach(Handle& handle, WordArray* array)
{
    handle = array;
    if (array != nullptr)
        array->AddRef();
}

void WordArray::Share(Handle& handle, const Handle& other)
{
    Attach(handle, other);
}

void WordArray::Release(Handle& handle)
{
    WordArray* array = handle;
    // The handle is cleared before the array can go, so releasing it again does nothing.
    handle = nullptr;
    if (array != nullptr && array->DropRef())
        Destroy(array);
}

void WordArray::Swap(Handle& a, Handle& b)
{
    // The handles trade references, so no count changes.
    Handle t = a;
    a = b;
    b = t;
}

void WordArray::Detach(Handle& handle)
{
    // A sole holder may write in place. With three holders, this handle gets a private copy and
    // the old array's count drops to 2.
    if (handle == nullptr || handle->refcount == 1)
        return;
    Handle old = handle;
    Handle copy = New(old->size);
    copy->CopyFrom(*old);
    handle = copy;
    Release(old);
}

void WordArray::Assign(Handle& destination, const Handle& source)
{
    Handle temp = nullptr;
    // Sharing raises a count of 1 to 2, which makes Detach copy, so the destination gets words of
    // its own. After the swap temp holds the destination's old array, released last; this order
    // also makes assigning a handle to itself work.
    Share(temp, source);
    Detach(temp);
    Swap(temp, destination);
    Release(temp);
}

void WordArray::Resize(Handle& handle, std::uint64_t words)
{
    // In place, the words are kept. With capacity 8 and size 5, growing to 7 clears words 5 and 6,
    // which may hold values from before an earlier shrink.
    if (handle != nullptr && handle->refcount == 1 && handle->capacity >= words) {
        if (words > handle->size)
            std::memset(handle->Words() + handle->size, 0,
                        static_cast<std::size_t>((words - handle->size) * 4));
        handle->size = words;
        return;
    }
    // Growing past the capacity, or resizing a shared array, starts from a zeroed array without
    // copying the old words; other holders keep the old one.
    Handle old = handle;
    handle = New(words);
    Release(old);
}

} // namespace Vyr
