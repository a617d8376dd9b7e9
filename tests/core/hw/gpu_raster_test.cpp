// Rasterizer: packet streams drawn into VRAM and compared with golden crop
// hashes (each golden was checked by eye as a PNG once), a plain reference
// walk of the triangle formulas, and the edge cases of the pixel pipeline.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "core/mods/vram_texture_hook.h"
#include "gpu_test_util.h"

namespace zevrik {
namespace {

using gputest::pixel;
using gputest::send;

using gputest::V;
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
         0xe9be45984efd880aull},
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
    for (uint32_t scale : {2u, 3u}) {  // every scale on a whole scene: gpu_scale_test.cpp
        Gpu gpu;
        gpu.setScale(scale);
        for (const Golden& golden : goldens()) {
            gpu.reset();
            prepareScene(gpu);
            send(gpu, golden.words);
            EXPECT_EQ(gputest::cropHash(gpu, 0, kCropY, 128, 128), golden.hash) << golden.name << " scale " << scale;
        }
    }
}


// ---------------------------------------------------------------- reference walk

// The triangle formulas evaluated pixel by pixel over the bounding box with a
// division per value: the rasterizer's row spans and stepped interpolation
// must give the same picture.
void referenceTriangle(std::vector<uint16_t>& vram, GpuVertex a, GpuVertex b, GpuVertex c, bool shaded,
                       bool textured) {
    int64_t area = int64_t{b.x - a.x} * (c.y - a.y) - int64_t{c.x - a.x} * (b.y - a.y);
    if (area == 0) return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    auto bias = [](const GpuVertex& p, const GpuVertex& q) {
        const int64_t ey = q.y - p.y, ex = q.x - p.x;
        return (ey < 0 || (ey == 0 && ex > 0)) ? 0 : -1;
    };
    auto edge = [](const GpuVertex& p, const GpuVertex& q, int64_t x, int64_t y) {
        return int64_t{q.x - p.x} * (y - p.y) - int64_t{q.y - p.y} * (x - p.x);
    };
    const int minX = std::max(0, std::min({a.x, b.x, c.x})), maxX = std::min(1023, std::max({a.x, b.x, c.x}));
    const int minY = std::max(0, std::min({a.y, b.y, c.y})), maxY = std::min(511, std::max({a.y, b.y, c.y}));
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            const int64_t wa = edge(b, c, x, y), wb = edge(c, a, x, y), wc = edge(a, b, x, y);
            if (wa + bias(b, c) < 0 || wb + bias(c, a) < 0 || wc + bias(a, b) < 0) continue;
            auto value = [&](int va, int vb, int vc) {
                return static_cast<int>((2 * (va * wa + vb * wb + vc * wc) + area) / (2 * area));
            };
            // Texture coordinates: steps along x and y in 12 fraction bits
            // (truncated), summed from vertex a with half a texel, floored.
            auto texValue = [&](int va, int vb, int vc) {
                const int64_t stepX = int64_t{4096} * (va * (b.y - c.y) + vb * (c.y - a.y) + vc * (a.y - b.y)) / area;
                const int64_t stepY = int64_t{4096} * (va * (c.x - b.x) + vb * (a.x - c.x) + vc * (b.x - a.x)) / area;
                const int64_t fixed = 4096 * int64_t{va} + 2048 + stepX * (x - a.x) + stepY * (y - a.y);
                return static_cast<int>(fixed >> 12);
            };
            uint16_t out;
            if (textured) {
                const int u = texValue(a.u, b.u, c.u), v = texValue(a.v, b.v, c.v);
                out = vram[static_cast<size_t>(v & 0xFF) * 1024 + 448 + (u & 0xFF)];  // raw 15-bit page 7
                if (out == 0) continue;
            } else {
                const int r = shaded ? value(a.r, b.r, c.r) : a.r;
                const int g = shaded ? value(a.g, b.g, c.g) : a.g;
                const int bl = shaded ? value(a.b, b.b, c.b) : a.b;
                out = rgb(r >> 3, g >> 3, bl >> 3);
            }
            vram[static_cast<size_t>(y) * 1024 + x] = out;
        }
    }
}

