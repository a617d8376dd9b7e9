// Scaled VRAM: the native VRAM stays exactly what scale 1 draws, transfers
// reach the scaled copy as uniform blocks, and primitives are drawn there at
// s times the resolution.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/mods/vram_texture_hook.h"
#include "gpu_test_util.h"

namespace zevrik {
namespace {

using gputest::send;
using gputest::vertexWord;

uint16_t scaledPixel(const Gpu& gpu, uint32_t x, uint32_t y) {
    return gpu.scaledVram[static_cast<size_t>(y) * 1024 * gpu.scale + x];
}

// Every native pixel of the rectangle fills its s x s block of the scaled VRAM.
::testing::AssertionResult blocksMatchNative(const Gpu& gpu, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint32_t s = gpu.scale;
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            const uint32_t nx = (x + j) & 1023, ny = (y + i) & 511;
            const uint16_t native = gpu.vram[ny * 1024 + nx];
            for (uint32_t by = 0; by < s; ++by)
                for (uint32_t bx = 0; bx < s; ++bx)
                    if (scaledPixel(gpu, nx * s + bx, ny * s + by) != native)
                        return ::testing::AssertionFailure() << "native (" << nx << ", " << ny << ") scale " << s;
        }
    return ::testing::AssertionSuccess();
}

// A Gpu at scale s drawing anywhere in VRAM, after the given packets; hooked,
// with an idle texture hook, so pixels take the per-pixel pipeline.
struct ScaledGpu {
    VramTextureHook hook;
    Gpu gpu;

    ScaledGpu(uint32_t s, bool hooked, const std::vector<uint32_t>& setup) {
        gpu.setScale(s);
        if (hooked) gpu.setTextureHook(&hook);
        send(gpu, {0xE3000000, 0xE4000000 | 511 << 10 | 1023});
        send(gpu, setup);
    }
};

TEST(GpuScale, SetScaleClampsSizesAndRebuilds) {
    struct Case {
        uint32_t requested, scale;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{9, 4}}) {
        Gpu gpu;
        gputest::RecordingListener listener;
        gpu.listener = &listener;
        gputest::pixel(gpu, 1023, 511) = 0x1234;
        gpu.setScale(c.requested);
        EXPECT_EQ(gpu.scale, c.scale) << c.requested;
        EXPECT_EQ(gpu.scaledVram.size(), c.scale == 1 ? 0u : size_t{c.scale} * c.scale * 524288) << c.requested;
        if (c.scale > 1) {
            // The native VRAM is mirrored in and reported as a whole.
            ASSERT_EQ(listener.calls.size(), 1u);
            EXPECT_EQ(listener.calls[0].args, (std::vector<int64_t>{0, 0, 1024, 512}));
            EXPECT_TRUE(blocksMatchNative(gpu, 1022, 510, 2, 2));
        } else {
            EXPECT_TRUE(listener.calls.empty());
        }
        gpu.listener = nullptr;
    }

    Gpu gpu;
    gpu.setScale(4);
    gpu.setScale(1);
    EXPECT_EQ(gpu.scaledVram.capacity(), 0u);  // released, not only emptied
}

TEST(GpuScale, MirrorAtScaleOneStillReports) {
    Gpu gpu;
    gputest::RecordingListener listener;
    gpu.listener = &listener;
    gpu.mirrorToScaled(1020, 510, 8, 4);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].args, (std::vector<int64_t>{1020, 510, 8, 4}));
    gpu.listener = nullptr;
}

