/*
 * Checks, builds, reads and writes the input profiles kept in the settings' "input" object. Sets
 * of accepted control codes and a table of built-in controls per action back both
 * isValidBindingCode and defaultInputProfile. readInputProfiles passes each "profiles" element to
 * readProfile, which adds every rejected entry to one shared counter and fills the actions it did
 * not read from its family's defaults. writeInputProfiles writes the same keys and texts that
 * readProfile accepts.
 */
#include "cli/hub/input_profile.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/engine/input_state.h"

namespace zevrik {
namespace {

using CodeSet = std::set<std::string, std::less<>>;

// The comparator std::less<> is transparent, so isValidBindingCode can look up a std::string_view
// without building a std::string. The set is built once, on the first call, and holds A–Z, 0–9, F1
// to F12 and the named keys below. Lookups are case-sensitive, so "a" or "space" is not found.
const CodeSet& keyboardCodes() {
    static const CodeSet codes = [] {
        CodeSet set;
        for (char c = 'A'; c <= 'Z'; ++c) set.insert(std::string(1, c));
        for (char c = '0'; c <= '9'; ++c) set.insert(std::string(1, c));
        for (int f = 1; f <= 12; ++f) set.insert(std::string("F").append(std::to_string(f)));
        for (const char* name : {"Space", "Tab", "Esc", "Enter", "Backspace", "LShift", "RShift", "LCtrl", "RCtrl",
                                 "LAlt", "RAlt", "Up", "Down", "Left", "Right", "Backquote", "Minus", "Equals",
                                 "Comma", "Period", "Slash", "Home", "End", "PageUp", "PageDown", "Insert", "Delete"}) {
            set.insert(name);
        }
        return set;
    }();
    return codes;
}

// Besides the three codes the built-in profile uses, MouseMiddle and WheelDown are accepted when
// read from the file.
const CodeSet& mouseCodes() {
    static const CodeSet codes = {"MouseLeft", "MouseRight", "MouseMiddle", "WheelUp", "WheelDown"};
    return codes;
}

// Gamepad codes name button positions rather than printed labels; controlText turns some of them
// into a family's label when glyphs are shown.
const CodeSet& gamepadCodes() {
    static const CodeSet codes = {"South", "East",  "West", "North", "LB",     "RB",       "LT",       "RT",
                                  "L3",    "R3",    "Start", "Back", "DPadUp", "DPadDown", "DPadLeft", "DPadRight"};
    return codes;
}

// One action's built-in controls: the first list goes to the keyboard-and-mouse family, the second
// to every other family.
struct DefaultControls {
    std::vector<InputBinding> keyboardMouse;
    std::vector<InputBinding> gamepad;
};

InputBinding key(const char* code) { return {BindingDevice::Keyboard, code}; }
InputBinding mouse(const char* code) { return {BindingDevice::Mouse, code}; }
InputBinding pad(const char* code) { return {BindingDevice::Gamepad, code}; }

// The controls of the built-in profiles, by action number.
const std::array<DefaultControls, kHostActionCount>& defaultControls() {
    // Row i is action number i, so rows must keep the order of hostActionNames, and the order
    // inside a list is the glyph order (action 4 shows "Space / Enter / LMB"). Rows 14 to 21 have
    // no gamepad control, so gamepad profiles get empty lists there, which read as unbound.
    static const std::array<DefaultControls, kHostActionCount> table = {{
        {{key("W"), key("Up")}, {pad("DPadUp")}},
        {{key("S"), key("Down")}, {pad("DPadDown")}},
        {{key("A"), key("Left")}, {pad("DPadLeft")}},
        {{key("D"), key("Right")}, {pad("DPadRight")}},
        {{key("Space"), key("Enter"), mouse("MouseLeft")}, {pad("South")}},
        {{key("Esc"), mouse("MouseRight")}, {pad("East")}},
        {{key("LShift")}, {pad("West")}},
        {{key("Tab")}, {pad("North")}},
        {{key("M")}, {pad("Back")}},
        {{key("Q")}, {pad("LB")}},
        {{key("E")}, {pad("RB")}},
        {{key("LCtrl")}, {pad("RT")}},
        {{key("R")}, {pad("R3")}},
        {{mouse("WheelUp"), key("B")}, {pad("LT")}},
        {{key("F5")}, {}},
        {{key("F9")}, {}},
        {{key("1")}, {}},
        {{key("2")}, {}},
        {{key("3")}, {}},
        {{key("4")}, {}},
        {{key("5")}, {}},
        {{key("6")}, {}},
    }};
    return table;
}

// The index equals the ControllerFamily number, from 0 keyboard_mouse to 4 generic;
// controllerFamilyText and parseControllerFamily both depend on this order.
constexpr std::array<std::string_view, 5> kFamilyTexts = {"keyboard_mouse", "xbox", "playstation", "nintendo",
                                                          "generic"};

// Narrows to float first, then limits the result. A NaN fails the >= test and gives low. For
// example, a deadzone of 1.2 becomes 0.9 and one of -0.3 becomes 0.0.
float limited(double value, float low, float high) {
    const auto narrowed = static_cast<float>(value);
    if (!(narrowed >= low)) return low;
    return narrowed > high ? high : narrowed;
}

// Reads one element of "profiles"; nothing when it is no object.
std::optional<InputProfile> readProfile(const JsonValue& e, uint64_t& count) {
    // count is shared across the whole read; each rejected entry adds one, and readInputProfiles
    // returns the total.
    if (e.kind != JsonKind::Object) {
        ++count;
        return std::nullopt;
    }
    InputProfile profile;
    profile.name = jsonStringOr(e, "name", profile.name);
    // A missing name keeps "Default", while an explicit empty name becomes "Profile".
    if (profile.name.empty()) profile.name = "Profile";
    // Only a string "controller" is checked. Unknown text is counted, and the profile stays on the
    // keyboard-and-mouse family, which then also picks the defaults filled in below.
    if (const JsonValue* controller = e.find("controller"); controller && controller->kind == JsonKind::String) {
        if (auto family = parseControllerFamily(controller->text)) {
            profile.controller = *family;
        } else {
            ++count;
        }
    }
    profile.stickDeadzone = limited(jsonNumberOr(e, "stick_deadzone", profile.stickDeadzone), 0.0f, kMaxStickDeadzone);
    profile.mouseSensitivity = limited(jsonNumberOr(e, "mouse_sensitivity", profile.mouseSensitivity),
                                       kMinMouseSensitivity, kMaxMouseSensitivity);
    profile.invertCameraY = e.getBool("invert_camera_y", profile.invertCameraY);
    profile.toggleDash = e.getBool("toggle_dash", profile.toggleDash);
    profile.enableTurboHold = e.getBool("enable_turbo_hold", profile.enableTurboHold);
    // Limited in double before truncation, so 3.7 becomes 3 and 9 becomes 4.
    const double turbo = std::clamp(jsonNumberOr(e, "turbo_speed", profile.turboSpeed), double{kMinTurboSpeed},
                                    double{kMaxTurboSpeed});
    profile.turboSpeed = static_cast<int32_t>(turbo);

    if (const JsonValue* bindings = e.find("bindings"); bindings && bindings->kind == JsonKind::Object) {
        for (const auto& [name, value] : bindings->members) {
            // Names are matched exactly against hostActionNames. An unknown name or a non-array
            // value counts one, and that action is left for the defaults.
            const std::optional<int32_t> action = hostActionNumber(name);
            if (!action) {
                ++count;
                continue;
            }
            if (value.kind != JsonKind::Array) {
                ++count;
                continue;
            }
            std::vector<InputBinding> list;
            for (const JsonValue& item : value.items) {
                // An item is kept only with a known device text and a code valid for that device;
                // {"device":"mouse","code":"Space"} is rejected because Space is a keyboard code.
                // A repeat of an already kept control is dropped without being counted.
                const JsonValue* device = item.find("device");
                const JsonValue* code = item.find("code");
                std::optional<BindingDevice> parsed;
                if (device && device->kind == JsonKind::String) parsed = parseBindingDevice(device->text);
                if (!parsed || !code || code->kind != JsonKind::String || !isValidBindingCode(*parsed, code->text)) {
                    ++count;
                    continue;
                }
                InputBinding binding{*parsed, code->text};
                if (std::find(list.begin(), list.end(), binding) == list.end()) list.push_back(std::move(binding));
            }
            // An array of nothing but rejected controls counts as no entry at
            // all, so the defaults fill it below; an empty array is kept.
            if (list.empty() && !value.items.empty()) continue;
            profile.bindings[*action] = std::move(list);
        }
    }

    // try_emplace leaves every action read from the file untouched, empty lists included, and adds
    // only the missing ones, so a file naming two actions still yields all 22.
    const InputProfile defaults = defaultInputProfile(profile.controller);
    for (const auto& [action, list] : defaults.bindings) profile.bindings.try_emplace(action, list);
    return profile;
}

}  // namespace

std::string_view bindingDeviceText(BindingDevice device) {
    switch (device) {
        case BindingDevice::Mouse: return "mouse";
        case BindingDevice::Gamepad: return "gamepad";
        default: return "keyboard";
    }
}

std::optional<BindingDevice> parseBindingDevice(std::string_view text) {
    if (text == "keyboard") return BindingDevice::Keyboard;
    if (text == "mouse") return BindingDevice::Mouse;
    if (text == "gamepad") return BindingDevice::Gamepad;
    return std::nullopt;
}

// Index 0 and any number outside the table both give entry 0, so every value has a text.
std::string_view controllerFamilyText(ControllerFamily family) {
    const auto index = static_cast<int32_t>(family);
    return index >= 1 && index < static_cast<int32_t>(kFamilyTexts.size()) ? kFamilyTexts[static_cast<size_t>(index)]
                                                                             : kFamilyTexts[0];
}

// Returns the enum whose number is the matching index; the match is exact, so text in a different
// case is rejected.
std::optional<ControllerFamily> parseControllerFamily(std::string_view text) {
    for (size_t i = 0; i < kFamilyTexts.size(); ++i) {
        if (kFamilyTexts[i] == text) return static_cast<ControllerFamily>(i);
    }
    return std::nullopt;
}

// The final return is reached only for a BindingDevice number outside the three named ones.
bool isValidBindingCode(BindingDevice device, std::string_view code) {
    switch (device) {
        case BindingDevice::Keyboard: return keyboardCodes().count(code) != 0;
        case BindingDevice::Mouse: return mouseCodes().count(code) != 0;
        case BindingDevice::Gamepad: return gamepadCodes().count(code) != 0;
    }
    return false;
}

// Linear search; the index in hostActionNames is the action number used as the key of
// InputProfile::bindings.
std::optional<int32_t> hostActionNumber(std::string_view name) {
    for (size_t i = 0; i < hostActionNames.size(); ++i) {
        if (hostActionNames[i] == name) return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

InputProfile defaultInputProfile(ControllerFamily family) {
    InputProfile profile;
    // The default branch also rewrites family, so an unnamed number never survives into
    // profile.controller.
    switch (family) {
        case ControllerFamily::KeyboardMouse: profile.name = "Keyboard & Mouse"; break;
        case ControllerFamily::PlayStation: profile.name = "PlayStation Controller"; break;
        case ControllerFamily::Nintendo: profile.name = "Nintendo Controller"; break;
        case ControllerFamily::Generic: profile.name = "Generic Gamepad"; break;
        default:
            profile.name = "Xbox Controller";
            family = ControllerFamily::Xbox;
            break;
    }
    profile.controller = family;
    const bool keyboard = family == ControllerFamily::KeyboardMouse;
    // Every action from 0 to 21 gets an entry, possibly empty, so readProfile's fill and
    // actionGlyph always see a complete map.
    for (int32_t action = 0; action < kHostActionCount; ++action) {
        const DefaultControls& controls = defaultControls()[static_cast<size_t>(action)];
        profile.bindings[action] = keyboard ? controls.keyboardMouse : controls.gamepad;
    }
    return profile;
}

void defaultInputProfiles(InputProfileList& list) {
    list.profiles = {defaultInputProfile(ControllerFamily::KeyboardMouse), defaultInputProfile(ControllerFamily::Xbox),
                     defaultInputProfile(ControllerFamily::PlayStation)};
    list.active = 0;
}

uint64_t readInputProfiles(InputProfileList& list, const JsonValue& input) {
    uint64_t count = 0;
    // Profiles are collected in a separate list and moved into `list` only at the end, so `list`
    // is always replaced, with the three built-in profiles when nothing usable was read.
    InputProfileList read;
    std::set<std::string> names;
    if (const JsonValue* profiles = input.find("profiles"); profiles && profiles->kind == JsonKind::Array) {
        for (const JsonValue& element : profiles->items) {
            std::optional<InputProfile> profile = readProfile(element, count);
            if (!profile) continue;
            // Names must be unique: the first profile with a given name wins, and later ones are
            // counted and dropped. Several empty names all become "Profile", so only the first of
            // them survives.
            if (!names.insert(profile->name).second) {
                ++count;
                continue;
            }
            read.profiles.push_back(std::move(*profile));
        }
    }
    if (read.profiles.empty()) defaultInputProfiles(read);
    read.active = 0;
    // Matched after any defaults are filled in, so naming a built-in profile still selects it when
    // the file held no usable profiles. An unknown name counts one and leaves the first profile
    // active; an absent or empty name is not counted.
    const std::string active = jsonStringOr(input, "active_profile", "");
    if (!active.empty()) {
        const auto found = std::find_if(read.profiles.begin(), read.profiles.end(),
                                        [&](const InputProfile& p) { return p.name == active; });
        if (found != read.profiles.end()) {
            read.active = static_cast<uint64_t>(found - read.profiles.begin());
        } else {
            ++count;
        }
    }
    list = std::move(read);
    return count;
}

void writeInputProfiles(const InputProfileList& list, JsonValue& input) {
    input = JsonValue();
    // activeProfile uses vector::at, so an empty list or an out-of-range active index throws
    // std::out_of_range here, after input has already been reset.
    input.set("active_profile", JsonValue(std::string(list.activeProfile().name)));
    JsonValue& profiles = input.set("profiles", JsonValue());
    // The kind is set by hand so that a list with no profiles is still written as an array.
    profiles.kind = JsonKind::Array;
    for (const InputProfile& profile : list.profiles) {
        JsonValue object;
        object.set("name", JsonValue(std::string(profile.name)));
        object.set("controller", JsonValue(std::string(controllerFamilyText(profile.controller))));
        // The float is widened as stored, so 0.15f is passed as its exact value, which is slightly
        // above 0.15.
        object.set("stick_deadzone", JsonValue(static_cast<double>(profile.stickDeadzone)));
        object.set("mouse_sensitivity", JsonValue(static_cast<double>(profile.mouseSensitivity)));
        object.set("invert_camera_y", JsonValue(profile.invertCameraY));
        object.set("toggle_dash", JsonValue(profile.toggleDash));
        object.set("enable_turbo_hold", JsonValue(profile.enableTurboHold));
        object.set("turbo_speed", JsonValue(profile.turboSpeed));
        JsonValue& bindings = object.set("bindings", JsonValue());
        bindings.kind = JsonKind::Object;
        // Actions outside 0 to 21 are skipped because they have no name. An empty list is written
        // as an empty array, which readProfile keeps as unbound instead of refilling.
        for (const auto& [action, controls] : profile.bindings) {
            if (action < 0 || action >= kHostActionCount) continue;
            JsonValue& array = bindings.set(std::string(hostActionNames[static_cast<size_t>(action)]), JsonValue());
            array.kind = JsonKind::Array;
            for (const InputBinding& binding : controls) {
                JsonValue entry;
                entry.set("device", JsonValue(std::string(bindingDeviceText(binding.device))));
                entry.set("code", JsonValue(std::string(binding.code)));
                array.pushBack(std::move(entry));
            }
        }
        profiles.pushBack(std::move(object));
    }
}

}  // namespace zevrik
