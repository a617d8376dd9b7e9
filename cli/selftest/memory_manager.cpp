/*
 * Carries out MemoryManager's allocation policies over three kinds of store, all counted in bytes.
 * One malloc'd region is bump-allocated from its start and never takes back a single allocation.
 * Pools hand out fixed-size objects from a zero-filled vector and track them in a bitmap of
 * occupied slots. Arenas are malloc'd blocks bump-allocated through a moving nextFree pointer.
 * Only pool objects can be freed one at a time; regions and arenas are emptied only by releaseAll,
 * which both initialize and the destructor call. A pool or arena is created on the first use of
 * its policy when none exists yet.
 */
#include "cli/selftest/memory_manager.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace zevrik {

namespace {

// Bytes left in a store, clamped to 0 so that used beyond size cannot wrap the unsigned result.
uint64_t remaining(uint64_t size, uint64_t used) { return used < size ? size - used : 0; }

}  // namespace

// An object size of 0 falls back to 256 bytes before the slot count is derived from it.
PoolAllocator::PoolAllocator(uint64_t capacityBytes, uint64_t objectBytes)
    : capacity(capacityBytes), objectSize(objectBytes == 0 ? kDefaultObjectSize : objectBytes) {
    storage.assign(capacity, 0);
    // The slot count is capacity / objectSize rounded down, so 65536 bytes of 256-byte objects
    // give 256 slots.
    occupied.assign(capacity / objectSize, false);
}

// Takes the lowest free slot by a linear scan of the bitmap. Any request up to objectSize fills a
// whole slot and is counted as objectSize bytes in both used and allocated: allocate(128) with
// 256-byte objects adds 256. A larger request throws runtime_error before the scan starts, and a
// full pool throws MemoryExhausted.
void* PoolAllocator::allocate(uint64_t size) {
    if (size > objectSize) throw std::runtime_error("PoolAllocator: size exceeds object size");
    for (size_t i = 0; i < occupied.size(); ++i) {
        if (occupied[i]) continue;
        occupied[i] = true;
        used += objectSize;
        allocated += objectSize;
        return storage.data() + i * objectSize;
    }
    throw MemoryExhausted();
}

int64_t PoolAllocator::indexOf(const void* pointer) const {
    const auto* p = static_cast<const uint8_t*>(pointer);
    // Dividing the byte offset by the object size maps a pointer into the middle of an object to
    // that object's slot.
    const uint64_t index = static_cast<uint64_t>(p - storage.data()) / objectSize;
    return index < occupied.size() ? static_cast<int64_t>(index) : -1;
}

// The size argument is ignored, because a slot is always counted as objectSize bytes.
void PoolAllocator::deallocate(void* pointer, uint64_t) {
    if (pointer == nullptr || storage.empty()) return;
    const auto* p = static_cast<const uint8_t*>(pointer);
    // A pointer outside the storage throws. A pointer inside it whose slot is free is ignored, so
    // freeing the same object a second time changes nothing.
    if (p < storage.data() || p >= storage.data() + storage.size()) {
        throw std::runtime_error("PoolAllocator: invalid pointer");
    }
    const int64_t index = indexOf(pointer);
    if (index < 0 || !occupied[static_cast<size_t>(index)]) return;
    occupied[static_cast<size_t>(index)] = false;
    used -= objectSize;
    allocated -= objectSize;
}

// Frees every slot without touching the stored bytes, so an object handed out later can still hold
// earlier contents.
void PoolAllocator::reset() {
    occupied.assign(occupied.size(), false);
    used = 0;
    allocated = 0;
}

uint64_t PoolAllocator::freeBytes() const { return remaining(capacity, allocated); }

// Only occupied slots count as owned, so an object that has been freed reports false even though
// it lies inside the storage.
bool PoolAllocator::owns(const void* pointer) const {
    const auto* p = static_cast<const uint8_t*>(pointer);
    if (p == nullptr || storage.empty() || p < storage.data() || p >= storage.data() + storage.size()) return false;
    const int64_t index = indexOf(pointer);
    return index >= 0 && occupied[static_cast<size_t>(index)];
}

MemoryManager::~MemoryManager() { releaseAll(); }

