// The main loop in-process, without a window: SDL events pushed into the
// queue, virtual gamepads, and the scene disc on the Engine. The card
// notices are read back from a hidden window's title.
#include <gtest/gtest.h>

#include "player_loop_fixture.h"
#include "support/replace_cases.h"

namespace zevrik {
namespace {

class PlayerLoopTest : public test::PlayerLoopFixture {
protected:
    void windowEvent(SDL_EventType type) {
        SDL_Event e{};
        e.type = type;
        ASSERT_TRUE(SDL_PushEvent(&e));
    }
};

TEST_F(PlayerLoopTest, HotKeysThroughEvents) {
    for (int i = 0; i < 12; ++i) key(SDL_SCANCODE_F7, i > 0);  // held: key repeat cycles on
    player->pollEvents();
    EXPECT_EQ(player->slot, 2);
    key(SDL_SCANCODE_F6);
    key(SDL_SCANCODE_F6, true);
    key(SDL_SCANCODE_F6, true);
    player->pollEvents();
    EXPECT_EQ(player->slot, 9);
    EXPECT_FALSE(player->quit);

    // Focus loss pauses only with pause_on_focus_loss.
    player->run.pause_on_focus_loss = false;
    windowEvent(SDL_EVENT_WINDOW_FOCUS_LOST);
    player->pollEvents();
    EXPECT_FALSE(player->paused);
    player->run.pause_on_focus_loss = true;
    windowEvent(SDL_EVENT_WINDOW_FOCUS_LOST);
    player->pollEvents();
    EXPECT_TRUE(player->paused);
    const uint64_t frames = Engine::instance().frameCounter;
    EXPECT_TRUE(player->iterate());  // paused: no frame runs
    EXPECT_EQ(Engine::instance().frameCounter, frames);
    windowEvent(SDL_EVENT_WINDOW_FOCUS_GAINED);
    player->pollEvents();
    EXPECT_FALSE(player->paused);

    key(SDL_SCANCODE_ESCAPE, true);  // also on repeat
    player->pollEvents();
    EXPECT_TRUE(player->quit);

    player->quit = false;
    windowEvent(SDL_EVENT_QUIT);
    player->pollEvents();
    EXPECT_TRUE(player->quit);
}

TEST_F(PlayerLoopTest, GamepadsAndFastForward) {
    ASSERT_TRUE(bootScene());
    const SDL_JoystickID a = attachPad();
    const SDL_JoystickID b = attachPad();
    ASSERT_TRUE(a && b) << SDL_GetError();
    SDL_UpdateJoysticks();
    player->pollEvents();
    ASSERT_EQ(player->gamepads.size(), 2u);

    // Cross on the second pad reaches the Engine's pad word.
    SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(b), SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_UpdateJoysticks();
    ASSERT_TRUE(player->iterate());
    EXPECT_EQ(Engine::instance().livePadBits, 0x4000);
    EXPECT_EQ(player->nonBlackPictures, 1u);

    // Fast-forward (right-stick click) at factor 4: one picture per 4 frames,
    // samples taken (and counted) but not queued.
    player->fastForwardFactor = 4;
    SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(a), SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
    SDL_UpdateJoysticks();
    const uint64_t samplesBefore = player->audioSampleValues;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(player->iterate());
    EXPECT_EQ(player->nonBlackPictures, 3u);
    EXPECT_EQ(player->audioSampleValues - samplesBefore, 8u * 1470u);
    EXPECT_EQ(player->fastForwardFrames, 8u);

    // Unplugging the first pad ends fast-forward; the second still plays.
    ASSERT_TRUE(SDL_DetachVirtualJoystick(a));
    attached.erase(attached.begin());
    SDL_UpdateJoysticks();
    ASSERT_TRUE(player->iterate());
    EXPECT_EQ(player->gamepads.size(), 1u);
    EXPECT_EQ(player->fastForwardFrames, 8u);
    EXPECT_EQ(player->nonBlackPictures, 4u);
    EXPECT_EQ(Engine::instance().livePadBits, 0x4000);
    Engine::instance().shutdown();
}

// Frame interpolation in the loop: after a state is loaded the captured
// frames are dropped, so the next in-between picture waits for two captures
// of the loaded machine instead of pairing a frame from before the load with
// one after it.
TEST_F(PlayerLoopTest, LoadedStateDropsCapturedFrames) {
    if (!test::makeSceneDisc(dir.path(), "PSX.EXE", "interp_quad")) GTEST_SKIP() << "no guest programs";
    Engine& engine = Engine::instance();
    engine.init(EngineConfig{});
    ASSERT_TRUE(engine.bootDisc((dir / "scene.cue").string()));
    player->interpRate = player->presentRate = 120;
    engine.gpu.commandLog = &player->packetLog;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(player->iterate());
    };

