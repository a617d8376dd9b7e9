// The interpreter on a vector-backed bus: instruction tables, delay slots,
// exceptions, COP0 and the save-state chunk.
#include <gtest/gtest.h>

#include <cstring>

#include "core/hw/state_io.h"
#include "mips_encode.h"
#include "support/guest_runner.h"

namespace zevrik {
namespace {

using test::cop0;
using test::iType;
using test::jType;
using test::rType;
using test::kBase;
constexpr uint32_t kNop = 0;
// Written into a destination register before a step, so an instruction that must not write that
// register leaves this value visible.
constexpr uint32_t kPlaceholder = 0xCAFEBABE;
constexpr uint32_t kRfe = 0x42000010;
// kSyscall and kBreak are whole SPECIAL-form words whose only non-zero field is the funct, so
// placing one in a program raises the exception directly; the tests expect codes 8 and 9 for them.
constexpr uint32_t kSyscall = 0x0C;
constexpr uint32_t kBreak = 0x0D;

// Each test calls program() before setting any register, because program() runs cpu.reset(), which
// clears the registers. RAM outside the program words keeps what was written, and the load tests
// rely on this when they store their data first.
struct Machine : test::RamMachine {
    // Places `words` at kBase and points the CPU there.
    void program(std::initializer_list<uint32_t> words) {
        cpu.reset();
        uint32_t at = kBase;
        for (uint32_t w : words) {
            write(at, w, 4);
            at += 4;
        }
        // Eight NOPs after the program let a test step into a trailing load or branch delay slot
        // without running words left by an earlier program in the same Machine.
        for (int i = 0; i < 8; ++i, at += 4) write(at, kNop, 4);
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) cpu.step();
    }
    // ExcCode sits in cause bits 2 to 6, so a cause of 0x320 gives (0x320 >> 2) & 31 = 8.
    uint32_t code() const { return (cpu.cause >> 2) & 31; }
};

// ---- ALU ---------------------------------------------------------------------

struct AluCase {
    const char* name;
    uint32_t word;  // operands in r1 (rs) and r2 (rt); result in r3
    uint32_t rs, rt;
    // When an exception is expected this is kPlaceholder, since the trapping instruction must not
    // write r3.
    uint32_t expected;
    int exception;  // -1: none
};

// Each row runs one instruction on a fresh Machine. ADDI with immediate 0xFFFF adds -1, so 5 gives
// 4. SLTIU also sign-extends its immediate, so 5 < 0xFFFFFFFF unsigned yields 1. ANDI, ORI and
// XORI zero-extend their immediates.
TEST(CpuTest, AluInstructions) {
    const AluCase cases[] = {
        {"ADDI overflow", iType(0x08, 1, 3, 1), 0x7FFFFFFF, 0, kPlaceholder, 12},
        {"ADDI negative overflow", iType(0x08, 1, 3, 0x8000), 0x80000000, 0, kPlaceholder, 12},
        {"ADDI", iType(0x08, 1, 3, 0xFFFF), 5, 0, 4, -1},
        {"ADDIU wraps", iType(0x09, 1, 3, 1), 0x7FFFFFFF, 0, 0x80000000, -1},
        {"SLTI signed", iType(0x0A, 1, 3, 0xFFFF), 0xFFFFFFFE, 0, 1, -1},
        {"SLTIU sign-extended immediate", iType(0x0B, 1, 3, 0xFFFF), 5, 0, 1, -1},
        {"SLTIU", iType(0x0B, 1, 3, 0xFFFF), 0xFFFFFFFF, 0, 0, -1},
        {"ANDI zero-extends", iType(0x0C, 1, 3, 0x8001), 0xFFFFFFFF, 0, 0x8001, -1},
        {"ORI", iType(0x0D, 1, 3, 0x8000), 0x10000000, 0, 0x10008000, -1},
        {"XORI", iType(0x0E, 1, 3, 0xFFFF), 0x1234, 0, 0xEDCB, -1},
        {"LUI", iType(0x0F, 0, 3, 0x8123), 0, 0, 0x81230000, -1},
        {"SLL", rType(0x00, 0, 2, 3, 4), 0, 0x8000000F, 0xF0, -1},
        {"SRL", rType(0x02, 0, 2, 3, 4), 0, 0x80000000, 0x08000000, -1},
        {"SRA", rType(0x03, 0, 2, 3, 4), 0, 0x80000000, 0xF8000000, -1},
        {"SLLV uses 5 bits", rType(0x04, 1, 2, 3), 33, 1, 2, -1},
        {"SRLV", rType(0x06, 1, 2, 3), 36, 0xF0000000, 0x0F000000, -1},
        {"SRAV", rType(0x07, 1, 2, 3), 31, 0x80000000, 0xFFFFFFFF, -1},
        {"ADD overflow", rType(0x20, 1, 2, 3), 0x80000000, 0xFFFFFFFF, kPlaceholder, 12},
        {"ADD", rType(0x20, 1, 2, 3), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, -1},
        {"ADDU", rType(0x21, 1, 2, 3), 0x7FFFFFFF, 1, 0x80000000, -1},
        {"SUB overflow", rType(0x22, 1, 2, 3), 0x80000000, 1, kPlaceholder, 12},
        {"SUB", rType(0x22, 1, 2, 3), 0, 0x7FFFFFFF, 0x80000001, -1},
        {"SUBU", rType(0x23, 1, 2, 3), 0x80000000, 1, 0x7FFFFFFF, -1},
        {"AND", rType(0x24, 1, 2, 3), 0xFF00FF00, 0x0FF00FF0, 0x0F000F00, -1},
        {"OR", rType(0x25, 1, 2, 3), 0xFF00FF00, 0x0FF00FF0, 0xFFF0FFF0, -1},
        {"XOR", rType(0x26, 1, 2, 3), 0xFF00FF00, 0x0FF00FF0, 0xF0F0F0F0, -1},
        {"NOR", rType(0x27, 1, 2, 3), 0xFF00FF00, 0x0FF00FF0, 0x000F000F, -1},
        {"SLT", rType(0x2A, 1, 2, 3), 0x80000000, 1, 1, -1},
        {"SLTU", rType(0x2B, 1, 2, 3), 0x80000000, 1, 0, -1},
    };
    for (const AluCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.program({c.word});
        // Registers are set only after program(), which resets the CPU.
        m.cpu.regs[1] = c.rs;
        m.cpu.regs[2] = c.rt;
        m.cpu.regs[3] = kPlaceholder;
        m.steps(1);
        EXPECT_EQ(m.cpu.regs[3], c.expected);
        // An instruction that raises an exception still counts as one executed instruction.
        EXPECT_EQ(m.cpu.instructionCount, 1u);
        if (c.exception >= 0) {
            EXPECT_EQ(m.code(), static_cast<uint32_t>(c.exception));
            // An overflow trap leaves pc at the vector and epc at the trapping word itself, not at
            // the word after it.
            EXPECT_EQ(m.cpu.pc, CpuContext::kExceptionVector);
            EXPECT_EQ(m.cpu.epc, kBase);
        } else {
            EXPECT_EQ(m.cpu.pc, kBase + 4);
        }
    }
}

TEST(CpuTest, WritesToR0AreDropped) {
    Machine m;
    // Each instruction targets r0: ADDIU through rt 0, ADDU through rd 0, and JALR through rd 0,
    // where its link would otherwise land.
    m.program({iType(0x09, 0, 0, 5), rType(0x21, 1, 1, 0), rType(0x09, 2, 0, 0)});  // ADDIU, ADDU, JALR r0
    m.cpu.regs[1] = 7;
    m.cpu.regs[2] = kBase + 0x40;
    m.steps(3);
    EXPECT_EQ(m.cpu.regs[0], 0u);
    // setReg ignores index 0, and getReg returns 0 for index 32, one past the last register.
    m.cpu.setReg(0, 9);
    EXPECT_EQ(m.cpu.getReg(0), 0u);
    EXPECT_EQ(m.cpu.getReg(32), 0u);
}

struct MulDivCase {
    const char* name;
    uint32_t funct, rs, rt, hi, lo;
};

// Results are read both from the hi and lo fields and through MFHI and MFLO. DIV truncates toward
// zero, so -7 / 2 gives lo -3 and hi -1. A zero divisor leaves the dividend in hi and sets lo to
// 0xFFFFFFFF for a non-negative dividend or to 1 for a negative one. 0x80000000 / -1 gives lo
// 0x80000000 and hi 0.
TEST(CpuTest, MultiplyAndDivide) {
    // Products of the extreme rows: (-2^31)^2 = 2^62 gives hi 0x40000000 and lo 0, and (2^32-1)^2
    // = 2^64 - 2^33 + 1 gives hi 0xFFFFFFFE and lo 1.
    const MulDivCase cases[] = {
        {"MULT -1 * 1", 0x18, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"MULTU", 0x19, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF},
        {"MULT min*min", 0x18, 0x80000000, 0x80000000, 0x40000000, 0},
        {"MULTU max*max", 0x19, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1},
        {"DIV", 0x1A, static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-1), static_cast<uint32_t>(-3)},
        {"DIV by zero, positive", 0x1A, 5, 0, 5, 0xFFFFFFFF},
        {"DIV by zero, negative", 0x1A, static_cast<uint32_t>(-5), 0, static_cast<uint32_t>(-5), 1},
        {"DIV overflow", 0x1A, 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {"DIVU", 0x1B, 0xFFFFFFFF, 0x10, 0xF, 0x0FFFFFFF},
        {"DIVU by zero", 0x1B, 0x12345678, 0, 0x12345678, 0xFFFFFFFF},
    };
    for (const MulDivCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.program({rType(c.funct, 1, 2, 0), rType(0x10, 0, 0, 3), rType(0x12, 0, 0, 4)});  // op, MFHI r3, MFLO r4
        m.cpu.regs[1] = c.rs;
        m.cpu.regs[2] = c.rt;
        m.steps(3);
        EXPECT_EQ(m.cpu.hi, c.hi);
        EXPECT_EQ(m.cpu.lo, c.lo);
        EXPECT_EQ(m.cpu.regs[3], c.hi);
        EXPECT_EQ(m.cpu.regs[4], c.lo);
    }
    Machine m;
    // MTHI and MTLO take their source from the rs field.
    m.program({rType(0x11, 1, 0, 0), rType(0x13, 2, 0, 0)});  // MTHI r1, MTLO r2
    m.cpu.regs[1] = 11;
    m.cpu.regs[2] = 22;
    m.steps(2);
    EXPECT_EQ(m.cpu.hi, 11u);
    EXPECT_EQ(m.cpu.lo, 22u);
}

// ---- loads and stores --------------------------------------------------------

constexpr uint32_t kData = 0x80001000;
const uint8_t kMemory[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// The rows are LB, LBU, LH, LHU and LW, aimed at the top byte 0x88 or the top halfword 0x8877 so
// that sign extension shows: LB gives 0xFFFFFF88 while LBU gives 0x88.
TEST(CpuTest, NarrowLoadsExtend) {
    struct {
        uint32_t op, offset, expected;
    } const cases[] = {
        {0x20, 7, 0xFFFFFF88}, {0x24, 7, 0x88}, {0x21, 6, 0xFFFF8877}, {0x25, 6, 0x8877}, {0x23, 4, 0x88776655},
    };
    for (const auto& c : cases) {
        Machine m;
        // RAM is indexed by kData & 0x1FFFFF = 0x1000; guest words are little-endian, so LW at
        // kData + 4 reads 0x88776655.
        std::memcpy(m.ram.data() + (kData & 0x1FFFFF), kMemory, 8);
        m.program({iType(c.op, 1, 5, c.offset)});
        m.cpu.regs[1] = kData;
        // The load and a padding NOP are both stepped, because the loaded value lands only after
        // the delay slot.
        m.steps(2);
        EXPECT_EQ(m.cpu.regs[5], c.expected) << "op " << c.op;
    }
}

// LWL/LWR/SWL/SWR at every alignment, against byte-wise definitions: LWL
// fills the register's high bytes from the aligned word's bytes up to the
// address, LWR its low bytes from the address to the end of the word.
TEST(CpuTest, UnalignedLoadsAndStoresAtEveryAlignment) {
    constexpr uint32_t kReg = 0xA1B2C3D4;
    // n is the byte offset inside the aligned word. For n = 1, the reference LWL is 0x2211C3D4,
    // with memory bytes 0x11 and 0x22 in the top two bytes. The reference LWR is 0xA1443322, with
    // bytes 0x22, 0x33 and 0x44 in the low three. SWL writes the register's top n+1 bytes to
    // memory bytes 0..n, and SWR writes its low 4-n bytes to bytes n..3.
    for (uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        uint8_t reg[4], mem[4];
        std::memcpy(mem, kMemory, 4);

        std::memcpy(reg, &kReg, 4);
        for (uint32_t i = 0; i <= n; ++i) reg[3 - n + i] = mem[i];
        uint32_t lwl;
        std::memcpy(&lwl, reg, 4);
        std::memcpy(reg, &kReg, 4);
        for (uint32_t i = n; i < 4; ++i) reg[i - n] = mem[i];
        uint32_t lwr;
        std::memcpy(&lwr, reg, 4);

        std::memcpy(reg, &kReg, 4);
        uint8_t swlMem[4], swrMem[4];
        std::memcpy(swlMem, mem, 4);
        std::memcpy(swrMem, mem, 4);
        for (uint32_t i = 0; i <= n; ++i) swlMem[i] = reg[3 - n + i];
        for (uint32_t i = n; i < 4; ++i) swrMem[i] = reg[i - n];

        const struct {
            uint32_t op;
            uint32_t expected;
            const uint8_t* expectedMem;
        } ops[] = {{0x22, lwl, nullptr}, {0x26, lwr, nullptr}, {0x2A, 0, swlMem}, {0x2E, 0, swrMem}};
        for (const auto& op : ops) {
            Machine m;
            std::memcpy(m.ram.data() + (kData & 0x1FFFFF), kMemory, 8);
            m.program({iType(op.op, 1, 5, n)});
            m.cpu.regs[1] = kData;
            m.cpu.regs[5] = kReg;
            m.steps(2);
            if (op.expectedMem) {
                EXPECT_EQ(0, std::memcmp(m.ram.data() + (kData & 0x1FFFFF), op.expectedMem, 4)) << "op " << op.op;
                // The following word must keep its bytes, so an unaligned store never spills past
                // its aligned word.
                EXPECT_EQ(m.word(kData + 4), 0x88776655u);
            } else {
                EXPECT_EQ(m.cpu.regs[5], op.expected) << "op " << op.op;
            }
        }
    }
}

// LWR at offset 1 makes r5 0xDE443322, and the LWL at offset 4 in its delay slot replaces the top
// byte with 0x55. The LWL must merge into the pending LWR value rather than the stale register.
// The ADDU in the LWL's slot still reads 0xDEADBEEF.
TEST(CpuTest, LwrLwlPairLoadsTheUnalignedWordInOneDelay) {
    Machine m;
    std::memcpy(m.ram.data() + (kData & 0x1FFFFF), kMemory, 8);
    m.program({iType(0x26, 1, 5, 1), iType(0x22, 1, 5, 4), rType(0x21, 5, 0, 6), rType(0x21, 5, 0, 7)});
    m.cpu.regs[1] = kData;
    m.cpu.regs[5] = 0xDEADBEEF;
    m.steps(4);
    EXPECT_EQ(m.cpu.regs[6], 0xDEADBEEFu) << "visible in the load's delay slot";
    EXPECT_EQ(m.cpu.regs[7], 0x55443322u);
}

// Misaligned halfword and word accesses raise code 4 for loads and 5 for stores and put the
// faulting address in badVaddr. They leave the target register and memory untouched.
TEST(CpuTest, AlignmentErrors) {
    struct {
        const char* name;
        uint32_t op, offset, code;
    } const cases[] = {
        {"LW", 0x23, 2, 4}, {"LH", 0x21, 1, 4}, {"LHU", 0x25, 3, 4}, {"SW", 0x2B, 1, 5}, {"SH", 0x29, 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        std::memcpy(m.ram.data() + (kData & 0x1FFFFF), kMemory, 8);
        m.program({iType(c.op, 1, 5, c.offset)});
        m.cpu.regs[1] = kData;
        m.cpu.regs[5] = kPlaceholder;
        m.steps(2);
        EXPECT_EQ(m.code(), c.code);
        EXPECT_EQ(m.cpu.badVaddr, kData + c.offset);
        EXPECT_EQ(m.cpu.epc, kBase);
        EXPECT_EQ(m.cpu.regs[5], kPlaceholder);
        EXPECT_EQ(0, std::memcmp(m.ram.data() + (kData & 0x1FFFFF), kMemory, 8));
    }
}

TEST(CpuTest, LoadDelaySlot) {
    Machine m;
    m.write(kData, 0x1234, 4);
    m.write(kData + 4, 0x5678, 4);
    // LW r5; ADDU r6 = r5; ADDU r7 = r5
    m.program({iType(0x23, 1, 5, 0), rType(0x21, 5, 0, 6), rType(0x21, 5, 0, 7)});
    m.cpu.regs[1] = kData;
    m.cpu.regs[5] = 1;
    // r6 reads r5 inside the delay slot and gets the old 1, while r7, one instruction later, gets
    // the loaded word.
    m.steps(3);
    EXPECT_EQ(m.cpu.regs[6], 1u);
    EXPECT_EQ(m.cpu.regs[7], 0x1234u);

    // A write by the delay-slot instruction is overwritten by the load.
    m.program({iType(0x23, 1, 5, 0), iType(0x09, 0, 5, 99)});
    m.cpu.regs[1] = kData;
    m.steps(2);
    EXPECT_EQ(m.cpu.regs[5], 0x1234u);

    // Two loads in a row to one register: the first is never visible.
    m.program({iType(0x23, 1, 5, 0), iType(0x23, 1, 5, 4), rType(0x21, 5, 0, 6), rType(0x21, 5, 0, 7)});
    m.cpu.regs[1] = kData;
    m.cpu.regs[5] = 1;
    m.steps(4);
    EXPECT_EQ(m.cpu.regs[6], 1u);
    EXPECT_EQ(m.cpu.regs[7], 0x5678u);
}

TEST(CpuTest, MissingPorts) {
    // A CpuContext with no bus ports still steps: pc and nextPc advance by 4 and the instruction
    // is counted.
    CpuContext cpu;
    cpu.step();
    EXPECT_EQ(cpu.pc, kBase + 4);
    EXPECT_EQ(cpu.nextPc, kBase + 4);
    EXPECT_EQ(cpu.instructionCount, 1u);

    // With a read port only, stores do nothing.
    Machine m;
    m.program({iType(0x2B, 1, 5, 0), iType(0x2A, 1, 5, 1)});
    // busWrite is cleared after program(), so the read port stays and instructions are still
    // fetched.
    m.cpu.busWrite = nullptr;
    m.cpu.regs[1] = kData;
    m.cpu.regs[5] = 0xFFFFFFFF;
    m.steps(2);
    // Neither SW nor SWL changed memory.
    EXPECT_EQ(m.word(kData), 0u);

    // The alignment test of SH and SW comes before the port test: a
    // misaligned store raises the address error without a write port too.
    for (uint32_t op : {0x29u, 0x2Bu}) {
        Machine n;
        n.program({iType(op, 1, 5, 1)});
        n.cpu.busWrite = nullptr;
        n.cpu.regs[1] = kData;
        n.steps(1);
        EXPECT_EQ(n.code(), 5u) << std::hex << op;
        EXPECT_EQ(n.cpu.badVaddr, kData + 1) << std::hex << op;
        // sr is 0 after reset, so BEV is clear and the general vector 0x80000080 is used.
        EXPECT_EQ(n.cpu.pc, 0x80000080u) << std::hex << op;
    }
}

// ---- branches and jumps ------------------------------------------------------

TEST(CpuTest, BranchDelaySlot) {
    // BEQ r0,r0 is always taken; its offset of 3 words counts from the delay slot, so the target
    // is kBase + 4 + 12 = kBase + 16, and after the target runs, pc is kBase + 20.
    Machine m;
    // BEQ r0,r0,+3; ADDIU r5=1 (slot); ADDIU r6=1 (skipped); ...; target: ADDIU r7=1
    m.program({iType(0x04, 0, 0, 3), iType(0x09, 0, 5, 1), iType(0x09, 0, 6, 1), kNop, iType(0x09, 0, 7, 1)});
    m.steps(3);
    EXPECT_EQ(m.cpu.regs[5], 1u);
    EXPECT_EQ(m.cpu.regs[6], 0u);
    EXPECT_EQ(m.cpu.regs[7], 1u);
    EXPECT_EQ(m.cpu.pc, kBase + 20);

    struct {
        const char* name;
        uint32_t word, r1;
        bool taken;
    } const branches[] = {
        {"BNE", iType(0x05, 1, 0, 4), 1, true},        {"BLEZ zero", iType(0x06, 1, 0, 4), 0, true},
        {"BLEZ positive", iType(0x06, 1, 0, 4), 1, false}, {"BGTZ negative", iType(0x07, 1, 0, 4), 0x80000000, false},
        {"BLTZ", iType(0x01, 1, 0x00, 4), 0xFFFFFFFF, true}, {"BGEZ zero", iType(0x01, 1, 0x01, 4), 0, true},
    };
    // Every row uses offset 4, so a taken branch lands at kBase + 4 + 16 after its delay slot,
    // while an untaken one leaves pc at kBase + 8. For REGIMM, rt selects the condition: 0 for
    // BLTZ and 1 for BGEZ.
    for (const auto& b : branches) {
        SCOPED_TRACE(b.name);
        // program() resets the CPU, so reusing m across rows carries no state over.
        m.program({b.word});
        m.cpu.regs[1] = b.r1;
        m.steps(2);
        EXPECT_EQ(m.cpu.pc, b.taken ? kBase + 4 + 16 : kBase + 8);
    }
}

TEST(CpuTest, JumpsAndLinks) {
    Machine m;
    m.program({jType(0x03, 0x00010100)});  // JAL
    m.steps(2);
    // The link is kBase + 8, the word after the delay slot.
    EXPECT_EQ(m.cpu.regs[31], kBase + 8);
    EXPECT_EQ(m.cpu.pc, 0x80010100u);

    // JALR r5, r5: jumps to the old r5, links into r5.
    m.program({rType(0x09, 5, 0, 5)});
    m.cpu.regs[5] = 0x80010200;
    m.steps(2);
    // The jump target is taken from r5 before the link overwrites it.
    EXPECT_EQ(m.cpu.pc, 0x80010200u);
    EXPECT_EQ(m.cpu.regs[5], kBase + 8);

    // JALR with rd 0 is a plain jump: the link goes to r0 and is lost.
    m.program({rType(0x09, 5, 0, 0)});
    m.cpu.regs[5] = 0x80010300;
    m.cpu.regs[31] = 0x12345678;
    m.steps(2);
    EXPECT_EQ(m.cpu.pc, 0x80010300u);
    EXPECT_EQ(m.cpu.regs[31], 0x12345678u);
    EXPECT_EQ(m.cpu.regs[0], 0u);

    // BLTZAL r31: tested on the old r31, link written even when not taken.
    m.program({iType(0x01, 31, 0x10, 4)});
    // r31 = 5 is not negative, so BLTZAL is not taken, yet r31 still receives the link; the
    // condition is read before the link is written.
    m.cpu.regs[31] = 5;
    m.steps(2);
    EXPECT_EQ(m.cpu.regs[31], kBase + 8);
    EXPECT_EQ(m.cpu.pc, kBase + 8);
    m.program({iType(0x01, 31, 0x11, 4)});  // BGEZAL, taken
    m.cpu.regs[31] = 5;
    m.steps(2);
    // BGEZAL on 5 is taken: kBase + 4 + 16.
    EXPECT_EQ(m.cpu.pc, kBase + 20);
}

// REGIMM rt 2 matches none of the branches above, yet the following word is still treated as a
// delay slot. The BREAK there reports epc = kBase with the BD bit set, and r31 gets no link.
TEST(CpuTest, UnknownRegimmStillMarksTheDelaySlot) {
    Machine m;
    m.program({iType(0x01, 0, 0x02, 4), kBreak});
    m.cpu.regs[31] = 7;
    m.steps(2);
    EXPECT_EQ(m.code(), 9u);
    EXPECT_EQ(m.cpu.epc, kBase);
    EXPECT_EQ(m.cpu.cause >> 31, 1u);
    EXPECT_EQ(m.cpu.regs[31], 7u);
}

// ---- exceptions, interrupts, COP0 --------------------------------------------

TEST(CpuTest, ExceptionEntry) {
    Machine m;
    m.program({kSyscall});
    m.cpu.sr = 0x3D;  // pushed: 0x3D -> (0x3D & ~0x3F) | (0xD << 2)
    m.cpu.cause = 0x300 | 0x80000000 | (9 << 2);
    m.steps(1);
    EXPECT_EQ(m.code(), 8u);
    EXPECT_EQ(m.cpu.cause, 0x300u | (8 << 2)) << "old code and BD cleared, interrupt bits kept";
    EXPECT_EQ(m.cpu.sr, 0x34u);
    EXPECT_EQ(m.cpu.epc, kBase);
    // Exception entry sets nextPc to the vector plus 4, so execution continues in sequence from
    // the vector.
    EXPECT_EQ(m.cpu.nextPc, CpuContext::kExceptionVector + 4);

    // In a delay slot: epc is the branch, BD set.
    m.program({iType(0x04, 0, 0, 8), kBreak});
    // BEQ with offset 8 is taken, and the BREAK in its slot traps.
    m.steps(2);
    EXPECT_EQ(m.code(), 9u);
    EXPECT_EQ(m.cpu.epc, kBase);
    EXPECT_EQ(m.cpu.cause >> 31, 1u);

    // BEV selects the boot vector.
    m.program({kSyscall});
    // Setting BEV moves the vector to 0xBFC00180.
    m.cpu.sr = CpuContext::kSrBev;
    m.steps(1);
    EXPECT_EQ(m.cpu.pc, 0xBFC00180u);
    EXPECT_EQ(m.cpu.nextPc, 0xBFC00184u);
}

// The line is taken only when both IEc (bit 0) and mask bit 10 are set; with 0x400 or 0x001 alone,
// the second NOP runs.
TEST(CpuTest, Interrupts) {
    struct {
        uint32_t sr;
        bool taken;
    } const cases[] = {{0x401, true}, {0x400, false}, {0x001, false}};
    for (const auto& c : cases) {
        Machine m;
        m.program({kNop, kNop});
        m.steps(1);
        m.cpu.sr = c.sr;
        m.cpu.setInterruptLine(true);
        m.steps(1);
        if (c.taken) {
            EXPECT_EQ(m.cpu.pc, CpuContext::kExceptionVector);
            EXPECT_EQ(m.cpu.epc, kBase + 4);
            EXPECT_EQ(m.code(), 0u);
            // Entry pushes the mode bits: 0x401 becomes 0x400 | (0x01 << 2) = 0x404, which clears
            // IEc.
            EXPECT_EQ(m.cpu.sr, 0x404u);
            // The interrupted step executes nothing, so only the first NOP counts, and epc names
            // the second NOP, which has not run.
            EXPECT_EQ(m.cpu.instructionCount, 1u);
        } else {
            EXPECT_EQ(m.cpu.pc, kBase + 8) << std::hex << c.sr;
            EXPECT_EQ(m.cpu.instructionCount, 2u);
        }
    }

    // Right after a branch: epc is the branch, BD set. A pending load lands first.
    Machine m;
    m.write(kData, 0x4242, 4);
    m.program({iType(0x23, 1, 5, 0), iType(0x04, 0, 0, 8), kNop});
    m.cpu.regs[1] = kData;
    m.steps(1);
    m.cpu.sr = 0x401;
    m.cpu.setInterruptLine(true);
    m.steps(1);  // taken before the branch: the load lands
    EXPECT_EQ(m.cpu.regs[5], 0x4242u);
    EXPECT_EQ(m.cpu.epc, kBase + 4);
    // A pendingLoad.reg of 0 means no load is outstanding, so the load completed rather than being
    // dropped.
    EXPECT_EQ(m.cpu.pendingLoad.reg, 0u);

    // Here the interrupt arrives after the branch has run, at its delay slot, so epc points back
    // at the branch.
    m.program({iType(0x04, 0, 0, 8), kNop});
    m.steps(1);
    m.cpu.sr = 0x401;
    m.cpu.setInterruptLine(true);
    m.steps(1);
    EXPECT_EQ(m.cpu.epc, kBase);
    EXPECT_EQ(m.cpu.cause >> 31, 1u);
    // Lowering the line clears the cause bit again.
    m.cpu.setInterruptLine(false);
    EXPECT_EQ(m.cpu.cause & CpuContext::kCauseInterruptLine, 0u);
}

TEST(CpuTest, Cop0MovesAndRfe) {
    Machine m;
    // MTC0 r1 -> sr; MTC0 r2 -> cause; MTC0 r1 -> epc; MTC0 r2 -> badVaddr (ignored)
    m.program({cop0(4, 1, 12), cop0(4, 2, 13), cop0(4, 1, 14), cop0(4, 2, 8)});
    m.cpu.regs[1] = 0x10000401;
    m.cpu.regs[2] = 0xFFFFFFFF;
    m.steps(4);
    EXPECT_EQ(m.cpu.sr, 0x10000401u);
    // Of the all-ones write, cause keeps only 0x300; sr and epc take the written value whole.
    EXPECT_EQ(m.cpu.cause, 0x300u);
    EXPECT_EQ(m.cpu.epc, 0x10000401u);
    EXPECT_EQ(m.cpu.badVaddr, 0u);

    // MFC0 goes through the load delay; register 15 leaves rt as it is.
    m.program({cop0(0, 5, 12), rType(0x21, 5, 0, 6), cop0(0, 7, 15), kNop});
    m.cpu.sr = 0x1234;
    m.cpu.regs[5] = 1;
    m.cpu.regs[7] = 77;
    m.steps(4);
    // The MFC0 into r5 is still in flight when the ADDU reads r5, which still gives 1.
    EXPECT_EQ(m.cpu.regs[6], 1u);
    EXPECT_EQ(m.cpu.regs[5], 0x1234u);
    EXPECT_EQ(m.cpu.regs[7], 77u);

    const struct {
        uint32_t before, after;
    } rfe[] = {{0x3C, 0x3F}, {0x04, 0x01}, {0xFF00002C, 0xFF00002B}};
    for (const auto& c : rfe) {
        m.program({kRfe});
        m.cpu.sr = c.before;
        m.steps(1);
        EXPECT_EQ(m.cpu.sr, c.after);
    }
}

// Opcode 0x13 and SPECIAL funct 0x3F each print a warning and act as no-ops: r3 keeps its
// sentinel, pc advances by 8 over both, and no exception is raised.
TEST(CpuTest, UnknownInstructionsAreSkippedWithAWarning) {
    Machine m;
    m.program({0x13u << 26 | 0x1234, rType(0x3F, 1, 2, 3)});
    m.cpu.regs[3] = kPlaceholder;
    testing::internal::CaptureStdout();
    m.steps(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unimplemented opcode: 0x13"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown SPECIAL funct: 0x3F"), std::string::npos) << out;
    EXPECT_EQ(m.cpu.regs[3], kPlaceholder);
    EXPECT_EQ(m.cpu.pc, kBase + 8);
    EXPECT_EQ(m.cpu.sr, 0u);
}

// These moves reach GTE data register 1, which the test checks as Gte::kVZ0, through LWC2 and
// MFC2. Control register 31 is reached through CTC2 and CFC2, and data register 9 through MTC2 and
// SWC2. The MFC2 placed right after LWC2 already sees the loaded word. The control write of
// 0x01000000 reads back with bit 31 set as well.
TEST(CpuTest, Cop2MovesReachTheGte) {
    Machine m;
    m.write(kData, 0xFFFF8000, 4);
    // LWC2 VZ0; MFC2 r5 <- VZ0; CTC2 r1 -> FLAG; CFC2 r6 <- FLAG; MTC2 r1 -> IR1; SWC2 IR1
    m.program({iType(0x32, 2, 1, 0), 0x48000000u | 5 << 16 | 1 << 11, 0x48C00000u | 1 << 16 | 31 << 11,
               0x48400000u | 6 << 16 | 31 << 11, 0x48800000u | 1 << 16 | 9 << 11, iType(0x3A, 2, 9, 4), kNop});
    m.cpu.regs[1] = 0x01000000;
    m.cpu.regs[2] = kData;
    m.steps(7);
    EXPECT_EQ(m.cpu.regs[5], 0xFFFF8000u);
    EXPECT_EQ(m.cpu.regs[6], 0x81000000u);
    EXPECT_EQ(m.word(kData + 4), 0u) << "IR1 takes the sign-extended low half";
    EXPECT_EQ(m.cpu.gte.data[Gte::kVZ0], 0xFFFF8000u);
}

// ---- reset and save state ----------------------------------------------------

TEST(CpuTest, ResetValues) {
    CpuContext cpu;
    cpu.regs[4] = 1;
    cpu.sr = 5;
    cpu.instructionCount = 9;
    cpu.gte.data[3] = 1;
    bool called = false;
    cpu.setBus([&](uint32_t, uint32_t) {
        called = true;
        return 0u;
    }, nullptr);
    // reset zeroes the registers, sr, the counter and GTE data, but LZCR reads 32 afterwards, and
    // the bus ports from setBus stay installed.
    cpu.reset();
    EXPECT_EQ(cpu.pc, kBase);
    EXPECT_EQ(cpu.nextPc, kBase + 4);
    EXPECT_EQ(cpu.regs[4], 0u);
    EXPECT_EQ(cpu.sr, 0u);
    EXPECT_EQ(cpu.instructionCount, 0u);
    EXPECT_EQ(cpu.gte.data[3], 0u);
    EXPECT_EQ(cpu.gte.data[Gte::kLZCR], 32u);
    cpu.step();
    EXPECT_TRUE(called) << "ports survive a reset";
}

// Gives every saved field a distinct non-zero value, so a field that is dropped, swapped or
// misplaced by the round trip shows up as a mismatch; r0 stays 0.
void fillDistinct(CpuContext& cpu) {
    for (uint32_t i = 1; i < 32; ++i) cpu.regs[i] = 0x01010101u * i;
    cpu.pc = 0x80020000;
    cpu.hi = 0x11;
    cpu.lo = 0x22;
    cpu.sr = 0x401;
    cpu.cause = 0x80000400;
    cpu.epc = 0x80030000;
    cpu.instructionCount = 0x123456789ull;
    cpu.nextPc = 0x80040000;
    cpu.currentPc = 0x8001FFFC;
    cpu.isBranch = true;
    cpu.inDelaySlot = true;
    cpu.badVaddr = 0x1003;
    cpu.pendingLoad = {5, 0x55};
    cpu.retiringLoad = {6, 0x66};
    for (uint32_t i = 0; i < 32; ++i) {
        cpu.gte.data[i] = 0x1000 + i;
        cpu.gte.control[i] = 0x2000 + i;
    }
    cpu.gte.shift = 12;
    cpu.gte.lm = 1;
    cpu.gte.transformCount = 77;
}

TEST(CpuTest, SaveStateRoundTrip) {
    CpuContext a;
    fillDistinct(a);
    a.gte.ratioNum = 3;
    a.gte.ratioDen = 4;
    std::vector<uint8_t> bytes;
    StateIO save = StateIO::forSave(bytes);
    a.serialize(save);
    // The chunk is a 4-byte tag, then a 152-byte raw block holding the 32 registers and six more
    // words (128 + 24). The counter and the smaller fields follow, with 16 bytes for the two load
    // slots, and a tagged 296-byte GTE block comes last.
    ASSERT_EQ(bytes.size(), 4 + 152 + 8 + 4 + 4 + 1 + 1 + 4 + 16 + 4 + 296u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "CPU ", 4));
    uint32_t word;
    std::memcpy(&word, bytes.data() + 4 + 32 * 4, 4);
    EXPECT_EQ(word, 0x80020000u) << "pc follows r31 in the raw block";
    // The GTE block is the final 296 bytes, with its "GTE " tag just before it.
    const size_t gte = bytes.size() - 296;
    EXPECT_EQ(0, std::memcmp(bytes.data() + gte - 4, "GTE ", 4));
    // Unused bytes and the link slot carry nothing.
    for (size_t at : {268, 269, 270, 271, 280, 281, 282, 283, 284, 285, 286, 287, 289, 290, 291, 292, 293, 294, 295})
        EXPECT_EQ(bytes[gte + at], 0) << at;
    EXPECT_EQ(bytes[gte + 288], 1);
    std::memcpy(&word, bytes.data() + gte + 260, 4);
    // ratioNum is still written into the state, at offset 260 of the GTE block.
    EXPECT_EQ(word, 3u);

    CpuContext b;
    b.gte.ratioNum = 5;  // the live widescreen setting of the loading machine
    b.gte.ratioDen = 6;
    StateIO load = StateIO::forLoad(bytes.data(), bytes.size());
    b.serialize(load);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.remaining(), 0u);
    EXPECT_EQ(0, std::memcmp(a.regs, b.regs, sizeof a.regs));
    EXPECT_EQ(b.pc, a.pc);
    EXPECT_EQ(b.hi, a.hi);
    EXPECT_EQ(b.lo, a.lo);
    EXPECT_EQ(b.sr, a.sr);
    EXPECT_EQ(b.cause, a.cause);
    EXPECT_EQ(b.epc, a.epc);
    EXPECT_EQ(b.instructionCount, a.instructionCount);
    EXPECT_EQ(b.nextPc, a.nextPc);
    EXPECT_EQ(b.currentPc, a.currentPc);
    EXPECT_EQ(b.isBranch, a.isBranch);
    EXPECT_EQ(b.inDelaySlot, a.inDelaySlot);
    EXPECT_EQ(b.badVaddr, a.badVaddr);
    EXPECT_EQ(b.pendingLoad.reg, 5u);
    EXPECT_EQ(b.pendingLoad.value, 0x55u);
    EXPECT_EQ(b.retiringLoad.reg, 6u);
    EXPECT_EQ(b.retiringLoad.value, 0x66u);
    EXPECT_EQ(0, std::memcmp(a.gte.data, b.gte.data, sizeof a.gte.data));
    EXPECT_EQ(0, std::memcmp(a.gte.control, b.gte.control, sizeof a.gte.control));
    EXPECT_EQ(b.gte.shift, 12);
    EXPECT_EQ(b.gte.lm, 1);
    EXPECT_EQ(b.gte.transformCount, 77u);
    // The ratio stays with the live widescreen setting.
    EXPECT_EQ(b.gte.ratioNum, 5);
    EXPECT_EQ(b.gte.ratioDen, 6);
}

