#pragma once
// What the GPU asks of the texture hook that code outside the core's devices
// attaches to it: which VRAM halfwords still belong to an uploaded texture,
// notices of uploads, of VRAM drawn over and of resets, and the colour of
// texels fetched from an upload. The GPU holds a plain pointer and never owns
// or deletes the hook; calls arrive on the thread that writes GP0 or GP1.
//
// Every drawn pixel and every textured pixel asks the hook, so those two
// questions are answered here from `indexMap`; only texels that belong to an
// upload and rectangles larger than a pixel reach the implementation.

#include <cstdint>
#include <vector>

namespace zevrik {

class GpuTextureHook {
public:
    static constexpr uint32_t kVramWidth = 1024;
    static constexpr uint32_t kVramHeight = 512;

    virtual ~GpuTextureHook() = default;

    // Forgets which halfwords belong to which upload: the hook was attached,
    // the GPU was reset or its whole VRAM replaced.
    virtual void reset() = 0;
    // A CPU-to-VRAM upload has received its last word.
    virtual void onUpload(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;

    // The rectangle was drawn over: it no longer belongs to any upload.
    void invalidate(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        if (width == 1 && height == 1) {
            indexMap[(y & (kVramHeight - 1)) * kVramWidth + (x & (kVramWidth - 1))] = 0;
        } else {
            invalidateRect(x, y, width, height);
        }
    }

    // The colour of a textured pixel: `colour` as the GPU fetched it from
    // (column, row), or what the hook puts in its place. `depth` is the
    // texture page depth (0 4-bit, 1 8-bit, 2 15-bit), `place` the texel's
    // place in its halfword, (subX, subY) the sub-texel cell 0..scale-1.
    uint16_t Texel(const uint16_t* vram, uint32_t column, uint32_t row, uint32_t depth, uint32_t place,
                   uint32_t clutX, uint32_t clutY, uint16_t colour, uint32_t subX, uint32_t subY,
                   uint32_t scale) {
        const uint32_t k = indexMap[(row & (kVramHeight - 1)) * kVramWidth + (column & (kVramWidth - 1))];
        if (k == 0) return colour;
        return replaceTexel(vram, k - 1, column, row, depth, place, clutX, clutY, colour, subX, subY, scale);
    }

    // Per VRAM halfword: 0, or the number of the upload it belongs to + 1.
    std::vector<uint32_t> indexMap = std::vector<uint32_t>(kVramWidth * kVramHeight, 0);

protected:
    // `invalidate` of more than one pixel.
    virtual void invalidateRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
    // `Texel` of a texel that belongs to upload number `upload`.
    virtual uint16_t replaceTexel(const uint16_t* vram, uint32_t upload, uint32_t column, uint32_t row,
                                  uint32_t depth, uint32_t place, uint32_t clutX, uint32_t clutY, uint16_t colour,
                                  uint32_t subX, uint32_t subY, uint32_t scale) = 0;
};

}  // namespace zevrik
