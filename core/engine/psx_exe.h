#pragma once
// The PS-X EXE format: a 2048-byte header (magic, entry point, load and
// zero-fill ranges, stack) followed by the payload that is copied to RAM.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/util/byte_order.h"
namespace zevrik {

class CpuContext;

struct PsxExeHeader {
    static constexpr size_t kSize = 2048;

    uint8_t bytes[kSize] = {};

    // Little-endian fields of the header.
    uint32_t word(size_t offset) const { return readLe32(bytes + offset); }
    uint32_t pc0() const { return word(0x10); }
    uint32_t gp0() const { return word(0x14); }
    uint32_t textAddress() const { return word(0x18); }
    uint32_t textSize() const { return word(0x1C); }
    uint32_t fillAddress() const { return word(0x28); }
    uint32_t fillSize() const { return word(0x2C); }
    uint32_t stackBase() const { return word(0x30); }
    uint32_t stackSize() const { return word(0x34); }
};

// What the loader tells its caller about the executable it placed.
struct PsxExeInfo {
    uint8_t loaded = 0;
    uint32_t entryPc = 0;
    uint32_t loadAddress = 0;
    uint32_t loadSize = 0;
    uint32_t gp = 0;
    uint32_t stackTop = 0;  // stack base + size, modulo 2^32; 0: none given
};

// Copies and checks the header of the executable in `data`.
bool parsePsxExeHeader(const uint8_t* data, size_t size, PsxExeHeader& out);

// Copies the payload into `ram`, clears the zero-fill range and sets the CPU's
// pc, gp, sp and fp. A payload or fill range that does not fit in RAM is left
// out with a warning; the load still succeeds.
bool loadPsxExe(const uint8_t* data, size_t size, CpuContext& cpu, std::vector<uint8_t>& ram, PsxExeInfo& info);

}  // namespace zevrik
