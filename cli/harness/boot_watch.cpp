/*
 * Reports what the guest CPU does during a harness run. A per-step hook compares the PC with the
 * routine entries of the edition's GuestAddressTable, the chosen watch PCs and the overlay areas,
 * and writes a line with the machine's time prefix for each event. A file load is pushed on
 * BootWatchState::pendingLoads when its entry is hit. It is popped when the PC reaches the saved
 * return address on a stack no deeper than at entry, which may dump RAM and, with stopAtFirstLoad,
 * stop the machine. bootHarnessWatchedHook serves a run loop that calls it only at PCs marked in
 * state.pcs, and rebuilds that mark set whenever the innermost pending return address changes.
 */
#include "cli/harness/boot_watch.h"

#include <algorithm>
#include <iostream>
#include <ostream>

#include "cli/harness/harness_output.h"
#include "core/hw/cpu.h"
#include "core/trace/trace_sink.h"
#include "core/util/byte_order.h"
#include "core/util/hex.h"

namespace zevrik {
namespace {

// One row per edition, in the member order of GuestAddressTable; guestAddressTableFor picks the
// row by disc serial and falls back to the last one.
constexpr GuestAddressTable kTables[] = {
    {0x80022F10, 0x8002113C, 0x800254E0, 0x8002541C, 0x8007A7F8, 0x8007A80C},
    {0x80024A14, 0x80023844, 0x80027584, 0x80027500, 0x8007F9B8, 0x8007F9CC},
    {0x80024760, 0x80023590, 0x800272D0, 0x8002724C, 0x8007E298, 0x8007E2AC},
};

constexpr uint32_t kRegV0 = 2;
constexpr uint32_t kRegA0 = 4;
constexpr uint32_t kRegA1 = 5;
constexpr uint32_t kRegA2 = 6;
constexpr uint32_t kRegSp = 29;
constexpr uint32_t kRegRa = 31;
// Each watched PC prints at most this many lines; later hits are still counted in watchHits.
constexpr uint32_t kWatchLinesPerPc = 20;
// Turns a CD read size in bytes into the sector count handed to the trace sink.
constexpr uint32_t kCdSectorBytes = 2048;

// Starts a report line by writing the machine's time prefix and returns the stream for the rest of
// the line; machine.out and machine.prefix must both be set.
std::ostream& line(BootWatchState& state) {
    std::ostream& out = *state.machine.out;
    out << state.machine.prefix();
    return out;
}

}  // namespace

const GuestAddressTable& guestAddressTableFor(std::string_view serial) {
    if (serial == "SLPS-09563") return kTables[0];
    if (serial == "SLUS-09427") return kTables[1];
    return kTables[2];
}

std::string bootLogPrefix(uint64_t frameCounter, uint64_t cycleCount) {
    return "[BOOT f=" + std::to_string(frameCounter) + " cyc=" + std::to_string(cycleCount) + "] ";
}

std::string formatHex32(uint32_t value) { return "0x" + hex8(value); }

uint32_t readRamWord(const std::vector<uint8_t>& ram, uint32_t address) {
    // The mask drops the high address bits and the low two, so an address and its mirrors read the
    // same word; e.g. 0x8007A7FA reads at offset 0x07A7F8.
    const size_t at = address & 0x1FFFFCu;
    // A RAM vector too short for the masked offset gives 0 rather than a read past its end.
    if (at + 4 > ram.size()) return 0;
    return readLe32(ram.data() + at);
}

std::string joinModuleNames(const std::vector<std::string>& names) {
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) joined += ",";
        joined += names[i];
    }
    // No names, or a single empty name, gives "none".
    return joined.empty() ? "none" : joined;
}

