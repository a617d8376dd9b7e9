#pragma once
// FNV-1a hashes: the 64-bit form keys save-state patch lists, recompiled code
// and trace checkpoints; the 32-bit form keys texture uploads.

#include <cstddef>
#include <cstdint>

namespace zevrik {

constexpr uint64_t kFnv64Offset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnv64Prime = 0x100000001b3ull;
constexpr uint32_t kFnv32Offset = 0x811c9dc5u;
constexpr uint32_t kFnv32Prime = 0x01000193u;

inline uint64_t fnv1a64(const void* data, size_t size, uint64_t hash = kFnv64Offset) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnv64Prime;
    return hash;
}

inline uint32_t fnv1a32(const void* data, size_t size, uint32_t hash = kFnv32Offset) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnv32Prime;
    return hash;
}

}  // namespace zevrik
