// The kernel's guest programs booted in the wired machine: each is loaded
// through the executable boot with the kernel on, runs frame by frame with
// the machine's own VBLANK, root counters and devices, and is judged by its
// result block, the captured log, the GPU command log and the kernel state.
// Also the kernel loop's guard met by booted code.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bios/hle_bios.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// What a finished program left behind.
struct GuestRun {
    const Engine& engine;
    std::string out;                // stdout: INFO, WARN and TTY lines
    std::vector<uint32_t> gpuLog;  // GPU command log: count, words... per packet

    uint32_t word(uint32_t address) const {
        uint32_t v;
        std::memcpy(&v, engine.ram.data() + (address & Engine::kRamMask), 4);
        return v;
    }
    uint32_t result(uint32_t index) const { return word(kResultAddress + 4 * index); }
    const HleBios& bios() const { return *engine.hleBios; }
};

void checkEvents(const GuestRun& r) {
    struct Case {
        uint32_t index, expected;
        const char* what;
    } cases[] = {
        {2, 0xF1000000, "first OpenEvent"},
        {3, 0x1000, "opened events start disabled"},
        {4, 1, "EnableEvent"},
        {5, 0, "DeliverEvent"},
        {6, 1, "TestEvent after delivery"},
        {7, 0, "second TestEvent"},
        {8, 0, "delivery of another spec"},
        {9, 0, "UnDeliverEvent"},
        {10, 0, "TestEvent after UnDeliverEvent"},
        {11, 1, "WaitEvent on a delivered event"},
        {12, 1, "DisableEvent"},
        {13, 0, "a disabled event ignores deliveries"},
        {14, 0, "WaitEvent on a disabled event"},
        {15, 0, "DeliverEvent with callbacks"},
        {16, 2, "both callbacks ran"},
        {17, 0xAB, "callbacks in control-block order"},
        {18, 0, "callbacks get a0 = 0"},
        {19, 0x2000, "a callback event stays enabled"},
        {20, 1, "CloseEvent"},
        {21, 16, "sixteen blocks"},
        {22, 0xFFFFFFFF, "seventeenth open"},
        {23, 0xF1000003, "a closed block is reused"},
        {24, 0, "TestEvent with a bad handle"},
        {25, 0, "CloseEvent with a bad handle"},
    };
    for (const Case& c : cases) EXPECT_EQ(r.result(c.index), c.expected) << c.what;
}

void checkVblank(const GuestRun& r) {
    EXPECT_EQ(r.result(2), 1u);
    EXPECT_EQ(r.result(3), 1u);
    EXPECT_GE(r.result(4), 2u);
    EXPECT_GT(r.result(6), r.result(4)) << "interrupts kept arriving during the loop";
    EXPECT_EQ(r.result(5), r.result(7)) << "an interrupted computation differs from an uninterrupted one";
}

void checkIrqChain(const GuestRun& r) {
    EXPECT_EQ(r.result(2), 0u);
    const uint32_t firstCalls = r.result(3);
    EXPECT_GE(firstCalls, 4u);
    EXPECT_EQ(r.result(4), (firstCalls + 1) / 2) << "second handler only after a non-zero first result";
    EXPECT_EQ(r.result(5), 0x77u) << "the first handler's result reaches the second";
    EXPECT_EQ(r.result(6), firstCalls) << "VBLANK still pending when the priority-0 handler runs";
    EXPECT_EQ(r.result(7), 0u) << "the priority-0 handler runs before the kernel's VBLANK handler";
    EXPECT_EQ(r.result(8), 0u);
    EXPECT_EQ(r.result(9), 0u) << "a dequeued handler is not called";
}

void checkCritical(const GuestRun& r) {
    EXPECT_EQ(r.result(2), 0x401u);
    EXPECT_EQ(r.result(3), 1u);
    EXPECT_EQ(r.result(4), 0u);
    EXPECT_EQ(r.result(5), 0u);
    EXPECT_EQ(r.result(6), 0u);
    EXPECT_EQ(r.result(7), 0x401u);
}

void checkCustomExit(const GuestRun& r) {
    EXPECT_EQ(r.result(2), 0u);
    EXPECT_NE(r.result(3), 0x8000E200u) << "the exit buffer pointer names the program's buffer";
    EXPECT_NE(r.result(3), 0u);
    EXPECT_EQ(r.result(4), 3u);
    EXPECT_EQ(r.result(5), 3u) << "the exit routine runs on the buffer's stack";
    EXPECT_EQ(r.result(6), 0x8000E200u);
}

