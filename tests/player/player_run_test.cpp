// zevrik_sdl end to end: the scene disc played under a private X server.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "core/engine/input_script.h"
#include "core/util/json.h"
#include "core/util/png.h"
#include "player/player_run.h"
#include "player_fixture.h"
#include "support/odd_files.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::quoted;

// Runs the built zevrik_sdl as a separate process under the shared X server. A test is skipped
// when the binary or Xvfb is missing. Each test gets its own TempDir holding a scene disc, and
// disc and settings are pre-quoted so that play only appends arguments.
class PlayerRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::builtProgram("player/zevrik_sdl"))) GTEST_SKIP() << "no zevrik_sdl";
        if (!test::XServer::instance().up()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(test::makeSceneDisc(dir.path()));
        disc = quoted((dir / "scene.cue").string());
        // An explicit settings path makes each run read and write the test's own settings.json
        // rather than one in the user's home.
        settings = " --settings " + quoted((dir / "settings.json").string());
    }
    test::PlayerResult play(const std::string& args) { return test::runPlayer(dir.path(), disc + settings + " " + args); }
    std::vector<std::string> pngFiles(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // directory_iterator order is unspecified, so names are sorted before being compared with
        // expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The width and height of a BMP screenshot.
    static std::pair<int32_t, int32_t> bmpSize(const fs::path& path) {
        const std::vector<uint8_t> bmp = test::readFile(path);
        // 54 bytes is the 14-byte file header plus the 40-byte info header. Width and height sit
        // at offsets 18 and 22 as 32-bit values. Height is negative for top-down images, hence
        // abs.
        if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return {0, 0};
        int32_t width = 0;
        int32_t height = 0;
        std::memcpy(&width, bmp.data() + 18, 4);
        std::memcpy(&height, bmp.data() + 22, 4);
        return {width, std::abs(height)};
    }
    // A mods folder with one mod asking for `textSpeed` that also replaces
    // file 1, and an identified disc (SLUS-09427) with a file table, in
    // <dir>/known.
    std::string makeMods(const std::string& textSpeed) {
        fs::create_directories(dir / "mods" / "m1" / "files");
        test::writeFile(dir / "mods" / "m1" / "manifest.json",
                        R"({"gameplay": {"text_speed": ")" + textSpeed + R"("}})");
        // F0001.BIN is the 100-byte replacement for disc file 1 listed in the known disc's
        // FILEPOS.DAT.
        test::writeFile(dir / "mods" / "m1" / "files" / "F0001.BIN", std::string(100, 'x'));
        return (dir / "mods").string();
    }
    std::string makeKnownDisc() {
        fs::create_directories(dir / "known" / "src");
        // Entries are 8 bytes: an LBA and then a size. Entry 1 starts at byte 8, and 0x10 in byte
        // 13 makes the size 0x1000 = 4096.
        std::vector<uint8_t> filepos(16, 0);
        filepos[8] = 30;        // file 1: LBA 30,
        filepos[13] = 0x10;     // 4096 bytes
        test::writeFile(dir / "known" / "src" / "FILEPOS.DAT", filepos);
        // The SLUS_094.27 boot name makes the disc identified. An empty string signals failure,
        // and callers assert against it.
        if (!test::makeSceneDisc(dir / "known", "SLUS_094.27")) return {};
        return quoted((dir / "known" / "scene.cue").string());
    }

    void checkInBetweenPictures(const std::string& renderer);

    test::TempDir dir;
    std::string disc;
    std::string settings;
};