// The same packets give the same native VRAM at every scale, and the scaled
// copy holds the transfers as blocks.
TEST(GpuScale, NativeVramIsExactAtEveryScale) {
    const std::vector<uint32_t> scene = gputest::mixedScene();
    Gpu reference;
    send(reference, scene);
    ASSERT_EQ(reference.fifoRemaining, 0u);
    ASSERT_FALSE(reference.uploadActive);

    for (uint32_t s = 2; s <= 4; ++s) {
        Gpu gpu;
        gpu.setScale(s);
        send(gpu, scene);
        EXPECT_TRUE(gpu.vram == reference.vram) << "scale " << s;

        // Uploads (textures, CLUTs) and the fills outside the drawn picture.
        EXPECT_TRUE(blocksMatchNative(gpu, 320, 0, 192, 64));
        EXPECT_TRUE(blocksMatchNative(gpu, 0, 480, 256, 2));
        EXPECT_TRUE(blocksMatchNative(gpu, 312, 16, 35, 48));

        // The copy moved the drawn detail, not an enlargement of native pixels.
        for (uint32_t y = 0; y < 64 * s; ++y)
            for (uint32_t x = 0; x < 96 * s; ++x)
                ASSERT_EQ(scaledPixel(gpu, 512 * s + x, 128 * s + y), scaledPixel(gpu, x, y))
                    << "scale " << s << " at " << x << ", " << y;

        // A later upload over drawn pixels and a fill, both wrapping.
        gputest::upload(gpu, 1022, 511, 3, 2, {1, 2, 3, 4, 5, 6});
        send(gpu, {0x02FFFFFF, 0x01F003F8, 0x00040010});
        EXPECT_TRUE(blocksMatchNative(gpu, 1016, 496, 8, 16));
        EXPECT_TRUE(blocksMatchNative(gpu, 0, 0, 8, 4));
    }
}

// A copy moves scaled pixels exactly as a forward, pixel by pixel copy over
// the wrapping scaled VRAM does: overlapping copies to the right repeat the
// pixels they have just written, copies to the left and across the edges
// do not. Scaled VRAM of noise, so every misplaced pixel shows.
TEST(GpuScale, CopiesMoveScaledPixelsAsAForwardCopy) {
    struct Copy {
        uint32_t sx, sy, dx, dy, w, h;
    };
    const Copy copies[] = {
        {10, 20, 400, 300, 64, 32},   // apart
        {100, 50, 103, 50, 40, 8},    // same rows, three to the right: repeats
        {103, 50, 100, 50, 40, 8},    // same rows, to the left
        {100, 50, 100, 52, 40, 8},    // two rows down: rows read after written
        {100, 50, 100, 50, 40, 8},    // onto itself
        {1000, 500, 20, 20, 60, 30},  // source wraps right and down
        {20, 20, 1000, 500, 60, 30},  // destination wraps
        {1010, 7, 1014, 7, 30, 3},    // same rows, wrapping, to the right
        {0, 9, 1, 9, 1024, 2},        // whole rows, one to the right
        {5, 9, 0, 9, 1024, 2},        // whole rows, to the left
    };
    for (uint32_t s = 2; s <= 4; ++s) {
        for (const Copy& c : copies) {
            Gpu gpu;
            gpu.setScale(s);
            uint32_t seed = 12345;
            for (uint16_t& p : gpu.scaledVram) {
                seed = seed * 1664525u + 1013904223u;
                p = static_cast<uint16_t>(seed >> 16);
            }
            std::vector<uint16_t> expected = gpu.scaledVram;
            const uint32_t width = 1024 * s;
            const uint32_t height = 512 * s;
            for (uint32_t i = 0; i < c.h * s; ++i) {
                const size_t src = static_cast<size_t>((s * c.sy + i) % height) * width;
                const size_t dst = static_cast<size_t>((s * c.dy + i) % height) * width;
                for (uint32_t j = 0; j < c.w * s; ++j)
                    expected[dst + (s * c.dx + j) % width] = expected[src + (s * c.sx + j) % width];
            }
            send(gpu, {0x80000000, c.sy << 16 | c.sx, c.dy << 16 | c.dx, c.h << 16 | (c.w & 0x3FF)});
            EXPECT_TRUE(gpu.scaledVram == expected)
                << "scale " << s << " copy " << c.sx << "," << c.sy << " to " << c.dx << "," << c.dy;
        }
    }
}

