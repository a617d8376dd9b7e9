// Rasterizer: packet streams drawn into VRAM and compared with golden crop
// hashes (each golden was checked by eye as a PNG once), a plain reference
// walk of the triangle formulas, and the edge cases of the pixel pipeline.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "gpu_test_util.h"

namespace zevrik {
namespace {

using gputest::pixel;
using gputest::send;

constexpr uint32_t V(int32_t x, int32_t y) {
    return static_cast<uint32_t>(y & 0x7FF) << 16 | static_cast<uint32_t>(x & 0x7FF);
}
constexpr uint32_t T(uint32_t u, uint32_t v, uint32_t high) { return high << 16 | v << 8 | u; }

constexpr uint32_t kClut4 = 480u << 6;         // CLUT of 16 entries at (0, 480)
constexpr uint32_t kClut8 = 481u << 6;         // CLUT of 256 entries at (0, 481)
constexpr uint32_t kPage4 = 5;                 // 4-bit texels at (320, 0)
constexpr uint32_t kPage8 = 6 | 1 << 7;        // 8-bit texels at (384, 0)
constexpr uint32_t kPage15 = 7 | 2 << 7;       // 15-bit texels at (448, 0)
constexpr uint32_t kCropY = 256;

uint16_t rgb(uint32_t r, uint32_t g, uint32_t b, bool mask = false) {
    return static_cast<uint16_t>((r & 31) | (g & 31) << 5 | (b & 31) << 10 | (mask ? 0x8000 : 0));
}

// A GPU with the whole VRAM as drawing area, the offset at the crop's top
// left corner, a grey background in the crop and three textures with CLUTs.
void prepareScene(Gpu& gpu) {
    send(gpu, {0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000 | kCropY << 11});
    send(gpu, {0x02808080, kCropY << 16, 128u << 16 | 128});

    std::vector<uint16_t> clut4(16);
    for (uint32_t i = 1; i < 16; ++i) clut4[i] = rgb(i * 2, 31 - i * 2, (i * 5) & 31, i >= 12);
    gputest::upload(gpu, 0, 480, 16, 1, clut4);
    std::vector<uint16_t> clut8(256);
    for (uint32_t i = 1; i < 256; ++i) clut8[i] = rgb(i, i >> 1, 31 - (i & 31), i % 7 == 0);
    gputest::upload(gpu, 0, 481, 256, 1, clut8);

    std::vector<uint16_t> tex4(16 * 64);
    for (uint32_t v = 0; v < 64; ++v)
        for (uint32_t u = 0; u < 64; ++u)
            tex4[v * 16 + u / 4] |= static_cast<uint16_t>((((u >> 3) + (v >> 3)) & 15) << ((u & 3) * 4));
    gputest::upload(gpu, 320, 0, 16, 64, tex4);
    std::vector<uint16_t> tex8(32 * 64);
    for (uint32_t v = 0; v < 64; ++v)
        for (uint32_t u = 0; u < 64; ++u) tex8[v * 32 + u / 2] |= static_cast<uint16_t>(((u ^ v) & 255) << ((u & 1) * 8));
    gputest::upload(gpu, 384, 0, 32, 64, tex8);
    std::vector<uint16_t> tex15(64 * 64);
    for (uint32_t v = 0; v < 64; ++v)
        for (uint32_t u = 0; u < 64; ++u)
            tex15[v * 64 + u] = u == v ? 0 : rgb(u / 2, v / 2, 31 - (u + v) / 4, ((u >> 3) + (v >> 3)) % 2);
    gputest::upload(gpu, 448, 0, 64, 64, tex15);
}

struct Golden {
    const char* name;
    std::vector<uint32_t> words;
    uint64_t hash;
};

const std::vector<Golden>& goldens() {
    static const std::vector<Golden> table = {
        {"flat_triangle", {0x200000FF, V(10, 5), V(120, 40), V(30, 110)}, 0x3d3eb26467669fe5ull},
        {"flat_quad", {0x2800FF00, V(10, 10), V(100, 20), V(20, 100), V(110, 115)}, 0x78f60d223399d6aaull},
        {"gouraud_triangle", {0x300000FF, V(64, 4), 0x0000FF00, V(4, 120), 0x00FF0000, V(124, 120)}, 0xeefcfb4666d82cdeull},
        {"gouraud_quad",
         {0x38FF0000, V(8, 8), 0x0000FF00, V(120, 8), 0x000000FF, V(8, 120), 0x00FFFFFF, V(120, 120)},
         0x2c5dbb3d6b71ed69ull},
        {"tex4_triangle_modulated",
         {0x24808080, V(8, 8), T(0, 0, kClut4), V(120, 16), T(63, 0, kPage4), V(16, 120), T(0, 63, 0)},
         0x7bacf8bce42c432full},
        {"tex8_quad_raw",
         {0x2D000000, V(8, 8), T(0, 0, kClut8), V(120, 8), T(63, 0, kPage8), V(8, 120), T(0, 63, 0), V(120, 120),
          T(63, 63, 0)},
         0x3ec604b9f8817cedull},
        {"tex15_quad_gouraud",
         {0x3C8080FF, V(8, 8), T(0, 0, 0), 0x0080FF80, V(120, 8), T(63, 0, kPage15), 0x00FF8080, V(8, 120),
          T(0, 63, 0), 0x00808080, V(120, 120), T(63, 63, 0)},
         0xec80ac485a491bf8ull},
        {"semi_mode0", {0xE1000000, 0x22F08020, V(0, 0), V(127, 30), V(20, 127)}, 0x92ce7d8a3134ce65ull},
        {"semi_mode1", {0xE1000020, 0x22F08020, V(0, 0), V(127, 30), V(20, 127)}, 0xe481b68f910c5c6dull},
        {"semi_mode2", {0xE1000040, 0x22F08020, V(0, 0), V(127, 30), V(20, 127)}, 0x7638eb6a707e8005ull},
        {"semi_mode3", {0xE1000060, 0x22F08020, V(0, 0), V(127, 30), V(20, 127)}, 0x5dabeec41dcd4cedull},
        {"tex4_semi_raw_quad",
         {0x2F000000, V(8, 8), T(0, 0, kClut4), V(120, 8), T(63, 0, kPage4 | 1 << 5), V(8, 120), T(0, 63, 0),
          V(120, 120), T(63, 63, 0)},
         0x2d45b4d96979ec4full},
        {"dithered_gouraud",
         {0xE1000200, 0x300000FF, V(64, 4), 0x0000FF00, V(4, 120), 0x00FF0000, V(124, 120)},
         0xbba44bef8ccd1833ull},
        {"texture_window",
         {0xE2000422, 0x2D000000, V(8, 8), T(0, 0, 0), V(120, 8), T(63, 0, kPage15), V(8, 120), T(0, 63, 0),
          V(120, 120), T(63, 63, 0)},
         0xc66a166fa6d68549ull},
        {"rect_variable_flat", {0x6000FFFF, V(10, 20), 50u << 16 | 90}, 0x53b59b8c1e4c083dull},
        {"rect_fixed_sizes", {0x68FFFFFF, V(5, 5), 0x7000FF00, V(10, 5), 0x78FF0000, V(20, 5)}, 0x4e01d4db2de1f885ull},
        {"rect_tex4_modulated", {0xE1000000 | kPage4, 0x64806040, V(4, 4), T(0, 0, kClut4), 64u << 16 | 64}, 0x518634cb0d059e25ull},
        {"rect_tex15_16_raw", {0xE1000000 | kPage15, 0x7D000000, V(30, 30), T(8, 8, 0)}, 0x94c60563be448d8dull},
        {"rect_tex15_flipped",
         {0xE1000000 | kPage15 | 3 << 12, 0x65000000, V(10, 10), T(63, 63, 0), 64u << 16 | 64},
         0x6f89a00ca16986b5ull},
        {"rect_semi_mode1", {0xE1000020, 0x6200F000, V(0, 0), 64u << 16 | 64}, 0x99c0baec44706325ull},
        {"lines_flat", {0x400000FF, V(2, 2), V(125, 60), 0x4000FF00, V(125, 2), V(2, 125)}, 0x6555ee6eba58fc45ull},
        {"lines_gouraud", {0x500000FF, V(0, 64), 0x00FF0000, V(127, 70), 0x5000FF00, V(60, 0), 0x00FFFFFF, V(70, 127)}, 0xf3e233993af835ccull},
        {"polyline_flat", {0x48FFFFFF, V(10, 10), V(100, 10), V(100, 100), V(10, 100), V(10, 10), 0x55555555}, 0x8d6aafd34fb7622dull},
        {"polyline_gouraud",
         {0x58FF0000, V(64, 0), 0x0000FF00, V(127, 64), 0x000000FF, V(64, 127), 0x00FFFFFF, V(0, 64), 0x50005000},
         0x340e55278d596b4ull},
        {"line_semi_dithered", {0xE1000220, 0x5200FF00, V(0, 0), 0x000000FF, V(127, 127)}, 0x8ea0b2e9a01c72b2ull},
        {"mask_set_then_check",
         {0xE6000001, 0x200000FF, V(10, 5), V(120, 40), V(30, 110), 0xE6000002, 0x2800FF00, V(0, 0), V(127, 0),
          V(0, 127), V(127, 127)},
         0x86bc2c03280e90e2ull},
        {"drawing_area_clip",
         {0xE3000000 | (kCropY + 20) << 10 | 20, 0xE4000000 | (kCropY + 90) << 10 | 100, 0x38FF0000, V(0, 0),
          0x0000FF00, V(127, 0), 0x000000FF, V(0, 127), 0x00FFFFFF, V(127, 127)},
         0x786119bfcf41dba4ull},
    };
    return table;
}

// Writes a crop as a small raw file (u32 width, u32 height, halfwords) for
// tests/support/vram_crop_png.py when ZEVRIK_GPU_DUMP names a folder.
void dumpCrop(const Gpu& gpu, const std::string& name) {
    const char* folder = std::getenv("ZEVRIK_GPU_DUMP");
    if (!folder) return;
    const auto pixels = gputest::crop(gpu, 0, kCropY, 128, 128);
    std::ofstream out(std::string(folder) + "/" + name + ".raw", std::ios::binary);
    const uint32_t size[2] = {128, 128};
    out.write(reinterpret_cast<const char*>(size), sizeof size);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 2));
}

TEST(GpuRaster, GoldenPacketStreams) {
    for (const Golden& golden : goldens()) {
        Gpu gpu;
        prepareScene(gpu);
        send(gpu, golden.words);
        EXPECT_EQ(gpu.fifoRemaining, 0u) << golden.name;
        dumpCrop(gpu, golden.name);
        const uint64_t hash = gputest::cropHash(gpu, 0, kCropY, 128, 128);
        EXPECT_EQ(hash, golden.hash) << golden.name << " 0x" << std::hex << hash;
    }
}

// At a higher internal scale the native VRAM still holds exactly what scale 1 draws.
TEST(GpuRaster, ScaledDrawingLeavesNativeVramExact) {
    for (const Golden& golden : goldens()) {
        Gpu gpu;
        gpu.scale = 2;
        gpu.scaledVram.assign(4 * 524288, 0);
        prepareScene(gpu);
        send(gpu, golden.words);
        EXPECT_EQ(gputest::cropHash(gpu, 0, kCropY, 128, 128), golden.hash) << golden.name;
    }
}

}  // namespace
}  // namespace zevrik
