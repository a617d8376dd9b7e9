#include "player/frame_interpolator.h"
#include "player/gpu/gpu_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zevrik {
namespace {

using test::xy;
// A vertex word as the interpolation writes it: x keeps 16 bits.
uint32_t moved(int32_t x, int32_t y) { return static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF); }

// A packet list made of records: count, then the words.
struct Packets {
    std::vector<uint32_t> words;
    Packets& add(std::vector<uint32_t> packet) {
        words.push_back(static_cast<uint32_t>(packet.size()));
        words.insert(words.end(), packet.begin(), packet.end());
        return *this;
    }
    Packets& marker(uint32_t x, uint32_t y) {
        words.push_back(0);
        words.push_back(y << 16 | x);
        return *this;
    }
};

std::vector<uint32_t> flatTriangle(uint32_t colour, int32_t x, int32_t y) {
    return {0x20000000 | colour, xy(x, y), xy(x + 10, y), xy(x, y + 10)};
}

TEST(FrameInterpolator, Gp0LayoutTable) {
    struct Row {
        uint8_t first;
        uint8_t last;
        uint32_t vertices;
        std::vector<uint32_t> positions;
        uint32_t words;
    };
    const Row rows[] = {
        {0x20, 0x23, 3, {1, 2, 3}, 4},        {0x24, 0x27, 3, {1, 3, 5}, 7},
        {0x28, 0x2B, 4, {1, 2, 3, 4}, 5},     {0x2C, 0x2F, 4, {1, 3, 5, 7}, 9},
        {0x30, 0x33, 3, {1, 3, 5}, 6},        {0x34, 0x37, 3, {1, 4, 7}, 9},
        {0x38, 0x3B, 4, {1, 3, 5, 7}, 8},     {0x3C, 0x3F, 4, {1, 4, 7, 10}, 12},
        {0x40, 0x47, 2, {1, 2}, 3},           {0x50, 0x57, 2, {1, 3}, 4},
        {0x60, 0x60, 1, {1}, 3},  // variable size
        {0x64, 0x64, 1, {1}, 4},  // textured, variable size
        {0x68, 0x68, 1, {1}, 2},  // 1 x 1
        {0x7C, 0x7F, 1, {1}, 3},  // textured 16 x 16
        {0x48, 0x4F, 0, {}, 0},   {0x58, 0x5F, 0, {}, 0}, {0x00, 0x1F, 0, {}, 0}, {0x80, 0xFF, 0, {}, 0},
    };
    for (const Row& row : rows) {
        for (uint32_t c = row.first; c <= row.last; ++c) {
            const Gp0Layout l = gp0Layout(static_cast<uint8_t>(c));
            ASSERT_EQ(l.vertices, row.vertices) << std::hex << c;
            EXPECT_EQ(l.words, row.words) << std::hex << c;
            for (uint32_t v = 0; v < l.vertices; ++v) EXPECT_EQ(l.position[v], row.positions[v]) << std::hex << c;
        }
    }
}

TEST(FrameInterpolator, KeysIgnorePositionsOnly) {
    auto key = [](const std::vector<uint32_t>& p) { return primitiveKey(p.data(), p.size()); };
    // Untextured: command and colour, not the vertices.
    EXPECT_EQ(key(flatTriangle(0x00FF00, 1, 2)), key(flatTriangle(0x00FF00, 100, 50)));
    EXPECT_NE(key(flatTriangle(0x00FF00, 1, 2)), key(flatTriangle(0x0000FF, 1, 2)));
    // Textured polygon: texture coordinates, not the colour.
    const std::vector<uint32_t> a = {0x24808080, xy(0, 0), 0x12340000, xy(9, 0), 0x00200010, xy(0, 9), 0x00001000};
    std::vector<uint32_t> b = a;
    b[0] = 0x24101010;
    b[1] = xy(40, 40);
    EXPECT_EQ(key(a), key(b));
    b[4] = 0x00200011;
    EXPECT_NE(key(a), key(b));
    // Rectangle: the words after the position (texture and size).
    EXPECT_EQ(key({0x60FFFFFF, xy(1, 1), 0x00080014}), key({0x60FFFFFF, xy(90, 9), 0x00080014}));
    EXPECT_NE(key({0x60FFFFFF, xy(1, 1), 0x00080014}), key({0x60FFFFFF, xy(1, 1), 0x00080015}));
}

