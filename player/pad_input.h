#pragma once
// The emulated pad in port 1, driven by the host keyboard and every open SDL
// gamepad: binding names resolved once into SDL scancodes, buttons and axes,
// and the pad word built from them once per frame.

#include <SDL3/SDL.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "player/player_settings.h"

namespace zevrik {

struct KeyBinding {
    int32_t scancode = 0;
    uint16_t mask = 0;
};

struct GamepadBinding {
    int32_t button = -1;  // SDL_GamepadButton, -1: none
    int32_t axis = -1;    // SDL_GamepadAxis, -1: none
    uint16_t mask = 0;
};

// An axis counts as pressed strictly beyond half travel.
inline constexpr int kAxisThreshold = 16384;

// Left-stick directions as d-pad bits.
uint16_t stickToDpad(int x, int y);

// Resolve through SDL's key and gamepad names; each unknown name is dropped
// with one "[settings] ..." line (no newline) added to `warnings`.
std::vector<KeyBinding> resolveKeyBindings(const BindingMap& map, std::vector<std::string>& warnings);
std::vector<GamepadBinding> resolveGamepadBindings(const BindingMap& map, std::vector<std::string>& warnings);

// The pad word of the keyboard state (as SDL_GetKeyboardState gives it) and
// the open gamepads.
uint16_t buildPadWord(const bool* keys, int keyCount, std::span<const KeyBinding> keyBindings,
                      std::span<SDL_Gamepad* const> gamepads, std::span<const GamepadBinding> padBindings);

// Tab or any gamepad's right-stick click.
bool fastForwardHeld(const bool* keys, int keyCount, std::span<SDL_Gamepad* const> gamepads);

// Gamepad hot-plug: opens a gamepad that SDL reports added (once per device,
// as SDL may report one device twice) and closes one reported removed.
void addGamepad(std::vector<SDL_Gamepad*>& open, SDL_JoystickID id);
void removeGamepad(std::vector<SDL_Gamepad*>& open, SDL_JoystickID id);

// Whether some gamepad binding uses the button.
bool gamepadButtonBound(std::span<const GamepadBinding> padBindings, int32_t button);

}  // namespace zevrik
