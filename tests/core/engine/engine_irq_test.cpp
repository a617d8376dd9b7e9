// Interrupt controller and root counters: counting, clocks, one-shot, repeat
// and toggle interrupts, the sticky bits, the event deadline, and guest
// programs that poll and take interrupts.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// Root counter n has its registers at this base plus 0x10 times n: the counter at +0, the mode at
// +4 and the target at +8, so timer 1's mode is read at base + 0x14.
constexpr uint32_t kTimerBase = 0x1F801100;
// A write keeps only the status bits that are set in the written value, so writing the complement
// of one bit acknowledges just that bit and writing 0 clears all.
constexpr uint32_t kIStat = 0x1F801070;
// Only the low 11 bits of a mask write are stored.
constexpr uint32_t kIMask = 0x1F801074;

class EngineIrqTest : public EngineTest {
protected:
    // The target goes in before the mode, so the mode write already sees the new target: right
    // after this call the event deadline is counted from it.
    void setTimer(uint32_t n, uint32_t mode, uint32_t target) {
        engine.busWrite(kTimerBase + 0x10 * n + 8, target, 4);
        engine.busWrite(kTimerBase + 0x10 * n + 4, mode, 4);
    }
    // Advances the machine clock by `cycles` and catches the devices up.
    void advance(uint64_t cycles) {
        // Moving currentCycle alone changes nothing; the counters see the time only once
        // syncDevices catches them up to it.
        engine.currentCycle += cycles;
        engine.syncDevices(engine.currentCycle);
    }
    // Counts timer-n interrupts over `events` target periods, acknowledging each.
    int countIrqs(uint32_t n, int periods, uint32_t period) {
        int seen = 0;
        for (int i = 0; i < periods; ++i) {
            advance(period);
            if (engine.irqStatus & (0x10u << n)) {
                ++seen;
                engine.busWrite(kIStat, ~(0x10u << n), 4);
            }
        }
        return seen;
    }
};

TEST_F(EngineIrqTest, DividedClocksKeepTheirRemainder) {
    // Mode 0x200 runs timer 2 at one tick per 8 cycles: 20 cycles give 2 ticks with 4 cycles kept,
    // and 4 more complete the third tick with nothing left over.
    setTimer(2, 0x200, 0);
    advance(20);
    EXPECT_EQ(engine.timers[2].counter, 2u);
    EXPECT_EQ(engine.timers[2].prescaleRemainder, 4u);
    advance(4);
    EXPECT_EQ(engine.timers[2].counter, 3u);
    EXPECT_EQ(engine.timers[2].prescaleRemainder, 0u);

    setTimer(1, 0x100, 0);
    // A whole frame on timer 1's 0x100 clock comes to 263 ticks, with 82 cycles carried into the
    // next catch-up.
    advance(Engine::kCyclesPerFrame);
    EXPECT_EQ(engine.timers[1].counter, 263u);
    EXPECT_EQ(engine.timers[1].prescaleRemainder, 82u);

    setTimer(0, 0x300, 0);  // counter 0 ignores the clock bits
    advance(100);
    EXPECT_EQ(engine.timers[0].counter, 100u);
}

TEST_F(EngineIrqTest, OneShotRepeatAndToggleInterrupts) {
    const struct {
        uint32_t mode;
        int expected;
        const char* what;
    } rows[] = {
        {0x18, 1, "one-shot on target"},
        {0x58, 6, "repeat on target"},
        {0xD8, 3, "toggle: every second event"},
        {0x08, 0, "no interrupt enabled"},
    };
    // Every mode has 0x08, so the counter resets at target 100 and six 100-cycle periods give six
    // target events: one-shot fires on the first only, repeat on each, toggle on every second.
    for (const auto& row : rows) {
        // Cleared so a bit still pending from the previous row is not counted for this one.
        engine.busWrite(kIStat, 0, 4);
        setTimer(0, row.mode, 100);
        EXPECT_EQ(countIrqs(0, 6, 100), row.expected) << row.what;
    }
}

TEST_F(EngineIrqTest, ToggleModeFlipsTheLineBit) {
    setTimer(0, 0xD8, 100);
    EXPECT_TRUE(engine.timers[0].mode & 0x400) << "line rests at 1 after a mode write";
    advance(100);
    EXPECT_FALSE(engine.timers[0].mode & 0x400);
    advance(100);
    EXPECT_TRUE(engine.timers[0].mode & 0x400);
}

