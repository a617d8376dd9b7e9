// Input profiles: reading the "input" object with its rejection counts, the
// defaults that fill missing actions, and the JSON form round trip.

#include <gtest/gtest.h>

#include "cli/hub/input_profile.h"
#include "core/engine/input_state.h"

namespace zevrik {
namespace {

// A parse failure is reported with the message and the text, but an empty JsonValue is still
// returned so the rest of the test can run.
JsonValue parsed(const std::string& text) {
    std::string error;
    auto value = parseJson(text, &error);
    EXPECT_TRUE(value) << error << "\n" << text;
    return value ? *value : JsonValue();
}

std::vector<std::string> names(const InputProfileList& list) {
    std::vector<std::string> out;
    for (const InputProfile& p : list.profiles) out.push_back(p.name);
    return out;
}

// These are the names, in order, of the profiles that readInputProfiles falls back to when no
// valid profile is read.
const std::vector<std::string> kDefaultNames = {"Keyboard & Mouse", "Xbox Controller", "PlayStation Controller"};

// An empty or non-array "profiles" falls back to the defaults without counting. Each non-object
// entry counts once. An unknown active_profile counts once and leaves index 0. A repeated name
// counts once and is dropped, so "B" becomes index 1. Names fall back to "Profile" when empty and
// to "Default" when missing. A controller of the wrong case counts, but a number does not. In
// bindings, an unknown action and a non-array each count. The last case mixes valid codes, codes
// unknown to their device, bad or missing devices, a non-object and a repeated control; six of its
// entries are counted as rejected.
TEST(InputProfiles, ListsAndActiveProfileWithRejectionCounts) {
    struct Case {
        const char* input;
        std::vector<std::string> names;
        uint64_t active;
        uint64_t rejected;
    };
    const Case cases[] = {
        {R"({})", kDefaultNames, 0, 0},
        {R"({"active_profile": "PlayStation Controller"})", kDefaultNames, 2, 0},
        {R"({"profiles": []})", kDefaultNames, 0, 0},
        {R"({"profiles": 5})", kDefaultNames, 0, 0},
        {R"({"profiles": [3, "x"]})", kDefaultNames, 0, 2},
        {R"({"active_profile": "Nobody"})", kDefaultNames, 0, 1},
        {R"({"profiles": [{"name": "A"}, {"name": "B"}, {"name": "A"}], "active_profile": "B"})", {"A", "B"}, 1, 1},
        {R"({"profiles": [{"name": ""}, {}]})", {"Profile", "Default"}, 0, 0},
        {R"({"profiles": [{"name": "P", "controller": "XBOX"}]})", {"P"}, 0, 1},
        {R"({"profiles": [{"name": "P", "controller": 2}]})", {"P"}, 0, 0},
        {R"({"profiles": [{"name": "P", "bindings": {"Jump": [], "Confirm": 1}}]})", {"P"}, 0, 2},
        {R"({"profiles": [{"name": "P", "bindings": {"Confirm": [{"device": "keyboard", "code": "space"}]}}]})",
         {"P"}, 0, 1},
        {R"({"profiles": [{"name": "P", "bindings": {"Confirm": [{"device": "keyboard", "code": "F12"},
            {"device": "keyboard", "code": "0"}, {"device": "keyboard", "code": "F13"},
            {"device": "keyboard", "code": "Num0"}, {"device": "gamepad", "code": "Start"},
            {"device": "gamepad", "code": "Select"}, {"device": "joystick", "code": "A"}, {"code": "A"}, 7,
            {"device": "keyboard", "code": "F12"}]}}]})",
         {"P"}, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        InputProfileList list;
        // A placeholder profile is put in first, so the test shows that reading replaces the list
        // rather than adding to it.
        list.profiles = {InputProfile{}};  // replaced by whatever is read
        EXPECT_EQ(readInputProfiles(list, parsed(c.input)), c.rejected);
        EXPECT_EQ(names(list), c.names);
        EXPECT_EQ(list.active, c.active);
    }
}

