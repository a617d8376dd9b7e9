#pragma once
// The motion-picture decoder: run-length coded, quantised DCT blocks in (data
// port or DMA channel 0), 8x8 inverse DCT, YCrCb to RGB for colour
// macroblocks, pixels out as 32-bit words (data port or DMA channel 1) in 4-,
// 8-, 15- or 24-bit form. A block is decoded the moment its last code arrives;
// its words become readable 448 cycles per 8x8 block later.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "core/hw/state_io.h"

namespace zevrik {

// JPEG zigzag scan: entry k is the block position of the k-th coefficient.
inline constexpr uint8_t kMdecZigzagOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
// The code that pads a block stream, and ends a block.
inline constexpr uint16_t kMdecPaddingCode = 0xFE00;
// Dequantised coefficients are clamped to this range.
inline constexpr int32_t kMdecCoefficientMin = -1024;
inline constexpr int32_t kMdecCoefficientMax = 1023;
// A colour macroblock: Cr, Cb and four 8x8 luminance blocks, 16x16 RGB out.
inline constexpr uint32_t kMdecBlocksPerMacroblock = 6;
inline constexpr size_t kMdecMacroblockRgbBytes = 16 * 16 * 3;

// The inverse DCT of one block of 64 coefficients (row-major) in place, with
// the 64-entry scale table as the guest loads it.
void idct(int16_t* block, const int16_t* scaleTable);
// Converts one 8x8 luminance block, with the chroma blocks of its
// macroblock, into signed 8-bit R, G, B triplets of the 16x16x3 picture `rgb`
// at column x and row y0 (each 0 or 8).
void yuvToRgb(const int16_t* cr, const int16_t* cb, const int16_t* luma, int x, int y0, uint8_t* rgb);

class MdecDecoder {
public:
    static constexpr uint32_t kCyclesPerBlock = 448;
    static constexpr uint32_t kStatusDataInRequest = 1u << 28;
    static constexpr uint32_t kStatusDataOutRequest = 1u << 27;
    // Output words held at most (one VRAM's worth); a guest that feeds codes
    // and never reads loses the batches that do not fit.
    static constexpr size_t kMaxOutputWords = 262144;

    // Collects the coefficients of one block from its halfword codes.
    struct RleDecoder {
        int16_t coefficients[64];
        int32_t index;  // -1 while waiting for the first code of a block
        int32_t quantScale;

        // Takes one code; true when it completed the block.
        bool feed(uint16_t code, const uint8_t* quant);
    };
    static_assert(sizeof(RleDecoder) == 136, "raw save-state record");

    struct PendingOutput {
        uint32_t words;
        uint32_t delay;
    };

    MdecDecoder();

    // Offset 0: data/command; offset 4 (bit 2 set): control/status.
    void write(uint32_t offset, uint32_t value);
    uint32_t read(uint32_t offset);
    uint32_t readStatus() const;

    void tick(uint32_t cycles);
    // Clears everything but the quantisation tables, the IDCT matrix and the
    // last decoded blocks.
    void reset();

    void serialize(StateIO& io);

private:
    void writeControl(uint32_t value);
    void startCommand(uint32_t value);
    void writeParameter(uint32_t value);
    void decodeCode(uint16_t code);
    void finishBlock();
    void inverseDct(int16_t* block) const;
    void outputMonochrome(const int16_t* block);
    void outputColour();
    void queueBatch(uint32_t words, uint32_t delay);
    bool roomFor(uint32_t words) const { return outputFifo.size() + words <= kMaxOutputWords; }

    uint32_t depth() const { return (command >> 27) & 3; }
    bool colourOutput() const { return depth() >= 2; }
    bool isValid() const;

    uint32_t command = 0;
    uint32_t remainingWords = 0;
    uint16_t statusCount = 0;
    uint8_t lastWordReceived = 0;
    uint8_t dmaInEnabled = 0;
    uint8_t dmaOutEnabled = 0;
    uint32_t parameterIndex = 0;
    uint8_t luminanceQuant[64] = {};
    uint8_t colorQuant[64] = {};
    int16_t scaleTable[64] = {};
    RleDecoder rle{{}, -1, 0};
    uint32_t blockPosition = 0;
    int16_t blocks[6][64] = {};
    std::deque<uint32_t> outputFifo;
    uint64_t availableWords = 0;
    std::deque<PendingOutput> pendingOutput;
};

}  // namespace zevrik
