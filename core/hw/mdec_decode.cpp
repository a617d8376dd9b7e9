// MDEC block decoding: run-length codes to coefficients, the two-pass inverse
// DCT, and the conversion of finished blocks into output words.

#include <algorithm>
#include <cstring>

#include "core/hw/mdec.h"
#include "core/util/byte_order.h"

namespace zevrik {

namespace {

constexpr uint32_t kCommandSigned = 1u << 26;
// Sets bit 15 of every packed 15-bit pixel.
constexpr uint32_t kCommandSetBit15 = 1u << 25;

constexpr uint32_t kDepth4 = 0;
constexpr uint32_t kDepth24 = 2;

// A colour macroblock arrives as Cr, then Cb, then four luma blocks starting at kBlockY1.
constexpr size_t kBlockCr = 0;
constexpr size_t kBlockCb = 1;
constexpr size_t kBlockY1 = 2;

int32_t clampPixel(int32_t v) { return std::clamp(v, -128, 127); }

}  // namespace

// r = S^T * c * S with S[m][k] = scaleTable[8m + k] >> 3, each pass rounded
// by (sum + 0xFFF) >> 13; c and r are row-major. Both passes walk a row of S
// per input value, skipping zeros, which most coefficients are. With |S| at
// most 4096 and any 16-bit input, the first pass fits 32 bits; the second
// needs 64.
void idct(int16_t* block, const int16_t* scaleTable) {
    int32_t s[64];
    // Dropping three bits keeps each product of a coefficient and a table entry within the bounds
    // that the comment above relies on.
    for (int i = 0; i < 64; ++i) s[i] = scaleTable[i] >> 3;

    int32_t t[64];
    for (int j = 0; j < 8; ++j) {
        int32_t sum[8] = {};
        for (int m = 0; m < 8; ++m) {
            const int32_t c = block[8 * m + j];
            if (c == 0) continue;
            for (int k = 0; k < 8; ++k) sum[k] += c * s[8 * m + k];
        }
        // t holds c^T·S: its row j is column j of the first product, so the second pass can walk
        // columns of t the same way to reach S^T·c·S. Rounding adds 0xFFF, so a sum of 4096 gives
        // 0 and 4097 gives 1.
        for (int k = 0; k < 8; ++k) t[8 * j + k] = (sum[k] + 0xFFF) >> 13;
    }
    for (int j = 0; j < 8; ++j) {
        int64_t sum[8] = {};
        for (int m = 0; m < 8; ++m) {
            const int64_t v = t[8 * m + j];
            if (v == 0) continue;
            for (int k = 0; k < 8; ++k) sum[k] += v * s[8 * m + k];
        }
        for (int k = 0; k < 8; ++k) {
            block[8 * j + k] = static_cast<int16_t>(std::clamp<int64_t>((sum[k] + 0xFFF) >> 13, -0x8000, 0x7FFF));
        }
    }
}

// Converts one 8×8 luma block, placed at (x, y0) in a 16×16 macroblock, into 16-pixel-wide RGB
// rows. Each chroma sample covers 2×2 pixels: for example px 9, py 3 reads chroma index 1*8+4 =
// 12.
void yuvToRgb(const int16_t* cr, const int16_t* cb, const int16_t* luma, int x, int y0, uint8_t* rgb) {
    for (int yy = 0; yy < 8; ++yy) {
        for (int xx = 0; xx < 8; ++xx) {
            const int px = x + xx;
            const int py = y0 + yy;
            const int32_t lum = luma[yy * 8 + xx];
            const int chromaAt = (py >> 1) * 8 + (px >> 1);
            const int32_t vr = cr[chromaAt];
            const int32_t vb = cb[chromaAt];
            uint8_t* out = rgb + (py * 16 + px) * 3;
            out[0] = static_cast<uint8_t>(clampPixel(lum + ((1436 * vr) >> 10)));
            out[1] = static_cast<uint8_t>(clampPixel(lum + ((-352 * vb - 731 * vr) >> 10)));
            out[2] = static_cast<uint8_t>(clampPixel(lum + ((1815 * vb) >> 10)));
        }
    }
}

bool MdecDecoder::RleDecoder::feed(uint16_t code, const uint8_t* quant) {
    // The low ten bits are sign-extended, so 0x03FF gives -1. The top six bits are the run.
    const int32_t level = static_cast<int32_t>(static_cast<uint32_t>(code) << 22) >> 22;
    const int32_t run = code >> 10;
    int32_t value;
    // A negative index means no block is open. The first code after that is the DC term: it is
    // scaled by quant[0] only, and its top bits set quantScale for the whole block.
    if (index < 0) {
        if (code == kMdecPaddingCode) return false;
        std::memset(coefficients, 0, sizeof coefficients);
        quantScale = run;  // the first code carries the scale in its top bits
        index = 0;
        value = level * quant[0];
    } else {
        // The run skips zero coefficients; a step past 63 closes the block and reports it done.
        index += run + 1;
        if (index > 63) {
            index = -1;
            return true;
        }
        // For example, scale 2, quant 16 and level 3 give (96+4)>>3 = 12.
        value = (quantScale * quant[index] * level + 4) >> 3;
    }
    if (quantScale == 0) value = level * 2;
    value = std::clamp(value, kMdecCoefficientMin, kMdecCoefficientMax);
    // With scale 0, the value is level*2 and is stored in natural order instead of zigzag order.
    coefficients[quantScale == 0 ? index : kMdecZigzagOrder[index]] = static_cast<int16_t>(value);
    return false;
}

void MdecDecoder::decodeCode(uint16_t code) {
    // Only the first two colour blocks, Cr and Cb, use the colour quant table.
    const bool chroma = colourOutput() && blockPosition < 2;
    if (rle.feed(code, chroma ? colorQuant : luminanceQuant)) finishBlock();
}

void MdecDecoder::finishBlock() {
    const bool colour = colourOutput();
    // Monochrome output reuses blocks[0] and emits each block at once. Colour output gathers a
    // full macroblock before converting it.
    int16_t* block = blocks[colour ? blockPosition : 0];
    std::memcpy(block, rle.coefficients, sizeof rle.coefficients);
    inverseDct(block);
    if (!colour) {
        outputMonochrome(block);
        return;
    }
    if (++blockPosition == kMdecBlocksPerMacroblock) {
        outputColour();
        blockPosition = 0;
    }
}

void MdecDecoder::inverseDct(int16_t* block) const { idct(block, scaleTable); }

void MdecDecoder::outputMonochrome(const int16_t* block) {
    const uint8_t flip = (command & kCommandSigned) ? 0 : 0x80;
    uint8_t pixels[64];
    for (int i = 0; i < 64; ++i) {
        // Only the low nine bits count, as a signed number.
        const int32_t nine = static_cast<int32_t>(static_cast<uint32_t>(block[i]) << 23) >> 23;
        pixels[i] = static_cast<uint8_t>(clampPixel(nine)) ^ flip;
    }

    uint32_t words;
    if (!roomFor(depth() == kDepth4 ? 8 : 16)) return;
    if (depth() == kDepth4) {
        words = 8;
        for (uint32_t w = 0; w < words; ++w) {
            uint32_t word = 0;
            for (uint32_t b = 0; b < 4; ++b) {
                const uint32_t k = 4 * w + b;
                // Two pixels share a byte, high nibbles only, with the first pixel in the low
                // nibble: 0x3A then 0xC5 gives 0xC3.
                const uint32_t byte = (pixels[2 * k + 1] & 0xF0) | (pixels[2 * k] >> 4);
                word |= byte << (8 * b);
            }
            outputFifo.push_back(word);
        }
    } else {
        words = 16;
        for (uint32_t w = 0; w < words; ++w) {
            const uint8_t* p = pixels + 4 * w;
            outputFifo.push_back(readLe32(p));
        }
    }
    queueBatch(words, kCyclesPerBlock);
}

void MdecDecoder::outputColour() {
    // Room is needed for 192 words at 24-bit depth and 128 words at 15-bit depth.
    if (!roomFor(depth() == kDepth24 ? 16 * 16 * 3 / 4 : 16 * 16 / 2)) return;
    const uint8_t flip = (command & kCommandSigned) ? 0 : 0x80;
    const int16_t* cr = blocks[kBlockCr];
    const int16_t* cb = blocks[kBlockCb];

    uint8_t rgb[kMdecMacroblockRgbBytes];
    // k picks the quadrant: 0 is (0,0), 1 is (8,0), 2 is (0,8) and 3 is (8,8).
    for (int k = 0; k < 4; ++k) yuvToRgb(cr, cb, blocks[kBlockY1 + k], (k & 1) * 8, (k >> 1) * 8, rgb);
    if (flip) {
        for (uint8_t& v : rgb) v ^= flip;
    }

    uint32_t words;
    if (depth() == kDepth24) {
        words = sizeof rgb / 4;
        for (uint32_t w = 0; w < words; ++w) {
            const uint8_t* p = rgb + 4 * w;
            outputFifo.push_back(readLe32(p));
        }
    } else {
        const uint32_t bit15 = (command & kCommandSetBit15) ? 0x8000 : 0;
        const auto pack = [bit15](const uint8_t* p) {
            // Keeps the top five bits of each channel, red lowest. {0xFF, 0x80, 0x08} gives 31 |
            // 16<<5 | 1<<10 = 0x61F.
            return uint32_t(p[0] >> 3) | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3) << 10 | bit15;
        };
        words = 16 * 16 / 2;
        for (uint32_t w = 0; w < words; ++w) {
            const uint8_t* p = rgb + 6 * w;
            // Each word holds two pixels, the left one in the low half.
            outputFifo.push_back(pack(p) | pack(p + 3) << 16);
        }
    }
    // The batch is charged the cycles of all blocks in the macroblock.
    queueBatch(words, kMdecBlocksPerMacroblock * kCyclesPerBlock);
}

}  // namespace zevrik
