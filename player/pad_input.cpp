/*
 * Turns the resolved key and gamepad bindings into the emulated pad word each frame, and keeps the
 * list of open SDL gamepads in step with hot-plug events. The resolve functions turn binding names
 * into scancodes, buttons and axes once. buildPadWord then ORs together the mask of every binding
 * that is held, across the keyboard and all open gamepads, and adds the left stick read as a
 * d-pad. The caller owns the open-gamepad vector, which only addGamepad and removeGamepad change.
 */
#include "player/pad_input.h"

#include "core/engine/pad_buttons.h"
#include "player/settings_file.h"

namespace zevrik {

// Each axis past kAxisThreshold on either side sets one direction, so a diagonal sets two bits.
// The test is strict, so a value of exactly 16384 sets nothing. SDL's Y axis grows downward, so a
// positive y means down.
uint16_t stickToDpad(int x, int y) {
    uint16_t mask = 0;
    if (x < -kAxisThreshold) mask |= kPadLeft;
    if (y > kAxisThreshold) mask |= kPadDown;
    if (x > kAxisThreshold) mask |= kPadRight;
    if (y < -kAxisThreshold) mask |= kPadUp;
    return mask;
}

std::vector<KeyBinding> resolveKeyBindings(const BindingMap& map, std::vector<std::string>& warnings) {
    std::vector<KeyBinding> out;
    // A name SDL does not know is skipped rather than failing the whole map, so the result can be
    // shorter than the map.
    for (const NamedBinding& b : bindingNames(map)) {
        const SDL_Scancode code = SDL_GetScancodeFromName(b.name.c_str());
        if (code == SDL_SCANCODE_UNKNOWN) {
            warnings.push_back("[settings] input.keyboard: unknown key \"" + b.name + "\"");
            continue;
        }
        out.push_back({static_cast<int32_t>(code), b.mask});
    }
    return out;
}

std::vector<GamepadBinding> resolveGamepadBindings(const BindingMap& map, std::vector<std::string>& warnings) {
    std::vector<GamepadBinding> out;
    for (const NamedBinding& b : bindingNames(map)) {
        // A name is kept if it names either a button or an axis; both lookups are stored, and
        // buildPadWord tests whichever is valid.
        const int32_t button = SDL_GetGamepadButtonFromString(b.name.c_str());
        const int32_t axis = SDL_GetGamepadAxisFromString(b.name.c_str());
        if (button == SDL_GAMEPAD_BUTTON_INVALID && axis == SDL_GAMEPAD_AXIS_INVALID) {
            warnings.push_back("[settings] input.gamepad: unknown button \"" + b.name + "\"");
            continue;
        }
        out.push_back({button, axis, b.mask});
    }
    return out;
}

uint16_t buildPadWord(const bool* keys, int keyCount, std::span<const KeyBinding> keyBindings,
                      std::span<SDL_Gamepad* const> gamepads, std::span<const GamepadBinding> padBindings) {
    uint16_t word = 0;
    if (keys) {
        for (const KeyBinding& k : keyBindings) {
            // The bounds check keeps a bad scancode from reading outside the keys array, whose
            // length SDL reports as keyCount.
            if (k.scancode >= 0 && k.scancode < keyCount && keys[k.scancode]) word |= k.mask;
        }
    }
    for (SDL_Gamepad* pad : gamepads) {
        for (const GamepadBinding& b : padBindings) {
            if (b.button != SDL_GAMEPAD_BUTTON_INVALID &&
                SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b.button))) {
                word |= b.mask;
            }
            // Only the positive half of a bound axis counts, so a trigger or a stick pushed one
            // way presses the binding; negative travel never does.
            if (b.axis != SDL_GAMEPAD_AXIS_INVALID &&
                SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(b.axis)) > kAxisThreshold) {
                word |= b.mask;
            }
        }
    }
    // The left stick drives the d-pad whatever the bindings say, and its bits are ORed with any
    // bound d-pad input.
    for (SDL_Gamepad* pad : gamepads) {
        word |= stickToDpad(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX),
                            SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY));
    }
    return word;
}

bool fastForwardHeld(const bool* keys, int keyCount, std::span<SDL_Gamepad* const> gamepads) {
    if (keys && SDL_SCANCODE_TAB < keyCount && keys[SDL_SCANCODE_TAB]) return true;
    for (SDL_Gamepad* pad : gamepads) {
        if (SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK)) return true;
    }
    return false;
}

void addGamepad(std::vector<SDL_Gamepad*>& open, SDL_JoystickID id) {
    for (SDL_Gamepad* pad : open) {
        // An id that is already open is ignored, so the vector holds each gamepad once even when
        // SDL reports it twice.
        if (SDL_GetGamepadID(pad) == id) return;
    }
    // A failed open leaves the vector unchanged.
    if (SDL_Gamepad* pad = SDL_OpenGamepad(id)) open.push_back(pad);
}

void removeGamepad(std::vector<SDL_Gamepad*>& open, SDL_JoystickID id) {
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (SDL_GetGamepadID(*it) == id) {
            SDL_CloseGamepad(*it);
            // Returning right after erase keeps the now invalid iterator from being advanced.
            open.erase(it);
            return;
        }
    }
}

bool gamepadButtonBound(std::span<const GamepadBinding> padBindings, int32_t button) {
    for (const GamepadBinding& b : padBindings) {
        if (b.button == button) return true;
    }
    return false;
}

}  // namespace zevrik
