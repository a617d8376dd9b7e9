#pragma once
// A gameplay patch: a small edit of guest RAM that the Engine makes each time
// the game itself writes a chosen RAM word, once some expected bytes are found
// in RAM (so that a patch made for one version of the game leaves another
// version alone).

#include <cstdint>
#include <string>
#include <vector>

namespace zevrik {

// One run of bytes that must be in RAM before a patch writes.
struct PatchBytes {
    uint32_t address = 0;        // guest address; compared at RAM offset address & 0x1FFFFF
    std::vector<uint8_t> bytes;
};

struct GameplayPatch {
    std::string name;                // for log lines and the save-state patch hash
    uint32_t watchAddress = 0;       // the patch runs when the RAM word holding it is written
    uint8_t watchNonZero = 0;        // run only while the watched word is not zero after the write
    std::vector<PatchBytes> expected;  // all must equal RAM; empty means no check
    uint32_t writeAddress = 0;       // where the write starts (RAM offset writeAddress & 0x1FFFFF)
    std::vector<uint8_t> writeBytes; // never empty in an accepted patch
};

}  // namespace zevrik
