// VRAM traffic other than drawing: the GP0(02h) fill, VRAM-to-VRAM copies,
// CPU-to-VRAM uploads, VRAM-to-CPU downloads through GPUREAD, whole-VRAM
// loads, and the scaled copy's refresh. None of these look at the drawing
// area, the offset or the mask bits; every access wraps at 1024 x 512.

#include <algorithm>
#include <cstring>

#include "core/hw/gpu.h"
#include "core/hw/gpu_draw_listener.h"
#include "core/hw/gpu_texture_hook.h"

namespace zevrik {

namespace {

constexpr uint32_t kColumnMask = Gpu::kVramWidth - 1;
constexpr uint32_t kRowMask = Gpu::kVramHeight - 1;

inline uint32_t vramIndex(uint32_t x, uint32_t y) { return (y & kRowMask) * Gpu::kVramWidth + (x & kColumnMask); }

}  // namespace

void Gpu::fillVram(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t colour) {
    ++vramVersion;
    x &= kColumnMask;
    width = std::min(width, kVramWidth);
    height = std::min(height, kVramHeight);
    if (textureHook) textureHook->invalidate(x, y, width, height);
    // A row may run past column 1023 and continue at column 0.
    const uint32_t first = std::min(width, kVramWidth - x);
    for (uint32_t i = 0; i < height; ++i) {
        uint16_t* row = vram.data() + ((y + i) & kRowMask) * kVramWidth;
        std::fill(row + x, row + x + first, colour);
        std::fill(row, row + (width - first), colour);
    }
    if (listener) listener->onVramWrite(*this, x, y, width, height);
    if (scale > 1 && !scaledVram.empty()) {
        // The same rectangle in the scaled copy, s rows per native one.
        const size_t s = scale;
        const size_t stride = kVramWidth * s;
        for (uint32_t i = 0; i < height; ++i) {
            uint16_t* rows = scaledVram.data() + ((y + i) & kRowMask) * s * stride;
            for (size_t k = 0; k < s; ++k) {
                uint16_t* row = rows + k * stride;
                std::fill(row + x * s, row + (x + first) * s, colour);
                std::fill(row, row + (width - first) * s, colour);
            }
        }
    }
}

void Gpu::copyVram(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return;
    // Forward, pixel by pixel: an overlapping copy to the right or downward
    // repeats source pixels it has already overwritten, as the hardware does.
    for (uint32_t i = 0; i < h; ++i) {
        const uint32_t srcRow = ((sy + i) & kRowMask) * kVramWidth;
        const uint32_t dstRow = ((dy + i) & kRowMask) * kVramWidth;
        for (uint32_t j = 0; j < w; ++j)
            vram[dstRow + ((dx + j) & kColumnMask)] = vram[srcRow + ((sx + j) & kColumnMask)];
    }
    if (textureHook) textureHook->invalidate(dx, dy, w, h);
    if (scale > 1 && !scaledVram.empty()) {
        const uint32_t s = scale;
        const uint32_t width = kVramWidth * s;
        const uint32_t heightS = kVramHeight * s;
        const uint32_t count = std::min(w, kVramWidth) * s;
        const uint32_t from = (s * sx) % width;
        const uint32_t to = (s * dx) % width;
        // Within one row the forward copy repeats pixels only where the
        // destination starts inside the source run, ahead of its start.
        const uint32_t ahead = (to + width - from) % width;
        const bool repeats = ahead != 0 && ahead < count;
        for (uint32_t i = 0; i < h * s; ++i) {
            uint16_t* const src = scaledVram.data() + static_cast<size_t>((s * sy + i) % heightS) * width;
            uint16_t* const dst = scaledVram.data() + static_cast<size_t>((s * dy + i) % heightS) * width;
            if (src == dst && repeats) {
                for (uint32_t j = 0; j < w * s; ++j) dst[(to + j) % width] = src[(from + j) % width];
                continue;
            }
            // Runs that stop at the row's end, where source or destination wraps.
            for (uint32_t done = 0; done < count;) {
                const uint32_t a = (from + done) % width;
                const uint32_t b = (to + done) % width;
                const uint32_t n = std::min({count - done, width - a, width - b});
                std::memmove(dst + b, src + a, size_t{n} * sizeof(uint16_t));
                done += n;
            }
        }
    }
}

void Gpu::startUpload() {
    const uint32_t position = fifo[1];
    const uint32_t size = fifo[2];
    uploadX = static_cast<uint16_t>(position & 0x3FF);
    uploadY = static_cast<uint16_t>((position >> 16) & 0x1FF);
    uploadW = static_cast<uint16_t>(transferWidth(size));
    uploadH = static_cast<uint16_t>(transferHeight(size));
    uploadCol = uploadRow = 0;
    uploadWords = static_cast<int32_t>((static_cast<uint32_t>(uploadW) * uploadH + 1) / 2);
    uploadActive = 1;
}

void Gpu::uploadWord(uint32_t word) {
    if (commandLog) logUploadWord(word);
    for (int half = 0; half < 2; ++half) {
        if (uploadRow >= uploadH) break;  // odd pixel count: the high halfword is dropped
        vram[vramIndex(uploadX + uploadCol, uploadY + uploadRow)] = static_cast<uint16_t>(word >> (16 * half));
        if (++uploadCol >= uploadW) {
            uploadCol = 0;
            ++uploadRow;
        }
    }
    if (--uploadWords > 0) return;
    uploadActive = 0;
    if (textureHook) textureHook->onUpload(vram.data(), uploadX, uploadY, uploadW, uploadH);
    mirrorToScaled(uploadX, uploadY, uploadW, uploadH);
}

void Gpu::startDownload() {
    const uint32_t position = fifo[1];
    const uint32_t size = fifo[2];
    downloadX = position & 0x3FF;
    downloadY = (position >> 16) & 0x1FF;
    downloadW = transferWidth(size);
    downloadH = transferHeight(size);
    downloadCol = downloadRow = 0;
    downloadWords = static_cast<int32_t>((downloadW * downloadH + 1) / 2);
}

uint32_t Gpu::readGpuread() {
    if (downloadWords == 0) return gpureadLatch;
    uint32_t result = 0;
    for (int half = 0; half < 2 && downloadRow < downloadH; ++half) {
        result |= static_cast<uint32_t>(vram[vramIndex(downloadX + downloadCol, downloadY + downloadRow)])
                  << (16 * half);
        if (++downloadCol >= downloadW) {
            downloadCol = 0;
            ++downloadRow;
        }
    }
    gpureadLatch = result;
    --downloadWords;
    return result;
}

void Gpu::loadVram(const std::vector<uint16_t>& pixels) {
    ++vramVersion;
    // The snapshot comes from another Gpu; a shorter one leaves the rest of
    // VRAM as it was and a longer one is cut to 1024 x 512.
    std::copy_n(pixels.begin(), std::min<size_t>(pixels.size(), kVramPixels), vram.begin());
    if (textureHook) textureHook->reset();
    mirrorToScaled(0, 0, kVramWidth, kVramHeight);
}

void Gpu::setScale(uint32_t n) {
    ++vramVersion;
    scale = std::clamp<uint32_t>(n, 1, kMaxScale);
    // A fresh vector, so a smaller scale gives back the memory of a larger one.
    if (scale == 1) {
        scaledVram = std::vector<uint16_t>();
        return;
    }
    scaledVram = std::vector<uint16_t>(size_t{scale} * scale * kVramPixels, 0);
    mirrorToScaled(0, 0, kVramWidth, kVramHeight);
}

namespace {

// Enlarges native columns x .. x + count - 1 (no wrap) of one row into the
// s rows of its scaled blocks: the first row pixel by pixel, the rest copied.
template <uint32_t S>
void enlargeRow(const uint16_t* native, uint16_t* scaled, size_t stride, uint32_t x, uint32_t count) {
    uint16_t* first = scaled + static_cast<size_t>(x) * S;
    for (uint32_t j = 0; j < count; ++j)
        for (uint32_t k = 0; k < S; ++k) first[j * S + k] = native[x + j];
    for (uint32_t by = 1; by < S; ++by) std::copy_n(first, static_cast<size_t>(count) * S, first + by * stride);
}

}  // namespace

void Gpu::mirrorToScaled(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (listener) listener->onVramWrite(*this, x, y, width, height);
    if (scale <= 1 || scaledVram.empty()) return;
    const uint32_t s = scale;
    const uint32_t rows = std::min(height, kVramHeight);
    const uint32_t cols = std::min(width, kVramWidth);
    const size_t stride = static_cast<size_t>(kVramWidth) * s;
    x &= kColumnMask;
    // A row may run past column 1023 and continue at column 0.
    const uint32_t first = std::min(cols, kVramWidth - x);
    auto enlarge = s == 2 ? enlargeRow<2> : s == 3 ? enlargeRow<3> : enlargeRow<kMaxScale>;
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t ny = (y + i) & kRowMask;
        const uint16_t* native = vram.data() + ny * kVramWidth;
        uint16_t* scaled = scaledVram.data() + static_cast<size_t>(ny) * s * stride;
        enlarge(native, scaled, stride, x, first);
        if (cols > first) enlarge(native, scaled, stride, 0, cols - first);
    }
}

}  // namespace zevrik
