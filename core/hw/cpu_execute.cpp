// The interpreter's hot path: the run loops and the decoder of MIPS I words.
//
// A run keeps the state that every instruction reads and writes (pc, next pc,
// delay-slot flags, load slots, instruction count) in locals, where the
// compiler can hold it in host registers, instead of going through the
// CpuContext fields on each instruction. The fields are brought up to date
// before anything outside the interpreter can see them (a bus port, the step
// hook, the end of the run) and read back afterwards, since those may change
// them; within a run everything else (general registers, COP0, GTE) stays in
// the fields. A single step, and a run that calls a step hook before every
// instruction, work on the fields themselves (see FieldSlots).
#if defined(__GNUC__) && !defined(__clang__)
// GCC's straight-line vectorizer packs the two load slots into one vector on
// every instruction, only to store them together on the rare way out; that
// costs about a seventh of the run loop's speed.
#pragma GCC optimize("no-tree-slp-vectorize")
#endif
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/hw/cpu.h"
#include "core/util/logger.h"

#if defined(__GNUC__)
#define ZEVRIK_HOT_INLINE [[gnu::always_inline]] inline
#else
#define ZEVRIK_HOT_INLINE inline
#endif

namespace zevrik {
namespace {

constexpr uint32_t kRa = 31;
constexpr uint32_t kSpecialBase = 64;  // decode index of SPECIAL function 0

constexpr uint32_t signExtend16(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))); }
constexpr uint32_t signExtend8(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(w))); }

[[gnu::noinline, gnu::cold]] void logUnknown(const char* what, uint32_t code) {
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%02X", what, code);
    logWarn("CPU", text);
}

// Exception entry: EPC, CAUSE (code and branch-delay bit), the KU/IE stack
// pushed to kernel mode with interrupts off, and the jump to the vector.
ZEVRIK_HOT_INLINE void enterException(CpuContext& cpu, uint32_t code, bool inDelaySlot, uint32_t currentPc,
                                      uint32_t& pc, uint32_t& nextPc) {
    cpu.epc = inDelaySlot ? currentPc - 4 : currentPc;
    cpu.cause = (cpu.cause & 0x7FFFFF83) | (code << 2) | (inDelaySlot ? CpuContext::kCauseBd : 0);
    cpu.sr = (cpu.sr & ~0x3Fu) | ((cpu.sr & 0x0F) << 2);
    pc = (cpu.sr & CpuContext::kSrBev) ? CpuContext::kBootExceptionVector : CpuContext::kExceptionVector;
    nextPc = pc + 4;
}

// What a run loop is given (see runUntil and runGuarded): the clock it keeps
// up to date, the cycles counted beside the instructions, where it stops and
// the hook it calls.
struct RunBounds {
    uint64_t& clock;
    const uint64_t& extraCycles;
    uint64_t target;
    const uint64_t& deadline;
    const CpuContext::StepHook* hook;  // null: none
    uint32_t trapEnd;                  // 0: no trap range
};

// Where a run keeps the pc, the delay-slot flags, the load slots and the
// instruction count, and how it sees the ports and the RAM view. A single
// step works on the CpuContext fields directly: copying them in and out for
// one instruction costs more than it saves.
class FieldSlots {
public:
    explicit FieldSlots(CpuContext& context) : cpu(context) {}
    FieldSlots(CpuContext& context, const RunBounds& runBounds) : cpu(context), bounds(&runBounds) {}
    void spill() {}
    void reload() {}

    uint32_t& pc() { return cpu.pc; }
    uint32_t& nextPc() { return cpu.nextPc; }
    uint32_t& currentPc() { return cpu.currentPc; }
    bool& isBranch() { return cpu.isBranch; }
    bool& inDelaySlot() { return cpu.inDelaySlot; }
    uint32_t& pendingReg() { return cpu.pendingLoad.reg; }
    uint32_t& pendingValue() { return cpu.pendingLoad.value; }
    uint32_t& retiringReg() { return cpu.retiringLoad.reg; }
    uint32_t& retiringValue() { return cpu.retiringLoad.value; }
    uint64_t& count() { return cpu.instructionCount; }

    bool canRead() const { return static_cast<bool>(cpu.busRead); }
    bool canWrite() const { return static_cast<bool>(cpu.busWrite); }
    uint8_t* ram() const { return cpu.ramView.memory != nullptr ? cpu.ramView.memory->data() : nullptr; }
    uint32_t ramMask() const { return cpu.ramView.mask; }
    uint32_t ramSelect() const { return cpu.ramView.select; }
    uint64_t* readCycles() const { return cpu.ramView.readCycles; }
    uint32_t readCost() const { return cpu.ramView.readCost; }
    bool storesWatched() const { return cpu.ramView.storeWatch != nullptr && !cpu.ramView.storeWatch->empty(); }

