// Recompiled code in the Engine: registration of the module descriptors at
// boot, activation when a module's code is verifiably in RAM, retirement when
// the guest writes into it, and running its native blocks in place of the
// interpreter with the machine's cycle count and interrupts.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/bios/hle_bios.h"
#include "core/engine/engine.h"
#include "core/util/hash.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "RECOMP";
constexpr uint32_t kRamBytes = Engine::kRamSize;
constexpr uint32_t kKernelEnd = 0x10000;      // physical: below this, kernel code
constexpr uint32_t kBiosRomBase = 0x1FC00000;  // physical: from here, BIOS ROM
constexpr uint32_t kSrIEc = CpuContext::kSrIEc;
constexpr uint32_t kInterruptBits = CpuContext::kInterruptBits;
// recompCall enters a newly activated module's block as a nested native call.
// Past this depth it hands the jump back to the Engine instead, which runs the
// block from the frame loop: same guest behaviour, bounded host stack.
constexpr uint32_t kMaxRecompCallDepth = 16;

// Subtracting the base in unsigned arithmetic wraps any address below it to a huge value, so one
// comparison checks both ends: kRecompRamBase - 4 becomes 0xFFFFFFFC and fails, as does any
// address at or past base + kRamBytes.
inline bool isKseg0Ram(uint32_t address) {
    return address - kRecompRamBase < kRamBytes;
}

// Callers must first pass isKseg0Ram and word alignment; the result indexes recompDispatch,
// recompWordIndex and the per-PC counts, which all have one slot per RAM word.
inline uint32_t ramWordIndex(uint32_t address) {
    return (address - kRecompRamBase) >> 2;
}

// An interrupt is due only when the global enable bit is set and some interrupt bit is both
// pending in cause and unmasked in sr.
inline bool interruptPending(uint32_t sr, uint32_t cause) {
    return (sr & kSrIEc) && (sr & cause & kInterruptBits);
}

// Each bitmap entry covers 32 RAM words (128 bytes): offset >> 7 picks the entry and (offset >> 2)
// & 31 the bit, so offset 0x84 is entry 1, bit 1.
inline void setBit(std::vector<uint32_t>& bitmap, uint32_t offset, bool on) {
    const uint32_t bit = 1u << ((offset >> 2) & 31);
    if (on)
        bitmap[offset >> 7] |= bit;
    else
        bitmap[offset >> 7] &= ~bit;
}