// Drawn at scale s, a polygon, a line or an untextured rectangle is what
// scale 1 draws for the same primitive made s times as large.
TEST(GpuScale, PrimitivesAreDrawnAtScaledResolution) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;            // drawn at scale s
        std::vector<uint32_t> enlargedWords;    // the same, s (= 3) times as large, at scale 1
        bool blocks;                            // lines and rectangles: scaled copy is native in blocks
    };
    auto V = vertexWord;
    const std::vector<Case> cases = {
        {"flat triangle", {0x200000FF, V(1, 2), V(100, 13), V(22, 90)},
         {0x200000FF, V(3, 6), V(300, 39), V(66, 270)}, false},
        {"gouraud quad", {0x38FF0000, V(5, 5), 0x0000FF00, V(90, 9), 0x000000FF, V(3, 80), 0x00FFFFFF, V(97, 99)},
         {0x38FF0000, V(15, 15), 0x0000FF00, V(270, 27), 0x000000FF, V(9, 240), 0x00FFFFFF, V(291, 297)}, false},
        {"shaded line", {0x500000FF, V(3, 90), 0x00FF0000, V(97, 7)}, {}, true},
        {"rectangle", {0x6000FF00, V(7, 9), 33u << 16 | 21}, {}, true},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        gpu.setScale(3);
        send(gpu, {0xE3000000, 0xE4000000 | 511 << 10 | 1023});
        send(gpu, c.words);
        if (c.blocks) {
            EXPECT_TRUE(blocksMatchNative(gpu, 0, 0, 128, 128)) << c.name;
            continue;
        }
        Gpu enlarged;
        send(enlarged, {0xE3000000, 0xE4000000 | 511 << 10 | 1023});
        send(enlarged, c.enlargedWords);
        for (uint32_t y = 0; y < 384; ++y)
            for (uint32_t x = 0; x < 384; ++x)
                ASSERT_EQ(scaledPixel(gpu, x, y), enlarged.vram[y * 1024 + x]) << c.name << " at " << x << ", " << y;
    }
}

// A sprite maps texels to pixels one to one: at scale 2 each texel fills
// the 2 x 2 block of its pixel; a flipped one as well.
TEST(GpuScale, SpritesSampleWholeTexelsPerBlock) {
    for (uint32_t flip : {0u, 3u}) {
        Gpu gpu;
        gpu.setScale(2);
        gputest::upload(gpu, 448, 0, 16, 16, [] {
            std::vector<uint16_t> t;
            for (uint32_t i = 0; i < 256; ++i) t.push_back(static_cast<uint16_t>(i * 0x0421 + 1));
            return t;
        }());
        send(gpu, {0xE1000000 | 7 | 2 << 7 | flip << 12, 0x7D000000, vertexWord(10, 10), flip ? 0x0F0Fu : 0u});
        EXPECT_TRUE(blocksMatchNative(gpu, 8, 8, 20, 20)) << flip;
        EXPECT_EQ(gputest::pixel(gpu, 10, 10), static_cast<uint16_t>((flip ? 255 : 0) * 0x0421 + 1)) << flip;
    }
}

