// The renderer on a real SDL_gpu device (Vulkan; Mesa's lavapipe on the test
// machines, through SDL's offscreen video driver): its read-back pictures at
// scale 1 against the software GPU's VRAM for the same packets, and at
// higher scales against its scaled VRAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <functional>

#include "core/util/png.h"
#include "gpu_scene.h"
#include "support/test_support.h"
#include "player/gpu/gpu_renderer.h"
#include "player/picture.h"

// Under LeakSanitizer: blocks the Vulkan driver (lavapipe, with LLVM) and
// SDL's GPU back end keep until the process ends belong to them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan\nleak:libLLVM\nleak:libSDL3\n";
}

// Some of those blocks are allocated by shader code that lavapipe compiled at
// run time, which lies in no module a suppression can name. Each test runs in
// a process of its own: one that opened the GPU skips the leak check at exit,
// every other test program keeps it.
namespace {
bool gpuOpened = false;
}
extern "C" int __lsan_is_turned_off() { return gpuOpened ? 1 : 0; }

namespace zevrik {
namespace {

using test::openArea;
using test::rgb;
using test::send;
using test::xy;

// SDL's video subsystem (offscreen) for the whole test program.
class SdlVideo {
public:
    static bool up() {
        static SdlVideo video;
        return video.up_;
    }

private:
    SdlVideo() {
        gpuOpened = true;
        SDL_setenv_unsafe("SDL_VIDEO_DRIVER", "offscreen", 1);
        up_ = SDL_Init(SDL_INIT_VIDEO);
    }
    ~SdlVideo() {
        if (up_) SDL_Quit();
    }
    bool up_ = false;
};

class GpuRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SdlVideo::up()) GTEST_SKIP() << "SDL video: " << SDL_GetError();
        std::string error;
        if (!renderer.init(gpu, 1, error, nullptr)) GTEST_SKIP() << "no SDL_gpu device: " << error;
    }

    // Pixels of the read-back picture of the whole VRAM that differ from the
    // software GPU's VRAM.
    size_t differing(std::string* where = nullptr, uint32_t channelStep = 0) {
        std::vector<uint32_t> ours;
        EXPECT_TRUE(renderer.present({0, 0, 1024, 512}, false, &ours, GpuRenderer::kSourceMain)) << SDL_GetError();
        std::vector<uint32_t> theirs;
        vramToRgba(gpu.vram, 0, 0, 1024, 512, false, theirs, 1);
        if (ours.size() != theirs.size()) return SIZE_MAX;
        size_t count = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            uint32_t worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const auto a = static_cast<int32_t>((ours[i] >> shift) & 0xFF);
                const auto b = static_cast<int32_t>((theirs[i] >> shift) & 0xFF);
                worst = std::max(worst, static_cast<uint32_t>(std::abs(a - b)));
            }
            if (worst > channelStep) {
                if (count++ == 0 && where) {
                    char text[96];
                    std::snprintf(text, sizeof text, "first at (%zu, %zu): ours %08X, software %08X", i % 1024,
                                  i / 1024, ours[i], theirs[i]);
                    *where = text;
                }
            }
        }
        return count;
    }

    Gpu gpu;
    GpuRenderer renderer;
};

TEST_F(GpuRendererTest, FillsUploadsCopiesAndRectanglesMatchBitForBit) {
    openArea(gpu);
    test::fill(gpu, rgb(200, 40, 10), 16, 16, 200, 100);
    test::fill(gpu, rgb(0, 90, 250), 1000, 300, 48, 20);  // wraps to column 0
    test::upload(gpu, 300, 20, 37, 23, [](uint32_t i, uint32_t j) { return static_cast<uint16_t>(i * 997 + j * 31); });
    send(gpu, {0x80000000, xy(300, 20), xy(500, 200), xy(30, 20)});        // VRAM copy
    send(gpu, {0x60000000 | rgb(255, 128, 0), xy(40, 300), xy(120, 50)});  // flat rectangle
    send(gpu, {0x68000000 | rgb(10, 250, 70), xy(700, 450)});               // 1 x 1
    send(gpu, {0x78000000 | rgb(10, 20, 250), xy(705, 450)});               // 16 x 16
    // Textured 15-bit rectangles, modulated and raw, one x-flipped.
    send(gpu, {0xE1000000 | 0x100 | 5});  // 15-bit page at x 320
    send(gpu, {0x64000000 | rgb(128, 128, 128), xy(600, 40), 0x0000 | (20 << 8) | 4, xy(30, 20)});
    send(gpu, {0x65000000 | rgb(60, 60, 60), xy(600, 80), 0, xy(37, 23)});
    send(gpu, {0xE1000000 | 0x100 | 5 | 0x1000});
    send(gpu, {0x64000000 | rgb(128, 128, 128), xy(650, 80), 30, xy(30, 20)});
    std::string where;
    EXPECT_EQ(differing(&where), 0u) << where;

    // A display area at x 1000 wraps to column 0, as the console shows it.
    std::vector<uint32_t> ours;
    ASSERT_TRUE(renderer.present({1000, 290, 64, 40}, false, &ours, GpuRenderer::kSourceMain));
    std::vector<uint32_t> theirs;
    vramToRgba(gpu.vram, 1000, 290, 64, 40, false, theirs, 1);
    EXPECT_EQ(ours, theirs);
}

