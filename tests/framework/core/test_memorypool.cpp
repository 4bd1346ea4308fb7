/*
 * Checks the recycling of aligned blocks and the reference-counted WordArray, including use from
 * several threads. A block is taken with Allocate and given back with ReturnToPool under the same
 * size, after which the next request for that size can receive it again. WordArray handles are
 * plain pointers: Share adds a reference, Detach and Resize replace a shared array rather than
 * change it, and Release drops the reference and nulls the handle. The tests must release what
 * they create, because the number of blocks handed out is state shared by the whole process.
 */
#include "framework/core/MemoryPool.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace test_memorypool {

using namespace Vyr;

// Every test starts from a pool with no idle blocks and returns what it takes.
class Pool : public ::testing::Test
{
protected:
    // Idle blocks left by earlier code would appear in the report and could be recycled here,
    // which would upset the exact expectations.
    void SetUp() override { AlignedMemoryManager::Purge(); }
    void TearDown() override { AlignedMemoryManager::Purge(); }
};

namespace {
std::uintptr_t Address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}
} // namespace

TEST_F(Pool, BlocksAreAlignedInsideTheirStorage)
{
    // The sizes lie below, at and above the alignment of 32, so rounding mistakes at the boundary
    // show up.
    for (std::uint64_t n : {1u, 31u, 32u, 100u, 4096u}) {
        AlignedBlock b = AlignedMemoryManager::Allocate(n);
        EXPECT_EQ(0u, Address(b.Data()) % 32);
        // The data starts 1 to 32 bytes after the raw pointer, never at it: raw storage that is
        // already aligned still moves on by a full 32 bytes.
        EXPECT_GT(b.Data(), b.raw);
        EXPECT_LE(b.Data(), b.raw + 32);
        b.Data()[n - 1] = 0x5A; // the last byte lies inside the storage (ASan checks)
        b.ReturnToPool(n);
    }
    unsigned char storage[64];
    // With a remainder of 5 the result is storage + 27, and with a remainder of 0 it is storage +
    // 32. Both lie within the 64 bytes.
    EXPECT_EQ(storage + 32 - Address(storage) % 32, AlignedBlock::AlignUp(storage));
}

TEST_F(Pool, ExactSizesAreRecycledLastReturnedFirst)
{
    // Other code in the process may hold blocks, so counts are compared with this starting value
    // and not with zero.
    const std::uint32_t base = AlignedMemoryManager::HandedOut();
    AlignedBlock empty = AlignedMemoryManager::Allocate(0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(base, AlignedMemoryManager::HandedOut());
    // Returning an empty block must not lower the count, or the base + 1 expected below would
    // fail.
    empty.ReturnToPool(0);

    AlignedBlock a = AlignedMemoryManager::Allocate(100);
    EXPECT_EQ(base + 1, AlignedMemoryManager::HandedOut());
    // The address is saved on its own, so the later comparison does not rely on what ReturnToPool
    // leaves in the block.
    unsigned char* storage = a.raw;
    a.ReturnToPool(100);
    EXPECT_EQ(base, AlignedMemoryManager::HandedOut());
    AlignedBlock b = AlignedMemoryManager::Allocate(100);
    EXPECT_EQ(storage, b.raw);
    EXPECT_EQ(base + 1, AlignedMemoryManager::HandedOut());
    AlignedBlock c = AlignedMemoryManager::Allocate(101);
    EXPECT_NE(storage, c.raw);
    c.ReturnToPool(101);
    b.ReturnToPool(100);
}

TEST_F(Pool, ReportListsIdleBlocksPerSize)
{
    AlignedBlock a = AlignedMemoryManager::Allocate(100);
    a.ReturnToPool(100);
    // These three blocks go straight to the idle list. The report is ordered by size, so 64 comes
    // before 100 although it was added later.
    AlignedMemoryManager::Preallocate(64, 3);
    // The old text must be gone from the result: Report replaces the string and does not append to
    // it.
    std::string report = "old";
    AlignedMemoryManager::Report(report);
    EXPECT_EQ("Total Still Allocated: " + std::to_string(AlignedMemoryManager::HandedOut()) +
                  "\r\n Chars: 64 Blks: 3\r\n Chars: 100 Blks: 1\r\n",
              report);
    AlignedMemoryManager::Purge();
    AlignedMemoryManager::Report(report);
    EXPECT_EQ(std::string::npos, report.find("Chars"));
}

TEST_F(Pool, WordArrayCapacityRule)
{
    // Capacity is the next power of two with a minimum of 4, so 5 gives 8 and 1000 gives 1024. An
    // exact power such as 2^29 stays as it is, while one more word doubles it.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 4},
                                                             {3, 4},
                                                             {4, 4},
                                                             {5, 8},
                                                             {1000, 1024},
                                                             {1u << 29, 1u << 29},
                                                             {(1u << 29) + 1, 1u << 30}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, WordArray::CapacityFor(c.first)) << c.first;
    WordArray::Handle h = nullptr;
    WordArray::Create(h, 5);
    EXPECT_EQ(8u, h->capacity);
    EXPECT_EQ(5u, h->size);
    EXPECT_EQ(1, h->refcount);
    EXPECT_EQ(0u, Address(h->Words()) % 32);
    // The loop runs to the capacity of 8, not the size of 5, because the spare words must be zero
    // too.
    for (std::uint64_t i = 0; i < h->capacity; ++i)
        EXPECT_EQ(0u, h->Words()[i]);
    WordArray::Release(h);
    EXPECT_EQ(nullptr, h);
}

