/*
 * Drives the decoder through command writes to port 0, control writes to port 4, data reads from
 * port 0 and its status word. The tests cover table loading, decoded output at every depth checked
 * against floating-point and integer IDCT references, the timing of output batches, the save-state
 * layout, the refusal of damaged states and the DMA wiring. MdecFixture loads both quantisation
 * tables and the IDCT matrix before each test, and encodes its blocks with the mdec_encoder
 * support code. Results are read from the data port or from serialized state bytes at fixed
 * offsets. Output becomes readable only after enough ticks, so drain first ticks far ahead and
 * then reads until status bit 31 reports the queue empty.
 */
#include "core/hw/mdec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/hw/dma.h"
#include "support/mdec_encoder.h"

namespace zevrik {
namespace {

using namespace test::mdec_encoder;

// Command words carry the operation in bits 29-31 and the output depth in bits 27-28. Bit 26 flips
// the top bit of each output component, and bit 25 sets bit 15 of every 15-bit pixel;
// OutputDepthsAndOptions checks each of these options.
constexpr uint32_t kCmdDecode = 0x20000000;
constexpr uint32_t kCmdQuant = 0x40000000;
constexpr uint32_t kCmdMatrix = 0x60000000;
constexpr uint32_t kDepth4 = 0u << 27, kDepth8 = 1u << 27, kDepth24 = 2u << 27, kDepth15 = 3u << 27;
constexpr uint32_t kSigned = 1u << 26;
constexpr uint32_t kBit15 = 1u << 25;

// Save-state offsets of fields the tests look at (after the 4-byte tag).
constexpr size_t kStateLuminance = 21;
// These offsets must follow the serialize layout exactly. Two 64-byte tables start at 21 and 85,
// then 64 int16 scale entries end at 277, where 64 int16 RLE coefficients begin. The RLE index and
// scale follow at +128 and +132. Six 64-entry int16 blocks fill 417..1184, and the FIFO starts at
// 1185.
constexpr size_t kStateColour = 85;
constexpr size_t kStateScale = 149;
constexpr size_t kStateRle = 277;
constexpr size_t kStateRleIndex = kStateRle + 128;
constexpr size_t kStateRleScale = kStateRle + 132;
constexpr size_t kStateBlockPosition = 413;
constexpr size_t kStateBlocks = 417;
constexpr size_t kStateFifo = 1185;

// Every test starts from a decoder that already holds the tables below, so decode output depends
// only on the codes each test sends.
struct MdecFixture : ::testing::Test {
    MdecDecoder mdec;
    std::array<uint8_t, 64> lumQuant = intraQuant();
    std::array<uint8_t, 64> colQuant = intraQuant();
    std::array<int16_t, 64> matrix = idctMatrix();