// One-to-one textured quads (n x n pixels over n x n texels, u and v rising
// to the right and down, or flipped: falling from u0 + n, v0 + n) show the
// native picture at every scale in s x s blocks, with no texel from outside
// the quad's coordinates: raw and modulated, flat and gouraud, 15-bit and
// 4-bit texels, through the fast rows and through the per-pixel pipeline
// (an idle texture hook).
TEST(GpuScale, OneToOneQuadsAreTheNativePictureInBlocks) {
    constexpr uint32_t kPage15 = 8 | 2 << 7;  // 15-bit texels at (512, 0)
    constexpr uint32_t kPage4 = 8 | 1 << 4;  // 4-bit texels at (512, 256), CLUT at (0, 500)
    constexpr uint32_t kClut = 500u << 6;
    constexpr uint16_t kBackground = 0x0421;
    struct Case {
        int32_t x, y, n;
        uint32_t u, v;
        uint32_t command;  // 2Dh raw flat, 2Ch modulated, 3Ch gouraud (one colour, dithered)
        uint32_t page;
    };
    const Case cases[] = {
        {10, 20, 1, 0, 0, 0x2D, kPage15},       {101, 57, 2, 5, 9, 0x2D, kPage15},
        {33, 150, 3, 200, 17, 0x2C, kPage15},   {7, 201, 16, 0, 0, 0x2D, kPage15},
        {250, 11, 31, 224, 224, 0x3C, kPage15}, {161, 133, 17, 3, 238, 0x2C, kPage4},
        {301, 260, 31, 77, 131, 0x3C, kPage4},  {40, 300, 8, 247, 6, 0x2D, kPage4},
    };
    std::vector<uint32_t> textures;
    gputest::appendUpload(textures, 512, 0, 256, 256, [](uint32_t u, uint32_t v) { return 0x8000 | u | (v & 0x7F) << 8; });
    gputest::appendUpload(textures, 512, 256, 64, 256, [](uint32_t h, uint32_t v) {
        uint32_t word = 0;  // index (u + 3 v) mod 16 at texel u = 4 h + k
        for (uint32_t k = 0; k < 4; ++k) word |= ((4 * h + k + 3 * v) & 15) << (4 * k);
        return word;
    });
    gputest::appendUpload(textures, 0, 500, 16, 1, [](uint32_t i, uint32_t) { return 0x8000 | (i * 0x0842 + 0x21); });
    for (uint32_t s = 2; s <= 4; ++s) {
        for (bool hooked : {false, true}) {
            ScaledGpu scaled(s, hooked, textures);
            Gpu& gpu = scaled.gpu;
            for (const Case& c : cases) {
                for (uint32_t flip = 0; flip < 4; ++flip) {
                    const bool flipU = flip & 1, flipV = flip & 2;
                    // Background under and around the quad, in 16-pixel fill units.
                    const uint32_t left = (c.x - 1) & ~15u;
                    send(gpu, {0x02000000 | 0x080808, static_cast<uint32_t>(c.y - 1) << 16 | left,
                               static_cast<uint32_t>(c.n + 2) << 16 | ((c.x + c.n + 16 - left) & ~15u)});
                    ASSERT_EQ(gputest::pixel(gpu, c.x - 1, c.y - 1), kBackground);
                    const uint32_t u0 = flipU ? c.u + c.n : c.u, u1 = flipU ? c.u : c.u + c.n;
                    const uint32_t v0 = flipV ? c.v + c.n : c.v, v1 = flipV ? c.v : c.v + c.n;
                    auto T = [](uint32_t u, uint32_t v, uint32_t high) { return high << 16 | v << 8 | u; };
                    auto V = vertexWord;
                    send(gpu, {0xE1000000 | (c.command == 0x3C ? 1u << 9 : 0u) | c.page});
                    send(gpu, {c.command << 24 | 0x808080, V(c.x, c.y), T(u0, v0, kClut)});
                    const int32_t corners[3][2] = {{c.x + c.n, c.y}, {c.x, c.y + c.n}, {c.x + c.n, c.y + c.n}};
                    const uint32_t texels[3] = {T(u1, v0, c.page), T(u0, v1, 0), T(u1, v1, 0)};
                    for (int k = 0; k < 3; ++k) {
                        if (c.command == 0x3C) gpu.writeGp0(0x808080);  // gouraud: each vertex's colour
                        send(gpu, {V(corners[k][0], corners[k][1]), texels[k]});
                    }
                    const std::string what = "scale " + std::to_string(s) + (hooked ? " hooked" : "") + " quad at " +
                                             std::to_string(c.x) + "," + std::to_string(c.y) + " size " +
                                             std::to_string(c.n) + " flip " + std::to_string(flip);
                    EXPECT_NE(gputest::pixel(gpu, c.x, c.y), kBackground) << what;
                    EXPECT_NE(gputest::pixel(gpu, c.x + c.n - 1, c.y + c.n - 1), kBackground) << what;
                    EXPECT_EQ(gputest::pixel(gpu, c.x + c.n, c.y + c.n), kBackground) << what;
                    ASSERT_TRUE(blocksMatchNative(gpu, c.x - 1, c.y - 1, c.n + 2, c.n + 2)) << what;
                }
            }
        }
    }
}