    // A data read served by the view: its charge.
    void chargeRead() { *cpu.ramView.readCycles += cpu.ramView.readCost; }
    // A single step and a run that calls its hook at every pc ask the port
    // every time.
    bool steady(uint32_t, uint32_t, uint32_t&) const { return false; }
    // An enabled interrupt is pending: the next step enters it.
    bool interruptPending() const {
        return (cpu.sr & CpuContext::kSrIEc) && (cpu.sr & cpu.cause & CpuContext::kInterruptBits);
    }
    // SR or CAUSE was written by the instruction.
    void statusChanged() {}
    bool hookWants(uint32_t address) const {
        return bounds->hook != nullptr && *bounds->hook && bounds->hook->wants(address);
    }
    // A single step and a run that calls its hook at every pc check every pc.
    bool inCheckedWindow(uint32_t) const { return false; }
    void checkWindow(uint32_t) {}
    // The clock after an instruction; true while the run goes on.
    bool endInstruction() {
        const uint64_t clock = cpu.instructionCount + bounds->extraCycles;
        bounds->clock = clock;
        return clock < bounds->target && clock < bounds->deadline;
    }

protected:
    CpuContext& cpu;

private:
    const RunBounds* bounds = nullptr;  // null: a single step
};

// A run of many instructions keeps them in locals, which the compiler can
// hold in host registers, with a copy of everything else it reads on every
// instruction: what it needs of the ports and the view, whether an interrupt
// is pending, the hook's pc set, the extra cycles and where the run stops.
// Only the instruction itself (SR and CAUSE writes, exceptions, the view's
// read charge) and code outside the interpreter (the ports, the hook, which
// all run between spill and reload) change any of those.
class LocalSlots {
public:
    ZEVRIK_HOT_INLINE LocalSlots(CpuContext& context, const RunBounds& runBounds) : cpu(context), bounds(runBounds) { reload(); }
    ZEVRIK_HOT_INLINE void spill() {
        cpu.pc = pc_;
        cpu.nextPc = nextPc_;
        cpu.currentPc = currentPc_;
        cpu.isBranch = isBranch_;
        cpu.inDelaySlot = inDelaySlot_;
        cpu.pendingLoad = {pendingReg_, pendingValue_};
        cpu.retiringLoad = {retiringReg_, retiringValue_};
        cpu.instructionCount = count_;
        bounds.clock = clock_;
    }
    ZEVRIK_HOT_INLINE void reload() {
        pc_ = cpu.pc;
        nextPc_ = cpu.nextPc;
        currentPc_ = cpu.currentPc;
        isBranch_ = cpu.isBranch;
        inDelaySlot_ = cpu.inDelaySlot;
        pendingReg_ = cpu.pendingLoad.reg;
        pendingValue_ = cpu.pendingLoad.value;
        retiringReg_ = cpu.retiringLoad.reg;
        retiringValue_ = cpu.retiringLoad.value;
        count_ = cpu.instructionCount;
        const FieldSlots fields(cpu);
        canRead_ = fields.canRead();
        canWrite_ = fields.canWrite();
        ram_ = fields.ram();
        ramMask_ = fields.ramMask();
        ramSelect_ = fields.ramSelect();
        readCycles_ = fields.readCycles();
        readCost_ = fields.readCost();
        storesWatched_ = fields.storesWatched();
        interruptPending_ = fields.interruptPending();
        steadyAddress_ = cpu.steadyRead.address;
        steadySize_ = cpu.steadyRead.size;
        steadyValue_ = cpu.steadyRead.value;
        steadyUntil_ = cpu.steadyRead.until;
        clock_ = bounds.clock;
        extra_ = bounds.extraCycles;
        stop_ = std::min(bounds.target, bounds.deadline);
        chargeIsExtra_ = readCycles_ == &bounds.extraCycles;
        const CpuContext::StepHook* hook = bounds.hook;
        hookOn_ = hook != nullptr && *hook;
        watchWords_ = hookOn_ && hook->watch != nullptr ? hook->watch->words() : nullptr;
        // Code outside the interpreter may have changed what the checked
        // window stood on: it is checked anew.
        const uint32_t previous = window_;
        window_ = kNoWindow;
        if (previous != kNoWindow) checkWindow(previous);
    }

    uint32_t& pc() { return pc_; }
    uint32_t& nextPc() { return nextPc_; }
    uint32_t& currentPc() { return currentPc_; }
    bool& isBranch() { return isBranch_; }
    bool& inDelaySlot() { return inDelaySlot_; }
    uint32_t& pendingReg() { return pendingReg_; }
    uint32_t& pendingValue() { return pendingValue_; }
    uint32_t& retiringReg() { return retiringReg_; }
    uint32_t& retiringValue() { return retiringValue_; }
    uint64_t& count() { return count_; }

    bool canRead() const { return canRead_; }
    bool canWrite() const { return canWrite_; }
    uint8_t* ram() const { return ram_; }
    uint32_t ramMask() const { return ramMask_; }
    uint32_t ramSelect() const { return ramSelect_; }
    uint64_t* readCycles() const { return readCycles_; }
    uint32_t readCost() const { return readCost_; }
    bool storesWatched() const { return storesWatched_; }

