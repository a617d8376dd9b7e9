// The RAM view beside the bus ports: which accesses it serves, which still
// take the ports, and the cycle charge of data reads.
#include <gtest/gtest.h>

#include "mips_encode.h"
#include "support/guest_runner.h"

namespace zevrik {
namespace {

using test::iType;
using test::kBase;
constexpr uint32_t kReadCost = 4;

// A RamMachine whose ports count their calls, with a view of its RAM.
struct ViewMachine : test::RamMachine {
    uint64_t portReads = 0, portWrites = 0, cycles = 0;
    std::vector<uint32_t> watch;

    ViewMachine() {
        cpu.setBus(
            [this](uint32_t address, uint32_t size) {
                ++portReads;
                return read(address, size);
            },
            [this](uint32_t address, uint32_t value, uint32_t size) {
                ++portWrites;
                write(address, value, size);
            });
        cpu.setRamView(view());
    }
    RamView view() {
        RamView v;
        v.memory = &ram;
        v.mask = kRamMask;
        v.select = 0x1F800000;
        v.readCycles = &cycles;
        v.readCost = kReadCost;
        v.storeWatch = &watch;
        return v;
    }
    // Places one instruction at kBase and points the CPU there.
    void place(uint32_t word) {
        write(kBase, word, 4);
        cpu.reset();
    }
};

TEST(CpuRamViewTest, ViewServesRamAndPortsTheRest) {
    const struct {
        const char* name;
        uint32_t word;  // base address in r1, data in r2
        uint32_t base;
        bool watched;
        uint64_t portReads, portWrites, cycles;
    } cases[] = {
        {"LW from RAM", iType(0x23, 1, 5, 0), 0x80020000, false, 0, 0, kReadCost},
        {"LB from a KSEG1 mirror at 2 MiB", iType(0x20, 1, 5, 3), 0xA0220000, false, 0, 0, kReadCost},
        {"LW at the pc costs nothing", iType(0x23, 1, 5, 0), kBase + 4, false, 0, 0, 0},
        {"LWR from RAM", iType(0x26, 1, 5, 1), 0x80020000, false, 0, 0, kReadCost},
        {"LW past RAM takes the port", iType(0x23, 1, 5, 0), 0x80800000, false, 1, 0, 0},
        {"LW from the scratchpad takes the port", iType(0x23, 1, 5, 0), 0x1F800000, false, 1, 0, 0},
        {"SW to RAM", iType(0x2B, 1, 2, 0), 0x80020000, false, 0, 0, 0},
        {"SH to RAM with the watch in use", iType(0x29, 1, 2, 0), 0x80020000, true, 0, 1, 0},
        {"SWL to RAM", iType(0x2A, 1, 2, 2), 0x80020000, false, 0, 0, kReadCost},
        {"SWR with the watch in use", iType(0x2E, 1, 2, 2), 0x80020000, true, 0, 1, kReadCost},
        {"SB past RAM takes the port", iType(0x28, 1, 2, 0), 0x1F801070, false, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewMachine m;
        if (c.watched) m.watch.push_back(0);
        m.place(c.word);
        m.cpu.regs[1] = c.base;
        m.cpu.regs[2] = 0x11223344;
        m.cpu.step();
        EXPECT_EQ(m.portReads, c.portReads);
        EXPECT_EQ(m.portWrites, c.portWrites);
        EXPECT_EQ(m.cycles, c.cycles);
        EXPECT_EQ(m.cpu.instructionCount, 1u);
    }
}

TEST(CpuRamViewTest, FetchRunningPastTheEndOfRamTakesThePort) {
    ViewMachine m;
    m.cpu.reset();
    m.cpu.pc = 0x801FFFFE;  // the word would wrap to offset 0
    m.cpu.nextPc = m.cpu.pc + 4;
    m.cpu.step();
    EXPECT_EQ(m.portReads, 1u);
    m.cpu.pc = 0x801FFFFC;
    m.cpu.step();
    EXPECT_EQ(m.portReads, 1u);
    m.cpu.pc = 0x80010002;  // unaligned, well inside RAM: still the view
    m.cpu.step();
    EXPECT_EQ(m.portReads, 1u);
    m.cpu.pc = 0x1F800000;  // the scratchpad
    m.cpu.step();
    EXPECT_EQ(m.portReads, 2u);
    EXPECT_EQ(m.cycles, 0u) << "a fetch is never charged";
}

TEST(CpuRamViewTest, NewPortsDropTheViewAndAMissingWritePortStillStopsStores) {
    ViewMachine m;
    m.cpu.setBus([&m](uint32_t address, uint32_t size) { return m.read(address, size); }, nullptr);
    EXPECT_EQ(m.cpu.ramView.memory, nullptr);

    m.cpu.setRamView(m.view());
    m.place(iType(0x2B, 1, 2, 0));  // SW r2, 0(r1)
    m.cpu.regs[1] = 0x80020000;
    m.cpu.regs[2] = 0x11223344;
    m.cpu.step();
    EXPECT_EQ(m.word(0x80020000), 0u);
}

}  // namespace
}  // namespace zevrik
