/*
 * Tests TimParser::parse and bgr555ToRgba. A Python writer run once per suite fills a temporary
 * directory with TIM files, each beside a .expect file holding the width, the height and then
 * every pixel as little-endian 32-bit values, and every depth must decode to exactly those.
 * Hand-built files then pin the 4-bit nibble order, 8-bit indexes past the colour table and
 * headers that must be refused.
 */
#include "cli/selftest/tim_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/util/byte_order.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

// TIM files and their pixels from the test-side writer.
class TimFixtures : public ::testing::Test {
protected:
    // Runs once before the fixture's tests and shares one directory through the static pointer, so
    // the writer script runs once rather than per test; TearDownTestSuite frees it.
    static void SetUpTestSuite() {
        dir = new test::TempDir();
        const std::string script = std::string(ZEVRIK_SOURCE_DIR) + "/tests/cli/selftest/tim_vag_writer.py";
        ASSERT_EQ(test::runCommand("python3 " + test::quoted(script) + " " + test::quoted(dir->path().string())), 0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static test::TempDir* dir;
};
test::TempDir* TimFixtures::dir = nullptr;

TEST_F(TimFixtures, DecodesEveryDepthAsTheWriterEncodedIt) {
    const char* cases[] = {"tim4_clut", "tim4_bare",  "tim8_clut", "tim8_two_rows", "tim8_bare",
                           "tim15",     "tim15_clut", "tim24",     "tim24_odd"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const auto file = test::readFile(*dir / (std::string(name) + ".tim"));
        const auto expect = test::readFile(*dir / (std::string(name) + ".expect"));
        ASSERT_GE(expect.size(), 8u);
        const TimImage image = TimParser::parse(file.data(), file.size());
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, readLe32(expect.data()));
        EXPECT_EQ(image.height, readLe32(expect.data() + 4));
        // The .expect file is an 8-byte width and height followed by 4 bytes per pixel.
        ASSERT_EQ(image.pixels.size() * 4, expect.size() - 8);
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            ASSERT_EQ(image.pixels[i], readLe32(expect.data() + 8 + 4 * i)) << "pixel " << i;
        }
    }
}

TEST(TimParser, ColourConversion) {
    // 0x7FFF is opaque white and 0x0000 fully transparent; the top bit changes the alpha, giving
    // 0xB4 on white but opaque on black; the low five bits land in the low byte, as red.
    EXPECT_EQ(bgr555ToRgba(0x7FFF), 0xFFFFFFFFu);
    EXPECT_EQ(bgr555ToRgba(0xFFFF), 0xB4FFFFFFu);
    EXPECT_EQ(bgr555ToRgba(0x8000), 0xFF000000u);
    EXPECT_EQ(bgr555ToRgba(0x0000), 0x00000000u);
    EXPECT_EQ(bgr555ToRgba(0x001F), 0xFF0000FFu);
}

// A 4-bit picture with a 16-colour table; `pixelBytes` fill its 2 x 2 units.
std::vector<uint8_t> fourBitTim(const std::vector<uint16_t>& clut, const std::vector<uint8_t>& pixelBytes) {
    // The 72 bytes are an 8-byte file header, a 44-byte table block (12-byte block header plus 16
    // entries of 2 bytes) and a 20-byte picture block (12 plus 8 pixel bytes); 2 x 2 units of 2
    // bytes hold four 4-bit pixels each, so the picture is 8 x 2.
    std::vector<uint8_t> t(72, 0);
    t[0] = 0x10;
    t[4] = 8;
    writeLe32(&t[8], 44);
    writeLe16(&t[16], 16);
    writeLe16(&t[18], 1);
    for (size_t i = 0; i < clut.size(); ++i) writeLe16(&t[20 + 2 * i], clut[i]);
    writeLe32(&t[52], 20);
    writeLe16(&t[60], 2);
    writeLe16(&t[62], 2);
    std::copy(pixelBytes.begin(), pixelBytes.end(), t.begin() + 64);
    return t;
}

