#pragma once
// Raw memory handed out by allocation policy from three kinds of store: one
// named region with bump allocation, pools of fixed-size objects and arenas
// (bump allocation in blocks of their own). Unlike the rest of the program it
// reports failures by throwing: std::runtime_error with its own message, or
// std::bad_alloc (MemoryExhausted) when memory runs out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace zevrik {

// The out-of-memory report of the memory manager: a std::bad_alloc with the
// message "bad allocation" on every platform.
class MemoryExhausted : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

class MemoryAllocator {
public:
    virtual ~MemoryAllocator() = default;
    virtual void* allocate(uint64_t size) = 0;
    virtual void deallocate(void* pointer, uint64_t size) = 0;
    virtual void reset() = 0;
    virtual uint64_t usedBytes() const = 0;
    virtual uint64_t allocatedBytes() const = 0;
    virtual uint64_t freeBytes() const = 0;
    virtual bool owns(const void* pointer) const = 0;
};

// Fixed-size objects in one zero-filled store, found through a bitmap.
class PoolAllocator : public MemoryAllocator {
public:
    static constexpr uint64_t kDefaultObjectSize = 256;

    PoolAllocator(uint64_t capacity, uint64_t objectSize);

    void* allocate(uint64_t size) override;
    void deallocate(void* pointer, uint64_t size) override;
    void reset() override;
    uint64_t usedBytes() const override { return used; }
    uint64_t allocatedBytes() const override { return allocated; }
    uint64_t freeBytes() const override;
    bool owns(const void* pointer) const override;

    uint64_t alignment = 8;          // kept, not read
    uint64_t growthLimit = 4194304;  // kept, not read
    uint64_t capacity = 0;
    uint64_t objectSize = kDefaultObjectSize;
    uint64_t used = 0;
    uint64_t allocated = 0;
    std::vector<uint8_t> storage;
    std::vector<bool> occupied;

private:
    // The object index of a pointer inside the storage, or -1 past it.
    int64_t indexOf(const void* pointer) const;
};

struct MemoryRegion {
    uint8_t* base = nullptr;
    uint8_t* end = nullptr;
    uint64_t size = 0;
    uint64_t used = 0;
    uint8_t held = 0;
    std::string name;
};

struct PoolEntry {
    std::unique_ptr<PoolAllocator> allocator;
    std::string name;
};

struct MemoryArena {
    uint8_t* block = nullptr;
    uint8_t* nextFree = nullptr;
    uint64_t size = 0;
    uint64_t used = 0;
    std::string name;
};

class MemoryManager {
public:
    // Allocation policies of allocate().
    static constexpr int32_t kPolicyRegion = 0;
    static constexpr int32_t kPolicyPool = 1;
    static constexpr int32_t kPolicyRegionAlt = 2;
    static constexpr int32_t kPolicyArena = 3;

    static constexpr uint64_t kDefaultRegionSize = 67108864;  // 64 MiB
    static constexpr uint64_t kMaxRegionSize = 1073741824;    // 1 GiB
    static constexpr uint64_t kDefaultPoolCapacity = 65536;
    static constexpr uint64_t kDefaultArenaSize = 1048576;

    MemoryManager() = default;
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Releases everything, then makes one fresh "default" region (0 means 64 MiB).
    void initialize(uint64_t size);
    void* allocate(uint64_t size, int32_t policy);
    PoolAllocator* createPool(uint64_t capacity, uint64_t objectSize);
    MemoryArena* createArena(uint64_t size);
    // Returns a pool object; other pointers are ignored.
    void deallocate(void* pointer);
    uint64_t totalAllocated() const;
    uint64_t totalAvailable() const;
    void releaseAll();

    uint64_t budget = 0;
    std::vector<MemoryRegion> regions;
    std::vector<PoolEntry> pools;
    // Arenas are held by pointer so that createArena's result stays valid.
    std::vector<std::unique_ptr<MemoryArena>> arenas;
};

}  // namespace zevrik
