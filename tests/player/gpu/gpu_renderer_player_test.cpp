// zevrik_sdl with the gpu renderer on the demo disc, under the private X
// server (Vulkan through Mesa's lavapipe): its pictures against the boot
// harness's, and its fallback to the software picture when no device opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
