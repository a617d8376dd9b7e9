// The interpreter's hot path: one step and the decoder of MIPS I words.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/hw/cpu.h"
#include "core/util/logger.h"

namespace zevrik {
namespace {

constexpr uint32_t kRa = 31;

constexpr uint32_t signExtend16(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))); }
constexpr uint32_t signExtend8(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(w))); }


void logUnknown(const char* what, uint32_t code) {
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%02X", what, code);
    logWarn("CPU", text);
}

}  // namespace

#if defined(__GNUC__)
#define ZEVRIK_HOT_INLINE [[gnu::always_inline]] inline
#else
#define ZEVRIK_HOT_INLINE inline
#endif

// decode marks branches and jumps for step; execute alone leaves the flag be.
void CpuContext::execute(uint32_t in) {
    const bool wasBranch = isBranch;
    decode(in);
    isBranch = wasBranch;
}

// The RAM view (see RamView): the byte at `address` when the view covers an
// access of `size` bytes there, else null and the access takes the ports.
ZEVRIK_HOT_INLINE uint8_t* CpuContext::ramAt(uint32_t address, uint32_t size) const {
    if (ramView.memory == nullptr || (address & ramView.select) != 0) return nullptr;
    const uint32_t offset = address & ramView.mask;
    if (offset > ramView.mask + 1 - size) return nullptr;  // wraps around the end
    return ramView.memory->data() + offset;
}

// The instruction fetch: a read at the pc, which the view serves without a
// cycle charge, as the port does.
ZEVRIK_HOT_INLINE uint32_t CpuContext::fetch() {
    // An aligned pc in RAM: a word at an aligned offset never runs past the
    // end of a memory whose size is a power of two, so one mask test stands
    // for ramAt's select and end tests.
    if (ramView.memory != nullptr && (pc & (ramView.select | 3)) == 0) {
        uint32_t word;
        std::memcpy(&word, ramView.memory->data() + (pc & ramView.mask), 4);
        return word;
    }
    if (const uint8_t* p = ramAt(pc, 4)) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        return word;
    }
    return busRead(pc, 4);
}

