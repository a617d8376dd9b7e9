// The bus: RAM mirrors and wrap, scratchpad, cycle cost of RAM reads, the I/O
// map's widths (through a guest program), the key-on report and the DMA
// adapter.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace zevrik::test {
namespace {

using EngineBusTest = EngineTest;

// The program gets two frames to write DONE into result slot 0. Each row pairs a result slot the
// guest filled with the value it must hold, and a label that is printed when they differ.
TEST_F(EngineBusTest, GuestProgramSeesMirrorsScratchpadAndRegisterWidths) {
    loadProgram("engine_memory");
    ASSERT_TRUE(runUntilDone(2));
    EXPECT_EQ(result(1), 7u);
    const struct {
        uint32_t index, expected;
        const char* what;
    } rows[] = {
        {2, 0x11223344, "KUSEG"},
        {3, 0x11223344, "KSEG1"},
        {4, 0x11223344, "mirror at 2 MiB"},
        {5, 0x11223344, "mirror at 6 MiB"},
        {6, 0x1122, "upper half"},
        {7, 0x33, "byte 1"},
        {8, 0, "bit 23 leaves RAM"},
        {9, 0xCAFEF00D, "scratchpad via KSEG0"},
        {10, 0xCAFE, "scratchpad half"},
        {11, 0, "past the scratchpad"},
        {12, 0, "scratchpad is not RAM"},
        {13, 0x7FF, "I_MASK bits"},
        {14, 0xFF, "I_MASK byte"},
        {15, 0, "I_MASK + 2"},
        {16, 0x2345, "timer target 16 bits"},
        {17, 0xBEEF, "timer target by halfword"},
        {18, 0, "reserved timer register"},
        {19, 0x1234, "SIO0 baud"},
        {20, 0x000D, "SIO0 mode"},
        {21, 0x2002, "SIO0 control from a 32-bit mode write"},
        {22, 0x5, "SIO0 status after reset"},
        {23, 0, "between SIO0 registers"},
        {24, 0, "BIOS ROM"},
        {25, 0, "expansion region"},
    };
    // Because of EXPECT_EQ, one run reports every failing row by its label instead of stopping at
    // the first.
    for (const auto& row : rows) EXPECT_EQ(result(row.index), row.expected) << row.what;
}

// The test relies on RAM being 0x200000 bytes and the scratchpad 0x400 bytes. An access that runs
// past the last byte wraps to index 0 instead of leaving the array.
TEST_F(EngineBusTest, RamWordWrapsAtTheEndOfRam) {
    engine.ram[0x1FFFFE] = 0x11;
    engine.ram[0x1FFFFF] = 0x22;
    engine.ram[0] = 0x33;
    engine.ram[1] = 0x44;
    // KSEG0 0x801FFFFE is physical 0x1FFFFE. The bytes come from 0x1FFFFE, 0x1FFFFF, 0 and 1, and
    // are joined little-endian into 0x44332211.
    EXPECT_EQ(engine.busRead(0x801FFFFE, 4), 0x44332211u);
    // The low byte, 0xDD, goes to 0x1FFFFF. Then 0xCC goes to 0, 0xBB to 1 and 0xAA to 2.
    engine.busWrite(0x001FFFFF, 0xAABBCCDD, 4);
    EXPECT_EQ(engine.ram[0x1FFFFF], 0xDD);
    EXPECT_EQ(engine.ram[0], 0xCC);
    EXPECT_EQ(engine.ram[2], 0xAA);
    // The low byte 0x01 lands on the last scratchpad byte, and the high byte 0x02 wraps to index
    // 0.
    engine.busWrite(0x1F8003FF, 0x0201, 2);
    EXPECT_EQ(engine.scratchpad[0x3FF], 1);
    EXPECT_EQ(engine.scratchpad[0], 2);
    // The KSEG0 alias of the same scratchpad byte joins the two wrapped bytes back into 0x0201.
    EXPECT_EQ(engine.busRead(0x9F8003FF, 2), 0x0201u);
}

TEST_F(EngineBusTest, DataReadsOfRamCostFourCyclesAndFetchesNothing) {
    engine.ram[0x1000] = 0x77;
    // Putting pc on a RAM word lets the later read at that address count as the instruction fetch.
    engine.cpu.pc = 0x80002000;
    // Every address reaches RAM byte 0x1000 through KUSEG, KSEG0, KSEG1 and the 2 MiB mirror
    // (0x00201000 masked by 0x1FFFFF). Each read must add exactly 4.
    for (uint32_t address : {0x00001000u, 0x80001000u, 0xA0001000u, 0x00201000u}) {
        const uint64_t before = engine.baseCycles;
        EXPECT_EQ(engine.busRead(address, 1), 0x77u);
        EXPECT_EQ(engine.baseCycles, before + 4) << std::hex << address;
    }
    uint64_t before = engine.baseCycles;
    engine.busRead(0x80002000, 4);  // the fetch at the pc
    engine.busRead(0x1F800000, 4);  // scratchpad
    engine.busWrite(0x80001000, 1, 4);
    // None of the three accesses (the fetch at pc, the scratchpad read and the RAM write) changes
    // baseCycles.
    EXPECT_EQ(engine.baseCycles, before);
    EXPECT_EQ(engine.lastDeviceSync, 0u);
    EXPECT_EQ(engine.nextDeadline, 0u) << "RAM and scratchpad never catch devices up";

    // A non-zero current cycle makes the sync point distinguishable from the untouched value 0.
    engine.currentCycle = 1000;
    EXPECT_EQ(engine.busRead(0x1FC00000, 4), 0u);
    EXPECT_EQ(engine.lastDeviceSync, 1000u) << "an I/O read catches devices up, even unmapped";
    EXPECT_EQ(engine.nextDeadline, 1000u + Engine::kMaxEventDistance) << "nothing pending";
}

TEST_F(EngineBusTest, GuestInstructionsPayForTheirRamReads) {
    // lw t0, 0x100(zero); lw t1, 0x104(zero); then spin.
    const uint32_t code[] = {0x8C080100, 0x8C090104, 0x1000FFFF, 0};
    // RAM offset 0x10000 is the physical location behind KSEG0 pc 0x80010000.
    std::memcpy(engine.ram.data() + 0x10000, code, sizeof code);
    engine.cpu.pc = 0x80010000;
    // pc and nextPc are set as a pair so that the first step runs the first word and then moves on
    // to the second.
    engine.cpu.nextPc = 0x80010004;
    engine.cpu.step();
    engine.cpu.step();
    // Each lw reads RAM at 0x100 or 0x104 for 4 cycles, giving 8. Fetches add nothing, as the
    // previous test shows.
    EXPECT_EQ(engine.baseCycles, 8u);
    EXPECT_EQ(engine.cpu.instructionCount, 2u);
}

// The voice mask is built by bit position. The halfword at 0x1F801D88 gives bits 0-15, and the
// halfword at 0x1F801D8A, shifted 16, gives the upper bits. A 32-bit write calls the listener once
// per halfword, low first. A zero value gives no call, and so does 0x0100 in the upper halfword. A
// byte write at 0x1F801D89 lands shifted 8. Other registers never call.
TEST_F(EngineBusTest, KeyOnWritesReachTheListenerAsVoiceMasks) {
    std::vector<uint32_t> masks;
    engine.spuKeyOnListener = [&](uint32_t mask) { masks.push_back(mask); };
    const struct {
        uint32_t address, value, size;
        std::vector<uint32_t> expected;
    } rows[] = {
        {0x1F801D88, 0x00FF0003, 4, {0x3, 0xFF0000}},
        {0x1F801D88, 0, 4, {}},
        {0x1F801D88, 0x8001, 2, {0x8001}},
        {0x1F801D8A, 0x00C1, 2, {0xC10000}},
        {0x1F801D8A, 0x0100, 2, {}},
        {0x1F801D89, 0x12, 1, {0x1200}},
        {0x1F801D8C, 0xFFFF, 2, {}},
        {0x1F801C00, 0xFFFF, 2, {}},
    };
    // Clearing before each write makes each expected list cover only that row's calls.
    for (const auto& row : rows) {
        masks.clear();
        engine.busWrite(row.address, row.value, row.size);
        EXPECT_EQ(masks, row.expected) << std::hex << row.address << " " << row.value;
    }
}

TEST_F(EngineBusTest, SpuAndGpuRegistersThroughEveryWidth) {
    engine.busWrite(0x1F801C00, 0x3456, 2);
    // The byte at the odd address replaces the whole register, so the earlier 0x3456 is lost.
    engine.busWrite(0x1F801C01, 0x12, 1);
    EXPECT_EQ(engine.spu.readRegister(0x1F801C00), 0x1200) << "odd byte: the register with a zero low byte";
    // The word write is split into two halfword registers: 0xAAAA at 0x1F801C04 and 0xBBBB at
    // 0x1F801C06.
    engine.busWrite(0x1F801C04, 0xBBBBAAAA, 4);
    EXPECT_EQ(engine.spu.readRegister(0x1F801C04), 0xAAAA);
    EXPECT_EQ(engine.spu.readRegister(0x1F801C06), 0xBBBB);
    EXPECT_EQ(engine.busRead(0x1F801C04, 4), 0xBBBBAAAAu);
    // A byte read at the odd address takes the high byte of 0xAAAA.
    EXPECT_EQ(engine.busRead(0x1F801C05, 1), 0xAAu);
    EXPECT_EQ(engine.busRead(0x1F801C06, 2), 0xBBBBu);
    EXPECT_EQ(engine.busRead(0x1F801814, 4), engine.gpu.readGpustat());
    EXPECT_EQ(engine.busRead(0x1F801816, 2), 0u) << "GPU registers answer only at their address";
}

TEST_F(EngineBusTest, DmaRegistersTakeByteAndHalfwordLanes) {
    // A fresh controller on the RAM adapter gives known register contents. It is destroyed again
    // at the end of the test.
    engine.dma = std::make_unique<DmaController>(engine.ramDma.get());
    const uint32_t dpcr = 0x1F8010F0;
    const uint32_t before = engine.busRead(dpcr, 4);
    // The byte lane at DPCR + 2 replaces only bits 16-23, hence the mask 0xFF00FFFF.
    engine.busWrite(dpcr + 2, 0x12, 1);
    EXPECT_EQ(engine.busRead(dpcr, 4), (before & 0xFF00FFFF) | 0x120000);
    EXPECT_EQ(engine.busRead(dpcr + 2, 1), 0x12u);
    engine.busWrite(dpcr + 2, 0xBEEF, 2);
    EXPECT_EQ(engine.busRead(dpcr + 2, 2), 0xBEEFu);
    // The halfword write at + 2 changed only the upper half, so the low half still equals its old
    // value.
    EXPECT_EQ(engine.busRead(dpcr, 2), before & 0xFFFF);
    engine.dma.reset();
}

TEST_F(EngineBusTest, RamDmaMovesAlignedWordsWithoutCost) {
    // 0x80201003 aligns down to 0x80201000. KSEG0 maps that to 0x00201000, which mirrors to RAM
    // 0x1000, and the bytes are stored little-endian.
    engine.ramDma->write32(0x80201003, 0xDEADBEEF);  // aligned down, mirrored
    EXPECT_EQ(engine.ram[0x1000], 0xEF);
    EXPECT_EQ(engine.ram[0x1003], 0xDE);
    // 0x1002 also aligns down to 0x1000 and reads back the same word.
    EXPECT_EQ(engine.ramDma->read32(0x1002), 0xDEADBEEFu);
    EXPECT_EQ(engine.baseCycles, 0u);
    EXPECT_EQ(engine.lastDeviceSync, 0u);
}

}  // namespace
}  // namespace zevrik::test
