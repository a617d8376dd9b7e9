#pragma once
// Input profiles of the hub: a named set of controls for the 22 host actions,
// made for one family of input devices, with a few tuning values. Stored in
// the "input" object of zevrik_config.json.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace zevrik {

enum class BindingDevice : int32_t { Keyboard = 0, Mouse = 1, Gamepad = 2 };

// The core's InputState declares this type too: it keeps the family of its glyphs.
enum class ControllerFamily : int32_t { KeyboardMouse = 0, Xbox = 1, PlayStation = 2, Nintendo = 3, Generic = 4 };

struct InputBinding {
    BindingDevice device = BindingDevice::Keyboard;
    std::string code;

    bool operator==(const InputBinding&) const = default;
};

inline constexpr int32_t kHostActionCount = 22;
inline constexpr int32_t kMinTurboSpeed = 2;
inline constexpr int32_t kMaxTurboSpeed = 4;
inline constexpr float kMaxStickDeadzone = 0.9f;
inline constexpr float kMinMouseSensitivity = 0.1f;
inline constexpr float kMaxMouseSensitivity = 10.0f;

struct InputProfile {
    std::string name = "Default";
    ControllerFamily controller = ControllerFamily::KeyboardMouse;
    float stickDeadzone = 0.15f;
    float mouseSensitivity = 1.0f;
    bool invertCameraY = false;
    bool toggleDash = true;
    bool enableTurboHold = true;
    int32_t turboSpeed = 3;
    // Action number -> its controls. A missing action and an action with an
    // empty list differ: reading fills the first from the family's defaults.
    std::map<int32_t, std::vector<InputBinding>> bindings;

    bool operator==(const InputProfile&) const = default;
};

// The profiles of the hub settings; never empty once filled, and the active
// index lies within the list.
struct InputProfileList {
    std::vector<InputProfile> profiles;
    uint64_t active = 0;

    InputProfile& activeProfile() { return profiles.at(active); }
    const InputProfile& activeProfile() const { return profiles.at(active); }

    bool operator==(const InputProfileList&) const = default;
};

// "keyboard", "mouse", "gamepad"; a number other than mouse or gamepad is "keyboard".
std::string_view bindingDeviceText(BindingDevice device);
std::optional<BindingDevice> parseBindingDevice(std::string_view text);
// "keyboard_mouse", "xbox", ...; a number outside 1 to 4 is "keyboard_mouse".
std::string_view controllerFamilyText(ControllerFamily family);
std::optional<ControllerFamily> parseControllerFamily(std::string_view text);
// Whether `code` names a control of the device (exact, case-sensitive).
bool isValidBindingCode(BindingDevice device, std::string_view code);
// The action number of a name of hostActionNames, or nothing.
std::optional<int32_t> hostActionNumber(std::string_view name);

// The built-in profile of a family ("Keyboard & Mouse", "Xbox Controller", ...).
InputProfile defaultInputProfile(ControllerFamily family);
// "Keyboard & Mouse", "Xbox Controller" and "PlayStation Controller"; the first active.
void defaultInputProfiles(InputProfileList& list);

// Replaces the list from the "input" object's "profiles" and "active_profile";
// returns the number of rejected entries.
uint64_t readInputProfiles(InputProfileList& list, const JsonValue& input);
// Makes `input` an object holding "active_profile" and "profiles".
void writeInputProfiles(const InputProfileList& list, JsonValue& input);

}  // namespace zevrik
