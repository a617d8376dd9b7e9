// Save-state load: the machine booted from a tiny executable takes the fuzzed
// state (its long zero runs, RAM, VRAM and sound RAM among them, compacted:
// fuzz_support.h). A state that loads runs a frame and, when the frame kept
// within the work budget, saves again; a state that is refused leaves the
// machine exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxStateBytes = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> before;
    zevrik::Engine& engine = zevrik::fuzz::bootTinyMachine(before);

    const std::vector<uint8_t> state = zevrik::fuzz::expandZeroRuns(data, size, kMaxStateBytes);
    std::string error;
    std::vector<uint8_t> after;
    if (engine.loadState(state, &error)) {
        if (zevrik::fuzz::runFramesWithinBudget(engine, 1)) engine.saveState(after);
        return 0;
    }
    if (error.empty()) std::abort();
    engine.saveState(after);
    if (after != before) std::abort();
    return 0;
}
