#pragma once
// Paces the main loop to host time: each step waits until its deadline, then
// moves the deadline on by the step's length. A loop that has fallen more than
// six frame periods behind starts again from the present instead of racing.

#include <cstdint>
#include <functional>

namespace zevrik {

inline constexpr uint64_t kFramePeriodNs = 16666666;
inline constexpr uint64_t kResyncLagNs = 99999996;

// The paced step after each present of a frame of `period` ns at `presentRate`
// pictures per second: the frame's presents share its period (rates up to 60
// present at most once a frame and step a whole period).
inline uint64_t presentStepNs(uint64_t period, int32_t presentRate) {
    return period * 60 / static_cast<uint64_t>(presentRate > 60 ? presentRate : 60);
}

class Pacer {
public:
    using Clock = std::function<uint64_t()>;         // nanoseconds
    using Delay = std::function<void(uint64_t ns)>;  // precise sleep

    Pacer(Clock clock, Delay delay, bool unthrottled)
        : clock_(std::move(clock)), delay_(std::move(delay)), unthrottled_(unthrottled) {}

    // The deadline becomes now (start-up, leaving a pause, loading a state).
    void restart() { deadline_ = clock_(); }

    // One paced step of `length` ns; nothing at all when unthrottled.
    void step(uint64_t length);

    uint64_t deadline() const { return deadline_; }
    uint64_t now() const { return clock_(); }

private:
    Clock clock_;
    Delay delay_;
    bool unthrottled_;
    uint64_t deadline_ = 0;
};

}  // namespace zevrik