    ZEVRIK_HOT_INLINE void chargeRead() {
        *readCycles_ += readCost_;
        if (chargeIsExtra_) extra_ += readCost_;
    }
    // The read the port vouched for last (see SteadyRead), at the clock the
    // port would see now.
    ZEVRIK_HOT_INLINE bool steady(uint32_t address, uint32_t size, uint32_t& value) const {
        if (address != steadyAddress_ || size != steadySize_ || clock_ >= steadyUntil_) return false;
        value = steadyValue_;
        return true;
    }
    bool interruptPending() const { return interruptPending_; }
    ZEVRIK_HOT_INLINE void statusChanged() {
        interruptPending_ = FieldSlots(cpu).interruptPending();
        window_ = kNoWindow;
    }
    ZEVRIK_HOT_INLINE bool hookWants(uint32_t address) const {
        if (watchWords_ != nullptr) return PcWatch::marks(watchWords_, address);
        return hookOn_;
    }
    // Whether the pc lies in the window that checkWindow found free of
    // trap addresses and hook marks and in readable RAM, while no interrupt
    // is pending: there the run skips all those checks. Anything that could
    // change one of them (a write to SR or CAUSE, an exception, code outside
    // the interpreter) drops the window.
    // An unaligned pc (after a jump to one) is never in it: its fetch goes
    // the long way, which also keeps it from reading past the end of RAM.
    ZEVRIK_HOT_INLINE bool inCheckedWindow(uint32_t address) const {
        return (address & (~kWindowOffset | 3)) == window_;
    }
    // Makes the window of `address` the checked one when no pc in it lies
    // below trapEnd (its first one does not) or is marked for the hook (a
    // window is one word of the hook's pc set).
    ZEVRIK_HOT_INLINE void checkWindow(uint32_t address) {
        window_ = kNoWindow;
        if (hookOn_ && watchWords_ == nullptr) return;  // called at every pc
        if (!canRead_ || ram_ == nullptr || interruptPending_) return;
        const uint32_t base = address & ~kWindowOffset;
        if ((base & ramSelect_) != 0) return;
        if ((base & CpuContext::kPhysicalMask) < bounds.trapEnd) return;
        if (watchWords_ != nullptr && watchWords_[(base & PcWatch::kWindowMask) >> 8] != 0) return;
        window_ = base;
    }
    ZEVRIK_HOT_INLINE bool endInstruction() {
        clock_ = count_ + extra_;
        return clock_ < stop_;
    }

protected:
    CpuContext& cpu;

private:
    // The pcs of one word of a PcWatch.
    static constexpr uint32_t kWindowOffset = PcWatch::kWordBits * 4 - 1;
    static constexpr uint32_t kNoWindow = 4;  // neither a window base nor a masked pc has bit 2 set
    const RunBounds& bounds;
    uint32_t pc_ = 0;
    uint32_t nextPc_ = 0;
    uint32_t currentPc_ = 0;
    bool isBranch_ = false;
    bool inDelaySlot_ = false;
    // The load slots as four words: a slot copied whole right after a store
    // to half of it would wait for that store on every instruction.
    uint32_t pendingReg_ = 0;
    uint32_t pendingValue_ = 0;
    uint32_t retiringReg_ = 0;
    uint32_t retiringValue_ = 0;
    uint64_t count_ = 0;
    bool canRead_ = false;
    bool canWrite_ = false;
    bool storesWatched_ = false;
    bool interruptPending_ = false;
    bool chargeIsExtra_ = false;
    bool hookOn_ = false;
    uint8_t* ram_ = nullptr;
    uint32_t ramMask_ = 0;
    uint32_t ramSelect_ = 0;
    uint64_t* readCycles_ = nullptr;
    uint32_t readCost_ = 0;
    const uint64_t* watchWords_ = nullptr;
    uint32_t window_ = kNoWindow;
    uint32_t steadyAddress_ = 0;
    uint32_t steadySize_ = 0;
    uint32_t steadyValue_ = 0;
    uint64_t steadyUntil_ = 0;
    uint64_t clock_ = 0;  // the clock after the last instruction
    uint64_t extra_ = 0;  // extraCycles as it stands
    uint64_t stop_ = 0;   // the lower of target and deadline
};

}  // namespace

template <typename Slots>
class CpuContext::Interpreter : private Slots {
public:
    template <typename... Args>
    ZEVRIK_HOT_INLINE explicit Interpreter(CpuContext& context, Args&&... args) : Slots(context, args...) {}

    // Runs one instruction, or enters a pending interrupt.
    ZEVRIK_HOT_INLINE void step() {
        if (!canRead()) {
            pc() += 4;
            ++count();
            return;
        }
        if (interruptPending()) [[unlikely]] {
            enterInterrupt();
            return;
        }
        beginLoadSlots();
        carryOut(fetch());
    }

