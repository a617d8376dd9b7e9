// zevrik_sdl with the gpu renderer on the demo disc, under the private X
// server (Vulkan through Mesa's lavapipe): its pictures against the boot
// harness's, and its fallback to the software picture when no device opens.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/util/png.h"
#include "player/player_fixture.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::quoted;

// Polygon edges may fall on other pixels than the software rasterizer's.
constexpr size_t kEdgePixels = 64;
constexpr unsigned kFirst = 100;
constexpr unsigned kLast = 104;

using test::numbered;

class GpuPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::builtProgram("player/zevrik_sdl"))) GTEST_SKIP() << "no zevrik_sdl";
        if (!fs::exists(harness)) GTEST_SKIP() << "no zevrik";
        if (!fs::exists(disc)) GTEST_SKIP() << "no demo disc";
        if (!test::XServer::instance().up()) GTEST_SKIP() << "no Xvfb";
        fs::create_directories(dir / "harness");
        fs::create_directories(dir / "player");
        std::string out;
        ASSERT_EQ(test::runHarness(dir.path(),
                                   "--boot " + quoted(disc.string()) + " --max-frames " + std::to_string(kLast) +
                                       " --every 1 --dump-frames " + quoted((dir / "harness").string()),
                                   &out),
                  0)
            << out;
    }

    test::PlayerResult play(const std::string& options, const std::string& env = "") {
        return test::runPlayer(dir.path(), quoted(disc.string()) + " --settings " +
                                               quoted((dir / "settings.json").string()) +
                                               " --hidden --unthrottled --frames " + std::to_string(kLast + 2) +
                                               " --dump-from " + std::to_string(kFirst) + " --dump-to " +
                                               std::to_string(kLast) + " --dump-dir " +
                                               quoted((dir / "player").string()) + " " + options,
                               env);
    }

    // Differing pixels of each dumped picture against the harness's.
    std::vector<size_t> compare() {
        std::vector<size_t> result;
        for (unsigned frame = kFirst; frame <= kLast; ++frame) {
            std::string error;
            const auto ours = readPngFile((dir / "player" / numbered("f%06u_0_t999.png", frame)).string(), &error);
            const auto theirs = readPngFile((dir / "harness" / numbered("frame_%06u.png", frame)).string(), &error);
            if (!ours || !theirs || ours->width != theirs->width || ours->height != theirs->height) {
                ADD_FAILURE() << "frame " << frame << ": " << error;
                result.push_back(SIZE_MAX);
                continue;
            }
            size_t differing = 0;
            for (size_t i = 0; i < ours->pixels.size(); i += 4)
                differing += !std::equal(ours->pixels.begin() + i, ours->pixels.begin() + i + 4, theirs->pixels.begin() + i);
            result.push_back(differing);
        }
        return result;
    }

    test::TempDir dir;
    const fs::path harness = test::builtProgram("cli/zevrik");
    const fs::path disc = ZEVRIK_DEMO_CUE;
};

TEST_F(GpuPlayerTest, DemoFramesAtScaleOneMatchTheHarnessWithinEdgePixels) {
    const auto r = play("--renderer gpu --resolution-scale 1");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[gpu] renderer: SDL_gpu vulkan, 1x (1024x512 target), "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("[gpu]"), std::string::npos) << r.err;
    size_t most = 0;
    for (size_t differing : compare()) most = std::max(most, differing);
    EXPECT_LE(most, kEdgePixels);
    RecordProperty("most_differing_pixels", static_cast<int>(most));
}

// The window (720 rows) scales the read-back picture with linear filtering.
// At scale 1 its first two rows both sample picture row 0 alone and its last
// two row 239 alone; at scale 2 the second and the next-to-last rows mix two
// picture rows made from one native row. Either way each edge row of the
// window must equal its neighbour, with nothing of the opposite edge mixed in.
TEST_F(GpuPlayerTest, ScreenshotEdgeRowsHoldOnlyThePicturesEdgeRows) {
    const unsigned last = kLast + 2;
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const fs::path shot = dir / ("shot" + std::to_string(scale) + ".bmp");
        const auto r = play("--renderer gpu --resolution-scale " + std::to_string(scale) + " --dump-to " +
                            std::to_string(last) + " --screenshot " + quoted(shot.string()));
        ASSERT_EQ(r.code, 0) << r.out << r.err;

        std::string error;
        const auto picture = readPngFile((dir / "player" / numbered("f%06u_0_t999.png", last)).string(), &error);
        ASSERT_TRUE(picture) << error;
        const size_t pitch = size_t{picture->width} * 4;
        auto pictureRow = [&](size_t y) { return picture->pixels.begin() + static_cast<std::ptrdiff_t>(y * pitch); };
        const size_t h = picture->height;
        ASSERT_EQ(h, 240u * scale);
        if (scale == 2) {
            ASSERT_TRUE(std::equal(pictureRow(0), pictureRow(1), pictureRow(1)));
            ASSERT_TRUE(std::equal(pictureRow(h - 2), pictureRow(h - 1), pictureRow(h - 1)));
        }

        SDL_Surface* loaded = SDL_LoadBMP(shot.string().c_str());
        ASSERT_NE(loaded, nullptr) << SDL_GetError();
        SDL_Surface* window = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
        SDL_DestroySurface(loaded);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_EQ(window->h, 720);
        auto windowRow = [&](int y) { return static_cast<const uint8_t*>(window->pixels) + size_t(y) * window->pitch; };
        // A driver's float filtering may be off by one step where a row's
        // sample lands on a picture row's centre; the opposite edge mixed in
        // moves a channel by ten steps or more.
        auto apart = [](const uint8_t* a, const uint8_t* b) {
            for (int c = 0; c < 3; ++c)
                if (std::abs(int{a[c]} - int{b[c]}) > 2) return true;
            return false;
        };
        size_t top = 0;
        size_t bottom = 0;
        for (int x = 0; x < window->w; ++x) {
            top += apart(windowRow(0) + x * 4, windowRow(1) + x * 4);
            bottom += apart(windowRow(window->h - 1) + x * 4, windowRow(window->h - 2) + x * 4);
        }
        SDL_DestroySurface(window);
        EXPECT_EQ(top, 0u);
        EXPECT_EQ(bottom, 0u);
    }
}

TEST_F(GpuPlayerTest, WithoutADeviceTheSoftwarePictureIsShown) {
    // SDL finds no GPU driver of that name: neither SDL's GPU render driver
    // nor the renderer's own device can start.
    const auto r = play("--renderer gpu --resolution-scale 1", "SDL_GPU_DRIVER=none");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("[gpu] renderer unavailable (SDL_CreateGPUDevice: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): software renderer\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("[gpu] renderer:"), std::string::npos) << r.out;
    for (size_t differing : compare()) EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace zevrik
