#pragma once
// The pad word of port 1 for one frame: scripted presses, the buttons the
// front end holds, and the host actions that press pad buttons.

#include <array>
#include <cstdint>
#include <span>

#include "core/engine/input_script.h"
#include "core/engine/input_state.h"
#include "core/engine/pad_buttons.h"

namespace zevrik {

struct PadActionBinding {
    int32_t action;
    uint16_t button;
};

// The host actions that press pad buttons.
inline constexpr std::array<PadActionBinding, 10> padActionTable = {{
    {kActionMoveUp, kPadUp},
    {kActionMoveRight, kPadRight},
    {kActionMoveDown, kPadDown},
    {kActionMoveLeft, kPadLeft},
    {kActionCameraRotateLeft, kPadL1},
    {kActionCameraRotateRight, kPadR1},
    {kActionMenu, kPadTriangle},
    {kActionCancel, kPadCircle},
    {kActionConfirm, kPadCross},
    {kActionMap, kPadSquare},
}};

// The OR of the presses active at `frameCounter`, `livePadBits` and the pad
// bits of the actions set in `inputState` (none when it is null).
uint16_t composePadWord(std::span<const ScriptedPress> presses, uint64_t frameCounter, uint16_t livePadBits,
                        const InputState* inputState);

}  // namespace zevrik
