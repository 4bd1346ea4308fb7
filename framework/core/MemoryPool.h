// The framework's pool of 32-byte aligned blocks and the copy-on-write word arrays on
// top of it. `AlignedMemoryManager` is a process-wide service that keeps returned blocks
// on free lists, one per exact byte size, and hands them out again (last returned, first
// reused); nothing is freed until Purge or exit. `WordArray` is a reference-counted array
// of 32-bit words whose storage comes from the pool; the buffer objects of the hardware
// model keep their words in word arrays.
#pragma once

#include "framework/core/SingletonService.h"
#include "framework/core/SyncObjects.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace Vyr {

/// A block for n bytes: n + 32 bytes obtained with array new (raw) and the 32-byte
/// aligned start inside it (data, 1 to 32 bytes above raw). A plain value: copying or
/// destroying it frees nothing; the pool or a word array owns the storage.
struct AlignedBlock
{
    unsigned char* raw = nullptr;
    unsigned char* data = nullptr;

    static AlignedBlock Allocate(std::uint64_t bytes);
    static AlignedBlock Empty() { return AlignedBlock(); }
    static AlignedBlock FromRaw(unsigned char* raw);
    /// The address rounded down to a multiple of 32, plus 32.
    static unsigned char* AlignUp(unsigned char* address);

    void Free();
    unsigned char* Data() const { return data; }
    bool IsEmpty() const { return raw == nullptr; }
    /// Gives the block back to the pool under its byte size; nothing without a pool or
    /// for size 0.
    void ReturnToPool(std::uint64_t bytes);
};

/// Created by the first allocation or pre-allocation, deleted at exit by the service
/// list (which frees the idle blocks; blocks still handed out stay allocated).
class AlignedMemoryManager : public Plexcast::SingletonService
{
public:
    struct FreeList
    {
        std::uint64_t size = 0;
        std::list<AlignedBlock> blocks;
    };

    /// An empty block for 0 bytes (not counted).
    static AlignedBlock Allocate(std::uint64_t bytes);
    /// Adds count new blocks of that size to its free list.
    static void Preallocate(std::uint64_t bytes, std::uint64_t count);
    /// Frees every idle block; handed-out blocks are not touched.
    static void Purge();
    /// Replaces out with "Total Still Allocated: N\r\n" and one line
    /// " Chars: size Blks: count\r\n" per size; out untouched without a pool.
    static void Report(std::string& out);
    /// Blocks handed out and not yet returned.
    static std::uint32_t HandedOut();

    /// Puts a block on the free list of its size (through AlignedBlock::ReturnToPool).
    void Release(const AlignedBlock& block, std::uint64_t bytes);

    ~AlignedMemoryManager() override;

private:
    AlignedMemoryManager();
    static AlignedMemoryManager* Get(bool create);
    FreeList& ListFor(std::uint64_t bytes);
    void PurgeLocked();

    Mutex lock;
    std::map<std::uint64_t, FreeList*>* freeLists;
};

/// Replaceable copy routines: (source, destination, count of elements).
using CopyRoutine = void (*)(const void* source, void* destination, std::uint64_t count);
extern CopyRoutine CopyBytes;
extern CopyRoutine CopyWords64;
extern CopyRoutine CopyWords32;

/// The shared record behind a word-array handle (a plain pointer; null is the empty
/// array). Records and their storage come from the pool. Words are not guarded:
/// concurrent writers must not share (Detach first); the reference count is.
class WordArray
{
public:
    using Handle = WordArray*;

    /// A new array of that many zeroed words with one reference; the handle's old value
    /// is overwritten without a release.
    static void Create(Handle& handle, std::uint64_t words);
    /// Takes the pointer and adds a reference; null is allowed.
    static void Attach(Handle& handle, WordArray* array);
    static void Share(Handle& handle, const Handle& other);
    /// Drops a reference (the last one returns record and storage to the pool) and
    /// nulls the handle.
    static void Release(Handle& handle);
    static void Swap(Handle& a, Handle& b);
    /// Makes the handle the only holder of its words (copying them when shared).
    static void Detach(Handle& handle);
    /// destination becomes an independent copy of source (null when source is null).
    static void Assign(Handle& destination, const Handle& source);
    /// Unique and within capacity: size changes in place, contents kept. Otherwise a new
    /// array replaces the old one; old words are not carried over. Words that become
    /// part of the array are zero in both cases.
    static void Resize(Handle& handle, std::uint64_t words);
    /// Capacity for n words: the smallest 2^i (i from 2 to 29) >= n, else 2^30.
    static std::uint64_t CapacityFor(std::uint64_t words);

    std::uint32_t* Words() const { return reinterpret_cast<std::uint32_t*>(storage.Data()); }

    int refcount = 1;
    std::uint64_t capacity = 0;
    std::uint64_t size = 0;
    AlignedBlock storage;

private:
    explicit WordArray(std::uint64_t words);
    ~WordArray();
    WordArray(const WordArray&) = delete;
    WordArray& operator=(const WordArray&) = delete;

    static WordArray* New(std::uint64_t words);
    static void Destroy(WordArray* array);
    void CopyFrom(const WordArray& other);
    void AddRef();
    /// True when this was the last reference.
    bool DropRef();

    Mutex lock;
};

} // namespace Vyr