ZEVRIK_HOT_INLINE uint32_t CpuContext::read(uint32_t address, uint32_t size) {
    if (const uint8_t* p = ramAt(address, size)) {
        if (address != pc) *ramView.readCycles += ramView.readCost;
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
    return busRead(address, size);
}

ZEVRIK_HOT_INLINE void CpuContext::write(uint32_t address, uint32_t value, uint32_t size) {
    const bool watched = ramView.storeWatch != nullptr && !ramView.storeWatch->empty();
    uint8_t* p = watched ? nullptr : ramAt(address, size);
    if (p == nullptr) {
        busWrite(address, value, size);
    } else if (size == 4) {
        std::memcpy(p, &value, 4);
    } else if (size == 2) {
        const auto half = static_cast<uint16_t>(value);
        std::memcpy(p, &half, 2);
    } else {
        *p = static_cast<uint8_t>(value);
    }
}

ZEVRIK_HOT_INLINE void CpuContext::decode(uint32_t in) {
    // The operands are taken where a case needs them rather than all up
    // front, which kept the unused ones alive (and spilled) on every step.
    // Each case still reads its registers before it writes any.
    const uint32_t op = in >> 26;
    const uint32_t rtN = (in >> 16) & 31;
    const auto rs = [&] { return regs[(in >> 21) & 31]; };
    const auto rt = [&] { return regs[rtN]; };
    const auto simm = [in] { return signExtend16(in); };
    const auto uimm = [in] { return in & 0xFFFF; };

    switch (op) {
    case 0x00:
        executeSpecial(in);
        break;
    case 0x01: {  // REGIMM: the link is written whether the branch is taken or not
        isBranch = true;  // whatever the rt field says
        const bool negative = static_cast<int32_t>(rs()) < 0;
        bool taken = false;
        switch (rtN) {
        case 0x00: taken = negative; break;                       // BLTZ
        case 0x01: taken = !negative; break;                      // BGEZ
        case 0x10: regs[kRa] = pc + 4; taken = negative; break;   // BLTZAL
        case 0x11: regs[kRa] = pc + 4; taken = !negative; break;  // BGEZAL
        default: break;
        }
        if (taken) nextPc = pc + (simm() << 2);
        break;
    }
    case 0x02:  // J
        isBranch = true;
        nextPc = (pc & 0xF0000000) | ((in & 0x03FFFFFF) << 2);
        break;
    case 0x03:  // JAL
        isBranch = true;
        regs[kRa] = pc + 4;
        nextPc = (pc & 0xF0000000) | ((in & 0x03FFFFFF) << 2);
        break;
    case 0x04:  // BEQ
        isBranch = true;
        if (rs() == rt()) nextPc = pc + (simm() << 2);
        break;
    case 0x05:  // BNE
        isBranch = true;
        if (rs() != rt()) nextPc = pc + (simm() << 2);
        break;
    case 0x06:  // BLEZ
        isBranch = true;
        if (static_cast<int32_t>(rs()) <= 0) nextPc = pc + (simm() << 2);
        break;
    case 0x07:  // BGTZ
        isBranch = true;
        if (static_cast<int32_t>(rs()) > 0) nextPc = pc + (simm() << 2);
        break;
    case 0x08: {  // ADDI
        const uint32_t a = rs();
        const uint32_t b = simm();
        const uint32_t r = a + b;
        if ((a ^ r) & (b ^ r) & 0x80000000) raiseException(kExcOverflow);
        else regs[rtN] = r;
        break;
    }
    case 0x09: regs[rtN] = rs() + simm(); break;                                                   // ADDIU
    case 0x0A: regs[rtN] = static_cast<int32_t>(rs()) < static_cast<int32_t>(simm()) ? 1 : 0; break;  // SLTI
    case 0x0B: regs[rtN] = rs() < simm() ? 1 : 0; break;                                           // SLTIU
    case 0x0C: regs[rtN] = rs() & uimm(); break;                                                   // ANDI
    case 0x0D: regs[rtN] = rs() | uimm(); break;                                                   // ORI
    case 0x0E: regs[rtN] = rs() ^ uimm(); break;                                                   // XORI
    case 0x0F: regs[rtN] = uimm() << 16; break;                                                  // LUI
    case 0x10:
        executeCop0(in);
        break;
    case 0x12:
        executeCop2(in);
        break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
        load(in);
        break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
        store(in);
        break;
    case 0x32:  // LWC2: no delay, no alignment check
        if (busRead) gte.writeData(rtN, read(rs() + simm(), 4));
        break;
    case 0x3A:  // SWC2
        if (busWrite) write(rs() + simm(), gte.readData(rtN), 4);
        break;
    default:
        logUnknown("Unimplemented opcode: ", op);
        break;
    }
    regs[0] = 0;  // writes to r0 are dropped
}

ZEVRIK_HOT_INLINE void CpuContext::executeSpecial(uint32_t in) {
    // As in decode, operands are taken where a case needs them.
    const uint32_t rdN = (in >> 11) & 31;
    const auto rs = [&] { return regs[(in >> 21) & 31]; };
    const auto rt = [&] { return regs[(in >> 16) & 31]; };
    const uint32_t shamt = (in >> 6) & 31;

    switch (in & 0x3F) {
    case 0x00: regs[rdN] = rt() << shamt; break;                                                  // SLL
    case 0x02: regs[rdN] = rt() >> shamt; break;                                                  // SRL
    case 0x03: regs[rdN] = static_cast<uint32_t>(static_cast<int32_t>(rt()) >> shamt); break;    // SRA
    case 0x04: regs[rdN] = rt() << (rs() & 31); break;                                              // SLLV
    case 0x06: regs[rdN] = rt() >> (rs() & 31); break;                                              // SRLV
    case 0x07: regs[rdN] = static_cast<uint32_t>(static_cast<int32_t>(rt()) >> (rs() & 31)); break;  // SRAV
    case 0x08:  // JR
        isBranch = true;
        nextPc = rs();
        break;
    case 0x09: {  // JALR: rd 0 discards the link like any write to r0
        isBranch = true;
        const uint32_t target = rs();  // read before the link, which may overwrite it
        regs[rdN] = pc + 4;
        nextPc = target;
        break;
    }
    case 0x0C: raiseException(kExcSyscall); break;
    case 0x0D: raiseException(kExcBreak); break;
    case 0x10: regs[rdN] = hi; break;  // MFHI
    case 0x11: hi = rs(); break;         // MTHI
    case 0x12: regs[rdN] = lo; break;  // MFLO
    case 0x13: lo = rs(); break;         // MTLO
    case 0x18: {                       // MULT
        const int64_t p = int64_t{static_cast<int32_t>(rs())} * static_cast<int32_t>(rt());
        lo = static_cast<uint32_t>(p);
        hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
        break;
    }
    case 0x19: {  // MULTU
        const uint64_t p = uint64_t{rs()} * rt();
        lo = static_cast<uint32_t>(p);
        hi = static_cast<uint32_t>(p >> 32);
        break;
    }
    case 0x1A: {  // DIV
        const int32_t n = static_cast<int32_t>(rs());
        const int32_t d = static_cast<int32_t>(rt());
        if (d == 0) {
            lo = n < 0 ? 1 : 0xFFFFFFFF;
            hi = static_cast<uint32_t>(n);
        } else if (n == INT32_MIN && d == -1) {
            lo = 0x80000000;
            hi = 0;
        } else {
            lo = static_cast<uint32_t>(n / d);
            hi = static_cast<uint32_t>(n % d);
        }
        break;
    }
    case 0x1B: {  // DIVU
        const uint32_t n = rs();
        const uint32_t d = rt();
        if (d == 0) {
            lo = 0xFFFFFFFF;
            hi = n;
        } else {
            lo = n / d;
            hi = n % d;
        }
        break;
    }
    case 0x20: {  // ADD
        const uint32_t a = rs();
        const uint32_t b = rt();
        const uint32_t r = a + b;
        if ((a ^ r) & (b ^ r) & 0x80000000) raiseException(kExcOverflow);
        else regs[rdN] = r;
        break;
    }
    case 0x21: regs[rdN] = rs() + rt(); break;  // ADDU
    case 0x22: {                            // SUB
        const uint32_t a = rs();
        const uint32_t b = rt();
        const uint32_t r = a - b;
        if ((a ^ b) & (a ^ r) & 0x80000000) raiseException(kExcOverflow);
        else regs[rdN] = r;
        break;
    }
    case 0x23: regs[rdN] = rs() - rt(); break;                                                     // SUBU
    case 0x24: regs[rdN] = rs() & rt(); break;                                                     // AND
    case 0x25: regs[rdN] = rs() | rt(); break;                                                     // OR
    case 0x26: regs[rdN] = rs() ^ rt(); break;                                                     // XOR
    case 0x27: regs[rdN] = ~(rs() | rt()); break;                                                  // NOR
    case 0x2A: regs[rdN] = static_cast<int32_t>(rs()) < static_cast<int32_t>(rt()) ? 1 : 0; break;  // SLT
    case 0x2B: regs[rdN] = rs() < rt() ? 1 : 0; break;                                             // SLTU
    default:
        logUnknown("Unknown SPECIAL funct: ", in & 0x3F);
        break;
    }
}

void CpuContext::executeCop0(uint32_t in) {
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t rdN = (in >> 11) & 31;
    switch ((in >> 21) & 31) {
    case 0x00: {  // MFC0, through the load delay
        uint32_t value;
        switch (rdN) {
        case 8: value = badVaddr; break;
        case 12: value = sr; break;
        case 13: value = cause; break;
        case 14: value = epc; break;
        default: value = regs[rtN]; break;
        }
        pendingLoad = {rtN, value};
        break;
    }
    case 0x04: {  // MTC0
        const uint32_t value = regs[rtN];
        switch (rdN) {
        case 12: sr = value; break;
        case 13: cause = (cause & ~kCauseSoftware) | (value & kCauseSoftware); break;
        case 14: epc = value; break;
        default: break;
        }
        break;
    }
    default:
        if ((in & (1u << 25)) && (in & 0x3F) == 0x10) sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);  // RFE
        break;
    }
}

