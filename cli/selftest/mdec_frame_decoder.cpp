/*
 * Decodes one compressed frame into RGBA pixels. BlockReader walks the little-endian halfword
 * stream and turns run-level codes into dequantised 8x8 blocks, which pass through the machine's
 * IDCT. decodeFrame gathers the blocks of each macroblock, converts them with yuvToRgb and copies
 * the result into the frame column by column. idctBlockToBytes and ycbcrToRgba are a separate
 * floating-point path that uses the cosine table the decoder's constructor builds once.
 */
#include "cli/selftest/mdec_frame_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>

#include "core/hw/mdec.h"
#include "core/util/byte_order.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "MDEC";

// The MPEG-1 default intra matrix in zigzag order, its first entry 2.
constexpr uint8_t kQuantTable[64] = {
    2,  16, 16, 19, 16, 19, 22, 22, 22, 22, 22, 22, 26, 24, 26, 27,  //
    27, 27, 26, 26, 26, 26, 27, 27, 27, 29, 29, 29, 34, 34, 34, 29,  //
    29, 29, 27, 27, 29, 29, 32, 32, 34, 34, 37, 38, 37, 35, 35, 34,  //
    35, 38, 38, 40, 40, 40, 48, 48, 46, 46, 56, 56, 58, 69, 69, 83,
};

constexpr double kInverseSqrt2 = 0.7071067811865475;

// Scale table of the machine's IDCT: floor(32768 c(k) cos((2n + 1) k pi / 16)).
std::array<int16_t, 64> makeScaleTable() {
    std::array<int16_t, 64> table{};
    for (int k = 0; k < 8; ++k) {
        for (int n = 0; n < 8; ++n) {
            const double c = k == 0 ? kInverseSqrt2 : 1.0;
            const double v = 32768.0 * c * std::cos((2 * n + 1) * k * std::numbers::pi / 16.0);
            // Row k = 0 is scaled by 1/sqrt(2): 32768 × 0.70711 floors to 23170 for every n, while
            // k = 1, n = 0 gives 32138.
            table[k * 8 + n] = static_cast<int16_t>(std::floor(v));
        }
    }
    return table;
}

const std::array<int16_t, 64>& scaleTable() {
    static const std::array<int16_t, 64> table = makeScaleTable();
    return table;
}

std::array<double, 64> cosineTable;
std::once_flag cosineTableBuilt;

// Sign-extends the low 10 bits: 0x3FF gives -1 and 0x1FF gives 511.
int32_t signed10(uint16_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word) << 22) >> 22; }

int32_t clampCoefficient(int32_t v) { return std::clamp(v, kMdecCoefficientMin, kMdecCoefficientMax); }

uint8_t roundToByte(double v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// The halfword stream of one frame and the block reader over it.
class BlockReader {
public:
    // An odd trailing byte is dropped, and a null pointer gives an empty stream that is exhausted
    // at once.
    BlockReader(const uint8_t* data, uint64_t count) : data_(data), words_(data ? count / 2 : 0) {}

    bool exhausted() const { return next_ >= words_; }

    // Reads one block; false when the words ran out before it ended.
    bool readBlock(int16_t* block) {
        while (!exhausted() && word(next_) == kMdecPaddingCode) ++next_;
        if (exhausted()) return false;
        const uint16_t first = word(next_++);
        std::memset(block, 0, 64 * sizeof(int16_t));
        // The first word holds the quantiser scale in its top 6 bits and the DC value in its low
        // 10. The DC is doubled without the quantiser, so low bits 0x005 give 10.
        const int32_t q = first >> 10;
        block[0] = static_cast<int16_t>(clampCoefficient(2 * signed10(first)));
        int32_t position = 0;
        while (!exhausted()) {
            const uint16_t code = word(next_++);
            // Each later word advances the position by its 6-bit run plus one. A run that carries
            // the position past 63, such as run 63, ends the block.
            position += (code >> 10) + 1;
            if (position > 63) {
                idct(block, scaleTable().data());
                return true;
            }
            const int32_t v = signed10(code);
            // With q 2, v 5 and position 1 (table value 16): (5 × 16 × 2 + 4) >> 3 = 20. When q is
            // 0, the value is 2v, written in stream order rather than zigzag order.
            const int32_t value = q != 0 ? (v * kQuantTable[position] * q + 4) >> 3 : 2 * v;
            block[q > 0 ? kMdecZigzagOrder[position] : position] = static_cast<int16_t>(clampCoefficient(value));
        }
        // When the words run out partway through a block, it gets no IDCT and the read reports
        // failure.
        return false;
    }

private:
    uint16_t word(uint64_t i) const { return readLe16(data_ + 2 * i); }

    const uint8_t* data_;
    uint64_t words_;
    uint64_t next_ = 0;
};

}  // namespace