    void SetUp() override {
        // The colour table is the luminance table plus 3, capped at 255. A decoder that used the
        // wrong table for a block would then give wrong pixels.
        for (auto& q : colQuant) q = static_cast<uint8_t>(std::min(255, q + 3));
        loadTables();
    }
    void send(uint32_t word) { mdec.write(0, word); }
    void sendAll(const std::vector<uint32_t>& words) {
        for (uint32_t w : words) send(w);
    }
    void loadTables() {
        send(kCmdQuant | 1);
        // Four table bytes go in each word, first entry in the low byte: 16 words per table, 32 in
        // all, because bit 0 of the command asks for both tables.
        for (int i = 0; i < 64; i += 4) send(lumQuant[i] | lumQuant[i + 1] << 8 | lumQuant[i + 2] << 16 | uint32_t(lumQuant[i + 3]) << 24);
        for (int i = 0; i < 64; i += 4) send(colQuant[i] | colQuant[i + 1] << 8 | colQuant[i + 2] << 16 | uint32_t(colQuant[i + 3]) << 24);
        send(kCmdMatrix);
        // Two signed matrix entries go in each word, the even entry in the low half: 32 words for
        // 64 entries.
        for (int i = 0; i < 64; i += 2) send(uint16_t(matrix[i]) | uint32_t(uint16_t(matrix[i + 1])) << 16);
    }
    void decode(uint32_t flags, const std::vector<uint16_t>& codes) {
        const auto words = packCodes(codes);
        // The length field counts 32-bit words; packCodes puts two 16-bit codes in each word.
        send(kCmdDecode | flags | static_cast<uint32_t>(words.size()));
        sendAll(words);
    }
    std::vector<uint32_t> drain() {
        // Ticking 2^30 cycles makes every pending batch readable before the reads start, so the
        // loop collects the whole output.
        mdec.tick(1u << 30);
        std::vector<uint32_t> out;
        while (!(mdec.readStatus() & 0x80000000)) out.push_back(mdec.read(0));
        return out;
    }
    std::vector<uint8_t> state() {
        std::vector<uint8_t> bytes;
        StateIO io = StateIO::forSave(bytes);
        mdec.serialize(io);
        return bytes;
    }
};

// Bytes come out in little-endian order, which is the order the decoder packs pixels into each
// word.
std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
    return bytes;
}

// A guest that feeds codes and never reads: the output queue stops growing at
// its cap (whole batches beyond it are dropped), and so do save states. The
// decoder goes on working once the guest reads again.
TEST_F(MdecFixture, UnreadOutputIsBounded) {
    // Two commands of 0xFFFF words each would queue far more than kMaxOutputWords. At 24 bits a
    // macroblock is 16*16*3 bytes, which is 192 words.
    const std::vector<uint32_t> blocks(0xFFFF, 0xFE000000);  // one DC-only block per word
    for (int command = 0; command < 2; ++command) {
        send(kCmdDecode | kDepth24 | 0xFFFF);  // 192 words per macroblock
        sendAll(blocks);
    }
    // The state size is bounded at about 5 bytes per capped word: 4 for the word and the rest for
    // its batch records.
    EXPECT_LT(state().size(), 5 * MdecDecoder::kMaxOutputWords);  // the words and their batches
    const std::vector<uint32_t> out = drain();
    EXPECT_LE(out.size(), MdecDecoder::kMaxOutputWords);
    EXPECT_EQ(out.size() % 192, 0u) << "whole macroblocks only";
    // A single block at 4 bits per pixel is 64 nibbles, which is 8 words; this shows the decoder
    // still works after the overflow.
    decode(kDepth4, {0x0000, kEnd});
    EXPECT_EQ(drain().size(), 8u);
}

TEST_F(MdecFixture, StatusAfterCreation) {
    MdecDecoder fresh;
    // A fresh decoder reports the output queue empty in bit 31 and block 4 in bits 16-18. Port 4
    // reads the same status, and port 0 reads 0 when nothing is readable.
    EXPECT_EQ(fresh.readStatus(), 0x80040000u);
    EXPECT_EQ(fresh.read(4), 0x80040000u);
    EXPECT_EQ(fresh.read(0), 0u);
}

TEST_F(MdecFixture, MatrixCommandCountsDownInTheStatus) {
    MdecDecoder m;
    // The low 16 bits count the remaining parameter words minus one, so the 32-word matrix load
    // starts at 31. The last word makes the count wrap to 0xFFFF.
    m.write(0, kCmdMatrix);
    EXPECT_EQ(m.readStatus() & 0xFFFF, 31u);
    EXPECT_TRUE(m.readStatus() & (1u << 29));
    // Control bit 30 enables the data-in request that status bit 28 reports.
    m.write(4, 1u << 30);
    EXPECT_TRUE(m.readStatus() & (1u << 28));  // data-in request
    for (int i = 0; i < 31; ++i) m.write(0, 0x00010002u * i);
    EXPECT_EQ(m.readStatus() & 0xFFFF, 0u);
    EXPECT_FALSE(m.readStatus() & (1u << 30));
    m.write(0, 0x7FFF8000);
    EXPECT_EQ(m.readStatus(), 0x8004FFFFu | (1u << 30));
    std::vector<uint8_t> bytes;
    StateIO io = StateIO::forSave(bytes);
    m.serialize(io);
    // Word i writes entries 2i and 2i+1 with the values 2i and i, so word 1 sets entry 2 to 2 and
    // entry 3 to 1. The last word stores entry 62 as 0x8000 and entry 63 as 0x7FFF, little-endian.
    EXPECT_EQ(bytes[kStateScale + 4], 2);  // word 1: entries 2 and 3
    EXPECT_EQ(bytes[kStateScale + 6], 1);
    EXPECT_EQ(bytes[kStateScale + 124], 0x00);
    EXPECT_EQ(bytes[kStateScale + 125], 0x80);
    EXPECT_EQ(bytes[kStateScale + 126], 0xFF);
    EXPECT_EQ(bytes[kStateScale + 127], 0x7F);
}

TEST_F(MdecFixture, QuantisationCommandFillsOneOrBothTables) {
    const auto before = state();
    send(kCmdQuant);  // luminance only: 16 words
    EXPECT_EQ(mdec.readStatus() & 0xFFFF, 15u);
    // Word i fills entries 4i..4i+3 with i+1, so entry 0 is 1 and entry 63 is 16.
    for (uint32_t i = 0; i < 16; ++i) send(0x01010101u * (i + 1));
    EXPECT_EQ(mdec.readStatus() & (1u << 29), 0u);
    auto after = state();
    EXPECT_EQ(after[kStateLuminance], 1);
    EXPECT_EQ(after[kStateLuminance + 63], 16);
    EXPECT_TRUE(std::equal(after.begin() + kStateColour, after.begin() + kStateColour + 64, before.begin() + kStateColour));

    send(kCmdQuant | 1);
    // Word i holds the bytes 4i+1..4i+4. Words 0-15 therefore give luminance entries n+1, and
    // words 16-31 give colour entries 64+n+1.
    for (uint32_t i = 0; i < 32; ++i) send(0x04030201u + 0x04040404u * i);
    after = state();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(after[kStateLuminance + i], i + 1);
        EXPECT_EQ(after[kStateColour + i], 64 + i + 1);
    }
}

