// State slots and input recording of the player, in-process: the scene discs
// on the Engine, hot keys pushed as SDL events, virtual gamepads, a hidden
// window on SDL's offscreen video driver for the title notices.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/engine/input_script.h"
#include "core/util/hash.h"
#include "core/util/png.h"
#include "player/picture.h"
#include "player/state_slots.h"
#include "player_loop_fixture.h"
#include "support/odd_files.h"
#include "support/replace_cases.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;
using test::quoted;

class PlayerStateTest : public test::PlayerLoopFixture {
protected:
    PlayerStateTest() : PlayerLoopFixture(true) {}

    // One hot key through the event queue; returns what went to stderr.
    std::string hotKey(SDL_Scancode code) {
        key(code);
        testing::internal::CaptureStderr();
        player->pollEvents();
        return testing::internal::GetCapturedStderr();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(player->iterate());
    }
    std::vector<uint8_t> state() {
        std::vector<uint8_t> image;
        Engine::instance().saveState(image);
        return image;
    }
    std::string title() const { return SDL_GetWindowTitle(player->window); }
    // A virtual gamepad, opened by the player's hot-plug handling.
    void plugPad() {
        padId = attachPad();
        ASSERT_NE(padId, 0u) << SDL_GetError();
        SDL_UpdateJoysticks();
        player->pollEvents();
        ASSERT_EQ(player->gamepads.size(), 1u);
    }
    void setButton(SDL_GamepadButton button, bool down) {
        SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(padId), button, down);
        SDL_UpdateJoysticks();
    }
    // Recordings are text files: on Windows their lines end with CR LF.
    static std::string fileText(const fs::path& path) {
        const std::vector<uint8_t> bytes = test::readFile(path);
        std::string text(bytes.begin(), bytes.end());
        std::erase(text, '\r');
        return text;
    }
    // The presses of a recording, comment lines left out.
    static std::string scriptLines(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        std::string body;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] != '#') body += line + "\n";
        }
        return body;
    }

    SDL_JoystickID padId = 0;
};

TEST(StateSlotPathTest, NamesTheDiscAndTheSlot) {
    EXPECT_EQ(stateSlotPath("/saves", "", 0), "/saves/unknown.state0");
    EXPECT_EQ(stateSlotPath("/saves/", "SLUS-09427", 3), "/saves/SLUS-09427.state3");
    EXPECT_EQ(stateSlotPath("", "SLUS-09427", 9), "SLUS-09427.state9");
}

TEST_F(PlayerStateTest, SaveLoadEmptyAndDamagedSlots) {
    ASSERT_TRUE(bootScene());
    Engine& engine = Engine::instance();
    player->saveFolder = (dir / "saves" / "deep").string();  // created by the first save
    const std::string path = (dir / "saves" / "deep" / "unknown.state0").string();
    frames(5);
    const std::vector<uint8_t> saved = state();

    EXPECT_EQ(hotKey(SDL_SCANCODE_F5), "[state] saved slot 0 (" + path + ")\n");
    EXPECT_EQ(title(), "Zevrik - saved slot 0 (" + path + ")");
    EXPECT_EQ(test::readFile(path), saved);
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    frames(5);
    EXPECT_EQ(hotKey(SDL_SCANCODE_F8), "[state] loaded slot 0 (frame 5)\n");
    EXPECT_EQ(title(), "Zevrik - loaded slot 0 (frame 5)");
    EXPECT_EQ(engine.frameCounter, 5u);
    EXPECT_EQ(state(), saved);
    frames(2);

    // A damaged slot: the notice carries the Engine's reason and the machine
    // runs on as it was.
    std::vector<uint8_t> damaged(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(saved.size() / 2));
    test::writeFile(path, damaged);
    const std::vector<uint8_t> before = state();
    std::string reason;
    ASSERT_FALSE(engine.loadState(damaged, &reason));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(hotKey(SDL_SCANCODE_F8), "[state] slot 0: " + reason + "\n");
    EXPECT_EQ(engine.frameCounter, 7u);
    EXPECT_EQ(state(), before);
    frames(1);
    EXPECT_EQ(engine.frameCounter, 8u);

    // F7 to an empty slot, then F6 from slot 0 wraps round to slot 9.
    EXPECT_EQ(hotKey(SDL_SCANCODE_F7), "[state] slot 1\n");
    EXPECT_EQ(hotKey(SDL_SCANCODE_F8), "[state] slot 1 is empty\n");
    EXPECT_EQ(title(), "Zevrik - slot 1 is empty");
    EXPECT_EQ(engine.frameCounter, 8u);
    // A slot file that is no regular file is refused with the reason, at once.
    int slot = 2;
    for (const test::OddFileCase& odd : test::oddFileCases()) {
        SCOPED_TRACE(odd.name);
        player->slot = slot;
        test::makeOddFile(stateSlotPath(player->saveFolder, "", slot), odd.kind);
        EXPECT_EQ(hotKey(SDL_SCANCODE_F8), "[state] slot " + std::to_string(slot) + ": not a regular file\n");
        EXPECT_EQ(engine.frameCounter, 8u);
        ++slot;
    }
    player->slot = 0;
    EXPECT_EQ(hotKey(SDL_SCANCODE_F6), "[state] slot 9\n");
    EXPECT_EQ(player->slot, 9);
}