TEST(GpuRaster, TrianglesMatchTheReferenceWalk) {
    std::mt19937 random(1234);
    auto coordinate = [&](int range) { return static_cast<int32_t>(random() % range) - 40; };
    for (int round = 0; round < 300; ++round) {
        const int kind = round % 3;  // flat, gouraud, textured raw
        Gpu gpu;
        send(gpu, {0xE3000000, 0xE4000000 | 511 << 10 | 1023});
        std::vector<uint16_t> texture(256 * 256);
        for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<uint16_t>(i * 40503u >> 3 | 1);
        gputest::upload(gpu, 448, 0, 256, 256, texture);
        // Narrow slivers, wide fans and everything between, partly off screen.
        const int range = round % 2 ? 600 : 120;
        GpuVertex v[3];
        std::vector<uint32_t> words;
        const uint32_t command = kind == 0 ? 0x20000000 : kind == 1 ? 0x30000000 : 0x25000000;
        for (int i = 0; i < 3; ++i) {
            v[i].x = coordinate(range);
            v[i].y = coordinate(range / 2);
            const uint32_t colour = static_cast<uint32_t>(random()) & 0xFFFFFF;
            if (i == 0 || kind == 1) {
                v[i].r = colour & 0xFF;
                v[i].g = (colour >> 8) & 0xFF;
                v[i].b = colour >> 16;
                words.push_back(i == 0 ? command | colour : colour);
            } else {
                v[i].r = v[0].r;
                v[i].g = v[0].g;
                v[i].b = v[0].b;
            }
            words.push_back(V(v[i].x, v[i].y));
            if (kind == 2) {
                v[i].u = static_cast<int32_t>(random() & 0xFF);
                v[i].v = static_cast<int32_t>(random() & 0xFF);
                words.push_back(T(v[i].u, v[i].v, i == 0 ? 0 : i == 1 ? kPage15 : 0));
            }
        }
        std::vector<uint16_t> expected = gpu.vram;
        referenceTriangle(expected, v[0], v[1], v[2], kind == 1, kind == 2);
        send(gpu, words);
        ASSERT_EQ(gpu.vram, expected) << "round " << round;
    }
}

// ---------------------------------------------------------------- edge cases

std::vector<uint32_t> coveredPixels(const Gpu& gpu) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < gpu.vram.size(); ++i)
        if (gpu.vram[i]) out.push_back(i);
    return out;
}

Gpu fullAreaGpu() {
    Gpu gpu;
    send(gpu, {0xE3000000, 0xE4000000 | 511 << 10 | 1023});
    return gpu;
}

TEST(GpuRaster, WindingDoesNotChangeCoverage) {
    Gpu cw = fullAreaGpu();
    Gpu ccw = fullAreaGpu();
    send(cw, {0x20FFFFFF, V(10, 10), V(90, 30), V(40, 77)});
    send(ccw, {0x20FFFFFF, V(10, 10), V(40, 77), V(90, 30)});
    EXPECT_FALSE(coveredPixels(cw).empty());
    EXPECT_EQ(coveredPixels(cw), coveredPixels(ccw));
}

TEST(GpuRaster, SharedEdgesAreDrawnOnce) {
    // Additive blending of red 1: a pixel drawn twice would read 2.
    Gpu gpu = fullAreaGpu();
    send(gpu, {0xE1000020, 0x2A000008, V(0, 0), V(10, 0), V(0, 10), V(10, 10)});
    send(gpu, {0x2A000008, V(20, 3), V(57, 9), V(25, 44), V(61, 50)});
    int covered = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            EXPECT_LE(pixel(gpu, x, y), 1) << x << "," << y;
            covered += pixel(gpu, x, y) == 1;
        }
    // Top and left edges belong to the quad, bottom and right ones do not.
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(pixel(gpu, i, 0), 1);
        EXPECT_EQ(pixel(gpu, 0, i), 1);
        EXPECT_EQ(pixel(gpu, i, 10), 0);
        EXPECT_EQ(pixel(gpu, 10, i), 0);
    }
    EXPECT_GT(covered, 100);
}