TEST_F(MdecFixture, UnknownCommandTakesNoParameters) {
    // An unknown command shows its low bits in the status and takes no parameters.
    send(0x00001234);
    EXPECT_EQ(mdec.readStatus(), 0x80041234u);
    send(kCmdMatrix);  // the next word is a command again
    EXPECT_EQ(mdec.readStatus() & 0xFFFF, 31u);
}

TEST_F(MdecFixture, MonochromeBlockBecomesReadableAfter448Cycles) {
    // One 8-bit block is 64 bytes, which is 16 words. Its batch becomes readable exactly 448 ticks
    // after it is decoded, and until then port 0 reads 0.
    decode(kDepth8, {0x0000 | 40, kEnd});  // scale 0: DC level 40 -> 80
    EXPECT_EQ(mdec.readStatus() & 0x80000000, 0x80000000u);
    EXPECT_TRUE(mdec.readStatus() & (1u << 29));  // output still queued
    EXPECT_EQ(mdec.read(0), 0u);
    mdec.tick(447);
    EXPECT_EQ(mdec.read(0), 0u);
    mdec.tick(1);
    EXPECT_EQ(mdec.readStatus() & 0x80000000, 0u);
    std::vector<uint32_t> words;
    for (int i = 0; i < 16; ++i) words.push_back(mdec.read(0));
    EXPECT_EQ(mdec.readStatus() & 0xA0000000, 0x80000000u);  // empty and idle
    for (uint32_t w : words) EXPECT_EQ(w, words[0]);          // a flat block
    EXPECT_EQ(mdec.read(0), 0u);
}

TEST_F(MdecFixture, MonochromeBlocksMatchAFloatingPointIdct) {
    // Signed 8-bit output is compared with the reference within 2 levels. Pixels whose reference
    // magnitude is above 250 are skipped, because the nine-bit wrap would make them differ, and
    // more than 95% of all pixels must still be compared.
    std::mt19937 rng(7);
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        const EncodedBlock block = randomBlock(rng, 8, 1 + round % 6);
        std::vector<uint16_t> codes;
        block.appendCodes(codes);
        decode(kDepth8 | kSigned, codes);
        const auto out = bytesOf(drain());
        ASSERT_EQ(out.size(), 64u);
        const auto ref = referenceIdct(block.dequantised(lumQuant), matrix);
        for (int i = 0; i < 64; ++i) {
            if (std::abs(ref[i]) > 250) continue;  // near the nine-bit wrap
            ++compared;
            const double expected = std::clamp(ref[i], -128.0, 127.0);
            EXPECT_NEAR(int8_t(out[i]), expected, 2.0) << "round " << round << " pixel " << i;
        }
    }
    EXPECT_GT(compared, 40 * 64 * 95 / 100);
}

// Decodes one macroblock of random blocks at 24 bits and compares every
// component with a floating-point decode: luminance and chrominance carry at
// most 1.75 of rounding, and the colour conversion floors once more.
TEST_F(MdecFixture, ColourMacroblocksMatchAFloatingPointDecode) {
    // A macroblock holds the blocks in the order Cr, Cb, Y0, Y1, Y2, Y3. Each chroma sample covers
    // 2x2 pixels, and the chroma blocks use the colour table.
    std::mt19937 rng(11);
    for (int round = 0; round < 12; ++round) {
        std::array<EncodedBlock, 6> blocks;
        std::vector<uint16_t> codes;
        for (auto& b : blocks) {
            b = randomBlock(rng, 6, 1 + round % 4);
            b.appendCodes(codes);
        }
        decode(kDepth24, codes);
        const auto out = bytesOf(drain());
        ASSERT_EQ(out.size(), 768u);

        std::array<std::array<double, 64>, 6> ref;
        for (int i = 0; i < 6; ++i) ref[i] = referenceIdct(blocks[i].dequantised(i < 2 ? colQuant : lumQuant), matrix);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const double lum = ref[2 + (x >> 3) + (y >> 3) * 2][(y & 7) * 8 + (x & 7)];
                const double cr = ref[0][(y >> 1) * 8 + (x >> 1)], cb = ref[1][(y >> 1) * 8 + (x >> 1)];
                const double rgb[3] = {lum + 1436 / 1024.0 * cr, lum - (352 * cb + 731 * cr) / 1024.0,
                                       lum + 1815 / 1024.0 * cb};
                // Each tolerance is 1.75 of rounding per input times the weight of the conversion,
                // plus one for the final floor. For green the weight is 1 + (352 + 731) / 1024.
                const double tolerance[3] = {1.75 * (1 + 1436 / 1024.0) + 1, 1.75 * (1 + 1083 / 1024.0) + 1,
                                             1.75 * (1 + 1815 / 1024.0) + 1};
                for (int c = 0; c < 3; ++c) {
                    const double expected = std::clamp(rgb[c], -128.0, 127.0) + 128;
                    EXPECT_NEAR(out[(y * 16 + x) * 3 + c], expected, tolerance[c])
                        << "round " << round << " x " << x << " y " << y << " c " << c;
                }
            }
        }
    }
}

