// The frame loop's kernel loop: traps served by the high-level kernel, its
// guard against a kernel that never returns, and the trace records the
// Engine writes itself (interrupt source, frame, end of run).
#include <gtest/gtest.h>

#include "core/bios/hle_bios.h"
#include "core/trace/trace_sink.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// Keeps only the irq, vsync, ckpt and end records, as strings in arrival order; the other
// callbacks do nothing, so a test can compare a short list.
struct RecordingSink : trace::ITraceSink {
    std::vector<std::string> records;
    void call(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void loadFile(uint32_t, uint32_t, uint32_t) override {}
    void cdRead(uint32_t, uint32_t, uint32_t) override {}
    void vsync(uint32_t frame, const std::string&, uint32_t) override {
        records.push_back("vsync " + std::to_string(frame));
    }
    void ckpt(const std::string& tag, uint32_t, const std::string&, const std::string&, const std::string&,
              const std::string&) override {
        records.push_back("ckpt " + tag);
    }
    void irq(const std::string& source, uint32_t pc) override {
        records.push_back("irq " + source + " " + std::to_string(pc));
    }
    void mmio(uint32_t, uint32_t, bool, uint32_t) override {}
    void end(const std::string& reason, uint32_t frames) override {
        records.push_back("end " + reason + " " + std::to_string(frames));
    }
};

class EngineKernelTest : public EngineTest {
protected:
    // The default config brings up the high-level kernel; its RAM part is installed here and the
    // init log is swallowed.
    void SetUp() override {
        EngineTest::SetUp();
        testing::internal::CaptureStdout();
        engine.init(EngineConfig{});  // with the kernel
        engine.hleBios->installKernelRam(engine.ram.data(), engine.ram.size());
        testing::internal::GetCapturedStdout();
    }
    // A sink lives on a test's stack, so both pointers to it are cleared before the engine
    // outlives it.
    void TearDown() override {
        engine.traceSink = nullptr;
        engine.hleBios->traceSink = nullptr;
        EngineTest::TearDown();
    }
};

TEST_F(EngineKernelTest, KernelCallReturnsToGuestCode) {
    // memset(0x80002000, 0xAB, 16) through A(2Bh), returning to a spin loop.
    const uint32_t spin[] = {0x1000FFFF, 0};
    std::memcpy(engine.ram.data() + 0x10000, spin, sizeof spin);
    // The call enters at 0xA0 with the function number in register 9 and arguments in registers 4
    // to 6; register 31 returns to the spin loop at RAM offset 0x10000, the physical side of
    // 0x80010000.
    engine.cpu.pc = 0xA0;
    engine.cpu.nextPc = 0xA4;
    engine.cpu.regs[9] = 0x2B;
    engine.cpu.regs[4] = 0x80002000;
    engine.cpu.regs[5] = 0xAB;
    engine.cpu.regs[6] = 16;
    engine.cpu.regs[31] = 0x80010000;
    engine.state = EngineState::Running;
    engine.runFrame();
    EXPECT_EQ(engine.state, EngineState::Running);
    EXPECT_EQ(engine.ram[0x2000], 0xAB);
    EXPECT_EQ(engine.ram[0x200F], 0xAB);
    // 16 bytes from 0x2000 end at 0x200F, so the byte at 0x2010 must stay 0.
    EXPECT_EQ(engine.ram[0x2010], 0);
    // Masked to the physical address so the loop counts in any segment.
    EXPECT_EQ(engine.cpu.pc & 0x1FFFFFFF, 0x10000u);
}

TEST_F(EngineKernelTest, KernelThatNeverReturnsStopsTheEngine) {
    engine.cpu.pc = 0xA0;
    engine.cpu.nextPc = 0xA4;
    engine.cpu.regs[9] = 0x2B;  // memset of nothing, returning to 0xA0 again
    engine.cpu.regs[6] = 0;
    // Returning to 0xA0 enters the kernel again, so it never gets back to guest code.
    engine.cpu.regs[31] = 0xA0;
    engine.state = EngineState::Running;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    engine.runFrame();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ENGINE] HLE kernel did not return to guest code"), std::string::npos) << err;
    EXPECT_EQ(engine.state, EngineState::Stopped);
    EXPECT_EQ(engine.frameCounter, 1u) << "the end of the frame still runs";
    // No guest instruction ran before the guard stopped the machine.
    EXPECT_EQ(engine.cpu.instructionCount, 0u);
}

TEST_F(EngineKernelTest, TraceNamesTheFirstPendingSourceAndEndsOnce) {
    RecordingSink sink;
    engine.traceSink = &sink;
    // VBLANK (bit 0) and timer 0 (bit 4) both pend; the irq record names VBLANK, the lowest
    // pending bit, with the epc as its pc.
    engine.irqStatus = engine.irqMask = 0x11;  // VBLANK and timer 0
    engine.cpu.pc = 0x80000080;
    engine.cpu.nextPc = 0x80000084;
    engine.cpu.cause = 0;
    engine.cpu.epc = 0x80010000;
    engine.state = EngineState::Running;
    // Refusing the first step leaves only the Engine's own records: one irq, then the frame-end
    // vsync and checkpoint.
    engine.setCpuHook([](CpuContext&) { return false; });
    engine.runFrame();
    ASSERT_GE(sink.records.size(), 2u);
    EXPECT_EQ(sink.records.front(), "irq vblank " + std::to_string(0x80010000u));
    ASSERT_EQ(sink.records.size(), 3u);
    EXPECT_EQ(sink.records[1], "vsync 1");
    EXPECT_EQ(sink.records[2], "ckpt vsync_1");
    testing::internal::CaptureStdout();
    engine.shutdown();
    // The second shutdown adds no end record, and the sink is detached after the first.
    engine.shutdown();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sink.records.back(), "end quit 1");
    EXPECT_EQ(std::count(sink.records.begin(), sink.records.end(), "end quit 1"), 1);
    EXPECT_EQ(engine.traceSink, nullptr);
}

}  // namespace
}  // namespace zevrik::test