TEST(GpuRaster, OversizedPrimitivesAreDropped) {
    const struct {
        std::vector<uint32_t> words;
        bool drawn;
    } cases[] = {
        {{0x20FFFFFF, V(-512, 0), V(512, 0), V(0, 8)}, false},   // 1024 wide
        {{0x20FFFFFF, V(-511, 0), V(512, 0), V(0, 8)}, true},    // 1023 wide
        {{0x20FFFFFF, V(0, -256), V(8, 256), V(0, 100)}, false},  // 512 high
        {{0x20FFFFFF, V(0, -255), V(8, 256), V(0, 100)}, true},
        {{0x60FFFFFF, V(4, 4), 20u << 16 | 0}, false},  // variable rectangle of width 0
        {{0x60FFFFFF, V(4, 4), 0u << 16 | 20}, false},
        // Lines: offset x 1 turns -1..1023 into 0..1024, which is too long.
        {{0xE5000001, 0x40FFFFFF, V(-1, 0), V(1023, 0)}, false},
        {{0xE5000001, 0x40FFFFFF, V(-1, 0), V(1022, 0)}, true},
    };
    for (const auto& c : cases) {
        Gpu gpu = fullAreaGpu();
        send(gpu, c.words);
        EXPECT_EQ(!coveredPixels(gpu).empty(), c.drawn) << std::hex << c.words[0];
    }
    Gpu gpu = fullAreaGpu();
    send(gpu, {0xE5000001, 0x40FFFFFF, V(-1, 0), V(1022, 0)});
    EXPECT_EQ(coveredPixels(gpu).size(), 1024u);
}

TEST(GpuRaster, BlendingTexelsAndMaskBits) {
    const struct {
        const char* name;
        uint32_t mode;        // semi-transparency mode in E1
        uint16_t background;  // destination pixel
        uint16_t texel;       // 15-bit texel at (448, 0); 0 = untextured
        uint32_t command;     // 1x1 rectangle, colour in bits 0..23
        uint16_t expected;
    } cases[] = {
        {"mode 0", 0, rgb(20, 10, 0), 0, 0x6A0000F8 | 0x8000, rgb(25, 13, 0)},
        {"mode 1 clamps", 1, rgb(20, 31, 0), 0, 0x6A00F8F8, rgb(31, 31, 0)},
        {"mode 2 floors", 2, rgb(5, 31, 3), 0, 0x6A00F850, rgb(0, 0, 3)},
        {"mode 3", 3, rgb(4, 4, 4), 0, 0x6A808080, rgb(8, 8, 8)},
        {"texel 0 is transparent", 1, rgb(3, 3, 3), 0x0000, 0x6F000000, rgb(3, 3, 3)},
        {"texel 8000 opaque black", 0, rgb(3, 3, 3), 0x8000, 0x6D000000, 0x8000},
        {"texel 8000 blended", 1, rgb(3, 3, 3), 0x8000, 0x6F000000, rgb(3, 3, 3, true)},
        {"opaque texel never blends", 1, rgb(3, 3, 3), rgb(1, 1, 1), 0x6F000000, rgb(1, 1, 1)},
        {"modulation", 0, 0, rgb(16, 8, 31), 0x6C4080FF, rgb(31, 8, 15)},
    };
    for (const auto& c : cases) {
        Gpu gpu = fullAreaGpu();
        pixel(gpu, 448, 0) = c.texel;
        pixel(gpu, 7, 7) = c.background;
        send(gpu, {0xE1000000 | kPage15 | c.mode << 5});
        if (c.command & 0x04000000)
            send(gpu, {c.command, V(7, 7), T(0, 0, 0)});
        else
            send(gpu, {c.command, V(7, 7)});
        EXPECT_EQ(pixel(gpu, 7, 7), c.expected) << c.name;
    }
}

