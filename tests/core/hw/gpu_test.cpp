// GPU register interface: packet intake, GP0/GP1 state commands, GPUSTAT,
// GPUREAD information, listener reports and the save-state chunk.

#include "core/hw/gpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "gpu_test_util.h"

namespace zevrik {
namespace {

using gputest::RecordingListener;
using gputest::send;

// Every kind of state below (draw mode, mask bits, the GP0(1Fh) flag, display disable, DMA
// direction) leaves a mark, and GP1(00h) must clear each one so GPUSTAT returns to its power-on
// value and the drawing area returns to 0..319 by 0..239.
TEST(Gpu, StatusAfterConstructionAndReset) {
    Gpu gpu;
    EXPECT_EQ(gpu.readGpustat(), 0x14802000u);
    // 524288 halfwords is 1024 columns by 512 rows, the same shape pixel() and crop() index with.
    EXPECT_EQ(gpu.vram.size(), 524288u);
    send(gpu, {0xE100060F, 0xE6000003, 0x1F000000});
    gpu.writeGp1(0x03000001);
    gpu.writeGp1(0x04000002);
    gpu.writeGp1(0x00000000);
    EXPECT_EQ(gpu.readGpustat(), 0x14802000u);
    EXPECT_EQ(gpu.texpage, 0u);
    EXPECT_EQ(gpu.drawX2, 319);
    EXPECT_EQ(gpu.drawY2, 239);
}

TEST(Gpu, DrawModeAndMaskBitsReachStatus) {
    Gpu gpu;
    gpu.writeGp0(0xE100060F);
    // The low 11 bits of GPUSTAT mirror texpage bits 0..10, so 0x60F reads back unchanged; bit 13
    // (0x2000) is already set from construction and the mask bits (0x1800) are still clear.
    EXPECT_EQ(gpu.readGpustat() & 0x7FF, 0x60Fu);
    EXPECT_TRUE(gpu.readGpustat() & 0x2000);
    EXPECT_FALSE(gpu.readGpustat() & 0x1800);
    gpu.writeGp0(0xE6000003);
    // E6 value 3 sets both mask flags, which show as GPUSTAT bits 11 and 12 without disturbing the
    // texpage bits.
    EXPECT_EQ(gpu.readGpustat() & 0x1800, 0x1800u);
    EXPECT_EQ(gpu.readGpustat() & 0x7FF, 0x60Fu);
    // Texture disable (bit 11) shows as bit 15; the flips stay out of GPUSTAT.
    gpu.writeGp0(0xE1003800);
    EXPECT_EQ(gpu.texpage, 0x3800u);
    // The 0xBFFF mask leaves bit 14 out of the check; the expected 0x1800 and 0x2000 persist from
    // the earlier steps, so bit 15 is the only new bit.
    EXPECT_EQ(gpu.readGpustat() & 0xBFFF, 0x8000u | 0x1800u | 0x2000u);
}

// Each entry is the total word count of a packet, command word included; pairs such as 0x28/0x2C
// and 0x30/0x34 show that low command bits can change the length within one range.
TEST(Gpu, PacketLengths) {
    const struct {
        uint8_t command;
        uint32_t words;
    } cases[] = {
        {0x00, 1}, {0x01, 1}, {0x02, 3}, {0x03, 1}, {0x1F, 1}, {0x20, 4}, {0x22, 4}, {0x24, 7},
        {0x28, 5}, {0x2C, 9}, {0x30, 6}, {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x3F, 12}, {0x40, 3},
        {0x48, 3}, {0x50, 4}, {0x5A, 4}, {0x60, 3}, {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x70, 2},
        {0x7C, 3}, {0x80, 4}, {0x9F, 4}, {0xA0, 3}, {0xBF, 3}, {0xC0, 3}, {0xDF, 3}, {0xE0, 1},
        {0xE1, 1}, {0xFF, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Gpu::packetLength(c.command), c.words) << std::hex << int(c.command);
}

// A one-word command must end its packet at once; if it counted as longer, the E1 word would be
// eaten as data and texpage would stay 0.
TEST(Gpu, OneWordNoOpsDoNotSwallowWords) {
    for (uint32_t noop : {0x01000000u, 0x03000000u, 0x00000000u, 0xE0000000u, 0xFF123456u}) {
        Gpu gpu;
        send(gpu, {noop, 0xE1000005});
        EXPECT_EQ(gpu.texpage, 5u) << std::hex << noop;
        EXPECT_EQ(gpu.fifoRemaining, 0u);
    }
}

TEST(Gpu, DrawingAreaOffsetAndInformationReads) {
    Gpu gpu;
    // E5 packs X in bits 0..10 and Y in bits 11..21 as 11-bit two's complement: 0x7FF & -5 is
    // 0x7FB.
    send(gpu, {0xE2012345, 0xE3000000 | 20 << 10 | 10, 0xE4000000 | 400 << 10 | 600,
               0xE5000000 | (0x7FFu & static_cast<uint32_t>(-5)) << 11 | 7});
    // The offsets come back sign-extended, so the stored 0x7FB reads as -5.
    EXPECT_EQ(gpu.drawOffsetX, 7);
    EXPECT_EQ(gpu.drawOffsetY, -5);
    const struct {
        uint32_t index;
        uint32_t expected;
    } reads[] = {
        {2, 0x12345}, {3, 20u << 10 | 10}, {4, 400u << 10 | 600}, {5, (0x7FBu << 11) | 7}, {7, 2}, {8, 0},
    };
    // GP1(10h | index) latches a value for GPUREAD; indexes 2..5 return the stored words as
    // written, including the raw 0x7FB rather than -5.
    for (const auto& r : reads) {
        gpu.writeGp1(0x10000000 | r.index);
        EXPECT_EQ(gpu.readGpuread(), r.expected) << r.index;
    }
    // Latch index 7 first, so the check below can see that indexes 0, 6, 9 and 15 leave the
    // previous value in place.
    gpu.writeGp1(0x10000007);
    for (uint32_t unchanged : {0u, 6u, 9u, 15u}) {
        gpu.writeGp1(0x10000000 | unchanged);
        EXPECT_EQ(gpu.readGpuread(), 2u) << unchanged;
    }
    gpu.writeGp1(0x1F000003);  // 10h..1Fh all read information
    // Index 3 in a 1Fh command gives the same drawing-area top-left word as GP1(13h) would.
    EXPECT_EQ(gpu.readGpuread(), 20u << 10 | 10);
}

TEST(Gpu, DisplayControl) {
    Gpu gpu;
    // Every GP1(08h) below must leave GPUSTAT at this value, so the display mode is kept only in
    // the display fields.
    const uint32_t status = gpu.readGpustat();
    const struct {
        uint32_t mode;
        uint16_t width, height;
    } modes[] = {{0x00, 256, 240}, {0x01, 320, 240}, {0x02, 512, 240}, {0x03, 640, 240},
                 {0x40, 368, 240}, {0x43, 368, 240}, {0x07, 640, 480}};
    // Bit 6 forces a width of 368 whatever the low two bits are (0x40 and 0x43); 0x07 gives 640
    // from the low bits and 480 rows from bit 2.
    for (const auto& m : modes) {
        gpu.writeGp1(0x08000000 | m.mode);
        EXPECT_EQ(gpu.displayWidth, m.width);
        EXPECT_EQ(gpu.displayHeight, m.height);
        EXPECT_EQ(gpu.readGpustat(), status);
    }
    // 0x38 sets bits 3, 4 and 5, and each lands as a 0/1 field.
    gpu.writeGp1(0x08000038);
    EXPECT_EQ(gpu.displayPal, 1);
    EXPECT_EQ(gpu.display24Bit, 1);
    EXPECT_EQ(gpu.displayInterlace, 1);

    // GP1(05h) packs X in bits 0..9 and Y from bit 10, so 0x3FF is the largest X it can set.
    gpu.writeGp1(0x05000000 | 240 << 10 | 0x3FF);
    EXPECT_EQ(gpu.displayX, 0x3FF);
    EXPECT_EQ(gpu.displayY, 240);

    // Bit 0 of GP1(03h) is the disable flag, reported as GPUSTAT bit 23.
    gpu.writeGp1(0x03000000);
    EXPECT_EQ(gpu.displayDisabled, 0);
    EXPECT_FALSE(gpu.readGpustat() & 0x00800000);
    gpu.writeGp1(0x03000001);
    EXPECT_EQ(gpu.displayDisabled, 1);
    EXPECT_TRUE(gpu.readGpustat() & 0x00800000);

    // Direction 3 fills both GPUSTAT bits 29 and 30.
    gpu.writeGp1(0x04000003);
    EXPECT_EQ(gpu.dmaDirection, 3);
    EXPECT_EQ(gpu.readGpustat() & 0x60000000, 0x60000000u);

    // GP0(1Fh) sets GPUSTAT bit 24, and only GP1(02h) clears it.
    gpu.writeGp0(0x1F000000);
    EXPECT_TRUE(gpu.readGpustat() & 0x01000000);
    gpu.writeGp1(0x02000000);
    EXPECT_FALSE(gpu.readGpustat() & 0x01000000);

    gpu.writeGp1(0x20000000);  // above 1Fh: nothing
    EXPECT_EQ(gpu.dmaDirection, 3);
}

TEST(Gpu, CommandBufferResetDropsUploadAndPolyline) {
    Gpu gpu;
    RecordingListener listener;
    gpu.listener = &listener;
    // A 2x2 upload needs two data words; only one is sent, so the upload is still waiting.
    send(gpu, {0xA0000000, 0x00000000, 0x00020002, 0x7FFF7FFF});
    ASSERT_TRUE(gpu.uploadActive);
    gpu.writeGp1(0x01000000);
    EXPECT_EQ(gpu.uploadActive, 0);
    gpu.writeGp0(0xE1000003);  // a command again, not upload data
    EXPECT_EQ(gpu.texpage, 3u);
    EXPECT_EQ(listener.count(2), 0);  // no end-of-upload report

    // A polyline with two vertices and no end word stays open for more vertices.
    send(gpu, {0x48FFFFFF, 0, 0x00100010});
    ASSERT_TRUE(gpu.polylineActive);
    gpu.writeGp1(0x01000000);
    EXPECT_EQ(gpu.polylineActive, 0);

    // 0x3C needs 12 words; after 3 the FIFO waits for 9 more, so without the reset the next E1
    // would be swallowed as packet data.
    send(gpu, {0x3C000000, 1, 2});  // half a packet
    gpu.writeGp1(0x01000000);
    EXPECT_EQ(gpu.fifoRemaining, 0u);
    gpu.writeGp0(0xE1000004);
    EXPECT_EQ(gpu.texpage, 4u);
}

TEST(Gpu, ListenerHearsEveryPacketFillsUploadsAndLines) {
    Gpu gpu;
    RecordingListener listener;
    gpu.listener = &listener;
    // E1 and the 00h no-op are one word each and C0 takes three, which gives three packet reports.
    send(gpu, {0xE1000000, 0x00000000, 0xC0000000, 0, 0x00010001});
    EXPECT_EQ(listener.count(1), 3);  // state, no-op and download packets alike
    EXPECT_EQ(listener.calls[2].args.size(), 3u);

    listener.calls.clear();
    // A 1x1 fill at (0,0) reports a VRAM write 16 wide, because fill widths round up to 16.
    send(gpu, {0x02FFFFFF, 0, 0x00010001});
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[1].kind, 2);
    EXPECT_EQ(listener.calls[1].args, (std::vector<int64_t>{0, 0, 16, 1}));

    listener.calls.clear();
    // The packet is reported as the upload starts, but the VRAM write only after the last data
    // word, with the rectangle as requested.
    gputest::upload(gpu, 3, 4, 2, 2, {1, 2, 3, 4});
    ASSERT_EQ(listener.calls.size(), 2u);  // the start packet, then the rectangle at the end
    EXPECT_EQ(listener.calls[1].args, (std::vector<int64_t>{3, 4, 2, 2}));

    listener.calls.clear();
    // Vertex words are y << 16 | x, so 0x00070009 is (9, 7); 0x50 is reported with shaded 1 and
    // semi 0, and each colour is passed through as sent.
    send(gpu, {0x50000010, 0x00050005, 0x00002000, 0x00070009});
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[1].kind, 3);
    EXPECT_EQ(listener.calls[1].args, (std::vector<int64_t>{5, 5, 0x10, 9, 7, 0x2000, 1, 0}));
    // listener is destroyed before gpu, so the raw pointer is cleared first and gpu never holds a
    // dangling listener.
    gpu.listener = nullptr;
}

// ---------------------------------------------------------------- save state

std::vector<uint8_t> saveOf(Gpu& gpu) {
    std::vector<uint8_t> bytes;
    // One serialize method both saves and loads; the StateIO mode picks the direction.
    StateIO io = StateIO::forSave(bytes);
    gpu.serialize(io);
    return bytes;
}

bool loadInto(Gpu& gpu, const std::vector<uint8_t>& bytes) {
    StateIO io = StateIO::forLoad(bytes.data(), bytes.size());
    gpu.serialize(io);
    // ok is the only failure signal; the tests below expect false for short, mistagged or damaged
    // streams.
    return io.ok;
}

// A viewer reuses its picture while the version stands: every way VRAM can
// change must move it, and reading VRAM back must not.
TEST(Gpu, EveryVramChangeMovesTheVersion) {
    Gpu gpu;
    // This is saved before any step, so the last step reloads the initial state and must still
    // move the version.
    const std::vector<uint8_t> saved = saveOf(gpu);
    const std::vector<uint16_t> snapshot(Gpu::kVramPixels, 0x1234);
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The steps run in order and depend on each other: "upload word" opens a 2x1 upload with one
    // data word pending, and "upload data" finishes it.
    const std::vector<Step> steps = {
        {"polygon", [&] { send(gpu, {0x20FFFFFF, 0, 0x00000010, 0x00100000}); }},
        {"upload word", [&] { send(gpu, {0xA0000000, 0, 0x00010002}); }},
        {"upload data", [&] { send(gpu, {0x11112222}); }},
        {"fill call", [&] { gpu.fillVram(0, 0, 16, 16, 0x7FFF); }},
        {"load", [&] { gpu.loadVram(snapshot); }},
        {"scale", [&] { gpu.setScale(2); }},
        {"reset", [&] { gpu.reset(); }},
        {"state load", [&] { ASSERT_TRUE(loadInto(gpu, saved)); }},
    };
    for (const Step& step : steps) {
        const uint64_t before = gpu.vramVersion;
        step.run();
        EXPECT_NE(gpu.vramVersion, before) << step.name;
    }
    // Changing the display area and reading GPUREAD or GPUSTAT leave VRAM as it is, so the version
    // must not move.
    const uint64_t before = gpu.vramVersion;
    gpu.writeGp1(0x05000000 | 8);
    (void)gpu.readGpuread();
    (void)gpu.readGpustat();
    EXPECT_EQ(gpu.vramVersion, before);
}

TEST(GpuState, RoundTripContinuesTransfersAndPackets) {
    Gpu gpu;
    // The drawing area covers all 1024x512, with offset X 3 and set texpage and texture window, so
    // every piece of state differs from reset.
    send(gpu, {0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000 | 3, 0xE1000230, 0xE2000421});
    send(gpu, {0x38FF0000, 0x00100010, 0x0000FF00, 0x00100080, 0x000000FF, 0x00800010, 0x00FFFFFF, 0x00800080});
    gpu.writeGp1(0x05000000 | 16 << 10 | 32);
    gpu.writeGp1(0x08000027);
    gpu.writeGp1(0x03000000);
    // Mid-upload, mid-download and mid-packet all at once is impossible, so
    // take two snapshots: one mid-upload, one mid-packet with a download open.
    send(gpu, {0xA0000000, 0x00200100, 0x00040004, 0x11112222, 0x33334444});
    send(gpu, {0x48000000 | 0x123456});  // not yet: still upload data
    // Round 0 saves mid-upload: the first five words of more finish it. Round 1 saves after the
    // partial 0x3C packet that ends more and with a download left open, so the same first ten
    // words now complete that packet.
    for (int round = 0; round < 2; ++round) {
        const std::vector<uint8_t> saved = saveOf(gpu);
        Gpu copy;
        ASSERT_TRUE(loadInto(copy, saved));
        // Saving the loaded copy must give the same bytes, so each saved field is restored
        // exactly.
        EXPECT_EQ(saveOf(copy), saved);
        const std::vector<uint32_t> more = {0x55556666, 0x77778888, 0x9999AAAA, 0xBBBBCCCC, 0xDDDDEEEE,
                                            0x28FF00FF, 0x00300030, 0x00300050, 0x00500030, 0x00500050,
                                            0xC0000000, 0x00100010, 0x00020002, 0x3C808080, 0x00000000};
        send(gpu, more);
        send(copy, more);
        EXPECT_EQ(copy.vram, gpu.vram);
        // Each side reads one word of the download opened by the C0 packet in more.
        EXPECT_EQ(copy.readGpuread(), gpu.readGpuread());
        EXPECT_EQ(copy.readGpustat(), gpu.readGpustat());
        EXPECT_EQ(saveOf(copy), saveOf(gpu));
    }
}

TEST(GpuState, WrongTagOrShortStreamIsBad) {
    Gpu gpu;
    std::vector<uint8_t> saved = saveOf(gpu);
    // Each cut, from empty to one byte short, must fail, and VRAM must keep its full size.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{40}, size_t{140}, saved.size() - 1}) {
        Gpu target;
        EXPECT_FALSE(loadInto(target, std::vector<uint8_t>(saved.begin(), saved.begin() + cut))) << cut;
        EXPECT_EQ(target.vram.size(), 524288u);
    }
    // The stream starts with its tag, so changing the first byte must make the load fail.
    saved[0] = 'X';
    Gpu target;
    EXPECT_FALSE(loadInto(target, saved));
}