TEST_F(Pool, SharingCopiesOnlyOnDetach)
{
    WordArray::Handle a = nullptr, b = nullptr;
    WordArray::Create(a, 3);
    a->Words()[0] = 11;
    WordArray::Share(b, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(2, a->refcount);
    // With two references, b receives a private copy and gives up its share, so both counts end at
    // 1.
    WordArray::Detach(b);
    ASSERT_NE(a, b);
    EXPECT_EQ(1, a->refcount);
    EXPECT_EQ(1, b->refcount);
    EXPECT_EQ(11u, b->Words()[0]);
    b->Words()[0] = 22;
    EXPECT_EQ(11u, a->Words()[0]);
    WordArray* unique = b;
    WordArray::Detach(b);
    EXPECT_EQ(unique, b) << "a unique handle is left alone";
    WordArray::Swap(a, b);
    EXPECT_EQ(22u, a->Words()[0]);
    WordArray::Release(a);
    WordArray::Release(b);
    WordArray::Release(b); // the handle was nulled: a second release does nothing
    WordArray::Handle none = nullptr;
    WordArray::Detach(none);
    WordArray::Attach(none, nullptr);
    EXPECT_EQ(nullptr, none);
}

TEST_F(Pool, AssignMakesAnIndependentCopy)
{
    WordArray::Handle src = nullptr, dst = nullptr;
    WordArray::Create(src, 4);
    for (std::uint32_t i = 0; i < 4; ++i)
        src->Words()[i] = i + 1;
    // The target already owns a larger array; Assign has to give up that one and take on the size
    // of the source.
    WordArray::Create(dst, 100);
    WordArray::Assign(dst, src);
    ASSERT_NE(src, dst);
    EXPECT_EQ(4u, dst->size);
    EXPECT_EQ(4u, dst->Words()[3]);
    EXPECT_EQ(1, src->refcount);
    WordArray::Handle empty = nullptr;
    // Assigning from a null handle releases the target, which leaves only src to release.
    WordArray::Assign(dst, empty);
    EXPECT_EQ(nullptr, dst);
    WordArray::Release(src);
}

TEST_F(Pool, ResizeKeepsWordsOnlyInPlaceAndZeroesNewOnes)
{
    WordArray::Handle h = nullptr;
    WordArray::Create(h, 8);
    for (std::uint32_t i = 0; i < 8; ++i)
        h->Words()[i] = 0xA0 + i;
    // The record's address tells a resize in place from one that made a new array.
    WordArray* record = h;
    WordArray::Resize(h, 2);
    // Both sizes fit the capacity of 8. Words 0 and 1 survive the shrink to 2, while words 2 to 5
    // read as zero although they once held 0xA2 to 0xA5.
    WordArray::Resize(h, 6);
    EXPECT_EQ(record, h);
    EXPECT_EQ(6u, h->size);
    EXPECT_EQ(0xA1u, h->Words()[1]);
    EXPECT_EQ(0u, h->Words()[2]) << "words that come back into the array are zero";
    EXPECT_EQ(0u, h->Words()[5]);

    // Nine words exceed the capacity of 8, so a new array of 16 replaces the old one and the old
    // contents are not carried over.
    WordArray::Resize(h, 9);
    EXPECT_EQ(16u, h->capacity);
    for (std::uint64_t i = 0; i < 9; ++i)
        EXPECT_EQ(0u, h->Words()[i]);

    WordArray::Handle shared = nullptr;
    WordArray::Share(shared, h);
    // Three words would fit in place, but h still refers to the same array and must keep its nine.
    WordArray::Resize(shared, 3);
    EXPECT_NE(h, shared) << "a shared array is replaced, not changed";
    EXPECT_EQ(9u, h->size);
    EXPECT_EQ(1, h->refcount);
    WordArray::Release(shared);
    WordArray::Release(h);

    WordArray::Handle fresh = nullptr;
    WordArray::Resize(fresh, 2);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(2u, fresh->size);
    WordArray::Release(fresh);
}

TEST_F(Pool, ReferencesFromManyThreads)
{
    const std::uint32_t base = AlignedMemoryManager::HandedOut();
    WordArray::Handle h = nullptr;
    WordArray::Create(h, 16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The pointer is captured by value and adds no reference of its own; the main thread's
        // reference keeps the array alive until the join. The 4000 pairs of Share and Release
        // would leave a wrong count if an update were lost.
        threads.emplace_back([h] {
            for (int i = 0; i < 1000; ++i) {
                WordArray::Handle mine = nullptr;
                WordArray::Share(mine, h);
                WordArray::Release(mine);
                AlignedBlock b = AlignedMemoryManager::Allocate(48);
                b.ReturnToPool(48);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(1, h->refcount);
    WordArray::Release(h);
    EXPECT_EQ(base, AlignedMemoryManager::HandedOut());
}

TEST(CopyRoutines, CopyWholeElements)
{
    const std::uint64_t src[2] = {0x1122334455667788ull, 0x99};
    std::uint64_t dst[2] = {0, 0};
    CopyWords64(src, dst, 2);
    EXPECT_EQ(src[1], dst[1]);
    // The third element is a guard that must survive. The count is in 32-bit words, so two of them
    // cover just the 8 bytes of the first source element.
    std::uint32_t w[3] = {0, 0, 7};
    CopyWords32(src, w, 2);
    EXPECT_EQ(7u, w[2]);
    char bytes[3] = {'x', 'x', 'x'};
    CopyBytes("ab", bytes, 2);
    EXPECT_EQ('x', bytes[2]);
    EXPECT_EQ('b', bytes[1]);
}

} // namespace test_memorypool
