/*
 * Gives the single process-wide InputState, and reads an action bit only when the action number
 * indexes the vector.
 */
#include "core/engine/input_state.h"

namespace zevrik {

InputState& InputState::instance() {
    static InputState state;
    return state;
}

bool InputState::test(int32_t action) const {
    return action >= 0 && static_cast<size_t>(action) < actions.size() && actions[static_cast<size_t>(action)];
}

}  // namespace zevrik