    frames(8);
    EXPECT_GT(player->synthesizedPictures, 0u);
    std::vector<uint8_t> earlier;
    engine.saveState(earlier);
    frames(3);
    std::vector<uint8_t> later;
    engine.saveState(later);
    std::string error;
    uint64_t framesBefore = engine.frameCounter;
    ASSERT_TRUE(engine.loadState(earlier, &error)) << error;
    player->stateLoaded(framesBefore);
    frames(2);

    // Forward to the later state: its first frame is only 3 frames (12
    // pixels) on from the last capture, close enough to pair if kept.
    framesBefore = engine.frameCounter;
    ASSERT_TRUE(engine.loadState(later, &error)) << error;
    player->stateLoaded(framesBefore);
    const uint64_t before = player->synthesizedPictures;
    frames(1);
    EXPECT_EQ(player->interpolator.framesCaptured, 1u);
    EXPECT_EQ(player->synthesizedPictures, before);
    // The game drew that first frame before the state was saved: it is shown
    // but has no packets to pair, so the pair of it and the next is not
    // interpolated either.
    EXPECT_TRUE(player->interpolator.newest.packets.empty());
    frames(1);
    EXPECT_EQ(player->interpolator.framesCaptured, 2u);
    EXPECT_FALSE(player->interpolator.pairable);
    EXPECT_EQ(player->synthesizedPictures, before);
    frames(1);
    EXPECT_TRUE(player->interpolator.pairable);
    EXPECT_EQ(player->synthesizedPictures, before + 1);
    engine.gpu.commandLog = nullptr;
}

class PlayerCardNoticeTest : public test::PlayerLoopFixture {
protected:
    PlayerCardNoticeTest() : PlayerLoopFixture(true) {}
    void TearDown() override {
        Engine::instance().memoryCards[1] = nullptr;
        PlayerLoopFixture::TearDown();
    }
};

// A card file that cannot be saved is told once, with the reason, although
// the Engine tries again at every frame end; another reason is told again.
TEST_F(PlayerCardNoticeTest, ACardThatCannotBeSavedIsToldOncePerReason) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(bootScene());
    Engine& engine = Engine::instance();
    MemoryCard& card = player->cards[1];
    const fs::path path = dir / "card2.mcd";
    std::string error;
    ASSERT_TRUE(card.open(path.string(), &error)) << error;
    engine.memoryCards[1] = &card;
    const auto frames = [&](int n) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < n; ++i) EXPECT_TRUE(player->iterate());
        return testing::internal::GetCapturedStderr();
    };

    test::place_files::makeReadOnly(path);
    card.image[0] = 'X';
    card.dirty = 1;
    std::string err = frames(30);
    EXPECT_EQ(test::countOf(err, "[memcard] "), 1u) << err;
    EXPECT_TRUE(test::contains(err, "[memcard] memory card 2 could not be saved: read-only\n")) << err;
    EXPECT_EQ(std::string(SDL_GetWindowTitle(player->window)), "Zevrik - memory card 2 could not be saved: read-only");

    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(path);
    fs::create_directory(path);
    err = frames(30);
    EXPECT_EQ(test::countOf(err, "[memcard] "), 1u) << err;
    EXPECT_TRUE(test::contains(err, "[memcard] memory card 2 could not be saved: not a regular file\n")) << err;

    fs::remove(path);
    err = frames(30);
    EXPECT_EQ(err, "");
    EXPECT_EQ(card.dirty, 0);
}

}  // namespace
}  // namespace zevrik
