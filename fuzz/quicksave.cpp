// QuickSave restore: the machine booted from a tiny executable takes the
// fuzzed snapshot (its RAM and VRAM zero runs compacted: fuzz_support.h). A
// snapshot that is refused leaves the machine exactly as it was; one that is
// taken runs a frame (within the work budget).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cli/selftest/save_manager.h"
#include "core/engine/engine.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxSnapshotBytes = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> before;
    zevrik::Engine& engine = zevrik::fuzz::bootTinyMachine(before);

    const std::vector<uint8_t> snapshot = zevrik::fuzz::expandZeroRuns(data, size, kMaxSnapshotBytes);
    if (zevrik::SaveManager::RestoreQuickSave(engine, snapshot.data(), snapshot.size())) {
        zevrik::fuzz::runFramesWithinBudget(engine, 1);
        return 0;
    }
    std::vector<uint8_t> after;
    engine.saveState(after);
    if (after != before) std::abort();
    return 0;
}
