/*
 * Tests the movie path from sectors to pixels. strSector writes one sector with a chunk header and
 * part of a frame, and encodeFrame builds a frame of random macroblock codes through the test
 * encoder together with the floating-point picture they stand for. StrDemuxer collects the chunks
 * into a StrFrame, MdecFrameDecoder turns its bytes into pixels, and expectPicture compares those
 * with the reference within a tolerance. Further tests cover the demuxer's refusals and buffer
 * limit, truncated or empty frames, and the host IDCT and colour conversion on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "cli/selftest/mdec_frame_decoder.h"
#include "cli/selftest/str_demuxer.h"
#include "core/util/byte_order.h"
#include "support/mdec_encoder.h"

namespace zevrik {
namespace {

using namespace test::mdec_encoder;

constexpr size_t kRawSector = 2352;
// Frame bytes carried by each sector in the round trip; below the 2304 bytes of room in a raw
// sector (2352 less the 24-byte lead and the 24-byte chunk header), so no chunk is cut.
constexpr size_t kChunkPayload = 2016;

// One movie sector carrying `payload` as chunk `index` of `count`.
std::vector<uint8_t> strSector(size_t size, uint16_t index, uint16_t count, uint32_t frame, const uint8_t* payload,
                               uint32_t length, uint16_t width, uint16_t height) {
    std::vector<uint8_t> sector(size, 0);
    // Only the raw sector size puts the chunk header 24 bytes in; any other size, such as the 2336
    // used below, starts it at offset 0.
    const size_t h = size == kRawSector ? 24 : 0;
    uint8_t* c = sector.data() + h;
    writeLe16(c + 4, 0x0160);
    writeLe16(c + 8, index);
    writeLe16(c + 10, count);
    writeLe32(c + 12, frame);
    writeLe32(c + 16, length);
    writeLe16(c + 20, width);
    writeLe16(c + 22, height);
    // The copy is clipped to the room after the header while the length field keeps the full
    // value, which lets a test declare more bytes than the sector holds; a null payload leaves
    // zeros.
    if (payload != nullptr) std::memcpy(c + 24, payload, std::min<size_t>(length, size - h - 24));
    return sector;
}

// A frame of random macroblocks, as codes and as the floating-point picture
// those codes stand for (RGB, 0..255, before rounding).
struct EncodedFrame {
    std::vector<uint8_t> bytes;
    std::vector<double> rgb;  // width x height x 3
    uint16_t width, height;
    std::vector<size_t> macroblockEnds;  // byte offset after each macroblock
};

EncodedFrame encodeFrame(uint16_t width, uint16_t height, uint32_t seed) {
    EncodedFrame f{{}, std::vector<double>(size_t{width} * height * 3, -1.0), width, height, {}};
    const auto quant = intraQuant();
    const auto matrix = idctMatrix();
    std::mt19937 rng(seed);
    // Macroblocks are 16 pixels square and the counts round up, so 17 x 17 takes 2 x 2 macroblocks
    // and the pixels past 17 are skipped below.
    const int columns = (width + 15) / 16, rows = (height + 15) / 16;
    std::vector<uint16_t> codes;
    for (int m = 0; m < columns * rows; ++m) {
        std::array<EncodedBlock, 6> blocks;
        std::array<std::array<double, 64>, 6> pictures;
        for (int b = 0; b < 6; ++b) {
            blocks[b] = randomBlock(rng, 6, 1 + (m + b) % 4);
            blocks[b].appendCodes(codes);
            pictures[b] = referenceIdct(blocks[b].dequantised(quant), matrix);
        }
        // Each code is 16 bits, so the code count times 2 is the byte offset after this macroblock
        // in the stream written at the end.
        f.macroblockEnds.push_back(codes.size() * 2);
        // Macroblocks run down each column first: with rows = 2, m = 3 is column 1, row 1; the
        // truncation test relies on this order.
        const int column = m / rows, row = m % rows;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int px = column * 16 + x, py = row * 16 + y;
                if (px >= width || py >= height) continue;
                // Blocks 2 to 5 are the four 8 x 8 luma quarters and blocks 0 and 1 the
                // half-resolution chroma (cr, cb): for pixel (9, 3) luma comes from block 3 entry
                // 25 and chroma from entry 12.
                const double lum = pictures[2 + (x >> 3) + (y >> 3) * 2][(y & 7) * 8 + (x & 7)];
                const double cr = pictures[0][(y >> 1) * 8 + (x >> 1)], cb = pictures[1][(y >> 1) * 8 + (x >> 1)];
                const double rgb[3] = {lum + 1436 / 1024.0 * cr, lum - (352 * cb + 731 * cr) / 1024.0,
                                       lum + 1815 / 1024.0 * cb};
                for (int c = 0; c < 3; ++c) {
                    // The picture is centred on zero, so each channel is clamped to -128..127 and
                    // then lifted to 0..255.
                    f.rgb[(size_t(py) * width + px) * 3 + c] = std::clamp(rgb[c], -128.0, 127.0) + 128;
                }
            }
        }
    }
    for (uint16_t code : codes) f.bytes.insert(f.bytes.end(), {uint8_t(code), uint8_t(code >> 8)});
    return f;
}

void expectPicture(const MdecFrame& out, const EncodedFrame& f) {
    ASSERT_EQ(out.pixels.size(), size_t{f.width} * f.height);
    // Each channel's allowance grows with the coefficients feeding it (green's 1083 is 352 + 731):
    // red allows 1.75 * (1 + 1.402) + 1.5, about 5.70.
    const double tolerance[3] = {1.75 * (1 + 1436 / 1024.0) + 1.5, 1.75 * (1 + 1083 / 1024.0) + 1.5,
                                 1.75 * (1 + 1815 / 1024.0) + 1.5};
    int checked = 0;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint32_t p = out.pixels[i];
        ASSERT_EQ(p >> 24, 0xFFu);
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(double((p >> (8 * c)) & 0xFF), f.rgb[i * 3 + c], tolerance[c]) << "pixel " << i << " c " << c;
        }
        ++checked;
    }
    EXPECT_EQ(checked, f.width * f.height);
}

TEST(StrMovie, SectorsCarryFramesThatDecodeToTheReferencePicture) {
    for (const auto& [width, height, seed] : {std::tuple<uint16_t, uint16_t, uint32_t>{48, 32, 1}, {17, 17, 2}, {40, 24, 3}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const EncodedFrame f = encodeFrame(width, height, seed);
        // Rounded up: a frame of 4033 bytes would need (4033 + 2015) / 2016 = 3 chunks.
        const auto count = static_cast<uint16_t>((f.bytes.size() + kChunkPayload - 1) / kChunkPayload);
        StrDemuxer demuxer;
        StrFrame frame;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t at = size_t{i} * kChunkPayload;
            const auto length = static_cast<uint32_t>(std::min(kChunkPayload, f.bytes.size() - at));
            const auto sector = strSector(kRawSector, i, count, 7, f.bytes.data() + at, length, width, height);
            // Only the last chunk makes feedSector return true, handing over the whole frame.
            ASSERT_EQ(demuxer.feedSector(sector.data(), sector.size(), frame), i + 1 == count);
        }
        EXPECT_TRUE(frame.complete);
        EXPECT_EQ(frame.frameNumber, 7u);
        ASSERT_EQ(frame.data, f.bytes);

        MdecFrameDecoder decoder;
        MdecFrame out;
        ASSERT_TRUE(decoder.decodeFrame(frame.data.data(), frame.data.size(), frame.width, frame.height, out));
        EXPECT_EQ(decoder.framesDecoded, 1);
        expectPicture(out, f);
    }
}

TEST(StrMovie, AStreamThatEndsEarlyLeavesTheRestGrey) {
    const EncodedFrame f = encodeFrame(32, 32, 9);  // four macroblocks
    // Cut inside the third macroblock: the first two are drawn (column 0).
    const size_t end = f.macroblockEnds[2] - 6;
    std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + static_cast<long>(end));
    MdecFrameDecoder decoder;
    MdecFrame out;
    ASSERT_TRUE(decoder.decodeFrame(cut.data(), cut.size(), 32, 32, out));
    for (int y = 0; y < 32; ++y) {
        // x = 16 lies in column 1, which the cut leaves undrawn; x = 3 lies in the drawn column 0.
        EXPECT_EQ(out.pixels[size_t(y) * 32 + 16], MdecFrameDecoder::kGreyPixel) << y;
        EXPECT_NE(out.pixels[size_t(y) * 32 + 3], MdecFrameDecoder::kGreyPixel) << y;
    }
    // Null data with valid sizes still succeeds, giving a fully grey 320 x 240 = 76800-pixel frame
    // that counts as decoded.
    ASSERT_TRUE(decoder.decodeFrame(nullptr, 0, 320, 240, out));
    EXPECT_EQ(out.pixels, std::vector<uint32_t>(76800, MdecFrameDecoder::kGreyPixel));
    EXPECT_EQ(decoder.framesDecoded, 2);
    // A zero width or height is refused, and refused calls leave framesDecoded unchanged.
    EXPECT_FALSE(decoder.decodeFrame(nullptr, 0, 0, 240, out));
    EXPECT_FALSE(decoder.decodeFrame(nullptr, 0, 320, 0, out));
    // Frames are shown from VRAM: nothing larger than it is allocated.
    EXPECT_FALSE(decoder.decodeFrame(nullptr, 0, 65535, 65535, out));
    EXPECT_EQ(decoder.framesDecoded, 2);
}

TEST(StrDemuxer, SectorLayoutsAndChunkCounts) {
    std::vector<uint8_t> payload(4000, 0xAB);
    StrDemuxer demuxer;
    StrFrame frame;
    // One chunk per frame in a 2336-byte sector: complete at once.
    auto sector = strSector(2336, 0, 1, 1, payload.data(), 512, 320, 240);
    ASSERT_TRUE(demuxer.feedSector(sector.data(), sector.size(), frame));
    EXPECT_EQ(frame.frameNumber, 1u);
    EXPECT_EQ(frame.data.size(), 512u);
    EXPECT_EQ(frame.width, 320);
    // The same frame number again starts a new collection of that frame.
    ASSERT_TRUE(demuxer.feedSector(sector.data(), sector.size(), frame));
    EXPECT_EQ(demuxer.framesAssembled, 2);

    // The header 24 bytes further in a raw sector; 0 sizes mean 320 x 240;
    // a payload length past the room takes only the room.
    sector = strSector(kRawSector, 0, 1, 2, payload.data(), 4000, 0, 0);
    ASSERT_TRUE(demuxer.feedSector(sector.data(), sector.size(), frame));
    // The raw sector's room is 2352 - 24 - 24 = 2304, so 2304 of the declared 4000 bytes are kept.
    EXPECT_EQ(frame.data.size(), kRawSector - 48);
    EXPECT_EQ(frame.height, 240);

    // Refused silently: short, wrong magic, null; every call counts.
    const int fed = demuxer.sectorsFed;
    sector[24 + 4] = 0x61;
    EXPECT_FALSE(demuxer.feedSector(sector.data(), sector.size(), frame));
    EXPECT_FALSE(demuxer.feedSector(sector.data(), 23, frame));
    EXPECT_FALSE(demuxer.feedSector(nullptr, 2336, frame));
    EXPECT_EQ(demuxer.sectorsFed, fed + 3);

    // A new frame number drops what was collected of the old one.
    auto a = strSector(2336, 0, 2, 10, payload.data(), 100, 320, 240);
    auto b = strSector(2336, 0, 2, 11, payload.data(), 200, 320, 240);
    EXPECT_FALSE(demuxer.feedSector(a.data(), a.size(), frame));
    EXPECT_FALSE(demuxer.feedSector(b.data(), b.size(), frame));
    // Frame 11's first sector dropped frame 10's 100 bytes; feeding it again completes the
    // two-chunk frame with 200 + 200 = 400 bytes, so chunks are counted as they arrive and a
    // repeated index is accepted.
    EXPECT_TRUE(demuxer.feedSector(b.data(), b.size(), frame));
    EXPECT_EQ(frame.data.size(), 400u);
}

TEST(StrDemuxer, FramesThatNeverCompleteDoNotGrowTheBuffer) {
    std::vector<uint8_t> payload(2312, 0x11);
    StrDemuxer demuxer;
    StrFrame frame;
    // A chunk count of 0 can never complete: nothing is kept.
    const auto zero = strSector(2336, 0, 0, 5, payload.data(), 2312, 320, 240);
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(demuxer.feedSector(zero.data(), zero.size(), frame));
    EXPECT_TRUE(demuxer.buffer.empty());

    // A count that the stream never reaches: the buffer stops at the limit.
    const auto many = strSector(2336, 0, 0xFFFF, 6, payload.data(), 2312, 320, 240);
    // Enough full sectors to pass kMaxFrameBytes by 50 sectors' worth, so the cap is reached
    // during the loop.
    const uint64_t sectors = StrDemuxer::kMaxFrameBytes / 2312 + 50;
    for (uint64_t i = 0; i < sectors; ++i) {
        EXPECT_FALSE(demuxer.feedSector(many.data(), many.size(), frame));
        ASSERT_LE(demuxer.buffer.size(), StrDemuxer::kMaxFrameBytes);
    }
    // The next frame is collected normally.
    const auto next = strSector(2336, 0, 1, 7, payload.data(), 64, 320, 240);
    // A different frame number drops the capped partial frame 6, so frame 7 completes with just
    // its own 64 bytes.
    EXPECT_TRUE(demuxer.feedSector(next.data(), next.size(), frame));
    EXPECT_EQ(frame.data.size(), 64u);
}

TEST(MdecHostTransforms, FloatingPointIdctAndColour) {
    int16_t block[64] = {};
    uint8_t out[64];
    idctBlockToBytes(block, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 64), std::vector<uint8_t>(64, 128));
    block[0] = 16;
    idctBlockToBytes(block, out);
    // With zero AC terms every output is 128 plus DC times 1/8 (alpha(0) squared): 16 / 8 = 2,
    // giving 130.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 64), std::vector<uint8_t>(64, 130));

    // A random block against the transform written out: row frequency u
    // goes with the row y, the output is column by column.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-60, 60);
    for (int16_t& c : block) c = static_cast<int16_t>(value(rng));
    idctBlockToBytes(block, out);
    const auto alpha = [](int k) { return k == 0 ? std::sqrt(0.125) : 0.5; };
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            double s = 128;
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    s += alpha(u) * alpha(v) * block[u * 8 + v] * std::cos((2 * x + 1) * v * std::numbers::pi / 16) *
                         std::cos((2 * y + 1) * u * std::numbers::pi / 16);
                }
            }
            EXPECT_EQ(out[x * 8 + y], static_cast<uint8_t>(std::clamp(std::round(s), 0.0, 255.0))) << x << "," << y;
        }
    }

    EXPECT_EQ(ycbcrToRgba(0, 128, 128), 0xFF000000u);
    EXPECT_EQ(ycbcrToRgba(255, 128, 128), 0xFFFFFFFFu);
    // R = 100 + 1.402 * 50 = 170.1; G = 100 + 0.344136 * 20 - 0.714136 * 50 = 71.18; B = 100 - 1.772 * 20 = 64.56.
    EXPECT_EQ(ycbcrToRgba(100, 108, 178), 0xFF000000u | 65u << 16 | 71u << 8 | 170u);
}

}  // namespace
}  // namespace zevrik