TEST_F(PlayerStateTest, AFailedSaveLeavesNoTemporaryFileAndTheOldSlot) {
    ASSERT_TRUE(bootScene());
    frames(2);

    // A regular file where the save folder should be.
    test::writeFile(dir / "blocker", std::string("not a folder"));
    player->saveFolder = (dir / "blocker").string();
    const std::string blocked = (dir / "blocker" / "unknown.state0").string();
    EXPECT_EQ(hotKey(SDL_SCANCODE_F5),
              "[state] cannot write " + blocked + ": " + blocked + ".tmp: " + std::strerror(ENOTDIR) + "\n");
    EXPECT_EQ(fileText(dir / "blocker"), "not a folder");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocker", "disc"}));

    // A folder holds the slot's name: it is not replaced, and nothing is
    // written beside it.
    fs::create_directories(dir / "saves" / "unknown.state1" / "inside");
    player->saveFolder = (dir / "saves").string();
    player->slot = 1;
    const fs::path taken = dir / "saves" / "unknown.state1";
    EXPECT_EQ(hotKey(SDL_SCANCODE_F5), "[state] cannot write " + taken.string() + ": not a regular file\n");
    EXPECT_FALSE(fs::exists(taken.string() + ".tmp"));
    EXPECT_TRUE(fs::is_directory(taken / "inside"));

    // A link at the temporary name (here to a full disk) is not written
    // through: the old slot stays.
    player->slot = 0;
    const fs::path slot = dir / "saves" / "unknown.state0";
    test::writeFile(slot, std::string("old slot"));
    fs::create_symlink("/dev/full", dir / "saves" / "unknown.state0.tmp");
    EXPECT_EQ(hotKey(SDL_SCANCODE_F5), "[state] cannot write " + slot.string() + ": " + slot.string() +
                                           ".tmp: already exists and is not a regular file\n");
    EXPECT_EQ(fileText(slot), "old slot");
}

TEST_F(PlayerStateTest, SlotsAndRecordingsReplaceOnlyARegularFileWhereLinksLead) {
    ASSERT_TRUE(bootScene());
    frames(2);
    player->saveFolder = (dir / "saves").string();
    const fs::path slot = dir / "saves" / "unknown.state0";
    const fs::path recording = dir / "recordings" / "rec.txt";
    player->options.recordInput = recording.string();
    for (const test::ReplaceCase& c : test::kReplaceCases) {
        test::arrangePlace(slot, c.place);
        const std::string notice = hotKey(SDL_SCANCODE_F5);
        test::expectPlaceOutcome(slot, c, notice.starts_with("[state] saved slot 0"), notice);

        test::arrangePlace(recording, c.place);
        testing::internal::CaptureStderr();
        player->writeRecording(2);
        const std::string err = testing::internal::GetCapturedStderr();
        test::expectPlaceOutcome(recording, c, err.empty(), err);
    }
}