inline bool testBit(const std::vector<uint32_t>& bitmap, uint32_t offset) {
    return (bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1;
}

// A null module or a null name gives "(unnamed)", so the logs and the stats keyed by name never
// receive a null pointer.
const char* moduleName(const RecompModule* module) {
    return module && module->name ? module->name : "(unnamed)";
}

// A count of zero accepts a null array. Otherwise every entry needs a function and a word-aligned
// KSEG0 RAM address, because its address later indexes recompDispatch directly.
bool entriesInRam(const RecompEntry* entries, uint64_t count) {
    if (count == 0) return true;
    if (!entries) return false;
    for (uint64_t i = 0; i < count; ++i) {
        if (!entries[i].fn || (entries[i].address & 3) || !isKseg0Ram(entries[i].address)) return false;
    }
    return true;
}

// A descriptor the Engine can use safely: a KSEG0 RAM image with at least one
// code range, ranges word-aligned, ascending, not overlapping and inside the
// image, entries on instruction words of RAM. Anything else would make the
// tables be indexed, or RAM be read, out of bounds.
bool usableDescriptor(const RecompModule* module) {
    if (!module || !isKseg0Ram(module->loadAddress)) return false;
    const uint32_t first = module->loadAddress - kRecompRamBase;
    // Written as a subtraction so that first + size cannot wrap; first is below kRamBytes here, so
    // the subtraction itself cannot wrap.
    if (module->size > kRamBytes - first) return false;
    if (module->codeRangeCount == 0 || !module->codeRanges) return false;
    // Taken in 64 bits so that loadAddress + size cannot wrap past 4 GiB.
    const uint64_t imageEnd = uint64_t{module->loadAddress} + module->size;
    uint64_t previousEnd = module->loadAddress;
    uint64_t words = 0;
    for (uint64_t r = 0; r < module->codeRangeCount; ++r) {
        const RecompRange& range = module->codeRanges[r];
        // previousEnd starts at loadAddress, so the first range cannot begin before the image.
        // Ranges may touch but not overlap, and a range with start equal to end is accepted.
        if ((range.start & 3) || (range.end & 3) || range.start < previousEnd || range.end < range.start ||
            range.end > imageEnd)
            return false;
        previousEnd = range.end;
        // The total word count is the number of words codeWords must supply, one per word of every
        // range, packed back to back.
        words += (range.end - range.start) / 4;
    }
    if (words != 0 && !module->codeWords) return false;
    return entriesInRam(module->entries, module->entryCount) &&
           entriesInRam(module->extraEntries, module->extraEntryCount);
}

// Bus callbacks for native code; busUser is set to the Engine, so they go through the same busRead
// and busWrite as the interpreter.
uint32_t recompRead(void* user, uint32_t address, uint32_t size) {
    return static_cast<Engine*>(user)->busRead(address, size);
}

void recompWrite(void* user, uint32_t address, uint32_t value, uint32_t size) {
    static_cast<Engine*>(user)->busWrite(address, value, size);
}

// The offset is masked into RAM and passed to the same handler guest stores reach, so a native
// store can retire a module or trigger a patch.
void recompNotifyWrite(RecompContext* ctx, uint32_t ramOffset) {
    ctx->engine->handleWatchedWrite(ramOffset & Engine::kRamMask);
}

// The next point at which a block must look in: the quantum, or with the
// quantum 1 the next device event; never past the end of the frame.
uint64_t blockDeadline(const Engine& engine, uint64_t cycle) {
    // Example: with quantum 64, cycle 1000 and frameTargetCycle 1040, the deadline is min(1064,
    // 1040) = 1040.
    const uint64_t limit = engine.recompQuantum > 1 ? cycle + engine.recompQuantum : engine.nextDeadline;
    return std::min(limit, engine.frameTargetCycle);
}

// Returning true makes the block leave. Devices are synced first because an interrupt they raise
// updates recompContext.cause through updateIrqLine, which the pending check below then sees.
bool recompServicePoint(RecompContext* ctx) {
    Engine& engine = *ctx->engine;
    engine.syncDevices(ctx->cycle);
    if (engine.recompCodeChanged) return true;
    if (ctx->cycle >= engine.frameTargetCycle) return true;
    if (interruptPending(ctx->sr, ctx->cause)) return true;
    ctx->deadline = blockDeadline(engine, ctx->cycle);
    return false;
}

// Returning true means the jump was handled natively. Returning false hands it back, and the
// Engine then continues at ctx->pc.
bool recompCall(RecompContext* ctx) {
    Engine& engine = *ctx->engine;
    if (engine.config.hleBios && isHleTrapAddress(ctx->pc & Engine::kPhysicalMask)) {
        // Engine time moves to the block's cycle only if the block has advanced since the last
        // sync point.
        engine.currentCycle = ctx->cycle != engine.recompSyncCycle ? ctx->cycle : engine.currentCycle;
        engine.inRecompBlock = false;
        // The flag is cleared and the registers are copied back so that the kernel works on cpu
        // state, and so that updateIrqLine does not write into a context that the save below would
        // overwrite.
        engine.restoreRecompContext();
        // The kernel's charges belong to the block's extra cycles, not to
        // the Engine's base count (which takes them when the block ends).
        const uint64_t base = engine.baseCycles;
        engine.runHleKernel();
        const uint64_t charged = engine.baseCycles - base;
        engine.baseCycles = base;
        ctx->cycle += charged;
        ctx->extraCycles += charged;
        engine.recompSyncCycle = ctx->cycle;
        // The kernel's register results go back into the context the block continues with.
        engine.saveRecompContext();
        engine.inRecompBlock = true;
        // Device events scheduled during the kernel call can bring the next deadline earlier.
        ctx->deadline = std::min(ctx->deadline, engine.nextDeadline);
        ++engine.recompStats.hleCallsFromNative;
        if (engine.state != EngineState::Running || engine.recompCodeChanged || interruptPending(ctx->sr, ctx->cause))
            ctx->leave = 1;
        return true;
    }
    // Past the depth limit the jump goes back to the Engine, which runs the block from its own
    // loop.
    if (engine.recompCallDepth >= kMaxRecompCallDepth) return false;
    // This may activate an overlay module whose code has just arrived; false means no block exists
    // for this PC.
    if (!engine.findRecompModule(ctx->pc)) return false;
    const uint32_t word = ramWordIndex(ctx->pc);
    ++engine.recompCallDepth;
    engine.recompDispatch[word](ctx, word);
    --engine.recompCallDepth;
    return true;
}

}  // namespace

