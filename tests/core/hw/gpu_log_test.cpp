// The GP0 command log: the records it holds, its bound, and the proof that
// matters to its user: a recorded frame replayed into another Gpu draws the
// same VRAM as the live frame, with and without widescreen narrowing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>

#include "core/hw/widescreen_state.h"
#include "gpu_test_util.h"

namespace zevrik {
namespace {

using gputest::send;
using gputest::vertexWord;

using gputest::V;

// Feeds the words of every record with a count above 0, as the player's
// frame interpolation does.
void replay(Gpu& gpu, const std::vector<uint32_t>& log) {
    for (size_t i = 0; i < log.size();) {
        const uint32_t n = log[i++];
        if (n == 0) {
            ++i;  // display start
            continue;
        }
        for (uint32_t k = 0; k < n; ++k) gpu.writeGp0(log[i++]);
    }
}

// Counts the packets reported before their record ended the log.
struct LogWatcher : gputest::RecordingListener {
    const std::vector<uint32_t>* log = nullptr;
    int early = 0;
    void onPacket(Gpu& gpu, const uint32_t* words, uint64_t count) override {
        const bool download = (words[0] >> 24) >= 0xC0 && (words[0] >> 24) <= 0xDF;
        const size_t n = static_cast<size_t>(count);
        if (!download && (log->size() < n + 1 || (*log)[log->size() - n - 1] != count ||
                          !std::equal(words, words + n, log->end() - static_cast<std::ptrdiff_t>(n))))
            ++early;
        RecordingListener::onPacket(gpu, words, count);
    }
};

TEST(GpuLog, Records) {
    struct Case {
        const char* what;
        std::vector<uint32_t> before;  // sent before the log is attached
        std::function<void(Gpu&)> act;
        std::vector<uint32_t> log;
    };
    const std::vector<Case> cases = {
        {"a 2 x 2 upload grows one record", {},
         [](Gpu& g) { send(g, {0xA0000000, 0x00050004, 0x00020002, 0x22221111, 0x44443333}); },
         {5, 0xA0000000, 0x00050004, 0x00020002, 0x22221111, 0x44443333}},
        {"an upload broken by a display start goes on word by word, without state words", {},
         [](Gpu& g) {
             send(g, {0xA0000000, 0, 0x00020002, 0x22221111});
             g.writeGp1(0x05000000 | 8 << 10 | 16);
             send(g, {0x44443333});
         },
         {4, 0xA0000000, 0, 0x00020002, 0x22221111, 0, 8 << 16 | 16, 1, 0x44443333}},
        {"the same display start logs nothing", {}, [](Gpu& g) { g.writeGp1(0x05000000); }, {}},
        {"a new display start restates the drawing state",
         {0xE1003A85, 0xE20ABCDE, 0xE3000000 | 5 << 10 | 3, 0xE4000000 | 200 << 10 | 300,
          0xE5000000 | 5 << 11 | (0x800 - 3), 0xE6000003},
         [](Gpu& g) { g.writeGp1(0x05000000 | 240 << 10 | 0); },
         {0, 240 << 16, 1, 0xE1003A85, 1, 0xE20ABCDE, 1, 0xE3000000 | 5 << 10 | 3, 1, 0xE4000000 | 200 << 10 | 300,
          1, 0xE5000000 | 5 << 11 | 0x7FD, 1, 0xE6000003}},
        {"a download is not logged", {}, [](Gpu& g) { send(g, {0xC0000000, 0, 0x00010001}); }, {}},
        {"a polyline logs its further words one by one", {},
         [](Gpu& g) { send(g, {0x48FFFFFF, V(1, 1), V(9, 1), V(9, 9), 0x55555555}); },
         {3, 0x48FFFFFF, V(1, 1), V(9, 1), 1, V(9, 9), 1, 0x55555555}},
        {"a display start inside a polyline", {},
         [](Gpu& g) {
             send(g, {0x48FFFFFF, V(1, 1), V(9, 1)});
             g.writeGp1(0x05000001);
             send(g, {V(9, 9), 0x55555555});
         },
         {3, 0x48FFFFFF, V(1, 1), V(9, 1), 0, 1, 1, V(9, 9), 1, 0x55555555}},
        {"every other packet", {},
         [](Gpu& g) { send(g, {0x00000000, 0x1F000000, 0x02000000, 0, 0x00010010, 0x80000000, 0, 1, 0x00010001}); },
         {1, 0x00000000, 1, 0x1F000000, 3, 0x02000000, 0, 0x00010010, 4, 0x80000000, 0, 1, 0x00010001}},
    };
    for (const Case& c : cases) {
        Gpu gpu;
        send(gpu, c.before);
        std::vector<uint32_t> log;
        LogWatcher listener;
        listener.log = &log;
        gpu.commandLog = &log;
        gpu.listener = &listener;
        c.act(gpu);
        EXPECT_EQ(log, c.log) << c.what;
        EXPECT_EQ(listener.early, 0) << c.what;  // each packet is reported after it was logged
        gpu.commandLog = nullptr;
        gpu.listener = nullptr;
    }
}

TEST(GpuLog, StopsAtItsBoundUntilEmptied) {
    Gpu gpu;
    std::vector<uint32_t> log(Gpu::kMaxLogWords - 3, 0);
    gpu.commandLog = &log;
    gpu.writeGp0(0xE1000001);  // 2 words fit
    EXPECT_EQ(log.size(), Gpu::kMaxLogWords - 1);
    send(gpu, {0xE1000002, 0x02000000, 0, 0x00010001, 0x48FFFFFF, 0, 1, 2});
    EXPECT_EQ(log.size(), Gpu::kMaxLogWords - 1);
    EXPECT_EQ(gpu.texpage, 2u);  // the commands themselves still run
    send(gpu, {0x55555555});
    log.clear();
    gpu.writeGp0(0xE1000003);
    EXPECT_EQ(log, (std::vector<uint32_t>{1, 0xE1000003}));
    gpu.commandLog = nullptr;
}

// A frame's worth of every kind of packet, with 2D art beside 3D triangles
// whose vertices the GTE stamped, a display start inside an upload and one
// inside a polyline, and a guest's 00h words that look like a marker.
std::vector<std::function<void(Gpu&, WidescreenState*)>> frameSteps() {
    auto words = [](std::vector<uint32_t> w) { return [w](Gpu& g, WidescreenState*) { send(g, w); }; };
    auto threeD = [](std::vector<uint32_t> w) {
        return [w](Gpu& g, WidescreenState* ws) {
            if (ws)
                for (size_t i = 1; i < w.size(); ++i) ws->stampVertex(w[i] & 0x7FF, (w[i] >> 16) & 0x7FF);
            send(g, w);
        };
    };
    auto gp1 = [](uint32_t word) { return [word](Gpu& g, WidescreenState*) { g.writeGp1(word); }; };
    constexpr uint32_t kPage15 = 7 | 2 << 7;
    return {
        threeD({0x20FF0000, V(120, 40), V(200, 60), V(150, 140)}),
        words({0x6400FF80, V(10, 20), 0x00000000, 30u << 16 | 40}),     // sprites side by side
        words({0x6480FF80, V(52, 20), 0x00001010, 30u << 16 | 40}),
        words({0x6C808080, V(250, 200), 0}),                             // an 8 x 8 one far away
        words({0x6000FF00, V(100, 180), 20u << 16 | 50}),                // untextured: ends the group
        words({0x2C808080, V(10, 100), 0, V(60, 100), kPage15 << 16 | 0x0020, V(10, 150), 0x2000,
               V(60, 150), 0x2020}),                                     // a 2D textured quad
        words({0x500000FF, V(0, 230), 0x00FF0000, V(300, 200)}),         // a line
        threeD({0x300000FF, V(180, 150), 0x0000FF00, V(260, 150), 0x00FF0000, V(220, 230)}),
        words({0x58FFFF00, V(5, 5), 0x0000FFFF, V(40, 5)}),             // a polyline ...
        gp1(0x05000000 | 256 << 10),                                      // ... across a new frame
        words({0x00FF00FF, V(40, 60), 0x55555555}),
        words({0xA0000000, 200u << 16 | 400, 2u << 16 | 3, 0x7C1F03E0, 0x001F7FFF, 0x12345678}),
        words({0xA0000000, 210u << 16 | 400, 2u << 16 | 2, 0x03E07C00}), // an upload ...
        gp1(0x05000000),                                                  // ... across a new frame
        words({0x7FFF001F}),
        words({0x02102030, 220u << 16 | 400, 4u << 16 | 20}),
        words({0xE1000000 | kPage15, 0xE5000000 | 3 << 11 | 7}),
        threeD({0x20808080, V(100, 100), V(110, 100), V(105, 110)}),
        words({0x7C808080, V(30, 120), 0x00000808}),                     // 16 x 16 sprite, narrowed
        words({0x7C808080, V(0, 0), 0x00000000}),
        words({0xE3000000 | 10 << 10 | 10}),                             // new area: nothing narrowed
        words({0x00AB0000, 0x0000FFF0, 0x00002001}),                     // a guest's 00h words
        words({0x6000FFFF, V(80, 80), 10u << 16 | 10}),
        words({0x80000000, 0x00000000, 0x01000200, 0x00F00140}),         // copy the picture
        words({0xC0000000, 0, 0x00010001}),
    };
}

struct LiveFrame {
    std::vector<uint16_t> start;   // VRAM when recording began
    std::vector<uint32_t> log;
    std::vector<uint16_t> end;
    int narrowed = 0;
};

LiveFrame recordFrame(WidescreenState* ws) {
    Gpu live;
    live.widescreen = ws;
    // Before recording: textures and a drawing state that the frame relies on.
    send(live, gputest::mixedScene());
    send(live, {0xE1000205, 0xE2000000, 0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000});
    LiveFrame frame;
    frame.start = live.vram;
    gputest::RecordingListener listener;
    live.listener = &listener;
    live.commandLog = &frame.log;
    live.writeGp1(0x05000000 | 240 << 10);  // the frame begins
    for (const auto& step : frameSteps()) step(live, ws);
    frame.end = live.vram;
    frame.narrowed = listener.count(4);
    live.listener = nullptr;
    live.commandLog = nullptr;
    return frame;
}

TEST(GpuLog, ReplayedFrameDrawsTheLiveVram) {
    const LiveFrame plain = recordFrame(nullptr);
    WidescreenState ws(4320, 7680);  // a 2560 x 1080 window: 9/16 after reduction
    const LiveFrame wide = recordFrame(&ws);
    EXPECT_EQ(plain.narrowed, 1);  // the guest's marker look-alike, live and replayed alike
    EXPECT_GE(wide.narrowed, 4);
    EXPECT_FALSE(wide.end == plain.end) << "widescreen changed nothing";

    for (const LiveFrame* frame : {&plain, &wide}) {
        Gpu replayed;
        replayed.loadVram(frame->start);
        replay(replayed, frame->log);
        EXPECT_TRUE(replayed.vram == frame->end) << (frame == &wide ? "widescreen" : "plain");
        EXPECT_FALSE(replayed.uploadActive);
        EXPECT_FALSE(replayed.polylineActive);
        EXPECT_EQ(replayed.fifoRemaining, 0u);
    }
}

}  // namespace
}  // namespace zevrik
