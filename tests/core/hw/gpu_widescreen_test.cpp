// Widescreen narrowing of 2D primitives drawn beside 3D, the marker reader of
// a replaying Gpu, and the ratio kept in the terms the command log can carry.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

#include "core/hw/widescreen_state.h"
#include "gpu_test_util.h"

namespace zevrik {
namespace {

using gputest::RecordingListener;
using gputest::send;
using gputest::vertexWord;

using gputest::V;

// Flat triangles and textured sprites of the given span, at y = 100.
std::vector<uint32_t> triangle(uint32_t a, uint32_t b, uint32_t c) { return {0x200000FF, a, b, c}; }
std::vector<uint32_t> sprite(int32_t left, int32_t right) {
    return {0x64808080, V(left, 100), 0, 16u << 16 | static_cast<uint32_t>(right - left)};
}
std::vector<uint32_t> box(int32_t left, int32_t right) {
    return {0x6000FF00, V(left, 10), 10u << 16 | static_cast<uint32_t>(right - left)};
}

// The x positions the listener heard: the narrowed vertices of polygons and
// rectangles, and both ends of every line.
std::vector<int64_t> heardPositions(const RecordingListener& listener) {
    std::vector<int64_t> xs;
    for (const auto& call : listener.calls) {
        if (call.kind == 4) xs.insert(xs.end(), call.args.begin(), call.args.end());
        if (call.kind == 3) xs.insert(xs.end(), {call.args[0], call.args[3]});
    }
    return xs;
}

// The worked cases with the 16:9 ratio 36/48 in the drawing area 0..319: each
// step runs on the state the earlier steps left.
TEST(GpuWidescreen, NarrowsTwoDimensionalArtBesideThreeD) {
    const uint32_t p0 = V(50, 50), p1 = V(150, 60), p2 = V(100, 150);
    struct Step {
        const char* what;
        int advanceFrames;               // frames that pass before the step
        std::vector<uint32_t> stamp;     // vertex words the GTE projects in this frame
        std::vector<uint32_t> words;
        std::vector<int64_t> heard;      // x positions after narrowing; empty: left alone
    };
    const std::vector<Step> steps = {
        {"sprite before any 3D", 0, {}, sprite(0, 64), {}},
        {"3D triangle", 0, {p0, p1, p2}, triangle(p0, p1, p2), {}},
        {"sprite starts a span around 32", 0, {}, sprite(0, 64), {8, 56}},
        {"next sprite within 4 keeps centre 32", 0, {}, sprite(66, 130), {57, 105}},
        {"far sprite starts a span around 230", 0, {}, sprite(200, 260), {208, 252}},
        {"rectangle over the whole area", 0, {}, box(0, 320), {}},
        {"untextured box: area centre 160, group ends", 0, {}, box(100, 140), {115, 145}},
        {"sprite after the group ended: area centre", 0, {}, sprite(0, 64), {40, 88}},
        {"3D again opens a group", 0, {}, triangle(p0, p1, p2), {}},
        {"sprite in the new group", 0, {}, sprite(0, 64), {8, 56}},
        {"a state packet ends the group", 0, {}, {0xE1000000}, {}},
        {"sprite: area centre", 0, {}, sprite(0, 64), {40, 88}},
        {"a line is narrowed, polyline vertices alike", 0, {},
         {0x48FFFFFF, V(0, 5), V(64, 5), V(100, 5), 0x55555555}, {40, 88, 88, 115}},
        {"drawing area restated", 0, {}, {0xE3000000}, {}},
        {"no 3D drawn in this area yet", 0, {}, sprite(0, 64), {}},
        {"one 3D vertex is not a 3D triangle", 0, {V(10, 10)}, triangle(V(10, 10), V(60, 10), V(10, 60)), {}},
        {"3D triangle, stamped two frames ago", 2, {}, triangle(p0, p1, p2), {}},
        {"then 2D is narrowed", 0, {}, sprite(0, 64), {8, 56}},
        {"stamps three frames old are 2D", 1, {}, triangle(p0, p1, p2), {78, 153, 115}},
        {"29 frames after the last projection", 26, {}, sprite(0, 64), {40, 88}},
        {"30 frames after it nothing is narrowed", 1, {}, sprite(0, 64), {}},
    };

    Gpu gpu;
    WidescreenState ws(36, 48);
    RecordingListener listener;
    gpu.widescreen = &ws;
    gpu.listener = &listener;
    for (const Step& step : steps) {
        for (int i = 0; i < step.advanceFrames; ++i) ws.advanceFrame();
        for (uint32_t word : step.stamp) ws.stampVertex(word & 0x7FF, (word >> 16) & 0x7FF);
        listener.calls.clear();
        send(gpu, step.words);
        EXPECT_EQ(heardPositions(listener), step.heard) << step.what;
        EXPECT_EQ(listener.count(4), step.heard.empty() || listener.count(3) ? 0 : 1) << step.what;
    }
    EXPECT_EQ(gpu.ratioNum * 48, gpu.ratioDen * 36);
    gpu.listener = nullptr;
}

// Untextured lines and polygons follow a 3D one wherever it was: the narrowed
// picture is what the narrowed positions give without widescreen.
TEST(GpuWidescreen, NarrowedPixelsAreDrawnAtTheNewPositions) {
    Gpu gpu;
    WidescreenState ws(3, 4);
    gpu.widescreen = &ws;
    ws.stampVertex(200, 200);
    ws.stampVertex(210, 200);
    send(gpu, triangle(V(200, 200), V(210, 200), V(205, 210)));
    send(gpu, {0x6000FF00, V(0, 0), 8u << 16 | 100});  // centre 160: 40 .. 115

    Gpu plain;
    send(plain, triangle(V(200, 200), V(210, 200), V(205, 210)));
    send(plain, {0x6000FF00, V(40, 0), 8u << 16 | 75});
    EXPECT_TRUE(gpu.vram == plain.vram);
}

// A Gpu without a state reads markers from the stream: tag, offset from the
// first x, then den << 12 | num.
TEST(GpuWidescreen, ReplayAppliesMarkersToTheNextPrimitive) {
    Gpu gpu;
    RecordingListener listener;
    gpu.listener = &listener;
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::vector<int64_t> heard;
    };
    const std::vector<Case> cases = {
        {"offset -16, 36/48", {0x00AB0000, 0x0000FFF0, 0x00030024, 0x6000FF00, V(100, 0), 8u << 16 | 40}, {96, 126}},
        {"the marker was used up", {0x6000FF00, V(100, 0), 8u << 16 | 40}, {}},
        {"den 0 divides by 1", {0x00AB0000, 0, 0x00000002, 0x6000FF00, V(100, 0), 8u << 16 | 40}, {100, 180}},
        {"other 00h words are no-ops", {0x00000000, 0x00120000, 0x6000FF00, V(100, 0), 8u << 16 | 40}, {}},
        {"a polyline keeps centre and ratio", {0x00AB0000, 0, 0x00002001, 0x48FFFFFF, V(10, 0), V(20, 0), V(30, 0),
                                               0x55555555}, {10, 15, 15, 20}},
    };
    for (const Case& c : cases) {
        listener.calls.clear();
        send(gpu, c.words);
        EXPECT_EQ(heardPositions(listener), c.heard) << c.what;
    }
    gpu.listener = nullptr;
}

// The log carries each term in 12 bits: the state keeps its ratio in lowest
// terms that fit, approximated only when no exact form does.
TEST(GpuWidescreen, RatioIsReducedToTermsTheLogCarries) {
    struct Case {
        int32_t num, den;
        int32_t wantNum, wantDen;  // 0: an approximation is expected
    };
    for (const Case& c : {Case{36, 48, 3, 4}, Case{4320, 7680, 9, 16}, Case{5, 0, 5, 1}, Case{0, 5, 1, 5},
                          Case{-3, 4, 1, 4}, Case{4095, 4094, 4095, 4094}, Case{8191, 4, 0, 0},
                          Case{10000, 9999, 0, 0}, Case{2147483647, 2147483646, 0, 0}}) {
        const WidescreenState ws(c.num, c.den);
        const std::string what = std::to_string(c.num) + "/" + std::to_string(c.den);
        EXPECT_GE(ws.num, 1) << what;
        EXPECT_GE(ws.den, 1) << what;
        EXPECT_LE(ws.num, 4095) << what;
        EXPECT_LE(ws.den, 4095) << what;
        EXPECT_EQ(std::gcd(ws.num, ws.den), 1) << what;
        if (c.wantNum) {
            EXPECT_EQ(ws.num, c.wantNum) << what;
            EXPECT_EQ(ws.den, c.wantDen) << what;
        } else {
            const double wanted = static_cast<double>(c.num) / c.den;
            EXPECT_NEAR(static_cast<double>(ws.num) / ws.den / wanted, 1.0, 1.0 / 2048) << what;
        }
    }
}

}  // namespace
}  // namespace zevrik
