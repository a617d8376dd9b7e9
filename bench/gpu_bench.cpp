// Rasterizer throughput, in drawn native pixels per second, for fills, copies,
// flat, gouraud and textured triangles, rectangles and lines, at internal resolution scale
// 1 (native only) and at scales 2 and 4 (each primitive is also drawn into
// the scaled VRAM, s * s pixels per native one). The argument is the scale.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/hw/gpu.h"

namespace {

using zevrik::Gpu;

// Packs a vertex into one GP0 word, x in bits 0 to 10 and y in bits 16 to 26, so V(255, 10) is
// 0x000A00FF and negative values keep only their low 11 bits.
constexpr uint32_t V(int32_t x, int32_t y) {
    return static_cast<uint32_t>(y & 0x7FF) << 16 | static_cast<uint32_t>(x & 0x7FF);
}

void prepare(Gpu& gpu) {
    // Both words go through writeGp0 on every fresh Gpu before any primitive, so drawnPixels and
    // run start from the same state.
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511 << 10 | 1023}) gpu.writeGp0(w);
    // 4-bit, 8-bit and 15-bit texels without transparent ones, CLUTs at row 480.
    for (uint32_t i = 0; i < 512 * 256; ++i)
        gpu.vram[(i / 512) * 1024 + 512 + i % 512] = static_cast<uint16_t>(i * 2654435761u >> 16 | 0x0421);
    // 256 palette entries at the start of row 480, each made nonzero in the same way.
    for (uint32_t i = 0; i < 256; ++i) gpu.vram[480 * 1024 + i] = static_cast<uint16_t>(i * 97 | 0x0421);
}

// Draws the words once on a fresh Gpu at its default scale and counts the native VRAM halfwords
// that changed; a pixel redrawn with its old value is not counted.
size_t drawnPixels(const std::vector<uint32_t>& words) {
    Gpu gpu;
    prepare(gpu);
    const std::vector<uint16_t> before = gpu.vram;
    for (uint32_t w : words) gpu.writeGp0(w);
    size_t n = 0;
    for (size_t i = 0; i < before.size(); ++i) n += before[i] != gpu.vram[i];
    return n;
}

