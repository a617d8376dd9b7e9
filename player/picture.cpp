/*
 * Works out present timing, window placement and pixel conversion for the player. presentSchedule
 * splits one 60 Hz frame among the pictures of the target rate. fitAspect and destinationRect
 * place the picture in the output. vramToRgba copies the display area of VRAM into an RGBA buffer
 * that it reuses between calls.
 */
#include "player/picture.h"

#include <algorithm>

namespace zevrik {

std::vector<double> presentSchedule(int32_t rate, uint64_t frame) {
    std::vector<double> phases;
    presentSchedule(rate, frame, phases);
    return phases;
}

// Present i falls at i/c seconds, and those with ceil(frame*c/60) <= i < ceil((frame+1)*c/60)
// belong to this frame, at phase (i*60 - frame*c)/c. At c = 90, frame 0 gets i = 0 and 1 at phases
// 0 and 2/3, and frame 1 gets i = 2 at phase 1/3. At c = 30, odd frames get no presents.
void presentSchedule(int32_t rate, uint64_t frame, std::vector<double>& phases) {
    const uint64_t c = rate > 0 ? static_cast<uint64_t>(rate) : 60;
    const uint64_t first = (frame * c + 59) / 60;
    const uint64_t end = (c * (frame + 1) + 59) / 60;
    phases.clear();
    for (uint64_t i = first; i < end; ++i) {
        phases.push_back(static_cast<double>(i * 60 - frame * c) / static_cast<double>(c));
    }
}

PictureRect fitAspect(int32_t a, int32_t b, int32_t c, int32_t d) {
    if (a <= 0 || b <= 0 || c <= 0 || d <= 0) return {};
    int64_t w = 0;
    int64_t h = 0;
    // Cross-multiplying in 64 bits compares a/b with c/d without division or overflow. A narrower
    // output keeps its full width, any other keeps its full height. For 1920 x 1080 at 4:3, 5760
    // is not below 4320, so w = 1080*4/3 = 1440 and x = 240.
    if (int64_t{a} * d < int64_t{b} * c) {
        w = a;
        h = int64_t{a} * d / c;
    } else {
        w = int64_t{b} * c / d;
        h = b;
    }
    return {static_cast<int32_t>((a - w) / 2), static_cast<int32_t>((b - h) / 2), static_cast<int32_t>(w),
            static_cast<int32_t>(h)};
}

PictureRect destinationRect(int32_t a, int32_t b, bool stretch, bool integer, int32_t pictureHeight,
                            int32_t aspectW, int32_t aspectH) {
    if (a < 1 || b < 1) return {};
    if (stretch) return {0, 0, a, b};
    if (integer && pictureHeight > 0 && aspectW > 0 && aspectH > 0) {
        // unit is the width of one picture at the aspect, and k is the largest whole multiple that
        // fits both ways. For a 240-line picture at 4:3 in 1920 x 1080, unit = 320 and k = min(6,
        // 4) = 4, giving 1280 x 960 at (320, 60). When even k = 1 does not fit, the code falls
        // through to fitAspect.
        const int64_t unit = int64_t{pictureHeight} * aspectW / aspectH;
        if (unit > 0) {
            const int64_t k = std::min<int64_t>(a / unit, b / pictureHeight);
            if (k > 0) {
                const int64_t w = unit * k;
                const int64_t h = int64_t{pictureHeight} * k;
                return {static_cast<int32_t>((a - w) / 2), static_cast<int32_t>((b - h) / 2),
                        static_cast<int32_t>(w), static_cast<int32_t>(h)};
            }
        }
    }
    return fitAspect(a, b, aspectW, aspectH);
}

namespace {

// RGBA of n 15-bit pixels (no wrap).
inline void convertRow15(const uint16_t* __restrict src, uint32_t* __restrict dst, uint64_t n) {
    for (uint64_t j = 0; j < n; ++j) {
        // Each 5-bit field shifted into the top of its byte.
        const uint32_t p = src[j];
        // For p = 0x7FFF every field is 31 and becomes 0xF8 in each of red, green and blue, so the
        // low three bits of each channel stay zero.
        dst[j] = ((p << 3) & 0xF8u) | ((p << 6) & 0xF800u) | ((p << 9) & 0xF80000u) | 0xFF000000u;
    }
}

}  // namespace

void vramToRgba(const std::vector<uint16_t>& vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool rgb24,
                std::vector<uint32_t>& out, uint32_t scale) {
    // 24-bit mode ignores scale, and a scale of 0 is treated as 1.
    const uint64_t e = rgb24 || scale == 0 ? 1 : scale;
    const uint64_t outW = uint64_t{w} * e;
    const uint64_t outH = uint64_t{h} * e;
    const uint64_t rowPixels = 1024 * e;
    const uint64_t rows = 512 * e;
    // The vector must hold the whole scaled 1024 x 512 area. A shorter one gives an opaque-black
    // picture of the requested size instead of reading out of range.
    if (vram.size() < rowPixels * rows) {
        out.assign(outW * outH, 0xFF000000u);
        return;
    }
    // Every pixel is written below: keep the buffer, no clearing.
    out.resize(outW * outH);

    for (uint64_t i = 0; i < outH; ++i) {
        // Rows wrap modulo the VRAM height, so a display area starting near the bottom continues
        // at the top.
        const uint16_t* row = vram.data() + ((uint64_t{y} * e + i) % rows) * rowPixels;
        uint32_t* dst = out.data() + i * outW;
        if (!rgb24) {
            // A picture running past the right edge continues at column 0.
            uint64_t col = (uint64_t{x} * e) % rowPixels;
            uint64_t done = 0;
            while (done < outW) {
                const uint64_t n = std::min(outW - done, rowPixels - col);
                convertRow15(row + col, dst + done, n);
                done += n;
                col = 0;
            }
        } else {
            auto byteAt = [row](uint64_t index) -> uint32_t {
                // Byte index b lives in halfword b/2, low byte first, and the & 0x3FF wraps within
                // the 1024-halfword row, so packed pixels past the right edge also continue at
                // column 0. Each output pixel takes three bytes starting at 2*x, because x counts
                // halfwords.
                const uint16_t p = row[(index >> 1) & 0x3FF];
                return (index & 1) ? (p >> 8) : (p & 0xFF);
            };
            const uint64_t base = 2 * uint64_t{x};
            for (uint64_t j = 0; j < outW; ++j) {
                const uint64_t b = base + 3 * j;
                dst[j] = byteAt(b) | (byteAt(b + 1) << 8) | (byteAt(b + 2) << 16) | 0xFF000000u;
            }
        }
    }
}

}  // namespace zevrik