TEST_F(PlayerRunTest, FramesDumpsAndScreenshot) {
    fs::create_directories(dir / "dumps");
    const auto r = play("--hidden --frames 20 --dump-dir " + quoted((dir / "dumps").string()) +
                        " --dump-from 10 --dump-to 12 --screenshot " + quoted((dir / "shot.bmp").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // With no settings file, the defaults are reported on a single line.
    EXPECT_NE(r.out.find("[settings] file=" + (dir / "settings.json").string() +
                         " window=windowed x3 integer=0 aspect=4:3 vsync=0 interp=0 renderer=software scale=1"
                         " volume=100 mute=0 pause_on_focus_loss=1\n"),
              std::string::npos)
        << r.out;
    // 20 frames, every picture shows the scene, 735 stereo samples a frame.
    EXPECT_NE(r.out.find("[SDL] frames=20 non-black=20 audio_samples=29400\n"), std::string::npos) << r.out;
    // Dumps are named by frame number padded to six digits and the picture index within that
    // frame; frames 10 to 12 inclusive give three files.
    EXPECT_EQ(pngFiles(dir / "dumps"),
              (std::vector<std::string>{"f000010_0_t999.png", "f000011_0_t999.png", "f000012_0_t999.png"}));
    // pngcheck exits 0 only for a well-formed PNG.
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
    // 960 x 720 is the 320 x 240 picture at the default window scale of 3.
    EXPECT_EQ(width, 960);
    EXPECT_EQ(std::abs(height), 720);
}

TEST_F(PlayerRunTest, ThirtyHertzStillShootsTheLastOddFrame) {
    fs::create_directories(dir / "dumps");
    // At 30 pictures per second only even frames present, so of frames 9 to 13 only 10 and 12
    // dump, plus 13 because the screenshot needs the last frame drawn.
    const auto r = play("--hidden --unthrottled --interp 30 --frames 13 --window-scale 1 --dump-dir " +
                        quoted((dir / "dumps").string()) + " --dump-from 9 --dump-to 13 --screenshot " +
                        quoted((dir / "shot.bmp").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Even frames present; the last frame (13) presents for the screenshot.
    EXPECT_EQ(pngFiles(dir / "dumps"),
              (std::vector<std::string>{"f000010_0_t999.png", "f000012_0_t999.png", "f000013_0_t999.png"}));
    EXPECT_TRUE(fs::exists(dir / "shot.bmp"));
    // The non-black count of 7 is frames 2, 4, ..., 12 (six pictures) plus frame 13.
    EXPECT_NE(r.out.find("[SDL] frames=13 non-black=7 "), std::string::npos) << r.out;
}

TEST_F(PlayerRunTest, ScaledPictureComesFromTheScaledVram) {
    fs::create_directories(dir / "x1");
    fs::create_directories(dir / "x2");
    const auto one = play("--hidden --unthrottled --frames 5 --dump-from 5 --dump-to 5 --dump-dir " +
                          quoted((dir / "x1").string()));
    // This run is identical to the first except for --resolution-scale 2, so any pixel difference
    // comes from the scale.
    const auto two = play("--hidden --unthrottled --frames 5 --dump-from 5 --dump-to 5 --resolution-scale 2 --dump-dir " +
                          quoted((dir / "x2").string()));
    ASSERT_EQ(one.code, 0) << one.err;
    ASSERT_EQ(two.code, 0) << two.err;
    EXPECT_NE(two.out.find(" renderer=software scale=2 "), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("[SDL] frames=5 non-black=5 "), std::string::npos) << two.out;

    const auto native = readPngFile((dir / "x1" / "f000005_0_t999.png").string());
    const auto scaled = readPngFile((dir / "x2" / "f000005_0_t999.png").string());
    ASSERT_TRUE(native && scaled);
    ASSERT_EQ(native->width, 320u);
    ASSERT_EQ(native->height, 240u);
    ASSERT_EQ(scaled->width, 640u);
    ASSERT_EQ(scaled->height, 480u);
    // The fill and the sprite (left of the triangle, above the bar) are drawn
    // alike at both scales: every native pixel there is a 2 x 2 block.
    auto pixel = [](const PngImage& image, uint32_t x, uint32_t y) {
        uint32_t p = 0;
        std::memcpy(&p, image.pixels.data() + (size_t{y} * image.width + x) * 4, 4);
        return p;
    };
    int differing = 0;
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 100; ++x) {
            const uint32_t p = pixel(*native, x, y);
            // k from 0 to 3 walks the 2 x 2 block: bit 0 gives the x offset and bit 1 the y
            // offset.
            for (uint32_t k = 0; k < 4; ++k) differing += pixel(*scaled, 2 * x + (k & 1), 2 * y + (k >> 1)) != p;
        }
    }
    EXPECT_EQ(differing, 0);
    // Without this check, a uniform fill in both images would pass the comparison trivially.
    EXPECT_NE(pixel(*native, 11, 10), pixel(*native, 0, 0));  // the sprite is there
}

TEST_F(PlayerRunTest, PictureFillingTheWindowIsShownPixelForPixel) {
    // At scale 4 the 1280 x 960 picture fills the default 1280 x 960 window
    // exactly: the window shows the picture itself, not a filtered copy.
    fs::create_directories(dir / "x4");
    // 320 x 240 at resolution scale 4 is 1280 x 960.
    const auto r = play("--hidden --unthrottled --frames 6 --resolution-scale 4 --dump-from 6 --dump-to 6 --dump-dir " +
                        quoted((dir / "x4").string()) + " --screenshot " + quoted((dir / "shot.bmp").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const auto picture = readPngFile((dir / "x4" / "f000006_0_t999.png").string());
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 1280u);
    ASSERT_EQ(picture->height, 960u);
    SDL_Surface* loaded = SDL_LoadBMP((dir / "shot.bmp").string().c_str());
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    // ABGR8888 stores bytes R, G, B, A in memory on a little-endian host, matching the PNG's RGBA
    // rows so the bytes compare directly.
    SDL_Surface* shot = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(loaded);
    ASSERT_NE(shot, nullptr) << SDL_GetError();
    ASSERT_EQ(shot->w, 1280);
    ASSERT_EQ(shot->h, 960);
    int differing = 0;
    for (int y = 0; y < shot->h; ++y) {
        // Surface rows are stepped by pitch because they may be padded. The PNG rows are exactly
        // width * 4 bytes.
        const auto* row = static_cast<const uint8_t*>(shot->pixels) + static_cast<size_t>(y) * shot->pitch;
        const uint8_t* expected = picture->pixels.data() + static_cast<size_t>(y) * picture->width * 4;
        // Only the first three bytes are compared, so alpha is ignored.
        for (int x = 0; x < shot->w; ++x) differing += std::memcmp(row + x * 4, expected + x * 4, 3) != 0;
    }
    SDL_DestroySurface(shot);
    EXPECT_EQ(differing, 0);
}

TEST_F(PlayerRunTest, WidescreenWindowAndLine) {
    struct Case {
        std::string aspect;
        std::string line;  // empty: none
        int32_t width;
    };
    // At a height of 720, 16:9 gives 720 * 16 / 9 = 1280. Both 4:3 and off keep the 960-wide
    // window and print no [video] line.
    const std::vector<Case> cases = {
        {"16:9", "[video] widescreen 16:9\n", 1280},
        {"4:3", "", 960},
        {"off", "", 960},
    };
    for (const Case& c : cases) {
        const auto r = play("--hidden --unthrottled --frames 3 --widescreen " + c.aspect + " --screenshot " +
                            quoted((dir / "shot.bmp").string()));
        ASSERT_EQ(r.code, 0) << c.aspect << r.err;
        if (c.line.empty()) {
            EXPECT_EQ(r.out.find("[video]"), std::string::npos) << c.aspect << r.out;
        } else {
            EXPECT_NE(r.out.find(c.line), std::string::npos) << c.aspect << r.out;
        }
        EXPECT_EQ(bmpSize(dir / "shot.bmp"), std::make_pair(c.width, int32_t{720})) << c.aspect;
    }
}

TEST_F(PlayerRunTest, ModsTextSpeedAndFileLines) {
    const std::string known = makeKnownDisc();
    ASSERT_FALSE(known.empty());
    struct Case {
        std::string disc;
        std::string manifestSpeed;  // empty: no mods folder
        std::string args;
        std::vector<std::string> out;  // lines expected on standard output
        std::vector<std::string> err;  // on standard error
        bool anyGameplayLine;
    };
    const std::string mods = (dir / "mods").string();
    // The unidentified scene disc warns on standard error that it ignores the speed. The known
    // disc applies the manifest's speed and reports the replaced file. --text-speed overrides the
    // manifest, and normal prints no gameplay line at all. Without mods, only the command-line
    // speed shows and no [textures] line appears.
    const std::vector<Case> cases = {
        {disc, "fast", "", {"[textures] 0 replacement textures indexed from " + mods + "\n",
                            "[textures] uploads=1 dumped=0 replaced=0\n"},
         {"[gameplay] text_speed=fast: no patch for disc (unrecognized), ignored\n"}, true},
        {known, "instant", "", {"[gameplay] text_speed=instant\n", "[files] 1 replacement files from " + mods + "\n"},
         {}, true},
        {known, "instant", "--text-speed fast", {"[gameplay] text_speed=fast\n"}, {}, true},
        {known, "instant", "--text-speed normal", {"[files] 1 replacement files from " + mods + "\n"}, {}, false},
        {known, "", "--text-speed instant", {"[gameplay] text_speed=instant\n"}, {}, true},
    };
    for (const Case& c : cases) {
        std::string args = c.disc + settings + " --hidden --unthrottled --frames 3 " + c.args;
        // makeMods rewrites the same mods folder for each case with that case's text speed.
        if (!c.manifestSpeed.empty()) args += " --mods " + quoted(makeMods(c.manifestSpeed));
        const auto r = test::runPlayer(dir.path(), args);
        ASSERT_EQ(r.code, 0) << args << r.err;
        for (const std::string& line : c.out) EXPECT_NE(r.out.find(line), std::string::npos) << args << "\n" << r.out;
        for (const std::string& line : c.err) EXPECT_NE(r.err.find(line), std::string::npos) << args << "\n" << r.err;
        // A [gameplay] line on either stream counts, since the warning case writes it to standard
        // error.
        EXPECT_EQ(r.out.find("[gameplay]") != std::string::npos || r.err.find("[gameplay]") != std::string::npos,
                  c.anyGameplayLine)
            << args;
        // A [textures] line appears exactly when a mods folder was passed.
        EXPECT_EQ(r.out.find("[textures]") != std::string::npos, !c.manifestSpeed.empty()) << args;
    }
}

TEST_F(PlayerRunTest, TextureDumpWritesTheSampledUpload) {
    // The folder is not created beforehand, so the run must create it.
    const fs::path dumps = dir / "textures";  // made by the dump
    const auto r = play("--hidden --unthrottled --frames 4 --texture-dump " + quoted(dumps.string()));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[textures] uploads=1 dumped=1 replaced=0\n"), std::string::npos) << r.out;
    const std::vector<std::string> names = pngFiles(dumps);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find("_15bit_16x16.png"), std::string::npos) << names[0];
    const auto png = readPngFile((dumps / names[0]).string());
    ASSERT_TRUE(png);
    // Texel (3, 2) of the ramp: red 6, green 4, blue 16, widened to 8 bits.
    const uint8_t* texel = png->pixels.data() + (2 * 16 + 3) * 4;
    EXPECT_EQ(texel[0], (6 << 3) | (6 >> 2));
    EXPECT_EQ(texel[1], (4 << 3) | (4 >> 2));
    EXPECT_EQ(texel[2], 16 << 3 | 16 >> 2);
    EXPECT_EQ(texel[3], 255);
}

TEST_F(PlayerRunTest, StartUpFailures) {
    struct Case {
        std::string args;
        std::string message;
    };
    fs::create_directories(dir / "folder.mcd");
    test::writeFile(dir / "bad.txt", std::string("10 cross\n12 jump\n"));
    // One byte over the limit; the file is sparse and never read.
    test::writeFile(dir / "huge.txt", std::string());
    // The expected message shows the limit is 16777216 bytes, so this file is 16777217 bytes.
    fs::resize_file(dir / "huge.txt", kMaxInputScriptBytes + 1);
    const std::vector<Case> cases = {
        {"--hidden --window-scale 9", "Usage: zevrik_sdl <disc.cue> [options]\n"},
        {"--hidden --input-script " + quoted((dir / "none.txt").string()),
         "cannot read " + (dir / "none.txt").string() + " (line 0)\n" + (dir / "none.txt").string() +
             ": no such file\n"},
        {"--hidden --input-script " + quoted((dir / "huge.txt").string()),
         "cannot read " + (dir / "huge.txt").string() + " (line 0)\n" + (dir / "huge.txt").string() +
             ": too large (16777217 bytes; an input script has at most 16777216 bytes, 16 MiB)\n"},
        {"--hidden --input-script " + quoted((dir / "bad.txt").string()),
         "cannot read " + (dir / "bad.txt").string() + " (line 2)\n"},
        {"--hidden --recomp",
         "recomp: this build has no recompiled code (configure with -DZVK_RECOMP_GENERATED_DIR=<dir outside the repo>)\n"},
        {"--hidden --memcard1 " + quoted((dir / "folder.mcd").string()),
         "memcard1: cannot read " + (dir / "folder.mcd").string() + ": not a regular file\n"},
        // A folder is no script, as the harness says too.
        {"--hidden --input-script " + quoted((dir / "folder.mcd").string()),
         "cannot read " + (dir / "folder.mcd").string() + " (line 0)\n" + (dir / "folder.mcd").string() +
             ": not a regular file\n"},
    };
    for (const Case& c : cases) {
        const auto r = play(c.args);
        // Every start-up failure exits with 1 and prints no [SDL] summary, because no frame loop
        // ran.
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out.find("[SDL]"), std::string::npos) << c.args;
    }
}

TEST_F(PlayerRunTest, ADiscThatCannotBootIsReportedWithTheReason) {
    // The reason stands on the line after the player's own, where the
    // launcher's last-error notice, made from standard error, shows it.
    auto at = [&](const char* name) { return (dir / name).string(); };
    // The cue itself exists, so the error names its missing bin rather than the cue.
    test::writeFile(dir / "nobin.cue", "FILE \"nobin.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
    test::writeFile(dir / "empty.iso", std::string());
    // 5000 copies of 'r' hold no ISO9660 volume at either sector size and are no executable.
    test::writeFile(dir / "random.bin", std::string(5000, 'r'));
    fs::create_directories(dir / "folder.iso");
    struct Case {
        const char* disc;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"nothing.cue", "cannot open " + at("nothing.cue") + ": no such file"},
        {"nobin.cue", "cannot open " + at("nobin.bin") + ": no such file"},
        {"folder.iso", "cannot open " + at("folder.iso") + ": not a regular file"},
        {"empty.iso", at("empty.iso") + ": the file is empty"},
        {"random.bin", at("random.bin") + ": not a disc image (no ISO9660 volume in 2048- or 2352-byte sectors) nor "
                                          "an executable"},
    };
#ifndef _WIN32
    // A pipe with no writer: refused at once, never waited on.
    test::makeOddFile(dir / "pipe.iso", test::OddFile::Pipe);
    // The pipe case is only added off Windows, where makeOddFile can create a FIFO.
    cases.push_back({"pipe.iso", "cannot open " + at("pipe.iso") + ": not a regular file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        const std::string disc = (dir / c.disc).string();
        const auto r = test::runPlayer(dir.path(), quoted(disc) + settings + " --hidden");
        EXPECT_EQ(r.code, 1);
        // ends_with requires the reason to be the very last line, directly after the player's
        // "cannot boot" line.
        EXPECT_TRUE(r.err.ends_with("cannot boot " + disc + "\n" + c.reason + "\n")) << r.err;
    }
}

TEST_F(PlayerRunTest, SettingsWarningsSaveAndCards) {
    // The unknown "mine" section must survive a save. window_scale 0, fps_target 45 and the key
    // name NoSuchKey each produce a warning and fall back to a default.
    test::writeFile(dir / "settings.json",
                    std::string(R"({"mine": {"keep": true}, "video": {"window_scale": 0, "fps_target": 45},
                       "input": {"keyboard": {"cross": ["NoSuchKey", "X"]}}})"));
    const std::string card = (dir / "cards" / "one.mcd").string();
    // The card's "cards" folder does not exist yet, so the run must create both it and the card
    // file.
    const auto r = play("--hidden --frames 2 --save-settings --volume 40 --memcard1 " + quoted(card));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("[settings] video.window_scale: expected an integer 1..8, using 3\n"
                         "[settings] video.fps_target: expected 30, 60, 90 or 120, using 60\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[settings] input.keyboard: unknown key \"NoSuchKey\"\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[settings] saved " + (dir / "settings.json").string() + "\n"), std::string::npos);
    // 131072 bytes is a full 128 KiB formatted card image.
    EXPECT_EQ(fs::file_size(card), 131072u);  // created and formatted

    const std::vector<uint8_t> bytes = test::readFile(dir / "settings.json");
    const auto doc = parseJson(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->find("mine")->find("keep")->boolValue);
    EXPECT_EQ(doc->find("audio")->find("master_volume")->number, 40);
    // The corrected window_scale of 3 is written back, and --volume 40 from the command line is
    // saved as master_volume.
    EXPECT_EQ(doc->find("video")->find("window_scale")->number, 3);
    // The scene disc is no known disc: its entry sits under the empty serial,
    // which is never written.
    EXPECT_EQ(doc->find("game")->dump(), "{}");
}

// A settings path that is no settings file runs with the defaults; a save
// over a file that did not parse keeps it as ".bak" and says so; the Engine's
// shutdown line comes once per run and not after the usage text.
TEST_F(PlayerRunTest, SettingsThatCannotBeReadAndTheShutdownLine) {
    fs::create_directories(dir / "folder");
    // A directory and a character device are both refused as not regular files. The run still
    // exits 0, using the defaults.
    for (const std::string& path : {(dir / "folder").string(), std::string("/dev/zero")}) {
        const auto r = test::runPlayer(dir.path(), disc + " --settings " + quoted(path) + " --hidden --frames 2");
        EXPECT_EQ(r.code, 0) << path << "\n" << r.err;
        EXPECT_NE(r.err.find("[settings] settings: " + path + " is not a regular file, using defaults\n"),
                  std::string::npos)
            << r.err;
    }

    // The trailing comma makes this invalid JSON, which triggers the .bak path on save.
    const std::string original = "{\"video\": {\"window_scale\": 2,}}\n";
    test::writeFile(dir / "settings.json", original);
    const auto r = play("--hidden --frames 2 --save-settings");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string path = (dir / "settings.json").string();
    EXPECT_NE(r.err.find("[settings] " + path + " did not parse: the original is kept as " + path + ".bak\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("[settings] saved " + path + "\n"), std::string::npos) << r.out;
    // The backup must hold the unparsed file byte for byte.
    const std::vector<uint8_t> kept = test::readFile(path + ".bak");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), original);

    auto count = [](const std::string& text) {
        size_t n = 0;
        // Each search resumes one character after the previous match, so every occurrence is
        // counted once.
        for (size_t at = text.find("Zevrik Core Engine shutdown."); at != std::string::npos;
             at = text.find("Zevrik Core Engine shutdown.", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(r.out + r.err), 1u) << r.out;
    // The usage error exits before the Engine starts, so no shutdown line may appear.
    const auto usage = play("--window-scale 9");
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(count(usage.out + usage.err), 0u) << usage.out;
}

TEST_F(PlayerRunTest, StatsLines) {
    // With --stats a line is printed every 60 frames, so 120 frames give exactly two lines.
    // interp_pairs stays 0/0 because interpolation is off.
    const auto r = play("--hidden --unthrottled --frames 120 --stats");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::regex line(R"(\[stats\] f=(60|120) flips/s=\d+ pictures/s=60 interp_pairs=0/0 320x240 frame_ms=[0-9.]+ )"
                          R"(wall_ms=[0-9.]+ presents/s=\d+ gap_ms=[0-9.]+/[0-9.]+/[0-9.]+ sd=[0-9.]+\n)");
    const auto begin = std::sregex_iterator(r.out.begin(), r.out.end(), line);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 2) << r.out;
    EXPECT_NE(r.out.find("[stats] f=60 flips/s=1 "), std::string::npos) << r.out;
}

// The interp_quad disc moves a green quad 4 pixels a frame across a
// double-buffered screen. At 120 pictures per second every frame shows the
// previous captured frame (t000) and the in-between picture (t050), whose
// quad stands exactly half way between the two captured frames around it;
// drawn in software or by the GPU renderer into its interpolation target.
void PlayerRunTest::checkInBetweenPictures(const std::string& renderer) {
    ASSERT_TRUE(test::makeSceneDisc(dir / "quad", "PSX.EXE", "interp_quad"));
    fs::create_directories(dir / "dumps");
    const auto r = test::runPlayer(dir.path(), quoted((dir / "quad" / "scene.cue").string()) + settings +
                                                   " --hidden --unthrottled --interp 120 --frames 60 --stats --window-scale 1"
                                                   " --resolution-scale 1 --renderer " + renderer +
                                                   " --dump-from 5 --dump-to 10 --dump-dir " +
                                                   quoted((dir / "dumps").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Without a "[gpu] renderer:" line the GPU renderer did not come up in this environment, and
    // the test is skipped rather than failed.
    if (renderer == "gpu" && r.out.find("[gpu] renderer: ") == std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_NE(r.out.find(" interp=120 renderer=" + renderer + " scale=1 "), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\[interp\] \d+ synthesized pictures, [0-9.]+ ms each\n)")))
        << r.out;
    // Every pair of captured frames could be interpolated but the first: its
    // older frame is the game's first flip, with nothing drawn before it.
    std::smatch pairs;
    ASSERT_TRUE(std::regex_search(r.out, pairs, std::regex(R"(\[stats\] f=60 flips/s=60 .*interp_pairs=(\d+)/(\d+) )")))
        << r.out;
    // The first captured number is pairs interpolated and the second is pairs seen. They differ by
    // one because the first pair cannot be interpolated.
    EXPECT_EQ(std::stoi(pairs[1]) + 1, std::stoi(pairs[2])) << pairs[0];
    EXPECT_GE(std::stoi(pairs[1]), 55);

    std::vector<std::string> expected;
    for (int f = 5; f <= 10; ++f) {
        char name[2][32];
        // Each frame dumps picture 0 named t000 and picture 1 named t050. Sorted by name, they
        // alternate per frame in this order.
        std::snprintf(name[0], sizeof name[0], "f%06d_0_t000.png", f);
        std::snprintf(name[1], sizeof name[1], "f%06d_1_t050.png", f);
        expected.insert(expected.end(), {name[0], name[1]});
    }
    ASSERT_EQ(pngFiles(dir / "dumps"), expected);

    // Left edge of the green quad on its middle row.
    auto quadLeft = [&](const std::string& file) {
        const auto image = readPngFile((dir / "dumps" / file).string());
        if (!image || image->width != 320 || image->height != 240) return -1;
        for (uint32_t x = 0; x < 320; ++x) {
            // Row 108 is the quad's middle row. Byte offset + 1 is the green channel, and the
            // first nonzero green marks the left edge. -1 means a missing or wrongly sized image.
            if (image->pixels[(108 * size_t{320} + x) * 4 + 1] != 0) return static_cast<int>(x);
        }
        return -1;
    };
    // The loop steps over captured pictures two files at a time. Each is checked against the next
    // captured frame, 4 pixels on, and its in-between picture, 2 pixels on, covering frames 5 to
    // 9.
    for (size_t f = 0; f + 2 < expected.size(); f += 2) {
        const int here = quadLeft(expected[f]);
        const int between = quadLeft(expected[f + 1]);
        const int next = quadLeft(expected[f + 2]);
        ASSERT_GE(here, 0) << expected[f];
        EXPECT_EQ(next - here, 4) << expected[f];
        EXPECT_EQ(between, here + 2) << expected[f + 1];
    }
}

TEST_F(PlayerRunTest, InBetweenPicturesAreHalfWay) { checkInBetweenPictures("software"); }
TEST_F(PlayerRunTest, InBetweenPicturesAreHalfWayOnTheGpuRenderer) { checkInBetweenPictures("gpu"); }

// In-process: the wiring after the boot puts every hook into the Engine, and
// the shutdown takes the ones owned by the run out again.
TEST(PlayerWiring, HooksReachTheEngineAndLeaveWithTheRun) {
    test::TempDir dir;
    fs::create_directories(dir / "src");
    // This builds the same identified disc and FILEPOS.DAT as makeKnownDisc, but in-process so the
    // Engine's fields can be inspected.
    std::vector<uint8_t> filepos(16, 0);
    filepos[8] = 30;
    filepos[13] = 0x10;
    test::writeFile(dir / "src" / "FILEPOS.DAT", filepos);
    if (!test::makeSceneDisc(dir.path(), "SLUS_094.27")) GTEST_SKIP() << "no guest programs";
    fs::create_directories(dir / "mods" / "m1" / "files");
    test::writeFile(dir / "mods" / "m1" / "manifest.json", std::string(R"({"gameplay": {"text_speed": "instant"}})"));
    test::writeFile(dir / "mods" / "m1" / "files" / "F0001.BIN", std::string(100, 'x'));

    Engine& engine = Engine::instance();
    {
        PlayerRun run(engine);
        std::vector<std::string> args = {"zevrik_sdl", (dir / "scene.cue").string(), "--widescreen", "16:9",
                                         "--texture-dump", (dir / "dumps").string(), "--mods",
                                         (dir / "mods").string(), "--text-speed", "fast", "--memcard1",
                                         (dir / "one.mcd").string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // The same steps as a real start: parse the arguments, take the defaults, apply the
        // command line, and turn the widescreen text into aspectW and aspectH before bootAndWire.
        ASSERT_TRUE(parseCommandLine(static_cast<int>(argv.size()), argv.data(), run.options));
        run.loaded = defaultSettings();
        run.run = applyCommandLine(run.loaded, run.options, "");
        ASSERT_TRUE(parseAspect(run.run.widescreen, run.aspectW, run.aspectH));
        run.scale = 2;
        ASSERT_EQ(run.bootAndWire(), 0);

        EXPECT_EQ(engine.state, EngineState::Running);
        EXPECT_EQ(engine.discId, "SLUS-09427");
        // 16:9 on a 4:3 screen gives the factor (4 * 9) / (3 * 16) = 36 / 48 = 3/4.
        ASSERT_TRUE(engine.widescreen);  // 4 x 9 : 3 x 16
        EXPECT_EQ(engine.widescreen->num, 3);
        EXPECT_EQ(engine.widescreen->den, 4);
        EXPECT_EQ(engine.gpu.widescreen, engine.widescreen.get());
        EXPECT_EQ(engine.gpu.scale, 2u);
        // At scale 2, both VRAM dimensions double, so the scaled VRAM holds 4 * 1024 * 512
        // halfwords.
        EXPECT_EQ(engine.gpu.scaledVram.size(), 4u * 1024 * 512);
        EXPECT_EQ(engine.gpu.textureHook, &run.textureHook);
        EXPECT_EQ(run.textureHook.dumpFolder, (dir / "dumps").string());
        // The command line's speed beats the mod's; its patch comes first.
        ASSERT_EQ(engine.patches.size(), 2u);
        EXPECT_EQ(engine.patches[0].name, "text_speed=fast");
        EXPECT_EQ(engine.sectorSourceOverride, &run.fileRedirect);
        // Only --memcard1 was given, so only slot 0 is wired.
        EXPECT_EQ(engine.memoryCards[0], &run.cards[0]);
        EXPECT_EQ(engine.memoryCards[1], nullptr);
        for (int i = 0; i < 3; ++i) engine.runFrame();
        EXPECT_EQ(engine.frameCounter, 3u);

        // shutDown returns 0 and must remove every hook the run owned from the Engine.
        EXPECT_EQ(run.shutDown(), 0);
        EXPECT_EQ(engine.state, EngineState::Stopped);
        EXPECT_EQ(engine.gpu.textureHook, nullptr);
        EXPECT_EQ(engine.sectorSourceOverride, nullptr);
        EXPECT_EQ(engine.memoryCards[0], nullptr);
    }
    // The Engine is process-wide, so the widescreen, scale and patches are reset for any later
    // test in the same process.
    engine.setWidescreen(1, 1);
    engine.gpu.setScale(1);
    engine.setPatches({});
}

}  // namespace
}  // namespace zevrik