// FNV-1a over the code ranges only, chained in range order, so data inside the image may change
// without changing the hash. imageStart must correspond to loadAddress.
uint64_t recompModuleHash(const RecompModule& module, const uint8_t* imageStart) {
    uint64_t hash = kFnv64Offset;
    for (uint64_t r = 0; r < module.codeRangeCount; ++r) {
        const RecompRange& range = module.codeRanges[r];
        hash = fnv1a64(imageStart + (range.start - module.loadAddress), range.end - range.start, hash);
    }
    return hash;
}

// recompSyncCycle is set to all ones so it cannot match a real cycle. rebuildWriteWatch runs after
// codeWatch is cleared, so writeWatch keeps only the patch bits.
void Engine::resetRecomp() {
    recompRecords = {};
    codeWatch = {};
    recompDispatch = {};
    recompWordIndex = {};
    recompChains = {};
    recompEnabled = false;
    inRecompBlock = false;
    recompCallDepth = 0;
    recompSyncCycle = ~uint64_t{0};
    rebuildWriteWatch();
}

void Engine::registerRecompModules() {
    liveRecompRanges.clear();
    recompStats = RecompStats{};
    recompRecords = {};
    recompChains = {};
    recompWordIndex = {};
    codeWatch = {};
    recompDispatch = {};
    recompCodeChanged = false;

    // With no modules, every table stays empty; findRecompModule and runRecompBlockAt then return
    // false at their emptiness checks.
    recompEnabled = !recompModules.empty();
    if (!recompEnabled) {
        rebuildWriteWatch();
        return;
    }
    recompDispatch.assign(kRecompWordCount, nullptr);
    codeWatch.assign(kWatchWords, 0);
    // Rebuilding after codeWatch is sized makes writeWatch full size even with no patches, which
    // activateRecompModule needs because it sets bits there directly.
    rebuildWriteWatch();
    recompWordIndex.assign(kRecompWordCount, 0);
    recompStats.interpretedPcCounts.assign(kRecompWordCount, 0);
    recompStats.interpretedPcBase = kRecompRamBase;

    // Candidates per entry word, gathered in module order.
    struct Candidate {
        uint32_t word;
        RecompChainEntry entry;
    };
    std::vector<Candidate> candidates;
    std::vector<uint32_t> addresses;
    // An unusable descriptor gets no record, so it can never be activated and is only reported.
    for (const RecompModule* module : recompModules) {
        if (!usableDescriptor(module)) {
            const char* name = moduleName(module);
            recompStats.waitingAtBoot.emplace_back(name);
            logWarn(kChannel, std::string("module ") + name + " is not a KSEG0 RAM image; interpreter only");
            continue;
        }
        // A module's index is its position in recompRecords rather than in recompModules, because
        // unusable descriptors are skipped.
        const auto index = static_cast<uint32_t>(recompRecords.size());
        RecompModuleState record;
        record.module = module;
        record.first = module->loadAddress - kRecompRamBase;
        record.end = record.first + module->size;
        recompRecords.push_back(record);

        // Entries and extra entries are merged, sorted and deduplicated, so that a single pass
        // over the ascending code ranges locates each one.
        addresses.clear();
        for (uint64_t i = 0; i < module->entryCount; ++i) addresses.push_back(module->entries[i].address);
        for (uint64_t i = 0; i < module->extraEntryCount; ++i) addresses.push_back(module->extraEntries[i].address);
        std::sort(addresses.begin(), addresses.end());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());

        uint64_t wordsBefore = 0;  // words of the ranges passed so far
        uint64_t r = 0;
        for (const uint32_t address : addresses) {
            // codeWords packs the ranges back to back, so an entry's index is the words of earlier
            // ranges plus its word offset. Example: with ranges 0x80010000-0x80010010 and
            // 0x80010100 onward, 0x80010108 gives 4 + 2 = 6.
            while (r < module->codeRangeCount && address >= module->codeRanges[r].end) {
                wordsBefore += (module->codeRanges[r].end - module->codeRanges[r].start) / 4;
                ++r;
            }
            // Addresses are sorted, so once one lies past the last range, every later one does
            // too.
            if (r == module->codeRangeCount) break;
            const RecompRange& range = module->codeRanges[r];
            // The address falls in a gap between ranges and has no recorded code word.
            if (address < range.start) continue;
            // The expected first instruction lets findRecompModule rule out a candidate cheaply
            // before hashing the whole module.
            const uint32_t firstWord = module->codeWords[wordsBefore + (address - range.start) / 4];
            candidates.push_back({ramWordIndex(address), {index, firstWord}});
        }
    }

    // A stable sort keeps module order within each word, so earlier modules are tried first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.word < b.word; });
    for (size_t i = 0; i < candidates.size();) {
        const uint32_t word = candidates[i].word;
        // recompWordIndex stores the chain start plus one, leaving 0 to mean no chain. Each chain
        // ends with a kRecompChainEnd sentinel.
        recompWordIndex[word] = static_cast<uint32_t>(recompChains.size()) + 1;
        for (; i < candidates.size() && candidates[i].word == word; ++i) recompChains.push_back(candidates[i].entry);
        recompChains.push_back({kRecompChainEnd, 0});
    }

    size_t live = 0;
    for (uint32_t k = 0; k < recompRecords.size(); ++k) {
        const RecompModuleState& record = recompRecords[k];
        // Only modules whose code is already in RAM go live now; the rest wait for
        // findRecompModule to see their first word.
        if (recompModuleHash(*record.module, ram.data() + record.first) == record.module->codeHash) {
            activateRecompModule(k);
            liveRecompRanges.push_back({record.first, record.end});
            recompStats.liveAtBoot.emplace_back(moduleName(record.module));
            ++live;
        } else {
            recompStats.waitingAtBoot.emplace_back(moduleName(record.module));
        }
    }
    logInfo(kChannel, std::to_string(live) + " module(s) live at boot, " + std::to_string(recompRecords.size() - live) +
                          " waiting for their code");
}

