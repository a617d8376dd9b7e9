// Host actions of the command-line program: pressing and releasing, and the
// glyph texts of every action per device family and per attached profile.

#include <gtest/gtest.h>

#include <memory>

#include "cli/hub/input_profile.h"
#include "core/engine/input_state.h"

namespace zevrik {
namespace {

// Before initialize() the action list is empty, so press() sets nothing and test() is false.
// actionGlyph already answers at that point, from the built-in table.
TEST(InputActions, PressAndReleaseHoldUntilReleased) {
    InputState state;  // a fresh object: no action bits yet
    state.press(kActionConfirm);
    EXPECT_FALSE(state.test(kActionConfirm));
    EXPECT_EQ(state.actionGlyph(kActionConfirm), "Space / LMB");

    state.press(kActionTurbo);
    // initialize() sizes the list to 22 actions and clears it, so the Turbo press made before it
    // is lost.
    EXPECT_TRUE(state.initialize());
    EXPECT_EQ(state.actions.size(), 22u);
    EXPECT_FALSE(state.test(kActionTurbo));

    state.press(kActionConfirm);
    // A pressed action stays set across any number of updates, even a 10-second one. Only a
    // release followed by an update clears it.
    state.update(0.016f);
    state.update(10.0f);
    EXPECT_TRUE(state.test(kActionConfirm));
    state.release(kActionConfirm);
    state.update(0.016f);
    EXPECT_FALSE(state.test(kActionConfirm));

    // Indices outside 0–21 are ignored, and no bit anywhere gets set by them.
    for (int32_t bad : {22, 30, -1}) {
        state.press(bad);
        EXPECT_FALSE(state.test(bad));
    }
    EXPECT_EQ(std::count(state.actions.begin(), state.actions.end(), true), 0);

    // initialize() also restores the keyboard-and-mouse family and drops the attached profile, so
    // it is a full reset.
    state.deviceFamily = ControllerFamily::PlayStation;
    state.attachedProfile = std::make_shared<InputProfile>();
    state.initialize();
    EXPECT_EQ(state.deviceFamily, ControllerFamily::KeyboardMouse);
    EXPECT_FALSE(state.attachedProfile);
}

// With no profile attached, glyphs come from a fixed table chosen by deviceFamily. PlayStation has
// its own column, and Xbox, Nintendo and generic share one. The six battle actions have no gamepad
// glyph.
TEST(InputActions, BuiltInGlyphsOfEveryActionPerFamily) {
    // Keyboard and mouse, PlayStation, and every other family (Xbox, Nintendo, generic).
    struct Row {
        const char* keyboard;
        const char* playStation;
        const char* gamepad;
    };
    const Row rows[] = {
        {"W", "Left Stick", "Left Stick"},
        {"S", "Left Stick", "Left Stick"},
        {"A", "Left Stick", "Left Stick"},
        {"D", "Left Stick", "Left Stick"},
        {"Space / LMB", "\xE2\x9C\x95 Cross", "A Button"},
        {"Esc / RMB", "\xE2\x97\x8B Circle", "B Button"},
        {"L-Shift", "Hold \xE2\x97\x8B Circle", "Hold B"},
        {"Tab", "\xE2\x96\xB3 Triangle / Options", "Y / Menu"},
        {"M", "\xE2\x96\xA1 Square / Touchpad", "X / View"},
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
        {"", "", ""},  // no action 22
    };
    InputState state;
    state.initialize();
    for (int32_t action = -1; action <= 22; ++action) {
        // -1 and 22 both use the last, empty row, so out-of-range actions give "" for every
        // family.
        const Row& row = action < 0 ? rows[22] : rows[action];
        SCOPED_TRACE(action);
        state.deviceFamily = ControllerFamily::KeyboardMouse;
        EXPECT_EQ(state.actionGlyph(action), row.keyboard);
        state.deviceFamily = ControllerFamily::PlayStation;
        EXPECT_EQ(state.actionGlyph(action), row.playStation);
        for (ControllerFamily other : {ControllerFamily::Xbox, ControllerFamily::Nintendo, ControllerFamily::Generic}) {
            state.deviceFamily = other;
            EXPECT_EQ(state.actionGlyph(action), row.gamepad);
        }
    }
    EXPECT_EQ(state.actionGlyph(99), "");
}

// With a profile attached, the glyph is the profile's bound controls joined by " / ". Keyboard
// codes appear as written ("LShift", not the built-in "L-Shift"), and mouse codes get short
// labels. Gamepad codes are renamed by the profile's family, for example South becomes "Cross" on
// PlayStation and RT becomes "ZR" on Nintendo; the generic family shows them unchanged. An action
// with nothing bound, including 99, gives "Unbound" rather than "".
TEST(InputActions, GlyphsOfAnAttachedProfile) {
    struct Case {
        ControllerFamily profile;
        int32_t action;
        const char* glyph;
    };
    const Case cases[] = {
        {ControllerFamily::KeyboardMouse, kActionConfirm, "Space / Enter / LMB"},
        {ControllerFamily::KeyboardMouse, kActionDialogueBacklog, "Wheel Up / B"},
        {ControllerFamily::KeyboardMouse, kActionDash, "LShift"},
        {ControllerFamily::KeyboardMouse, 99, "Unbound"},
        {ControllerFamily::PlayStation, kActionConfirm, "Cross"},
        {ControllerFamily::PlayStation, kActionMap, "Select"},
        {ControllerFamily::PlayStation, kActionQuickSave, "Unbound"},
        {ControllerFamily::PlayStation, kActionMoveUp, "DPadUp"},
        {ControllerFamily::Nintendo, kActionTurbo, "ZR"},
        {ControllerFamily::Nintendo, kActionCancel, "A"},
        {ControllerFamily::Nintendo, kActionMenu, "X"},
        {ControllerFamily::Nintendo, kActionMap, "-"},
        {ControllerFamily::Xbox, kActionConfirm, "A"},
        {ControllerFamily::Xbox, kActionMap, "View"},
        {ControllerFamily::Generic, kActionCameraRotateLeft, "LB"},
        {ControllerFamily::Generic, kActionAutoBattle, "R3"},
    };
    InputState state;
    state.initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(controllerFamilyText(c.profile)) + " " + std::to_string(c.action));
        state.attachedProfile = std::make_shared<InputProfile>(defaultInputProfile(c.profile));
        EXPECT_EQ(state.actionGlyph(c.action), c.glyph);
    }