// Edge pixels of polygons follow the host GPU's fill rule, which can differ
// from the software rasterizer's along edges; interiors match. A scene of a
// few polygons stays within this many differing pixels.
constexpr size_t kPolygonEdgeTolerance = 64;

// A 16 x 16 texture in every depth at page x 640: 4-bit (CLUT at 0, 480),
// 8-bit (CLUT at 0, 481) and 15-bit, with semi-transparent texels in
// the right half and transparent ones in one column.
void loadTextures(Gpu& gpu) {
    test::upload(gpu, 0, 480, 16, 1, [](uint32_t i, uint32_t) {
        return static_cast<uint16_t>(i == 0 ? 0 : (i * 2) | (i * 1) << 5 | (31 - i) << 10 | (i >= 8 ? 0x8000 : 0));
    });
    test::upload(gpu, 0, 481, 256, 1, [](uint32_t i, uint32_t) {
        return static_cast<uint16_t>(i == 0 ? 0 : (i & 31) | ((i >> 3) & 31) << 5 | (i & 0x80 ? 0x8000 : 0x2000));
    });
    test::upload(gpu, 640, 0, 8, 16, [](uint32_t i, uint32_t j) {  // 4-bit: 4 texels a halfword
        uint16_t h = 0;
        for (uint32_t k = 0; k < 4; ++k) h |= static_cast<uint16_t>(((i * 4 + k + j) & 15) << (4 * k));
        return h;
    });
    test::upload(gpu, 640, 16, 16, 16, [](uint32_t i, uint32_t j) {  // 8-bit: 2 texels a halfword
        return static_cast<uint16_t>(((i * 2 + j * 16) & 255) | (((i * 2 + 1 + j * 16) * 7) & 255) << 8);
    });
    test::upload(gpu, 640, 32, 16, 16, [](uint32_t i, uint32_t j) {  // 15-bit
        return static_cast<uint16_t>(i == 3 ? 0 : (i * 2) | (j * 2) << 5 | 9 << 10 | (i >= 8 ? 0x8000 : 0));
    });
}

constexpr uint32_t kPage = 10;           // x 640
constexpr uint32_t kClut4 = 480u << 6;   // (0, 480)
constexpr uint32_t kClut8 = 481u << 6;   // (0, 481)

// A textured 48 x 32 rectangle at (x, y) of the texture at v.
void texturedRect(Gpu& gpu, uint32_t command, int32_t x, int32_t y, uint32_t v, uint32_t clut) {
    send(gpu, {command | rgb(128, 128, 128), xy(x, y), clut << 16 | v << 8, xy(48, 32)});
}

// Background every blend reads: a gradient with the mask bit in one half.
void background(Gpu& gpu) {
    test::upload(gpu, 0, 0, 256, 64, [](uint32_t i, uint32_t j) {
        return static_cast<uint16_t>((i / 8) | (j / 2) << 5 | ((i + j) / 16 & 31) << 10 | (i >= 128 ? 0x8000 : 0));
    });
}

// Semi-transparent rectangles over the background, one per mode.
void semiRects(Gpu& gpu, uint32_t firstMode, uint32_t endMode, bool textured) {
    background(gpu);
    if (textured) loadTextures(gpu);
    for (uint32_t mode = firstMode; mode < endMode; ++mode) {
        const auto x = static_cast<int32_t>(mode * 64);
        if (textured) {
            send(gpu, {0xE1000000 | kPage | 2u << 7 | mode << 5});
            texturedRect(gpu, 0x66000000, x, 0, 32, 0);
        } else {
            send(gpu, {0xE1000000 | mode << 5});
            send(gpu, {0x62000000 | rgb(200, 100, 40), xy(x, 0), xy(64, 64)});
        }
    }
}

// Mode 0 adds half the source to half the destination in the blender; where
// the 5-bit sum is odd the host's rounding may land one step (8 in 8-bit
// channels) above the console's truncation.
constexpr uint32_t kHalfStep = 8;

struct Scene {
    const char* name;
    std::function<void(Gpu&)> draw;
    size_t tolerance;         // differing pixels
    uint32_t channelStep = 0; // per-channel difference that does not count
};

