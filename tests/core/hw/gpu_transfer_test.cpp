// Fills, VRAM copies, uploads, downloads and whole-VRAM loads.

#include <gtest/gtest.h>

#include "gpu_test_util.h"

namespace zevrik {
namespace {

using gputest::pixel;
using gputest::send;

// Counts the entries in row y, across all 1024 columns, that equal value.
int countPixels(const Gpu& gpu, uint32_t y, uint16_t value) {
    int n = 0;
    for (uint32_t x = 0; x < 1024; ++x) n += gpu.vram[y * 1024 + x] == value;
    return n;
}

// Fill widths round up to a multiple of 16 and 0 writes nothing: 17 becomes 32, and 1009 becomes
// 1024, which covers the whole row once.
TEST(GpuFill, WidthRoundsUpToSixteenAndWraps) {
    const struct {
        uint32_t x, width;
        uint32_t first, count;  // first column written, columns written
    } cases[] = {
        {5, 1, 5, 16}, {5, 16, 5, 16}, {5, 17, 5, 32}, {0, 0, 0, 0}, {3, 1009, 3, 1024}, {1020, 16, 1020, 16},
    };
    for (const auto& c : cases) {
        Gpu gpu;
        // The colour word holds red in bits 0..7 (0x18), green in 8..15 (0x08) and blue in 16..23
        // (0xF8); the fill is at row 9 and one row high.
        send(gpu, {0x02F80800 | 0x18, 9u << 16 | c.x, 1u << 16 | c.width});
        // Each channel keeps its top five bits: 3 | 1 << 5 | 31 << 10 = 0x7C23.
        const uint16_t colour = 0x18 >> 3 | (0x08 >> 3) << 5 | (0xF8 >> 3) << 10;
        EXPECT_EQ(countPixels(gpu, 9, colour), static_cast<int>(c.count)) << c.x << " " << c.width;
        if (c.count) {
            EXPECT_EQ(pixel(gpu, c.first, 9), colour);
            EXPECT_EQ(pixel(gpu, c.first + c.count - 1, 9), colour);
        }
        // The column just past the fill must stay untouched; for x 1020 that is column 1036, which
        // pixel() wraps to 12.
        if (c.count < 1024) {
            EXPECT_EQ(pixel(gpu, c.first + c.count, 9), 0);
        }
        // The height is 1, so rows 8 and 10 must stay empty.
        EXPECT_EQ(countPixels(gpu, 8, colour) + countPixels(gpu, 10, colour), 0);
    }
    // 1020 + 16 wraps to columns 0..11 of the same row.
    Gpu gpu;
    send(gpu, {0x02FFFFFF, 2u << 16 | 1020, 1u << 16 | 16});
    EXPECT_EQ(pixel(gpu, 11, 2), 0x7FFF);
    EXPECT_EQ(pixel(gpu, 12, 2), 0);
}

TEST(GpuFill, IgnoresMaskAndDrawingAreaAndWrapsRows) {
    Gpu gpu;
    pixel(gpu, 100, 510) = 0x8000;
    // Both mask flags are turned on and the drawing area is 500..510 by 0..10, so the fill at x 96
    // lies outside it.
    send(gpu, {0xE6000003, 0xE3000000 | 0 << 10 | 500, 0xE4000000 | 10 << 10 | 510});
    // Four rows from 510 wrap to rows 510, 511, 0 and 1; red 0xF8 becomes 0x001F.
    send(gpu, {0x02000000 | 0x0000F8, 510u << 16 | 96, 4u << 16 | 16});
    EXPECT_EQ(pixel(gpu, 100, 510), 0x001F);  // mask bit overwritten, never set
    EXPECT_EQ(pixel(gpu, 96, 511), 0x001F);
    EXPECT_EQ(pixel(gpu, 96, 0), 0x001F);
    EXPECT_EQ(pixel(gpu, 96, 1), 0x001F);
    EXPECT_EQ(pixel(gpu, 96, 2), 0);
}

// The copy goes from (0,0) to (1,0), size 4x1. Each pixel is read after the one before it was
// written, so value 1 spreads to columns 0..4 while column 5 keeps 6.
TEST(GpuCopy, ForwardCopyRepeatsOverlap) {
    Gpu gpu;
    for (uint32_t x = 0; x < 8; ++x) pixel(gpu, x, 0) = static_cast<uint16_t>(x + 1);
    send(gpu, {0x80000000, 0, 1, 1u << 16 | 4});
    for (uint32_t x = 0; x <= 4; ++x) EXPECT_EQ(pixel(gpu, x, 0), 1) << x;
    EXPECT_EQ(pixel(gpu, 5, 0), 6);

    // Wrapping source and destination; size 0 copies nothing.
    pixel(gpu, 1023, 511) = 0x1234;
    pixel(gpu, 0, 0) = 0x5678;
    // A 2x2 copy from (1023, 511) wraps its source to (0,0), so (21,21) receives pixel (0,0).
    send(gpu, {0x80000000, 511u << 16 | 1023, 20u << 16 | 20, 2u << 16 | 2});
    EXPECT_EQ(pixel(gpu, 20, 20), 0x1234);
    EXPECT_EQ(pixel(gpu, 21, 21), 0x5678);
}

// Copy sizes are ((w - 1) & 0x3FF) + 1 by ((h - 1) & 0x1FF) + 1: 0 stands
// for 1024 columns or 512 rows.
TEST(GpuCopy, SizeZeroIsAWholeRowOrColumn) {
    Gpu gpu;
    for (uint32_t x = 0; x < 1024; ++x) pixel(gpu, x, 0) = static_cast<uint16_t>(x + 1);
    // Width 0x400 gives ((0x400 - 1) & 0x3FF) + 1 = 1024.
    send(gpu, {0x80000000, 0, 5u << 16, 1u << 16 | 0x400});  // 1024 x 1 to row 5
    for (uint32_t x = 0; x < 1024; ++x) ASSERT_EQ(pixel(gpu, x, 5), x + 1) << x;

    for (uint32_t y = 0; y < 512; ++y) pixel(gpu, 700, y) = static_cast<uint16_t>(y + 7);
    // Height 0x200 gives 512 rows, the whole column.
    send(gpu, {0x80000000, 700, 900, 0x200u << 16 | 1});  // 1 x 512 to column 900
    for (uint32_t y = 0; y < 512; ++y) ASSERT_EQ(pixel(gpu, 900, y), pixel(gpu, 700, y)) << y;

    // Size word 0: 1024 x 512 one row down; the forward copy then repeats
    // row 0 into every row, the last one too.
    send(gpu, {0x80000000, 0, 1u << 16, 0});
    for (uint32_t x : {0u, 511u, 1023u}) EXPECT_EQ(pixel(gpu, x, 511), x + 1) << x;
}

TEST(GpuUpload, OddPixelCountDropsLastHighHalf) {
    Gpu gpu;
    // Three pixels need two words; the upload ends after the second, and its high half (0x4444) is
    // never written.
    send(gpu, {0xA0000000, 7u << 16 | 10, 1u << 16 | 3, 0x22221111, 0x44443333});
    EXPECT_EQ(gpu.uploadActive, 0);
    EXPECT_EQ(pixel(gpu, 10, 7), 0x1111);
    EXPECT_EQ(pixel(gpu, 11, 7), 0x2222);
    EXPECT_EQ(pixel(gpu, 12, 7), 0x3333);
    EXPECT_EQ(pixel(gpu, 13, 7), 0);
    EXPECT_EQ(pixel(gpu, 10, 8), 0);
}

// Upload sizes are ((w - 1) & 0x3FF) + 1 by ((h - 1) & 0x1FF) + 1: a width
// of 1024 or a height of 512 (or 0, standing for them) takes all its data
// words, and the word after them is a command again.
TEST(GpuUpload, SizesCoverTheWholeVramWidthAndHeight) {
    const struct {
        uint32_t size;
        uint32_t w, h;
    } cases[] = {
        {1u << 16 | 0x400, 1024, 1}, {0x200u << 16 | 1, 1, 512}, {0, 1024, 512},
        {5, 5, 512},                 {5u << 16, 1024, 5},        {0x7FFu << 16 | 0x7FF, 1023, 511},
    };
    for (const auto& c : cases) {
        Gpu gpu;
        send(gpu, {0xA0000000, 3u << 16 | 2, c.size});
        const uint32_t words = (c.w * c.h + 1) / 2;
        // Word i carries pixel values 2i+1 (low half) and 2i+2 (high half), so pixel n holds n+1
        // truncated to 16 bits.
        for (uint32_t i = 0; i < words; ++i) gpu.writeGp0(((2 * i + 2) & 0xFFFF) << 16 | ((2 * i + 1) & 0xFFFF));
        EXPECT_EQ(gpu.uploadActive, 0) << std::hex << c.size;
        send(gpu, {0xE1000009});
        EXPECT_EQ(gpu.texpage, 9u) << std::hex << c.size;
        EXPECT_EQ(pixel(gpu, 2, 3), 1) << std::hex << c.size;
        // For 1024x512 this is 524288, which truncates to 0; pixel() wraps the corner (1025, 514)
        // to (1, 2).
        const uint32_t last = c.w * c.h;  // the last pixel's value
        EXPECT_EQ(pixel(gpu, 2 + c.w - 1, 3 + c.h - 1), static_cast<uint16_t>(last)) << std::hex << c.size;
    }
}

TEST(GpuTransfer, UploadDownloadRoundTripAcrossTheWrap) {
    Gpu gpu;
    std::vector<uint16_t> picture;
    for (uint32_t i = 0; i < 9 * 5; ++i) picture.push_back(static_cast<uint16_t>(i * 2654435761u >> 16));
    // The 9x5 picture at (1020, 509) spans columns 1020..1023 then 0..4, and rows 509..511 then
    // 0..1.
    gputest::upload(gpu, 1020, 509, 9, 5, picture);
    EXPECT_EQ(pixel(gpu, 1020, 509), picture[0]);
    EXPECT_EQ(pixel(gpu, 4, 509), picture[8]);   // column wraps
    // Index 36 is row 4, column 0, which lands at y 513 and wraps to 1.
    EXPECT_EQ(pixel(gpu, 1020, 1), picture[36]);  // row wraps

    // Downloading the same wrapped rectangle sets GPUSTAT bit 27 while words remain.
    send(gpu, {0xC0000000, 509u << 16 | 1020, 5u << 16 | 9});
    EXPECT_EQ(gpu.readGpustat() & 0x08000000, 0x08000000u);
    std::vector<uint16_t> back;
    // 45 pixels take 23 words, and the last word carries one pixel.
    for (int i = 0; i < 23; ++i) {
        const uint32_t word = gpu.readGpuread();
        back.push_back(static_cast<uint16_t>(word));
        if (i < 22) {
            back.push_back(static_cast<uint16_t>(word >> 16));
        } else {
            EXPECT_EQ(word >> 16, 0u);  // odd count: nothing above the last pixel
        }
    }
    EXPECT_EQ(back, picture);
    EXPECT_EQ(gpu.readGpustat() & 0x08000000, 0u);
}

TEST(GpuDownload, SizeZeroIsWholeVramAndLatchRepeats) {
    Gpu gpu;
    send(gpu, {0xC0000000, 0, 0});
    EXPECT_EQ(gpu.downloadW, 1024u);
    EXPECT_EQ(gpu.downloadH, 512u);
    // 1024 x 512 = 524288 pixels, which is 262144 words.
    EXPECT_EQ(gpu.downloadWords, 262144);

    pixel(gpu, 3, 3) = 0xBEEF;
    send(gpu, {0xC0000000, 3u << 16 | 3, 1u << 16 | 1});
    EXPECT_EQ(gpu.readGpuread(), 0xBEEFu);
    // Reading past the end repeats the last word, and bit 27 is already clear.
    EXPECT_EQ(gpu.readGpuread(), 0xBEEFu);
    EXPECT_EQ(gpu.readGpustat() & 0x08000000, 0u);
    // GP1(00h) clears the GPUREAD latch to 0.
    gpu.writeGp1(0x00000000);
    EXPECT_EQ(gpu.readGpuread(), 0u);
}

TEST(GpuTransfer, LoadVramReplacesAndReports) {
    Gpu gpu;
    gputest::RecordingListener listener;
    gpu.listener = &listener;
    std::vector<uint16_t> snapshot(524288);
    for (size_t i = 0; i < snapshot.size(); ++i) snapshot[i] = static_cast<uint16_t>(i * 7);
    // A full snapshot is copied into VRAM and reported as a single VRAM write over all of it.
    gpu.loadVram(snapshot);
    EXPECT_EQ(gpu.vram, snapshot);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].args, (std::vector<int64_t>{0, 0, 1024, 512}));
    gpu.loadVram(std::vector<uint16_t>(10, 1));  // short snapshot: only its part changes
    EXPECT_EQ(gpu.vram.size(), 524288u);
    EXPECT_EQ(gpu.vram[9], 1);
    EXPECT_EQ(gpu.vram[10], snapshot[10]);
    gpu.listener = nullptr;
}

}  // namespace
}  // namespace zevrik