void Engine::activateRecompModule(uint32_t index) {
    RecompModuleState& record = recompRecords[index];
    const RecompModule& module = *record.module;
    for (uint64_t r = 0; r < module.codeRangeCount; ++r) {
        const RecompRange& range = module.codeRanges[r];
        for (uint32_t o = range.start - kRecompRamBase; o < range.end - kRecompRamBase; o += 4) {
            // A word already watched belongs to another module. That module is retired, which also
            // sets recompCodeChanged and bumps writeGeneration. This record is not active yet, so
            // it is left alone.
            if (testBit(codeWatch, o)) invalidateRecompAt(o);  // another module covers the word
            setBit(codeWatch, o, true);
            setBit(writeWatch, o, true);
        }
    }
    // Extra entries are installed first, so a plain entry wins where both name the same word.
    for (uint64_t i = 0; i < module.extraEntryCount; ++i)
        recompDispatch[ramWordIndex(module.extraEntries[i].address)] = module.extraEntries[i].fn;
    for (uint64_t i = 0; i < module.entryCount; ++i)
        recompDispatch[ramWordIndex(module.entries[i].address)] = module.entries[i].fn;
    // Reset so that once retired, a later findRecompModule hashes this module again instead of
    // trusting an old failure.
    record.checkedGeneration = ~uint64_t{0};
    record.active = 1;
}

void Engine::deactivateRecompModule(uint32_t index) {
    RecompModuleState& record = recompRecords[index];
    const RecompModule& module = *record.module;
    for (uint64_t r = 0; r < module.codeRangeCount; ++r) {
        const RecompRange& range = module.codeRanges[r];
        for (uint32_t o = range.start - kRecompRamBase; o < range.end - kRecompRamBase; o += 4) {
            setBit(codeWatch, o, false);
            // The writeWatch bit stays set where a patch still watches the word.
            setBit(writeWatch, o, !patchWatch.empty() && testBit(patchWatch, o));
        }
    }
    for (uint64_t i = 0; i < module.extraEntryCount; ++i)
        recompDispatch[ramWordIndex(module.extraEntries[i].address)] = nullptr;
    for (uint64_t i = 0; i < module.entryCount; ++i) recompDispatch[ramWordIndex(module.entries[i].address)] = nullptr;
    record.active = 0;
}