TEST_F(PlayerStateTest, RecordingStaysAValidScriptAcrossALoad) {
    ASSERT_TRUE(bootScene());
    plugPad();
    const fs::path recording = dir / "rec.txt";
    player->options.recordInput = recording.string();
    player->saveFolder = (dir / "saves").string();
    frames(5);
    hotKey(SDL_SCANCODE_F5);  // slot of frame 5
    frames(3);
    setButton(SDL_GAMEPAD_BUTTON_SOUTH, true);  // cross from frame 8
    frames(2);
    EXPECT_EQ(hotKey(SDL_SCANCODE_F8), "[state] loaded slot 0 (frame 5)\n");
    frames(1);  // cross still down in frame 5 of the restored run
    setButton(SDL_GAMEPAD_BUTTON_SOUTH, false);
    frames(2);
    player->writeRecording(Engine::instance().frameCounter);

    // The press that began after the saved frame ends at the load; the one
    // after it starts afresh. Every hold is what was played.
    const std::string text = fileText(recording);
    EXPECT_EQ(scriptLines(text), "5 cross 1\n8 cross 2\n");
    EXPECT_NE(text.find("\n# replay: zevrik --boot <cue> --input-script <this file> --max-frames 8\n"),
              std::string::npos)
        << text;
    std::istringstream in(text);
    std::vector<ScriptedPress> presses;
    size_t line = 0;
    EXPECT_TRUE(parseInputScript(in, presses, line)) << line;

    // A flush that cannot be written (a link to a full disk at the
    // temporary name is not written through) keeps the previous file.
    fs::create_symlink("/dev/full", dir / "rec.txt.tmp");
    testing::internal::CaptureStderr();
    player->writeRecording(20);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write " + recording.string() + ": " +
                                                          recording.string() +
                                                          ".tmp: already exists and is not a regular file\n");
    EXPECT_EQ(fileText(recording), text);
    fs::remove(dir / "rec.txt.tmp");

    // The loop flushes once the frame that completes 600 frames has run.
    Engine::instance().frameCounter = 599;
    frames(1);
    EXPECT_NE(fileText(recording).find("--max-frames 600\n"), std::string::npos);
}

// A run with scripted presses and gamepad presses is recorded; the harness
// replays the recording and draws the same picture in every frame.
TEST_F(PlayerStateTest, ARecordingReplaysFrameForFrameInTheHarness) {
    const fs::path harness = test::builtProgram("cli/zevrik");
    if (!fs::exists(harness)) GTEST_SKIP() << "no zevrik";
    ASSERT_TRUE(bootScene("player_pad"));
    Engine& engine = Engine::instance();
    plugPad();
    const fs::path recording = dir / "rec.txt";
    player->options.recordInput = recording.string();
    std::istringstream script("2 cross 3\n9 start 1\n12 triangle 4\n");
    size_t line = 0;
    ASSERT_TRUE(parseInputScript(script, engine.scriptedPresses, line));

    // Gamepad presses by frame: right over 4..7, cross over 3..5 (merging
    // with the scripted cross), circle in frame 9 beside the scripted start.
    struct Hold {
        SDL_GamepadButton button;
        uint64_t from;
        uint64_t to;
    };
    const Hold holds[] = {{SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 4, 8},
                          {SDL_GAMEPAD_BUTTON_SOUTH, 3, 6},
                          {SDL_GAMEPAD_BUTTON_EAST, 9, 10}};
    constexpr uint64_t kFrames = 20;
    std::vector<uint64_t> played;
    for (uint64_t f = 0; f < kFrames; ++f) {
        for (const Hold& h : holds) setButton(h.button, f >= h.from && f < h.to);
        ASSERT_TRUE(player->iterate());
        const Gpu& g = engine.gpu;
        std::vector<uint32_t> picture;
        vramToRgba(g.vram, g.displayX, g.displayY, 320, 240, false, picture, 1);
        played.push_back(fnv1a64(picture.data(), picture.size() * sizeof picture[0]));
    }
    player->writeRecording(engine.frameCounter);
    EXPECT_EQ(scriptLines(fileText(recording)),
              "2 cross 4\n4 right 4\n9 start 1\n9 circle 1\n12 triangle 4\n");

    // The harness's picture of frame n against the one the player showed.
    auto replay = [&](const std::string& scriptArgs, const fs::path& out) {
        fs::create_directories(out);
        std::string log;
        EXPECT_EQ(test::runHarness(dir.path(),
                                   "--boot " + quoted((dir / "disc" / "scene.cue").string()) + scriptArgs +
                                       " --max-frames " + std::to_string(kFrames) + " --every 1 --dump-frames " +
                                       quoted(out.string()),
                                   &log, true),
                  0)
            << log;
        std::vector<uint64_t> hashes;
        for (uint64_t f = 1; f <= kFrames; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06u.png", static_cast<unsigned>(f));
            std::string error;
            const auto png = readPngFile((out / name).string(), &error);
            if (!png) {
                ADD_FAILURE() << name << ": " << error;
                return hashes;
            }
            hashes.push_back(fnv1a64(png->pixels.data(), png->pixels.size()));
        }
        return hashes;
    };
    EXPECT_EQ(replay(" --input-script " + quoted(recording.string()), dir / "replay"), played);
    // Without the presses the pictures part ways: the replay did use them.
    EXPECT_NE(replay("", dir / "idle").back(), played.back());
}

