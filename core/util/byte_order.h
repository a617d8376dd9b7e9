/*
 * Builds and splits values one byte at a time with shifts, least significant byte first
 * (big-endian only in readBe32), so the result depends neither on the host's byte order nor on the
 * pointer's alignment.
 */
#pragma once
// Little-endian fields in byte buffers (disc structures, executable headers,
// DMA words, hashed register blocks), independent of the host's byte order.

#include <cstdint>

namespace zevrik {

// The bytes are promoted to int before the shift, so bytes 34 12 give 0x1234 without overflow.
inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t readLe32(const uint8_t* p) {
    // Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more is never
    // shifted into the sign bit of an int.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The first four bytes form the low word.
inline uint64_t readLe64(const uint8_t* p) { return uint64_t{readLe32(p)} | uint64_t{readLe32(p + 4)} << 32; }

inline uint32_t readBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void writeLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void writeLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline void writeLe64(uint8_t* p, uint64_t value) {
    writeLe32(p, static_cast<uint32_t>(value));
    writeLe32(p + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace zevrik