void MemoryManager::initialize(uint64_t size) {
    releaseAll();
    // budget keeps the requested size, 0 included, while the region itself gets 64 MiB for 0. A
    // size over 1 GiB throws before any malloc.
    budget = size;
    if (size == 0) size = kDefaultRegionSize;
    if (size > kMaxRegionSize) throw std::runtime_error("MemoryRegion: size too large");
    auto* base = static_cast<uint8_t*>(std::malloc(size));
    if (base == nullptr) throw MemoryExhausted();
    regions.push_back({base, base + size, size, 0, 1, "default"});
}

void* MemoryManager::allocate(uint64_t size, int32_t policy) {
    switch (policy) {
    // Both region policies bump-allocate from the first region only. A size of 0 returns the
    // current end without moving it.
    case kPolicyRegion:
    case kPolicyRegionAlt: {
        if (regions.empty()) throw MemoryExhausted();
        MemoryRegion& region = regions.front();
        if (remaining(region.size, region.used) < size) throw MemoryExhausted();
        uint8_t* result = region.base + region.used;
        region.used += size;
        return result;
    }
    case kPolicyPool:
        // The first call with the pool policy makes a default pool of 65536 bytes holding 256-byte
        // objects; every later call goes to the first pool.
        if (pools.empty()) createPool(kDefaultPoolCapacity, PoolAllocator::kDefaultObjectSize);
        return pools.front().allocator->allocate(size);
    case kPolicyArena: {
        if (arenas.empty()) createArena(kDefaultArenaSize);
        MemoryArena& arena = *arenas.front();
        // An arena request of 0 takes one byte, so each call returns a distinct address.
        const uint64_t n = size == 0 ? 1 : size;
        if (remaining(arena.size, arena.used) < n) throw MemoryExhausted();
        uint8_t* result = arena.nextFree;
        arena.nextFree += n;
        arena.used += n;
        return result;
    }
    default:
        throw std::runtime_error("MemoryManager: unknown policy");
    }
}

PoolAllocator* MemoryManager::createPool(uint64_t capacity, uint64_t objectSize) {
    auto allocator = std::make_unique<PoolAllocator>(capacity, objectSize);
    PoolAllocator* result = allocator.get();
    // Pools are named in creation order (pool_0, pool_1, ...). The returned pointer stays valid
    // while the entry exists, because the allocator is held by unique_ptr.
    pools.push_back({std::move(allocator), "pool_" + std::to_string(pools.size())});
    return result;
}

MemoryArena* MemoryManager::createArena(uint64_t size) {
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) throw MemoryExhausted();
    auto arena = std::make_unique<MemoryArena>();
    *arena = {block, block, size, 0, "arena_" + std::to_string(arenas.size())};
    arenas.push_back(std::move(arena));
    return arenas.back().get();
}

// A region or arena pointer is owned by no pool and is ignored.
void MemoryManager::deallocate(void* pointer) {
    if (pointer == nullptr) return;
    for (PoolEntry& pool : pools) {
        if (pool.allocator->owns(pointer)) {
            pool.allocator->deallocate(pointer, 0);
            return;
        }
    }
}

uint64_t MemoryManager::totalAllocated() const {
    uint64_t total = 0;
    for (const MemoryRegion& region : regions) total += region.used;
    for (const PoolEntry& pool : pools) total += pool.allocator->allocatedBytes();
    for (const auto& arena : arenas) total += arena->used;
    return total;
}

uint64_t MemoryManager::totalAvailable() const {
    uint64_t total = 0;
    for (const MemoryRegion& region : regions) total += remaining(region.size, region.used);
    for (const auto& arena : arenas) total += remaining(arena->size, arena->used);
    // For a pool, the free part is its capacity less its allocated bytes.
    for (const PoolEntry& pool : pools) total += pool.allocator->freeBytes();
    return total;
}

// Frees the malloc'd region and arena blocks; each pool is destroyed through its unique_ptr when
// the vector is cleared. Every pointer handed out before this call is invalid afterwards.
void MemoryManager::releaseAll() {
    for (MemoryRegion& region : regions) {
        std::free(region.base);
        region = {};
    }
    regions.clear();
    pools.clear();
    for (auto& arena : arenas) {
        std::free(arena->block);
        *arena = {};
    }
    arenas.clear();
}

}  // namespace zevrik
