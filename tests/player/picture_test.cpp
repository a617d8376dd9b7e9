/*
 * Checks the player's picture helpers against hand-worked values. presentSchedule gives the
 * presentation phases for each frame at several rates. fitAspect and destinationRect place the
 * picture in a window. vramToRgba converts 15-bit and 24-bit VRAM, including wrapping at the
 * edges, scaled VRAM and a vector too small to read. No test needs SDL or a disc.
 */
#include <gtest/gtest.h>

#include "player/picture.h"

namespace zevrik {
namespace {

TEST(Picture, PresentSchedule) {
    struct Case {
        int32_t rate;
        uint64_t frame;
        std::vector<double> phases;
    };
    // Phases step by 60/rate of a frame. At 90, frame 0 gets 0 and 2/3 and frame 1 gets 1/3. At
    // 30, only even frames present. A rate of 0 or below is treated like 60.
    const std::vector<Case> cases = {
        {60, 0, {0.0}},         {60, 12345, {0.0}},       {30, 1, {}},           {30, 2, {0.0}},
        {90, 0, {0.0, 2.0 / 3}}, {90, 1, {1.0 / 3}},       {120, 7, {0.0, 0.5}},  {0, 5, {0.0}},
        {-5, 5, {0.0}},          {240, 3, {0, 0.25, 0.5, 0.75}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = presentSchedule(c.rate, c.frame);
        ASSERT_EQ(got.size(), c.phases.size()) << c.rate << " " << c.frame;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.phases[i]);
    }
    // Over many frames each rate presents exactly rate / 60 pictures per frame on average.
    for (int32_t rate : {30, 60, 90, 120}) {
        size_t total = 0;
        // 600 frames at 60 per second is ten seconds, so the total is rate * 10; for example 90
        // gives 900 pictures.
        for (uint64_t f = 1; f <= 600; ++f) total += presentSchedule(rate, f).size();
        EXPECT_EQ(total, static_cast<size_t>(rate) * 10) << rate;
    }
}

TEST(Picture, FitAndDestination) {
    // A height of 1080 at 4:3 gives a width of 1440, centred with (1920 - 1440) / 2 = 240 on each
    // side.
    EXPECT_EQ(fitAspect(1920, 1080, 4, 3), (PictureRect{240, 0, 1440, 1080}));
    // Here the width limits instead: 1280 at 4:3 gives a height of 960, centred with (1024 - 960)
    // / 2 = 32 above and below.
    EXPECT_EQ(fitAspect(1280, 1024, 4, 3), (PictureRect{0, 32, 1280, 960}));
    EXPECT_EQ(fitAspect(0, 1024, 4, 3), PictureRect{});
    EXPECT_EQ(fitAspect(1280, 1024, 4, 0), PictureRect{});
    EXPECT_EQ(fitAspect(1280, 720, 16, 9), (PictureRect{0, 0, 1280, 720}));

    // 1080 / 240 rounds down to 4 whole pictures, giving 960 high and 1280 wide at 4:3, centred at
    // (320, 60). With the first flag set (next line), the whole window is used.
    EXPECT_EQ(destinationRect(1920, 1080, false, true, 240, 4, 3), (PictureRect{320, 60, 1280, 960}));
    EXPECT_EQ(destinationRect(1920, 1080, true, true, 240, 4, 3), (PictureRect{0, 0, 1920, 1080}));
    EXPECT_EQ(destinationRect(0, 0, true, false, 240, 4, 3), PictureRect{});
    // Too small for one whole picture: the aspect fit.
    EXPECT_EQ(destinationRect(200, 150, false, true, 240, 4, 3), fitAspect(200, 150, 4, 3));
    EXPECT_EQ(destinationRect(1920, 1080, false, false, 240, 4, 3), fitAspect(1920, 1080, 4, 3));
}

TEST(Picture, VramToRgba15) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    // Each 5-bit channel of 31 widens by a shift of 3 to 0xF8. Red lands in the lowest output
    // byte, alpha is forced to 0xFF, and the mask bit alone gives opaque black.
    vram[0] = 0x7FFF;
    vram[1] = 0x001F;
    vram[2] = 0x8000;  // only the mask bit
    vram[1023] = 0x03E0;
    vram[511 * 1024] = 0x7C00;
    std::vector<uint32_t> out;
    vramToRgba(vram, 0, 0, 3, 1, false, out, 1);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFFF8F8F8, 0xFF0000F8, 0xFF000000}));
    // Wrapping in both directions.
    vramToRgba(vram, 1023, 511, 2, 2, false, out, 1);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFF000000, 0xFFF80000, 0xFF00F800, 0xFFF8F8F8}));

    // Scaled VRAM: each pixel repeated.
    std::vector<uint16_t> scaled(2048 * 1024, 0);
    scaled[2 * 2048 + 2] = 0x001F;
    // At scale 2, native (1, 1) starts at scaled (2, 2). The one native pixel becomes four output
    // pixels, and only the first holds the red one.
    vramToRgba(scaled, 1, 1, 1, 1, false, out, 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFF0000F8, 0xFF000000, 0xFF000000, 0xFF000000}));

    // Too small a vector: black.
    std::vector<uint16_t> tiny(100, 0x7FFF);
    vramToRgba(tiny, 0, 0, 4, 2, false, out, 1);
    EXPECT_EQ(out, std::vector<uint32_t>(8, 0xFF000000));
}

// In 24-bit mode each pixel takes three consecutive bytes of the halfword row, low byte first, and
// the scale argument is ignored.
TEST(Picture, VramToRgba24) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    // Row 0 bytes: 01 02 03 04 05 06 ...
    vram[0] = 0x0201;
    vram[1] = 0x0403;
    vram[2] = 0x0605;
    vram[1023] = 0xBBAA;
    std::vector<uint32_t> out;
    vramToRgba(vram, 0, 0, 2, 1, true, out, 3);  // scale forced to 1
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFF030201, 0xFF060504}));
    // At x = 1022 the second pixel wraps to the row's start.
    vramToRgba(vram, 1022, 0, 2, 1, true, out, 1);
    EXPECT_EQ(out[1], 0xFF0201BBu);
}

}  // namespace
}  // namespace zevrik