void CpuContext::executeCop2(uint32_t in) {
    if (in & (1u << 25)) {
        gte.execute(in);
        return;
    }
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t rdN = (in >> 11) & 31;
    switch ((in >> 21) & 31) {
    case 0: pendingLoad = {rtN, gte.readData(rdN)}; break;     // MFC2
    case 2: pendingLoad = {rtN, gte.readControl(rdN)}; break;  // CFC2
    case 4: gte.writeData(rdN, regs[rtN]); break;              // MTC2
    case 6: gte.writeControl(rdN, regs[rtN]); break;           // CTC2
    default: break;
    }
}

ZEVRIK_HOT_INLINE void CpuContext::load(uint32_t in) {
    if (!busRead) return;
    const uint32_t rtN = (in >> 16) & 31;
    const uint32_t address = regs[(in >> 21) & 31] + signExtend16(in);
    uint32_t value;
    switch (in >> 26) {
    case 0x20: value = signExtend8(read(address, 1)); break;  // LB
    case 0x24: value = read(address, 1) & 0xFF; break;         // LBU
    case 0x21:                                                    // LH
    case 0x25:                                                    // LHU
        if (address & 1) {
            badVaddr = address;
            raiseException(kExcAddressLoad);
            return;
        }
        value = read(address, 2);
        value = (in >> 26) == 0x21 ? signExtend16(value) : value & 0xFFFF;
        break;
    case 0x23:  // LW
        if (address & 3) {
            badVaddr = address;
            raiseException(kExcAddressLoad);
            return;
        }
        value = read(address, 4);
        break;
    default: {  // LWL, LWR: merge with the value the register holds once the load in flight lands
        const uint32_t base = retiringLoad.reg == rtN ? retiringLoad.value : regs[rtN];
        const uint32_t shiftBits = 8 * (address & 3);
        const uint32_t word = read(address & ~3u, 4);
        if ((in >> 26) == 0x22)
            value = (word << (24 - shiftBits)) | (base & (0x00FFFFFFu >> shiftBits));
        else
            value = (shiftBits ? base & (0xFFFFFF00u << (24 - shiftBits)) : 0) | (word >> shiftBits);
        break;
    }
    }
    pendingLoad = {rtN, value};
}

