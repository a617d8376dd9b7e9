// The renderer on a real SDL_gpu device (Vulkan; Mesa's lavapipe on the test
// machines, through SDL's offscreen video driver): its read-back pictures at
// scale 1 against the software GPU's VRAM for the same packets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "gpu_scene.h"
#include "player/gpu_renderer.h"
#include "player/picture.h"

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
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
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
    size_t differing(std::string* where = nullptr) {
        std::vector<uint32_t> ours;
        EXPECT_TRUE(renderer.present({0, 0, 1024, 512}, false, &ours, GpuRenderer::kSourceMain)) << SDL_GetError();
        std::vector<uint32_t> theirs;
        vramToRgba(gpu.vram, 0, 0, 1024, 512, false, theirs, 1);
        if (ours.size() != theirs.size()) return SIZE_MAX;
        size_t count = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (ours[i] != theirs[i]) {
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
}

// Edge pixels of polygons follow the host GPU's fill rule, which can differ
// from the software rasterizer's along edges; interiors match.
constexpr size_t kPolygonEdgeTolerance = 64;

TEST_F(GpuRendererTest, PolygonsMatchWithinAFewEdgePixels) {
    openArea(gpu);
    send(gpu, {0x20000000 | rgb(255, 0, 0), xy(10, 10), xy(200, 30), xy(60, 180)});
    send(gpu, {0x38000000 | rgb(255, 0, 0), xy(300, 10), rgb(0, 255, 0), xy(500, 20), rgb(0, 0, 255), xy(290, 200),
               rgb(255, 255, 255), xy(480, 230)});
    test::upload(gpu, 640, 0, 64, 64, [](uint32_t i, uint32_t j) { return static_cast<uint16_t>((i ^ j) * 0x421 | 1); });
    send(gpu, {0x24000000 | rgb(128, 128, 128), xy(20, 250), 0x00000000, xy(150, 260), (0x100u | 10u) << 16 | 60,
               xy(40, 400), 60u << 8});
    std::string where;
    const size_t n = differing(&where);
    std::printf("polygon differing %zu\n", n);
    EXPECT_LE(n, kPolygonEdgeTolerance) << where;
}

}  // namespace
}  // namespace zevrik
