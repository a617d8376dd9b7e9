// The interrupt controller (I_STAT, I_MASK) and the three root counters, and
// the distance to the next device event from which catch-ups are scheduled.
#include <algorithm>

#include "core/engine/engine.h"

namespace zevrik {

namespace {

constexpr uint32_t kCounterMax = 0xFFFF;
constexpr uint32_t kCounterPeriod = 0x10000;

// CPU cycles per tick of counter n in its current mode.
uint32_t clockDivider(uint32_t n, uint32_t mode) {
    if (n == 1 && (mode & RootCounter::kModeClockCounter1)) return RootCounter::kHblankCycles;
    if (n == 2 && (mode & RootCounter::kModeClockCounter2)) return RootCounter::kSystemDiv8Cycles;
    return 1;
}

// Ticks until the next event of a counter: reaching 0xFFFF or the target,
// each distance taken modulo 0x10000 with 0 meaning a whole turn.
uint32_t ticksToEvent(const RootCounter& t) {
    uint32_t toOverflow = (kCounterMax - t.counter) & kCounterMax;
    uint32_t toTarget = (t.target - t.counter) & kCounterMax;
    if (toOverflow == 0) toOverflow = kCounterPeriod;
    if (toTarget == 0) toTarget = kCounterPeriod;
    return std::min(toOverflow, toTarget);
}

// Whether no event of the counter can change its interrupt line any more:
// no interrupt is enabled, or a one-shot interrupt has already fired.
bool cannotRequest(const RootCounter& t) {
    if (!(t.mode & (RootCounter::kModeIrqOnTarget | RootCounter::kModeIrqOnOverflow))) return true;
    return !(t.mode & RootCounter::kModeIrqRepeat) && t.irqFired;
}

// For a counter whose events only set the sticky bits 11 and 12: when it runs
// in a cycle that repeats, whole turns of that cycle are skipped at once.
// Returns the ticks left; the counter value is unchanged by whole turns.
uint32_t skipWholeTurns(RootCounter& t, uint32_t ticks) {
    const bool resetAtTarget = t.mode & RootCounter::kModeResetAtTarget;
    uint32_t period = kCounterPeriod;
    uint32_t events = RootCounter::kModeReachedTarget | RootCounter::kModeReachedOverflow;
    if (resetAtTarget && t.target != 0) {
        if (t.counter >= t.target) return ticks;  // not in the cycle 0 .. target-1 yet
        period = t.target;
        if (t.target != kCounterMax) events = RootCounter::kModeReachedTarget;
    }
    if (ticks < period) return ticks;
    t.mode |= events;
    return ticks % period;
}

}  // namespace

void Engine::raiseIrq(uint32_t n) {
    irqStatus |= 1u << n;
    updateIrqLine();
}

void Engine::updateIrqLine() {
    cpu.setInterruptLine((irqStatus & irqMask) != 0);
    if (inRecompBlock) {
        // A running block sees the line at its next service point, at once.
        recompContext.cause = (recompContext.cause & ~CpuContext::kCauseInterruptLine) |
                              (cpu.cause & CpuContext::kCauseInterruptLine);
        recompContext.deadline = 0;
    }
}

void Engine::tickTimers(uint32_t cycles) {
    for (uint32_t n = 0; n < 3; ++n) {
        RootCounter& t = timers[n];
        const uint32_t d = clockDivider(n, t.mode);
        uint32_t ticks = cycles;
        if (d > 1) {
            const uint64_t total = uint64_t{t.prescaleRemainder} + cycles;
            if (total < d) {  // short catch-ups: no tick, no division
                t.prescaleRemainder = static_cast<uint32_t>(total);
                continue;
            }
            ticks = static_cast<uint32_t>(total / d);
            t.prescaleRemainder = static_cast<uint32_t>(total % d);
        }
        // Most catch-ups end before the counter's next event: then only the
        // count moves (skipWholeTurns would find no whole turn either, since
        // a turn is never shorter than the distance to the next event).
        if (ticks < ticksToEvent(t)) {
            t.counter = (t.counter + ticks) & kCounterMax;
            continue;
        }
        runTimerEvents(n, ticks);
    }
}

// The rest of a catch-up that reaches an event of counter n, kept out of
// tickTimers so that the common catch-up stays a short leaf.
void Engine::runTimerEvents(uint32_t n, uint32_t ticks) {
    RootCounter& t = timers[n];
    while (ticks > 0) {
        if (cannotRequest(t)) {
            ticks = skipWholeTurns(t, ticks);
            if (ticks == 0) break;
        }
        const uint32_t step = ticksToEvent(t);
        if (ticks < step) {
            t.counter = (t.counter + ticks) & kCounterMax;
            break;
        }
        ticks -= step;
        t.counter = (t.counter + step) & kCounterMax;
        bool request = false;
        if (t.counter == kCounterMax) {
            t.mode |= RootCounter::kModeReachedOverflow;
            request = t.mode & RootCounter::kModeIrqOnOverflow;
        }
        if (t.counter == t.target) {
            t.mode |= RootCounter::kModeReachedTarget;
            request = request || (t.mode & RootCounter::kModeIrqOnTarget);
            if (t.mode & RootCounter::kModeResetAtTarget) t.counter = 0;
        }
        if (!request) continue;
        if (!(t.mode & RootCounter::kModeIrqRepeat) && t.irqFired) continue;
        t.irqFired = 1;
        const bool toggle = t.mode & RootCounter::kModeIrqToggle;
        if (toggle)
            t.mode ^= RootCounter::kModeIrqLine;
        else
            t.mode &= ~RootCounter::kModeIrqLine;
        if (!(t.mode & RootCounter::kModeIrqLine)) raiseIrq(kIrqTimer0 + n);
        if (!toggle) t.mode |= RootCounter::kModeIrqLine;
    }
}

uint64_t Engine::cyclesToNextEvent() const {
    uint64_t best = ~uint64_t{0};
    for (uint32_t n = 0; n < 3; ++n) {
        const RootCounter& t = timers[n];
        if (!(t.mode & (RootCounter::kModeIrqOnTarget | RootCounter::kModeIrqOnOverflow))) continue;
        const uint64_t cycles = uint64_t{ticksToEvent(t)} * clockDivider(n, t.mode) - t.prescaleRemainder;
        best = std::min(best, cycles);
    }
    if (sio0AckCountdown != 0) best = std::min<uint64_t>(best, sio0AckCountdown);
    if (cdrom) best = std::min(best, cdrom->cyclesToNextEvent());
    if (dma) best = std::min(best, dma->cyclesToNextEvent());
    return best == 0 ? 1 : best;
}

uint32_t Engine::readTimer(uint32_t physical) {
    RootCounter& t = timers[(physical >> 4) & 3];
    switch (physical & 0xC) {
    case 0x0: return t.counter;
    case 0x4: {
        const uint32_t mode = t.mode;
        t.mode &= ~(RootCounter::kModeReachedTarget | RootCounter::kModeReachedOverflow);
        return mode;
    }
    case 0x8: return t.target;
    default: return 0;
    }
}

void Engine::writeTimer(uint32_t physical, uint32_t value) {
    RootCounter& t = timers[(physical >> 4) & 3];
    switch (physical & 0xC) {
    case 0x0: t.counter = value & kCounterMax; break;
    case 0x4:
        t.counter = 0;
        t.mode = (value & RootCounter::kModeWritable) | RootCounter::kModeIrqLine;
        t.prescaleRemainder = 0;
        t.irqFired = 0;
        break;
    case 0x8: t.target = value & kCounterMax; break;
    default: break;
    }
}

}  // namespace zevrik