TEST(GpuState, VramOfAnotherLengthLoadsAsBadWithFullVram) {
    Gpu gpu;
    // 1000 entries are saved where 524288 are expected; the load fails, but the target keeps full
    // VRAM and the first 1000 pixels that were read still land.
    gpu.vram.assign(1000, 0x1234);
    const auto saved = saveOf(gpu);
    Gpu target;
    EXPECT_FALSE(loadInto(target, saved));
    EXPECT_EQ(target.vram.size(), 524288u);
    EXPECT_EQ(target.vram[999], 0x1234);
}

// A damaged state may hold any FIFO and any transfer counters: each such state
// loads as bad and leaves the GPU taking commands again.
TEST(GpuState, DamagedCountersLoadAsBadAndStayBounded) {
    const struct {
        const char* name;
        void (*damage)(Gpu&);
    } cases[] = {
        {"short polygon, nothing missing", [](Gpu& g) { g.fifo = {0x3C000000}; g.fifoRemaining = 0; }},
        {"short polygon, too few missing", [](Gpu& g) { g.fifo = {0x3C000000}; g.fifoRemaining = 1; }},
        {"short fill", [](Gpu& g) { g.fifo = {0x02000000, 0}; g.fifoRemaining = 0; }},
        {"endless packet", [](Gpu& g) { g.fifo = {0x20000000}; g.fifoRemaining = 0xFFFFFFFF; }},
        {"remaining without packet", [](Gpu& g) { g.fifo.clear(); g.fifoRemaining = 5; }},
        {"oversized fifo", [](Gpu& g) { g.fifo.assign(40, 0xE1000000); g.fifoRemaining = 0; }},
        {"negative upload", [](Gpu& g) { g.uploadActive = 1; g.uploadW = g.uploadH = 4; g.uploadWords = -1; }},
        {"endless upload", [](Gpu& g) { g.uploadActive = 1; g.uploadW = g.uploadH = 4; g.uploadWords = 1 << 30; }},
        {"empty upload", [](Gpu& g) { g.uploadActive = 1; g.uploadW = 0; g.uploadH = 4; g.uploadWords = 3; }},
        {"negative download", [](Gpu& g) { g.downloadW = g.downloadH = 2; g.downloadWords = -7; }},
        {"huge download", [](Gpu& g) { g.downloadW = 0xFFFFFFFF; g.downloadH = 3; g.downloadWords = 9; }},
        {"huge download both ways", [](Gpu& g) { g.downloadW = g.downloadH = 0xC9C9C9C9; g.downloadWords = 9; }},
        {"drawing area", [](Gpu& g) { g.drawX2 = 5000; g.drawY1 = -3; }},
        {"drawing offset", [](Gpu& g) { g.drawOffsetX = 100000; }},
        {"oversized upload", [](Gpu& g) { g.uploadActive = 1; g.uploadW = 2000; g.uploadH = 4; g.uploadWords = 3; }},
        {"display 65535 x 65535", [](Gpu& g) { g.displayWidth = g.displayHeight = 65535; }},
        {"display width 300", [](Gpu& g) { g.displayWidth = 300; }},
        {"display height 0", [](Gpu& g) { g.displayHeight = 0; }},
        {"polyline colour", [](Gpu& g) { g.polylineActive = 1; g.polylineLast.r = 0x7FFFFFF0; }},
        {"polyline colour, negative", [](Gpu& g) { g.polylineActive = 1; g.polylineLast.b = -0x7FFFFFF0; }},
    };
    // Each case damages a fresh default GPU, saves it and loads it into another fresh GPU, so only
    // the loader's checks stand between the bad fields and the target.
    for (const auto& c : cases) {
        Gpu gpu;
        c.damage(gpu);
        const auto saved = saveOf(gpu);
        Gpu target;
        EXPECT_FALSE(loadInto(target, saved)) << c.name;
        // Words held plus words still expected must fit in a single packet.
        EXPECT_LE(target.fifo.size() + target.fifoRemaining, Gpu::kMaxPacketWords) << c.name;
        EXPECT_GE(target.downloadWords, 0) << c.name;
        EXPECT_LE(target.drawX2, 1023) << c.name;
        // Only display sizes GP1(08h) can set, and polyline colours of 0..255.
        EXPECT_TRUE((std::set<int>{256, 320, 368, 512, 640}.count(target.displayWidth))) << c.name;
        EXPECT_TRUE(target.displayHeight == 240 || target.displayHeight == 480) << c.name;
        for (int32_t component : {target.polylineLast.r, target.polylineLast.g, target.polylineLast.b}) {
            EXPECT_GE(component, 0) << c.name;
            EXPECT_LE(component, 255) << c.name;
        }
        // Whatever was loaded, the GPU goes on: a full-area flat triangle is
        // drawn and state commands take effect.
        send(target, {0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000});
        // The white triangle has corners (0,0), (16,0) and (0,16) and covers (1,1); the trailing
        // E1 only takes effect if no packet or upload is left waiting for words.
        send(target, {0x20FFFFFF, 0x00000000, 0x00000010, 0x00100000, 0xE1000007});
        EXPECT_EQ(target.texpage, 7u) << c.name;
        EXPECT_NE(gputest::pixel(target, 1, 1), 0) << c.name;
    }
}

// Executing whatever FIFO a state left behind never reads past its words.
TEST(GpuState, EveryShortPacketIsIgnored) {
    Gpu gpu;
    // For every command byte, the FIFO holds 1 to length-1 words; executing it must start no
    // upload or polyline and draw nothing.
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t length = Gpu::packetLength(static_cast<uint8_t>(c));
        for (uint32_t have = 1; have < length; ++have) {
            gpu.fifo.assign(have, 0x00FFFFFF);
            // The low 24 bits of the command and every other word are all ones, so a read past the
            // FIFO would not be hidden by zero fields.
            gpu.fifo[0] = c << 24 | 0xFFFFFF;
            gpu.fifoRemaining = 0;
            gpu.executeGp0();
            EXPECT_EQ(gpu.uploadActive, 0) << c;
            EXPECT_EQ(gpu.polylineActive, 0) << c;
        }
    }
    // After all 256 commands, none of the short packets counted as a drawn primitive.
    EXPECT_EQ(gpu.primitiveCount, 0u);
}

}  // namespace
}  // namespace zevrik