    // Runs the instruction at a pc in the checked window (see checkWindow):
    // one in readable RAM, with no interrupt pending.
    ZEVRIK_HOT_INLINE void stepInWindow() {
        beginLoadSlots();
        uint32_t word;
        std::memcpy(&word, ram() + (pc() & ramMask()), 4);
        carryOut(word);
    }

    // The instruction fetched at the pc, its delay slots and its count.
    ZEVRIK_HOT_INLINE void carryOut(uint32_t word) {
        inDelaySlot() = isBranch();
        currentPc() = pc();
        isBranch() = false;  // execute sets it for branches and jumps, taken or not
        pc() = nextPc();
        nextPc() = pc() + 4;
        execute(word);
        // The load from the previous instruction lands, unless this one
        // loaded the same register; r0 takes what lands nowhere and is
        // cleared after, as after every instruction's own writes.
        const uint32_t landing = retiringReg();
        const uint32_t target = landing == pendingReg() || landing >= 32 ? 0 : landing;
        cpu.regs[target] = retiringValue();
        cpu.regs[0] = 0;
        ++count();
    }

    // Carries out one instruction word, marking branches and jumps in isBranch.
    ZEVRIK_HOT_INLINE void execute(uint32_t in);

    using Slots::checkWindow;
    using Slots::count;
    using Slots::endInstruction;
    using Slots::inCheckedWindow;
    using Slots::hookWants;
    using Slots::isBranch;
    using Slots::pc;
    using Slots::spill;

    // Calls code outside the interpreter with the fields up to date, and
    // takes everything anew from them afterwards: the callee may change them.
    // What a port vouched for holds no longer once the owner's code runs.
    template <typename Call>
    ZEVRIK_HOT_INLINE auto callOut(Call&& call) {
        spill();
        cpu.steadyRead.size = 0;
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            cpu.steadyRead.size = 0;
            Slots::reload();
        } else {
            const auto result = call();
            cpu.steadyRead.size = 0;
            Slots::reload();
            return result;
        }
    }
    // callOut for a data read through the read port, which may vouch for it.
    ZEVRIK_HOT_INLINE uint32_t readPort(uint32_t address, uint32_t size) {
        spill();
        cpu.steadyRead.size = 0;
        const uint32_t value = cpu.busRead(address, size);
        Slots::reload();
        return value;
    }

    // The loop of runGuarded (and of runUntil, with no trap range and no hook).
    // It starts on a 64-byte boundary whatever code the linker puts before
    // it: the same loop ran a fifth slower only because its start had moved
    // 48 bytes past one.
    [[gnu::noinline, gnu::aligned(64)]] static RunStop run(CpuContext& cpu, const RunBounds& bounds) {
        cpu.steadyRead.size = 0;  // the owner has run since the last run
        Interpreter interpreter(cpu, bounds);
        RunStop stop = RunStop::Clock;
        bool first = true;
        do {
            if (interpreter.inCheckedWindow(interpreter.pc())) [[likely]] {
                interpreter.stepInWindow();
            } else {
                if (!first && (interpreter.pc() & kPhysicalMask) < bounds.trapEnd) {
                    stop = RunStop::Trap;
                    break;
                }
                first = false;
                if (interpreter.hookWants(interpreter.pc()) &&
                    !interpreter.callOut([&] { return bounds.hook->function(bounds.hook->context, cpu); })) {
                    stop = RunStop::Hook;
                    break;
                }
                interpreter.checkWindow(interpreter.pc());
                interpreter.step();
            }
        } while (interpreter.endInstruction());
        interpreter.spill();
        return stop;
    }

