// Checkpoint hashes. The RAM hash reads masked ranges as zero without copying
// the RAM: it walks the sorted, merged masks and feeds zeros for their bytes.

#include "core/trace/trace_hash.h"

#include <algorithm>
#include <cstdio>

#include "core/hw/cpu.h"
#include "core/util/byte_order.h"
#include "core/util/hash.h"

namespace zevrik::trace {
namespace {

constexpr uint32_t kKernelAreaEnd = 0x00010000;
constexpr size_t kGprCount = 32;
constexpr size_t kGprHashBytes = (kGprCount + 2) * 4;  // registers, hi, lo

std::string hashText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

uint64_t hashZeros(uint64_t hash, size_t count) {
    for (size_t i = 0; i < count; ++i) hash *= kFnv64Prime;  // (hash ^ 0) * prime
    return hash;
}

}  // namespace

std::vector<RamMask> defaultRamMasks() { return {RamMask{0, kKernelAreaEnd}}; }

std::string hashGpr(const CpuContext& cpu) {
    uint8_t bytes[kGprHashBytes];
    writeLe32(bytes, 0);
    for (size_t i = 1; i < kGprCount; ++i) writeLe32(bytes + 4 * i, cpu.regs[i]);
    writeLe32(bytes + 4 * kGprCount, cpu.hi);
    writeLe32(bytes + 4 * (kGprCount + 1), cpu.lo);
    return hashText(fnv1a64(bytes, sizeof bytes));
}

std::string hashRam(const uint8_t* data, size_t size, const std::vector<RamMask>& masks) {
    // Masked spans clipped to the range; empty ones dropped.
    std::vector<RamMask> spans;
    spans.reserve(masks.size());
    for (const RamMask& mask : masks) {
        const size_t end = std::min<size_t>(mask.end, size);
        if (mask.start < end) spans.push_back({mask.start, static_cast<uint32_t>(end)});
    }
    std::sort(spans.begin(), spans.end(), [](const RamMask& a, const RamMask& b) { return a.start < b.start; });

    uint64_t hash = kFnv64Offset;
    size_t at = 0;  // bytes hashed so far
    for (const RamMask& span : spans) {
        if (span.end <= at) continue;  // inside a span already fed
        const size_t start = std::max<size_t>(span.start, at);
        hash = fnv1a64(data + at, start - at, hash);
        hash = hashZeros(hash, span.end - start);
        at = span.end;
    }
    hash = fnv1a64(data + at, size - at, hash);
    return hashText(hash);
}

std::string hashBytes(const void* data, size_t size) { return hashText(fnv1a64(data, size)); }

}  // namespace zevrik::trace
