#pragma once
// The player's main loop in-process: a PlayerRun on the process-wide Engine
// with the default bindings and pacing that never waits, SDL events pushed
// into the queue, virtual gamepads, and a scene disc booted on the Engine.
// With a window (hidden, on SDL's offscreen video driver) the title notices
// can be read back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/player_run.h"
#include "player/xinput_hold.h"
#include "player_fixture.h"

namespace zevrik::test {

class PlayerLoopFixture : public ::testing::Test {
protected:
    explicit PlayerLoopFixture(bool withWindow = false) : withWindow_(withWindow) {}

    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        // A hidden window never has focus; gamepads still count.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (withWindow_) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        holdXInputLoaded();
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | (withWindow_ ? SDL_INIT_VIDEO : 0))) << SDL_GetError();
        player = std::make_unique<PlayerRun>(Engine::instance());
        if (withWindow_) {
            player->window = SDL_CreateWindow("Zevrik", 320, 240, SDL_WINDOW_HIDDEN);
            ASSERT_NE(player->window, nullptr) << SDL_GetError();
        }
        player->run = defaultSettings();
        std::vector<std::string> warnings;
        player->keyBindings = resolveKeyBindings(player->run.keyboard, warnings);
        player->padBindings = resolveGamepadBindings(player->run.gamepad, warnings);
        player->pacer = Pacer([] { return SDL_GetTicksNS(); }, [](uint64_t) {}, true);
    }
    void TearDown() override {
        for (SDL_Gamepad* pad : player->gamepads) SDL_CloseGamepad(pad);
        player->gamepads.clear();
        if (player->window) SDL_DestroyWindow(player->window);
        player.reset();
        Engine::instance().shutdown();
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }

    void key(SDL_Scancode code, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.scancode = code;
        e.key.repeat = repeat;
        e.key.mod = mod;
        e.key.down = true;
        ASSERT_TRUE(SDL_PushEvent(&e));
    }
    SDL_JoystickID attachPad() {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        if (id) attached.push_back(id);
        return id;
    }
    // Boots <dir>/disc/scene.cue holding the guest program `program`.
    bool bootScene(const std::string& program = "player_scene") {
        if (!makeSceneDisc(dir / "disc", "PSX.EXE", program)) return false;
        Engine& engine = Engine::instance();
        engine.init(EngineConfig{});
        return engine.bootDisc((dir / "disc" / "scene.cue").string());
    }

    TempDir dir;
    std::unique_ptr<PlayerRun> player;
    std::vector<SDL_JoystickID> attached;

private:
    bool withWindow_;
};

}  // namespace zevrik::test
