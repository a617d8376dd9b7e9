/*
 * Tests how host input becomes the emulated pad word. Settings name keys and gamepad buttons;
 * resolveKeyBindings and resolveGamepadBindings turn those names into bindings and add a warning
 * for each unknown name. buildPadWord then ORs the masks of every held key and every bound input
 * on every open gamepad. The main loop keeps the list of open gamepads with addGamepad and
 * removeGamepad as hotplug events arrive. fastForwardHeld reads the same keyboard state and
 * gamepads, but it never sets a pad bit.
 */
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>

#include "player/pad_input.h"
#include "player/settings_file.h"
#include "player/xinput_hold.h"

namespace zevrik {
namespace {

TEST(PadInput, StickToDpad) {
    // The cut-off is exclusive at half travel: ±16384 presses nothing and ±16385 presses. Negative
    // x gives 0x0080, so the full up-left corner adds 0x0010 for negative y, giving 0x0090.
    EXPECT_EQ(stickToDpad(-32768, -32768), 0x0090);
    EXPECT_EQ(stickToDpad(16384, 0), 0);
    EXPECT_EQ(stickToDpad(16385, 16385), 0x0060);
    EXPECT_EQ(stickToDpad(-16384, -16384), 0);
    EXPECT_EQ(stickToDpad(-16385, 0), 0x0080);
}

TEST(PadInput, KeyboardBindings) {
    std::vector<std::string> warnings;
    PlayerSettings s = defaultSettings();
    s.keyboard["cross"] = {"Nonsense Key", "X", "Space"};
    const std::vector<KeyBinding> keys = resolveKeyBindings(s.keyboard, warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{"[settings] input.keyboard: unknown key \"Nonsense Key\""});
    // The unknown key name is dropped with a warning, but the other bindings are still resolved.
    EXPECT_EQ(keys.size(), 16u);

    int count = 0;
    const bool* real = SDL_GetKeyboardState(&count);
    ASSERT_NE(real, nullptr);
    std::vector<uint8_t> storage(static_cast<size_t>(count), 0);
    // The state array is indexed by scancode, and its size comes from SDL's real keyboard state so
    // every scancode fits.
    bool* state = reinterpret_cast<bool*>(storage.data());
    auto press = [&](std::initializer_list<SDL_Scancode> codes) {
        std::fill(storage.begin(), storage.end(), 0);
        for (SDL_Scancode c : codes) state[c] = true;
        return buildPadWord(state, count, keys, {}, {});
    };
    EXPECT_EQ(press({SDL_SCANCODE_BACKSPACE}), 0x0001);
    EXPECT_EQ(press({SDL_SCANCODE_RSHIFT}), 0x0001);
    EXPECT_EQ(press({SDL_SCANCODE_Z, SDL_SCANCODE_X}), 0x6000);
    // Space alone gives 0x4000, which is the cross mask. With Z at 0x2000, that explains the
    // 0x6000 one line above.
    EXPECT_EQ(press({SDL_SCANCODE_SPACE}), 0x4000);
    EXPECT_EQ(press({SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_RETURN}), 0x0308);
    EXPECT_EQ(press({SDL_SCANCODE_F1}), 0);
    // This reads the state left by the F1 press, so no key is held. Tab then sets the fast-forward
    // key without changing the pad word.
    EXPECT_FALSE(fastForwardHeld(state, count, {}));
    press({SDL_SCANCODE_TAB});
    EXPECT_TRUE(fastForwardHeld(state, count, {}));

    warnings.clear();
    s.gamepad["cross"] = {"a", "nosuchbutton"};
    const std::vector<GamepadBinding> pads = resolveGamepadBindings(s.gamepad, warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{"[settings] input.gamepad: unknown button \"nosuchbutton\""});
    EXPECT_EQ(pads.size(), 14u);
    EXPECT_TRUE(gamepadButtonBound(pads, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_FALSE(gamepadButtonBound(pads, SDL_GAMEPAD_BUTTON_GUIDE));
    const auto trigger = std::find_if(pads.begin(), pads.end(), [](const GamepadBinding& b) {
        return b.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER;
    });
    ASSERT_NE(trigger, pads.end());
    // A trigger binds an axis rather than a button, so its button is -1.
    EXPECT_EQ(trigger->button, -1);
    EXPECT_EQ(trigger->mask, 0x0100);
}

// Two virtual gamepads attached, pressed, and one of them unplugged.
class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        holdXInputLoaded();
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        std::vector<std::string> warnings;
        bindings = resolveGamepadBindings(defaultSettings().gamepad, warnings);
    }
    void TearDown() override {
        for (SDL_Gamepad* pad : open) SDL_CloseGamepad(pad);
        // Only the ids that are still attached are detached here. The test erases each pad it
        // unplugs itself.
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }

    SDL_JoystickID attach() {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = "Zevrik test pad";
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        // An id of 0 means the attach failed, so it is not kept for TearDown.
        if (id != 0) attached.push_back(id);
        return id;
    }

    // Hands pending gamepad events to the same open/close rules as the main loop.
    void pumpHotplug() {
        // Virtual joystick changes only turn into gamepad events after this update and the pump.
        SDL_UpdateJoysticks();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_EVENT_GAMEPAD_ADDED) addGamepad(open, e.gdevice.which);
            if (e.type == SDL_EVENT_GAMEPAD_REMOVED) removeGamepad(open, e.gdevice.which);
        }
    }