TEST(GpuRaster, MaskCheckProtectsAndMaskSetMarks) {
    Gpu gpu = fullAreaGpu();
    pixel(gpu, 5, 5) = 0x8001;
    pixel(gpu, 6, 5) = 0x0001;
    send(gpu, {0xE6000002, 0x600000F8, V(0, 0), 16u << 16 | 16});
    EXPECT_EQ(pixel(gpu, 5, 5), 0x8001);
    EXPECT_EQ(pixel(gpu, 6, 5), 0x001F);
    send(gpu, {0xE6000001, 0x4000F800, V(0, 9), V(9, 9)});
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(pixel(gpu, x, 9), 0x83E0) << x;
}

TEST(GpuRaster, PolylineTerminators) {
    // A shaded polyline takes 0x55555555 as a vertex where one is expected; a
    // flat one ends there.
    Gpu shaded = fullAreaGpu();
    send(shaded, {0x58FFFFFF, V(0, 0), 0x00FFFFFF, V(4, 0), 0x00FFFFFF, 0x55555555, 0x50005000});
    EXPECT_EQ(shaded.polylineActive, 0);
    EXPECT_EQ(shaded.polylineLast.x, 0x555 - 2048);  // the word was taken as a vertex
    EXPECT_EQ(shaded.polylineLast.y, 0x555 - 2048);

    Gpu flat = fullAreaGpu();
    send(flat, {0x48FFFFFF, V(0, 0), V(4, 0), 0x55555555, 0xE1000003});
    EXPECT_EQ(flat.polylineActive, 0);
    EXPECT_EQ(flat.texpage, 3u);
    EXPECT_EQ(coveredPixels(flat).size(), 5u);
}

TEST(GpuRaster, FlippedSpriteSamplesBackwards) {
    Gpu gpu = fullAreaGpu();
    for (uint32_t u = 0; u < 40; ++u) pixel(gpu, 448 + u, 3) = static_cast<uint16_t>(u + 1);
    send(gpu, {0xE1000000 | kPage15 | 1 << 12, 0x7D000000, V(100, 100), T(20, 3, 0)});
    for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(pixel(gpu, 100 + j, 100), 20 - j + 1) << j;
    send(gpu, {0xE1000000 | kPage15, 0x7D000000, V(100, 200), T(20, 3, 0)});
    for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(pixel(gpu, 100 + j, 200), 20 + j + 1) << j;
}

TEST(GpuRaster, PolygonTexturePageUpdatesDrawMode) {
    Gpu gpu = fullAreaGpu();
    send(gpu, {0xE1003E00});  // dither, display area, texture disable, flips
    send(gpu, {0x24808080, V(0, 0), T(0, 0, 0), V(4, 0), T(0, 0, 0xFFFF), V(0, 4), T(0, 0, 0)});
    EXPECT_EQ(gpu.texpage, 0x3E00u | 0x1FF);  // bits 0..8 from the packet; 11 too, 9, 10, 12, 13 kept
    EXPECT_EQ(gpu.readGpustat() & 0x87FF, 0x87FFu);
    EXPECT_EQ(gpu.primitiveCount, 1u);
}