private:
    using Slots::canRead;
    using Slots::canWrite;
    using Slots::chargeRead;
    using Slots::interruptPending;
    using Slots::statusChanged;
    using Slots::cpu;
    using Slots::currentPc;
    using Slots::inDelaySlot;
    using Slots::nextPc;
    using Slots::pendingReg;
    using Slots::pendingValue;
    using Slots::ram;
    using Slots::ramMask;
    using Slots::ramSelect;
    using Slots::readCost;
    using Slots::readCycles;
    using Slots::retiringReg;
    using Slots::retiringValue;
    using Slots::storesWatched;

    // The load of the previous instruction moves on to land after this one.
    ZEVRIK_HOT_INLINE void beginLoadSlots() {
        retiringReg() = pendingReg();
        retiringValue() = pendingValue();
        pendingReg() = 0;
    }
    ZEVRIK_HOT_INLINE void setPending(uint32_t reg, uint32_t value) {
        pendingReg() = reg;
        pendingValue() = value;
    }

    ZEVRIK_HOT_INLINE void enterInterrupt() {
        const uint32_t landing = pendingReg();
        if (landing != 0 && landing < 32) cpu.regs[landing] = pendingValue();
        pendingReg() = 0;
        currentPc() = pc();
        inDelaySlot() = isBranch();
        isBranch() = false;
        raise(kExcInterrupt);
    }

    ZEVRIK_HOT_INLINE void raise(uint32_t code) {
        enterException(cpu, code, inDelaySlot(), currentPc(), pc(), nextPc());
        statusChanged();
    }

    ZEVRIK_HOT_INLINE void addressError(uint32_t code, uint32_t address) {
        cpu.badVaddr = address;
        raise(code);
    }

    // The RAM view (see RamView): the byte at `address` when the view covers
    // an access of `size` bytes there, else null and the access takes the ports.
    ZEVRIK_HOT_INLINE uint8_t* ramAt(uint32_t address, uint32_t size) const {
        if (ram() == nullptr || (address & ramSelect()) != 0) return nullptr;
        const uint32_t offset = address & ramMask();
        if (offset > ramMask() + 1 - size) return nullptr;  // wraps around the end
        return ram() + offset;
    }

    // The instruction fetch: a read at the pc, which the view serves without
    // a cycle charge, as the port does.
    ZEVRIK_HOT_INLINE uint32_t fetch() {
        uint32_t word;
        // An aligned pc in RAM: a word at an aligned offset never runs past
        // the end of a memory whose size is a power of two, so one mask test
        // stands for ramAt's select and end tests.
        if (ram() != nullptr && (pc() & (ramSelect() | 3)) == 0) [[likely]] {
            std::memcpy(&word, ram() + (pc() & ramMask()), 4);
            return word;
        }
        if (const uint8_t* p = ramAt(pc(), 4)) {
            std::memcpy(&word, p, 4);
            return word;
        }
        return callOut([&] { return cpu.busRead(pc(), 4); });
    }

    ZEVRIK_HOT_INLINE uint32_t read(uint32_t address, uint32_t size) {
        if (const uint8_t* p = ramAt(address, size)) [[likely]] {
            if (address != pc()) chargeRead();
            if (size == 4) {
                uint32_t word;
                std::memcpy(&word, p, 4);
                return word;
            }
            if (size == 2) {
                uint16_t half;
                std::memcpy(&half, p, 2);
                return half;
            }
            return *p;
        }
        if (uint32_t value; Slots::steady(address, size, value)) return value;
        return readPort(address, size);
    }

    ZEVRIK_HOT_INLINE void write(uint32_t address, uint32_t value, uint32_t size) {
        uint8_t* p = storesWatched() ? nullptr : ramAt(address, size);
        if (p == nullptr) {
            callOut([&] { cpu.busWrite(address, value, size); });
        } else if (size == 4) {
            std::memcpy(p, &value, 4);
        } else if (size == 2) {
            const auto half = static_cast<uint16_t>(value);
            std::memcpy(p, &half, 2);
        } else {
            *p = static_cast<uint8_t>(value);
        }
    }

    ZEVRIK_HOT_INLINE void executeCop0(uint32_t in);
    ZEVRIK_HOT_INLINE void executeCop2(uint32_t in);
    ZEVRIK_HOT_INLINE void load(uint32_t in);
    ZEVRIK_HOT_INLINE void store(uint32_t in);
    ZEVRIK_HOT_INLINE void loadUnaligned(uint32_t in);
    ZEVRIK_HOT_INLINE void storeUnaligned(uint32_t in);
};