// The transform as defined: 64-bit sums, each pass rounded by (sum + 0xFFF) >> 13.
std::array<int64_t, 64> integerIdct(const std::array<int64_t, 64>& c, const std::array<int16_t, 64>& matrix) {
    // Each pass multiplies the input by the matrix with every entry shifted right by 3, and writes
    // the result transposed through out[8j+k]. After two passes the result is back in row order,
    // and it is then clamped to int16.
    std::array<int64_t, 64> t{}, r{};
    for (int pass = 0; pass < 2; ++pass) {
        const auto& in = pass == 0 ? c : t;
        auto& out = pass == 0 ? t : r;
        for (int j = 0; j < 8; ++j) {
            for (int k = 0; k < 8; ++k) {
                int64_t sum = 0;
                for (int m = 0; m < 8; ++m) sum += int64_t(matrix[8 * m + k] >> 3) * in[8 * m + j];
                out[8 * j + k] = (sum + 0xFFF) >> 13;
            }
        }
    }
    for (auto& v : r) v = std::clamp<int64_t>(v, -0x8000, 0x7FFF);
    return r;
}

// Extreme matrices and coefficients: the transform keeps the exact integer
// result (blocks[0] of the state holds it for monochrome), also for the
// full 16-bit coefficients a restored state may carry.
TEST_F(MdecFixture, IdctIsExactForExtremeInputs) {
    // For a monochrome decode, blocks[0] of the state holds the transform result as int16, so the
    // exact value is read from there rather than from the 8-bit output.
    const auto checkBlock = [&](const std::array<int64_t, 64>& c, int round) {
        const auto expected = integerIdct(c, matrix);
        const auto s = state();
        for (int i = 0; i < 64; ++i) {
            int16_t got;
            std::memcpy(&got, &s[kStateBlocks + 2 * i], 2);
            EXPECT_EQ(got, expected[i]) << "round " << round << " at " << i;
        }
    };
    std::mt19937 rng(21);
    for (int round = 0; round < 22; ++round) {
        std::uniform_int_distribution<int> entry(-32768, 32767), level(-512, 511);
        // Rounds 0-1 and 20-21 fill the matrix with -32768 or 32767. Rounds 0 and 1 also use the
        // extreme levels -512 and 511.
        const bool extremeMatrix = round < 2 || round >= 20;
        for (auto& v : matrix) v = static_cast<int16_t>(extremeMatrix ? ((round & 1) ? 32767 : -32768) : entry(rng));
        loadTables();
        std::array<int64_t, 64> c{};
        if (round < 20) {
            std::vector<uint16_t> codes;
            for (int i = 0; i < 64; ++i) {
                const int l = round < 2 ? (round ? 511 : -512) : level(rng);
                // At scale 0 each level is doubled and stored in natural order: -512 gives -1024
                // and 511 gives 1022.
                c[i] = std::clamp(2 * l, -1024, 1023);  // scale 0: doubled, natural order
                codes.push_back(static_cast<uint16_t>(l & 0x3FF));
            }
            codes.push_back(kEnd);
            decode(kDepth8, codes);
        } else {
            // Coefficients of a restored state, then the end code.
            send(kCmdDecode | kDepth8 | 2);
            send(0x00000000);
            auto saved = state();
            for (int i = 0; i < 64; ++i) {
                const auto v = static_cast<int16_t>(round == 20 ? -32768 : 32767);
                c[i] = v;
                std::memcpy(&saved[kStateRle + 2 * i], &v, 2);
            }
            StateIO in = StateIO::forLoad(saved.data(), saved.size());
            mdec.serialize(in);
            ASSERT_TRUE(in.ok);
            send(kEnd | uint32_t(kEnd) << 16);
        }
        checkBlock(c, round);
        drain();
    }
}