BootWatchState::BootWatchState(const BootOptions& runOptions, const GuestAddressTable& table,
                               BootWatchMachine watched)
    : watchHits(runOptions.watchPcs.size(), 0), addresses(table), options(runOptions), machine(std::move(watched)) {
    // With the lowest entry and the span, the inline hook rejects most PCs with one unsigned
    // subtraction: a pc below `low` wraps to a huge value and fails pc - low <= span.
    const auto [low, high] = std::minmax({table.main, table.gameSceneLoop, table.loadFileById, table.cdReadStart});
    entryLow = low;
    entrySpan = high - low;
    // Marking every PC makes a watched run loop call the hook at its very first step, and that
    // call builds the real set.
    pcs.markAll();
}

// Rebuilt from scratch each time; only the innermost pending load's return address is marked, and
// markedReturn remembers it so the hook can tell when the top of the stack has changed.
void BootWatchState::buildPcWatch() {
    pcs.clear();
    for (uint32_t pc : {addresses.main, addresses.gameSceneLoop, addresses.loadFileById, addresses.cdReadStart})
        pcs.mark(pc);
    for (uint32_t pc : options.watchPcs) pcs.mark(pc);
    for (const auto& area : kOverlayAreas) pcs.markRange(area[0], area[1]);
    markedReturn.reset();
    if (!pendingLoads.empty()) {
        markedReturn = pendingLoads.back().returnAddress;
        pcs.mark(*markedReturn);
    }
    pcsBuilt = true;
}

bool bootHarnessWatchedHook(void* context, CpuContext& cpu) {
    BootWatchState& state = *static_cast<BootWatchState*>(context);
    const uint32_t pc = cpu.pc;
    // The first call comes before the first step since the hook was
    // installed: the previous PC is still the state's own.
    const uint32_t prev = state.pcsBuilt ? cpu.currentPc : state.previousPc;
    state.previousPc = pc;
    const bool goOn = bootHarnessCpuHookAt(state, cpu, pc, prev);
    std::optional<uint32_t> top;
    if (!state.pendingLoads.empty()) top = state.pendingLoads.back().returnAddress;
    // Rebuilds after the step's work, because bootHarnessCpuHookAt may have pushed or popped a
    // pending load; an outer load's return is marked again once it becomes the top.
    if (!state.pcsBuilt || top != state.markedReturn) state.buildPcWatch();
    return goOn;
}

bool bootHarnessCpuHook(BootWatchState& state, const CpuContext& cpu) {
    return bootHarnessCpuHook(state, cpu, cpu.pc);
}