// One flat table for the primary opcodes and the SPECIAL functions: index op,
// or kSpecialBase + function for op 0. Operands are taken where a case needs
// them, and each case reads its registers before it writes any.
template <typename Slots>
ZEVRIK_HOT_INLINE void CpuContext::Interpreter<Slots>::execute(uint32_t in) {
    uint32_t* const regs = cpu.regs;
    const uint32_t op = in >> 26;
    // op, or kSpecialBase + function when op is 0, computed without a branch.
    const uint32_t specialMask = 0u - static_cast<uint32_t>(op == 0);
    uint32_t index = op | (specialMask & (kSpecialBase | (in & 0x3F)));
#if defined(__GNUC__)
    // Keeps the compiler from splitting the table back into a test of op and
    // two tables, which costs a hard-to-predict branch per instruction.
    asm("" : "+r"(index));
#endif
    const uint32_t rsN = (in >> 21) & 31;
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t rdN = (in >> 11) & 31;
    const auto rs = [&] { return regs[rsN]; };
    const auto rt = [&] { return regs[rtN]; };
    const auto simm = [in] { return signExtend16(in); };
    const auto uimm = [in] { return in & 0xFFFF; };
    const auto shamt = [in] { return (in >> 6) & 31; };
    const auto branch = [&](bool taken) {
        isBranch() = true;
        if (taken) nextPc() = pc() + (simm() << 2);
    };

    switch (index) {
    case 0x01: {  // REGIMM: the link is written whether the branch is taken or not
        const bool negative = static_cast<int32_t>(rs()) < 0;
        bool taken = false;
        switch (rtN) {
        case 0x00: taken = negative; break;                       // BLTZ
        case 0x01: taken = !negative; break;                      // BGEZ
        case 0x10: regs[kRa] = pc() + 4; taken = negative; break;   // BLTZAL
        case 0x11: regs[kRa] = pc() + 4; taken = !negative; break;  // BGEZAL
        default: break;
        }
        branch(taken);  // a branch whatever the rt field says
        break;
    }
    case 0x02:  // J
        isBranch() = true;
        nextPc() = (pc() & 0xF0000000) | ((in & 0x03FFFFFF) << 2);
        break;
    case 0x03:  // JAL
        isBranch() = true;
        regs[kRa] = pc() + 4;
        nextPc() = (pc() & 0xF0000000) | ((in & 0x03FFFFFF) << 2);
        break;
    case 0x04: branch(rs() == rt()); break;                           // BEQ
    case 0x05: branch(rs() != rt()); break;                           // BNE
    case 0x06: branch(static_cast<int32_t>(rs()) <= 0); break;        // BLEZ
    case 0x07: branch(static_cast<int32_t>(rs()) > 0); break;         // BGTZ
    case 0x08: {  // ADDI
        const uint32_t a = rs();
        const uint32_t b = simm();
        const uint32_t r = a + b;
        if ((a ^ r) & (b ^ r) & 0x80000000) raise(kExcOverflow);
        else regs[rtN] = r;
        break;
    }
    case 0x09: regs[rtN] = rs() + simm(); break;                                                      // ADDIU
    case 0x0A: regs[rtN] = static_cast<int32_t>(rs()) < static_cast<int32_t>(simm()) ? 1 : 0; break;  // SLTI
    case 0x0B: regs[rtN] = rs() < simm() ? 1 : 0; break;                                              // SLTIU
    case 0x0C: regs[rtN] = rs() & uimm(); break;                                                      // ANDI
    case 0x0D: regs[rtN] = rs() | uimm(); break;                                                      // ORI
    case 0x0E: regs[rtN] = rs() ^ uimm(); break;                                                      // XORI
    case 0x0F: regs[rtN] = uimm() << 16; break;                                                       // LUI
    case 0x10: executeCop0(in); break;
    case 0x12: executeCop2(in); break;
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25:
        load(in);
        break;
    case 0x22: case 0x26:
        loadUnaligned(in);
        break;
    case 0x28: case 0x29: case 0x2B:
        store(in);
        break;
    case 0x2A: case 0x2E:
        storeUnaligned(in);
        break;
    case 0x32:  // LWC2: no delay, no alignment check
        if (canRead()) cpu.gte.writeData(rtN, read(rs() + simm(), 4));
        break;
    case 0x3A:  // SWC2
        if (canWrite()) write(rs() + simm(), cpu.gte.readData(rtN), 4);
        break;

    case kSpecialBase + 0x00: regs[rdN] = rt() << shamt(); break;                                          // SLL
    case kSpecialBase + 0x02: regs[rdN] = rt() >> shamt(); break;                                          // SRL
    case kSpecialBase + 0x03: regs[rdN] = static_cast<uint32_t>(static_cast<int32_t>(rt()) >> shamt()); break;  // SRA
    case kSpecialBase + 0x04: regs[rdN] = rt() << (rs() & 31); break;                                      // SLLV
    case kSpecialBase + 0x06: regs[rdN] = rt() >> (rs() & 31); break;                                      // SRLV
    case kSpecialBase + 0x07: regs[rdN] = static_cast<uint32_t>(static_cast<int32_t>(rt()) >> (rs() & 31)); break;  // SRAV
    case kSpecialBase + 0x08:  // JR
        isBranch() = true;
        nextPc() = rs();
        break;
    case kSpecialBase + 0x09: {  // JALR: rd 0 discards the link like any write to r0
        isBranch() = true;
        const uint32_t target = rs();  // read before the link, which may overwrite it
        regs[rdN] = pc() + 4;
        nextPc() = target;
        break;
    }
    case kSpecialBase + 0x0C: raise(kExcSyscall); break;
    case kSpecialBase + 0x0D: raise(kExcBreak); break;
    case kSpecialBase + 0x10: regs[rdN] = cpu.hi; break;  // MFHI
    case kSpecialBase + 0x11: cpu.hi = rs(); break;       // MTHI
    case kSpecialBase + 0x12: regs[rdN] = cpu.lo; break;  // MFLO
    case kSpecialBase + 0x13: cpu.lo = rs(); break;       // MTLO
    case kSpecialBase + 0x18: {                           // MULT
        const int64_t p = int64_t{static_cast<int32_t>(rs())} * static_cast<int32_t>(rt());
        cpu.lo = static_cast<uint32_t>(p);
        cpu.hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
        break;
    }
    case kSpecialBase + 0x19: {  // MULTU
        const uint64_t p = uint64_t{rs()} * rt();
        cpu.lo = static_cast<uint32_t>(p);
        cpu.hi = static_cast<uint32_t>(p >> 32);
        break;
    }
    case kSpecialBase + 0x1A: {  // DIV
        const int32_t n = static_cast<int32_t>(rs());
        const int32_t d = static_cast<int32_t>(rt());
        if (d == 0) {
            cpu.lo = n < 0 ? 1 : 0xFFFFFFFF;
            cpu.hi = static_cast<uint32_t>(n);
        } else if (n == INT32_MIN && d == -1) {
            cpu.lo = 0x80000000;
            cpu.hi = 0;
        } else {
            cpu.lo = static_cast<uint32_t>(n / d);
            cpu.hi = static_cast<uint32_t>(n % d);
        }
        break;
    }
    case kSpecialBase + 0x1B: {  // DIVU
        const uint32_t n = rs();
        const uint32_t d = rt();
        if (d == 0) {
            cpu.lo = 0xFFFFFFFF;
            cpu.hi = n;
        } else {
            cpu.lo = n / d;
            cpu.hi = n % d;
        }
        break;
    }
    case kSpecialBase + 0x20: {  // ADD
        const uint32_t a = rs();
        const uint32_t b = rt();
        const uint32_t r = a + b;
        if ((a ^ r) & (b ^ r) & 0x80000000) raise(kExcOverflow);
        else regs[rdN] = r;
        break;
    }
    case kSpecialBase + 0x21: regs[rdN] = rs() + rt(); break;  // ADDU
    case kSpecialBase + 0x22: {                                // SUB
        const uint32_t a = rs();
        const uint32_t b = rt();
        const uint32_t r = a - b;
        if ((a ^ b) & (a ^ r) & 0x80000000) raise(kExcOverflow);
        else regs[rdN] = r;
        break;
    }
    case kSpecialBase + 0x23: regs[rdN] = rs() - rt(); break;                                                       // SUBU
    case kSpecialBase + 0x24: regs[rdN] = rs() & rt(); break;                                                       // AND
    case kSpecialBase + 0x25: regs[rdN] = rs() | rt(); break;                                                       // OR
    case kSpecialBase + 0x26: regs[rdN] = rs() ^ rt(); break;                                                       // XOR
    case kSpecialBase + 0x27: regs[rdN] = ~(rs() | rt()); break;                                                    // NOR
    case kSpecialBase + 0x2A: regs[rdN] = static_cast<int32_t>(rs()) < static_cast<int32_t>(rt()) ? 1 : 0; break;  // SLT
    case kSpecialBase + 0x2B: regs[rdN] = rs() < rt() ? 1 : 0; break;                                              // SLTU
    default:
        if (op == 0) logUnknown("Unknown SPECIAL funct: ", in & 0x3F);
        else logUnknown("Unimplemented opcode: ", op);
        break;
    }
}

