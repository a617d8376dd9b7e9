// The main loop in-process, without a window: SDL events pushed into the
// queue, virtual gamepads, and the scene disc on the Engine.
#include <gtest/gtest.h>

#include "player_loop_fixture.h"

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

}  // namespace
}  // namespace zevrik
