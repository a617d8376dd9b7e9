#pragma once
// One of the three root counters (timers 0-2) in the hardware's register form.

#include <cstdint>

namespace zevrik {

struct RootCounter {
    // Mode register bits.
    static constexpr uint32_t kModeResetAtTarget = 1u << 3;
    static constexpr uint32_t kModeIrqOnTarget = 1u << 4;
    static constexpr uint32_t kModeIrqOnOverflow = 1u << 5;
    static constexpr uint32_t kModeIrqRepeat = 1u << 6;
    static constexpr uint32_t kModeIrqToggle = 1u << 7;
    static constexpr uint32_t kModeClockCounter1 = 1u << 8;  // horizontal blank
    static constexpr uint32_t kModeClockCounter2 = 1u << 9;  // system clock / 8
    static constexpr uint32_t kModeIrqLine = 1u << 10;       // 1 = no request
    static constexpr uint32_t kModeReachedTarget = 1u << 11;
    static constexpr uint32_t kModeReachedOverflow = 1u << 12;
    static constexpr uint32_t kModeWritable = 0x3FF;

    static constexpr uint32_t kHblankCycles = 2146;
    static constexpr uint32_t kSystemDiv8Cycles = 8;

    uint32_t counter = 0;
    uint32_t mode = 0;
    uint32_t target = 0;
    uint32_t prescaleRemainder = 0;
    uint8_t irqFired = 0;
};

}  // namespace zevrik
