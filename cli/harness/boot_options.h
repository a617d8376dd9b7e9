#pragma once
// The options of one headless boot-harness run, gathered from the whole
// command line.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/engine/input_script.h"

namespace zevrik {

// An empty string means that the output or input is not requested.
struct BootOptions {
    uint64_t maxFrames = 600;
    std::string dumpRam;
    std::string dumpVram;
    std::string dumpFrames;
    std::string dumpAudio;
    std::string dumpRamAtLoads;
    uint64_t every = 60;
    bool stopAtFirstLoad = false;
    std::vector<ScriptedPress> presses;
    std::vector<uint32_t> watchPcs;
    bool recomp = false;
    uint32_t recompQuantum = 1;
    bool eagerDevices = false;
    std::array<std::string, 2> memoryCardPaths;  // slot 1, slot 2
    std::string modsDir;
    uint64_t saveStateAt = 0;  // 0: no save
    std::string saveStateFile;
    std::string loadState;
    int32_t widescreenWidth = 4;
    int32_t widescreenHeight = 3;
};

// Fills `options` from the whole argument vector (index 0 is the program).
// Every argument, values included, is compared with the option names. A
// "--trace-out" value goes to `traceOutputPath` when it is given. On a bad
// value writes the message to `err` and returns false.
bool parseBootOptions(const std::vector<std::string>& args, BootOptions& options, std::string* traceOutputPath,
                      std::ostream& err);

// Number readers of the command line: leading digits only, no digits give 0,
// values too large for the type give its largest value.
uint64_t parseDecimalU64(const std::string& text);
uint32_t parseDecimalU32(const std::string& text);
// Hexadecimal with an optional "0x" prefix.
uint32_t parseHexU32(const std::string& text);
// "W:H" read as "%d:%d" would read it, with 1 <= W, H <= 64 and W:H at least
// 4:3 wide.
bool parseWidescreen(const std::string& text, int32_t& width, int32_t& height);

}  // namespace zevrik
