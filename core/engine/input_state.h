#pragma once
// Host input actions that a front end may hold for the machine, kept in one
// process-wide object. The Engine reads the action bits; only the
// command-line program sets them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zevrik {

// Input profiles belong to the command-line program (cli/hub/input_profile.h).
enum class ControllerFamily : int32_t;
struct InputProfile;

// Host action numbers, the indexes of `InputState::actions`.
inline constexpr int32_t kActionMoveUp = 0;
inline constexpr int32_t kActionMoveDown = 1;
inline constexpr int32_t kActionMoveLeft = 2;
inline constexpr int32_t kActionMoveRight = 3;
inline constexpr int32_t kActionConfirm = 4;
inline constexpr int32_t kActionCancel = 5;
inline constexpr int32_t kActionDash = 6;
inline constexpr int32_t kActionMenu = 7;
inline constexpr int32_t kActionMap = 8;
inline constexpr int32_t kActionCameraRotateLeft = 9;
inline constexpr int32_t kActionCameraRotateRight = 10;
inline constexpr int32_t kActionTurbo = 11;  // doubles the length of a frame
inline constexpr int32_t kActionAutoBattle = 12;
inline constexpr int32_t kActionDialogueBacklog = 13;
inline constexpr int32_t kActionQuickSave = 14;
inline constexpr int32_t kActionQuickLoad = 15;
inline constexpr int32_t kActionBattleAttack = 16;
inline constexpr int32_t kActionBattleKalidor = 17;
inline constexpr int32_t kActionBattleFusion = 18;
inline constexpr int32_t kActionBattleContact = 19;
inline constexpr int32_t kActionBattleItem = 20;
inline constexpr int32_t kActionBattleStrategy = 21;

inline constexpr std::array<std::string_view, 22> hostActionNames = {
    "MoveUp",       "MoveDown",          "MoveLeft",        "MoveRight",
    "Confirm",      "Cancel",            "Dash",            "Menu",
    "Map",          "CameraRotateLeft",  "CameraRotateRight", "Turbo",
    "AutoBattle",   "DialogueBacklog",   "QuickSave",       "QuickLoad",
    "BattleAttack", "BattleKalidor",     "BattleFusion",    "BattleContact",
    "BattleItem",   "BattleStrategy",
};

class InputState {
public:
    // The process-wide object, created on first use.
    static InputState& instance();

    // The action's bit; false for a negative number or one beyond `actions`.
    bool test(int32_t action) const;

    // Indexed by host action number; empty until a front end sizes it.
    std::vector<bool> actions;

    // The members below are defined by the command-line program alone
    // (cli/hub/input_state_actions.cpp); the player neither links nor calls them.

    // Sizes the action bits to the 22 host actions and clears them, goes back
    // to the keyboard-and-mouse glyphs and drops the attached profile.
    bool initialize();
    // Sets or clears one action's bit; numbers outside the actions are ignored.
    void press(int32_t action);
    void release(int32_t action);
    // Ends an input frame: actions stay pressed until released.
    void update(float frameSeconds);
    // The text naming the control of an action for the user ("Space / LMB",
    // "Hold RT"): from the attached profile when there is one, else from the
    // built-in table of the device family; empty for an action without text.
    std::string actionGlyph(int32_t action) const;

    ControllerFamily deviceFamily{};  // keyboard and mouse
    std::shared_ptr<InputProfile> attachedProfile;
    bool initialized = false;
};

}  // namespace zevrik