TEST_F(MdecFixture, DcOnlyBlocksGiveFlatColours) {
    struct Case {
        int y, cr, cb;  // DC levels (scale 0 doubles them)
    };
    const Case cases[] = {{0, 0, 0}, {400, 0, 0}, {-400, 0, 0}, {200, 160, -160}, {-100, -300, 300}};
    for (const Case& c : cases) {
        std::vector<uint16_t> codes;
        // Blocks are sent as Cr, Cb, then four Y blocks, each a DC level followed by the end code.
        for (int level : {c.cr, c.cb, c.y, c.y, c.y, c.y}) {
            codes.push_back(static_cast<uint16_t>(level & 0x3FF));
            codes.push_back(kEnd);
        }
        decode(kDepth24, codes);
        const auto out = bytesOf(drain());
        ASSERT_EQ(out.size(), 768u);
        // A flat macroblock repeats the first pixel's three bytes across all 768.
        for (size_t i = 3; i < out.size(); ++i) EXPECT_EQ(out[i], out[i % 3]) << i;
        // A DC coefficient d gives the flat value d / 8; scale 0 doubles the level.
        const double y = c.y / 4.0, cr = c.cr / 4.0, cb = c.cb / 4.0;
        const double rgb[3] = {y + 1.402 * cr, y - 0.344 * cb - 0.714 * cr, y + 1.772 * cb};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], std::clamp(rgb[k], -128.0, 127.0) + 128, 3.0) << k;
    }
}

// Every depth and option agrees with the 8-bit (monochrome) or 24-bit
// (colour) unsigned output of the same codes.
TEST_F(MdecFixture, OutputDepthsAndOptions) {
    // Each reference decode (8-bit monochrome and 24-bit colour) is taken once. Every other depth
    // and option must then follow from it bit for bit.
    std::mt19937 rng(3);
    std::vector<uint16_t> mono, colour;
    randomBlock(rng, 20, 2).appendCodes(mono);
    for (int i = 0; i < 6; ++i) randomBlock(rng, 10, 3).appendCodes(colour);

    decode(kDepth8, mono);
    const auto mono8 = bytesOf(drain());
    decode(kDepth24, colour);
    const auto rgb24 = bytesOf(drain());
    ASSERT_EQ(mono8.size(), 64u);
    ASSERT_EQ(rgb24.size(), 768u);

    decode(kDepth8 | kSigned, mono);
    auto out = bytesOf(drain());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], mono8[i] ^ 0x80);

    for (uint32_t sign : {0u, kSigned}) {
        decode(kDepth4 | sign, mono);
        out = bytesOf(drain());
        ASSERT_EQ(out.size(), 32u);
        const uint8_t flip = sign ? 0x80 : 0;
        for (int k = 0; k < 32; ++k) {
            // Depth 4 packs two pixels per byte: the first pixel's high nibble goes in the low
            // nibble, the second pixel's in the high nibble.
            EXPECT_EQ(out[k], ((mono8[2 * k + 1] ^ flip) & 0xF0) | ((mono8[2 * k] ^ flip) >> 4)) << k;
        }
    }

    decode(kDepth24 | kSigned, colour);
    out = bytesOf(drain());
    for (int i = 0; i < 768; ++i) EXPECT_EQ(out[i], rgb24[i] ^ 0x80);

    for (uint32_t options : {0u, kBit15, kSigned, kSigned | kBit15}) {
        decode(kDepth15 | options, colour);
        // A colour macroblock takes 6 * 448 = 2688 cycles, so one tick before that nothing is
        // readable.
        mdec.tick(2687);
        EXPECT_EQ(mdec.read(0), 0u);
        const auto words = drain();
        ASSERT_EQ(words.size(), 128u);
        const uint8_t flip = (options & kSigned) ? 0x80 : 0;
        for (int p = 0; p < 256; ++p) {
            const uint16_t pixel = static_cast<uint16_t>(words[p / 2] >> (16 * (p & 1)));
            const uint8_t* c = &rgb24[p * 3];
            // A 15-bit pixel keeps the top five bits of red, green and blue in bits 0, 5 and 10,
            // plus the optional bit 15.
            const uint16_t expected = static_cast<uint16_t>(((c[0] ^ flip) >> 3) | ((c[1] ^ flip) >> 3) << 5 |
                                                            ((c[2] ^ flip) >> 3) << 10 | ((options & kBit15) ? 0x8000 : 0));
            EXPECT_EQ(pixel, expected) << p;
        }
    }
}

