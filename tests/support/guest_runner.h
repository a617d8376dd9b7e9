#pragma once
// A bare machine for running guest programs on the CPU alone: 2 MiB of RAM
// behind plain bus ports (every segment mirrors the same RAM), a PS-X EXE
// loader and a run loop that stops when the program's result block says DONE.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/hw/cpu.h"

namespace zevrik::test {

class RamMachine {
public:
    static constexpr uint32_t kRamSize = 2 * 1024 * 1024;
    static constexpr uint32_t kRamMask = kRamSize - 1;
    static constexpr uint32_t kResultAddress = 0x800F0000;
    static constexpr uint32_t kDone = 0x454E4F44;  // "DONE"
    static constexpr uint32_t kStack = 0x801FFF00;

    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
    CpuContext cpu;

    RamMachine() {
        cpu.setBus([this](uint32_t address, uint32_t size) { return read(address, size); },
                   [this](uint32_t address, uint32_t value, uint32_t size) { write(address, value, size); });
    }
    RamMachine(const RamMachine&) = delete;
    RamMachine& operator=(const RamMachine&) = delete;

    uint32_t read(uint32_t address, uint32_t size) const {
        const uint8_t* p = ram.data() + (address & kRamMask & ~(size - 1));
        if (size == 4) {
            uint32_t w;
            std::memcpy(&w, p, 4);
            return w;
        }
        if (size == 2) {
            uint16_t h;
            std::memcpy(&h, p, 2);
            return h;
        }
        return *p;
    }
    void write(uint32_t address, uint32_t value, uint32_t size) {
        uint8_t* p = ram.data() + (address & kRamMask & ~(size - 1));
        if (size == 4) {
            std::memcpy(p, &value, 4);
        } else if (size == 2) {
            const uint16_t h = static_cast<uint16_t>(value);
            std::memcpy(p, &h, 2);
        } else {
            *p = static_cast<uint8_t>(value);
        }
    }
    uint32_t word(uint32_t address) const { return read(address, 4); }
    uint32_t result(uint32_t index) const { return word(kResultAddress + 4 * index); }

    // Places a PS-X EXE's text in RAM and points the CPU at its entry.
    bool loadExe(const std::filesystem::path& path, std::string* error = nullptr) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto fail = [&](const char* text) {
            if (error) *error = text;
            return false;
        };
        if (exe.size() < 2048 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) return fail("not a PS-X EXE");
        auto headerWord = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, exe.data() + at, 4);
            return v;
        };
        const uint32_t entry = headerWord(0x10), gp = headerWord(0x14);
        const uint32_t textAddress = headerWord(0x18), textSize = headerWord(0x1C);
        if (textSize > exe.size() - 2048 || (textAddress & kRamMask) + uint64_t{textSize} > kRamSize)
            return fail("text does not fit");
        std::memcpy(ram.data() + (textAddress & kRamMask), exe.data() + 2048, textSize);
        cpu.reset();
        cpu.pc = entry;
        cpu.nextPc = entry + 4;
        cpu.regs[28] = gp;
        cpu.regs[29] = cpu.regs[30] = kStack;
        return true;
    }

    // Steps until the result block reads DONE or `limit` instructions ran.
    bool runUntilDone(uint64_t limit) {
        for (uint64_t i = 0; i < limit; i += 256) {
            for (int k = 0; k < 256; ++k) cpu.step();
            if (result(0) == kDone) return true;
        }
        return result(0) == kDone;
    }
};

}  // namespace zevrik::test