// The texel of the console's mapping at the centre of scaled pixel (X, Y)
// at scale s, for a triangle with vertices (x, y) and coordinates c (its u
// or its v): from vertex 0 with the steps kx, ky in 1/4096 texel per native
// pixel (truncated toward zero),
//   n = 8192 s c0 + 4096 s + kx (2X + 1 - s - 2s x0) + ky (2Y + 1 - s - 2s y0),
// held to the triangle's own coordinates, min c * 8192 s .. (max c + 1) *
// 8192 s - 1, and taken whole over 8192 s (not wrapped into the page). The
// value without the hold is kept beside it.
struct CentreTexel {
    int64_t held, unheld;
};
CentreTexel centreTexel(const int64_t (&x)[3], const int64_t (&y)[3], const int64_t (&c)[3], int64_t X, int64_t Y,
                        int64_t s) {
    auto floorDiv = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    const int64_t kx = (c[0] * (y[1] - y[2]) + c[1] * (y[2] - y[0]) + c[2] * (y[0] - y[1])) * 4096 / area;
    const int64_t ky = (c[0] * (x[2] - x[1]) + c[1] * (x[0] - x[2]) + c[2] * (x[1] - x[0])) * 4096 / area;
    const int64_t unit = 8192 * s;
    const int64_t n =
        unit * c[0] + 4096 * s + kx * (2 * X + 1 - s - 2 * s * x[0]) + ky * (2 * Y + 1 - s - 2 * s * y[0]);
    const int64_t low = std::min({c[0], c[1], c[2]}) * unit, high = (std::max({c[0], c[1], c[2]}) + 1) * unit - 1;
    const int64_t held = std::clamp(n, low, high);
    return {floorDiv(held, unit), floorDiv(n, unit)};
}

// Any textured triangle, stretched, shrunk or sheared, at scales 2 to 4:
// each scaled pixel shows the texel of centreTexel (wrapped into the page),
// through the fast rows and the per-pixel pipeline. Each texel of the page
// holds its own u and (the low 7 bits of) v.
TEST(GpuScale, TrianglesTakeTheConsoleMappingAtEachScaledPixelCentre) {
    std::vector<uint32_t> texture;
    gputest::appendUpload(texture, 512, 0, 256, 256, [](uint32_t u, uint32_t v) { return 0x8000 | u | (v & 0x7F) << 8; });
    for (int64_t s = 2; s <= 4; ++s) {
        for (bool hooked : {false, true}) {
            ScaledGpu scaled(static_cast<uint32_t>(s), hooked, texture);
            Gpu& gpu = scaled.gpu;
            std::mt19937 rng(static_cast<uint32_t>(s));
            int drawn = 0;
            int held = 0;  // pixels whose texel the hold to the triangle's coordinates changed
            for (int t = 0; t < 150; ++t) {
                send(gpu, {0x02000000, 0, 300u << 16 | 320});  // clear
                int64_t x[3], y[3], u[3], v[3];
                const int64_t size = 2 + rng() % (t % 4 ? 40 : 250);
                for (int i = 0; i < 3; ++i) {
                    x[i] = 20 + rng() % size;
                    y[i] = 20 + rng() % size;
                    u[i] = rng() % 256;
                    v[i] = rng() % 256;
                }
                send(gpu, {0x25000000, vertexWord(x[0], y[0]), static_cast<uint32_t>(v[0] << 8 | u[0]),
                           vertexWord(x[1], y[1]), (8u | 2u << 7) << 16 | static_cast<uint32_t>(v[1] << 8 | u[1]),
                           vertexWord(x[2], y[2]), static_cast<uint32_t>(v[2] << 8 | u[2])});
                const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
                if (area == 0) continue;
                for (int64_t Y = 20 * s; Y < (20 + size) * s; ++Y)
                    for (int64_t X = 20 * s; X < (20 + size) * s; ++X) {
                        const uint16_t p = scaledPixel(gpu, static_cast<uint32_t>(X), static_cast<uint32_t>(Y));
                        if (!(p & 0x8000)) continue;  // not drawn
                        const CentreTexel tu = centreTexel(x, y, u, X, Y, s), tv = centreTexel(x, y, v, X, Y, s);
                        ++drawn;
                        held += ((tu.held ^ tu.unheld) & 255) != 0 || ((tv.held ^ tv.unheld) & 127) != 0;
                        ASSERT_EQ(p & 0xFF, tu.held & 255)
                            << "u at " << X << ", " << Y << " scale " << s << " triangle " << t;
                        ASSERT_EQ((p >> 8) & 0x7F, tv.held & 0x7F)
                            << "v at " << X << ", " << Y << " scale " << s << " triangle " << t;
                    }
            }
            if (!hooked) {
                RecordProperty("drawn_scale_" + std::to_string(s), drawn);
                RecordProperty("held_scale_" + std::to_string(s), held);
            }
        }
    }
}