// The first profile gets every binding from the generic family defaults, and the second from the
// keyboard-and-mouse defaults, since it names no controller.
TEST(InputProfiles, BindingsAreFilledFromTheFamilyDefaults) {
    InputProfileList list;
    readInputProfiles(list, parsed(R"({"profiles": [
        {"name": "Pad", "controller": "generic"},
        {"name": "Keys", "bindings": {"Confirm": [], "Cancel": [{"device": "keyboard", "code": "space"}],
                                      "Map": [{"device": "mouse", "code": "WheelDown"},
                                              {"device": "mouse", "code": "WheelDown"}]}}]})"));
    ASSERT_EQ(list.profiles.size(), 2u);

    const InputProfile& pad = list.profiles[0];
    EXPECT_EQ(pad.controller, ControllerFamily::Generic);
    // Twenty-two actions: fourteen with a gamepad control and eight (QuickSave through
    // BattleStrategy) deliberately left empty.
    EXPECT_EQ(pad.bindings.size(), 22u);
    EXPECT_EQ(pad.bindings.at(kActionConfirm), (std::vector<InputBinding>{{BindingDevice::Gamepad, "South"}}));
    for (int32_t action = kActionQuickSave; action <= kActionBattleStrategy; ++action) {
        EXPECT_TRUE(pad.bindings.at(action).empty()) << action;
    }

    const InputProfile& keys = list.profiles[1];
    EXPECT_EQ(keys.bindings.size(), 22u);
    // An empty array keeps the action without control; an array of nothing
    // valid gets the defaults back; a repeated control is kept once.
    EXPECT_TRUE(keys.bindings.at(kActionConfirm).empty());
    EXPECT_EQ(keys.bindings.at(kActionCancel), (std::vector<InputBinding>{{BindingDevice::Keyboard, "Esc"},
                                                                          {BindingDevice::Mouse, "MouseRight"}}));
    EXPECT_EQ(keys.bindings.at(kActionMap), (std::vector<InputBinding>{{BindingDevice::Mouse, "WheelDown"}}));
}