TEST(TimParser, FourBitNibblesAndTheSelfTestPicture) {
    const auto blank = fourBitTim({}, {});
    TimImage image = TimParser::parse(blank.data(), blank.size());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 2u);
    // Table entries left at 0 convert to fully transparent 0, so all 16 pixels are 0.
    EXPECT_EQ(image.pixels, std::vector<uint32_t>(16, 0));

    // The byte 0x21 holds index 1 in its low nibble and index 2 in its high one.
    const auto t = fourBitTim({0, 0x001F, 0x03E0}, {0x21});
    image = TimParser::parse(t.data(), t.size());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.pixels[0], bgr555ToRgba(0x001F));  // low nibble first
    EXPECT_EQ(image.pixels[1], bgr555ToRgba(0x03E0));
}

TEST(TimParser, EightBitIndexesPastAShortTableAreOpaqueBlack) {
    // 256-entry table declared over 16 colours of data: the block holds 16.
    std::vector<uint8_t> t = {0x10, 0, 0, 0, 9, 0, 0, 0};
    std::vector<uint8_t> clut(12 + 32, 0);
    writeLe32(&clut[0], 44);
    writeLe16(&clut[8], 16);
    writeLe16(&clut[10], 1);
    for (int i = 0; i < 16; ++i) writeLe16(&clut[12 + 2 * i], 0x7FFF);
    t.insert(t.end(), clut.begin(), clut.end());
    std::vector<uint8_t> img(12 + 4, 0);
    writeLe32(&img[0], 16);
    writeLe16(&img[8], 2);
    writeLe16(&img[10], 1);
    img[12] = 15;
    // Index 15 is the last entry held, giving white; 16, 255 and 200 are past the 16 entries and
    // come out opaque black.
    img[13] = 16;
    img[14] = 255;
    img[15] = 200;
    t.insert(t.end(), img.begin(), img.end());
    const TimImage image = TimParser::parse(t.data(), t.size());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000}));
}

TEST(TimParser, RefusedHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> badMagic = fourBitTim({}, {});
    badMagic[0] = 0x11;
    std::vector<uint8_t> mode4 = fourBitTim({}, {});
    mode4[4] = 0x0C;
    // 19 bytes cannot hold the 8-byte file header plus the 12-byte table block header.
    std::vector<uint8_t> shortClut(19, 0);
    shortClut[0] = 0x10;
    shortClut[4] = 8;
    std::vector<uint8_t> shortImageBlock = fourBitTim({}, {});
    // 11 is smaller than the 12-byte block header the length must include.
    writeLe32(&shortImageBlock[52], 11);
    std::vector<uint8_t> hugeClut = fourBitTim({}, {});
    writeLe16(&hugeClut[16], 0xFFFF);
    writeLe16(&hugeClut[18], 0xFFFF);
    std::vector<uint8_t> hugeImage = fourBitTim({}, {});
    writeLe16(&hugeImage[60], 0xFFFF);
    writeLe16(&hugeImage[62], 0xFFFF);
    std::vector<uint8_t> clutPastEnd = fourBitTim({}, {});
    // Block lengths near the top of the 32-bit range point far past the data.
    writeLe32(&clutPastEnd[8], 0xFFFFFFF0);
    std::vector<uint8_t> imagePastEnd = fourBitTim({}, {});
    writeLe32(&imagePastEnd[52], 0xFFFFFFFF);
    const Case cases[] = {
        {"short", {0x10, 0, 0, 0}},  {"magic", badMagic},          {"mode 4", mode4},
        {"clut header", shortClut},  {"image block 11", shortImageBlock}, {"clut dimensions", hugeClut},
        {"image dimensions", hugeImage}, {"clut length", clutPastEnd}, {"image length", imagePastEnd},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(TimParser::parse(c.bytes.data(), c.bytes.size()).ok) << c.name;
    }
    EXPECT_FALSE(TimParser::parse(nullptr, 100).ok);
}

}  // namespace
}  // namespace zevrik
