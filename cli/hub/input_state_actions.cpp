// The members of the core's InputState that only the command-line program
// has: pressing and releasing actions, and the glyph texts of their controls.

#include <array>
#include <string_view>

#include "cli/hub/input_profile.h"
#include "core/engine/input_state.h"

namespace zevrik {
namespace {

// One action's fallback glyphs, used when no profile is attached; actionGlyph picks the column
// from deviceFamily.
struct BuiltInGlyphs {
    std::string_view keyboardMouse;
    std::string_view playStation;  // empty from action 16 on
    std::string_view gamepad;
};

// By action number.
constexpr std::array<BuiltInGlyphs, kHostActionCount> kBuiltInGlyphs = {{
    {"W", "Left Stick", "Left Stick"},
    {"S", "Left Stick", "Left Stick"},
    {"A", "Left Stick", "Left Stick"},
    {"D", "Left Stick", "Left Stick"},
    {"Space / LMB", "\u2715 Cross", "A Button"},
    {"Esc / RMB", "\u25CB Circle", "B Button"},
    {"L-Shift", "Hold \u25CB Circle", "Hold B"},
    {"Tab", "\u25B3 Triangle / Options", "Y / Menu"},
    {"M", "\u25A1 Square / Touchpad", "X / View"},
    {"Q", "L1 / Right Stick Left", "LB / Right Stick Left"},
    {"E", "R1 / Right Stick Right", "RB / Right Stick Right"},
    {"Hold Tab", "Hold R2", "Hold RT"},
    {"R", "R1", "RB"},
    {"Wheel Up", "L2", "LT"},
    {"F5", "L3 + R3", "LS + RS"},
    {"F9", "L3 + L1", "LS + LB"},
    {"[1] Attack", "", ""},
    {"[2] Kalidor", "", ""},
    {"[3] Fusion", "", ""},
    {"[4] Contact", "", ""},
    {"[5] Item", "", ""},
    {"[6] Strategy", "", ""},
}};

// Labels for one gamepad code, one column per family; the code is looked up, then the profile's
// controller chooses the column.
struct GamepadLabels {
    std::string_view code;
    std::string_view playStation;
    std::string_view nintendo;
    std::string_view other;
};

// Lists only face, shoulder, trigger and menu codes, so D-pad and stick-click codes are shown as
// their raw codes.
constexpr std::array<GamepadLabels, 10> kGamepadLabels = {{
    {"South", "Cross", "B", "A"},
    {"East", "Circle", "A", "B"},
    {"West", "Square", "Y", "X"},
    {"North", "Triangle", "X", "Y"},
    {"LB", "L1", "L", "LB"},
    {"RB", "R1", "R", "RB"},
    {"LT", "L2", "ZL", "LT"},
    {"RT", "R2", "ZR", "RT"},
    {"Back", "Select", "-", "View"},
    {"Start", "Start", "+", "Menu"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMouseLabels = {{
    {"MouseLeft", "LMB"},
    {"MouseRight", "RMB"},
    {"MouseMiddle", "MMB"},
    {"WheelUp", "Wheel Up"},
    {"WheelDown", "Wheel Down"},
}};

// Returns a view into either a table or binding.code, so the result must not outlive the binding.
// Keyboard codes and unlisted codes come back unchanged; "South", for example, reads "Cross", "B"
// or "A" depending on the family.
std::string_view controlText(const InputBinding& binding, ControllerFamily family) {
    if (binding.device == BindingDevice::Mouse) {
        for (const auto& [code, label] : kMouseLabels) {
            if (code == binding.code) return label;
        }
    } else if (binding.device == BindingDevice::Gamepad) {
        for (const GamepadLabels& labels : kGamepadLabels) {
            if (labels.code != binding.code) continue;
            if (family == ControllerFamily::PlayStation) return labels.playStation;
            if (family == ControllerFamily::Nintendo) return labels.nintendo;
            return labels.other;
        }
    }
    return binding.code;
}

bool isAction(int32_t action) { return action >= 0 && action < kHostActionCount; }

}  // namespace

// Always succeeds: clears every action, detaches any profile and falls back to keyboard-and-mouse
// glyphs.
bool InputState::initialize() {
    actions.assign(kHostActionCount, false);
    deviceFamily = ControllerFamily::KeyboardMouse;
    attachedProfile.reset();
    initialized = true;
    return true;
}

// Out-of-range numbers are ignored, as is any call made before initialize has sized actions.
void InputState::press(int32_t action) {
    if (isAction(action) && static_cast<size_t>(action) < actions.size()) actions[static_cast<size_t>(action)] = true;
}

void InputState::release(int32_t action) {
    if (isAction(action) && static_cast<size_t>(action) < actions.size()) actions[static_cast<size_t>(action)] = false;
}

void InputState::update(float /*frameSeconds*/) {
    // Actions are held until released; nothing decays with time.
}

// An attached profile overrides the built-in table. Its controls are joined with " / " in list
// order, so Space then MouseLeft gives "Space / LMB"; a missing or empty list reads "Unbound".
std::string InputState::actionGlyph(int32_t action) const {
    if (attachedProfile) {
        const auto found = attachedProfile->bindings.find(action);
        if (found == attachedProfile->bindings.end() || found->second.empty()) return "Unbound";
        std::string text;
        for (size_t i = 0; i < found->second.size(); ++i) {
            if (i > 0) text += " / ";
            text += controlText(found->second[i], attachedProfile->controller);
        }
        return text;
    }
    // Without a profile, every family except keyboard-and-mouse and the one with its own column
    // shares the gamepad column; that own column is empty from action 16 on, which gives an empty
    // text.
    if (!isAction(action)) return "";
    const BuiltInGlyphs& glyphs = kBuiltInGlyphs[static_cast<size_t>(action)];
    if (deviceFamily == ControllerFamily::KeyboardMouse) return std::string(glyphs.keyboardMouse);
    if (deviceFamily == ControllerFamily::PlayStation) return std::string(glyphs.playStation);
    return std::string(glyphs.gamepad);
}

}  // namespace zevrik
