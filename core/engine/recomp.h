#pragma once
// Statically recompiled code: the descriptors of the native code modules that
// a build can compile in, the context record handed to their blocks, and the
// Engine's bookkeeping around them.
//
// A module is the translation of one code image that the game places at a
// fixed KSEG0 address. Native code of a module runs only while RAM holds
// exactly the code it was generated from: that is checked by an FNV-1a 64 hash
// when the module is activated, and kept true by the RAM write watch, which
// retires the module at the first write into its code.
//
// Generated code is never part of this repository; a build names the folder
// that holds it (ZVK_RECOMP_GENERATED_DIR). Without it the built-in list is empty.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zevrik {

class Engine;
class Gte;
struct RecompContext;

// A native block: runs guest code from ctx->pc on. The second argument is 0
// when the Engine enters the block, the target's RAM word index when entered
// through RecompContext::call.
using RecompBlockFn = void (*)(RecompContext* ctx, uint64_t word);

struct RecompEntry {
    uint32_t address;  // KSEG0 address of an instruction
    RecompBlockFn fn;  // the block that starts there
};

struct RecompRange {
    uint32_t start;  // KSEG0, inclusive
    uint32_t end;    // KSEG0, exclusive
};

// Descriptor of one module, produced with the generated code; read-only.
struct RecompModule {
    const char* name;
    uint32_t loadAddress;  // KSEG0 address of the image's first byte
    uint32_t size;         // image size in bytes
    uint64_t reserved;     // not read by the Engine
    const RecompEntry* entries;
    uint64_t entryCount;
    const RecompEntry* extraEntries;
    uint64_t extraEntryCount;
    const RecompRange* codeRanges;  // ascending, not overlapping, inside the image
    uint64_t codeRangeCount;
    const uint32_t* codeWords;  // instruction words of all ranges, in range order
    uint64_t codeHash;          // FNV-1a 64 of the bytes of all ranges, in range order
};

// The record a block works on; also the interface of the generated code.
struct RecompContext {
    uint32_t gpr[32] = {};
    uint32_t hi = 0, lo = 0;
    uint32_t pc = 0;  // block start on entry; where the guest continues on return
    uint32_t sr = 0, cause = 0, epc = 0, badVaddr = 0;
    Gte* gte = nullptr;  // used in place
    void* busUser = nullptr;
    uint32_t (*read)(void* busUser, uint32_t address, uint32_t size) = nullptr;
    void (*write)(void* busUser, uint32_t address, uint32_t value, uint32_t size) = nullptr;
    uint64_t reserved = 0;
    RecompBlockFn* dispatch = nullptr;  // block per RAM word, null when none
    uint32_t dispatchBase = 0;          // address of dispatch entry 0
    uint32_t dispatchCount = 0;
    uint64_t dispatchMisses = 0;        // transfers that found no block
    uint8_t* ram = nullptr;
    uint8_t* scratchpad = nullptr;
    const uint32_t* writeWatch = nullptr;  // one bit per RAM word
    // To be called after the block stored into a RAM word whose watch bit is
    // set; the argument is the RAM offset (below 0x200000).
    void (*notifyWrite)(RecompContext* ctx, uint32_t ramOffset) = nullptr;
    uint32_t dataReadCycles = 0;  // charge of a RAM data read
    uint64_t extraCycles = 0;     // cycles charged outside instruction execution
    uint64_t cycle = 0;           // machine cycle, advanced by the block
    uint64_t deadline = ~uint64_t{0};  // call servicePoint once cycle reaches it
    bool (*servicePoint)(RecompContext* ctx) = nullptr;  // true: return to the Engine
    bool (*call)(RecompContext* ctx) = nullptr;  // jump to ctx->pc without a block; true when handled
    Engine* engine = nullptr;
    uint8_t leave = 0;  // set by call: the block must return
    uint32_t pendingBranchTarget = 0;  // non-zero: stopped before a taken branch's delay slot
    uint32_t pendingLoadReg = 0, pendingLoadValue = 0;  // a load still in its delay slot
};

// One accepted descriptor and its state in the Engine.
struct RecompModuleState {
    const RecompModule* module = nullptr;
    uint32_t first = 0;  // RAM offset of the image start
    uint32_t end = 0;    // RAM offset past the image
    uint8_t active = 0;
    uint64_t checkedGeneration = ~uint64_t{0};  // writeGeneration of the last failed hash
};

// A candidate module for an entry word; moduleIndex 0xFFFFFFFF ends a chain.
struct RecompChainEntry {
    uint32_t moduleIndex = 0;
    uint32_t firstWord = 0;  // the instruction word the module expects there
};

// RAM range [first, end) of a module that was live at boot.
struct RecompLiveRange {
    uint32_t first = 0;
    uint32_t end = 0;
};

// Counts of native and interpreted execution, reset at every registration.
struct RecompStats {
    uint64_t nativeEntries = 0;
    uint64_t nativeInstructions = 0;
    uint64_t interpretedResident = 0;
    uint64_t interpretedOther = 0;
    uint64_t interpretedKernel = 0;
    uint64_t blockedEntries = 0;
    uint64_t dispatchMisses = 0;
    uint64_t serviceStops = 0;
    uint64_t hleCallsFromNative = 0;
    uint64_t overlayLoads = 0;
    uint64_t hashMismatches = 0;
    uint64_t retiredByWrites = 0;
    std::unordered_map<uint32_t, uint64_t> handBackPcs;
    std::unordered_map<std::string, uint64_t> loadsByModule;
    std::vector<uint64_t> interpretedPcCounts;
    uint32_t interpretedPcBase = 0x80000000;
    std::vector<std::string> liveAtBoot;
    std::vector<std::string> waitingAtBoot;
};

// Addresses and sizes shared by the Engine and generated code.
inline constexpr uint32_t kRecompRamBase = 0x80000000;  // KSEG0 address of RAM offset 0
inline constexpr uint32_t kRecompRamEnd = 0x80200000;
inline constexpr uint32_t kRecompWordCount = 0x80000;   // RAM words
inline constexpr uint32_t kRecompChainEnd = 0xFFFFFFFF;


// FNV-1a 64 of the module's code ranges as they lie in memory, given the
// byte at the image start (the descriptor's load address).
uint64_t recompModuleHash(const RecompModule& module, const uint8_t* imageStart);

// The modules compiled into this build; empty without generated code.
std::span<const RecompModule* const> builtInRecompModules();

}  // namespace zevrik
