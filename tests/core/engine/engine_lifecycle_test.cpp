// Engine lifecycle: states and their log lines, what a reset clears and
// keeps, the length of a frame, the step hook and the end-of-frame work.
#include <gtest/gtest.h>

#include <memory>

#include "engine_fixture.h"
#include "support/replace_cases.h"

namespace zevrik::test {
namespace {

// An endless loop at 0x80010000: "b ." with a nop in its delay slot.
void placeSpinLoop(Engine& engine) {
    const uint32_t code[] = {0x1000FFFF, 0x00000000};
    // RAM offset 0x10000 is where KSEG0 address 0x80010000 lands; nextPc points at the delay slot,
    // so the first step runs the branch.
    std::memcpy(engine.ram.data() + 0x10000, code, sizeof code);
    engine.cpu.pc = 0x80010000;
    engine.cpu.nextPc = 0x80010004;
    engine.state = EngineState::Running;
}

using EngineLifecycleTest = EngineTest;

TEST_F(EngineLifecycleTest, InitAndShutdownMoveTheStateAndLogTheirLines) {
    testing::internal::CaptureStdout();
    engine.state = EngineState::Created;
    // init moves Created to Ready and keeps the config's label.
    EXPECT_TRUE(engine.init(EngineConfig{"label", false, false}));
    EXPECT_EQ(engine.state, EngineState::Ready);
    EXPECT_EQ(engine.config.label, "label");
    engine.shutdown();
    EXPECT_EQ(engine.state, EngineState::Stopped);
    engine.shutdown();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ENGINE] Zevrik Core Engine initialized successfully."), std::string::npos) << out;
    const auto first = out.find("Zevrik Core Engine shutdown.");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find("Zevrik Core Engine shutdown.", first + 1), std::string::npos) << "logged once per call";
}

