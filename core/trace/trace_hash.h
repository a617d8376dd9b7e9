#pragma once
// Checkpoint hashes of the machine state for trace records: FNV-1a 64 written
// as 16 lower-case hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {
class CpuContext;
}

namespace zevrik::trace {

// A RAM offset range [start, end) that the RAM hash treats as zero.
struct RamMask {
    uint32_t start = 0;
    uint32_t end = 0;
};

// The kernel area, the first 64 KiB of RAM.
std::vector<RamMask> defaultRamMasks();

// The 32 general registers (r0 as 0), hi and lo, each u32 little-endian; not the pc.
std::string hashGpr(const CpuContext& cpu);
// The bytes with every masked range (clipped to the range) read as zero.
std::string hashRam(const uint8_t* data, size_t size, const std::vector<RamMask>& masks);
// The bytes as they are.
std::string hashBytes(const void* data, size_t size);

}  // namespace zevrik::trace
