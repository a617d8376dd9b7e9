#pragma once
// Small helpers shared by the GPU tests: feeding words, uploading pictures and
// reading VRAM back.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/hw/gpu.h"
#include "core/hw/gpu_draw_listener.h"
#include "core/util/hash.h"

namespace zevrik::gputest {

inline void send(Gpu& gpu, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu.writeGp0(w);
}

inline void send(Gpu& gpu, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) gpu.writeGp0(w);
}

inline uint16_t& pixel(Gpu& gpu, uint32_t x, uint32_t y) { return gpu.vram[(y & 511) * 1024 + (x & 1023)]; }

// CPU-to-VRAM upload of w x h halfwords through GP0.
inline void upload(Gpu& gpu, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& data) {
    gpu.writeGp0(0xA0000000);
    gpu.writeGp0(y << 16 | x);
    gpu.writeGp0(h << 16 | w);
    for (size_t i = 0; i < data.size(); i += 2) {
        const uint32_t lo = data[i];
        const uint32_t hi = i + 1 < data.size() ? data[i + 1] : 0;
        gpu.writeGp0(hi << 16 | lo);
    }
}

constexpr uint32_t vertexWord(int32_t x, int32_t y) {
    return static_cast<uint32_t>(y & 0x7FF) << 16 | static_cast<uint32_t>(x & 0x7FF);
}
constexpr auto V = vertexWord;

// Upload packet and data words of a w x h picture whose pixels come from f(x, y).
template <typename F>
void appendUpload(std::vector<uint32_t>& out, uint32_t x, uint32_t y, uint32_t w, uint32_t h, F f) {
    out.insert(out.end(), {0xA0000000u, y << 16 | x, h << 16 | w});
    std::vector<uint16_t> pixels;
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) pixels.push_back(static_cast<uint16_t>(f(j, i)));
    for (size_t i = 0; i < pixels.size(); i += 2)
        out.push_back((i + 1 < pixels.size() ? uint32_t{pixels[i + 1]} << 16 : 0u) | pixels[i]);
}