void checkMemory(const GuestRun& r) {
    // The same operations on the host.
    uint8_t b[32];
    for (int i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(i);
    auto hash = [&] {
        uint32_t sum = 0;
        for (uint8_t v : b) sum = sum * 33u + v;
        return sum;
    };
    std::memmove(b + 4, b, 16);
    const uint32_t afterUp = hash();
    std::memmove(b, b + 2, 8);
    const uint32_t afterDown = hash();

    const uint32_t buffer = r.result(4);
    EXPECT_EQ(r.result(2), buffer + 4) << "memcpy returns the destination";
    EXPECT_EQ(r.result(3), afterUp);
    EXPECT_EQ(r.result(5), afterDown);
    EXPECT_EQ(r.result(6), buffer + 20);
    EXPECT_EQ(r.result(7), 0u);
    EXPECT_EQ(r.word(buffer + 20), 0xABABABABu);
    EXPECT_EQ(r.result(8), b[19] | uint32_t{b[28]} << 8) << "memset stays inside its range";
    EXPECT_EQ(r.result(9), buffer);
    EXPECT_EQ(r.result(10), b[0]) << "memset with count 0 writes nothing";

    const std::string& out = r.out;
    EXPECT_EQ(r.result(11), 0u);
    EXPECT_NE(out.find("[BIOS_TTY] guest puts line\n"), std::string::npos) << out;
    EXPECT_EQ(r.result(12), 6u);
    EXPECT_NE(out.find("[BIOS_TTY] Hello\n\n"), std::string::npos) << out;
    EXPECT_EQ(r.result(13), 0xFFFFFFFFu);
    EXPECT_NE(out.find("[BIOS] write to fd 5 unsupported -> -1"), std::string::npos) << out;
    EXPECT_EQ(r.result(14), 0u);
    // GP0 saw exactly the one word of GPU_cw: one logged packet, nothing half-sent.
    EXPECT_EQ(r.gpuLog, (std::vector<uint32_t>{1, 0xE1000123}));
    EXPECT_EQ(r.engine.gpu.fifoRemaining, 0u);
    EXPECT_EQ(r.engine.gpu.texpage & 0x1FF, 0x123u);
    EXPECT_EQ(r.result(15), 0x674u);
    EXPECT_EQ(r.result(16), 0x874u);
    EXPECT_EQ(r.result(17), 0x8000C400u);
    EXPECT_EQ(r.result(18), 0u);
    EXPECT_EQ(r.result(19), 0u);
    EXPECT_EQ(countOf(out, "unimplemented B(5ch) -> v0=0 (logged once)"), 1u) << out;
    EXPECT_EQ(r.result(20), 1u);
    EXPECT_NE(out.find("[BIOS] InitHeap intercepted: base=0x80100000 size=32768 bytes"), std::string::npos);
}

// Frames of 2500 cycles: a VBLANK every 2500 cycles lands at a different
// point of the program's loop each time, among them between a division and
// the reads of its HI and LO results.
constexpr float kDenseVblank = 2500.0f / static_cast<float>(Engine::kCyclesPerFrame);

struct GuestCase {
    const char* name;
    const char* program;
    float speed;  // frame length factor
    int maxFrames;
    void (*check)(const GuestRun&);
};
void PrintTo(const GuestCase& c, std::ostream* os) { *os << c.name; }

const GuestCase kGuestCases[] = {
    {"events", "bios_events", 1.0f, 5, checkEvents},
    {"vblank", "bios_vblank", 1.0f, 30, checkVblank},
    {"vblank_dense", "bios_vblank", kDenseVblank, 3000, checkVblank},
    {"irq_chain", "bios_irq_chain", 1.0f, 30, checkIrqChain},
    {"critical", "bios_critical", 1.0f, 5, checkCritical},
    {"custom_exit", "bios_custom_exit", 1.0f, 30, checkCustomExit},
    {"memory", "bios_memory", 1.0f, 5, checkMemory},
};

// The Engine with the kernel on; the GPU command log and the speed factor
// that a test may set are put back afterwards.
class EngineBiosGuestBase : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        testing::internal::CaptureStdout();
        engine.init(EngineConfig{});  // with the kernel
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        engine.gpu.commandLog = nullptr;
        engine.speed = 1.0f;
        EngineTest::TearDown();
    }
};

using EngineBiosGuestGuard = EngineBiosGuestBase;
class EngineBiosGuest : public EngineBiosGuestBase, public ::testing::WithParamInterface<GuestCase> {};