// zevrik_sdl itself under the private X server: a scripted run with no keys
// touched records the script's presses; a recording that cannot be written
// is reported and the run goes on.
TEST(PlayerRecordingRunTest, ScriptedRunIsRecordedAndAFailedFlushIsReported) {
    if (!fs::exists(test::builtProgram("player/zevrik_sdl"))) GTEST_SKIP() << "no zevrik_sdl";
    if (!test::XServer::instance().up()) GTEST_SKIP() << "no Xvfb";
    test::TempDir dir;
    ASSERT_TRUE(test::makeSceneDisc(dir.path()));
    test::writeFile(dir / "in.txt", std::string("# two presses\n3 cross 4\n3 start\n12 up 30\n"));
    const std::string common = quoted((dir / "scene.cue").string()) + " --settings " +
                               quoted((dir / "settings.json").string()) + " --hidden --unthrottled --input-script " +
                               quoted((dir / "in.txt").string());

    auto r = test::runPlayer(dir.path(), common + " --frames 20 --record-input " + quoted((dir / "rec.txt").string()));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<uint8_t> bytes = test::readFile(dir / "rec.txt");
    std::string text(bytes.begin(), bytes.end());
    std::erase(text, '\r');  // a text file: CR LF on Windows
    EXPECT_EQ(text.substr(0, text.find(", ")), "# zevrik_sdl --record-input: disc (unrecognized)");
    EXPECT_NE(text.find(", memcard1 "), std::string::npos) << text;
    EXPECT_NE(text.find("\n# replay: zevrik --boot <cue> --input-script <this file> --max-frames 20\n"
                        "3 start 5\n3 cross 4\n12 up 8\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(dir / "rec.txt.tmp"));

    // The recording's folder is a regular file: every flush says so.
    test::writeFile(dir / "blocker", std::string("x"));
    const std::string blocked = (dir / "blocker" / "rec.txt").string();
    r = test::runPlayer(dir.path(), common + " --frames 2 --record-input " + quoted(blocked));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot write " + blocked + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[SDL] frames=2 "), std::string::npos) << r.out;
}

// zevrik_sdl records through a link to where the link leads, the link
// staying, and never replaces a pipe.
TEST(PlayerRecordingRunTest, ARecordingGoesThroughALinkAndNeverOverAPipe) {
    if (!fs::exists(test::builtProgram("player/zevrik_sdl"))) GTEST_SKIP() << "no zevrik_sdl";
    if (!test::XServer::instance().up()) GTEST_SKIP() << "no Xvfb";
    test::TempDir dir;
    ASSERT_TRUE(test::makeSceneDisc(dir.path()));
    const std::string common = quoted((dir / "scene.cue").string()) + " --settings " +
                               quoted((dir / "settings.json").string()) + " --hidden --unthrottled --frames 2";
    fs::create_directories(dir / "synced");
    fs::create_symlink(dir / "synced" / "rec.txt", dir / "linked.txt");
    auto r = test::runPlayer(dir.path(), common + " --record-input " + quoted((dir / "linked.txt").string()));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "linked.txt"));
    EXPECT_NE(test::readFile(dir / "synced" / "rec.txt").size(), 0u);
    EXPECT_FALSE(fs::exists(dir / "linked.txt.tmp"));

    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(test::runCommand("mkfifo " + quoted(pipe)), 0);
    r = test::runPlayer(dir.path(), common + " --record-input " + quoted(pipe));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot write " + pipe + ": not a regular file\n"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(pipe));
}

}  // namespace
}  // namespace zevrik
