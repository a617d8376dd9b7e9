// Input scripts (--input-script of both programs) and the single-press token
// (--press): what is read only ever holds one button per press.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<zevrik::ScriptedPress> presses;
    size_t line = 0;
    std::istringstream in(text);
    zevrik::parseInputScript(in, presses, line);
    zevrik::ScriptedPress press;
    if (zevrik::parseScriptToken(text, press)) presses.push_back(press);
    for (const zevrik::ScriptedPress& p : presses) {
        if (p.buttons == 0 || (p.buttons & (p.buttons - 1)) != 0) std::abort();
        zevrik::activeScriptedButtons(presses, p.startFrame);
        zevrik::activeScriptedButtons(presses, p.startFrame + p.holdFrames);
    }
    return 0;
}
