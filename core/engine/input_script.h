#pragma once
// Input scripts: timed pad presses read from text.
//
// A script line is "<frame> <button> [<hold>]" (hold 5 by default); "#"
// starts a comment. A single press can also be written as one token,
// "<button>@<frame>[+<hold>]", where a front end reads single tokens.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "core/engine/pad_buttons.h"

namespace zevrik {

struct ScriptedPress {
    static constexpr uint64_t kDefaultHoldFrames = 5;

    uint16_t buttons = 0;  // the mask of one button
    uint64_t startFrame = 0;
    uint64_t holdFrames = kDefaultHoldFrames;

    // Held while the frame counter is in [startFrame, startFrame + holdFrames),
    // without the end ever wrapping around.
    bool activeAt(uint64_t frameCounter) const {
        return frameCounter >= startFrame && frameCounter - startFrame < holdFrames;
    }
};

// Reads one press in the token form. Numbers are plain decimal digits.
bool parseScriptToken(const std::string& token, ScriptedPress& out);

// Reads a whole script, appending to `presses`. On failure `line` is the
// 1-based number of the offending line and the presses read before it stay.
bool parseInputScript(std::istream& in, std::vector<ScriptedPress>& presses, size_t& line);

// A script file is at most this large; a larger one is no script.
inline constexpr uint64_t kMaxInputScriptBytes = 16u << 20;

// Reads the script file at `path` (UTF-8) with parseInputScript. A path that
// is no regular file (a folder, a device), cannot be read or is larger than
// kMaxInputScriptBytes is refused with `line` 0 and `error` (when given)
// saying which; a bad line leaves `error` empty.
bool readInputScriptFile(const std::string& path, std::vector<ScriptedPress>& presses, size_t& line,
                         std::string* error = nullptr);

// The OR of the buttons of the presses active at `frameCounter` (frames
// completed since the last reset).
uint16_t activeScriptedButtons(std::span<const ScriptedPress> presses, uint64_t frameCounter);

}  // namespace zevrik