TEST(CpuTest, ShortOrWrongStateChangesNothingItCannotRead) {
    CpuContext a;
    fillDistinct(a);
    std::vector<uint8_t> bytes;
    StateIO save = StateIO::forSave(bytes);
    a.serialize(save);

    CpuContext b;
    // The data stops one byte short of the raw block, so the load fails and applies none of that
    // block: b keeps its reset pc and zero registers.
    StateIO shortRaw = StateIO::forLoad(bytes.data(), 4 + 151);
    b.serialize(shortRaw);
    EXPECT_FALSE(shortRaw.ok);
    EXPECT_EQ(b.pc, kBase);
    EXPECT_EQ(b.regs[1], 0u);

    CpuContext c;
    // The data stops one byte short of the end. The CPU fields are applied, so pc matches a, but
    // the GTE block is not. Each block is applied whole or not at all.
    StateIO shortGte = StateIO::forLoad(bytes.data(), bytes.size() - 1);
    c.serialize(shortGte);
    EXPECT_FALSE(shortGte.ok);
    EXPECT_EQ(c.pc, a.pc);
    EXPECT_EQ(c.gte.data[0], 0u);

    std::vector<uint8_t> wrong = bytes;
    // A wrong chunk tag stops the load before any field is applied.
    wrong[0] = 'X';
    CpuContext d;
    StateIO badTag = StateIO::forLoad(wrong.data(), wrong.size());
    d.serialize(badTag);
    EXPECT_FALSE(badTag.ok);
    EXPECT_EQ(d.pc, kBase);
}