// Every active module covering the offset is retired. Bumping writeGeneration makes modules that
// failed their hash eligible for another check, and a zero deadline sends a running block to its
// service point, which leaves because recompCodeChanged is set.
void Engine::invalidateRecompAt(uint32_t offset) {
    for (uint32_t k = 0; k < recompRecords.size(); ++k) {
        const RecompModuleState& record = recompRecords[k];
        if (record.active && record.first <= offset && offset < record.end) {
            deactivateRecompModule(k);
            ++recompStats.retiredByWrites;
        }
    }
    ++writeGeneration;
    recompCodeChanged = true;
    if (inRecompBlock) recompContext.deadline = 0;
}

bool Engine::findRecompModule(uint32_t pc) {
    if ((pc & 3) || !isKseg0Ram(pc) || recompWordIndex.empty()) return false;
    const uint32_t word = ramWordIndex(pc);
    const uint32_t chain = recompWordIndex[word];
    if (chain == 0) return false;
    uint32_t instruction;
    // The word is copied rather than cast from RAM and compared in host byte order with the stored
    // first word.
    std::memcpy(&instruction, ram.data() + word * 4, 4);
    for (size_t c = chain - 1; recompChains[c].moduleIndex != kRecompChainEnd; ++c) {
        const RecompChainEntry& candidate = recompChains[c];
        RecompModuleState& record = recompRecords[candidate.moduleIndex];
        if (record.active || candidate.firstWord != instruction) continue;
        // A candidate that failed its hash is skipped until some write bumps writeGeneration.
        if (record.checkedGeneration == writeGeneration) continue;  // failed, and nothing written since
        if (recompModuleHash(*record.module, ram.data() + record.first) == record.module->codeHash) {
            activateRecompModule(candidate.moduleIndex);
            ++recompStats.overlayLoads;
            ++recompStats.loadsByModule[moduleName(record.module)];
            // The search stops at the first module that activates; the result is whether that
            // module left a block at this word.
            return recompDispatch[word] != nullptr;
        }
        record.checkedGeneration = writeGeneration;
        ++recompStats.hashMismatches;
    }
    return false;
}

void Engine::saveRecompContext() {
    RecompContext& ctx = recompContext;
    std::memcpy(ctx.gpr, cpu.regs, sizeof ctx.gpr);
    ctx.hi = cpu.hi;
    ctx.lo = cpu.lo;
    ctx.pc = cpu.pc;
    ctx.sr = cpu.sr;
    ctx.cause = cpu.cause;
    ctx.epc = cpu.epc;
    ctx.badVaddr = cpu.badVaddr;
}

void Engine::restoreRecompContext() {
    const RecompContext& ctx = recompContext;
    std::memcpy(cpu.regs, ctx.gpr, sizeof cpu.regs);
    // r0 is forced back to zero whatever the native code stored in its slot.
    cpu.regs[0] = 0;
    cpu.hi = ctx.hi;
    cpu.lo = ctx.lo;
    cpu.pc = ctx.pc;
    cpu.sr = ctx.sr;
    cpu.cause = ctx.cause;
    cpu.epc = ctx.epc;
    cpu.badVaddr = ctx.badVaddr;
    // The restored state is a clean instruction boundary; runRecompBlockAt overrides nextPc when a
    // branch is still pending.
    cpu.nextPc = ctx.pc + 4;
    cpu.isBranch = false;
}

// On false the interpreter runs one step, so that step is classified here.
bool Engine::runRecompBlock() {
    if (runRecompBlockAt()) return true;
    countInterpretedStep();
    return false;
}

