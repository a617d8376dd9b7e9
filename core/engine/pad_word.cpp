/*
 * Builds the port-1 pad word by ORing three sources: the scripted presses active this frame, the
 * front end's live bits, and the pad button of each table-bound host action currently set.
 */
#include "core/engine/pad_word.h"

namespace zevrik {

uint16_t composePadWord(std::span<const ScriptedPress> presses, uint64_t frameCounter, uint16_t livePadBits,
                        const InputState* inputState) {
    uint16_t word = activeScriptedButtons(presses, frameCounter) | livePadBits;
    if (inputState) {
        for (const PadActionBinding& binding : padActionTable) {
            if (inputState->test(binding.action)) word |= binding.button;
        }
    }
    return word;
}

}  // namespace zevrik
