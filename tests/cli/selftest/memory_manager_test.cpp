/*
 * Tests the memory manager's allocation policies and the pool allocator under it. Policies 0 and 2
 * bump through the region made by initialize. Policy 1 takes fixed-size objects from the first
 * pool, and policy 3 bumps through the first arena, which are created on first use with 256-byte
 * objects and 1 MiB. Failures surface as std::bad_alloc or as runtime_error with a message, and
 * outcome() turns both into one comparable string.
 */
#include "cli/selftest/memory_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace zevrik {
namespace {

// What an operation did: returned, or threw one of the two kinds.
std::string outcome(const std::function<void()>& op) {
    // Both exception kinds become strings so each table row needs one expectation; a bad_alloc
    // must also carry the message "bad allocation".
    try {
        op();
        return "ok";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
        return "bad_alloc";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(MemoryManager, PoliciesAndTheirFailures) {
    struct Case {
        const char* name;
        std::function<void(MemoryManager&)> op;
        std::string expected;
    };
    // Region exactly full is 60 + 40 = 100. A zero-size arena request still takes one byte, so
    // 1048575 + 1 fills the 1 MiB arena while 1048577 cannot fit. 1073741825 is one byte over 1
    // GiB, and the last row frees the manager's own address into a new pool.
    const Case cases[] = {
        {"region without initialise", [](MemoryManager& m) { m.allocate(1, 0); }, "bad_alloc"},
        {"policy 2 without region", [](MemoryManager& m) { m.allocate(1, 2); }, "bad_alloc"},
        {"region too small", [](MemoryManager& m) { m.initialize(100); m.allocate(101, 0); }, "bad_alloc"},
        {"region exactly full", [](MemoryManager& m) { m.initialize(100); m.allocate(60, 0); m.allocate(40, 2); }, "ok"},
        {"unknown policy", [](MemoryManager& m) { m.allocate(1, 4); }, "MemoryManager: unknown policy"},
        {"negative policy", [](MemoryManager& m) { m.allocate(1, -1); }, "MemoryManager: unknown policy"},
        {"pool object too large", [](MemoryManager& m) { m.allocate(257, 1); }, "PoolAllocator: size exceeds object size"},
        {"pool of 256 objects", [](MemoryManager& m) { for (int i = 0; i < 256; ++i) m.allocate(256, 1); }, "ok"},
        {"257th pool object", [](MemoryManager& m) { for (int i = 0; i < 257; ++i) m.allocate(1, 1); }, "bad_alloc"},
        {"arena too small", [](MemoryManager& m) { m.allocate(1048577, 3); }, "bad_alloc"},
        {"arena exactly full", [](MemoryManager& m) { m.allocate(1048575, 3); m.allocate(0, 3); }, "ok"},
        {"region above 1 GiB", [](MemoryManager& m) { m.initialize(1073741825); }, "MemoryRegion: size too large"},
        {"pool pointer outside", [](MemoryManager& m) { m.createPool(64, 16)->deallocate(&m, 0); }, "PoolAllocator: invalid pointer"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh manager.
        MemoryManager manager;
        EXPECT_EQ(outcome([&] { c.op(manager); }), c.expected) << c.name;
    }
}

TEST(MemoryManager, SelfTestFigures) {
    MemoryManager m;
    m.initialize(2097152);
    void* a = m.allocate(128, 1);
    void* b = m.allocate(1024, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(m.regions.size(), 1u);
    EXPECT_EQ(m.regions[0].name, "default");
    EXPECT_EQ(m.pools[0].name, "pool_0");
    // The 128-byte pool request counts as a whole 256-byte object: 256 + 1024 = 1280.
    EXPECT_EQ(m.totalAllocated(), 1280u);
    // 2097152 − 1024 from the region plus 255 free objects of 256 bytes (65280) gives 2161408.
    EXPECT_EQ(m.totalAvailable(), 2161408u);
    m.deallocate(a);
    EXPECT_EQ(m.totalAllocated(), 1024u);
    m.releaseAll();
    EXPECT_EQ(m.totalAllocated(), 0u);
    // releaseAll empties everything but keeps the budget, and with the region gone policy 0
    // throws.
    EXPECT_EQ(m.totalAvailable(), 0u);
    EXPECT_EQ(m.budget, 2097152u);
    EXPECT_THROW(m.allocate(1, 0), std::bad_alloc);
}

TEST(MemoryManager, RegionsAndArenasBumpWithoutAlignment) {
    MemoryManager m;
    m.initialize(0);
    // A size of 0 gives a 64 MiB region, while the budget records the 0 as given.
    EXPECT_EQ(m.regions[0].size, 67108864u);
    EXPECT_EQ(m.budget, 0u);
    auto* p = static_cast<uint8_t*>(m.allocate(0, 0));
    // There is no alignment: zero-size requests return the current end, and three bytes move the
    // next request to p + 3.
    EXPECT_EQ(m.allocate(0, 0), p);
    EXPECT_EQ(m.allocate(3, 0), p);
    EXPECT_EQ(m.allocate(1, 2), p + 3);
    // A region pointer is never returned singly.
    m.deallocate(p);
    // Freeing a region pointer has no effect, so used stays at 3 + 1.
    EXPECT_EQ(m.regions[0].used, 4u);

    auto* a = static_cast<uint8_t*>(m.allocate(0, 3));
    ASSERT_EQ(m.arenas.size(), 1u);
    EXPECT_EQ(m.arenas[0]->name, "arena_0");
    EXPECT_EQ(m.arenas[0]->size, 1048576u);
    // The zero-size request consumed one byte, so the next starts at a + 1.
    EXPECT_EQ(m.arenas[0]->used, 1u);
    EXPECT_EQ(m.allocate(5, 3), a + 1);

    // Later pools and arenas count but never serve allocate().
    MemoryArena* second = m.createArena(100);
    EXPECT_EQ(second->name, "arena_1");
    // Only the first arena serves policy 3, so after 1 + 5 bytes the next request lands at a + 6.
    EXPECT_EQ(m.allocate(1, 3), a + 6);
    EXPECT_EQ(m.totalAllocated(), 4u + 7u);
    // The totals still include the second arena's 100 bytes.
    EXPECT_EQ(m.totalAvailable(), (67108864u - 4u) + (1048576u - 7u) + 100u);

    // initialise starts from nothing but the new region.
    m.initialize(64);
    EXPECT_TRUE(m.arenas.empty());
    EXPECT_TRUE(m.pools.empty());
    EXPECT_EQ(m.totalAvailable(), 64u);
}

TEST(PoolAllocator, BitmapCountersAndOwnership) {
    // 100 / 32 gives three objects, and the remaining 4 bytes are never used.
    PoolAllocator pool(100, 32);  // three whole objects, 4 tail bytes
    EXPECT_EQ(pool.occupied.size(), 3u);
    // Sizes 0 and exactly 32 each take one object.
    auto* a = static_cast<uint8_t*>(pool.allocate(0));
    auto* b = static_cast<uint8_t*>(pool.allocate(1));
    auto* c = static_cast<uint8_t*>(pool.allocate(32));
    EXPECT_EQ(b, a + 32);
    EXPECT_EQ(c, a + 64);
    EXPECT_THROW(pool.allocate(1), std::bad_alloc);
    EXPECT_EQ(pool.usedBytes(), 96u);
    // freeBytes includes the 4-byte tail: 100 − 96.
    EXPECT_EQ(pool.freeBytes(), 4u);
    EXPECT_TRUE(pool.owns(b + 5));
    EXPECT_FALSE(pool.owns(a + 96));  // the tail is never handed out

    pool.deallocate(b + 7, 0);  // the middle of an object frees it
    pool.deallocate(b, 0);      // a second free changes nothing
    EXPECT_EQ(pool.allocatedBytes(), 64u);
    // owns tracks occupied objects, not only the address range, so a freed object is no longer
    // owned.
    EXPECT_FALSE(pool.owns(b));
    pool.deallocate(a + 97, 0);  // tail: nothing
    // Allocation takes the lowest clear bit, so b is reused.
    EXPECT_EQ(pool.allocate(8), b);  // first clear bit

    b[0] = 0x77;
    // reset clears the bitmap but leaves the bytes.
    pool.reset();
    EXPECT_EQ(pool.usedBytes(), 0u);
    EXPECT_EQ(static_cast<uint8_t*>(pool.allocate(0)), a);
    EXPECT_EQ(b[0], 0x77);  // storage kept

    PoolAllocator defaults(1024, 0);
    // An object size of 0 becomes 256.
    EXPECT_EQ(defaults.objectSize, 256u);
    PoolAllocator empty(10, 32);
    // Ten bytes cannot hold one 32-byte object, so the pool has none.
    EXPECT_THROW(empty.allocate(1), std::bad_alloc);
}

}  // namespace
}  // namespace zevrik