void run(benchmark::State& state, const std::vector<uint32_t>& words) {
    Gpu gpu;
    prepare(gpu);
    gpu.setScale(static_cast<uint32_t>(state.range(0)));
    // The count comes from drawnPixels at native scale, so pixels/s is native pixels per second
    // whatever the scale argument.
    const size_t pixels = drawnPixels(words);
    for (auto _ : state) {
        for (uint32_t w : words) gpu.writeGp0(w);
        benchmark::DoNotOptimize(gpu.vram.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The three pages share the 8 and differ only in the field at bit 7, which the names tie to 15-,
// 8- and 4-bit texels; each goes into the upper half of a texcoord word or is ORed into an 0xE1
// word.
constexpr uint32_t kPage15 = 8 | 2 << 7;
constexpr uint32_t kPage8 = 8 | 1 << 7;
constexpr uint32_t kPage4 = 8;
// Palette word for row 480 (row from bit 6 up, column 0), where prepare writes the palette.
constexpr uint32_t kClut = 480u << 6;

void BM_TriangleFlat(benchmark::State& s) { run(s, {0x20808080, V(0, 0), V(255, 10), V(20, 230)}); }
void BM_TriangleGouraud(benchmark::State& s) {
    run(s, {0x300000FF, V(0, 0), 0x0000FF00, V(255, 10), 0x00FF0000, V(20, 230)});
}
void BM_TriangleGouraudDither(benchmark::State& s) {
    // The leading 0xE1000200 word is the only difference from BM_TriangleGouraud.
    run(s, {0xE1000200, 0x300000FF, V(0, 0), 0x0000FF00, V(255, 10), 0x00FF0000, V(20, 230)});
}
void BM_TriangleTextured15(benchmark::State& s) {
    run(s, {0x24808080, V(0, 0), 0, V(255, 10), kPage15 << 16 | 0xFF, V(20, 230), 0xE600});
}
void BM_TriangleTextured4Gouraud(benchmark::State& s) {
    run(s, {0x3480FF80, V(0, 0), kClut << 16, 0x00FF8080, V(255, 10), kPage4 << 16 | 0xFF, 0x008080FF, V(20, 230),
            0xE600});
}
void BM_TriangleTextured8Semi(benchmark::State& s) {
    run(s, {0xE1000020, 0x26808080, V(0, 0), kClut << 16, V(255, 10), (kPage8 | 1 << 5) << 16 | 0xFF, V(20, 230),
            0xE600});
}
// Distant textured polygons: 64 quads of 16 x 16 pixels, each over 64 x 64
// texels (four texels per pixel, as far-off walls and floors are drawn).
void BM_QuadsTexturedShrunk(benchmark::State& s) {
    std::vector<uint32_t> words;
    for (int i = 0; i < 64; ++i) {
        // Quads sit on a 20-pixel grid, 8 across and 8 down, so each 16 x 16 quad leaves a 4-pixel
        // gap, and its texcoords span 0 to 64 on each axis.
        const int32_t x = (i % 8) * 20, y = (i / 8) * 20;
        words.insert(words.end(), {0x2C808080, V(x, y), kClut << 16, V(x + 16, y), kPage8 << 16 | 64, V(x, y + 16),
                                   64u << 8, V(x + 16, y + 16), 64u << 8 | 64});
    }
    run(s, words);
}
void BM_RectFlat(benchmark::State& s) { run(s, {0x60808080, V(0, 0), 240u << 16 | 320}); }
void BM_RectSemi(benchmark::State& s) { run(s, {0xE1000020, 0x62808080, V(0, 0), 240u << 16 | 320}); }
void BM_RectTextured15(benchmark::State& s) {
    run(s, {0xE1000000 | kPage15, 0x65000000, V(0, 0), 0, 240u << 16 | 256});
}
void BM_RectTextured4(benchmark::State& s) {
    run(s, {0xE1000000 | kPage4, 0x64808080, V(0, 0), kClut << 16, 240u << 16 | 256});
}
void BM_Sprite16(benchmark::State& s) {
    // 256 sprites of 16 x 16, tiled 16 across and 16 down, cover 256 x 256 pixels; the page word
    // is sent only once, ahead of them.
    std::vector<uint32_t> words = {0xE1000000 | kPage4};
    for (int i = 0; i < 256; ++i) {
        words.push_back(0x7C808080);
        words.push_back(V((i % 16) * 16, (i / 16) * 16));
        words.push_back(kClut << 16);
    }
    run(s, words);
}
void BM_LinesGouraud(benchmark::State& s) {
    std::vector<uint32_t> words;
    // Line i runs from (0, 3i) to (300, 200 - 3i), so all 64 lines pass through (150, 100).
    for (int i = 0; i < 64; ++i) {
        words.push_back(0x500000FF);
        words.push_back(V(0, i * 3));
        words.push_back(0x00FF0000);
        words.push_back(V(300, 200 - i * 3));
    }
    run(s, words);
}

void BM_Fill(benchmark::State& s) { run(s, {0x02123456, 0, 240u << 16 | 320}); }
// Copies 320 x 240 pixels from (512, 0), inside prepare's texels, to (0, 256).
void BM_Copy(benchmark::State& s) { run(s, {0x80000000, 512, 256u << 16, 240u << 16 | 320}); }

BENCHMARK(BM_Fill)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_Copy)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_TriangleFlat)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_TriangleGouraud)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_TriangleGouraudDither)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_TriangleTextured15)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_TriangleTextured4Gouraud)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_TriangleTextured8Semi)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_QuadsTexturedShrunk)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_RectFlat)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_RectSemi)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_RectTextured15)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_RectTextured4)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_Sprite16)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_LinesGouraud)->Arg(1)->Arg(2)->Arg(4);

}  // namespace
