// XA ADPCM: sectors made by a small test-side encoder are decoded by ours and
// by ffmpeg's independent decoder and compared sample for sample before
// resampling; the decoding rules at their edges; the resampler's phase tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/disc/sector_source.h"
#include "core/hw/xa_decoder.h"
#include "support/test_support.h"
#include "support/xa_ffmpeg.h"

namespace zevrik {
namespace {

using Sector = std::vector<uint8_t>;
// Prediction coefficients in 64ths, used as (k0 × last + k1 × before + 32) >> 6. For example,
// filter 1 with last = 1000 predicts (60000 + 32) >> 6 = 938.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

// Encoder: per sound unit it tries every filter and shift, quantises the
// prediction error to 4- or 8-bit values, and keeps the choice with the least
// squared error. It tracks the decoder's history itself (closed loop), so its
// reconstruction is what a correct decoder must produce.
class XaEncoder {
public:
    explicit XaEncoder(uint8_t coding) : format_(xaFormatFromCoding(coding)), coding_(coding) {}

    // Samples one sector takes (interleaved when stereo).
    size_t samplesPerSector() const { return 18 * 28 * (format_.eightBit ? 4 : 8); }

    // Encodes `pcm` (samplesPerSector() values) into a raw Mode 2 Form 2 sector
    // at `lba`; appends the reconstruction to `decoded`. With `randomUnits`
    // the parameters and sample values are drawn at random instead, which
    // drives the predictor into saturation.
    Sector encode(uint32_t lba, const int16_t* pcm, std::vector<int16_t>& decoded, std::mt19937* randomUnits = nullptr) {
        // The sector starts zero-filled, so the sync pattern needs only bytes 1-10 set; bytes 0
        // and 11 stay zero. The four-bit packing below ORs nibbles into these zeros.
        Sector s(hw::kRawSectorSize, 0);
        std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
        // The 150-sector (two-second) lead-in is added before the time is split into BCD minutes,
        // seconds and frames. For example, LBA 0 becomes 150, which is 00:02:00.
        const uint32_t a = lba + 150;
        auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
        s[12] = bcd(a / 4500);
        s[13] = bcd(a / 75 % 60);
        s[14] = bcd(a % 75);
        s[15] = 2;
        // The subheader is written twice, at 16 and 20. Its submode 0x64 is real-time, Form 2 and
        // audio, and its coding byte selects the format the decoder reads.
        const uint8_t sub[4] = {1, 0, 0x64, coding_};
        for (int i = 0; i < 4; ++i) s[16 + i] = s[20 + i] = sub[i];

        const int units = format_.eightBit ? 4 : 8;
        const size_t perGroup = 28 * units;
        for (int g = 0; g < 18; ++g) {
            // The 18 groups of 128 bytes fill the 2304-byte Form 2 data area that follows the
            // 24-byte header.
            uint8_t* group = s.data() + 24 + 128 * g;
            const int16_t* in = pcm + perGroup * g;
            int16_t out[8][28];
            for (int u = 0; u < units; ++u) {
                // In stereo, even units carry channel 0 and odd units channel 1. Unit pair u >> 1
                // covers the same 28 frames of the interleaved input.
                const int c = (format_.stereo && (u & 1)) ? 1 : 0;
                int16_t x[28];
                for (int j = 0; j < 28; ++j)
                    x[j] = format_.stereo ? in[2 * (28 * (u >> 1) + j) + c] : in[28 * u + j];
                // Random mode ignores x, so the encoder's history is pushed through arbitrary
                // parameters and codes.
                Choice best = randomUnits ? randomChoice(*randomUnits, c) : bestChoice(x, c);
                // Filter goes in the high nibble and shift in the low nibble.
                group[4 + u] = static_cast<uint8_t>(best.filter << 4 | best.shift);
                for (int j = 0; j < 28; ++j) {
                    if (format_.eightBit) {
                        // Sample j of unit u is byte 16 + 4j + u. In four-bit mode, units 2k and
                        // 2k+1 share byte 16 + 4j + k, with the even unit in the low nibble.
                        group[16 + 4 * j + u] = static_cast<uint8_t>(best.q[j]);
                    } else {
                        uint8_t& b = group[16 + 4 * j + (u >> 1)];
                        b |= static_cast<uint8_t>((best.q[j] & 0x0F) << ((u & 1) ? 4 : 0));
                    }
                    out[u][j] = static_cast<int16_t>(best.s[j]);
                }
                // The channel's history carries into its next unit, group and sector, because one
                // encoder is used for the whole stream.
                last_[c] = best.s[27];
                before_[c] = best.s[26];
            }
            // The parameter copies around bytes 4-11, as on real discs.
            for (int i = 0; i < 4; ++i) {
                // Bytes 0-3 repeat units 0-3. Bytes 12-15 repeat bytes 4-7 for eight-bit data and
                // bytes 8-11 (units 4-7) for four-bit data.
                group[i] = group[4 + i];
                group[12 + i] = group[format_.eightBit ? 4 + i : 8 + i];
            }
            // Stereo output interleaves each unit pair frame by frame, matching the input layout.
            // Mono output is the units in order.
            if (format_.stereo) {
                for (int u = 0; u < units; u += 2)
                    for (int j = 0; j < 28; ++j) {
                        decoded.push_back(out[u][j]);
                        decoded.push_back(out[u + 1][j]);
                    }
            } else {
                for (int u = 0; u < units; ++u) decoded.insert(decoded.end(), out[u], out[u] + 28);
            }
        }
        return s;
    }

private:
    struct Choice {
        int filter = 0, shift = 0;
        int q[28] = {};
        int32_t s[28] = {};
        int64_t error = 0;
    };