TEST_F(MdecFixture, ScaleZeroStoresDoubledLevelsUnzigzagged) {
    send(kCmdDecode | kDepth8 | 2);
    // The low half 0x0000 is the scale-0 DC code with level 0. The high half has run 2 and level
    // 5, which lands at index 0 + 2 + 1 = 3 and is doubled to 10.
    send(uint32_t(2 << 10 | 5) << 16);  // scale 0, then run 2 and level 5: index 3
    const auto s = state();
    int16_t coefficients[64];
    std::memcpy(coefficients, &s[kStateRle], sizeof coefficients);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(coefficients[i], i == 3 ? 10 : 0) << i;
    send(kEnd | uint32_t(kEnd) << 16);  // end of block, then padding
    const auto out = drain();
    ASSERT_EQ(out.size(), 16u);

    decode(kDepth8, {0x0000, kEnd});  // all zero
    // At unsigned 8 bits a zero block gives 0 + 128 = 0x80 in every byte.
    for (uint32_t w : drain()) EXPECT_EQ(w, 0x80808080u);
}

TEST_F(MdecFixture, NineBitWrapOfMonochromeValues) {
    // A flat matrix makes every pixel a quarter of the coefficient sum.
    matrix.fill(0x7FF8);
    loadTables();
    struct Case {
        int levels[2];
        uint8_t expected;
    };
    // Values wrap mod 512 into -256..255 and then clamp to -128..127: 300 - 512 = -212 clamps to
    // -128, giving byte 0, and 400 - 512 = -112 gives 16.
    const Case cases[] = {
        {{300, 300}, 0x00},  // 300 -> -212 -> -128
        {{50, 50}, 0xB2},    // 50 stays 50
        {{400, 400}, 0x10},  // 400 -> -112
    };
    for (const Case& c : cases) {
        decode(kDepth8, {uint16_t(c.levels[0] & 0x3FF), uint16_t(c.levels[1] & 0x3FF), kEnd});
        for (uint32_t w : drain()) EXPECT_EQ(w, 0x01010101u * c.expected) << c.levels[0];
    }
}

TEST_F(MdecFixture, PaddingRunsPastTheEndAndExtraWords) {
    // Padding between blocks is skipped; a run past 63 ends a block like the end code.
    decode(kDepth8, {0x0000 | 8, kEnd, kEnd, kEnd, 0x0000 | 8, uint16_t(63 << 10 | 1)});
    EXPECT_EQ(drain().size(), 32u);

    // Words after the last expected one start a new command.
    send(kCmdDecode | kDepth8 | 1);
    // The command asked for one word, so the next word 0x00004321 is read as a new, unknown
    // command.
    send(0x0000 | uint32_t(kEnd) << 16);
    send(0x00004321);
    EXPECT_EQ(mdec.readStatus() & 0xFFFF, 0x4321u);
    EXPECT_EQ(drain().size(), 16u);
}

TEST_F(MdecFixture, ColourMacroblockStatusAndControlReset) {
    std::vector<uint16_t> codes;
    for (int i = 0; i < 6; ++i) codes.insert(codes.end(), {0x0000, kEnd});
    const auto words = packCodes(codes);
    // Each of the six blocks is one packed word: a DC code followed by the end code.
    send(kCmdDecode | kDepth15 | static_cast<uint32_t>(words.size()));
    // Status bits 16-18 name the block the next word goes to: Cr is 4, Cb is 5, then Y0-Y3 are
    // 0-3, and after the sixth block it returns to 4.
    const uint32_t expectedBlock[] = {4, 5, 0, 1, 2, 3};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ((mdec.readStatus() >> 16) & 7, expectedBlock[i]) << i;
        send(words[i]);
    }
    EXPECT_EQ((mdec.readStatus() >> 16) & 7, 4u);
    // Bits 23-26 mirror command bits 25-28. kDepth15 sets bits 27 and 28, which read back as 0xC.
    EXPECT_EQ((mdec.readStatus() >> 23) & 0xF, 0xCu);  // command bits 25-28
    EXPECT_TRUE(mdec.readStatus() & (1u << 29));

    // Control bit 31 resets the decoder: the status returns to its fresh value and nothing queued
    // before becomes readable.
    mdec.write(4, 0xE0000000);  // reset, DMA in and out enabled
    EXPECT_EQ(mdec.readStatus(), 0x80040000u);
    mdec.tick(5000);
    EXPECT_EQ(mdec.read(0), 0u);
    mdec.write(4, 0x20000000);
    send(kCmdDecode | kDepth8 | 1);
    send(0x0000 | uint32_t(kEnd) << 16);
    mdec.tick(448);
    EXPECT_TRUE(mdec.readStatus() & MdecDecoder::kStatusDataOutRequest);
}

TEST_F(MdecFixture, BatchesBecomeReadableInOrder) {
    decode(kDepth8, {8, kEnd, 16, kEnd, 24, kEnd});
    // Batches become readable one after another, 448 cycles apart. After 895 ticks only the first
    // is readable and the second lacks one cycle.
    mdec.tick(448 + 447);
    for (int i = 0; i < 16; ++i) mdec.read(0);
    EXPECT_TRUE(mdec.readStatus() & 0x80000000);
    mdec.tick(1 + 448);  // the remainder carries into the third batch
    std::vector<uint32_t> rest;
    while (!(mdec.readStatus() & 0x80000000)) rest.push_back(mdec.read(0));
    EXPECT_EQ(rest.size(), 32u);
}