const Scene kScenes[] = {
    {"flat, gouraud and textured polygons",
     [](Gpu& gpu) {
         send(gpu, {0x20000000 | rgb(255, 0, 0), xy(10, 10), xy(200, 30), xy(60, 180)});
         send(gpu, {0x38000000 | rgb(255, 0, 0), xy(300, 10), rgb(0, 255, 0), xy(500, 20), rgb(0, 0, 255),
                    xy(290, 200), rgb(255, 255, 255), xy(480, 230)});
         loadTextures(gpu);
         send(gpu, {0x24000000 | rgb(128, 128, 128), xy(20, 250), kClut4 << 16, xy(150, 260),
                    (kPage | 0u << 7) << 16 | 15, xy(40, 400), 15u << 8});
     },
     kPolygonEdgeTolerance, 0},
    {"semi-transparency mode 0 (half and half), untextured",
     [](Gpu& gpu) { semiRects(gpu, 0, 1, false); }, 0, kHalfStep},
    {"semi-transparency modes 1-3, untextured", [](Gpu& gpu) { semiRects(gpu, 1, 4, false); }, 0, 0},
    {"semi-transparency mode 0 (half and half), textured",
     [](Gpu& gpu) { semiRects(gpu, 0, 1, true); }, 0, kHalfStep},
    {"semi-transparency modes 1-3, textured", [](Gpu& gpu) { semiRects(gpu, 1, 4, true); }, 0, 0},
    {"mask bit set, then checked by every mode",
     [](Gpu& gpu) {
         background(gpu);
         send(gpu, {0xE6000001});  // set mask
         send(gpu, {0x60000000 | rgb(0, 200, 0), xy(300, 0), xy(40, 40)});
         send(gpu, {0xE6000002});  // check mask
         send(gpu, {0x60000000 | rgb(255, 0, 255), xy(100, 8), xy(60, 48)});
         send(gpu, {0x60000000 | rgb(255, 0, 255), xy(290, 10), xy(60, 20)});
         for (uint32_t mode = 0; mode < 4; ++mode) {
             send(gpu, {0xE1000000 | mode << 5});
             send(gpu, {0x62000000 | rgb(90, 180, 30), xy(static_cast<int32_t>(mode * 64), 32), xy(64, 24)});
         }
     },
     0, 0},
    {"dithered gouraud and textured polygons",
     [](Gpu& gpu) {
         loadTextures(gpu);
         send(gpu, {0xE1000200});
         send(gpu, {0x38000000 | rgb(255, 10, 0), xy(10, 10), rgb(0, 200, 60), xy(300, 12), rgb(3, 7, 250),
                    xy(12, 200), rgb(128, 128, 128), xy(310, 210)});
         send(gpu, {0x2C000000 | rgb(100, 140, 180), xy(400, 10), kClut8 << 16 | 16u << 8, xy(496, 10),
                    (kPage | 1u << 7 | 0x200) << 16 | 15 | 16u << 8, xy(400, 74), 31u << 8, xy(496, 74),
                    15 | 31u << 8});
     },
     kPolygonEdgeTolerance, 0},
    {"4-, 8- and 15-bit CLUT texturing, modulated and raw",
     [](Gpu& gpu) {
         loadTextures(gpu);
         send(gpu, {0xE1000000 | kPage});
         texturedRect(gpu, 0x64000000, 10, 300, 0, kClut4);
         texturedRect(gpu, 0x65000000, 70, 300, 0, kClut4);
         send(gpu, {0xE1000000 | kPage | 1u << 7});
         texturedRect(gpu, 0x64000000, 130, 300, 16, kClut8);
         texturedRect(gpu, 0x65000000, 190, 300, 16, kClut8);
         send(gpu, {0xE1000000 | kPage | 2u << 7});
         texturedRect(gpu, 0x64000000, 250, 300, 32, 0);
         texturedRect(gpu, 0x65000000, 310, 300, 32, 0);
         // A texture window repeating 8 x 8 texels.
         send(gpu, {0xE2000000 | 31 | 31 << 5, 0xE1000000 | kPage | 2u << 7});
         texturedRect(gpu, 0x64000000, 370, 300, 32, 0);
     },
     0, 0},
};

TEST_F(GpuRendererTest, ScenesMatchTheSoftwareGpu) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        gpu.reset();
        gpu.listener = nullptr;
        renderer.shutdown();
        std::string error;
        ASSERT_TRUE(renderer.init(gpu, 1, error, nullptr)) << error;
        openArea(gpu);
        scene.draw(gpu);
        std::string where;
        EXPECT_LE(differing(&where, scene.channelStep), scene.tolerance) << where;
    }
}

// Texture coordinate ties the host's float interpolation may settle the
// other way than the console's fixed-point steps.
constexpr size_t kTextureTieTolerance = 0;

// Textured quads whose u runs from 0 to 1 across rows 1 to 255 of width 1
// to 255, as a console draws them (texel (512, 0) red, (513, 0) green):
// pixel j of row w reads u = floor(j * floor(4096 / w) / 4096 + 1/2). The
// host interpolates in floats, so only pixels at an exact tie may fall the
// other way.
TEST_F(GpuRendererTest, TexturedRowsRoundAsTheConsoleDoes) {
    openArea(gpu);
    test::upload(gpu, 512, 0, 2, 1, [](uint32_t i, uint32_t) { return static_cast<uint16_t>(i ? 0x03E0 : 0x001F); });
    for (int32_t w = 1; w <= 255; ++w)
        send(gpu, {0x2C000000 | rgb(128, 128, 128), xy(0, w), 0x0000, xy(w, w), (8u | 2u << 7) << 16 | 1,
                   xy(0, w + 1), 0x0000, xy(w, w + 1), 0x0001});
    std::vector<uint32_t> ours;
    ASSERT_TRUE(renderer.present({0, 0, 1024, 512}, false, &ours, GpuRenderer::kSourceMain)) << SDL_GetError();
    ASSERT_EQ(ours.size(), 1024u * 512u);
    const uint32_t red = ours[512], green = ours[513];  // the texels themselves
    ASSERT_NE(red, green);
    size_t wrong = 0;
    std::string first;
    for (uint32_t w = 1; w <= 255; ++w) {
        for (uint32_t j = 0; j < w; ++j) {
            const uint32_t u = (j * (4096 / w) + 2048) / 4096;
            if (ours[w * 1024 + j] == (u ? green : red)) continue;
            if (wrong++ == 0) first = "row " + std::to_string(w) + " x " + std::to_string(j);
        }
    }
    EXPECT_LE(wrong, kTextureTieTolerance) << "first at " << first;
    std::string where;
    EXPECT_LE(differing(&where), kTextureTieTolerance) << where;
}