TEST_F(EngineIrqTest, OverflowInterruptAndWrap) {
    // The counter is put at 0xFFF0 below, already above the 0x8000 target, so only the 0xFFFF
    // event can happen.
    setTimer(0, 0x20, 0x8000);  // interrupt on 0xFFFF, repeat off
    engine.busWrite(kTimerBase, 0xFFF0, 4);
    advance(0xF);
    EXPECT_EQ(engine.timers[0].counter, 0xFFFFu);
    EXPECT_TRUE(engine.irqStatus & 0x10);
    advance(1);
    EXPECT_EQ(engine.timers[0].counter, 0u) << "wraps on the tick after 0xFFFF";
    // Mode bit 0x1000 records that 0xFFFF was reached and 0x800 that the target was; only the
    // first is set here.
    EXPECT_EQ(engine.busRead(kTimerBase + 4, 4) & 0x1800, 0x1000u);
}

TEST_F(EngineIrqTest, ModeReadClearsTheReachedBits) {
    setTimer(1, 0x08, 50);
    // The counter returns to 0 when it hits target 50, so 60 cycles leave it at 10.
    advance(60);
    EXPECT_EQ(engine.timers[1].counter, 10u) << "reset at target";
    // 0x0C08 is the written 0x08 plus target-reached 0x800 and the resting line bit 0x400; the
    // first read clears 0x800, so the second gives 0x0408.
    EXPECT_EQ(engine.busRead(kTimerBase + 0x14, 4), 0x0C08u);
    EXPECT_EQ(engine.busRead(kTimerBase + 0x14, 4), 0x0408u);
}

TEST_F(EngineIrqTest, TargetAtFfffReportsBothEventsOnOneTick) {
    setTimer(0, 0x38, 0xFFFF);  // reset at target, interrupt on target and 0xFFFF
    // 0xFFFF cycles bring the counter to a value that is both the target and the overflow point,
    // so one tick sets both reached bits and resets the counter to 0.
    advance(0xFFFF);
    EXPECT_EQ(engine.timers[0].counter, 0u);
    EXPECT_EQ(engine.timers[0].mode & 0x1800, 0x1800u);
    EXPECT_TRUE(engine.irqStatus & 0x10);
}

// A counter running on its own (no interrupt, or a one-shot that fired) is
// advanced in closed form; the result must equal the one of small steps.
TEST_F(EngineIrqTest, LargeCatchUpEqualsManySmallOnes) {
    const struct {
        uint32_t mode, target, counter;
    } rows[] = {
        {0x08, 1, 0},      {0x08, 2, 1},      {0x08, 0, 5},     {0x08, 0xFFFF, 3}, {0x08, 100, 4000},
        {0x00, 7, 0xFFF0}, {0x18, 3, 0},      {0x28, 0, 0},     {0x208, 5, 0},     {0x00, 0, 0},
    };
    for (const auto& row : rows) {
        for (uint32_t total : {1u, 99u, 65535u, 65536u, 300001u}) {
            // The line bit 0x400 is preset as a mode write leaves it; the whole span goes through
            // one tickTimers call and is saved before the same start is stepped in pieces.
            RootCounter big{row.counter, row.mode | 0x400, row.target, 0, 0};
            engine.timers[2] = big;
            engine.tickTimers(total);
            big = engine.timers[2];
            engine.timers[2] = {row.counter, row.mode | 0x400, row.target, 0, 0};
            for (uint32_t done = 0; done < total;) {
                // done goes 0, 1, 3, 7, 8, 10, 14, so the steps are 1, 2, 4, 1, 2, 4 until the
                // last is cut to what remains, crossing targets and wraps at many offsets within a
                // step.
                const uint32_t step = std::min<uint32_t>(total - done, 1 + done % 7);
                engine.tickTimers(step);
                done += step;
            }
            const RootCounter& small = engine.timers[2];
            EXPECT_EQ(big.counter, small.counter) << std::hex << row.mode << " " << row.target << " " << total;
            EXPECT_EQ(big.mode, small.mode) << std::hex << row.mode << " " << row.target << " " << total;
            EXPECT_EQ(big.prescaleRemainder, small.prescaleRemainder);
            EXPECT_EQ(big.irqFired, small.irqFired);
        }
    }
}