    // Replays the decoder for one unit from channel c's current history, either quantising x or
    // taking fixedQ as given. Squared error is summed only when x is present. The member history
    // is not changed; encode updates it from the chosen result.
    Choice simulate(const int16_t* x, int c, int filter, int shift, const int* fixedQ) const {
        Choice ch;
        ch.filter = filter;
        ch.shift = shift;
        int32_t l = last_[c], b = before_[c];
        const int lo = format_.eightBit ? -128 : -8, hi = format_.eightBit ? 127 : 7;
        // A code q decodes as ((q × scale) >> shift) + pred. With filter 0, nibble 7 and shift 12,
        // that is 28672 >> 12 = 7; with shift 0 it is 28672.
        const int scale = format_.eightBit ? 256 : 4096;
        for (int j = 0; j < 28; ++j) {
            const int32_t pred = (kK0[filter] * l + kK1[filter] * b + 32) >> 6;
            int q;
            if (fixedQ) {
                q = fixedQ[j];
            } else {
                // This inverts the decode formula, then rounds and clamps to the code range. The
                // error from that clamp is what the shift search weighs.
                const double want = (double(x[j]) - pred) * std::ldexp(1.0, shift) / scale;
                q = std::clamp(static_cast<int>(std::lround(want)), lo, hi);
            }
            // Saturating to 16 bits here keeps the predictor history identical to a decoder that
            // saturates the same way.
            const int32_t s = std::clamp<int32_t>(((q * scale) >> shift) + pred, -32768, 32767);
            ch.q[j] = q;
            ch.s[j] = s;
            if (x) ch.error += int64_t(x[j] - s) * (x[j] - s);
            b = l;
            l = s;
        }
        return ch;
    }

    Choice bestChoice(const int16_t* x, int c) const {
        Choice best;
        // An error of -1 marks that no choice has been made yet. The strict comparison keeps the
        // earliest filter and then the smallest shift when errors tie.
        best.error = -1;
        for (int f = 0; f < 4; ++f)
            for (int sh = 0; sh <= 12; ++sh) {
                Choice ch = simulate(x, c, f, sh, nullptr);
                if (best.error < 0 || ch.error < best.error) best = ch;
            }
        return best;
    }

    Choice randomChoice(std::mt19937& rng, int c) const {
        int q[28];
        const int lo = format_.eightBit ? -128 : -8, hi = format_.eightBit ? 127 : 7;
        for (int& v : q) v = std::uniform_int_distribution<int>(lo, hi)(rng);
        // Both the filter (0-3) and the shift (0-12) come from rng() by modulo.
        return simulate(nullptr, c, int(rng() % 4), int(rng() % 13), q);
    }

