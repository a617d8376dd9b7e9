#pragma once
// A bench for the kernel's own tests: 2 MiB of RAM mirrored in every segment,
// the interrupt controller's I_STAT and I_MASK as plain fields the test sets
// and reads, and a kernel loop that serves traps before each instruction
// (stopping after 4096 traps, as the Engine does). The kernel is driven here
// trap by trap from registers the test sets; guest programs run in the
// Engine (tests/core/engine/engine_bios_guest_test.cpp).

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bios/hle_bios.h"
#include "core/hw/cpu.h"

namespace zevrik::test {

class HleMachine {
public:
    static constexpr uint32_t kRamSize = 2 * 1024 * 1024;
    static constexpr uint32_t kRamMask = kRamSize - 1;
    static constexpr uint32_t kStack = 0x801FFF00;
    static constexpr uint32_t kIStat = 0x1F801070;
    static constexpr uint32_t kIMask = 0x1F801074;
    static constexpr int kTrapGuard = 4096;

    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
    CpuContext cpu;
    HleBios bios;
    uint32_t iStat = 0;
    uint32_t iMask = 0;
    bool stopped = false;  // the trap guard fired

    HleMachine() {
        cpu.setBus([this](uint32_t a, uint32_t s) { return read(a, s); },
                   [this](uint32_t a, uint32_t v, uint32_t s) { write(a, v, s); });
        bios.setIoHooks([this](uint32_t a, uint32_t s) { return read(a, s); },
                        [this](uint32_t a, uint32_t v, uint32_t s) { write(a, v, s); });
        bios.installKernelRam(ram.data(), ram.size());
    }
    HleMachine(const HleMachine&) = delete;
    HleMachine& operator=(const HleMachine&) = delete;

    uint32_t read(uint32_t address, uint32_t size) const {
        const uint32_t physical = address & 0x1FFFFFFF;
        if (physical == kIStat) return iStat;
        if (physical == kIMask) return iMask;
        if (physical >= 0x00800000) return 0;
        uint32_t v = 0;
        std::memcpy(&v, ram.data() + (physical & kRamMask & ~(size - 1)), size);
        return v;
    }
    void write(uint32_t address, uint32_t value, uint32_t size) {
        const uint32_t physical = address & 0x1FFFFFFF;
        if (physical == kIStat) {
            iStat &= value;
        } else if (physical == kIMask) {
            iMask = value;
        } else if (physical < 0x00800000) {
            std::memcpy(ram.data() + (physical & kRamMask & ~(size - 1)), &value, size);
        }
        cpu.setInterruptLine((iStat & iMask) != 0);
    }

    uint32_t word(uint32_t address) const { return read(address, 4); }
    void setWord(uint32_t address, uint32_t value) { write(address, value, 4); }

    // Points the CPU at `pc` with a stack, as a loader would.
    void start(uint32_t pc) {
        cpu.reset();
        cpu.pc = pc;
        cpu.nextPc = pc + 4;
        cpu.regs[29] = cpu.regs[30] = kStack;
    }

    // The kernel loop: serves traps until the pc leaves the trap range.
    void serveTraps() {
        for (int served = 0; isHleTrapAddress(cpu.pc & 0x1FFFFFFF); ++served) {
            if (served == kTrapGuard || !bios.handleTrap(cpu, ram.data(), ram.size())) {
                if (served == kTrapGuard) stopped = true;
                return;
            }
        }
    }

    // Calls kernel function `fn` of table `vector` (0xA0, 0xB0 or 0xC0) with
    // up to four arguments and a return address of kReturnAddress, serves the
    // traps and returns v0.
    static constexpr uint32_t kReturnAddress = 0x80010000;
    uint32_t call(uint32_t vector, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        start(vector);
        cpu.regs[9] = fn;  // t1
        cpu.regs[4] = a0;
        cpu.regs[5] = a1;
        cpu.regs[6] = a2;
        cpu.regs[7] = a3;
        cpu.regs[31] = kReturnAddress;
        serveTraps();
        return cpu.regs[2];  // v0
    }

    // `steps` passes of the kernel loop and one instruction.
    void run(uint64_t steps) {
        for (uint64_t i = 0; i < steps && !stopped; ++i) {
            serveTraps();
            if (!stopped) cpu.step();
        }
    }
};

}  // namespace zevrik::test
