#pragma once
// Shared set-up of the Engine tests: the process-wide Engine brought to a
// known state (initialised without the kernel emulation, hooks and host
// input cleared), and guest programs placed in its RAM and set running.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/engine/engine.h"
#include "support/test_support.h"

namespace zevrik::test {

inline constexpr uint32_t kResultAddress = 0x800F0000;
inline constexpr uint32_t kResultDone = 0x454E4F44;  // "DONE"
inline constexpr uint32_t kGuestStack = 0x801FFF00;

class EngineTest : public ::testing::Test {
protected:
    Engine& engine = Engine::instance();

    void SetUp() override {
        engine.setCpuHook({});
        engine.spuKeyOnListener = nullptr;
        engine.scriptedPresses.clear();
        engine.livePadBits = 0;
        engine.memoryCards[0] = engine.memoryCards[1] = nullptr;
        engine.eagerDevices = false;
        engine.speed = 1.0f;
        InputState::instance().actions.clear();
        EngineConfig config;
        config.hleBios = false;
        engine.init(config);
    }

    void TearDown() override {
        engine.setCpuHook({});
        engine.spuKeyOnListener = nullptr;
        engine.memoryCards[0] = engine.memoryCards[1] = nullptr;
        InputState::instance().actions.clear();
    }

    // Places a built guest program's text in RAM, points the CPU at its entry
    // with a stack, and sets the Engine running.
    void loadProgram(const std::string& name) {
        if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
        const std::vector<uint8_t> exe = readFile(guestProgram(name));
        ASSERT_GE(exe.size(), 2048u);
        ASSERT_EQ(std::memcmp(exe.data(), "PS-X EXE", 8), 0);
        auto headerWord = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, exe.data() + at, 4);
            return v;
        };
        const uint32_t entry = headerWord(0x10), textAddress = headerWord(0x18), textSize = headerWord(0x1C);
        ASSERT_LE(textSize, exe.size() - 2048);
        ASSERT_LE((textAddress & Engine::kRamMask) + uint64_t{textSize}, Engine::kRamSize);
        std::memcpy(engine.ram.data() + (textAddress & Engine::kRamMask), exe.data() + 2048, textSize);
        engine.cpu.pc = entry;
        engine.cpu.nextPc = entry + 4;
        engine.cpu.regs[28] = headerWord(0x14);
        engine.cpu.regs[29] = engine.cpu.regs[30] = kGuestStack;
        engine.state = EngineState::Running;
    }

    uint32_t ramWord(uint32_t address) const {
        uint32_t v;
        std::memcpy(&v, engine.ram.data() + (address & Engine::kRamMask), 4);
        return v;
    }
    uint32_t result(uint32_t index) const { return ramWord(kResultAddress + 4 * index); }

    // Runs frames until the program reports DONE; false after `maxFrames`.
    bool runUntilDone(int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            engine.runFrame();
            if (result(0) == kResultDone) return true;
        }
        return false;
    }
};

}  // namespace zevrik::test