    // The profile's own family picks the labels, whatever the object's family;
    // the middle mouse button, Start and unknown codes of each device.
    InputProfile mixed;
    // The state's family is PlayStation, but the profile's Nintendo family renames Start to "+".
    // Switching the profile to PlayStation gives "Start". L3 is shown unchanged, and the control
    // with an unknown device shows its code "South" without the "Cross" label.
    mixed.controller = ControllerFamily::Nintendo;
    mixed.bindings[kActionConfirm] = {{BindingDevice::Mouse, "MouseMiddle"},
                                      {BindingDevice::Mouse, "WheelDown"},
                                      {BindingDevice::Gamepad, "Start"},
                                      {BindingDevice::Gamepad, "L3"},
                                      {static_cast<BindingDevice>(9), "South"}};
    state.deviceFamily = ControllerFamily::PlayStation;
    state.attachedProfile = std::make_shared<InputProfile>(mixed);
    EXPECT_EQ(state.actionGlyph(kActionConfirm), "MMB / Wheel Down / + / L3 / South");
    mixed.controller = ControllerFamily::PlayStation;
    state.attachedProfile = std::make_shared<InputProfile>(mixed);
    EXPECT_EQ(state.actionGlyph(kActionConfirm), "MMB / Wheel Down / Start / L3 / South");
}

}  // namespace
}  // namespace zevrik