// Saves out-of-range load-slot registers, a non-zero r0, a shift of 99 and a zero ratio
// denominator. It loads them into a machine with a program ready and requires all five steps to
// run and count with r0 still 0.
TEST(CpuTest, DamagedStateValuesStayHarmless) {
    CpuContext a;
    a.pendingLoad = {0xFFFFFFFF, 1};
    a.retiringLoad = {40, 2};
    a.regs[0] = 0x1234;
    a.gte.shift = 99;
    a.gte.ratioDen = 0;
    a.gte.ratioNum = 7;
    std::vector<uint8_t> bytes;
    StateIO save = StateIO::forSave(bytes);
    a.serialize(save);

    Machine m;
    m.program({iType(0x09, 0, 1, 0x1000), 0x4A080001u, 0x4A080001u, iType(0x26, 0, 3, 0)});  // ..., RTPS, RTPS, LWR
    const uint32_t pc = m.cpu.pc, nextPc = m.cpu.nextPc;
    StateIO load = StateIO::forLoad(bytes.data(), bytes.size());
    m.cpu.serialize(load);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(m.cpu.regs[0], 0u);
    // After the load, ratioDen reads 1 rather than the saved 0.
    EXPECT_EQ(m.cpu.gte.ratioDen, 1);
    // The load replaced pc and nextPc with a's values, so they are put back to run the program.
    m.cpu.pc = pc;
    m.cpu.nextPc = nextPc;
    // H is written before the two RTPS commands run.
    m.cpu.gte.writeControl(Gte::kH, 100);
    m.steps(5);
    EXPECT_EQ(m.cpu.instructionCount, 5u);
    EXPECT_EQ(m.cpu.regs[0], 0u);
}

}  // namespace
}  // namespace zevrik
