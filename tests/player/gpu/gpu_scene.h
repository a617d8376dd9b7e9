#pragma once
// GP0 packets for the renderer's tests: small scenes written word by word
// into a Gpu, which draws them in software while the renderer records them.

#include <cstdint>
#include <initializer_list>

#include "core/hw/gpu.h"

namespace zevrik::test {

inline uint32_t xy(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(y) & 0x7FF) << 16 | (static_cast<uint32_t>(x) & 0x7FF);
}
inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return b << 16 | g << 8 | r; }

inline void send(Gpu& gpu, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu.writeGp0(w);
}

// Drawing area over the whole VRAM, no offset, no mask, draw mode `mode`.
inline void openArea(Gpu& gpu, uint32_t mode = 0) {
    send(gpu, {0xE1000000 | mode, 0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000, 0xE6000000});
}

inline void fill(Gpu& gpu, uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    send(gpu, {0x02000000 | colour, y << 16 | x, h << 16 | w});
}

// Uploads w x h halfwords made by `pixel(i, j)`.
template <typename F>
void upload(Gpu& gpu, uint32_t x, uint32_t y, uint32_t w, uint32_t h, F pixel) {
    send(gpu, {0xA0000000, y << 16 | x, h << 16 | w});
    uint32_t word = 0;
    uint32_t n = 0;
    for (uint32_t j = 0; j < h; ++j) {
        for (uint32_t i = 0; i < w; ++i) {
            word |= static_cast<uint32_t>(pixel(i, j)) << (16 * (n & 1));
            if (++n % 2 == 0) {
                gpu.writeGp0(word);
                word = 0;
            }
        }
    }
    if (n % 2) gpu.writeGp0(word);
}

}  // namespace zevrik::test