void buildIdctCosineTable() {
    // call_once builds the table a single time, even when several decoders are constructed on
    // different threads.
    std::call_once(cosineTableBuilt, [] {
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                double c = 0.5 * std::cos((2 * j + 1) * i * std::numbers::pi / 16.0);
                if (i == 0) c *= kInverseSqrt2;
                cosineTable[i * 8 + j] = c;
            }
        }
    });
}

void idctBlockToBytes(const int16_t* coefficients, uint8_t* out) {
    buildIdctCosineTable();
    double t[64];
    for (int u = 0; u < 8; ++u) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            // A separable transform: this pass sums over v for each row, the next sums over u for
            // each column. A block holding only 8 at index 0 becomes 8 × 0.35355 = 2.83, then 2.83
            // × 0.35355 = 1.0, so every output byte is 129.
            for (int v = 0; v < 8; ++v) sum += coefficients[u * 8 + v] * cosineTable[v * 8 + x];
            t[u * 8 + x] = sum;
        }
    }
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            double sum = 0.0;
            for (int u = 0; u < 8; ++u) sum += t[u * 8 + x] * cosineTable[u * 8 + y];
            out[x * 8 + y] = roundToByte(sum + 128.0);
        }
    }
}

uint32_t ycbcrToRgba(int y, int cb, int cr) {
    const uint32_t r = roundToByte(y + 1.402 * (cr - 128));
    const uint32_t g = roundToByte(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
    const uint32_t b = roundToByte(y + 1.772 * (cb - 128));
    // Alpha sits in the top byte, blue in bits 16–23 and red in the low byte; y 128 with cb and cr
    // 128 gives 0xFF808080.
    return 0xFF000000 | b << 16 | g << 8 | r;
}

MdecFrameDecoder::MdecFrameDecoder() { buildIdctCosineTable(); }

bool MdecFrameDecoder::decodeFrame(const uint8_t* data, uint64_t byteCount, uint16_t width, uint16_t height,
                                   MdecFrame& out) {
    // Sizes outside 1..kMaxWidth and 1..kMaxHeight are refused before out is touched.
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight) {
        logError(kChannel, "Invalid frame dimensions: " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    out.width = width;
    out.height = height;
    // Pixels that no decoded macroblock reaches stay grey, which is what a short stream leaves
    // behind.
    out.pixels.assign(size_t{width} * height, kGreyPixel);

    // Rounded up, so a partial macroblock at the right or bottom edge is still decoded; its pixels
    // outside the frame are skipped below.
    const uint32_t columns = (width + kMacroblockSize - 1) / kMacroblockSize;
    const uint32_t rows = (height + kMacroblockSize - 1) / kMacroblockSize;
    BlockReader reader(data, byteCount);
    int16_t blocks[kMdecBlocksPerMacroblock][64];
    uint8_t rgb[kMdecMacroblockRgbBytes];
    for (uint32_t m = 0; m < columns * rows && !reader.exhausted(); ++m) {
        for (int16_t* block : blocks) {
            // A stream that ends inside a macroblock drops that macroblock, but the frame still
            // counts as decoded and the call returns true.
            if (!reader.readBlock(block)) {
                ++framesDecoded;
                return true;
            }
        }
        // Cr, Cb, then the four luminance blocks in reading order.
        for (int k = 0; k < 4; ++k) yuvToRgb(blocks[0], blocks[1], blocks[2 + k], (k & 1) * 8, (k >> 1) * 8, rgb);
        // Macroblocks fill each column top to bottom: with 3 rows, m = 4 lands in column 1, row 1.
        const uint32_t column = m / rows;
        const uint32_t row = m % rows;
        for (uint32_t yy = 0; yy < kMacroblockSize; ++yy) {
            const uint32_t py = row * kMacroblockSize + yy;
            if (py >= height) break;
            for (uint32_t xx = 0; xx < kMacroblockSize; ++xx) {
                const uint32_t px = column * kMacroblockSize + xx;
                if (px >= width) break;
                const uint8_t* p = rgb + (yy * kMacroblockSize + xx) * 3;
                out.pixels[size_t{py} * width + px] =
                    0xFF000000 | uint32_t(p[2] ^ 0x80) << 16 | uint32_t(p[1] ^ 0x80) << 8 | uint32_t(p[0] ^ 0x80);
            }
        }
    }
    ++framesDecoded;
    return true;
}

}  // namespace zevrik
