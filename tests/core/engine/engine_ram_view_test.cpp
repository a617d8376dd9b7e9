// The interpreter's direct view of main RAM is a shortcut beside the bus
// ports: guest programs run with it, without it (every access through the
// ports) and with the write watch in use must end in the same machine state,
// cycle counts included.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"

namespace zevrik::test {
namespace {

enum class Path { Ports, RamView, RamViewWatched };

struct MachineState {
    std::vector<uint32_t> cpuWords;  // registers, pc, COP0, load slots
    uint64_t instructions = 0;
    uint64_t baseCycles = 0;
    uint64_t currentCycle = 0;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> scratchpad;
    bool operator==(const MachineState&) const = default;
};

// Guest accesses of main RAM that reached the ports.
struct PortTraffic {
    uint64_t ramReads = 0;
    uint64_t ramWrites = 0;
};

bool isRamAddress(uint32_t address) {
    return (address & 0x1F800000) == 0;
}

class EngineRamViewTest : public EngineTest {
protected:
    MachineState run(const char* program, int frames, Path path, PortTraffic& traffic) {
        EngineConfig config;
        config.hleBios = false;
        engine.init(config);
        loadProgram(program);
        if (path == Path::Ports) engine.cpu.setRamView({});
        // A watch that is in use but covers no word: stores must take the port.
        if (path == Path::RamViewWatched) engine.writeWatch.assign(Engine::kRamSize / 128, 0);
        // Counting wrappers around the Engine's ports; assigned directly so
        // that the RAM view installed beside them stays.
        CpuContext::ReadPort read = std::move(engine.cpu.busRead);
        CpuContext::WritePort write = std::move(engine.cpu.busWrite);
        engine.cpu.busRead = [&traffic, read](uint32_t address, uint32_t size) {
            if (isRamAddress(address)) ++traffic.ramReads;
            return read(address, size);
        };
        engine.cpu.busWrite = [&traffic, write](uint32_t address, uint32_t value, uint32_t size) {
            if (isRamAddress(address)) ++traffic.ramWrites;
            write(address, value, size);
        };
        for (int i = 0; i < frames; ++i) engine.runFrame();
        engine.writeWatch.clear();

        const CpuContext& cpu = engine.cpu;
        MachineState state;
        state.cpuWords.assign(cpu.regs, cpu.regs + 32);
        for (uint32_t word : {cpu.pc, cpu.nextPc, cpu.currentPc, cpu.hi, cpu.lo, cpu.sr, cpu.cause, cpu.epc,
                              cpu.badVaddr, cpu.pendingLoad.reg, cpu.pendingLoad.value, uint32_t{cpu.isBranch},
                              uint32_t{cpu.inDelaySlot}})
            state.cpuWords.push_back(word);
        state.instructions = cpu.instructionCount;
        state.baseCycles = engine.baseCycles;
        state.currentCycle = engine.currentCycle;
        state.ram = engine.ram;
        state.scratchpad = engine.scratchpad;
        return state;
    }
};

TEST_F(EngineRamViewTest, SameMachineStateThroughPortsAndRamView) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const struct {
        const char* program;
        int frames;
        bool finishes;  // reports DONE within the frames
    } rows[] = {
        {"cpu_loop", 3, false},          // loads, stores and branches in a tight loop
        {"cpu_alu", 20, true},           // every ALU operation, LWL/LWR/SWL/SWR, byte and halfword access
        {"cpu_exceptions", 5, true},     // address errors, overflow, SYSCALL, BREAK, RFE
        {"engine_memory", 3, true},      // RAM mirrors, scratchpad, I/O registers
        {"engine_vblank_irq", 10, true}, // interrupts taken while code runs from RAM
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        PortTraffic viaPorts, viaView, viaWatched;
        const MachineState ports = run(row.program, row.frames, Path::Ports, viaPorts);
        if (row.finishes) {
            EXPECT_EQ(result(0), kResultDone);
        }
        const MachineState view = run(row.program, row.frames, Path::RamView, viaView);
        const MachineState watched = run(row.program, row.frames, Path::RamViewWatched, viaWatched);

        EXPECT_GT(ports.instructions, 100000u);
        EXPECT_TRUE(ports.cpuWords == view.cpuWords);
        EXPECT_EQ(ports.instructions, view.instructions);
        EXPECT_EQ(ports.baseCycles, view.baseCycles);
        EXPECT_EQ(ports.currentCycle, view.currentCycle);
        EXPECT_TRUE(ports.ram == view.ram);
        EXPECT_TRUE(ports.scratchpad == view.scratchpad);
        EXPECT_TRUE(ports == watched);

        // The view really carried the traffic, except the stores that the
        // write watch sends to the port.
        EXPECT_GT(viaPorts.ramReads, ports.instructions);
        EXPECT_GT(viaPorts.ramWrites, 0u);
        EXPECT_EQ(viaView.ramReads, 0u);
        EXPECT_EQ(viaView.ramWrites, 0u);
        EXPECT_EQ(viaWatched.ramReads, 0u);
        EXPECT_EQ(viaWatched.ramWrites, viaPorts.ramWrites);
    }
}

}  // namespace
}  // namespace zevrik::test