    XaFormat format_;
    uint8_t coding_;
    // Each channel keeps two values: its last decoded sample and the one before it.
    int32_t last_[2] = {0, 0}, before_[2] = {0, 0};
};

// A test signal: two sines under a slow envelope, a burst of noise and a
// stretch of silence, loud enough to reach full scale now and then.
std::vector<int16_t> testSignal(size_t samples, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<int16_t> v(samples);
    for (size_t i = 0; i < samples; ++i) {
        // t is the frame index, so both stereo channels share the envelope, noise and silence
        // timing. Channel 1's first sine runs faster.
        const size_t t = i / channels;
        const int ch = int(i % channels);
        const double env = 0.5 + 0.5 * std::sin(t * 0.0007);
        double x = env * (22000 * std::sin(t * (0.031 + 0.011 * ch)) + 9000 * std::sin(t * 0.2));
        // Frames 4201-4999 of every 5000 are noise. Silence (frames 8501-8999 of every 9000) is
        // applied after, so it overrides noise where the two overlap.
        if (t % 5000 > 4200) x = noise(rng);
        if (t % 9000 > 8500) x = 0;
        v[i] = static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
    }
    return v;
}

struct Stream {
    std::vector<Sector> sectors;
    std::vector<int16_t> expected;  // the encoder's reconstruction
};

Stream encodeStream(uint8_t coding, int sectors, bool withRandomSectors) {
    XaEncoder enc(coding);
    // Bit 0 of the coding byte selects stereo. The coding byte also seeds the signal, so each
    // format gets a different one.
    const int channels = (coding & 1) ? 2 : 1;
    const auto pcm = testSignal(enc.samplesPerSector() * sectors, channels, coding);
    std::mt19937 rng(1234 + coding);
    Stream st;
    for (int i = 0; i < sectors; ++i) {
        // Sectors 2, 5, 8 and so on use random parameters. Encoder history still runs through
        // them, so later sectors depend on their saturated output.
        const bool random = withRandomSectors && i % 3 == 2;
        st.sectors.push_back(enc.encode(i, pcm.data() + enc.samplesPerSector() * i, st.expected, random ? &rng : nullptr));
    }
    return st;
}

std::vector<int16_t> decodeStream(const Stream& st) {
    // One decoder is used for every sector so history carries across sectors as it does in the
    // encoder. Each sector must be accepted.
    XaDecoder dec;
    std::vector<int16_t> out;
    for (const Sector& s : st.sectors) EXPECT_TRUE(decodeXaSector(dec, s.data(), out));
    return out;
}

struct FormatCase {
    const char* name;
    uint8_t coding;
    int channels;
    int rate;
};

class XaAgainstFfmpeg : public ::testing::TestWithParam<FormatCase> {};

TEST_P(XaAgainstFfmpeg, DecodesSampleForSample) {
    const FormatCase& c = GetParam();
    const Stream st = encodeStream(c.coding, 9, /*withRandomSectors=*/true);
    const auto ours = decodeStream(st);
    ASSERT_EQ(ours.size(), st.expected.size());
    EXPECT_EQ(ours, st.expected);
    // Four-bit sectors yield 4032 samples each, in mono or stereo.
    EXPECT_EQ(ours.size(), size_t(9) * 4032);

    std::vector<int16_t> theirs;
    int channels = 0, rate = 0;
    // ffmpeg also reports channels and rate from the stream, and these are checked against the
    // case.
    ASSERT_TRUE(test::decodeXaWithFfmpeg(st.sectors, theirs, channels, rate));
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(rate, c.rate);
    ASSERT_EQ(theirs.size(), ours.size());
    // std::mismatch gives the first differing position for the failure message.
    const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    EXPECT_TRUE(diff.first == ours.end()) << "first difference at sample " << (diff.first - ours.begin());
}

// As these cases set it, bit 2 of the coding byte selects 18900 Hz over 37800. The case name
// becomes the test suffix.
INSTANTIATE_TEST_SUITE_P(Formats, XaAgainstFfmpeg,
                         ::testing::Values(FormatCase{"Mono37800", 0x00, 1, 37800},
                                           FormatCase{"Stereo37800", 0x01, 2, 37800},
                                           FormatCase{"Mono18900", 0x04, 1, 18900},
                                           FormatCase{"Stereo18900", 0x05, 2, 18900}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(XaDecode, EightBitSectorsMatchTheEncoder) {
    // Bit 4 marks eight-bit coding: 112 samples per group (4 units × 28). There is no ffmpeg
    // comparison here.
    for (uint8_t coding : {0x10, 0x11, 0x15}) {
        const Stream st = encodeStream(coding, 4, true);
        const auto ours = decodeStream(st);
        EXPECT_EQ(ours.size(), size_t(4) * 18 * 112) << int(coding);
        EXPECT_EQ(ours, st.expected) << int(coding);
    }
}

TEST(XaDecode, RefusesAllButForm2Audio) {
    Stream st = encodeStream(0x01, 1, false);
    // Each submode replaces 0x64 at byte 18: data, audio without Form 2, Form 2 without audio, and
    // none. Each is refused and leaves the prefilled output untouched.
    for (uint8_t submode : {0x08, 0x04, 0x20, 0x00}) {
        Sector s = st.sectors[0];
        s[18] = submode;
        XaDecoder dec;
        std::vector<int16_t> out{42};
        EXPECT_FALSE(decodeXaSector(dec, s.data(), out)) << int(submode);
        EXPECT_EQ(out, std::vector<int16_t>{42});
    }
    // Accepted: appended after what was there.
    XaDecoder dec;
    std::vector<int16_t> out{42};
    EXPECT_TRUE(decodeXaSector(dec, st.sectors[0].data(), out));
    EXPECT_EQ(out.size(), 1u + 4032u);
    EXPECT_EQ(out[0], 42);
}

// One four-bit sound group with every unit's parameter `param` and every
// nibble `nibble`.
std::vector<uint8_t> uniformGroup(uint8_t param, int nibble) {
    std::vector<uint8_t> g(128, 0);
    for (int u = 0; u < 8; ++u) g[4 + u] = param;
    // Multiplying by 0x11 repeats the nibble in both halves, so all eight units get the same
    // value. Parameter copies at bytes 0-3 and 12-15 stay zero.
    for (int i = 16; i < 128; ++i) g[i] = static_cast<uint8_t>((nibble & 15) * 0x11);
    return g;
}

// The decoder is taken by value, so the caller's history is not changed.
std::vector<int16_t> decodeGroup(const std::vector<uint8_t>& g, bool stereo = false, XaDecoder dec = {}) {
    std::vector<int16_t> out;
    decodeXaSoundGroup(dec, g.data(), XaFormat{uint8_t(stereo), 0, 37800}, out);
    return out;
}

TEST(XaDecode, NibblesShiftsAndSaturation) {
    struct Case {
        uint8_t param;
        int nibble;
        int16_t first, rest;  // sample 0 and every later sample of a mono group
    };
    // Nibble 8 is -8. For 0x10 with nibble 7, sample 1 is 28672 + ((60 × 28672 + 32) >> 6) =
    // 55552, saturated to 32767. With nibble 8 the first sample is already -32768 and stays there.
    // 0x09 gives 28672 >> 9 = 56.
    const Case cases[] = {
        {0x0C, 7, 7, 7},               // filter 0, shift 12: the nibble itself
        {0x0C, 8, -8, -8},
        {0x00, 7, 28672, 28672},       // shift 0: nibble << 12
        {0x10, 7, 28672, 32767},       // filter 1 accumulates and saturates
        {0x10, 8, -32768, -32768},
        {0x09, 7, 56, 56},
    };
    for (const Case& c : cases) {
        const auto out = decodeGroup(uniformGroup(c.param, c.nibble));
        // A mono group gives 8 units × 28 samples.
        ASSERT_EQ(out.size(), 224u);
        EXPECT_EQ(out[0], c.first) << std::hex << int(c.param);
        EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [&](int16_t v) { return v == c.rest; }))
            << std::hex << int(c.param) << " nibble " << c.nibble;
    }
    // Shifts 13 to 15 decode like 9, whatever the filter and data.
    std::mt19937 rng(7);
    for (int filter = 0; filter < 4; ++filter) {
        std::vector<uint8_t> g(128);
        // Every byte is random, including the parameter bytes, which are then overwritten.
        for (auto& b : g) b = uint8_t(rng());
        for (int u = 0; u < 8; ++u) g[4 + u] = uint8_t(filter << 4 | 9);
        const auto nine = decodeGroup(g);
        for (int shift = 13; shift <= 15; ++shift) {
            for (int u = 0; u < 8; ++u) g[4 + u] = uint8_t(filter << 4 | shift);
            EXPECT_EQ(decodeGroup(g), nine) << filter << "/" << shift;
        }
    }
}

TEST(XaDecode, StereoUnitsKeepSeparateHistories) {
    // Silence with filter 1 lets each channel's history decay on its own.
    XaDecoder start;
    // before stays 0, and filter 1 ignores it anyway (k1 = 0). Zero nibbles make each sample pure
    // prediction: 1000 → 938 and -1000 → -937.
    start.last[0] = 1000;
    start.last[1] = -1000;
    auto decay = [](int32_t v, int steps) {
        std::vector<int16_t> seq;
        for (int i = 0; i < steps; ++i) seq.push_back(int16_t(v = (60 * v + 32) >> 6));
        return seq;
    };
    const auto left = decay(1000, 112), right = decay(-1000, 112);
    const auto out = decodeGroup(uniformGroup(0x10, 0), true, start);
    ASSERT_EQ(out.size(), 224u);
    for (int i = 0; i < 112; ++i) {
        ASSERT_EQ(out[2 * i], left[i]) << i;
        ASSERT_EQ(out[2 * i + 1], right[i]) << i;
    }
    // Mono runs all eight units through channel 0 and leaves channel 1 alone.
    XaDecoder mono = start;
    std::vector<int16_t> monoOut;
    const auto g = uniformGroup(0x10, 0);
    decodeXaSoundGroup(mono, g.data(), XaFormat{0, 0, 37800}, monoOut);
    // All 224 mono samples run through channel 0's history, so the last one is 224 decay steps
    // from 1000.
    EXPECT_EQ(monoOut.back(), decay(1000, 224).back());
    EXPECT_EQ(mono.last[1], -1000);
    // The history carries into the next group: the same group decodes differently.
    XaDecoder carried;
    std::vector<int16_t> a, b;
    const Stream st = encodeStream(0x01, 1, false);
    // The second decode starts from the history the first one left behind.
    decodeXaSector(carried, st.sectors[0].data(), a);
    decodeXaSector(carried, st.sectors[0].data(), b);
    EXPECT_NE(a, b);
}

// ---- Resampler -------------------------------------------------------------

struct PhaseCase {
    uint32_t rate;
    std::vector<int> outputsPerFrame;
    std::vector<uint32_t> phaseAfter;
};

TEST(XaResample, PhaseTables) {
    const PhaseCase cases[] = {
        {37800, {2, 1, 1, 1, 1, 1}, {31500, 25200, 18900, 12600, 6300, 0}},
        {18900, {3, 2, 2}, {12600, 6300, 0}},
    };
    for (const PhaseCase& c : cases) {
        XaResampler r;
        for (int round = 0; round < 3; ++round) {  // the cycle repeats exactly
            for (size_t f = 0; f < c.outputsPerFrame.size(); ++f) {
                const int16_t in[2] = {100, -100};
                std::vector<int16_t> out;
                // The arguments are input, frame count, channel count, rate and output.
                resampleTo44100(r, in, 1, 2, c.rate, out);
                EXPECT_EQ(out.size(), size_t(2 * c.outputsPerFrame[f])) << c.rate << " frame " << f;
                EXPECT_EQ(r.phase, c.phaseAfter[f]) << c.rate << " frame " << f;
            }
        }
    }
}

TEST(XaResample, InterpolatesTowardZeroFromThePreviousFrame) {
    XaResampler r;
    r.previous[0] = 0;
    r.previous[1] = 1000;
    const int16_t in[] = {4200, -1, -4200, 32767};
    std::vector<int16_t> out;
    // Each output is previous + phase × (current - previous) / 44100, using integer division.
    // After the call, previous holds the last input frame.
    resampleTo44100(r, in, 2, 2, 37800, out);
    // Frame 1: phases 0 and 37800; frame 2: phase 31500.
    const std::vector<int16_t> want = {
        0, 1000,                               // phase 0: the previous frame
        3600, 142,                             // 37800/44100 of the way: 1000 + 37800 x (-1001) / 44100
        int16_t(4200 + (31500 * -8400) / 44100), int16_t(-1 + (31500LL * 32768) / 44100),
    };
    EXPECT_EQ(out, want);
    EXPECT_EQ(r.previous[0], -4200);
    EXPECT_EQ(r.previous[1], 32767);

    // Truncation toward zero for negative steps: 0 -> -1 at 37800 gives 0, not -1.
    XaResampler n;
    const int16_t minusOne = -1;
    std::vector<int16_t> o;
    // 37800 × -1 / 44100 truncates to 0; phase 0 also yields previous, which is 0.
    resampleTo44100(n, &minusOne, 1, 1, 37800, o);
    EXPECT_EQ(o, (std::vector<int16_t>{0, 0}));
}

TEST(XaResample, MonoTouchesOnlyTheFirstChannelAndChunkingDoesNotMatter) {
    std::vector<int16_t> in(999);
    std::mt19937 rng(3);
    for (auto& v : in) v = int16_t(rng());
    XaResampler whole;
    whole.previous[1] = 12345;
    std::vector<int16_t> a;
    resampleTo44100(whole, in.data(), in.size(), 1, 18900, a);
    EXPECT_EQ(whole.previous[1], 12345);
    // 999 frames is 333 whole 3-frame cycles, so there are exactly 2331 outputs and the phase ends
    // back at 0.
    EXPECT_EQ(a.size(), size_t(999) * 7 / 3);

    XaResampler pieces;
    pieces.previous[1] = 12345;
    std::vector<int16_t> b;
    // Chunks of 7, with 5 in the last, must match one call, because phase and previous frame carry
    // across calls.
    for (size_t i = 0; i < in.size(); i += 7) resampleTo44100(pieces, in.data() + i, std::min<size_t>(7, in.size() - i), 1, 18900, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(pieces.phase, whole.phase);
}

}  // namespace
}  // namespace zevrik
