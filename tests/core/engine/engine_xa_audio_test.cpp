// XA audio end to end: a disc with two interleaved XA channels, a guest
// program that sets the drive's XA mode and filter and starts ReadS, and the
// SPU's output compared with ffmpeg's decode of the chosen channel's sectors,
// resampled to 44100 Hz and put through the CD and main volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/disc/disc_fixture.h"
#include "core/disc/sector_source.h"
#include "engine_fixture.h"
#include "support/xa_ffmpeg.h"

namespace zevrik::test {
namespace {

using Sector = std::vector<uint8_t>;

constexpr uint32_t kStreamLba = 300;
constexpr uint32_t kParams = 0x800F0100;
constexpr int kSectorsPerChannel = 6;
constexpr uint8_t kFile = 1;

// One Form 2 audio sector of `channel` with random sound groups: every unit
// with its own filter and a shift of 4 to 10, so the signal is loud but not
// stuck at full scale. mkdisc writes the sync and address.
Sector xaSector(uint8_t channel, uint8_t coding, std::mt19937& rng) {
    Sector s(hw::kRawSectorSize, 0);
    s[15] = 2;
    const uint8_t subheader[4] = {kFile, channel, 0x64, coding};
    for (int i = 0; i < 4; ++i) s[16 + i] = s[20 + i] = subheader[i];
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = s.data() + 24 + 128 * g;
        for (int u = 0; u < 8; ++u) {
            const auto parameter = static_cast<uint8_t>((rng() % 4) << 4 | (4 + rng() % 7));
            group[4 + u] = parameter;
            group[u < 4 ? u : 8 + u] = parameter;  // the copies at 0..3 and 12..15
        }
        for (int i = 16; i < 128; ++i) group[i] = static_cast<uint8_t>(rng());
    }
    return s;
}

// Linear interpolation to 44100 Hz from the previous input frame, the phase
// counted in 1/44100 of an input frame; mono comes out as equal pairs.
std::vector<int16_t> to44100Stereo(const std::vector<int16_t>& in, int channels, int rate) {
    std::vector<int16_t> out;
    int32_t previous[2] = {0, 0};
    uint32_t phase = 0;
    for (size_t f = 0; f + channels <= in.size(); f += channels) {
        for (; phase < 44100; phase += rate)
            for (int ch = 0; ch < 2; ++ch) {
                const int c = channels == 2 ? ch : 0;
                const int64_t delta = int64_t{in[f + c]} - previous[c];
                out.push_back(static_cast<int16_t>(previous[c] + int64_t{phase} * delta / 44100));
            }
        phase -= 44100;
        for (int c = 0; c < channels; ++c) previous[c] = in[f + c];
    }
    return out;
}

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

class EngineXaAudioTest : public EngineTest {
protected:
    void TearDown() override {
        engine.reset();
        engine.disc.close();
        EngineTest::TearDown();
    }
    TempDir dir;
};

TEST_F(EngineXaAudioTest, FilteredChannelReachesTheSpuOutputAsFfmpegDecodesIt) {
    if (!guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    // Channel 0 mono 37800 Hz and channel 1 stereo 18900 Hz, interleaved.
    struct Channel {
        uint8_t coding;
        std::vector<Sector> sectors;
    };
    Channel channels[2] = {{0x00, {}}, {0x05, {}}};
    std::mt19937 rng(2024);
    Sector stream;
    for (int i = 0; i < 2 * kSectorsPerChannel; ++i) {
        Channel& c = channels[i % 2];
        c.sectors.push_back(xaSector(static_cast<uint8_t>(i % 2), c.coding, rng));
        stream.insert(stream.end(), c.sectors.back().begin(), c.sectors.back().end());
    }
    writeFile(dir / "stream.xa", stream);
    writeTree(dir / "src", {{"README.TXT", bytesOf("XA stream at LBA 300\n")}});
    std::string output;
    ASSERT_EQ(mkdisc({"--src", (dir / "src").string(), "--format", "mode2", "--place",
                      std::to_string(kStreamLba) + ":" + (dir / "stream.xa").string(), (dir / "disc.bin").string()},
                     &output),
              0)
        << output;

    struct Case {
        uint8_t channel;
        int expectChannels;
        int expectRate;
    };
    for (const Case& c : {Case{0, 1, 37800}, Case{1, 2, 18900}}) {
        SCOPED_TRACE("channel " + std::to_string(c.channel));
        std::vector<int16_t> decoded;
        int channelCount = 0, rate = 0;
        ASSERT_TRUE(decodeXaWithFfmpeg(channels[c.channel].sectors, decoded, channelCount, rate));
        ASSERT_EQ(channelCount, c.expectChannels);
        ASSERT_EQ(rate, c.expectRate);
        const std::vector<int16_t> resampled = to44100Stereo(decoded, channelCount, rate);
        ASSERT_EQ(resampled.size(), size_t{2} * kSectorsPerChannel * 4704);

        engine.reset();
        ASSERT_TRUE(engine.disc.openImage((dir / "disc.bin").string()));
        loadProgram("cdrom_xa_play");
        const uint32_t params[3] = {kStreamLba, kFile, c.channel};
        std::memcpy(engine.ram.data() + (kParams & Engine::kRamMask), params, sizeof params);
        std::vector<int16_t> heard, frame;
        engine.spu.takeSamples(frame);
        // The stream plays for 38.4 frames once its first sector is read.
        const int frames = 2 + static_cast<int>(resampled.size() / 1470) + 4;
        for (int i = 0; i < frames; ++i) {
            engine.runFrame();
            engine.spu.takeSamples(frame);
            heard.insert(heard.end(), frame.begin(), frame.end());
        }
        ASSERT_EQ(result(0), kResultDone);
        EXPECT_EQ(result(2), 0u) << "every command acknowledged";
        EXPECT_EQ(result(3), 0xC8u) << "mode read back";
        EXPECT_EQ(result(4), uint32_t{kFile} << 8 | c.channel) << "filter read back";
        EXPECT_EQ(heard.size(), size_t{1470} * frames);

        // What the SPU must play: the CD volume (0x7FFF) on the sample, then
        // the main volume on the dry sum.
        std::vector<int16_t> expected;
        for (size_t i = 0; i < resampled.size(); ++i) {
            const int32_t dry = (int32_t{resampled[i]} * 0x7FFF) >> 15;
            expected.push_back(clamp16((int32_t{clamp16(dry)} * engine.spu.currentMainVolume[i & 1]) >> 15));
        }
        const auto loud = std::count_if(expected.begin(), expected.end(), [](int16_t v) { return v > 256 || v < -256; });
        const auto clipped = std::count_if(expected.begin(), expected.end(), [](int16_t v) { return v >= 32766 || v <= -32767; });
        ASSERT_GT(loud, static_cast<std::ptrdiff_t>(expected.size() / 2)) << "a stream worth hearing";
        ASSERT_LT(clipped, static_cast<std::ptrdiff_t>(expected.size() / 10));
        // Silence, then the whole stream without a gap, then silence again.
        auto start = heard.end();
        for (auto it = heard.begin(); it + expected.size() <= heard.end(); it += 2) {
            if (std::equal(expected.begin(), expected.end(), it)) {
                start = it;
                break;
            }
        }
        ASSERT_TRUE(start != heard.end()) << "the decoded stream is not heard as one piece";
        EXPECT_TRUE(std::all_of(heard.begin(), start, [](int16_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(start + expected.size(), heard.end(), [](int16_t v) { return v == 0; }));
        EXPECT_LT(start - heard.begin(), 2 * 1470) << "the first sector plays within two frames";
        EXPECT_TRUE(engine.spu.cdInput.empty());
    }
}

}  // namespace
}  // namespace zevrik::test