TEST_F(MdecFixture, SaveAndLoadMidMacroblockContinuesIdentically) {
    // Twelve blocks make two 24-bit macroblocks, 2 * 192 = 384 words. The state is saved
    // mid-stream, while batches are still pending.
    std::mt19937 rng(5);
    std::vector<uint16_t> codes;
    for (int i = 0; i < 12; ++i) randomBlock(rng, 10, 2).appendCodes(codes);
    const auto words = packCodes(codes);
    send(kCmdDecode | kDepth24 | static_cast<uint32_t>(words.size()));
    const size_t half = words.size() * 2 / 3;
    for (size_t i = 0; i < half; ++i) send(words[i]);
    mdec.tick(1000);

    const auto saved = state();
    MdecDecoder copy;
    StateIO in = StateIO::forLoad(saved.data(), saved.size());
    copy.serialize(in);
    ASSERT_TRUE(in.ok);
    // The load must consume the whole save, and the restored status must match the original before
    // either decoder gets the remaining words.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(copy.readStatus(), mdec.readStatus());

    for (size_t i = half; i < words.size(); ++i) {
        send(words[i]);
        copy.write(0, words[i]);
    }
    const auto expected = drain();
    copy.tick(1u << 30);
    std::vector<uint32_t> got;
    while (!(copy.readStatus() & 0x80000000)) got.push_back(copy.read(0));
    EXPECT_EQ(expected.size(), 384u);
    EXPECT_EQ(got, expected);
}

TEST_F(MdecFixture, DamagedStatesAreRefused) {
    decode(kDepth8, {0x0000 | 8, kEnd});  // 16 words queued, not yet readable
    // The saved state has one batch of 16 words queued but not readable, plus a colour macroblock
    // stopped inside its third block. Each patched field therefore lies in live state.
    decode(kDepth24, {8, kEnd, 8, kEnd, 0x0400 | 3, 0x0001});  // block 2, mid-block
    const auto good = state();
    const auto patch32 = [](std::vector<uint8_t> s, size_t at, uint32_t v) {
        std::memcpy(&s[at], &v, 4);
        return s;
    };
    // The readable-word count sits after the FIFO's 8-byte header and its 16 queued words.
    const size_t availableAt = kStateFifo + 8 + 16 * 4;
    const std::vector<std::vector<uint8_t>> damaged = {
        patch32(good, kStateBlockPosition, 6),
        patch32(good, kStateBlockPosition, 0xFFFFFFFF),
        patch32(good, kStateRleIndex, 64),
        patch32(good, kStateRleIndex, 0x80000000),
        patch32(good, kStateRleScale, 64),
        patch32(good, availableAt, 17),             // more readable words than queued
        patch32(good, availableAt + 8 + 8, 0x100),  // pending batches past the FIFO
    };
    {
        MdecDecoder m;
        StateIO in = StateIO::forLoad(good.data(), good.size());
        m.serialize(in);
        ASSERT_TRUE(in.ok);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        MdecDecoder m;
        StateIO in = StateIO::forLoad(damaged[i].data(), damaged[i].size());
        m.serialize(in);
        EXPECT_FALSE(in.ok) << i;
        // Whatever the caller does next, the decoder stays inside its arrays.
        m.write(0, kCmdDecode | kDepth24 | 8);
        // After a refused load the decoder is still driven through a decode, a long tick and 300
        // reads; the queue must end up empty.
        for (int w = 0; w < 8; ++w) m.write(0, 0x04010401);
        m.tick(1u << 30);
        for (int w = 0; w < 300; ++w) m.read(0);
        EXPECT_EQ(m.readStatus() & 0x80000000, 0x80000000u) << i;
    }
}

