// The player's picture dumps against the boot harness's frame pictures: the
// same scene disc booted in both programs gives the same pixels frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/util/png.h"
#include "player_fixture.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::quoted;

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using test::numbered;

TEST(HarnessPicturesTest, DumpedFramesMatchTheHarnessPicturesPixelForPixel) {
    const fs::path harness = test::builtProgram("cli/zevrik");
    if (!fs::exists(test::builtProgram("player/zevrik_sdl"))) GTEST_SKIP() << "no zevrik_sdl";
    if (!fs::exists(harness)) GTEST_SKIP() << "no zevrik";
    if (!test::XServer::instance().up()) GTEST_SKIP() << "no Xvfb";
    test::TempDir dir;
    ASSERT_TRUE(test::makeSceneDisc(dir.path()));
    const std::string disc = quoted((dir / "scene.cue").string());
    fs::create_directories(dir / "harness");
    fs::create_directories(dir / "player");

    // The harness pictures every frame up to 12; the player runs two frames
    // past the asked range, which must not add pictures.
    std::string out;
    ASSERT_EQ(test::runHarness(dir.path(),
                               "--boot " + disc + " --max-frames 12 --every 1 --dump-frames " +
                                   quoted((dir / "harness").string()),
                               &out),
              0)
        << out;
    const auto r = test::runPlayer(dir.path(), disc + " --settings " + quoted((dir / "settings.json").string()) +
                                                    " --hidden --unthrottled --frames 14 --dump-from 10 --dump-to 12"
                                                    " --dump-dir " + quoted((dir / "player").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" renderer=software scale=1 "), std::string::npos) << r.out;
    ASSERT_EQ(filesIn(dir / "player"),
              (std::vector<std::string>{"f000010_0_t999.png", "f000011_0_t999.png", "f000012_0_t999.png"}));

    std::vector<std::vector<uint8_t>> shown;
    for (unsigned frame = 10; frame <= 12; ++frame) {
        SCOPED_TRACE(frame);
        std::string error;
        const auto ours = readPngFile((dir / "player" / numbered("f%06u_0_t999.png", frame)).string(), &error);
        ASSERT_TRUE(ours) << error;
        const auto theirs = readPngFile((dir / "harness" / numbered("frame_%06u.png", frame)).string(), &error);
        ASSERT_TRUE(theirs) << error;
        ASSERT_EQ(ours->width, 320u);
        ASSERT_EQ(ours->height, 240u);
        ASSERT_EQ(theirs->width, ours->width);
        ASSERT_EQ(theirs->height, ours->height);
        size_t differing = 0;
        size_t first = ours->pixels.size();
        for (size_t i = 0; i < ours->pixels.size(); i += 4) {
            if (!std::equal(ours->pixels.begin() + i, ours->pixels.begin() + i + 4, theirs->pixels.begin() + i)) {
                if (differing++ == 0) first = i / 4;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at x=" << first % ours->width << " y=" << first / ours->width;
        shown.push_back(ours->pixels);
    }
    // The bar moves every frame, so a picture of the neighbouring frame
    // would not have matched.
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[1], shown[2]);
}

}  // namespace
}  // namespace zevrik