TEST_P(EngineBiosGuest, RunsToItsEndUnderTheKernel) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const GuestCase& c = GetParam();
    const std::vector<uint8_t> exe = readFile(guestProgram(c.program));
    GuestRun run{engine, {}, {}};
    engine.speed = c.speed;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool booted = engine.bootExecutable(exe.data(), exe.size());
    engine.gpu.commandLog = &run.gpuLog;
    const bool done = booted && runUntilDone(c.maxFrames);
    run.out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    engine.gpu.commandLog = nullptr;

    ASSERT_TRUE(booted);
    ASSERT_TRUE(done) << c.program << " did not finish; pc=" << std::hex << engine.cpu.pc << "\n" << err;
    EXPECT_EQ(engine.state, EngineState::Running);
    EXPECT_EQ(err.find("[ERROR]"), std::string::npos) << err;
    EXPECT_EQ(engine.hleBios->inIrqChain, 0);
    EXPECT_TRUE(engine.hleBios->pendingCalls.empty());
    c.check(run);
}

INSTANTIATE_TEST_SUITE_P(Programs, EngineBiosGuest, ::testing::ValuesIn(kGuestCases),
                         [](const ::testing::TestParamInfo<GuestCase>& param) {
                             return std::string(param.param.name);
                         });

// With the kernel and a step hook, the frame loop runs stretches of guest code
// inside the CPU and comes back to the kernel at every trap address: the hook
// never sees an address the kernel serves, and each call is followed by one
// step: an instruction, or the entry of an interrupt (which counts none). A
// program that takes interrupts and calls the kernel goes through every turn
// of that loop.
TEST_F(EngineBiosGuestGuard, StepHookSeesOneStepPerCallAndNoServedTrap) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const std::vector<uint8_t> exe = readFile(guestProgram("bios_vblank"));
    testing::internal::CaptureStdout();
    const bool booted = engine.bootExecutable(exe.data(), exe.size());
    uint64_t calls = 0, interruptEntries = 0, trapsSeen = 0, skips = 0;
    uint64_t lastCount = engine.cpu.instructionCount;
    engine.setCpuHook([&](CpuContext& cpu) {
        if (calls > 0 && cpu.instructionCount == lastCount) ++interruptEntries;
        if (calls > 0 && cpu.instructionCount > lastCount + 1) ++skips;
        if (isHleTrapAddress(cpu.pc & Engine::kPhysicalMask)) ++trapsSeen;
        lastCount = cpu.instructionCount;
        ++calls;
        return true;
    });
    const bool done = booted && runUntilDone(30);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    EXPECT_GT(engine.hleBios->callCount, 0u);
    EXPECT_GT(interruptEntries, 0u);
    EXPECT_EQ(skips, 0u);
    EXPECT_EQ(trapsSeen, 0u);
    EXPECT_EQ(calls, engine.cpu.instructionCount + interruptEntries);
}

// Booted code that calls the kernel with a return address the kernel loop
// can never leave: the loop serves 4096 traps, logs one ERROR line and stops
// the Engine; the frame still ends, and a stopped Engine runs no more frames.
TEST_F(EngineBiosGuestGuard, KernelLoopGuardStopsABootedProgram) {
    struct Case {
        const char* what;
        uint32_t vector, function, ra;
    } cases[] = {
        {"memset of nothing returning to 0xA0", 0xA0, 0x2B, 0xA0},
        {"GetC0Table with ra = 0", 0xB0, 0x56, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t code[] = {
            0x24090000 | c.function,     // addiu t1, zero, function
            0x241F0000 | c.ra,           // addiu ra, zero, ra
            0x24060000,                  // addiu a2, zero, 0
            0x08000000 | c.vector >> 2,  // j vector
            0,                           // nop
        };
        std::vector<uint8_t> exe(2048 + sizeof code, 0);
        std::memcpy(exe.data(), "PS-X EXE", 8);
        const uint32_t header[] = {0x80010000, 0, 0x80010000, sizeof code};  // pc, gp, text address, size
        std::memcpy(exe.data() + 0x10, header, sizeof header);
        std::memcpy(exe.data() + 2048, code, sizeof code);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool booted = engine.bootExecutable(exe.data(), exe.size());
        if (booted) engine.runFrame();
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(booted) << err;
        EXPECT_EQ(countOf(err, "[ENGINE] HLE kernel did not return to guest code"), 1u) << err;
        EXPECT_EQ(engine.state, EngineState::Stopped);
        EXPECT_EQ(engine.hleBios->callCount, 4096u);
        EXPECT_EQ(engine.cpu.pc & 0x1FFFFFFF, c.vector) << "the pc stays at the trap";
        EXPECT_EQ(engine.cpu.instructionCount, 5u) << "the guest ran only up to its call";
        EXPECT_EQ(engine.frameCounter, 1u) << "the end of the frame still runs";
        EXPECT_NE(engine.irqStatus & 1, 0u) << "VBLANK raised at the end of the frame";

        engine.runFrame();
        EXPECT_EQ(engine.frameCounter, 1u) << "a stopped Engine runs no frames";
        EXPECT_EQ(engine.hleBios->callCount, 4096u);
    }
}

}  // namespace
}  // namespace zevrik::test
