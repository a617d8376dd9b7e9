#pragma once
// A small machine for running guest programs under the HLE kernel without
// the Engine: 2 MiB of RAM mirrored in every segment, the interrupt
// controller's I_STAT and I_MASK, a GP0 word log, the kernel loop that serves
// traps before each instruction (with the Engine's 4096-trap guard), and an
// optional periodic interrupt source standing in for VBLANK or a timer.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bios/hle_bios.h"
#include "core/hw/cpu.h"

namespace zevrik::test {

class HleMachine {
public:
    static constexpr uint32_t kRamSize = 2 * 1024 * 1024;
    static constexpr uint32_t kRamMask = kRamSize - 1;
    static constexpr uint32_t kResultAddress = 0x800F0000;
    static constexpr uint32_t kDone = 0x454E4F44;  // "DONE"
    static constexpr uint32_t kStack = 0x801FFF00;
    static constexpr uint32_t kIStat = 0x1F801070;
    static constexpr uint32_t kIMask = 0x1F801074;
    static constexpr uint32_t kGp0 = 0x1F801810;
    static constexpr int kTrapGuard = 4096;

    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
    CpuContext cpu;
    HleBios bios;
    uint32_t iStat = 0;
    uint32_t iMask = 0;
    std::vector<uint32_t> gp0;
    // Every `irqPeriod` instructions (0: never) I_STAT |= irqBits.
    uint64_t irqPeriod = 0;
    uint32_t irqBits = 0;
    uint64_t irqRaised = 0;
    bool stopped = false;  // the trap guard fired or a trap was declined at a trap address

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
        } else if (physical == kGp0) {
            gp0.push_back(value);
        } else if (physical < 0x00800000) {
            std::memcpy(ram.data() + (physical & kRamMask & ~(size - 1)), &value, size);
        }
        updateLine();
    }
    void updateLine() { cpu.setInterruptLine((iStat & iMask) != 0); }
    void raise(uint32_t bits) {
        iStat |= bits;
        ++irqRaised;
        updateLine();
    }

    uint32_t word(uint32_t address) const { return read(address, 4); }
    void setWord(uint32_t address, uint32_t value) { write(address, value, 4); }
    uint32_t result(uint32_t index) const { return word(kResultAddress + 4 * index); }

    // Points the CPU at `pc` with a stack, as a loader would.
    void start(uint32_t pc) {
        cpu.reset();
        cpu.pc = pc;
        cpu.nextPc = pc + 4;
        cpu.regs[29] = cpu.regs[30] = kStack;
    }

    bool loadExe(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (exe.size() < 2048 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) return false;
        auto headerWord = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, exe.data() + at, 4);
            return v;
        };
        const uint32_t entry = headerWord(0x10), gp = headerWord(0x14);
        const uint32_t textAddress = headerWord(0x18), textSize = headerWord(0x1C);
        if (textSize > exe.size() - 2048 || (textAddress & kRamMask) + uint64_t{textSize} > kRamSize) return false;
        std::memcpy(ram.data() + (textAddress & kRamMask), exe.data() + 2048, textSize);
        start(entry);
        cpu.regs[28] = gp;
        return true;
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

    // One pass: kernel loop, then one instruction, then the interrupt source.
    void step() {
        serveTraps();
        if (stopped) return;
        cpu.step();
        if (irqPeriod != 0 && cpu.instructionCount % irqPeriod == 0) raise(irqBits);
    }

    // Runs until the result block reads DONE, the machine stops or `limit`
    // instructions ran.
    bool runUntilDone(uint64_t limit) {
        for (uint64_t i = 0; i < limit && !stopped; ++i) {
            step();
            if ((i & 255) == 0 && result(0) == kDone) return true;
        }
        return result(0) == kDone;
    }
    void run(uint64_t steps) {
        for (uint64_t i = 0; i < steps && !stopped; ++i) step();
    }
};

}  // namespace zevrik::test