// The destructor runs at process exit after the front end's own shutdown:
// it logs the shutdown line only for a machine still set up.
TEST_F(EngineLifecycleTest, DestructionLogsTheShutdownLineOnlyForAMachineStillSetUp) {
    // before is the state the engine is left in, logged whether its destructor prints the shutdown
    // line: Ready and Running print it, Created and Stopped do not.
    struct Case {
        EngineState before;
        bool logged;
    };
    for (const Case c : {Case{EngineState::Created, false}, Case{EngineState::Ready, true},
                         Case{EngineState::Running, true}, Case{EngineState::Stopped, false}}) {
        testing::internal::CaptureStdout();
        {
            // The inner scope ends while stdout is captured, so the destructor's output is caught.
            auto other = std::make_unique<Engine>();
            other->state = c.before;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Zevrik Core Engine shutdown.") != std::string::npos, c.logged)
            << static_cast<int>(c.before) << "\n" << out;
    }
}

TEST_F(EngineLifecycleTest, RunFrameDoesNothingOutsideRunning) {
    placeSpinLoop(engine);
    // Outside Running a frame is not counted, runs no instruction and raises no VBLANK.
    for (EngineState s : {EngineState::Created, EngineState::Ready, EngineState::Stopped}) {
        engine.state = s;
        engine.runFrame();
        EXPECT_EQ(engine.frameCounter, 0u);
        EXPECT_EQ(engine.cpu.instructionCount, 0u);
        EXPECT_EQ(engine.irqStatus, 0u);
    }
}

TEST_F(EngineLifecycleTest, FrameRunsItsBudgetAndRaisesVblankOnce) {
    placeSpinLoop(engine);
    engine.runFrame();
    EXPECT_EQ(engine.frameCounter, 1u);
    EXPECT_GE(engine.currentCycle, Engine::kCyclesPerFrame);
    // The last instruction may carry the frame a few cycles past its budget; under 5 over is
    // accepted.
    EXPECT_LT(engine.currentCycle, Engine::kCyclesPerFrame + 5);
    EXPECT_EQ(engine.lastDeviceSync, engine.currentCycle) << "devices caught up at frame end";
    // Bit 0 is VBLANK, raised once at the frame end.
    EXPECT_EQ(engine.irqStatus, 1u);
    engine.runFrame();
    // The second budget counts on from where the first frame ended.
    EXPECT_GE(engine.currentCycle, 2 * Engine::kCyclesPerFrame);
    EXPECT_LT(engine.currentCycle, 2 * Engine::kCyclesPerFrame + 5);
}

TEST_F(EngineLifecycleTest, TurboDoublesTheFrame) {
    placeSpinLoop(engine);
    // The action vector is sized first so the turbo slot exists; with turbo held one frame runs
    // two budgets.
    InputState::instance().actions.assign(12, false);
    InputState::instance().actions[kActionTurbo] = true;
    engine.runFrame();
    EXPECT_GE(engine.currentCycle, 2 * Engine::kCyclesPerFrame);
    EXPECT_LT(engine.currentCycle, 2 * Engine::kCyclesPerFrame + 5);
}

TEST_F(EngineLifecycleTest, SpeedThatIsNotAPositiveNumberRunsNoGuestTime) {
    placeSpinLoop(engine);
    // Negative, zero and NaN speed each still count a frame, three in all, but run no instruction.
    for (float s : {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        engine.speed = s;
        engine.runFrame();
        EXPECT_EQ(engine.cpu.instructionCount, 0u);
    }
    EXPECT_EQ(engine.frameCounter, 3u);
}

TEST_F(EngineLifecycleTest, StepHookSeesEveryStepAndStopsTheMachine) {
    placeSpinLoop(engine);
    uint64_t calls = 0;
    // The hook runs before each step with the engine's own CPU; false on the 1000th call stops the
    // machine before that step, so 999 instructions ran.
    engine.setCpuHook([&](CpuContext& cpu) {
        EXPECT_EQ(&cpu, &engine.cpu);
        return ++calls < 1000;
    });
    engine.runFrame();
    EXPECT_EQ(calls, 1000u);
    EXPECT_EQ(engine.cpu.instructionCount, 999u);
    EXPECT_EQ(engine.state, EngineState::Stopped);
    EXPECT_EQ(engine.frameCounter, 1u) << "the end of the frame still runs";
    // VBLANK is still raised because the frame end runs after the stop.
    EXPECT_EQ(engine.irqStatus & 1, 1u);
    // Once Stopped, runFrame neither counts a frame nor calls the hook.
    engine.runFrame();
    EXPECT_EQ(engine.frameCounter, 1u);
    EXPECT_EQ(calls, 1000u);
}

TEST_F(EngineLifecycleTest, StepHookReturningFalseAtOnceEndsTheFrame) {
    placeSpinLoop(engine);
    engine.setCpuHook([](CpuContext&) { return false; });
    engine.runFrame();
    EXPECT_EQ(engine.cpu.instructionCount, 0u);
    EXPECT_EQ(engine.state, EngineState::Stopped);
    EXPECT_EQ(engine.frameCounter, 1u);
}

TEST_F(EngineLifecycleTest, ResetClearsTheMachineAndKeepsTheFrontEndsSettings) {
    // The front end's settings that follow (card, presses, pad bits, hooks, disc id, stack, speed,
    // eager devices, trace path) must all come through the reset unchanged.
    MemoryCard card;
    bool hookCalled = false;
    engine.memoryCards[1] = &card;
    engine.scriptedPresses = {{kPadCross, 3, 5}};
    engine.livePadBits = 0x10;
    engine.setCpuHook([&](CpuContext&) { return hookCalled = true; });
    engine.spuKeyOnListener = [](uint32_t) {};
    engine.discId = "disc";
    engine.defaultStack = 0x801FFF00;
    engine.speed = 1.5f;
    engine.eagerDevices = true;
    engine.traceOutputPath = "trace.bin";

    // Machine state is made non-zero so reset's clearing can be seen.
    engine.ram[5] = 1;
    engine.scratchpad[7] = 2;
    engine.cpu.regs[4] = 9;
    engine.frameCounter = 12;
    engine.irqStatus = 5;
    engine.irqMask = 6;
    engine.timers[1] = {1, 2, 3, 4, 1};
    engine.sio0Step = 3;
    engine.sio0RxFifo = {1, 2};
    engine.sio0Ctrl = engine.sio0Mode = engine.sio0Baud = 7;
    engine.sio0Ack = engine.sio0IrqLatch = 1;
    engine.sio0AckCountdown = 100;
    engine.lastDeviceSync = engine.currentCycle = engine.nextDeadline = engine.baseCycles = 50;
    engine.recompSyncCycle = 0;
    engine.state = EngineState::Running;

    engine.reset();

    EXPECT_EQ(engine.state, EngineState::Ready);
    EXPECT_EQ(engine.ram.size(), Engine::kRamSize);
    EXPECT_EQ(engine.ram[5], 0);
    EXPECT_EQ(engine.scratchpad.size(), Engine::kScratchpadSize);
    EXPECT_EQ(engine.scratchpad[7], 0);
    EXPECT_EQ(engine.cpu.regs[4], 0u);
    EXPECT_EQ(engine.frameCounter, 0u);
    EXPECT_EQ(engine.irqStatus | engine.irqMask, 0u);
    for (const RootCounter& t : engine.timers)
        EXPECT_EQ(t.counter | t.mode | t.target | t.prescaleRemainder | t.irqFired, 0u);
    EXPECT_EQ(engine.sio0Step, 0u);
    EXPECT_TRUE(engine.sio0RxFifo.empty());
    EXPECT_EQ(engine.sio0Ctrl | engine.sio0Mode | engine.sio0Baud | engine.sio0AckCountdown, 0u);
    EXPECT_EQ(engine.sio0Ack | engine.sio0IrqLatch, 0);
    EXPECT_EQ(engine.lastDeviceSync | engine.currentCycle | engine.nextDeadline | engine.baseCycles, 0u);
    // After reset recompSyncCycle holds all ones rather than 0.
    EXPECT_EQ(engine.recompSyncCycle, ~uint64_t{0});
    EXPECT_NE(engine.ramDma, nullptr);

    EXPECT_EQ(engine.memoryCards[1], &card);
    EXPECT_EQ(engine.scriptedPresses.size(), 1u);
    EXPECT_EQ(engine.livePadBits, 0x10);
    EXPECT_TRUE(engine.stepHook);
    EXPECT_TRUE(engine.spuKeyOnListener);
    EXPECT_EQ(engine.discId, "disc");
    EXPECT_EQ(engine.defaultStack, 0x801FFF00u);
    EXPECT_EQ(engine.speed, 1.5f);
    EXPECT_TRUE(engine.eagerDevices);
    EXPECT_EQ(engine.traceOutputPath, "trace.bin");
    // reset just showed it keeps these settings, so the test puts them back itself.
    engine.traceOutputPath.clear();
    engine.discId.clear();
    engine.defaultStack = Engine::kDefaultStack;
}

TEST_F(EngineLifecycleTest, SecondInitReplacesTheBusPortsAndKeepsTheHooks) {
    bool listenerKept = false;
    engine.spuKeyOnListener = [&](uint32_t) { listenerKept = true; };
    EngineConfig config;
    config.hleBios = false;
    engine.init(config);
    // After a second init the CPU's bus ports are set again and still reach a listener set before
    // it: writing 1 to 0x1F801D88 calls it.
    ASSERT_TRUE(engine.cpu.busRead);
    engine.cpu.busWrite(0x1F801D88, 1, 2);
    EXPECT_TRUE(listenerKept);
    engine.ram[0x100] = 0x5A;
    const uint64_t before = engine.baseCycles;
    // 0x80000100 is RAM byte 0x100 through KSEG0; one byte read through the CPU port adds 4 to
    // baseCycles.
    EXPECT_EQ(engine.cpu.busRead(0x80000100, 1), 0x5Au);
    EXPECT_EQ(engine.baseCycles, before + 4);
}

TEST_F(EngineLifecycleTest, FrameEndWritesDirtyCardsAndFlushReportsFailures) {
    TempDir dir;
    MemoryCard good, bad;
    std::string error;
    ASSERT_TRUE(good.open((dir / "good.mcd").string(), &error)) << error;
    ASSERT_TRUE(bad.open((dir / "bad.mcd").string(), &error)) << error;
    std::filesystem::remove(dir / "bad.mcd");
    // A directory where the file was makes that card's write fail while the good card's write
    // succeeds.
    std::filesystem::create_directory(dir / "bad.mcd");  // a folder where the file should be
    good.dirty = bad.dirty = 1;
    good.image[0] = 'X';
    engine.memoryCards[0] = &bad;
    engine.memoryCards[1] = &good;
    placeSpinLoop(engine);
    testing::internal::CaptureStderr();
    engine.runFrame();
    // Flush fails while the failing card is attached and succeeds once only the good one is left.
    EXPECT_FALSE(engine.flushMemoryCards());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(good.dirty, 0);
    EXPECT_EQ(bad.dirty, 1) << "tried again at the next frame end";
    EXPECT_EQ(readFile(dir / "good.mcd").at(0), 'X');
    engine.memoryCards[0] = nullptr;
    EXPECT_TRUE(engine.flushMemoryCards());
}

// A card that cannot be written is tried again at every frame end, but its
// failure is logged once, again when the reason changes, and the write that
// succeeds at last once more.
TEST_F(EngineLifecycleTest, CardThatCannotBeWrittenIsLoggedOncePerReason) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path path = dir / "card.mcd";
    MemoryCard card;
    std::string error;
    ASSERT_TRUE(card.open(path.string(), &error)) << error;
    card.image[0] = 'X';
    card.dirty = 1;
    engine.memoryCards[0] = &card;
    placeSpinLoop(engine);
    std::string out;
    std::string err;
    // Runs n frames with both streams captured into out and err for the checks.
    const auto frames = [&](int n) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < n; ++i) engine.runFrame();
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    };

    // No write bit at all: read-only, also for a process that may write anything.
    place_files::makeReadOnly(path);
    // 120 frame ends each retry the write, yet the error appears once; writeError keeps the reason
    // and the card stays dirty.
    frames(120);
    EXPECT_EQ(countOf(err, "[ERROR] [MEMCARD] "), 1u) << err;
    EXPECT_TRUE(contains(err, "[MEMCARD] cannot replace " + path.string() + ": read-only\n")) << err;
    EXPECT_EQ(card.writeError, "read-only");
    EXPECT_EQ(card.dirty, 1);
    // The front end's last flush still reports the failure.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.flushMemoryCards());
    testing::internal::GetCapturedStderr();

    // Another reason is logged once more.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(path);
    fs::create_directory(path);
    frames(60);
    EXPECT_EQ(countOf(err, "[ERROR] [MEMCARD] "), 1u) << err;
    EXPECT_TRUE(contains(err, "[MEMCARD] cannot replace " + path.string() + ": not a regular file\n")) << err;

    // Writable again: the next frame end writes it, and says so once.
    fs::remove(path);
    // With the directory gone the next frame end writes the card: one info line, no error, dirty
    // and writeError cleared, and the file equals the image.
    frames(60);
    EXPECT_EQ(err, "");
    EXPECT_EQ(countOf(out, "[MEMCARD] "), 1u) << out;
    EXPECT_TRUE(contains(out, "[INFO ] [MEMCARD] wrote " + path.string() + " after failed writes\n")) << out;
    EXPECT_EQ(card.dirty, 0);
    EXPECT_EQ(card.writeError, "");
    EXPECT_EQ(readFile(path), card.image);
}

TEST_F(EngineLifecycleTest, WidescreenFrameStampAdvancesAtFrameEnd) {
    // Two frame ends bring this stamp to 3, and reset keeps the object.
    engine.widescreen = std::make_unique<WidescreenState>(4, 3);
    placeSpinLoop(engine);
    engine.runFrame();
    engine.runFrame();
    EXPECT_EQ(engine.widescreen->frameStamp, 3);
    engine.reset();
    EXPECT_NE(engine.widescreen, nullptr) << "kept across a reset";
    // Freed by the test, since reset keeps it.
    engine.widescreen.reset();
}

}  // namespace
}  // namespace zevrik::test
