#pragma once
// The guest processor: a MIPS R3000A interpreter with its delay slots, the
// COP0 registers the guest uses and the embedded GTE. Every instruction fetch,
// load and store goes through the two bus ports that the owner installs;
// beside them the owner may install a direct view of main RAM, a shortcut
// that gives exactly what the ports give for the accesses it covers.
// All fields are public: the kernel emulation and the recompiled-code hooks
// read and write the registers directly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/hw/gte.h"
#include "core/hw/pc_watch.h"

namespace zevrik {

struct StateIO;

// A load on its way to a general register; reg 0 means none.
struct LoadSlot {
    uint32_t reg = 0;
    uint32_t value = 0;
};

// The owner's main RAM as the ports see it, for the interpreter to reach
// without a call. An access takes the view only when the view is installed,
// the address is RAM ((address & select) == 0) and the access does not run
// past the end of the memory; everything else takes the ports. The owner
// describes here everything its ports do for such an access: data reads (not
// fetches at the pc) add readCost to *readCycles, and stores take the write
// port while *storeWatch is not empty.
struct RamView {
    std::vector<uint8_t>* memory = nullptr;  // null: no view
    uint32_t mask = 0;                       // memory size - 1, a power of two
    uint32_t select = 0;
    uint64_t* readCycles = nullptr;
    uint32_t readCost = 0;
    const std::vector<uint32_t>* storeWatch = nullptr;  // null: stores are never watched
};

// A read the owner's read port has just served and vouches for: every read
// of the same address and size gives the same value and does nothing else
// while the clock stays below `until` and no code of the owner runs in
// between (a port, the hook, the owner between runs). A run of the
// interpreter then answers such reads itself. The read port sets it as the
// last thing it does, or leaves it empty; the interpreter empties it before
// it calls any code of the owner, after any call but a data read, and at the
// start of every run.
struct SteadyRead {
    uint32_t address = 0;
    uint32_t size = 0;  // 0: none
    uint32_t value = 0;
    uint64_t until = 0;
};

class CpuContext {
public:
    using ReadPort = std::function<uint32_t(uint32_t address, uint32_t size)>;
    using WritePort = std::function<void(uint32_t address, uint32_t value, uint32_t size)>;

    static constexpr uint32_t kResetPc = 0x80010000;
    static constexpr uint32_t kExceptionVector = 0x80000080;
    static constexpr uint32_t kBootExceptionVector = 0xBFC00180;
    static constexpr size_t kStateBlockSize = 38 * 4;
    static constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;  // drops the segment bits

    // Exception codes.
    static constexpr uint32_t kExcInterrupt = 0;
    static constexpr uint32_t kExcAddressLoad = 4;
    static constexpr uint32_t kExcAddressStore = 5;
    static constexpr uint32_t kExcSyscall = 8;
    static constexpr uint32_t kExcBreak = 9;
    static constexpr uint32_t kExcOverflow = 12;

    // Status and cause bits.
    static constexpr uint32_t kSrIEc = 1u << 0;
    static constexpr uint32_t kSrBev = 1u << 22;
    static constexpr uint32_t kCauseInterruptLine = 1u << 10;
    static constexpr uint32_t kCauseSoftware = 0x300;
    static constexpr uint32_t kCauseBd = 1u << 31;
    static constexpr uint32_t kInterruptBits = 0xFF00;

    uint32_t regs[32] = {};
    uint32_t pc = 0;
    uint32_t hi = 0;
    uint32_t lo = 0;
    uint32_t sr = 0;
    uint32_t cause = 0;
    uint32_t epc = 0;
    Gte gte;
    uint64_t instructionCount = 0;
    uint32_t nextPc = 0;
    uint32_t currentPc = 0;
    bool isBranch = false;
    bool inDelaySlot = false;
    uint32_t badVaddr = 0;
    LoadSlot pendingLoad;
    LoadSlot retiringLoad;
    ReadPort busRead;
    WritePort busWrite;
    RamView ramView;
    SteadyRead steadyRead;

    CpuContext() { reset(); }

    // Power-on values; the bus ports and the RAM view are kept.
    void reset();
    // New ports drop the RAM view, which described the old ones.
    void setBus(ReadPort read, WritePort write) {
        busRead = std::move(read);
        busWrite = std::move(write);
        ramView = {};
    }
    void setRamView(const RamView& view) { ramView = view; }

    // Runs one instruction, or enters a pending interrupt.
    void step();
    // Steps, as step does, until `clock` reaches `target` or `deadline`: after
    // every instruction clock = instructionCount + extraCycles, as the ports
    // and the hook see it. At least one instruction runs. Within a run only
    // the ports, the hook and the RAM view's read charge (to extraCycles when
    // readCycles points at it) may change extraCycles, the deadline, the
    // view or the hook's watch; the run takes them anew after each of those.
    void runUntil(uint64_t& clock, const uint64_t& extraCycles, uint64_t target, const uint64_t& deadline);

    // What ended runGuarded.
    enum class RunStop {
        Clock,  // clock reached target or deadline after an instruction
        Trap,   // the next instruction lies in the trap range
        Hook,   // the hook returned false before the next instruction
    };
    // A hook called before chosen instructions: calling it before an
    // instruction calls `function` with `context` when `watch` marks the pc
    // (or there is no watch) and gives true at every other pc. A plain
    // function pointer, and the watch tested inline, so that the common
    // instruction, whose pc is not watched, pays one bit test.
    struct StepHook {
        using Function = bool (*)(void* context, CpuContext& cpu);
        Function function = nullptr;
        void* context = nullptr;
        const PcWatch* watch = nullptr;  // not owned

        explicit operator bool() const { return function != nullptr; }
        bool wants(uint32_t pc) const { return watch == nullptr || watch->marks(pc); }
        bool operator()(CpuContext& cpu) const { return !wants(cpu.pc) || function(context, cpu); }
    };
    // runUntil with two checks before every instruction, in this order: from
    // the second instruction on, when the physical pc (pc & kPhysicalMask) is
    // below trapEnd, return Trap without running it; then, when `hook` is not
    // null and not empty, call it and return Hook without running the
    // instruction when it gives false. The caller has made the trap check of
    // the first instruction itself.
    RunStop runGuarded(uint64_t& clock, const uint64_t& extraCycles, uint64_t target, const uint64_t& deadline,
                       uint32_t trapEnd, const StepHook* hook);
    // Decodes and carries out one instruction word (called by step).
    void execute(uint32_t instruction);
    void raiseException(uint32_t code);

    uint32_t getReg(uint32_t n) const { return n < 32 ? regs[n] : 0; }
    void setReg(uint32_t n, uint32_t value) {
        if (n >= 1 && n <= 31) regs[n] = value;
    }
    void setInterruptLine(bool on) {
        cause = on ? (cause | kCauseInterruptLine) : (cause & ~kCauseInterruptLine);
    }

    // The "CPU " and "GTE " save-state chunks.
    void serialize(StateIO& io);

private:
    // The run loop and decoder, which keep the pc, the delay and load slots
    // and the instruction count in locals while they run (cpu_execute.cpp).
    template <typename Slots>
    class Interpreter;
};

}  // namespace zevrik
