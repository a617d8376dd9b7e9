/*
 * Tests VagDecoder::decode. vagFile writes a 48-byte header with the "VAGp" tag, a big-endian data
 * size at 12 and sample rate at 16, and then the given blocks; adpcmBlock makes one 16-byte block
 * of a head byte, a flags byte and 14 data bytes, which decodes to 28 samples. The tests compare
 * whole sounds from the Python writer, then fix the header defaults, the sample arithmetic, how
 * data size and flags end decoding, and refused headers.
 */
#include "cli/selftest/vag_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/util/byte_order.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

std::vector<uint8_t> vagFile(uint32_t dataSize, uint32_t rate, const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> v(48 + blocks.size(), 0);
    v[0] = 'V', v[1] = 'A', v[2] = 'G', v[3] = 'p';
    for (int i = 0; i < 4; ++i) {
        // Big-endian: byte 12 gets the top eight bits of the size.
        v[12 + i] = static_cast<uint8_t>(dataSize >> (24 - 8 * i));
        v[16 + i] = static_cast<uint8_t>(rate >> (24 - 8 * i));
    }
    std::copy(blocks.begin(), blocks.end(), v.begin() + 48);
    return v;
}

std::vector<uint8_t> adpcmBlock(uint8_t head, uint8_t flags, std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> b = {head, flags};
    // Data is padded with zeros, or cut, to exactly 14 bytes.
    data.resize(14, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(VagDecoder, EncodedSoundsMatchTheWriter) {
    test::TempDir dir;
    const std::string script = std::string(ZEVRIK_SOURCE_DIR) + "/tests/cli/selftest/tim_vag_writer.py";
    ASSERT_EQ(test::runCommand("python3 " + test::quoted(script) + " " + test::quoted(dir.path().string())), 0);
    struct Case {
        const char* name;
        const char* storedName;
    };
    // The stored name differs from the file name, so the decoder must read it from the header.
    for (const Case c : {Case{"sine", "sine440"}, Case{"noise", "sixteen-bytes-nm"}}) {
        SCOPED_TRACE(c.name);
        const auto file = test::readFile(dir / (std::string(c.name) + ".vag"));
        const auto expect = test::readFile(dir / (std::string(c.name) + ".expect"));
        const VagSound sound = VagDecoder::decode(file.data(), file.size());
        ASSERT_TRUE(sound.ok);
        EXPECT_EQ(sound.name, c.storedName);
        EXPECT_EQ(sound.sampleRate, readLe32(expect.data()));
        EXPECT_EQ(sound.loop, readLe32(expect.data() + 4) != 0);
        EXPECT_EQ(sound.loopStart, readLe32(expect.data() + 8));
        EXPECT_EQ(sound.loopEnd, readLe32(expect.data() + 12));
        // The .expect file holds rate, loop flag, loop start, loop end and count as 32-bit values,
        // then count decoded samples and count source samples.
        const uint32_t count = readLe32(expect.data() + 16);
        ASSERT_EQ(sound.samples.size(), count);
        double error = 0, power = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const auto expected = static_cast<int16_t>(readLe16(expect.data() + 20 + 2 * i));
            ASSERT_EQ(sound.samples[i], expected) << "sample " << i;
            const auto source = static_cast<int16_t>(readLe16(expect.data() + 20 + 2 * count + 2 * i));
            error += std::pow(sound.samples[i] - source, 2);
            power += std::pow(source, 2);
        }
        // The sound is the signal the writer encoded, not merely the same bits.
        EXPECT_GT(10 * std::log10(power / error), 15.0);
    }
}

TEST(VagDecoder, HeaderFieldsAndOneSilentBlock) {
    // A rate of 0 gives 44100, and one block with flags 0x01 and no loop ends at its 28 samples.
    const auto v = vagFile(16, 0, adpcmBlock(0x08, 0x01));
    const VagSound s = VagDecoder::decode(v.data(), v.size());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.samples, std::vector<int16_t>(28, 0));
    EXPECT_EQ(s.sampleRate, 44100u);
    EXPECT_FALSE(s.loop);
    EXPECT_EQ(s.loopEnd, 28u);
    EXPECT_EQ(s.channels, 1u);

    const auto rate = vagFile(16, 22050, adpcmBlock(0, 1));
    EXPECT_EQ(VagDecoder::decode(rate.data(), rate.size()).sampleRate, 22050u);
}

