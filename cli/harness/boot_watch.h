#pragma once
// The harness's guest watch: a step hook that recognises the entries of the
// game's own routines (main, the scene loop, file loads, CD reads), the
// return of a file load, the first hits of chosen PCs and calls into the
// overlay areas, and an SPU key-on hook that reports the first voice.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/harness/boot_options.h"
#include "core/hw/pc_watch.h"

namespace zevrik {

class CpuContext;
namespace trace {
class ITraceSink;
}

// Where the routines and scene words of one edition of the game lie.
struct GuestAddressTable {
    uint32_t main;
    uint32_t gameSceneLoop;
    uint32_t loadFileById;
    uint32_t cdReadStart;
    uint32_t sceneModeWord;
    uint32_t sceneRequestWord;  // the word after it holds the scene entry
};

// The table of a disc serial; every other serial (or none) gets the last row.
const GuestAddressTable& guestAddressTableFor(std::string_view serial);

// Overlay areas, both ends included.
inline constexpr uint32_t kOverlayAreas[2][2] = {{0x80093000, 0x8015FFFF}, {0x80189000, 0x801CE7FF}};
inline bool inOverlayArea(uint32_t address) {
    return address - kOverlayAreas[0][0] <= kOverlayAreas[0][1] - kOverlayAreas[0][0] ||
           address - kOverlayAreas[1][0] <= kOverlayAreas[1][1] - kOverlayAreas[1][0];
}

struct PendingLoad {
    uint32_t returnAddress;
    uint32_t stackPointer;
    uint32_t fileId;
};

// "[BOOT f=<frame> cyc=<cycles>] "
std::string bootLogPrefix(uint64_t frameCounter, uint64_t cycleCount);
// "0x%08X"
std::string formatHex32(uint32_t value);
// The little-endian word of guest RAM at (address & 0x1FFFFC); no bus access.
uint32_t readRamWord(const std::vector<uint8_t>& ram, uint32_t address);
// The names joined by ",", or "none".
std::string joinModuleNames(const std::vector<std::string>& names);

// What the hooks see of the machine and where they write.
struct BootWatchMachine {
    std::function<std::string()> prefix;          // bootLogPrefix of the machine's time
    const std::vector<uint8_t>* ram = nullptr;    // guest RAM, 2 MiB
    trace::ITraceSink* const* traceSink = nullptr; // the machine's trace sink slot
    std::ostream* out = nullptr;                  // report lines
};

struct BootWatchState {
    BootWatchState(const BootOptions& runOptions, const GuestAddressTable& table, BootWatchMachine watched);

    uint32_t previousPc = 0;
    std::vector<PendingLoad> pendingLoads;  // a stack: the back is the top
    uint32_t loadCalls = 0;
    uint32_t cdReadCalls = 0;
    bool firstLoadCompleted = false;
    bool mainReached = false;
    bool sceneLoopReached = false;
    bool keyOnSeen = false;
    std::vector<uint32_t> watchHits;
    std::set<uint32_t> overlayEntries;
    const GuestAddressTable addresses;
    // The smallest of the four routine entries of `addresses` and the
    // distance to the largest: a PC outside equals none of them.
    uint32_t entryLow = 0;
    uint32_t entrySpan = 0;
    const BootOptions& options;
    BootWatchMachine machine;
    // RAM images of load returns that could not be written.
    uint32_t failedRamImages = 0;

    // For bootHarnessWatchedHook: every pc at which the hook may have
    // something to report (the routine entries, the watched PCs, the overlay
    // areas and the return address of the innermost pending load). Every pc
    // is marked until the hook's first call.
    PcWatch pcs;
    bool pcsBuilt = false;
    std::optional<uint32_t> markedReturn;  // the return address marked in pcs
    void buildPcWatch();
};

// The hook's work at a PC that may have something to report; `prev` is the
// PC of the previous call.
bool bootHarnessCpuHookAt(BootWatchState& state, const CpuContext& cpu, uint32_t pc, uint32_t prev);

// Called before every guest instruction; false stops the machine. Most PCs
// have nothing to report: they cost a few comparisons here.
inline bool bootHarnessCpuHook(BootWatchState& state, const CpuContext& cpu, uint32_t pc) {
    const uint32_t prev = state.previousPc;
    state.previousPc = pc;
    const GuestAddressTable& at = state.addresses;
    const bool entry = pc - state.entryLow <= state.entrySpan &&
                       (pc == at.main || pc == at.gameSceneLoop || pc == at.loadFileById || pc == at.cdReadStart);
    if (state.pendingLoads.empty() && state.watchHits.empty() && !entry && !inOverlayArea(pc)) return true;
    return bootHarnessCpuHookAt(state, cpu, pc, prev);
}
bool bootHarnessCpuHook(BootWatchState& state, const CpuContext& cpu);
// The same hook for a run loop that calls it only where state.pcs marks the
// pc (a CpuContext::StepHook whose context is the state): the previous PC is
// the pc of the CPU's last step (cpu.currentPc), which the watch has seen
// when it was called for every step since it was installed.
bool bootHarnessWatchedHook(void* state, CpuContext& cpu);
// Called with the voice bits of every non-zero key-on write.
void bootHarnessSpuKeyOnHook(BootWatchState& state, uint32_t mask);

}  // namespace zevrik