template <typename Slots>
ZEVRIK_HOT_INLINE void CpuContext::Interpreter<Slots>::executeCop0(uint32_t in) {
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t rdN = (in >> 11) & 31;
    switch ((in >> 21) & 31) {
    case 0x00: {  // MFC0, through the load delay
        uint32_t value;
        switch (rdN) {
        case 8: value = cpu.badVaddr; break;
        case 12: value = cpu.sr; break;
        case 13: value = cpu.cause; break;
        case 14: value = cpu.epc; break;
        default: value = cpu.regs[rtN]; break;
        }
        setPending(rtN, value);
        break;
    }
    case 0x04: {  // MTC0
        const uint32_t value = cpu.regs[rtN];
        switch (rdN) {
        case 12:
            cpu.sr = value;
            statusChanged();
            break;
        case 13:
            cpu.cause = (cpu.cause & ~kCauseSoftware) | (value & kCauseSoftware);
            statusChanged();
            break;
        case 14: cpu.epc = value; break;
        default: break;
        }
        break;
    }
    default:
        if ((in & (1u << 25)) && (in & 0x3F) == 0x10) {  // RFE
            cpu.sr = (cpu.sr & ~0xFu) | ((cpu.sr >> 2) & 0xF);
            statusChanged();
        }
        break;
    }
}

template <typename Slots>
ZEVRIK_HOT_INLINE void CpuContext::Interpreter<Slots>::executeCop2(uint32_t in) {
    Gte& gte = cpu.gte;
    if (in & (1u << 25)) {
        gte.execute(in);
        return;
    }
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t rdN = (in >> 11) & 31;
    switch ((in >> 21) & 31) {
    case 0: setPending(rtN, gte.readData(rdN)); break;     // MFC2
    case 2: setPending(rtN, gte.readControl(rdN)); break;  // CFC2
    case 4: gte.writeData(rdN, cpu.regs[rtN]); break;      // MTC2
    case 6: gte.writeControl(rdN, cpu.regs[rtN]); break;   // CTC2
    default: break;
    }
}

// LB, LBU, LH, LHU, LW: into the load delay slot; LH, LHU and LW test their
// alignment first.
template <typename Slots>
ZEVRIK_HOT_INLINE void CpuContext::Interpreter<Slots>::load(uint32_t in) {
    if (!canRead()) return;
    const uint32_t op = in >> 26;
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t address = cpu.regs[(in >> 21) & 31] + signExtend16(in);
    uint32_t value;
    switch (op) {
    case 0x20: value = signExtend8(read(address, 1)); break;  // LB
    case 0x24: value = read(address, 1) & 0xFF; break;        // LBU
    case 0x21:                                                // LH
    case 0x25:                                                // LHU
        if (address & 1) {
            addressError(kExcAddressLoad, address);
            return;
        }
        value = read(address, 2);
        value = op == 0x21 ? signExtend16(value) : value & 0xFFFF;
        break;
    default:  // LW
        if (address & 3) {
            addressError(kExcAddressLoad, address);
            return;
        }
        value = read(address, 4);
        break;
    }
    setPending(rtN, value);
}

