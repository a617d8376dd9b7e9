// Scaled VRAM: the native VRAM stays exactly what scale 1 draws, transfers
// reach the scaled copy as uniform blocks, and primitives are drawn there at
// s times the resolution.

#include <gtest/gtest.h>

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

// A row of a textured quad as a console draws it (fitted on a capture of
// all 255 rows): texel (512, 0) red, (513, 0) green; for each width w a
// quad (0, w) (w, w) (0, w + 1) (w, w + 1) with u 0, 1, 0, 1 draws row w,
// where pixel j reads u = floor(j * floor(4096 / w) / 4096 + 1/2): the step
// is kept in 12 fraction bits, so an exact tie (w = 6, j = 3) lands below.
// At scale s the top scaled row of each quad samples the same mapping at
// x / s, so scaled pixel s * j shows what native pixel j shows.
TEST(GpuScale, TexturedRowsRoundAsTheConsoleDoes) {
    constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;
    constexpr uint32_t kPage = 8 | 2 << 7;  // 15-bit texels at (512, 0)
    auto expected = [](uint32_t w, uint32_t x, uint32_t s) {
        const uint32_t step = 4096 / w;
        return (x * step + 2048 * s) / (4096 * s) ? kGreen : kRed;
    };
    // Spot checks of the table itself.
    EXPECT_EQ(expected(64, 31, 1), kRed);
    EXPECT_EQ(expected(64, 32, 1), kGreen);
    EXPECT_EQ(expected(255, 127, 1), kRed);
    EXPECT_EQ(expected(255, 128, 1), kGreen);
    EXPECT_EQ(expected(6, 3, 1), kRed);
    EXPECT_EQ(expected(6, 4, 1), kGreen);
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