// At scales 2 and 4 the renderer's picture is the software GPU's scaled one:
// the console's rows of stretched texels above, a one-to-one 16 x 16 quad
// and one flipped in u and v (both over texels 0..16, 16 a marker). Each
// scaled pixel takes the console's mapping at its own centre, which the host
// reaches by interpolating per-vertex values in floats: where the value is
// an exact whole texel (a tie) the host may land on the other side, nowhere
// else. In the rows (u = X / w, the step k = floor(4096 / w)) a pixel of the
// first triangle of row w has the value (4096 s + k (2 X + 1 - s)) / (8192
// s), of the second (the origin at (w, w), u 1) one more plus k (2 (X - s
// w)) / (8192 s) instead. The quads show the native picture in s x s blocks
// and each row's top scaled row the first triangle's value. Four shrunk
// quads, 16 x 16 pixels over u 0..160 (rising, falling) or v likewise, ten
// texels a pixel, hold each scaled pixel to their own texels: along the
// shrunk axis the texel is floor((8192 s c0 + 4096 s + k (2 d + 1 - s)) /
// (8192 s)), d scaled pixels from the quad's left or top, k = +-40960,
// held to 0..160; the other axis is one to one.
TEST_F(GpuRendererTest, ScaledTexturedQuadsMatchTheSoftwareGpu) {
    constexpr uint32_t kWidth = 320, kHeight = 256;
    for (const int64_t s : {2, 4}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        gpu.reset();
        gpu.listener = nullptr;
        renderer.shutdown();
        gpu.setScale(static_cast<uint32_t>(s));
        std::string error;
        ASSERT_TRUE(renderer.init(gpu, static_cast<uint32_t>(s), error, nullptr)) << error;
        openArea(gpu);
        test::upload(gpu, 512, 0, 2, 1, [](uint32_t i, uint32_t) { return static_cast<uint16_t>(i ? 0x03E0 : 0x001F); });
        for (int32_t w = 1; w <= 255; ++w)
            send(gpu, {0x2C000000 | rgb(128, 128, 128), xy(0, w), 0x0000, xy(w, w), (8u | 2u << 7) << 16 | 1,
                       xy(0, w + 1), 0x0000, xy(w, w + 1), 0x0001});
        test::upload(gpu, 640, 0, 17, 17, [](uint32_t i, uint32_t j) { return static_cast<uint16_t>(0x8000 | i | j << 5); });
        constexpr uint32_t kPage = 10u | 2u << 7;
        auto quad = [&](int32_t x, int32_t y, uint32_t u0, uint32_t v0, uint32_t u1, uint32_t v1) {
            send(gpu, {0x2D000000, xy(x, y), v0 << 8 | u0, xy(x + 16, y), kPage << 16 | v0 << 8 | u1, xy(x, y + 16),
                       v1 << 8 | u0, xy(x + 16, y + 16), v1 << 8 | u1});
        };
        quad(270, 20, 0, 0, 16, 16);
        quad(270, 60, 16, 16, 0, 0);
        // Texels (768 + u, v) for the shrunk quads.
        test::upload(gpu, 768, 0, 256, 256,
                     [](uint32_t i, uint32_t j) { return static_cast<uint16_t>(0x8000 | i | j << 8); });
        struct Shrunk {
            int32_t top;
            uint32_t u0, u1, v0, v1;  // left and right, top and bottom
        };
        constexpr Shrunk kShrunk[] = {
            {20, 0, 160, 0, 16}, {60, 160, 0, 0, 16}, {100, 0, 16, 0, 160}, {140, 0, 16, 160, 0}};
        for (const Shrunk& q : kShrunk)
            send(gpu, {0x2D000000, xy(290, q.top), q.v0 << 8 | q.u0, xy(306, q.top),
                       (12u | 2u << 7) << 16 | q.v0 << 8 | q.u1, xy(290, q.top + 16), q.v1 << 8 | q.u0,
                       xy(306, q.top + 16), q.v1 << 8 | q.u1});

        const int64_t width = kWidth * s;
        std::vector<uint32_t> ours;
        ASSERT_TRUE(renderer.present({0, 0, kWidth, kHeight}, false, &ours, GpuRenderer::kSourceMain)) << SDL_GetError();
        ASSERT_EQ(ours.size(), static_cast<size_t>(width * kHeight * s));
        std::vector<uint32_t> theirs;
        vramToRgba(gpu.scaledVram, 0, 0, kWidth, kHeight, false, theirs, static_cast<uint32_t>(s));
        std::vector<uint32_t> native;
        vramToRgba(gpu.vram, 0, 0, kWidth, kHeight, false, native, 1);
        std::vector<uint32_t> texels;  // red, green
        vramToRgba(gpu.vram, 512, 0, 2, 1, false, texels, 1);
        std::vector<uint32_t> page;  // the shrunk quads' texels
        vramToRgba(gpu.vram, 768, 0, 256, 256, false, page, 1);

        const int64_t unit = 8192 * s;
        auto first = [&](int64_t w, int64_t x) { return 4096 * s + (4096 / w) * (2 * x + 1 - s); };
        auto second = [&](int64_t w, int64_t x) { return unit + 4096 * s + (4096 / w) * (2 * (x - s * w) + 1 - s); };
        auto floorDiv = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); };
        // A shrunk quad's texel along one axis, and whether it is a tie that
        // may land on the other side: one inside the held range.
        struct Along {
            int64_t texel;
            bool tie;
        };
        auto along = [&](int64_t c0, int64_t c1, int64_t d) {
            const int64_t n = unit * c0 + 4096 * s + (c1 - c0) * 256 * (2 * d + 1 - s);
            const int64_t whole = floorDiv(n, unit), low = std::min(c0, c1), high = std::max(c0, c1);
            return Along{std::clamp(whole, low, high), n % unit == 0 && whole > low && whole <= high};
        };
        auto tie = [&](int64_t x, int64_t y) {
            for (const Shrunk& q : kShrunk)
                if (x >= 290 * s && x < 306 * s && y >= q.top * s && y < (q.top + 16) * s)
                    return along(q.u0, q.u1, x - 290 * s).tie || along(q.v0, q.v1, y - q.top * s).tie;
            const int64_t w = y / s;
            if (w < 1 || w > 255 || x >= w * s) return false;
            return first(w, x) % unit == 0 || second(w, x) % unit == 0;
        };
        size_t ties = 0;
        size_t wrong = 0;
        std::string where;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (ours[i] == theirs[i]) continue;
            const auto x = static_cast<int64_t>(i) % width, y = static_cast<int64_t>(i) / width;
            if (tie(x, y)) {
                ++ties;
                continue;
            }
            if (wrong++ == 0) where = "at " + std::to_string(x) + ", " + std::to_string(y);
        }
        EXPECT_EQ(wrong, 0u) << "first " << where;
        RecordProperty("ties_scale_" + std::to_string(s), static_cast<int>(ties));

        for (int64_t w = 1; w <= 255; ++w)
            for (int64_t x = 0; x < w * s; ++x) {
                if (first(w, x) % unit == 0) continue;
                ASSERT_EQ(ours[w * s * width + x], texels[first(w, x) / unit]) << "row " << w << " x " << x;
            }
        for (int64_t y = 0; y < 16 * s; ++y)
            for (int64_t x = 0; x < 16 * s; ++x)
                for (const int64_t top : {20, 60})
                    ASSERT_EQ(ours[(top * s + y) * width + 270 * s + x], native[(top + y / s) * kWidth + 270 + x / s])
                        << "quad at 270, " << top << ": " << x << ", " << y;
        size_t shrunkTies = 0;
        for (const Shrunk& q : kShrunk)
            for (int64_t y = q.top * s; y < (q.top + 16) * s; ++y)
                for (int64_t x = 290 * s; x < 306 * s; ++x) {
                    const Along u = along(q.u0, q.u1, x - 290 * s), v = along(q.v0, q.v1, y - q.top * s);
                    const uint32_t expected = page[v.texel * 256 + u.texel];
                    ASSERT_EQ(theirs[y * width + x], expected)
                        << "software, shrunk quad at 290, " << q.top << ": " << x << ", " << y;
                    if (ours[y * width + x] == expected) continue;
                    ASSERT_TRUE(u.tie || v.tie) << "shrunk quad at 290, " << q.top << ": " << x << ", " << y;
                    ++shrunkTies;
                }
        RecordProperty("shrunk_ties_scale_" + std::to_string(s), static_cast<int>(shrunkTies));
    }
}