// A packet stream that uses every kind of VRAM change: texture and CLUT
// uploads, fills, flat, gouraud and textured polygons of every depth,
// sprites (flipped and not), blending, dithering, masking, lines, polylines
// and a VRAM copy of drawn pixels, with a drawing offset and a clipping area.
inline std::vector<uint32_t> mixedScene() {
    constexpr uint32_t kClut4 = 480u << 6, kClut8 = 481u << 6;
    constexpr uint32_t kPage4 = 5, kPage8 = 6 | 1 << 7, kPage15 = 7 | 2 << 7;
    auto T = [](uint32_t u, uint32_t v, uint32_t high) { return high << 16 | v << 8 | u; };
    std::vector<uint32_t> w;
    appendUpload(w, 0, 480, 16, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0 : (x * 2) | (31 - x) << 5 | (x >= 12) << 15; });
    appendUpload(w, 0, 481, 256, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0 : (x & 31) | (x >> 3) << 10 | (x % 7 == 0) << 15; });
    appendUpload(w, 320, 0, 16, 64, [](uint32_t x, uint32_t y) { return ((x + y) * 0x1111) & 0xFFFF; });
    appendUpload(w, 384, 0, 32, 64, [](uint32_t x, uint32_t y) { return ((x ^ y) * 0x0703) & 0xFFFF; });
    appendUpload(w, 448, 0, 64, 64, [](uint32_t x, uint32_t y) { return x == y ? 0 : (x / 2) | (y / 2) << 5 | ((x + y) % 3 == 0) << 15; });
    w.insert(w.end(), {
        0x02203040, 0x00000000, 0x00F00140,                // fill 320 x 240 at the origin
        0x02FF0000, 0x0010012B, 0x00300021,                // an unaligned fill, width rounded up
        0xE3000000 | 4 << 10 | 4, 0xE4000000 | 230 << 10 | 310, 0xE5000000 | 8 << 11 | 6,
        0x200000FF, V(10, 5), V(120, 40), V(30, 110),
        0x300000FF, V(150, 4), 0x0000FF00, V(100, 120), 0x00FF0000, V(250, 100),
        0xE1000200, 0x38FF0000, V(200, 130), 0x0000FF00, V(300, 130), 0x000000FF, V(200, 228), 0x00FFFFFF, V(300, 228),
        0x24808080, V(8, 120), T(0, 0, kClut4), V(100, 130), T(63, 0, kPage4), V(16, 220), T(0, 63, 0),
        0x2D000000, V(110, 130), T(0, 0, kClut8), V(190, 130), T(63, 0, kPage8), V(110, 200), T(0, 63, 0),
        V(190, 200), T(63, 63, 0),
        0x3C8080FF, V(-20, -6), T(0, 0, 0), 0x0080FF80, V(60, -6), T(63, 0, kPage15 | 1 << 5), 0x00FF8080,
        V(-20, 60), T(0, 63, 0), 0x00808080, V(60, 60), T(63, 63, 0),
        0xE1000000 | kPage15, 0x65000000, V(230, 10), T(0, 0, 0), 40u << 16 | 50,
        0xE1000000 | kPage15 | 3 << 12, 0x7D000000, V(285, 10), T(40, 40, 0),
        0xE1000000 | kPage4, 0x64806040, V(230, 60), T(0, 0, kClut4), 30u << 16 | 70,
        0xE1000040, 0x6200F000, V(150, 150), 40u << 16 | 40,
        0xE6000001, 0x7000FFFF, V(40, 40), 0xE6000002, 0x680000FF, V(36, 36), 0xE6000000,
        0x400000FF, V(0, 0), V(300, 220), 0x5200FF00, V(300, 0), 0x000000FF, V(0, 220),
        0x48FFFFFF, V(20, 20), V(100, 20), V(100, 100), V(20, 100), 0x55555555,
        0x58FF0000, V(160, 20), 0x0000FF00, V(220, 60), 0x000000FF, V(160, 100), 0x50005000,
        0x80000000, 0x00100008, 0x0012000B, 0x00200030,    // an overlapping copy
        0x80000000, 0x00000000, 0x00800200, 0x00400060,    // copy drawn pixels to (512, 128)
    });
    return w;
}

inline std::vector<uint16_t> crop(const Gpu& gpu, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<uint16_t> out;
    out.reserve(static_cast<size_t>(w) * h);
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) out.push_back(gpu.vram[((y + i) & 511) * 1024 + ((x + j) & 1023)]);
    return out;
}

inline uint64_t cropHash(const Gpu& gpu, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const auto pixels = crop(gpu, x, y, w, h);
    return fnv1a64(pixels.data(), pixels.size() * sizeof(uint16_t));
}

// Records every listener call as a short tag and its arguments.
struct RecordingListener : GpuDrawListener {
    struct Call {
        int kind;  // 1 packet, 2 VRAM write, 3 line, 4 widescreen vertices
        std::vector<int64_t> args;
    };
    std::vector<Call> calls;

    void onPacket(Gpu&, const uint32_t* words, uint64_t count) override {
        Call c{1, {}};
        for (uint64_t i = 0; i < count; ++i) c.args.push_back(words[i]);
        calls.push_back(c);
    }
    void onVramWrite(Gpu&, uint32_t x, uint32_t y, uint32_t width, uint32_t height) override {
        calls.push_back({2, {x, y, width, height}});
    }
    void onLine(Gpu&, int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1, bool shaded,
                bool semi) override {
        calls.push_back({3, {x0, y0, c0, x1, y1, c1, shaded, semi}});
    }
    void onWidescreenVertices(const int32_t* xs, int32_t count) override {
        calls.push_back({4, std::vector<int64_t>(xs, xs + count)});
    }
    int count(int kind) const {
        int n = 0;
        for (const auto& c : calls) n += c.kind == kind;
        return n;
    }
};

}  // namespace zevrik::gputest
