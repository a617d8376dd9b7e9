#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/pacer.h"
#include "player/picture.h"

namespace zevrik {
namespace {

// A host clock the test moves by hand; sleeping advances it exactly.
struct FakeHost {
    uint64_t now = 1'000'000'000;
    uint64_t slept = 0;
    int sleeps = 0;
    Pacer pacer(bool unthrottled = false) {
        return Pacer([this] { return now; },
                     [this](uint64_t ns) {
                         now += ns;
                         slept += ns;
                         ++sleeps;
                     },
                     unthrottled);
    }
};

TEST(Pacer, KeepsSixtyFramesPerSecond) {
    FakeHost host;
    Pacer p = host.pacer();
    p.restart();
    const uint64_t start = host.now;
    for (int i = 0; i < 60; ++i) {
        host.now += 1'000'000;  // each frame takes 1 ms of work
        p.step(kFramePeriodNs);
    }
    // The 60th step waits for the deadline of frame 59; the loop is one period
    // ahead of the clock.
    EXPECT_EQ(host.now, start + 59 * kFramePeriodNs);
    EXPECT_EQ(p.deadline(), start + 60 * kFramePeriodNs);
    EXPECT_EQ(host.sleeps, 59);
}

TEST(Pacer, ShortStallIsCaughtUpLongStallResyncs) {
    FakeHost host;
    Pacer p = host.pacer();
    p.restart();
    p.step(kFramePeriodNs);  // first step: on time, no wait
    const uint64_t deadline = p.deadline();

    // 50 ms stall: three steps run back to back, then waits resume.
    host.now = deadline + 50'000'000;
    host.sleeps = 0;
    int immediate = 0;
    for (int i = 0; i < 6; ++i) {
        const int before = host.sleeps;
        p.step(kFramePeriodNs);
        if (host.sleeps == before) ++immediate;
    }
    EXPECT_EQ(immediate, 4);  // lag 50, 33.3, 16.7 and 0.0 ms behind: no wait
    EXPECT_EQ(p.deadline(), deadline + 6 * kFramePeriodNs);

    // 200 ms stall: the deadline restarts from now, no burst follows.
    host.now = p.deadline() + 200'000'000;
    const uint64_t stallEnd = host.now;
    host.sleeps = 0;
    p.step(kFramePeriodNs);
    EXPECT_EQ(p.deadline(), stallEnd + kFramePeriodNs);
    p.step(kFramePeriodNs);
    EXPECT_EQ(host.sleeps, 1);
    EXPECT_EQ(host.now, stallEnd + kFramePeriodNs);

    // The threshold itself: exactly six periods' worth of lag is still caught up.
    host.now = p.deadline() + kResyncLagNs;
    const uint64_t kept = p.deadline();
    p.step(kFramePeriodNs);
    EXPECT_EQ(p.deadline(), kept + kFramePeriodNs);
}

TEST(Pacer, FastForwardAndUnthrottled) {
    FakeHost host;
    Pacer p = host.pacer();
    p.restart();
    const uint64_t start = host.now;
    const uint64_t factor = 4;
    for (int i = 0; i < 8; ++i) p.step(kFramePeriodNs / factor);
    EXPECT_EQ(host.now, start + 7 * (kFramePeriodNs / factor));

    FakeHost free;
    Pacer u = free.pacer(true);
    u.restart();
    const uint64_t d = u.deadline();
    for (int i = 0; i < 100; ++i) u.step(kFramePeriodNs);
    EXPECT_EQ(free.sleeps, 0);
    EXPECT_EQ(u.deadline(), d);  // never moves
}

// The present schedule above 60 pictures per second, paced as the main loop
// paces it: each frame's presents at their phases, one paced step of the
// present period after each. Pictures must come evenly in host time and in
// game time (frame + phase, which the interpolator turns into its fraction).
TEST(Pacer, PresentScheduleAboveSixty) {
    for (const int32_t rate : {120, 144, 240}) {
        FakeHost host;
        Pacer p = host.pacer();
        p.restart();
        const uint64_t step = presentStepNs(kFramePeriodNs, rate);
        std::vector<uint64_t> shown;
        std::vector<double> gameTime;
        for (uint64_t frame = 0; frame < 120; ++frame) {
            host.now += 1'000'000;  // the emulated frame's work
            const std::vector<double> phases = presentSchedule(rate, frame);
            EXPECT_GE(phases.size(), static_cast<size_t>(rate / 60)) << rate << " frame " << frame;
            EXPECT_LE(phases.size(), static_cast<size_t>((rate + 59) / 60)) << rate << " frame " << frame;
            for (const double phase : phases) {
                p.step(step);
                shown.push_back(host.now);
                gameTime.push_back(static_cast<double>(frame) + phase);
            }
        }
        // Two seconds of frames hold two seconds of pictures.
        ASSERT_EQ(shown.size(), static_cast<size_t>(2 * rate)) << rate;
        // After the first, every picture follows the one before by one step,
        // across frame boundaries too; a second of them lasts a second.
        for (size_t i = 2; i < shown.size(); ++i) ASSERT_EQ(shown[i] - shown[i - 1], step) << rate << " #" << i;
        EXPECT_NEAR(static_cast<double>(uint64_t(rate) * step), 1e9, 1e3) << rate;
        for (size_t i = 1; i < gameTime.size(); ++i) {
            ASSERT_NEAR(gameTime[i] - gameTime[i - 1], 60.0 / rate, 1e-9) << rate << " #" << i;
        }
    }
}

}  // namespace
}  // namespace zevrik
