#pragma once
// One movie frame's run-length coded macroblock stream to 32-bit RGBA pixels,
// on the host, with the machine's own inverse DCT and colour conversion.
// Also the floating-point block transform and colour conversion that the
// self-tests check against.

#include <cstdint>
#include <vector>

namespace zevrik {

struct MdecFrame {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint32_t> pixels;  // row by row; red in bits 0-7, alpha 24-31
};

class MdecFrameDecoder {
public:
    static constexpr uint32_t kMacroblockSize = 16;
    static constexpr uint32_t kGreyPixel = 0xFF808080;
    // Movie frames are shown from VRAM, so no frame is larger than it.
    static constexpr uint32_t kMaxWidth = 1024;
    static constexpr uint32_t kMaxHeight = 512;

    MdecFrameDecoder();

    // Fails only on a zero or oversized dimension; a stream that ends early
    // leaves the rest of the frame grey and still succeeds.
    bool decodeFrame(const uint8_t* data, uint64_t byteCount, uint16_t width, uint16_t height, MdecFrame& out);

    int32_t framesDecoded = 0;
};

// The cosine table of idctBlockToBytes, built once per process.
void buildIdctCosineTable();
// Floating-point 8x8 inverse DCT of row-major coefficients to 8-bit samples
// (+128), written column by column.
void idctBlockToBytes(const int16_t* coefficients, uint8_t* out);
uint32_t ycbcrToRgba(int y, int cb, int cr);

}  // namespace zevrik
