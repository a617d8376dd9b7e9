#pragma once
// PlayStation TIM pictures held in memory to 32-bit RGBA pixels: 4- and 8-bit
// pictures through their colour table, 15-bit pictures directly and 24-bit
// pictures as byte triplets. Every length is checked against the buffer
// before anything is read or allocated.

#include <cstdint>
#include <vector>

namespace zevrik {

struct TimImage {
    uint32_t width = 0;   // in pixels
    uint32_t height = 0;
    uint8_t mode = 0;     // 0 4-bit, 1 8-bit, 2 15-bit, 3 24-bit
    uint8_t hasClut = 0;
    uint16_t x = 0;       // VRAM position of the image block
    uint16_t y = 0;
    std::vector<uint32_t> pixels;  // row by row; bytes R, G, B, A in memory
    bool ok = false;
};

// A 15-bit colour (red in the low bits, bit 15 semi-transparency) as an RGBA
// word: red in bits 0-7 up to alpha in bits 24-31.
uint32_t bgr555ToRgba(uint16_t colour);

class TimParser {
public:
    static constexpr uint32_t kMagic = 0x10;

    // ok is false on any error (logged on "TimParser"); no other field of a
    // failed result is meaningful.
    static TimImage parse(const uint8_t* data, uint64_t size);
};

}  // namespace zevrik