// Triangle rows drawn eight pixels at a time from fixed-point colours and
// texture coordinates (32-bit lanes where a row is short enough, 64-bit
// otherwise): slivers with long rows over a small area, large fans, colours
// at 0 and 255 under dither, the mask bit set and checked, and textured
// triangles of every depth, flat and gouraud, raw and modulated, in every
// blending mode. Drawn with an idle texture hook the GPU takes the plain
// per-pixel pipeline; both must give the same VRAM at every scale.
TEST(GpuRaster, TriangleRowsMatchThePlainPipelineAtEveryScale) {
    auto stream = [](uint32_t seed) {
        std::mt19937 rng(seed);
        auto coord = [&](int32_t lo, int32_t span) { return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(span)); };
        auto colour = [&] {
            static constexpr uint32_t kEnds[4] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF00FF};
            return rng() % 3 == 0 ? kEnds[rng() % 4] : static_cast<uint32_t>(rng()) & 0xFFFFFF;
        };
        std::vector<uint32_t> w = {0xE3000000, 0xE4000000 | 511 << 10 | 1023};
        // Textured triangles last: the large fans would cover them.
        for (int i = 0; i < 180; ++i) {
            const int kind = i < 120 ? i % 3 : 3;
            w.push_back(0xE1000000 | (rng() % 2) << 9);  // dither on or off
            w.push_back(0xE6000000 | (rng() % 4 == 0 ? 1 : 0) | (kind == 3 && rng() % 3 == 0 ? 2 : 0));
            const int32_t x = coord(0, 300), y = coord(0, 200);
            switch (kind) {
            case 0:  // sliver: long rows, little area
                w.insert(w.end(), {0x30000000 | colour(), V(x, y), colour(), V(x + coord(200, 500), y + coord(0, 3)),
                                   colour(), V(x + coord(0, 40), y + coord(2, 30))});
                break;
            case 1:  // large fan, beyond the fixed-point rows at the higher scales
                w.insert(w.end(), {0x30000000 | colour(), V(x - 300, y - 200), colour(), V(x + 600, y),
                                   colour(), V(x, y + 300)});
                break;
            case 3: {  // textured: any depth, page, blending, raw or modulated, flat or gouraud
                const uint32_t command = 0x24 | static_cast<uint32_t>(rng() % 4) | (rng() % 2 ? 0x10u : 0u);
                const uint32_t page = static_cast<uint32_t>(rng()) & 0x1FF;  // page, blending, depth
                const int32_t size = coord(4, rng() % 3 == 0 ? 400 : 60);
                for (int k = 0; k < 3; ++k) {
                    if (k == 0 || (command & 0x10)) w.push_back((k == 0 ? command << 24 : 0u) | colour());
                    w.push_back(V(x + coord(-size, 2 * size), y + coord(-size / 2, size)));
                    w.push_back((k == 0 ? static_cast<uint32_t>(rng()) << 16 : k == 1 ? page << 16 : 0u) |
                                (static_cast<uint32_t>(rng()) & 0xFFFF));
                }
                break;
            }
            default:
                w.insert(w.end(), {0x38000000 | colour(), V(x, y), colour(), V(x + coord(1, 90), y + coord(-5, 10)),
                                   colour(), V(x + coord(-5, 10), y + coord(1, 90)), colour(),
                                   V(x + coord(1, 90), y + coord(1, 90))});
                break;
            }
        }
        return w;
    };
    for (uint32_t s = 1; s <= 4; ++s) {
        Gpu fast;
        Gpu plain;
        VramTextureHook hook;
        plain.setTextureHook(&hook);
        for (Gpu* gpu : {&fast, &plain}) {
            std::mt19937 rng(5);  // texels and CLUTs: random VRAM, some of it transparent
            for (uint16_t& p : gpu->vram) p = static_cast<uint16_t>(rng() % 8 == 0 ? 0 : rng());
            gpu->setScale(s);
            send(*gpu, stream(7));
        }
        EXPECT_EQ(fast.vram, plain.vram) << "scale " << s;
        EXPECT_EQ(fast.scaledVram, plain.scaledVram) << "scale " << s;
    }
}

