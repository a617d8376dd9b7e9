/*
 * Puts the processor into its power-on state, and saves or restores it as the "CPU " chunk
 * followed by the "GTE " chunk. Saving and loading run the same calls in the same order, so that
 * order is the file layout.
 */
#include "core/hw/cpu.h"

#include <cstring>

#include "core/hw/state_io.h"

namespace zevrik {

void CpuContext::reset() {
    std::memset(regs, 0, sizeof regs);
    pc = kResetPc;
    hi = lo = sr = cause = epc = 0;
    instructionCount = 0;
    nextPc = kResetPc + 4;
    pendingLoad = {};
    isBranch = false;
    badVaddr = 0;
    gte.reset();
}

void CpuContext::serialize(StateIO& io) {
    io.chunkTag("CPU ");
    // regs, pc, hi, lo, sr, cause, epc as one block of little-endian words.
    uint32_t* const blockWords[] = {&pc, &hi, &lo, &sr, &cause, &epc};
    // Words 0 to 31 hold regs and words 32 to 37 hold the six blockWords fields, which makes 38
    // words.
    uint32_t block[kStateBlockSize / 4] = {};
    static_assert(sizeof block == kStateBlockSize);
    if (!io.loading) {
        std::memcpy(block, regs, sizeof regs);
        for (size_t i = 0; i < 6; ++i) block[32 + i] = *blockWords[i];
    }
    io.bytes(block, sizeof block);
    // The fields change only after a good read, and r0 is forced back to zero whatever the file
    // holds.
    if (io.loading && io.ok) {
        std::memcpy(regs, block, sizeof regs);
        regs[0] = 0;
        for (size_t i = 0; i < 6; ++i) *blockWords[i] = block[32 + i];
    }
    io.value(instructionCount);
    io.value(nextPc);
    io.value(currentPc);
    io.boolean(isBranch);
    io.boolean(inDelaySlot);
    io.value(badVaddr);
    io.value(pendingLoad.reg);
    io.value(pendingLoad.value);
    io.value(retiringLoad.reg);
    io.value(retiringLoad.value);

    io.chunkTag("GTE ");
    gte.serializeBlock(io);
}

}  // namespace zevrik