TEST(VagDecoder, NibblesShiftsAndUnroundedHistory) {
    auto v = vagFile(16, 0, adpcmBlock(0x00, 0x01, {0x7F}));
    VagSound s = VagDecoder::decode(v.data(), v.size());
    ASSERT_GE(s.samples.size(), 2u);
    // With head 0x00 each signed nibble is placed in the top four bits, low nibble first: 0xF is
    // -1, giving -4096, and 7 gives 28672.
    EXPECT_EQ(s.samples[0], -4096);
    EXPECT_EQ(s.samples[1], 28672);

    // Filter 1, shift 12: 1, then 0.9375 + 1 = 1.9375 cut to 1, then
    // 0.9375 * 1.9375 + 1 = 2.816... cut to 2: the history is not rounded.
    v = vagFile(16, 0, adpcmBlock(0x1C, 0x01, {0x11, 0x01}));
    s = VagDecoder::decode(v.data(), v.size());
    ASSERT_GE(s.samples.size(), 3u);
    EXPECT_EQ(s.samples[0], 1);
    EXPECT_EQ(s.samples[1], 1);
    EXPECT_EQ(s.samples[2], 2);

    // Shift 15 is applied as it is: a nibble of -8 gives -1.
    v = vagFile(16, 0, adpcmBlock(0x0F, 0x01, {0x08}));
    EXPECT_EQ(VagDecoder::decode(v.data(), v.size()).samples[0], -1);
}

TEST(VagDecoder, DataSizeLimitsAndEndFlag) {
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 3; ++i) {
        auto b = adpcmBlock(0, i == 1 ? 0x04 : 0);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    blocks.resize(blocks.size() + 7);  // a trailing part block
    auto v = vagFile(0xFFFFFFFF, 0, blocks);
    VagSound s = VagDecoder::decode(v.data(), v.size());
    EXPECT_TRUE(s.ok);
    // The 0xFFFFFFFF data size is bounded by the file: three whole blocks give 84 samples and the
    // 7 trailing bytes are ignored; the 0x04 flag on the middle block sets the loop, starting at
    // its first sample, 28.
    EXPECT_EQ(s.samples.size(), 84u);
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(s.loopStart, 28u);

    v = vagFile(0, 0, blocks);
    s = VagDecoder::decode(v.data(), v.size());
    EXPECT_TRUE(s.ok);
    // A data size of 0 decodes nothing but still succeeds.
    EXPECT_TRUE(s.samples.empty());

    auto ended = adpcmBlock(0, 1);
    ended.insert(ended.end(), blocks.begin(), blocks.end());
    v = vagFile(0xFFFF, 0, ended);
    // Flags 0x01 on the first block stop decoding after it, though the data size covers more.
    EXPECT_EQ(VagDecoder::decode(v.data(), v.size()).samples.size(), 28u);
}

TEST(VagDecoder, RefusedHeaders) {
    std::vector<uint8_t> shortHeader(47, 0);
    // 47 bytes are one short of the 48-byte header.
    EXPECT_FALSE(VagDecoder::decode(shortHeader.data(), shortHeader.size()).ok);
    auto wrong = vagFile(0, 0, {});
    // The tag is compared case by case, so "VAGP" is refused.
    wrong[3] = 'P';
    EXPECT_FALSE(VagDecoder::decode(wrong.data(), wrong.size()).ok);
    EXPECT_FALSE(VagDecoder::decode(nullptr, 64).ok);
}

}  // namespace
}  // namespace zevrik