// Every store needs the write port; SH and SW test their alignment first.
ZEVRIK_HOT_INLINE void CpuContext::store(uint32_t in) {
    const uint32_t op = in >> 26;
    const uint32_t rt = regs[(in >> 16) & 31];
    const uint32_t address = regs[(in >> 21) & 31] + signExtend16(in);
    switch (op) {
    case 0x28:  // SB
        if (!busWrite) return;
        write(address, rt & 0xFF, 1);
        break;
    case 0x29:  // SH
        if (address & 1) {
            badVaddr = address;
            raiseException(kExcAddressStore);
            return;
        }
        if (!busWrite) return;
        write(address, rt & 0xFFFF, 2);
        break;
    case 0x2B:  // SW
        if (address & 3) {
            badVaddr = address;
            raiseException(kExcAddressStore);
            return;
        }
        if (!busWrite) return;
        write(address, rt, 4);
        break;
    default: {  // SWL, SWR: read-modify-write of the aligned word
        if (!busRead || !busWrite) return;
        const uint32_t aligned = address & ~3u;
        const uint32_t shiftBits = 8 * (address & 3);
        const uint32_t word = read(aligned, 4);
        uint32_t merged;
        if (op == 0x2A)
            merged = (word & (0xFFFFFF00u << shiftBits)) | (rt >> (24 - shiftBits));
        else
            merged = (shiftBits ? word & (0x00FFFFFFu >> (24 - shiftBits)) : 0) | (rt << shiftBits);
        write(aligned, merged, 4);
        break;
    }
    }
}

ZEVRIK_HOT_INLINE void CpuContext::stepInline() {
    if (!busRead) {
        pc += 4;
        ++instructionCount;
        return;
    }
    if ((sr & kSrIEc) && (sr & cause & kInterruptBits)) {
        if (pendingLoad.reg != 0 && pendingLoad.reg < 32) regs[pendingLoad.reg] = pendingLoad.value;
        pendingLoad.reg = 0;
        currentPc = pc;
        inDelaySlot = isBranch;
        isBranch = false;
        raiseException(kExcInterrupt);
        return;
    }
    retiringLoad = pendingLoad;
    pendingLoad.reg = 0;
    const uint32_t word = fetch();
    inDelaySlot = isBranch;
    currentPc = pc;
    isBranch = false;  // decode sets it for branches and jumps, taken or not
    pc = nextPc;
    nextPc = pc + 4;
    decode(word);
    if (retiringLoad.reg != 0 && retiringLoad.reg != pendingLoad.reg && retiringLoad.reg < 32)
        regs[retiringLoad.reg] = retiringLoad.value;
    ++instructionCount;
}

void CpuContext::step() { stepInline(); }

void CpuContext::runUntil(uint64_t& clock, const uint64_t& extraCycles, uint64_t target, const uint64_t& deadline) {
    do {
        stepInline();
        clock = instructionCount + extraCycles;
    } while (clock < target && clock < deadline);
}

CpuContext::RunStop CpuContext::runGuarded(uint64_t& clock, const uint64_t& extraCycles, uint64_t target,
                                           const uint64_t& deadline, uint32_t trapEnd, const StepHook* hook) {
    bool first = true;
    do {
        if (!first && (pc & kPhysicalMask) < trapEnd) return RunStop::Trap;
        first = false;
        if (hook != nullptr && *hook && !(*hook)(*this)) return RunStop::Hook;
        stepInline();
        clock = instructionCount + extraCycles;
    } while (clock < target && clock < deadline);
    return RunStop::Clock;
}

}  // namespace zevrik