TEST(FrameInterpolator, MatchingPairsNearestFirstVertexOnce) {
    Packets previous;
    previous.add({0xE1000000}).add(flatTriangle(0xFF, 10, 10)).add(flatTriangle(0xFF, 100, 10));
    Packets newest;
    newest.add({0xE1000000})
        .add(flatTriangle(0xFF, 104, 12))  // nearest the second one
        .add(flatTriangle(0xFF, 12, 9))    // nearest the first one
        .add(flatTriangle(0xFF, 60, 60))   // nothing left to pair with
        .add(flatTriangle(0xAA, 10, 10));  // another colour
    const MatchResult r = matchPrimitives(previous.words, newest.words);
    EXPECT_EQ(r.primitiveCount, 4u);
    EXPECT_EQ(r.matchedCount, 2u);
    // Positions are word indexes of the previous records' counts: 0, 2, 7.
    EXPECT_EQ(r.matches, (std::vector<int32_t>{-1, 7, 2, -1, -1}));
}

TEST(FrameInterpolator, LerpMovesPairedVertices) {
    struct Case {
        int32_t from;
        int32_t to;
        double t;
        int32_t expected;  // x of every vertex's left-hand point, or `to` when unchanged
    };
    const Case cases[] = {
        {10, 13, 0.5, 12},     // 11.5 rounds away from zero
        {-10, -13, 0.5, -12},  // -11.5 likewise
        {10, 58, 0.5, 34},     // 48 pixels: interpolated
        {10, 59, 0.5, 59},     // 49 pixels: left at its newest position
        {10, 20, 0.25, 13},    // 12.5 -> 13
    };
    for (const Case& c : cases) {
        Packets previous;
        previous.add(flatTriangle(0xFF, c.from, 5));
        Packets newest;
        newest.add(flatTriangle(0xFF, c.to, 5));
        const MatchResult r = matchPrimitives(previous.words, newest.words);
        std::vector<uint32_t> out;
        lerpPrimitives(previous.words, newest.words, r.matches, c.t, FrameInterpolator::kMaxDistance, out);
        ASSERT_EQ(out.size(), newest.words.size());
        EXPECT_EQ(out[1], newest.words[1]) << "the command word stays";
        const bool kept = c.expected == c.to;
        EXPECT_EQ(out[2], kept ? xy(c.to, 5) : moved(c.expected, 5)) << c.from << " -> " << c.to;
        EXPECT_EQ(out[3], kept ? xy(c.to + 10, 5) : moved(c.expected + 10, 5)) << c.from << " -> " << c.to;
    }
}

TEST(FrameInterpolator, DamagedCapturesAreCutShort) {
    // Counts that run past the end, matches that point anywhere: nothing is
    // read outside the vectors (the sanitizer build checks) and nothing moves.
    Packets previous;
    previous.add(flatTriangle(0xFF, 10, 10));
    std::vector<uint32_t> newest = Packets().add(flatTriangle(0xFF, 12, 10)).words;
    newest.push_back(12);  // a record that claims 12 words and has 2
    newest.push_back(0x20000000);
    newest.push_back(xy(1, 1));
    const std::vector<int32_t> wild[] = {{0, 1000}, {3, 0}, {-5}, {1 << 30, 0}, {}};
    for (const auto& matches : wild) {
        std::vector<uint32_t> out;
        lerpPrimitives(previous.words, newest, matches, 0.5, 48, out);
        EXPECT_EQ(out.size(), newest.size());
        if (matches.empty() || matches[0] != 0) {
            EXPECT_EQ(out, newest);
        }
    }
    const MatchResult r = matchPrimitives(previous.words, newest);
    EXPECT_EQ(r.primitiveCount, 1u);
    EXPECT_EQ(r.matches.size(), 1u);

    // A log cut inside a record or after a marker's count.
    Gpu gpu;
    FrameInterpolator fi;
    std::vector<uint32_t> log = Packets().add(flatTriangle(0xFF, 1, 1)).marker(0, 0).words;
    log.push_back(9);
    log.push_back(0x20000000);
    EXPECT_TRUE(fi.captureFrame(log, gpu, 1));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(fi.current.empty());
    log = {0};
    EXPECT_FALSE(fi.captureFrame(log, gpu, 2));
    EXPECT_EQ(fi.framesCaptured, 1u);
}

