#pragma once
// A gameplay patch: a small edit of guest RAM that the Engine makes each time
// the game writes a chosen RAM word, once some expected bytes are found in
// RAM. The text-speed and file-mod code build them; the Engine applies them.

#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {

// One run of bytes that must equal RAM before a patch writes anything.
struct PatchBytes {
    uint32_t address = 0;        // guest address; compared at RAM offset address & 0x1FFFFF
    std::vector<uint8_t> bytes;
};

struct GameplayPatch {
    std::string name;            // shown in log lines, hashed into save states
    uint32_t watchAddress = 0;   // the RAM word holding it is watched
    uint8_t watchNonZero = 0;    // when set, runs only while the watched word is not zero
    std::vector<PatchBytes> expected;  // all must match; compared, never written
    uint32_t writeAddress = 0;   // guest address where the write starts
    std::vector<uint8_t> writeBytes;   // never empty
};

}  // namespace zevrik
