/*
 * Sorts an in-memory image by its magic bytes and fills an ExecutableInfo. A PS-X EXE yields one
 * segment built from fixed header fields. An ELF yields one segment per loadable program header
 * that lies wholly inside the buffer.
 */
#include "cli/selftest/executable_probe.h"

#include <cstring>

#include "core/engine/psx_exe.h"
#include "core/util/byte_order.h"

namespace zevrik {

namespace {

constexpr uint64_t kMinimumSize = 64;
constexpr char kPsxMagic[] = "PS-X EXE";
constexpr uint32_t kPsxSegmentFlags = 7;  // read, write, execute

// 32-bit ELF header and program header fields.
constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint64_t kElfEntry = 24;
constexpr uint64_t kElfPhOffset = 28;
constexpr uint64_t kElfPhEntrySize = 42;
constexpr uint64_t kElfPhCount = 44;
constexpr uint64_t kPhEntryBytes = 32;
constexpr uint32_t kPtLoad = 1;

}  // namespace

ExecutableInfo probeExecutable(const uint8_t* data, uint64_t size) {
    ExecutableInfo info;
    // Images under 64 bytes are rejected before any field is read, which covers every fixed ELF
    // header offset read below.
    if (data == nullptr || size < kMinimumSize) return info;

    if (std::memcmp(data, kPsxMagic, 8) == 0 && size >= PsxExeHeader::kSize) {
        info.valid = true;
        info.format = "PS-X EXE";
        info.entryPoint = readLe32(data + 16);
        info.globalPointer = readLe32(data + 20);
        const uint32_t textSize = readLe32(data + 28);
        info.segments.push_back(
            {readLe32(data + 24), static_cast<uint32_t>(PsxExeHeader::kSize), textSize, textSize, kPsxSegmentFlags});
        return info;
    }
    if (std::memcmp(data, kElfMagic, 4) != 0) return info;

    info.valid = true;
    info.format = "ELF";
    info.entryPoint = readLe32(data + kElfEntry);
    // Offsets and counts in 64 bits: a table near the end of the address
    // range cannot wrap back into the buffer.
    const uint64_t table = readLe32(data + kElfPhOffset);
    const uint64_t entrySize = readLe16(data + kElfPhEntrySize);
    const uint64_t count = readLe16(data + kElfPhCount);
    // A zero table offset or entries shorter than 32 bytes leave a valid ELF with no segments.
    if (table == 0 || entrySize < kPhEntryBytes) return info;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = table + i * entrySize;
        // Stops at the first entry not wholly in the buffer. With size 100, table 52 and entry
        // size 32, entry 0 at 52 fits with 48 bytes left, but entry 1 at 84 has only 16.
        if (at > size || size - at < kPhEntryBytes) break;
        const uint8_t* ph = data + at;
        // Only PT_LOAD entries become segments; all others are skipped.
        if (readLe32(ph) != kPtLoad) continue;
        info.segments.push_back({readLe32(ph + 8), readLe32(ph + 4), readLe32(ph + 20), readLe32(ph + 16),
                                 readLe32(ph + 24)});
    }
    return info;
}

}  // namespace zevrik