bool bootHarnessCpuHookAt(BootWatchState& state, const CpuContext& cpu, uint32_t pc, uint32_t prev) {

    // A load returns to its caller's address with the caller's stack; a
    // nested pass through the same address runs on a deeper stack.
    if (!state.pendingLoads.empty()) {
        const PendingLoad top = state.pendingLoads.back();
        // Only the top entry is checked, so an outer load can return only after every inner one
        // has been popped.
        if (pc == top.returnAddress && cpu.getReg(kRegSp) >= top.stackPointer) {
            line(state) << "load_file_by_id(" << top.fileId << ") returned v0=" << formatHex32(cpu.getReg(kRegV0))
                        << "\n";
            if (!state.options.dumpRamAtLoads.empty() && state.machine.ram) {
                // loadCalls counts entries seen so far, not this load's own index; e.g. after
                // three entries, a return of file 7 writes "<dir>/load_3_F7.bin".
                const std::string path = state.options.dumpRamAtLoads + "/load_" + std::to_string(state.loadCalls) +
                                         "_F" + std::to_string(top.fileId) + ".bin";
                // A failed image is counted and reported on standard error, but the run goes on.
                if (!writeBinaryFile(path, *state.machine.ram)) {
                    std::cerr << "[BOOT] cannot write " << path << "\n";
                    ++state.failedRamImages;
                }
            }
            state.pendingLoads.pop_back();
            // Returning false stops the machine; firstLoadCompleted lets the caller tell this stop
            // apart from others.
            if (state.options.stopAtFirstLoad) {
                state.firstLoadCompleted = true;
                return false;
            }
        }
    }

    for (size_t i = 0; i < state.options.watchPcs.size(); ++i) {
        if (state.options.watchPcs[i] != pc) continue;
        // n is the hit count before this hit, so hits 0 through 19 print. The loop does not stop
        // at a match, so a PC listed twice is counted and printed for each entry.
        const uint32_t n = state.watchHits[i]++;
        if (n < kWatchLinesPerPc) {
            line(state) << "watch " << formatHex32(pc) << " ra=" << formatHex32(cpu.getReg(kRegRa))
                        << " a0=" << formatHex32(cpu.getReg(kRegA0)) << " a1=" << formatHex32(cpu.getReg(kRegA1))
                        << " v0=" << formatHex32(cpu.getReg(kRegV0)) << "\n";
        }
    }

    const GuestAddressTable& at = state.addresses;
    if (pc == at.main && !state.mainReached) {
        state.mainReached = true;
        line(state) << "reached main " << formatHex32(pc) << "\n";
    }
    if (pc == at.gameSceneLoop && !state.sceneLoopReached) {
        state.sceneLoopReached = true;
        line(state) << "reached game_scene_loop " << formatHex32(pc) << "\n";
    }
    if (pc == at.loadFileById) {
        const uint32_t id = cpu.getReg(kRegA0);
        const uint32_t dest = cpu.getReg(kRegA1);
        const uint32_t ra = cpu.getReg(kRegRa);
        line(state) << "load_file_by_id(id=" << id << " / F" << id << ", dest=" << formatHex32(dest)
                    << ") ra=" << formatHex32(ra) << "\n";
        // traceSink points at the machine's sink slot, so both it and the slot must be non-null; a
        // sink installed after the watch was built is still used.
        if (state.machine.traceSink && *state.machine.traceSink) (*state.machine.traceSink)->loadFile(id, dest, ra);
        // The caller's ra and sp saved here are what the return check above matches against.
        state.pendingLoads.push_back({ra, cpu.getReg(kRegSp), id});
        // Clearing after each load or CD read lets calls into freshly loaded overlay code be
        // reported again at the same addresses.
        state.overlayEntries.clear();
        ++state.loadCalls;
    }
    if (pc == at.cdReadStart) {
        const uint32_t lba = cpu.getReg(kRegA0);
        const uint32_t size = cpu.getReg(kRegA1);
        const uint32_t dest = cpu.getReg(kRegA2);
        line(state) << "cd_read_start(lba=" << lba << ", size=" << size << ", dest=" << formatHex32(dest)
                    << ") ra=" << formatHex32(cpu.getReg(kRegRa)) << "\n";
        if (state.machine.traceSink && *state.machine.traceSink) {
            // Whole sectors, a partial one counting as one, without the sum wrapping.
            const uint32_t sectors = static_cast<uint32_t>((uint64_t{size} + kCdSectorBytes - 1) / kCdSectorBytes);
            (*state.machine.traceSink)->cdRead(lba, sectors, dest);
        }
        state.overlayEntries.clear();
        ++state.cdReadCalls;
    }

    // A call into an overlay: the previous instruction was the delay slot of
    // a call from outside the areas, whose return address follows that slot.
    if (inOverlayArea(pc) && !inOverlayArea(prev) && cpu.getReg(kRegRa) == prev + 4) {
        // insert().second is true only for the first call at this address since the last clear.
        if (state.overlayEntries.insert(pc).second) {
            // prev - 4 is the call instruction itself, the one before its delay slot.
            line(state) << "overlay entry " << formatHex32(pc) << " from " << formatHex32(prev - 4) << "\n";
        }
    }
    return true;
}

void bootHarnessSpuKeyOnHook(BootWatchState& state, uint32_t mask) {
    // Only the first key-on is reported; later calls return at once.
    if (state.keyOnSeen) return;
    state.keyOnSeen = true;
    line(state) << "first SPU key-on mask=" << formatHex32(mask) << "\n";
}

}  // namespace zevrik