// Shrunk textured quads (far more texels than pixels along u or v, rising
// or falling) at scales 2 to 4 show only texels of their own coordinates,
// each pixel centreTexel of the triangle that covers it: where a scaled
// pixel's centre lies before a triangle's left or top edge, the mapping
// there would reach past the coordinates (a 16-pixel quad over u 0..160
// would begin its scaled rows with texel 254 at scale 2). Flat and gouraud,
// through the fast rows and through the per-pixel pipeline (an idle texture
// hook). Texel (u, v) is u + 256 v (0 transparent, so the cleared pixel stays).
TEST(GpuScale, ShrunkQuadsShowOnlyTheirOwnTexels) {
    struct Case {
        int64_t x, y, w, h;
        int64_t u0, u1, v0, v1;  // at the left and right, top and bottom
    };
    const Case cases[] = {
        {20, 20, 16, 16, 0, 160, 0, 16},   {60, 20, 16, 16, 160, 0, 0, 16},   // u rising, falling
        {100, 20, 16, 16, 0, 16, 0, 160},  {140, 20, 16, 16, 0, 16, 160, 0},  // v rising, falling
        {20, 60, 24, 11, 40, 240, 200, 10}, {70, 60, 7, 5, 255, 0, 3, 250},   // both, uneven steps
        {100, 60, 41, 3, 17, 250, 96, 97},                                     // u shrunk, v stretched
    };
    std::vector<uint32_t> texture;
    gputest::appendUpload(texture, 512, 0, 256, 256, [](uint32_t u, uint32_t v) { return u | v << 8; });
    texture.insert(texture.end(), {0x02000000, 0, 300u << 16 | 320});  // cleared to 0 under the quads
    for (int64_t s = 2; s <= 4; ++s) {
        for (bool hooked : {false, true}) {
            for (const uint32_t command : {0x2Du, 0x3Du}) {
                ScaledGpu scaled(static_cast<uint32_t>(s), hooked, texture);
                Gpu& gpu = scaled.gpu;
                for (const Case& c : cases) {
                    auto T = [](int64_t u, int64_t v, uint32_t high) {
                        return high << 16 | static_cast<uint32_t>(v << 8 | u);
                    };
                    const int64_t xs[4] = {c.x, c.x + c.w, c.x, c.x + c.w}, ys[4] = {c.y, c.y, c.y + c.h, c.y + c.h};
                    const int64_t us[4] = {c.u0, c.u1, c.u0, c.u1}, vs[4] = {c.v0, c.v0, c.v1, c.v1};
                    std::vector<uint32_t> words;
                    for (int i = 0; i < 4; ++i) {
                        if (i == 0 || command == 0x3D) words.push_back((i == 0 ? command << 24 : 0) | 0x808080);
                        words.push_back(vertexWord(static_cast<int32_t>(xs[i]), static_cast<int32_t>(ys[i])));
                        words.push_back(T(us[i], vs[i], i == 1 ? 8u | 2u << 7 : 0u));
                    }
                    send(gpu, words);
                    const std::string what = "scale " + std::to_string(s) + (hooked ? " hooked" : "") + " command " +
                                             std::to_string(command) + " quad at " + std::to_string(c.x) + "," +
                                             std::to_string(c.y);
                    for (int64_t Y = c.y * s; Y < (c.y + c.h) * s; ++Y)
                        for (int64_t X = c.x * s; X < (c.x + c.w) * s; ++X) {
                            // Which side of the diagonal from (x + w, y) to (x, y + h): on it, either.
                            const int64_t side = (X - c.x * s) * c.h + (Y - c.y * s) * c.w - c.w * c.h * s;
                            int64_t expected[2];
                            for (int k = 0; k < 2; ++k) {
                                const int64_t x[3] = {xs[k], xs[k + 1], xs[k + 2]};
                                const int64_t y[3] = {ys[k], ys[k + 1], ys[k + 2]};
                                const int64_t u[3] = {us[k], us[k + 1], us[k + 2]};
                                const int64_t v[3] = {vs[k], vs[k + 1], vs[k + 2]};
                                expected[k] =
                                    centreTexel(x, y, u, X, Y, s).held | centreTexel(x, y, v, X, Y, s).held << 8;
                            }
                            const uint16_t p = scaledPixel(gpu, static_cast<uint32_t>(X), static_cast<uint32_t>(Y));
                            const int64_t pu = p & 0xFF, pv = p >> 8;
                            if (p != 0) {
                                ASSERT_TRUE(pu >= std::min(c.u0, c.u1) && pu <= std::max(c.u0, c.u1) &&
                                            pv >= std::min(c.v0, c.v1) && pv <= std::max(c.v0, c.v1))
                                    << what << " at " << X << ", " << Y << ": texel " << pu << ", " << pv;
                            }
                            const int k = side < 0 || (side == 0 && p == expected[0]) ? 0 : 1;
                            ASSERT_EQ(p, expected[k]) << what << " at " << X << ", " << Y << " triangle " << k;
                        }
                }
            }
        }
    }
}

