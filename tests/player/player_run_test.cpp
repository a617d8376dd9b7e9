// zevrik_sdl end to end: the scene disc played under a private X server.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "core/util/json.h"
#include "player_fixture.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::quoted;

class PlayerRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(ZEVRIK_BINARY_DIR) / "player" / "zevrik_sdl")) GTEST_SKIP() << "no zevrik_sdl";
        if (!test::XServer::instance().up()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(test::makeSceneDisc(dir.path()));
        disc = quoted((dir / "scene.cue").string());
        settings = " --settings " + quoted((dir / "settings.json").string());
    }
    test::PlayerResult play(const std::string& args) { return test::runPlayer(dir.path(), disc + settings + " " + args); }
    std::vector<std::string> pngFiles(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
    std::string disc;
    std::string settings;
};

TEST_F(PlayerRunTest, FramesDumpsAndScreenshot) {
    fs::create_directories(dir / "dumps");
    const auto r = play("--hidden --frames 20 --dump-dir " + quoted((dir / "dumps").string()) +
                        " --dump-from 10 --dump-to 12 --screenshot " + quoted((dir / "shot.bmp").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[settings] file=" + (dir / "settings.json").string() +
                         " window=windowed x3 integer=0 aspect=4:3 vsync=0 interp=0 renderer=software scale=1"
                         " volume=100 mute=0 pause_on_focus_loss=1\n"),
              std::string::npos)
        << r.out;
    // 20 frames, every picture shows the scene, 735 stereo samples a frame.
    EXPECT_NE(r.out.find("[SDL] frames=20 non-black=20 audio_samples=29400\n"), std::string::npos) << r.out;
    EXPECT_EQ(pngFiles(dir / "dumps"),
              (std::vector<std::string>{"f000010_0_t999.png", "f000011_0_t999.png", "f000012_0_t999.png"}));
    EXPECT_EQ(test::runCommand("pngcheck -q " + quoted((dir / "dumps" / "f000011_0_t999.png").string())), 0);

    // The screenshot is the window as drawn: 960 x 720 at the default window scale.
    const std::vector<uint8_t> bmp = test::readFile(dir / "shot.bmp");
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    int32_t width = 0;
    int32_t height = 0;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(std::abs(height), 720);
}

TEST_F(PlayerRunTest, ThirtyHertzStillShootsTheLastOddFrame) {
    fs::create_directories(dir / "dumps");
    const auto r = play("--hidden --unthrottled --interp 30 --frames 13 --window-scale 1 --dump-dir " +
                        quoted((dir / "dumps").string()) + " --dump-from 9 --dump-to 13 --screenshot " +
                        quoted((dir / "shot.bmp").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Even frames present; the last frame (13) presents for the screenshot.
    EXPECT_EQ(pngFiles(dir / "dumps"),
              (std::vector<std::string>{"f000010_0_t999.png", "f000012_0_t999.png", "f000013_0_t999.png"}));
    EXPECT_TRUE(fs::exists(dir / "shot.bmp"));
    EXPECT_NE(r.out.find("[SDL] frames=13 non-black=7 "), std::string::npos) << r.out;
}

TEST_F(PlayerRunTest, StartUpFailures) {
    struct Case {
        std::string args;
        std::string message;
    };
    fs::create_directories(dir / "folder.mcd");
    test::writeFile(dir / "bad.txt", std::string("10 cross\n12 jump\n"));
    const std::vector<Case> cases = {
        {"--hidden --window-scale 9", "Usage: zevrik_sdl <disc.cue> [options]\n"},
        {"--hidden --input-script " + quoted((dir / "none.txt").string()),
         "cannot read " + (dir / "none.txt").string() + " (line 0)\n"},
        {"--hidden --input-script " + quoted((dir / "bad.txt").string()),
         "cannot read " + (dir / "bad.txt").string() + " (line 2)\n"},
        {"--hidden --recomp", "recomp: this build has no recompiled code"},
        {"--hidden --memcard1 " + quoted((dir / "folder.mcd").string()), "memcard1: "},
    };
    for (const Case& c : cases) {
        const auto r = play(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out.find("[SDL]"), std::string::npos) << c.args;
    }
    const auto r = test::runPlayer(dir.path(), quoted((dir / "nothing.cue").string()) + settings + " --hidden");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot boot " + (dir / "nothing.cue").string() + "\n"), std::string::npos) << r.err;
}

TEST_F(PlayerRunTest, SettingsWarningsSaveAndCards) {
    test::writeFile(dir / "settings.json",
                    std::string(R"({"mine": {"keep": true}, "video": {"window_scale": 0, "fps_target": 45},
                       "input": {"keyboard": {"cross": ["NoSuchKey", "X"]}}})"));
    const std::string card = (dir / "cards" / "one.mcd").string();
    const auto r = play("--hidden --frames 2 --save-settings --volume 40 --memcard1 " + quoted(card));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("[settings] video.window_scale: expected an integer 1..8, using 3\n"
                         "[settings] video.fps_target: expected 30, 60, 90 or 120, using 60\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[settings] input.keyboard: unknown key \"NoSuchKey\"\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[settings] saved " + (dir / "settings.json").string() + "\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(card), 131072u);  // created and formatted

    const std::vector<uint8_t> bytes = test::readFile(dir / "settings.json");
    const auto doc = parseJson(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->find("mine")->find("keep")->boolValue);
    EXPECT_EQ(doc->find("audio")->find("master_volume")->number, 40);
    EXPECT_EQ(doc->find("video")->find("window_scale")->number, 3);
    // The scene disc is no known disc: its entry sits under the empty serial,
    // which is never written.
    EXPECT_EQ(doc->find("game")->dump(), "{}");
}

TEST_F(PlayerRunTest, StatsLines) {
    const auto r = play("--hidden --unthrottled --frames 120 --stats");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::regex line(R"(\[stats\] f=(60|120) flips/s=\d+ pictures/s=60 interp_pairs=0/0 320x240 frame_ms=[0-9.]+ )"
                          R"(wall_ms=[0-9.]+ presents/s=\d+ gap_ms=[0-9.]+/[0-9.]+/[0-9.]+ sd=[0-9.]+\n)");
    const auto begin = std::sregex_iterator(r.out.begin(), r.out.end(), line);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 2) << r.out;
    EXPECT_NE(r.out.find("[stats] f=60 flips/s=1 "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zevrik