TEST_F(MdecFixture, TableWritesStayInsideTheirTablesWhateverTheIndex) {
    const auto patched = [&](uint32_t command, uint32_t remaining, uint32_t index) {
        auto s = state();
        // The command word is patched at offset 4, the remaining count at 8 and the table index at
        // 17, all after the 4-byte tag. A remaining count of 1000 keeps the table load open.
        std::memcpy(&s[4], &command, 4);
        std::memcpy(&s[8], &remaining, 4);
        std::memcpy(&s[17], &index, 4);
        return s;
    };
    struct Case {
        uint32_t command, index, words;
    };
    // An index of all ones wraps to 0 after one word: only that word is checked.
    for (const Case c : {Case{kCmdMatrix, 40, 20}, Case{kCmdQuant | 1, 30, 20}, Case{kCmdQuant | 1, 0x7FFFFFFF, 20},
                         Case{kCmdMatrix, 0xFFFFFFFF, 1}}) {
        const auto s = patched(c.command, 1000, c.index);
        MdecDecoder m;
        StateIO in = StateIO::forLoad(s.data(), s.size());
        m.serialize(in);
        ASSERT_TRUE(in.ok);
        for (uint32_t w = 0; w < c.words; ++w) m.write(0, 0xFFFFFFFF);
        std::vector<uint8_t> after;
        StateIO out = StateIO::forSave(after);
        m.serialize(out);
        // Index 30 of the quantisation command reaches the last eight colour entries.
        const bool lastColourEntries = c.command == (kCmdQuant | 1) && c.index == 30;
        // The range runs from the first luminance byte to the end of the matrix; apart from the
        // case above, no byte may change.
        for (size_t i = kStateLuminance; i < kStateScale + 128; ++i) {
            if (lastColourEntries && i >= kStateColour + 56 && i < kStateColour + 64) {
                EXPECT_EQ(after[i], 0xFF) << i;
            } else {
                EXPECT_EQ(after[i], s[i]) << i;
            }
        }
    }
}

// DMA channels 0 and 1 wired to the decoder as the machine wires them.
TEST_F(MdecFixture, FedAndDrainedThroughDmaChannels) {
    // The RAM is 2 MiB of words addressed by byte. Channel 0 writes RAM words to port 0 while the
    // data-in request is raised, and channel 1 reads port 0 into RAM while the data-out request is
    // raised.
    struct Ram final : hw::DmaMemory {
        std::vector<uint32_t> words = std::vector<uint32_t>(0x80000);
        uint32_t read32(uint32_t a) override { return words[a / 4]; }
        void write32(uint32_t a, uint32_t v) override { words[a / 4] = v; }
    } ram;
    DmaController dma{&ram};
    dma.connect(0, DmaPorts{{}, [this](uint32_t w) { mdec.write(0, w); },
                            [this] { return (mdec.readStatus() & MdecDecoder::kStatusDataInRequest) != 0; }});
    dma.connect(1, DmaPorts{[this] { return mdec.read(0); }, {},
                            [this] { return (mdec.readStatus() & MdecDecoder::kStatusDataOutRequest) != 0; }});

    std::mt19937 rng(9);
    std::vector<uint16_t> codes;
    for (int i = 0; i < 12; ++i) randomBlock(rng, 10, 2).appendCodes(codes);
    auto words = packCodes(codes);
    while (words.size() % 32) words.push_back(kEnd | uint32_t(kEnd) << 16);
    for (size_t i = 0; i < words.size(); ++i) ram.words[0x1000 / 4 + i] = words[i];

    // The same stream decoded by direct writes gives the expected words.
    send(kCmdDecode | kDepth15 | static_cast<uint32_t>(words.size()));
    sendAll(words);
    const auto expected = drain();
    ASSERT_EQ(expected.size(), 256u);

    // Control bits 29 and 30 enable the data-out and data-in requests that gate the two channels.
    mdec.write(4, 0x60000000);
    send(kCmdDecode | kDepth15 | static_cast<uint32_t>(words.size()));
    dma.write(0x70, 0x000000BB);
    dma.write(0x00, 0x1000);
    // Channel 0 sends words.size() / 32 blocks of 32 words from 0x1000. Channel 1 collects 8
    // blocks of 32 words, the 256 words of two 15-bit macroblocks, at 0x40000.
    dma.write(0x04, static_cast<uint32_t>(words.size() / 32) << 16 | 32);
    dma.write(0x08, 0x01000201);
    dma.write(0x10, 0x40000);
    dma.write(0x14, 8u << 16 | 32);
    dma.write(0x18, 0x01000200);

    uint64_t cycles = 0;
    // Bit 24 of channel 1's control word stays set while that channel runs. Steps are at most 64
    // cycles so the decoder and DMA stay in step, and the loop stops after 100000 cycles.
    while ((dma.read(0x18) & 0x01000000) && cycles < 100000) {
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(dma.cyclesToNextEvent(), 64));
        mdec.tick(step);
        dma.tick(step);
        cycles += step;
    }
    EXPECT_EQ(dma.read(0x08) & 0x01000000, 0u);
    // Two macroblocks of 2688 cycles each bound the run from below; the DMA may add less than 100
    // cycles.
    EXPECT_GE(cycles, 2u * 2688);
    EXPECT_LT(cycles, 2u * 2688 + 100);
    const std::vector<uint32_t> got(ram.words.begin() + 0x40000 / 4, ram.words.begin() + 0x40000 / 4 + 256);
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace zevrik