    uint16_t word() {
        SDL_UpdateJoysticks();
        // With no keyboard state, only the open gamepads make up the word. The update first picks
        // up any virtual button or axis set since the last call.
        return buildPadWord(nullptr, 0, {}, open, bindings);
    }

    std::vector<GamepadBinding> bindings;
    std::vector<SDL_JoystickID> attached;
    std::vector<SDL_Gamepad*> open;
};

TEST_F(VirtualPads, TwoPadsWithHotplug) {
    const SDL_JoystickID first = attach();
    const SDL_JoystickID second = attach();
    ASSERT_NE(first, 0u) << SDL_GetError();
    ASSERT_NE(second, 0u) << SDL_GetError();
    pumpHotplug();
    ASSERT_EQ(open.size(), 2u);
    SDL_Joystick* j1 = SDL_GetJoystickFromID(first);
    SDL_Joystick* j2 = SDL_GetJoystickFromID(second);
    EXPECT_EQ(word(), 0);

    SDL_SetJoystickVirtualButton(j1, SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(word(), 0x4000);
    SDL_SetJoystickVirtualButton(j1, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_SetJoystickVirtualButton(j2, SDL_GAMEPAD_BUTTON_SOUTH, true);
    // Either pad's button gives the same bit, because all pads are ORed together.
    EXPECT_EQ(word(), 0x4000);

    // Triggers press only beyond half travel; the left stick is a d-pad.
    // (A virtual trigger's raw range -32768..32767 reads as 0..32767.)
    SDL_Gamepad* pad2 = open[1];
    bool sawHalf = false;
    for (int16_t raw = -2; raw <= 4; ++raw) {
        SDL_SetJoystickVirtualAxis(j2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, raw);
        const uint16_t w = word();
        const int16_t v = SDL_GetGamepadAxis(pad2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
        sawHalf = sawHalf || v == 16384;
        EXPECT_EQ(w, v > 16384 ? 0x4100 : 0x4000) << v;
    }
    EXPECT_TRUE(sawHalf);
    // The last raw value set in the loop (4) is above half travel, so the trigger is still
    // pressed.
    EXPECT_EQ(word(), 0x4100);
    SDL_SetJoystickVirtualAxis(j1, SDL_GAMEPAD_AXIS_LEFTX, -32768);
    SDL_SetJoystickVirtualAxis(j1, SDL_GAMEPAD_AXIS_LEFTY, -32768);
    EXPECT_EQ(word(), 0x4190);
    EXPECT_FALSE(fastForwardHeld(nullptr, 0, open));
    SDL_SetJoystickVirtualButton(j1, SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
    SDL_UpdateJoysticks();
    EXPECT_TRUE(fastForwardHeld(nullptr, 0, open));

    // Unplug the first pad: the second keeps working alone.
    ASSERT_TRUE(SDL_DetachVirtualJoystick(first));
    attached.erase(attached.begin());
    pumpHotplug();
    ASSERT_EQ(open.size(), 1u);
    // The first pad's stick and stick button no longer count. The remaining 0x4100 comes from the
    // second pad's cross and trigger.
    EXPECT_EQ(word(), 0x4100);
    SDL_SetJoystickVirtualButton(j2, SDL_GAMEPAD_BUTTON_SOUTH, false);
    EXPECT_EQ(word(), 0x0100);
}

}  // namespace
}  // namespace zevrik