// The brackets frame interpolation uses: a private Gpu's replay is recorded
// into the interpolation target, which present shows as source 1, while the
// main target and the history pictures keep the emulated Gpu's frames.
TEST_F(GpuRendererTest, AnInBetweenPictureIsRecordedIntoItsOwnTarget) {
    std::string error;
    ASSERT_TRUE(renderer.createInterpTargets(error)) << error;
    openArea(gpu);
    send(gpu, {0x60000000 | rgb(250, 0, 0), xy(10, 10), xy(50, 40)});
    renderer.markFrame();  // history: newest = this frame

    Gpu replay;
    renderer.beginInterp(replay);
    replay.loadVram(gpu.vram);
    openArea(replay);
    send(replay, {0x20000000 | rgb(0, 250, 0), xy(100, 10), xy(200, 20), xy(120, 120)});
    renderer.endInterp();
    EXPECT_EQ(replay.listener, nullptr);
    EXPECT_EQ(gpu.listener, &renderer);

    auto shown = [&](int source) {
        std::vector<uint32_t> picture;
        EXPECT_TRUE(renderer.present({0, 0, 320, 240}, false, &picture, source)) << SDL_GetError();
        return picture;
    };
    auto expected = [](const Gpu& from) {
        std::vector<uint32_t> picture;
        vramToRgba(from.vram, 0, 0, 320, 240, false, picture, 1);
        return picture;
    };
    auto mismatches = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t n = a.size() == b.size() ? 0 : SIZE_MAX;
        for (size_t i = 0; n != SIZE_MAX && i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    EXPECT_LE(mismatches(shown(GpuRenderer::kSourceInterp), expected(replay)), kPolygonEdgeTolerance);
    EXPECT_EQ(mismatches(shown(GpuRenderer::kSourceMain), expected(gpu)), 0u);
    EXPECT_EQ(mismatches(shown(GpuRenderer::kSourceNewest), expected(gpu)), 0u);
    EXPECT_NE(expected(replay), expected(gpu));
}

TEST(GpuRendererSetUpTest, ScaleIsClampedAndShutdownIsHarmless) {
    if (!SdlVideo::up()) GTEST_SKIP() << "SDL video: " << SDL_GetError();
    Gpu gpu;
    GpuRenderer renderer;
    renderer.shutdown();  // never started
    std::string error;
    EXPECT_FALSE(renderer.createInterpTargets(error));
    EXPECT_TRUE(error.empty());

    struct Row {
        uint32_t requested;
        uint32_t scale;
        const char* line;
    };
    for (const Row& row : {Row{0, 1, "1x (1024x512 target)"}, Row{2, 2, "2x (2048x1024 target)"},
                           Row{12, 9, "9x (9216x4608 target)"}}) {
        testing::internal::CaptureStdout();
        const bool ok = renderer.init(gpu, row.requested, error, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(renderer.scale, row.scale);
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
        EXPECT_NE(out.find(", readback present"), std::string::npos) << out;
        EXPECT_EQ(gpu.listener, &renderer);
        if (row.scale == 2) {
            // A display of 0 x 0 stands for 320 x 240.
            std::vector<uint32_t> picture;
            ASSERT_TRUE(renderer.present({}, false, &picture, GpuRenderer::kSourceMain)) << SDL_GetError();
            EXPECT_EQ(renderer.outputWidth, 640u);
            EXPECT_EQ(renderer.outputHeight, 480u);
            EXPECT_EQ(picture.size(), 640u * 480u);
        }
        renderer.shutdown();
        renderer.shutdown();
        EXPECT_EQ(gpu.listener, nullptr);
        EXPECT_EQ(renderer.device, nullptr);
    }
}

TEST(GpuRendererSetUpTest, AShaderThatDoesNotCompileFailsInit) {
    if (!SdlVideo::up()) GTEST_SKIP() << "SDL video: " << SDL_GetError();
    GpuShaderSources broken = builtInShaderSources();
    broken.mainFragment += "\nthis is not hlsl;\n";
    Gpu gpu;
    GpuRenderer renderer;
    renderer.shaderSources = &broken;
    std::string error;
    EXPECT_FALSE(renderer.init(gpu, 1, error, nullptr));
#ifdef _WIN32
    // No compiler runs for SPIR-V on Windows: only the program's own texts have it.
    EXPECT_TRUE(error.find("error") != std::string::npos ||
                error == "no SPIR-V built in for this shader text")
        << error;
#else
    EXPECT_NE(error.find("error"), std::string::npos) << error;
#endif
    EXPECT_EQ(renderer.device, nullptr);
    EXPECT_EQ(gpu.listener, nullptr);
}

TEST(ShaderCompilerTest, ChoosesTheCodeFormatTheDeviceTakes) {
    const bool dxbc = (hostShaderFormats() & SDL_GPU_SHADERFORMAT_DXBC) != 0;
    struct Case {
        SDL_GPUShaderFormat device, expected;
    } cases[] = {
        {SDL_GPU_SHADERFORMAT_SPIRV, SDL_GPU_SHADERFORMAT_SPIRV},
        {SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXBC, SDL_GPU_SHADERFORMAT_SPIRV},
        {SDL_GPU_SHADERFORMAT_DXBC | SDL_GPU_SHADERFORMAT_DXIL,
         dxbc ? SDL_GPU_SHADERFORMAT_DXBC : SDL_GPU_SHADERFORMAT_INVALID},
        {SDL_GPU_SHADERFORMAT_MSL | SDL_GPU_SHADERFORMAT_METALLIB, SDL_GPU_SHADERFORMAT_INVALID},
        {SDL_GPU_SHADERFORMAT_INVALID, SDL_GPU_SHADERFORMAT_INVALID},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseShaderFormat(c.device), c.expected) << c.device;
}

// Every built-in text gives SPIR-V for its stage (on Windows the code built
// into the program), and a changed text or the wrong stage gives none there.
TEST(ShaderCompilerTest, BuiltInTextsGiveSpirv) {
    const GpuShaderSources& sources = builtInShaderSources();
    const std::pair<const std::string*, ShaderStage> texts[] = {{&sources.vertex, ShaderStage::Vertex},
                                                                {&sources.mainFragment, ShaderStage::Fragment},
                                                                {&sources.resolveFragment, ShaderStage::Fragment}};
    for (const auto& [text, stage] : texts) {
        std::string error;
        const auto code = compileHlsl(*text, stage, SDL_GPU_SHADERFORMAT_SPIRV, error);
        ASSERT_TRUE(code) << error;
        ASSERT_GE(code->size(), 20u);
        EXPECT_EQ(code->size() % 4, 0u);
        EXPECT_EQ((*code)[0] | (*code)[1] << 8 | (*code)[2] << 16 | (*code)[3] << 24, 0x07230203);  // SPIR-V magic
    }
#ifdef _WIN32
    std::string error;
    EXPECT_FALSE(compileHlsl(sources.vertex + "\n", ShaderStage::Vertex, SDL_GPU_SHADERFORMAT_SPIRV, error));
    EXPECT_EQ(error, "no SPIR-V built in for this shader text");
    EXPECT_FALSE(compileHlsl(sources.vertex, ShaderStage::Fragment, SDL_GPU_SHADERFORMAT_SPIRV, error));
#endif
}

TEST_F(GpuRendererTest, AFrameThatNeverPresentsStaysBounded) {
    openArea(gpu);
    // The limits lowered to keep the test short: ten times the vertex limit
    // in tiny triangles, and whole-VRAM fills beyond the staging and command
    // limits, all before a single present.
    renderer.flushVertices = 3000;
    renderer.flushStagingEntries = 2 * 1024 * 512;
    renderer.flushCommands = 8;
    const size_t triangles = 10000;
    size_t most = 0;
    for (size_t i = 0; i < triangles; ++i) {
        const auto x = static_cast<int32_t>(i % 1000);
        const auto y = static_cast<int32_t>((i / 1000) % 500);
        send(gpu, {0x20000000 | static_cast<uint32_t>(i * 2654435761u & 0xFFFFFF), xy(x, y), xy(x + 2, y),
                   xy(x, y + 2)});
        most = std::max(most, renderer.vertices.size());
    }
    for (int i = 0; i < 20; ++i) test::fill(gpu, rgb(i * 10, 0, 0), 0, 0, 1024, 511);
    EXPECT_LT(most, renderer.flushVertices + 16);
    EXPECT_LE(renderer.staging.size(), renderer.flushStagingEntries + 1024 * 512);
    EXPECT_LE(renderer.commands.size(), renderer.flushCommands + 2);
    send(gpu, {0x20000000 | rgb(1, 200, 3), xy(10, 10), xy(300, 30), xy(40, 200)});
    std::string where;
    EXPECT_LE(differing(&where), kPolygonEdgeTolerance) << where;
}

// HD pictures: the same picture drawn twice is uploaded once; the textures
// on the GPU are bounded like the pack's picture cache, and a released one
// comes back when it is drawn again.
TEST_F(GpuRendererTest, HdTexturesAreSharedAndBounded) {
    test::TempDir dir;
    VramTextureHook hook;
    gpu.setTextureHook(&hook);
    renderer.hook = &hook;
    openArea(gpu);
    for (uint32_t k = 0; k < 2; ++k) {
        test::upload(gpu, 640 + 16 * k, 0, 16, 16, [k](uint32_t i, uint32_t j) {
            return static_cast<uint16_t>((i + j * 3 + k * 7) * 0x421 | 1);
        });
        const uint32_t hash = hashVramRect(gpu.vram.data(), 640 + 16 * k, 0, 16, 16);
        std::vector<uint8_t> rgba(32 * 32 * 4);
        for (size_t p = 0; p < 32 * 32; ++p) {
            rgba[p * 4] = static_cast<uint8_t>(p * 7 + k * 90);
            rgba[p * 4 + 1] = static_cast<uint8_t>(p / 3);
            rgba[p * 4 + 2] = static_cast<uint8_t>(200 - k * 100);
            rgba[p * 4 + 3] = (p % 37 == 0) ? 0 : 255;  // a few transparent points
        }
        ASSERT_TRUE(writePngFile((dir / (formatHash(hash) + ".png")).string(), 32, 32, rgba.data()));
    }
    auto pack = std::make_unique<ModTexturePack>();
    pack->name = "mod";
    pack->pack.indexDirectory(dir.path().string());
    hook.packs.push_back(std::move(pack));
    // The uploads happened before the pack existed: upload them again.
    for (uint32_t k = 0; k < 2; ++k) {
        std::vector<uint16_t> again(gpu.vram.begin(), gpu.vram.end());
        test::upload(gpu, 640 + 16 * k, 0, 16, 16, [&](uint32_t i, uint32_t j) {
            return again[j * 1024 + 640 + 16 * k + i];
        });
    }
    renderer.hdBudgetBytes = 32 * 32 * 4;  // room for one picture

    auto draw = [&](uint32_t k, int32_t x) {
        send(gpu, {0xE1000000 | 10 | 2u << 7});
        send(gpu, {0x65000000, xy(x, 300), (16 * k) & 0xFF, xy(16, 16)});
    };
    auto hdUploads = [&] {
        return std::count_if(renderer.commands.begin(), renderer.commands.end(), [](const GpuDrawCommand& c) {
            return c.kind == static_cast<uint8_t>(GpuCommandKind::Upload) && c.hdIndex >= 0;
        });
    };
    draw(0, 10);
    draw(0, 40);
    renderer.flushPolygon();
    EXPECT_EQ(hdUploads(), 1);
    for (const GpuDrawCommand& c : renderer.commands)
        if (c.kind == static_cast<uint8_t>(GpuCommandKind::Draw) && c.y == 300) {
            EXPECT_EQ(c.hdIndex, 0);
        }
    std::string where;
    EXPECT_EQ(differing(&where), 0u) << where;
    EXPECT_EQ(hook.replacedCount, 1u);
    ASSERT_EQ(renderer.hdKeys.size(), 1u);

    draw(1, 70);
    EXPECT_EQ(differing(&where), 0u) << where;
    size_t live = 0;
    for (const auto& key : renderer.hdKeys) live += key != nullptr;
    EXPECT_EQ(live, 1u);
    EXPECT_LE(renderer.hdBytes, renderer.hdBudgetBytes);

    draw(0, 100);  // released before: uploaded again
    renderer.flushPolygon();
    EXPECT_EQ(hdUploads(), 1);
    EXPECT_EQ(differing(&where), 0u) << where;
    gpu.setTextureHook(nullptr);
}

// A pack k times the texture's size drawn at scale s: each scaled pixel shows
// the replacement pixel under its centre, floor(k (2 i + 1) / (2 s)) for the
// pixel i scaled pixels from the texture's edge (so pixel i itself when k =
// s). At scale 3 with k = 2 or 4 every third centre falls exactly on an edge
// between two replacement pixels and takes the later one. Both renderers,
// one-to-one quads and sprites at places whose host interpolation rounds
// either way.
TEST_F(GpuRendererTest, HdPixelsAreTheOnesUnderEachScaledPixelsCentre) {
    constexpr uint32_t kTexX = 640, kSide = 16;
    auto texel = [](uint32_t i, uint32_t j) { return static_cast<uint16_t>(0x0421 + i + j * 32); };
    std::vector<uint16_t> probe(Gpu::kVramPixels);
    for (uint32_t j = 0; j < kSide; ++j)
        for (uint32_t i = 0; i < kSide; ++i) probe[j * Gpu::kVramWidth + kTexX + i] = texel(i, j);
    const uint32_t hash = hashVramRect(probe.data(), kTexX, 0, kSide, kSide);
    // Replacement pixel (x, y) as a 15-bit colour, never 0.
    auto colour = [](uint32_t x, uint32_t y) {
        return static_cast<uint16_t>((x & 31) | (y & 31) << 5 | (16 | x >> 5 | (y >> 5) << 1) << 10);
    };
    // Each place holds a quad and, 20 pixels to its right, a sprite.
    constexpr int32_t kPlaces[][2] = {{1, 1}, {37, 61}, {100, 100}, {150, 200}, {213, 7}};

    struct Case {
        uint32_t scale, factor;
    };
    for (const Case c : {Case{3, 2}, Case{3, 4}, Case{2, 2}, Case{4, 4}}) {
        const uint32_t s = c.scale, k = c.factor, side = kSide * k;
        SCOPED_TRACE("scale " + std::to_string(s) + ", pack " + std::to_string(k) + "x");
        test::TempDir dir;
        std::vector<uint8_t> rgba(size_t{side} * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const uint16_t value = colour(x, y);
                uint8_t* p = &rgba[(size_t{y} * side + x) * 4];
                p[0] = static_cast<uint8_t>((value & 31) << 3);
                p[1] = static_cast<uint8_t>(((value >> 5) & 31) << 3);
                p[2] = static_cast<uint8_t>(((value >> 10) & 31) << 3);
                p[3] = 255;
            }
        ASSERT_TRUE(writePngFile((dir / (formatHash(hash) + ".png")).string(), side, side, rgba.data()));
        VramTextureHook hook;
        auto pack = std::make_unique<ModTexturePack>();
        pack->name = "mod";
        pack->pack.indexDirectory(dir.path().string());
        hook.packs.push_back(std::move(pack));

        gpu.reset();
        gpu.listener = nullptr;
        renderer.shutdown();
        gpu.setScale(s);
        std::string error;
        ASSERT_TRUE(renderer.init(gpu, s, error, nullptr)) << error;
        gpu.setTextureHook(&hook);
        renderer.hook = &hook;
        constexpr uint32_t kPage = 10u | 2u << 7;  // 15-bit texels at x 640
        openArea(gpu, kPage);
        test::upload(gpu, kTexX, 0, kSide, kSide, texel);
        for (const auto& at : kPlaces) {
            const int32_t x = at[0], y = at[1];
            send(gpu, {0x2D000000, xy(x, y), 0x0000, xy(x + 16, y), kPage << 16 | 16, xy(x, y + 16), 16u << 8,
                       xy(x + 16, y + 16), 16u << 8 | 16});  // raw quad
            send(gpu, {0x7D000000, xy(x + 20, y), 0});        // raw 16 x 16 sprite
        }

        std::vector<uint32_t> ours;
        ASSERT_TRUE(renderer.present({0, 0, 320, 240}, false, &ours, GpuRenderer::kSourceMain)) << SDL_GetError();
        ASSERT_EQ(ours.size(), size_t{320} * 240 * s * s);
        struct Shape {
            const char* name;
            uint32_t offset;
        };
        for (const Shape shape : {Shape{"quads", 0}, Shape{"sprites", 20}}) {
            size_t bySoftware = 0, byRenderer = 0;
            for (const auto& at : kPlaces)
                for (uint32_t y = 0; y < kSide * s; ++y)
                    for (uint32_t x = 0; x < kSide * s; ++x) {
                        const uint16_t expected = colour(k * (2 * x + 1) / (2 * s), k * (2 * y + 1) / (2 * s));
                        const size_t X = (static_cast<uint32_t>(at[0]) + shape.offset) * s + x;
                        const size_t Y = static_cast<uint32_t>(at[1]) * s + y;
                        bySoftware += (gpu.scaledVram[Y * Gpu::kVramWidth * s + X] & 0x7FFF) != expected;
                        const uint32_t shown = ours[Y * 320 * s + X];
                        byRenderer += ((shown & 0xFF) >> 3 | ((shown >> 8) & 0xFF) >> 3 << 5 |
                                       ((shown >> 16) & 0xFF) >> 3 << 10) != expected;
                    }
            const size_t of = std::size(kPlaces) * kSide * kSide * s * s;
            EXPECT_EQ(bySoftware, 0u) << shape.name << ", software, of " << of;
            EXPECT_EQ(byRenderer, 0u) << shape.name << ", gpu renderer, of " << of;
        }
        EXPECT_EQ(hook.replacedCount, 1u);
        gpu.setTextureHook(nullptr);
        renderer.hook = nullptr;
    }
}

}  // namespace
}  // namespace zevrik
