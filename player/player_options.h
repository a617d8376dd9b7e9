#pragma once
// The player's command line: one disc image and options, read into a
// PlayerOptions record that start-up merges over settings.json.

#include <cstdint>
#include <string>

namespace zevrik {

struct PlayerOptions {
    std::string discPath;
    std::string screenshot;
    std::string inputScript;
    std::string dumpDir;
    std::string textureDump;
    std::string mods;
    std::string textSpeed;
    std::string widescreen;
    std::string memcard1;
    std::string memcard2;
    uint64_t frames = 0;  // 0: no limit
    uint64_t dumpFrom = 0;
    uint64_t dumpTo = 0;
    int32_t interp = 0;
    uint32_t resolutionScale = 1;  // 0: "auto"
    std::string renderer;          // empty: not given
    bool recomp = false;
    uint32_t recompQuantum = 1;
    std::string settings;
    std::string windowMode;
    int32_t windowScale = 0;  // 0: not given
    int32_t volume = -1;      // -1: not given
    bool mute = false;
    bool interpGiven = false;
    bool resolutionScaleGiven = false;
    bool saveSettings = false;
    std::string recordInput;
    bool stats = false;
    bool unthrottled = false;
    bool hidden = false;
};

// The highest --interp rate: eight pictures per emulated frame.
inline constexpr int32_t kMaxInterpRate = 480;

// Resets `options` to the defaults, then reads argv[1..argc-1]. False when the
// command line is not acceptable; the caller then prints playerUsageText().
bool parseCommandLine(int argc, char** argv, PlayerOptions& options);

// "off" (4:3) or "W:H" with W and H from 1 to 64 and at least as wide as 4:3.
// On false `w` and `h` keep their values.
bool parseAspect(const std::string& text, int& w, int& h);

// The usage text, 36 lines each ending with a line feed.
const char* playerUsageText();

}  // namespace zevrik
