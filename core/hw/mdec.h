#pragma once
// The motion-picture decoder: run-length coded, quantised DCT blocks in (data
// port or DMA channel 0), 8x8 inverse DCT, YCrCb to RGB for colour
// macroblocks, pixels out as 32-bit words (data port or DMA channel 1) in 4-,
// 8-, 15- or 24-bit form. A block is decoded the moment its last code arrives;
// its words become readable 448 cycles per 8x8 block later.

#include <array>
#include <cstdint>
#include <deque>

#include "core/hw/state_io.h"

namespace zevrik {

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
