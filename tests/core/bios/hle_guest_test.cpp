// Guest programs built with the project's toolchain call the kernel through
// the A/B/C vectors and system calls and take interrupts through its chain;
// results come from their RAM result blocks and the captured log.
#include <gtest/gtest.h>

#include <cstring>

#include "hle_machine.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// Instruction budget given to runUntilDone; a program that needs more counts as not finished.
constexpr uint64_t kLimit = 5'000'000;

// Runs a guest program to its end; `irqPeriod` instructions between VBLANKs (0: none).
void runProgram(test::HleMachine& m, const char* name, uint64_t irqPeriod = 0) {
    ASSERT_TRUE(m.loadExe(test::guestProgram(name))) << name;
    m.irqPeriod = irqPeriod;
    // Each periodic interrupt raises I_STAT bit 0.
    m.irqBits = 1;
    ASSERT_TRUE(m.runUntilDone(kLimit)) << name << " did not finish; pc=" << std::hex << m.cpu.pc;
    EXPECT_FALSE(m.stopped);
}

// Overlapping occurrences count too, because each search resumes one past the previous match.
size_t countOf(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(HleGuest, EventFunctions) {
    test::HleMachine m;
    runProgram(m, "bios_events");
    // These are the result slots written by bios_events. For example, handles count up from
    // 0xF1000000, 16 blocks can be open before a seventeenth open returns -1, and the reused
    // handle is 0xF1000003.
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
    for (const Case& c : cases) EXPECT_EQ(m.result(c.index), c.expected) << c.what;
    EXPECT_TRUE(m.bios.pendingCalls.empty());
}

TEST(HleGuest, VblankReachesEventsThroughTheChainAndReturnsIntact) {
    test::HleMachine m;
    // 3000 instructions pass between VBLANKs.
    runProgram(m, "bios_vblank", 3000);
    EXPECT_EQ(m.result(2), 1u);
    EXPECT_EQ(m.result(3), 1u);
    EXPECT_GE(m.result(4), 2u);
    EXPECT_GT(m.result(6), m.result(4)) << "interrupts kept arriving during the loop";
    EXPECT_EQ(m.result(5), m.result(7)) << "an interrupted computation differs from an uninterrupted one";
    EXPECT_EQ(m.bios.inIrqChain, 0);
    EXPECT_TRUE(m.bios.pendingCalls.empty());
}

TEST(HleGuest, ProgramsOwnPriorityZeroHandler) {
    test::HleMachine m;
    runProgram(m, "bios_irq_chain", 3000);
    EXPECT_EQ(m.result(2), 0u);
    const uint32_t firstCalls = m.result(3);
    EXPECT_GE(firstCalls, 4u);
    // The first handler returns non-zero on every other call, so the second runs (firstCalls + 1)
    // / 2 times: 5 first calls give 3.
    EXPECT_EQ(m.result(4), (firstCalls + 1) / 2) << "second handler only after a non-zero first result";
    EXPECT_EQ(m.result(5), 0x77u) << "the first handler's result reaches the second";
    EXPECT_EQ(m.result(6), firstCalls) << "VBLANK still pending when the priority-0 handler runs";
    EXPECT_EQ(m.result(7), 0u) << "the priority-0 handler runs before the kernel's VBLANK handler";
    EXPECT_EQ(m.result(8), 0u);
    EXPECT_EQ(m.result(9), 0u) << "a dequeued handler is not called";
}

TEST(HleGuest, CriticalSectionSystemCalls) {
    test::HleMachine m;
    runProgram(m, "bios_critical");
    // 0x401 is SR bits 0 and 10 together, the same pair the exception cases check.
    EXPECT_EQ(m.result(2), 0x401u);
    EXPECT_EQ(m.result(3), 1u);
    EXPECT_EQ(m.result(4), 0u);
    EXPECT_EQ(m.result(5), 0u);
    EXPECT_EQ(m.result(6), 0u);
    EXPECT_EQ(m.result(7), 0x401u);
}

TEST(HleGuest, CustomExitFromException) {
    test::HleMachine m;
    runProgram(m, "bios_custom_exit", 3000);
    EXPECT_EQ(m.result(2), 0u);
    EXPECT_NE(m.result(3), 0x8000E200u) << "the exit buffer pointer names the program's buffer";
    EXPECT_NE(m.result(3), 0u);
    EXPECT_EQ(m.result(4), 3u);
    EXPECT_EQ(m.result(5), 3u) << "the exit routine runs on the buffer's stack";
    EXPECT_EQ(m.result(6), 0x8000E200u);
    EXPECT_EQ(m.bios.inIrqChain, 0);
}

TEST(HleGuest, MemoryTtyAndUnimplementedFunctions) {
    test::HleMachine m;
    testing::internal::CaptureStdout();
    runProgram(m, "bios_memory");
    const std::string out = testing::internal::GetCapturedStdout();

    // The same operations on the host.
    uint8_t b[32];
    // The host repeats the guest's two overlapping moves on the bytes 0..31 and hashes the result
    // as sum*33 + byte, to compare with results 3 and 5.
    for (int i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(i);
    auto hash = [&] {
        uint32_t sum = 0;
        for (uint8_t v : b) sum = sum * 33u + v;
        return sum;
    };
    // The first move goes up and the second goes down, and both overlap, so both copy directions
    // are exercised.
    std::memmove(b + 4, b, 16);
    const uint32_t afterUp = hash();
    std::memmove(b, b + 2, 8);
    const uint32_t afterDown = hash();

    const uint32_t buffer = m.result(4);
    EXPECT_EQ(m.result(2), buffer + 4) << "memcpy returns the destination";
    EXPECT_EQ(m.result(3), afterUp);
    EXPECT_EQ(m.result(5), afterDown);
    EXPECT_EQ(m.result(6), buffer + 20);
    EXPECT_EQ(m.result(7), 0u);
    EXPECT_EQ(m.word(buffer + 20), 0xABABABABu);
    // Bytes 19 and 28 must keep their host values, so the fill starting at buffer + 20 covered
    // bytes 20..27 only.
    EXPECT_EQ(m.result(8), b[19] | uint32_t{b[28]} << 8) << "memset stays inside its range";
    EXPECT_EQ(m.result(9), buffer);
    EXPECT_EQ(m.result(10), b[0]) << "memset with count 0 writes nothing";

    EXPECT_EQ(m.result(11), 0u);
    EXPECT_NE(out.find("[BIOS_TTY] guest puts line\n"), std::string::npos) << out;
    EXPECT_EQ(m.result(12), 6u);
    EXPECT_NE(out.find("[BIOS_TTY] Hello\n\n"), std::string::npos) << out;
    EXPECT_EQ(m.result(13), 0xFFFFFFFFu);
    EXPECT_NE(out.find("[BIOS] write to fd 5 unsupported -> -1"), std::string::npos) << out;
    EXPECT_EQ(m.result(14), 0u);
    // Exactly one word reached gp0.
    EXPECT_EQ(m.gp0, std::vector<uint32_t>{0xE1000123});
    EXPECT_EQ(m.result(15), 0x674u);
    EXPECT_EQ(m.result(16), 0x874u);
    EXPECT_EQ(m.result(17), 0x8000C400u);
    EXPECT_EQ(m.result(18), 0u);
    EXPECT_EQ(m.result(19), 0u);
    // countOf requires the message to be printed exactly once.
    EXPECT_EQ(countOf(out, "unimplemented B(5ch) -> v0=0 (logged once)"), 1u) << out;
    EXPECT_EQ(m.result(20), 1u);
    EXPECT_NE(out.find("[BIOS] InitHeap intercepted: base=0x80100000 size=32768 bytes"), std::string::npos);
}

}  // namespace
}  // namespace zevrik