// A seeded stream of every polygon, rectangle and line command under random
// draw modes (texture pages of every depth, windows, blending, dithering,
// mask bits, flips, clipping and offsets) over random VRAM, hashed with its
// scaled VRAM at every scale. The hashes were taken from the plain
// per-pixel pipeline; with an idle texture hook attached the GPU draws
// through that pipeline still, so both must give the same pictures.
std::vector<uint32_t> randomStream(uint32_t seed) {
    std::mt19937 rng(seed);
    auto bits = [&](uint32_t n) { return static_cast<uint32_t>(rng()) & ((1u << n) - 1); };
    auto coord = [&](int32_t lo, int32_t span) { return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(span)); };
    std::vector<uint32_t> w;
    for (int i = 0; i < 300; ++i) {
        switch (rng() % 8) {
        case 0:  // draw mode: page, blending, depth, dither, flips
            w.push_back(0xE1000000 | bits(14));
            break;
        case 1:
            w.push_back(0xE2000000 | (rng() % 4 == 0 ? bits(20) : 0));
            w.push_back(0xE6000000 | (rng() % 3 == 0 ? bits(2) : 0));
            break;
        case 2:
            w.push_back(0xE3000000 | coord(0, 64) << 10 | coord(0, 64));
            w.push_back(0xE4000000 | coord(150, 362) << 10 | coord(200, 824));
            w.push_back(0xE5000000 | (coord(-40, 80) & 0x7FF) << 11 | (coord(-40, 80) & 0x7FF));
            break;
        case 3:
        case 4:
        case 5: {
            const uint32_t command = 0x20 | bits(5);
            const bool textured = command & 0x04, gouraud = command & 0x10;
            const int count = (command & 0x08) ? 4 : 3;
            const int32_t cx = coord(0, 400), cy = coord(0, 300), size = coord(1, rng() % 4 == 0 ? 300 : 60);
            for (int v = 0; v < count; ++v) {
                if (v == 0 || gouraud) w.push_back((v == 0 ? command << 24 : 0) | bits(24));
                w.push_back(V(cx + coord(-size, 2 * size), cy + coord(-size, 2 * size)));
                if (textured) w.push_back(bits(16) | (v == 0 ? bits(16) << 16 : v == 1 ? bits(14) << 16 : 0));
            }
            break;
        }
        case 6: {
            const uint32_t command = 0x60 | bits(5);
            w.push_back(command << 24 | bits(24));
            w.push_back(V(coord(-20, 420), coord(-20, 300)));
            if (command & 0x04) w.push_back(static_cast<uint32_t>(rng()));
            if ((command & 0x18) == 0) w.push_back(static_cast<uint32_t>(coord(0, 120)) << 16 | coord(0, 200));
            break;
        }
        default: {
            const uint32_t command = 0x40 | (bits(1) << 4) | (bits(1) << 1);
            w.push_back(command << 24 | bits(24));
            w.push_back(V(coord(-20, 420), coord(-20, 300)));
            if (command & 0x10) w.push_back(bits(24));
            w.push_back(V(coord(-20, 420), coord(-20, 300)));
            break;
        }
        }
    }
    return w;
}

TEST(GpuRaster, RandomStreamsKeepTheirPicturesAtEveryScale) {
    // fnv1a64 of the native VRAM, then of the scaled VRAM, per scale.
    const uint64_t expected[4] = {0x14ace1ce95077cb5ull, 0x0bd9a3203f079a5aull, 0xee2d2e1798408b8eull,
                                  0x257369389b3d1276ull};
    for (bool hooked : {false, true}) {
        for (uint32_t s = 1; s <= 4; ++s) {
            Gpu gpu;
            std::mt19937 rng(99);
            for (uint16_t& p : gpu.vram) p = static_cast<uint16_t>(rng() % 8 == 0 ? 0 : rng());
            gpu.setScale(s);
            VramTextureHook hook;
            if (hooked) gpu.setTextureHook(&hook);
            for (uint32_t seed = 1; seed <= 2; ++seed) send(gpu, randomStream(seed));
            ASSERT_EQ(gpu.fifoRemaining, 0u);
            uint64_t hash = fnv1a64(gpu.vram.data(), gpu.vram.size() * sizeof(uint16_t));
            hash = fnv1a64(gpu.scaledVram.data(), gpu.scaledVram.size() * sizeof(uint16_t), hash);
            EXPECT_EQ(hash, expected[s - 1]) << "scale " << s << (hooked ? " hooked" : "") << " 0x" << std::hex << hash;
        }
    }
}

}  // namespace
}  // namespace zevrik