// Captures frames built from packet lists through the interpolator with a
// Gpu standing for the Engine's.
class CaptureTest : public ::testing::Test {
protected:
    // A frame drawn into the display area at y 0 with `triangles` of its own.
    void capture(const std::vector<std::vector<uint32_t>>& triangles, uint64_t frame, uint32_t displayY = 0) {
        Packets p;
        p.add({0xE3000000 | (displayY << 10)}).add({0xE4000000 | (displayY + 239) << 10 | 319});
        for (const auto& t : triangles) p.add(t);
        p.marker(0, displayY);
        fi.captureFrame(p.words, gpu, frame);
    }
    Gpu gpu;
    FrameInterpolator fi;
};

TEST_F(CaptureTest, PairableNeedsTwoFramesAndHalfTheirPrimitives) {
    auto triangles = [](int count, int32_t dx) {
        std::vector<std::vector<uint32_t>> list;
        for (int i = 0; i < count; ++i) list.push_back(flatTriangle(0x10 * static_cast<uint32_t>(i + 1), 20 * i + dx, 5));
        return list;
    };
    capture(triangles(10, 0), 1);
    EXPECT_FALSE(fi.pairable);
    EXPECT_EQ(fi.select(0.5).vram, &fi.previous.vram);
    EXPECT_EQ(fi.select(0.0).vram, &fi.previous.vram);
    EXPECT_EQ(fi.select(1.0).vram, &fi.newest.vram);

    // 4 of 10 pair (the other six change colour): not pairable; 5 of 10 are.
    auto mixed = [&](int kept) {
        auto list = triangles(10, 2);
        for (int i = kept; i < 10; ++i) list[static_cast<size_t>(i)][0] ^= 0x00010000;
        return list;
    };
    capture(triangles(10, 0), 2);
    capture(mixed(4), 3);
    EXPECT_EQ(fi.primitiveCount, 10u);
    EXPECT_EQ(fi.matchedCount, 4u);
    EXPECT_FALSE(fi.pairable);
    capture(triangles(10, 0), 4);
    capture(mixed(5), 5);
    EXPECT_EQ(fi.matchedCount, 5u);
    EXPECT_TRUE(fi.pairable);
    EXPECT_EQ(fi.framesCaptured, 5u);

    // A frame with no primitive, a 24-bit frame, a frame of another size,
    // and one drawn away from its display start are not pairable.
    capture({}, 6);
    EXPECT_FALSE(fi.pairable);
    capture(triangles(3, 0), 7);
    capture(triangles(3, 1), 8);
    EXPECT_TRUE(fi.pairable);
    gpu.display24Bit = 1;
    capture(triangles(3, 2), 9);
    EXPECT_FALSE(fi.pairable);
    gpu.display24Bit = 0;
    capture(triangles(3, 3), 10);
    EXPECT_TRUE(fi.pairable);
    gpu.displayWidth = 368;
    capture(triangles(3, 4), 11);
    EXPECT_FALSE(fi.pairable);
    capture(triangles(3, 5), 12);
    EXPECT_TRUE(fi.pairable);
    Packets away;
    away.add({0xE3000000 | (256u << 10)}).add({0xE4000000 | (495u << 10) | 319});
    for (const auto& t : triangles(3, 6)) away.add(t);
    away.marker(0, 0);
    fi.captureFrame(away.words, gpu, 13);
    EXPECT_FALSE(fi.pairable);
}

TEST_F(CaptureTest, FractionAndTwoMarkersInOneCapture) {
    EXPECT_EQ(fi.fraction(5.0), 1.0);  // both frames carry counter 0
    capture({flatTriangle(1, 0, 0)}, 10);
    capture({flatTriangle(1, 2, 0)}, 12);
    EXPECT_DOUBLE_EQ(fi.fraction(12.0), 0.0);
    EXPECT_DOUBLE_EQ(fi.fraction(13.0), 0.5);
    capture({flatTriangle(1, 2, 0)}, 12);
    EXPECT_EQ(fi.fraction(12.5), 1.0);

    // Three frames in one log: the last two are kept.
    Packets log;
    log.add(flatTriangle(1, 0, 0)).marker(0, 0).add(flatTriangle(2, 0, 0)).marker(0, 0);
    log.add(flatTriangle(3, 0, 0)).marker(0, 0).add(flatTriangle(4, 0, 0));
    EXPECT_TRUE(fi.captureFrame(log.words, gpu, 20));
    EXPECT_EQ(fi.previous.packets, Packets().add(flatTriangle(2, 0, 0)).words);
    EXPECT_EQ(fi.newest.packets, Packets().add(flatTriangle(3, 0, 0)).words);
    EXPECT_EQ(fi.current, Packets().add(flatTriangle(4, 0, 0)).words);
    EXPECT_EQ(fi.framesCaptured, 6u);
}