// LWL, LWR: merge with the value the register holds once the load in flight lands.
template <typename Slots>
ZEVRIK_HOT_INLINE void CpuContext::Interpreter<Slots>::loadUnaligned(uint32_t in) {
    if (!canRead()) return;
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t address = cpu.regs[(in >> 21) & 31] + signExtend16(in);
    const uint32_t base = retiringReg() == rtN ? retiringValue() : cpu.regs[rtN];
    const uint32_t shiftBits = 8 * (address & 3);
    const uint32_t word = read(address & ~3u, 4);
    uint32_t value;
    if ((in >> 26) == 0x22)
        value = (word << (24 - shiftBits)) | (base & (0x00FFFFFFu >> shiftBits));
    else
        value = (shiftBits ? base & (0xFFFFFF00u << (24 - shiftBits)) : 0) | (word >> shiftBits);
    setPending(rtN, value);
}

// SB, SH, SW: every store needs the write port; SH and SW test their
// alignment first.
template <typename Slots>
ZEVRIK_HOT_INLINE void CpuContext::Interpreter<Slots>::store(uint32_t in) {
    const uint32_t op = in >> 26;
    const uint32_t rt = cpu.regs[(in >> 16) & 31];
    const uint32_t address = cpu.regs[(in >> 21) & 31] + signExtend16(in);
    switch (op) {
    case 0x28:  // SB
        if (!canWrite()) return;
        write(address, rt & 0xFF, 1);
        break;
    case 0x29:  // SH
        if (address & 1) {
            addressError(kExcAddressStore, address);
            return;
        }
        if (!canWrite()) return;
        write(address, rt & 0xFFFF, 2);
        break;
    default:  // SW
        if (address & 3) {
            addressError(kExcAddressStore, address);
            return;
        }
        if (!canWrite()) return;
        write(address, rt, 4);
        break;
    }
}

// SWL, SWR: read-modify-write of the aligned word.
template <typename Slots>
ZEVRIK_HOT_INLINE void CpuContext::Interpreter<Slots>::storeUnaligned(uint32_t in) {
    if (!canRead() || !canWrite()) return;
    const uint32_t rt = cpu.regs[(in >> 16) & 31];
    const uint32_t address = cpu.regs[(in >> 21) & 31] + signExtend16(in);
    const uint32_t aligned = address & ~3u;
    const uint32_t shiftBits = 8 * (address & 3);
    const uint32_t word = read(aligned, 4);
    uint32_t merged;
    if ((in >> 26) == 0x2A)
        merged = (word & (0xFFFFFF00u << shiftBits)) | (rt >> (24 - shiftBits));
    else
        merged = (shiftBits ? word & (0x00FFFFFFu >> (24 - shiftBits)) : 0) | (rt << shiftBits);
    write(aligned, merged, 4);
}

void CpuContext::raiseException(uint32_t code) { enterException(*this, code, inDelaySlot, currentPc, pc, nextPc); }

// execute alone leaves the branch flag be.
void CpuContext::execute(uint32_t instruction) {
    Interpreter<FieldSlots> interpreter(*this);
    const bool wasBranch = interpreter.isBranch();
    interpreter.execute(instruction);
    regs[0] = 0;  // writes to r0 are dropped
    interpreter.isBranch() = wasBranch;
    interpreter.spill();
}

void CpuContext::step() {
    Interpreter<FieldSlots> interpreter(*this);
    interpreter.step();
    interpreter.spill();
}

void CpuContext::runUntil(uint64_t& clock, const uint64_t& extraCycles, uint64_t target, const uint64_t& deadline) {
    Interpreter<LocalSlots>::run(*this, RunBounds{clock, extraCycles, target, deadline, nullptr, 0});
}

CpuContext::RunStop CpuContext::runGuarded(uint64_t& clock, const uint64_t& extraCycles, uint64_t target,
                                           const uint64_t& deadline, uint32_t trapEnd, const StepHook* hook) {
    // A hook called before every instruction sees and may change the fields
    // each time: copying them out and back around every call would cost more
    // than the locals save, so such a run works on the fields. A hook with a
    // pc watch is called seldom, and the run keeps its locals.
    const RunBounds bounds{clock, extraCycles, target, deadline, hook, trapEnd};
    if (hook != nullptr && *hook && hook->watch == nullptr) return Interpreter<FieldSlots>::run(*this, bounds);
    return Interpreter<LocalSlots>::run(*this, bounds);
}

}  // namespace zevrik