// Out-of-range and wrong-type tuning values are clamped or ignored without counting. turbo_speed
// is limited to 2–4 and truncated (3.9 gives 3), and a string keeps the default 3. stick_deadzone
// is limited to 0–0.9, and mouse_sensitivity to 0.1–10.
TEST(InputProfiles, TuningValuesAreLimited) {
    struct Case {
        const char* member;
        float deadzone;
        float sensitivity;
        int32_t turbo;
    };
    const Case cases[] = {
        {R"("turbo_speed": 1)", 0.15f, 1.0f, 2},
        {R"("turbo_speed": 10)", 0.15f, 1.0f, 4},
        {R"("turbo_speed": 3.9)", 0.15f, 1.0f, 3},
        {R"("turbo_speed": "4")", 0.15f, 1.0f, 3},
        {R"("stick_deadzone": -1)", 0.0f, 1.0f, 3},
        {R"("stick_deadzone": 2)", 0.9f, 1.0f, 3},
        {R"("mouse_sensitivity": 0)", 0.15f, 0.1f, 3},
        {R"("mouse_sensitivity": 99)", 0.15f, 10.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        InputProfileList list;
        EXPECT_EQ(readInputProfiles(list, parsed(std::string(R"({"profiles": [{"name": "P", )") + c.member + "}]}")),
                  0u);
        const InputProfile& p = list.profiles.at(0);
        EXPECT_EQ(p.stickDeadzone, c.deadzone);
        EXPECT_EQ(p.mouseSensitivity, c.sensitivity);
        EXPECT_EQ(p.turboSpeed, c.turbo);
    }
    // The limit is stored as a float and written back with its float digits.
    InputProfileList list;
    readInputProfiles(list, parsed(R"({"profiles": [{"name": "P", "stick_deadzone": 2}]})"));
    JsonValue written;
    writeInputProfiles(list, written);
    // 0.9f is not exactly 0.9, so the writer prints the float's own value, 0.899999976.
    EXPECT_NE(written.dump().find("\"stick_deadzone\":0.899999976"), std::string::npos) << written.dump();
}

// The custom profile mixes a reordered Confirm pair with an explicitly empty Menu, which must
// survive as empty rather than be refilled from the defaults.
TEST(InputProfiles, WhatIsWrittenReadsBackTheSame) {
    InputProfileList list;
    defaultInputProfiles(list);
    list.profiles.push_back(defaultInputProfile(ControllerFamily::Nintendo));
    list.profiles.push_back(defaultInputProfile(ControllerFamily::Generic));
    InputProfile custom;
    custom.name = "Left hand";
    custom.controller = ControllerFamily::KeyboardMouse;
    custom.stickDeadzone = 0.3f;
    custom.mouseSensitivity = 2.5f;
    custom.invertCameraY = true;
    custom.toggleDash = false;
    custom.enableTurboHold = false;
    custom.turboSpeed = 4;
    custom.bindings[kActionConfirm] = {{BindingDevice::Mouse, "MouseMiddle"}, {BindingDevice::Keyboard, "Space"}};
    custom.bindings[kActionMenu] = {};
    list.profiles.push_back(custom);
    // Index 4 is the second added default profile, so active_profile is written as its name,
    // "Generic Gamepad".
    list.active = 4;

    JsonValue written;
    writeInputProfiles(list, written);
    EXPECT_EQ(jsonStringOr(written, "active_profile", ""), "Generic Gamepad");
    EXPECT_EQ(written.find("profiles")->items.at(3).find("controller")->text, "nintendo");
    EXPECT_EQ(written.find("profiles")->items.at(4).find("controller")->text, "generic");

    InputProfileList back;
    EXPECT_EQ(readInputProfiles(back, parsed(written.dump(2))), 0u);
    // The custom profile gains the defaults of the actions it did not list;
    // everything else comes back unchanged.
    InputProfile filled = defaultInputProfile(ControllerFamily::KeyboardMouse);
    // The custom bindings are laid over the keyboard-and-mouse defaults, the same family the
    // profile names, to build the expected value.
    for (auto& [action, controls] : custom.bindings) filled.bindings[action] = controls;
    filled.name = custom.name;
    filled.stickDeadzone = custom.stickDeadzone;
    filled.mouseSensitivity = custom.mouseSensitivity;
    filled.invertCameraY = true;
    filled.toggleDash = false;
    filled.enableTurboHold = false;
    filled.turboSpeed = 4;
    list.profiles.back() = filled;
    EXPECT_EQ(back, list);

    // A second round changes nothing at all.
    JsonValue again;
    // After one pass the filled profile is complete, so writing it and reading it back again must
    // be an exact fixed point.
    writeInputProfiles(back, again);
    InputProfileList third;
    readInputProfiles(third, again);
    EXPECT_EQ(third, back);
}

TEST(InputProfiles, ValidCodeSets) {
    size_t keyboard = 0;
    // Only single upper-case letters and digits are valid one-character keyboard codes, so
    // lower-case letters and punctuation are not.
    for (int c = 0; c < 256; ++c) keyboard += isValidBindingCode(BindingDevice::Keyboard, std::string(1, char(c)));
    EXPECT_EQ(keyboard, 36u);  // A-Z and 0-9
    EXPECT_TRUE(isValidBindingCode(BindingDevice::Keyboard, "Backquote"));
    EXPECT_FALSE(isValidBindingCode(BindingDevice::Keyboard, "MouseLeft"));
    EXPECT_TRUE(isValidBindingCode(BindingDevice::Mouse, "MouseMiddle"));
    EXPECT_FALSE(isValidBindingCode(BindingDevice::Gamepad, "A"));
    // A device value outside the enumeration is never valid.
    EXPECT_FALSE(isValidBindingCode(static_cast<BindingDevice>(7), "A"));
}

}  // namespace
}  // namespace zevrik