bool Engine::runRecompBlockAt() {
    const uint32_t pc = cpu.pc;
    if ((pc & 3) || !isKseg0Ram(pc) || recompDispatch.empty()) return false;
    const uint32_t word = ramWordIndex(pc);
    RecompBlockFn block = recompDispatch[word];
    if (!block) {
        // When no block is installed, an overlay module whose code may have arrived is tried
        // before giving up.
        if (recompWordIndex[word] == 0 || !findRecompModule(pc)) return false;
        block = recompDispatch[word];
    }
    // A block starts only at a clean instruction boundary.
    if (cpu.pendingLoad.reg != 0 || cpu.isBranch || cpu.nextPc != pc + 4 || interruptPending(cpu.sr, cpu.cause)) {
        ++recompStats.blockedEntries;
        return false;
    }

    saveRecompContext();
    RecompContext& ctx = recompContext;
    ctx.gte = &cpu.gte;
    ctx.busUser = this;
    ctx.read = recompRead;
    ctx.write = recompWrite;
    ctx.reserved = 0;
    ctx.dispatch = recompDispatch.data();
    ctx.dispatchBase = kRecompRamBase;
    ctx.dispatchCount = kRecompWordCount;
    ctx.dispatchMisses = 0;
    ctx.ram = ram.data();
    ctx.scratchpad = scratchpad.data();
    ctx.writeWatch = writeWatch.data();
    ctx.notifyWrite = recompNotifyWrite;
    ctx.dataReadCycles = kRamDataReadCycles;
    ctx.extraCycles = 0;
    ctx.leave = 0;
    ctx.pendingBranchTarget = 0;
    ctx.pendingLoadReg = 0;
    ctx.pendingLoadValue = 0;
    ctx.engine = this;
    ctx.servicePoint = recompServicePoint;
    ctx.call = recompCall;

    // The block starts at the machine's cycle, which is instructions executed plus the base count
    // of extra charges.
    const uint64_t start = cpu.instructionCount + baseCycles;
    ctx.cycle = start;
    recompSyncCycle = start;
    recompCodeChanged = false;
    ctx.deadline = blockDeadline(*this, start);

    inRecompBlock = true;
    recompCallDepth = 0;
    block(&ctx, 0);
    // The block's cycle is applied only if it advanced past the last sync point. Clearing the flag
    // before the restore keeps later IRQ updates out of the context.
    if (ctx.cycle != recompSyncCycle) currentCycle = ctx.cycle;
    inRecompBlock = false;
    restoreRecompContext();

    if (ctx.pendingBranchTarget != 0) {
        // Stopped between a taken branch and its delay slot: the interpreter
        // runs the delay slot, then jumps.
        cpu.nextPc = ctx.pendingBranchTarget;
        cpu.isBranch = true;
    }
    // A delayed load still pending at exit is handed to the interpreter to complete.
    if (ctx.pendingLoadReg != 0) cpu.pendingLoad = {ctx.pendingLoadReg, ctx.pendingLoadValue};

    const uint64_t end = ctx.cycle, extra = ctx.extraCycles;
    baseCycles += extra;
    // Extra cycles go to the base count and the remainder counts as instructions. Example: start
    // 1000, end 1130 and extra 30 give 100 instructions and add 30 to baseCycles.
    cpu.instructionCount += end - extra - start;
    ++recompStats.nativeEntries;
    recompStats.nativeInstructions += end - extra - start;
    recompStats.dispatchMisses += ctx.dispatchMisses;
    // A stop requested by a service point is counted as such; any other exit records the PC where
    // the block handed control back.
    if (ctx.leave)
        ++recompStats.serviceStops;
    else
        ++recompStats.handBackPcs[ctx.pc];
    return true;
}

void Engine::countInterpretedStep() {
    const uint32_t physical = cpu.pc & kPhysicalMask;
    // Steps in the low kernel area or in BIOS ROM count as kernel, steps inside a module resident
    // at boot count as resident, and everything else counts as other.
    if (physical < kKernelEnd || physical >= kBiosRomBase) {
        ++recompStats.interpretedKernel;
    } else if (std::any_of(liveRecompRanges.begin(), liveRecompRanges.end(),
                           [&](const RecompLiveRange& r) { return r.first <= physical && physical < r.end; })) {
        ++recompStats.interpretedResident;
    } else {
        ++recompStats.interpretedOther;
    }
    // Per-PC counts exist only for KSEG0 RAM and only once registration has allocated the table.
    if (isKseg0Ram(cpu.pc) && !recompStats.interpretedPcCounts.empty())
        ++recompStats.interpretedPcCounts[ramWordIndex(cpu.pc)];
}

}  // namespace zevrik