// A row of a textured quad as a console draws it (fitted on a capture of
// all 255 rows): texel (512, 0) red, (513, 0) green; for each width w a
// quad (0, w) (w, w) (0, w + 1) (w, w + 1) with u 0, 1, 0, 1 draws row w,
// where pixel j reads u = floor(j * k / 4096 + 1/2) with the step
// k = floor(4096 / w) kept in 12 fraction bits, so an exact tie (w = 6,
// j = 3) lands below. At scale s the top scaled row of each quad takes that
// mapping at each scaled pixel's centre, x = (X + 1/2) / s - 1/2:
// u = floor((4096 s + k (2 X + 1 - s)) / (8192 s)).
TEST(GpuScale, TexturedRowsRoundAsTheConsoleDoes) {
    constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;
    constexpr uint32_t kPage = 8 | 2 << 7;  // 15-bit texels at (512, 0)
    auto expected = [](int64_t w, int64_t x, int64_t s) {
        const int64_t step = 4096 / w;
        return (4096 * s + step * (2 * x + 1 - s)) / (8192 * s) ? kGreen : kRed;
    };
    // Spot checks of the table itself.
    EXPECT_EQ(expected(64, 31, 1), kRed);
    EXPECT_EQ(expected(64, 32, 1), kGreen);
    EXPECT_EQ(expected(255, 127, 1), kRed);
    EXPECT_EQ(expected(255, 128, 1), kGreen);
    EXPECT_EQ(expected(6, 3, 1), kRed);
    EXPECT_EQ(expected(6, 4, 1), kGreen);
    // At scale 2 the texel edge of w = 64 falls between scaled pixels 64
    // and 65 (native 31.75 and 32.25), where scale 1 puts it at pixel 32.
    EXPECT_EQ(expected(64, 64, 2), kRed);
    EXPECT_EQ(expected(64, 65, 2), kGreen);
    for (uint32_t s = 1; s <= 4; ++s) {
        Gpu gpu;
        gpu.setScale(s);
        send(gpu, {0xE3000000, 0xE4000000 | 511 << 10 | 1023});
        gputest::upload(gpu, 512, 0, 2, 1, {kRed, kGreen});
        for (int32_t w = 1; w <= 255; ++w)
            send(gpu, {0x2C808080, vertexWord(0, w), 0x0000, vertexWord(w, w), kPage << 16 | 0x0001,
                       vertexWord(0, w + 1), 0x0000, vertexWord(w, w + 1), 0x0001});
        for (uint32_t w = 1; w <= 255; ++w) {
            for (uint32_t j = 0; j < w; ++j)
                ASSERT_EQ(gputest::pixel(gpu, j, w), expected(w, j, 1)) << "scale " << s << " row " << w << " x " << j;
            EXPECT_EQ(gputest::pixel(gpu, w, w), 0) << "scale " << s << " row " << w;
            if (s == 1) continue;
            for (uint32_t x = 0; x < w * s; ++x)
                ASSERT_EQ(scaledPixel(gpu, x, w * s), expected(w, x, s)) << "scale " << s << " row " << w << " x " << x;
        }
    }
}

}  // namespace
}  // namespace zevrik
