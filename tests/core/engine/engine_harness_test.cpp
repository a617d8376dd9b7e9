// What a front end hands to the Engine: memory cards, scripted presses,
// recompiled code and the step and SPU key-on hooks.
#include <gtest/gtest.h>

#include "core/bios/hle_bios.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

using EngineHarnessTest = EngineTest;

TEST_F(EngineHarnessTest, CardsGoToTheMachineAndTheKernelTogether) {
    MemoryCard card;
    HleBios& bios = HleBios::instance();
    engine.attachMemoryCard(3, &card);  // slot 3 & 1: the second slot
    EXPECT_EQ(engine.memoryCards[1], &card);
    EXPECT_EQ(bios.cards[1], &card);
    EXPECT_EQ(engine.memoryCards[0], nullptr);
    engine.attachMemoryCard(1, nullptr);
    EXPECT_EQ(engine.memoryCards[1], nullptr);
    EXPECT_EQ(bios.cards[1], nullptr);
}

TEST_F(EngineHarnessTest, PressesAndRecompiledCodeAreReplacedAndQuantumZeroIsOne) {
    engine.setScriptedPresses({{0x4000, 10, 5}, {0x0010, 12, 1}});
    engine.setScriptedPresses({{0x2000, 3, 2}});
    ASSERT_EQ(engine.scriptedPresses.size(), 1u);
    engine.frameCounter = 4;
    EXPECT_EQ(engine.scriptedButtons(), 0x2000);

    engine.setRecompModules({}, 0);
    EXPECT_EQ(engine.recompQuantum, 1u);
    engine.setRecompModules({}, 64);
    EXPECT_EQ(engine.recompQuantum, 64u);
    EXPECT_TRUE(engine.recompModules.empty());
}

TEST_F(EngineHarnessTest, StepHookStopsBeforeTheInstructionAndAnEmptyOneIsRemoved) {
    loadProgram("cpu_loop");
    uint64_t calls = 0;
    engine.setCpuHook([&](CpuContext&) { return ++calls < 100; });
    engine.runFrame();
    EXPECT_EQ(engine.state, EngineState::Stopped);
    EXPECT_EQ(calls, 100u);
    EXPECT_EQ(engine.cpu.instructionCount, 99u);

    engine.setCpuHook({});
    engine.state = EngineState::Running;
    engine.runFrame();
    EXPECT_EQ(engine.state, EngineState::Running);
    EXPECT_EQ(calls, 100u);
    EXPECT_GE(engine.cycleCount(), Engine::kCyclesPerFrame);
}

// A hook with a pc watch sees exactly the steps at the pcs it marks (a mark
// through another segment covers the pc) and stops the machine before one.
TEST_F(EngineHarnessTest, AWatchHookRunsOnlyAtMarkedPcsAndStopsBeforeOne) {
    loadProgram("cpu_loop");
    std::vector<uint32_t> pcs;
    engine.setCpuHook([&](CpuContext& cpu) {
        pcs.push_back(cpu.pc);
        return true;
    });
    engine.runFrame();
    ASSERT_GT(pcs.size(), 10000u);
    const uint32_t marked = pcs[10000];
    std::vector<uint64_t> hits;  // steps before each visit of the marked pc
    for (size_t i = 0; i < pcs.size(); ++i) {
        if (pcs[i] == marked) hits.push_back(i);
    }
    ASSERT_GE(hits.size(), 3u);

    struct Watcher {
        PcWatch watch;
        std::vector<uint64_t> calls;
        size_t stopAt = ~size_t{0};
        static bool hook(void* context, CpuContext& cpu) {
            auto& self = *static_cast<Watcher*>(context);
            EXPECT_TRUE(self.watch.marks(cpu.pc));
            self.calls.push_back(cpu.instructionCount);
            return self.calls.size() != self.stopAt;
        }
    } watcher;
    watcher.watch.mark(marked ^ 0x20000000);  // the same word in another segment
    for (const size_t stopAt : {~size_t{0}, size_t{3}}) {
        SetUp();
        loadProgram("cpu_loop");
        watcher.calls.clear();
        watcher.stopAt = stopAt;
        engine.setCpuWatchHook({Watcher::hook, &watcher, &watcher.watch});
        engine.runFrame();
        if (stopAt == 3) {
            EXPECT_EQ(engine.state, EngineState::Stopped);
            EXPECT_EQ(engine.cpu.pc, marked);
            EXPECT_EQ(engine.cpu.instructionCount, hits[2]);
            EXPECT_EQ(watcher.calls.size(), 3u);
        } else {
            EXPECT_EQ(engine.state, EngineState::Running);
            EXPECT_EQ(watcher.calls, hits);
        }
    }
    // A plain hook replaces the watch hook.
    engine.setCpuHook({});
    EXPECT_FALSE(engine.stepHook);
}

TEST_F(EngineHarnessTest, KeyOnHookSeesTheVoiceBitsOfEachNonZeroWrite) {
    std::vector<uint32_t> masks;
    engine.setSpuKeyOnHook([&](uint32_t mask) { masks.push_back(mask); });
    engine.busWrite(0x1F801D88, 0x0005, 2);
    engine.busWrite(0x1F801D88, 0x0000, 2);
    engine.busWrite(0x1F801D8A, 0x0081, 2);
    engine.setSpuKeyOnHook({});
    engine.busWrite(0x1F801D88, 0x0001, 2);
    EXPECT_EQ(masks, (std::vector<uint32_t>{0x5, 0x810000}));
}

}  // namespace
}  // namespace zevrik::test
