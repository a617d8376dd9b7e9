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