TEST_F(CaptureTest, OverflowingFrameIsDroppedAndResetStartsAgain) {
    auto moving = [](int32_t x) { return std::vector<std::vector<uint32_t>>{flatTriangle(0xFF, x, 5)}; };
    capture(moving(0), 1);
    capture(moving(2), 2);
    ASSERT_TRUE(fi.pairable);

    // A stretch without a frame end larger than the bound: that frame keeps
    // no packets, so neither it nor the next one pairs; the one after does.
    std::vector<uint32_t> huge(FrameInterpolator::kMaxCurrentWords / 2, 0);
    huge[0] = static_cast<uint32_t>(huge.size() - 1);
    for (int i = 0; i < 3; ++i) {
        std::vector<uint32_t> log = huge;
        EXPECT_FALSE(fi.captureFrame(log, gpu, 3));
        EXPECT_LE(fi.current.size(), FrameInterpolator::kMaxCurrentWords);
    }
    capture(moving(4), 4);
    EXPECT_TRUE(fi.newest.packets.empty());
    EXPECT_FALSE(fi.pairable);
    capture(moving(6), 5);
    EXPECT_FALSE(fi.pairable);
    capture(moving(8), 6);
    EXPECT_TRUE(fi.pairable);

    // After a reset two new captures are needed again.
    fi.reset();
    EXPECT_EQ(fi.framesCaptured, 0u);
    EXPECT_FALSE(fi.ready(6));
    capture(moving(10), 7);
    EXPECT_FALSE(fi.pairable);
    EXPECT_FALSE(fi.ready(7));
    capture(moving(12), 8);
    EXPECT_TRUE(fi.pairable);
    EXPECT_TRUE(fi.ready(8));
    EXPECT_TRUE(fi.ready(16));
    EXPECT_FALSE(fi.ready(17));
}

// The whole road on a live Gpu: a double-buffered game moving a red quad 4
// pixels a frame; the in-between picture has it 2 pixels on.
TEST(FrameInterpolatorReplay, InBetweenQuadIsHalfWay) {
    Gpu gpu;
    gpu.writeGp1(0x05000000 | 256u << 10);  // showing the second buffer
    std::vector<uint32_t> log;
    gpu.commandLog = &log;
    FrameInterpolator fi;
    auto drawFrame = [&](uint32_t n) {
        const uint32_t top = (n % 2) * 256;
        gpu.writeGp0(0xE3000000 | top << 10);
        gpu.writeGp0(0xE4000000 | (top + 239) << 10 | 319);
        gpu.writeGp0(0xE5000000 | top << 11);
        gpu.writeGp0(0x02000000);  // black
        gpu.writeGp0(top << 16);
        gpu.writeGp0(240u << 16 | 320u);
        const int32_t x = 10 + 4 * static_cast<int32_t>(n);
        gpu.writeGp0(0x280000FF);  // red flat quad 20 x 16
        gpu.writeGp0(xy(x, 40));
        gpu.writeGp0(xy(x + 20, 40));
        gpu.writeGp0(xy(x, 56));
        gpu.writeGp0(xy(x + 20, 56));
        gpu.writeGp1(0x05000000 | top << 10);
        return fi.captureFrame(log, gpu, n + 1);
    };
    auto leftmostRed = [](const std::vector<uint16_t>& vram, uint32_t top) {
        for (uint32_t x = 0; x < 320; ++x) {
            if ((vram[(top + 48) * Gpu::kVramWidth + x] & 0x1F) != 0) return static_cast<int32_t>(x);
        }
        return -1;
    };
    EXPECT_TRUE(drawFrame(0));
    EXPECT_TRUE(drawFrame(1));
    ASSERT_TRUE(fi.pairable);
    EXPECT_EQ(fi.matchedCount, 1u);
    EXPECT_EQ(leftmostRed(fi.previous.vram, 0), 10);
    EXPECT_EQ(leftmostRed(fi.newest.vram, 256), 14);

    const InterpPicture p = fi.select(fi.fraction(2.5));
    ASSERT_EQ(p.vram, &fi.replayGpu.vram);
    EXPECT_EQ(p.displayY, 256);
    EXPECT_EQ(leftmostRed(*p.vram, 256), 12);
    gpu.commandLog = nullptr;
}

}  // namespace
}  // namespace zevrik