TEST_F(EngineIrqTest, DeadlineFollowsTheEarliestEvent) {
    // With no counter set to interrupt, the deadline sits at the longest distance the scheduler
    // allows.
    engine.syncDevices(0);
    EXPECT_EQ(engine.nextDeadline, Engine::kMaxEventDistance) << "nothing pending";
    setTimer(0, 0x08, 3);  // tiny target, no interrupt: not an event
    EXPECT_EQ(engine.nextDeadline, Engine::kMaxEventDistance);
    // 0x210 is the divide-by-8 clock plus interrupt on target, so target 10 lies 10 × 8 = 80
    // cycles away.
    setTimer(2, 0x210, 10);  // interrupt on target at 8 cycles per tick
    EXPECT_EQ(engine.nextDeadline, 80u);
    advance(5);
    // After 5 cycles the counter still holds 0 ticks with a remainder of 5, so the event stays at
    // absolute cycle 80.
    EXPECT_EQ(engine.nextDeadline, 80u) << "remainder counted";
    engine.eagerDevices = true;
    engine.scheduleNextEvent();
    // With eagerDevices the deadline becomes the next cycle: 5 + 1 = 6.
    EXPECT_EQ(engine.nextDeadline, 6u);
}

TEST_F(EngineIrqTest, StatusAcknowledgeAndMaskDriveTheCpuLine) {
    engine.busWrite(kIMask, 0xFFFFFFFF, 4);
    EXPECT_EQ(engine.irqMask, 0x7FFu);
    engine.raiseIrq(2);
    engine.raiseIrq(4);
    // The CPU line follows status AND mask being non-zero: it falls when the only pending bit 0x10
    // is masked out or status is cleared, and rises when 0x10 is unmasked again.
    EXPECT_TRUE(engine.cpu.cause & CpuContext::kCauseInterruptLine);
    engine.busWrite(kIStat, 0xFFFFFFFB, 4);
    EXPECT_EQ(engine.irqStatus, 0x10u) << "only the CD-ROM bit acknowledged";
    EXPECT_TRUE(engine.cpu.cause & CpuContext::kCauseInterruptLine);
    engine.busWrite(kIMask, 0x4, 4);
    EXPECT_FALSE(engine.cpu.cause & CpuContext::kCauseInterruptLine) << "masked";
    engine.busWrite(kIMask, 0x10, 4);
    EXPECT_TRUE(engine.cpu.cause & CpuContext::kCauseInterruptLine);
    engine.busWrite(kIStat, 0, 4);
    EXPECT_FALSE(engine.cpu.cause & CpuContext::kCauseInterruptLine);
}

TEST_F(EngineIrqTest, GuestProgramPollsTimerInterrupts) {
    loadProgram("engine_timers");
    // The guest writes its findings into result words; the mode values use the bits above, 0x410
    // being the line bit 0x400 with interrupt on target 0x10.
    ASSERT_TRUE(runUntilDone(5));
    EXPECT_EQ(result(2), 1u) << "one-shot";
    EXPECT_EQ(result(3), 0x0C00u) << "target reached, line at rest";
    EXPECT_EQ(result(4), 0u) << "reached bits cleared by the read";
    EXPECT_GE(result(5), 2u) << "repeat";
    EXPECT_EQ(result(6), 1u) << "wrapped";
    EXPECT_EQ(result(7), 0x1000u) << "0xFFFF reached, target not";
    EXPECT_EQ(result(8), 1u) << "counter write";
    EXPECT_EQ(result(9), 0x410u) << "mode unchanged by the counter write";
    EXPECT_EQ(result(10), 0u);
}

TEST_F(EngineIrqTest, GuestHandlerTakesOneVblankPerFrame) {
    loadProgram("engine_vblank_irq");
    ASSERT_TRUE(runUntilDone(10));
    EXPECT_EQ(result(1), 5u);
    EXPECT_EQ(result(3), 1u) << "only VBLANK pending";
    EXPECT_EQ(engine.frameCounter, 6u) << "the fifth VBLANK is taken in the sixth frame";
}

}  // namespace
}  // namespace zevrik::test
