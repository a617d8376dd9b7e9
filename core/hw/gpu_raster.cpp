// Software rasterizer: decoding of the drawing packets (polygons, rectangles,
// lines and polylines), the triangle walk with its top-left fill rule, the
// rectangle and line walks, the texel fetch through texture window and CLUT,
// and the pixel pipeline (mask check, modulation, dithering, blending, mask
// set). Every primitive is drawn into the scaled VRAM first when the internal
// resolution is above 1, then into the native VRAM.

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/hw/gpu.h"
#include "core/hw/gpu_draw_listener.h"
#include "core/hw/gpu_texture_hook.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zevrik {

namespace {

constexpr int32_t kDither[4][4] = {
    {-4, 0, -3, 1},
    {2, -2, 3, -1},
    {-3, 1, -4, 0},
    {3, -1, 2, -2},
};

constexpr uint32_t kVramWidth = Gpu::kVramWidth;

inline int32_t signExtend11(uint32_t value) { return static_cast<int32_t>((value & 0x7FF) ^ 0x400) - 0x400; }

inline uint32_t packColour(const GpuVertex& v) {
    return static_cast<uint32_t>(v.b & 0xFF) << 16 | static_cast<uint32_t>(v.g & 0xFF) << 8 |
           static_cast<uint32_t>(v.r & 0xFF);
}

inline void setColour(GpuVertex& v, uint32_t word) {
    v.r = static_cast<int32_t>(word & 0xFF);
    v.g = static_cast<int32_t>((word >> 8) & 0xFF);
    v.b = static_cast<int32_t>((word >> 16) & 0xFF);
}

inline int32_t clampComponent(int32_t c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }

// Floor of a / b for b > 0.
inline int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// Exact floor(N / D) stepped along a row, N linear in x (a colour's
// 2 * weighted sum + area over 2 * area, a texture coordinate's fixed-point
// value over 2^12): the quotient and remainder advance by constants, so no
// division per pixel.
struct RowInterp {
    int64_t q = 0;
    int64_t r = 0;
    int64_t dq = 0;
    int64_t dr = 0;
    int64_t d = 1;

    void setup(int64_t stepNumerator, int64_t denominator) {
        d = denominator;
        dq = floorDiv(stepNumerator, d);
        dr = stepNumerator - dq * d;
    }
    void start(int64_t numerator) {
        q = floorDiv(numerator, d);
        r = numerator - q * d;
    }
    void step() {
        q += dq;
        r += dr;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
    int32_t value() const { return static_cast<int32_t>(q); }
};

// Four neighbouring pixels of one RowInterp stepped four at a time: the
// lanes are independent, so the three colours of a row advance side by
// side in vector registers. Remainders stay below the denominator (2 * area,
// under 2^26 at the largest scale); quotients wrap in 32 bits, which is exact
// for every pixel inside the triangle (0..255) and harmless past its end.
struct RowInterp4 {
    using Quotients = uint32_t __attribute__((vector_size(16)));
    using Remainders = int32_t __attribute__((vector_size(16)));
    static constexpr int kLanes = 4;

    Quotients q{};
    Remainders r{};
    Quotients dq{};
    Remainders dr{};
    Remainders d{};

    void start(RowInterp one) {
        for (int j = 0; j < kLanes; ++j) {
            q[j] = static_cast<uint32_t>(one.q);
            r[j] = static_cast<int32_t>(one.r);
            one.step();
        }
        // Four steps at once: 4 * (dq * d + dr) = (4 * dq + 4 * dr / d) * d + 4 * dr mod d.
        const int64_t dr4 = kLanes * one.dr;
        const auto step = static_cast<uint32_t>(kLanes * one.dq + dr4 / one.d);
        const auto rest = static_cast<int32_t>(dr4 % one.d);
        const auto den = static_cast<int32_t>(one.d);
        dq = Quotients{step, step, step, step};
        dr = Remainders{rest, rest, rest, rest};
        d = Remainders{den, den, den, den};
    }
    void step() {
        q += dq;
        r += dr;
        const Remainders carry = r >= d;  // -1 where the remainder reached d
        q -= reinterpret_cast<const Quotients&>(carry);
        r -= d & carry;
    }
    int32_t value(int j) const { return static_cast<int32_t>(q[j]); }
};

// Ceiling of a / b for b > 0.
inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// Values of a row (gouraud colours, texture coordinates) as fixed-point
// numbers with F fraction bits, stepped by one add per pixel. With the
// exact value N(x) / D = q + r / D of the row's first pixel and the exact
// step T / D = dq + dr / D:
//   A(lo) = q * 2^F + ceil(r * 2^F / D),  A(x + 1) = A(x) + dq * 2^F + ceil(dr * 2^F / D).
// A / 2^F is never below N / D and overshoots it by less than
// (x - lo + 1) / 2^F; while a row is at most 2^F / D pixels long that is at
// most 1 / D, too little to reach the next whole value (N / D lies at most
// (D - 1) / D above its floor), so A >> F is the value floor(N / D) exactly.
// 8.24 colours fit 32-bit lanes (they are 0..255 inside the triangle); 36
// fraction bits in 64-bit lanes cover every row of every triangle (D is
// below 2^25, a row at most 4096 pixels long).
template <int N>
struct FixedRow {
    static constexpr int kNarrow = 24;
    static constexpr int kWide = 36;
    // k32: 8.24 values for the whole row. kRebased: a 36-bit value stepped
    // eight pixels at a time, the eight pixels from it rounded up to 8.24
    // and a step rounded up likewise. k64: 36-bit values in every lane.
    enum Lanes { kNone, k32, kRebased, k64 };
    // Rebased 8.24 values overshoot by less than ten steps of 2^-24 (the
    // 36-bit value's 2^-24 over a row, one for rounding it up, and seven
    // pixels of a step rounded up): exact while D is at most 2^24 / 10.
    static constexpr int64_t kRebasedLimit = (int64_t{1} << kNarrow) / 10;

    bool usable = false;
    int64_t d = 1;
    uint64_t step[2][N] = {};  // by width: narrow, wide

    // The steppers of the row's values, all over one denominator.
    void setup(bool wanted, const RowInterp* const (&values)[N]) {
        usable = wanted;
        if (!usable) return;
        d = values[0]->d;
        for (int c = 0; c < N; ++c) {
            step[0][c] = value(values[c]->dq, values[c]->dr, kNarrow);
            step[1][c] = value(values[c]->dq, values[c]->dr, kWide);
        }
    }
    // Starts of the row from its steppers, in the lanes' width.
    void starts(const RowInterp* const (&values)[N], Lanes lanes, uint64_t (&out)[N]) const {
        const int fraction = lanes == k32 ? kNarrow : kWide;
        for (int c = 0; c < N; ++c) out[c] = value(values[c]->q, values[c]->r, fraction);
    }
    const uint64_t (&steps(Lanes lanes) const)[N] { return step[lanes != k32]; }
    bool fitsWide(int64_t pixels) const { return usable && pixels * d <= int64_t{1} << kWide; }
    Lanes lanesFor(int64_t pixels) const {
        if (!usable) return kNone;
        if (pixels * d <= int64_t{1} << kNarrow) return k32;
        if (pixels * d > int64_t{1} << kWide) return kNone;
        return d <= kRebasedLimit ? kRebased : k64;
    }
    // q * 2^F + ceil(r * 2^F / D) in two's complement, for 0 <= r < D <= 2^25.
    uint64_t value(int64_t q, int64_t r, int fraction) const {
        return static_cast<uint64_t>(q) * (uint64_t{1} << fraction) +
               static_cast<uint64_t>(ceilDiv(r * (int64_t{1} << fraction), d));
    }
};

#if defined(__SSE2__)
// The first n (1..8) halfwords at p into a vector, the rest zero.
inline __m128i loadLanes(const uint16_t* p, int n) {
    if (n == 8) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    alignas(16) uint16_t lanes[8] = {};
    std::memcpy(lanes, p, static_cast<size_t>(n) * sizeof lanes[0]);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

// The first n (1..8) halfwords of v to p; nothing past them is written.
inline void storeLanes(uint16_t* p, __m128i v, int n) {
    if (n == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        return;
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    std::memcpy(p, lanes, static_cast<size_t>(n) * sizeof lanes[0]);
}

// One FixedRow value of eight neighbouring pixels in 64-bit lanes: pixels
// 0 and 2, 1 and 3, 4 and 6, 5 and 7 per register, so the whole values of
// a pair interleave into pixels 0..3 and 4..7 with two shifts and an or.
struct WideLanes8 {
    static constexpr int F = FixedRow<3>::kWide;
    __m128i even[2];
    __m128i odd[2];
    __m128i advance;

    WideLanes8(uint64_t start, uint64_t step) {
        auto lane = [](uint64_t v) { return static_cast<long long>(v); };
        for (int h = 0; h < 2; ++h) {
            const uint64_t first = start + 4 * static_cast<uint64_t>(h) * step;
            even[h] = _mm_set_epi64x(lane(first + 2 * step), lane(first));
            odd[h] = _mm_set_epi64x(lane(first + 3 * step), lane(first + step));
        }
        advance = _mm_set1_epi64x(lane(8 * step));
    }
    // Whole values of pixels 0..3 (h = 0) or 4..7 (h = 1), low 32 bits each.
    __m128i whole(int h) const {
        return _mm_or_si128(_mm_srli_epi64(even[h], F), _mm_slli_epi64(_mm_srli_epi64(odd[h], F), 32));
    }
    void step() {
        for (int h = 0; h < 2; ++h) {
            even[h] = _mm_add_epi64(even[h], advance);
            odd[h] = _mm_add_epi64(odd[h], advance);
        }
    }
};
#endif

// One 32-bit value in all four lanes.
inline RowInterp4::Quotients splat(int32_t value) {
    const auto lane = static_cast<uint32_t>(value);
    return RowInterp4::Quotients{lane, lane, lane, lane};
}

// One edge function w(x, y) = (q.x - p.x)(y - p.y) - (q.y - p.y)(x - p.x)
// with its top-left bias.
struct Edge {
    int64_t px, py, ex, ey;
    int64_t bias;

    Edge(const GpuVertex& p, const GpuVertex& q)
        : px(p.x), py(p.y), ex(int64_t{q.x} - p.x), ey(int64_t{q.y} - p.y),
          bias((ey < 0 || (ey == 0 && ex > 0)) ? 0 : -1) {}
    int64_t at(int64_t x, int64_t y) const { return ex * (y - py) - ey * (x - px); }
    int64_t stepX() const { return -ey; }
};

}  // namespace

// ---------------------------------------------------------------- pixels

uint16_t Gpu::fetchTexel(int32_t u, int32_t v, uint32_t subX, uint32_t subY, uint32_t scaleFactor,
                         uint16_t clut) const {
    const uint32_t maskX = textureWindow & 0x1F;
    const uint32_t maskY = (textureWindow >> 5) & 0x1F;
    const uint32_t offsetX = (textureWindow >> 10) & 0x1F;
    const uint32_t offsetY = (textureWindow >> 15) & 0x1F;
    const uint32_t uw = ((static_cast<uint32_t>(u) & 0xFF) & ~(maskX * 8)) | ((offsetX & maskX) * 8);
    const uint32_t vw = ((static_cast<uint32_t>(v) & 0xFF) & ~(maskY * 8)) | ((offsetY & maskY) * 8);

    const uint32_t xBase = (texpage & 0xF) * 64;
    const uint32_t row = ((texpage >> 4) & 1) * 256 + vw;
    const uint16_t* line = vram.data() + row * kVramWidth;
    const uint32_t clutX = (clut & 0x3Fu) * 16;
    const uint16_t* clutLine = vram.data() + ((clut >> 6) & 0x1FFu) * kVramWidth;

    const uint32_t depth = (texpage >> 7) & 3;
    uint32_t column, place;
    uint16_t colour;
    switch (depth) {
    case 0: {
        column = xBase + uw / 4;
        place = uw & 3;
        colour = clutLine[clutX + ((line[column] >> (place * 4)) & 0xF)];
        break;
    }
    case 1: {
        column = (xBase + uw / 2) & (kVramWidth - 1);
        place = uw & 1;
        colour = clutLine[(clutX + ((line[column] >> (place * 8)) & 0xFF)) & (kVramWidth - 1)];
        break;
    }
    default:
        column = (xBase + uw) & (kVramWidth - 1);
        place = 0;
        colour = line[column];
        break;
    }
    if (!textureHook) return colour;
    return textureHook->Texel(vram.data(), column, row, depth, place, clutX, (clut >> 6) & 0x1FFu, colour, subX, subY,
                              scaleFactor);
}

namespace {

// A scaled texture coordinate (1/256 steps of a grid of s * 256 texels)
// wrapped into 0 .. s * 65536 - 1, negative values upward.
inline uint32_t wrapScaled(int32_t c, uint32_t s) {
    const auto period = static_cast<int32_t>(s * 65536);
    if (static_cast<uint32_t>(c) < static_cast<uint32_t>(period)) return static_cast<uint32_t>(c);  // the usual case
    const int32_t m = c % period;
    return static_cast<uint32_t>(m < 0 ? m + period : m);
}

// Above scale 1 a triangle's texture coordinates are held to its own ones:
// a scaled pixel's centre may lie just outside the triangle at its left and
// top edges (or, with falling coordinates, its right and bottom), where the
// mapping of a shrunk texture reaches texels before its first coordinate or
// past its last. Per axis (u, v), in a row's units (wrapScaled's, with the
// row's whole periods), the bounds each pixel is held to.
struct TextureHold {
    uint32_t low[2] = {};
    uint32_t high[2] = {};
};

// One axis of a TextureHold for a row whose coordinates run from first to
// last (linear along it, so those are its extremes; positive) when the
// triangle's run from low to high, which may lie whole periods away. True
// when some pixel lies outside; the bounds then keep each pixel where the
// hold puts it, and are the row's own extremes otherwise (nothing moves).
// A row wholly past one end takes that end everywhere, moved by whole
// periods to just above the row's least value, so it stays positive.
inline bool holdRow(int64_t first, int64_t last, int64_t low, int64_t high, int64_t period, uint32_t& holdLow,
                    uint32_t& holdHigh) {
    const int64_t least = std::min(first, last);
    const int64_t most = std::max(first, last);
    int64_t from = std::max(low, least);
    int64_t to = std::min(high, most);
    const bool held = from != least || to != most;
    if (from > to) {
        const int64_t end = high < least ? high : low;
        from = to = least + (end - least - floorDiv(end - least, period) * period);
    }
    holdLow = static_cast<uint32_t>(from);
    holdHigh = static_cast<uint32_t>(to);
    return held;
}

// Semi-transparency: the 5-bit colour (r, g, b) over the VRAM pixel under it
// in blending mode 0..3 (B/2+F/2, B+F, B-F, B+F/4).
inline void blend(uint16_t destination, uint32_t mode, int32_t& r, int32_t& g, int32_t& b) {
    const int32_t br = destination & 0x1F;
    const int32_t bg = (destination >> 5) & 0x1F;
    const int32_t bb = (destination >> 10) & 0x1F;
    switch (mode) {
    case 0:
        r = (br + r) >> 1;
        g = (bg + g) >> 1;
        b = (bb + b) >> 1;
        break;
    case 1:
        r = std::min(br + r, 31);
        g = std::min(bg + g, 31);
        b = std::min(bb + b, 31);
        break;
    case 2:
        r = std::max(br - r, 0);
        g = std::max(bg - g, 0);
        b = std::max(bb - b, 0);
        break;
    default:
        r = std::min(br + (r >> 2), 31);
        g = std::min(bg + (g >> 2), 31);
        b = std::min(bb + (b >> 2), 31);
        break;
    }
}

// Texel colour (r, g, b) of a textured pixel: the texel itself when raw,
// else the vertex colour modulated by it (0x80 leaves it as it is).
// One pixel, or four in vector lanes.
template <typename Texel, typename Colour>
inline void applyTexel(Texel texel, bool raw, Colour& r, Colour& g, Colour& b) {
    const Colour tr = texel & 0x1F;
    const Colour tg = (texel >> 5) & 0x1F;
    const Colour tb = (texel >> 10) & 0x1F;
    if (raw) {
        r = tr << 3;
        g = tg << 3;
        b = tb << 3;
    } else {
        r = (r * tr) >> 4;
        g = (g * tg) >> 4;
        b = (b * tb) >> 4;
    }
}

// The pixel pipeline, specialised on texturing so the per-pixel test goes away.
template <bool Textured>
inline void plot(Gpu& gpu, DrawTarget target, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t u,
                 int32_t v, const PixelState& state) {
    const uint32_t s = target.scale;
    uint16_t* pixel = s == 1 ? target.pixels + ((static_cast<uint32_t>(y) & 511) * kVramWidth +
                                                (static_cast<uint32_t>(x) & 1023))
                             : target.pixels + static_cast<size_t>(y) * kVramWidth * s + static_cast<size_t>(x);
    const uint16_t destination = *pixel;
    if (gpu.maskCheck && (destination & 0x8000)) return;

    bool semi = state.semiTransparent;
    uint16_t maskBit = 0;
    if constexpr (Textured) {
        uint16_t texel;
        if (s == 1) {
            texel = gpu.fetchTexel(u, v, 0, 0, 1, state.clut);
        } else {
            // Sub-texel steps: texel U / (s * 256), place in it (U mod (s * 256)) / 256.
            const uint32_t us = wrapScaled(u, s) >> 8;
            const uint32_t vs = wrapScaled(v, s) >> 8;
            const uint32_t tu = us / s;
            const uint32_t tv = vs / s;
            texel = gpu.fetchTexel(static_cast<int32_t>(tu), static_cast<int32_t>(tv), us - tu * s, vs - tv * s, s,
                                   state.clut);
        }
        if (texel == 0) return;  // fully transparent
        semi = semi && (texel & 0x8000);
        maskBit = texel & 0x8000;
        applyTexel(texel, state.raw, r, g, b);
    }

    if (state.dither) {
        const uint32_t dx = s == 1 ? static_cast<uint32_t>(x) : static_cast<uint32_t>(x) / s;
        const uint32_t dy = s == 1 ? static_cast<uint32_t>(y) : static_cast<uint32_t>(y) / s;
        const int32_t d = kDither[dy & 3][dx & 3];
        r += d;
        g += d;
        b += d;
    }
    r = clampComponent(r) >> 3;
    g = clampComponent(g) >> 3;
    b = clampComponent(b) >> 3;

    if (semi) blend(destination, (gpu.texpage >> 5) & 3, r, g, b);
    *pixel = static_cast<uint16_t>(r | g << 5 | b << 10 | (gpu.maskSet ? 0x8000 : maskBit));
    // Drawn-over VRAM no longer belongs to an uploaded texture.
    if (s == 1 && gpu.textureHook) gpu.textureHook->invalidate(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1, 1);
}

// ---------------------------------------------------------------- fast pixels

// The same pipeline with everything a primitive fixes taken out of the pixel
// loop: the scale, the texture depth, the texture window, page and CLUT
// addresses. Used when no texture hook looks at texels or drawn pixels; the
// hooked path stays on plot().
constexpr int32_t kNoDither[4] = {0, 0, 0, 0};
constexpr int kUntextured = -1;

struct FastPixels {
    const uint16_t* page = nullptr;      // row 0 of the texture page
    const uint16_t* clutLine = nullptr;  // VRAM row of the CLUT
    uint32_t clutX = 0;
    uint32_t xBase = 0;
    uint32_t andU = 0xFF;
    uint32_t orU = 0;
    uint32_t andV = 0xFF;
    uint32_t orV = 0;
    uint32_t blendMode = 0;
    bool semi = false;
    bool maskCheck = false;
    bool raw = false;
    bool dither = false;
    uint16_t maskSet = 0;

    FastPixels(const Gpu& gpu, const PixelState& state) {
        const uint32_t maskX = gpu.textureWindow & 0x1F;
        const uint32_t maskY = (gpu.textureWindow >> 5) & 0x1F;
        andU = 0xFF & ~(maskX * 8);
        orU = (((gpu.textureWindow >> 10) & 0x1F) & maskX) * 8;
        andV = 0xFF & ~(maskY * 8);
        orV = (((gpu.textureWindow >> 15) & 0x1F) & maskY) * 8;
        xBase = (gpu.texpage & 0xF) * 64;
        page = gpu.vram.data() + ((gpu.texpage >> 4) & 1) * 256 * kVramWidth;
        clutX = (state.clut & 0x3Fu) * 16;
        clutLine = gpu.vram.data() + ((state.clut >> 6) & 0x1FFu) * kVramWidth;
        blendMode = (gpu.texpage >> 5) & 3;
        semi = state.semiTransparent;
        maskCheck = gpu.maskCheck;
        raw = state.raw;
        dither = state.dither;
        maskSet = gpu.maskSet ? 0x8000 : 0;
    }

    // Texel (u, v) of the page, u and v in texels (only the low 8 bits count).
    template <int Depth>
    uint16_t texel(uint32_t u, uint32_t v) const {
        const uint16_t* read[2];
        return texel<Depth>(u, v, read);
    }
    // The same, telling which VRAM halfwords it read: the texel's word, then
    // the CLUT entry (the word again for 15-bit texels).
    template <int Depth>
    uint16_t texel(uint32_t u, uint32_t v, const uint16_t* (&read)[2]) const {
        const uint32_t uw = (u & andU) | orU;
        const uint16_t* line = page + ((v & andV) | orV) * kVramWidth;
        if constexpr (Depth == 0) {
            read[0] = line + xBase + uw / 4;
            read[1] = clutLine + clutX + ((*read[0] >> ((uw & 3) * 4)) & 0xF);
        } else if constexpr (Depth == 1) {
            read[0] = line + ((xBase + uw / 2) & (kVramWidth - 1));
            read[1] = clutLine + ((clutX + ((*read[0] >> ((uw & 1) * 8)) & 0xFF)) & (kVramWidth - 1));
        } else {
            read[0] = line + ((xBase + uw) & (kVramWidth - 1));
            read[1] = read[0];
        }
        return *read[1];
    }

    template <int Depth>
    void shade(uint16_t* pixel, int32_t r, int32_t g, int32_t b, uint32_t u, uint32_t v, int32_t d) const {
        const uint16_t destination = *pixel;
        if (maskCheck && (destination & 0x8000)) return;
        bool blended = semi;
        uint16_t maskBit = maskSet;
        if constexpr (Depth != kUntextured) {
            const uint16_t t = texel<Depth>(u, v);
            if (t == 0) return;  // fully transparent
            blended = blended && (t & 0x8000);
            maskBit |= t & 0x8000;
            applyTexel(t, raw, r, g, b);
        }
        r = clampComponent(r + d) >> 3;
        g = clampComponent(g + d) >> 3;
        b = clampComponent(b + d) >> 3;
        if (blended) blend(destination, blendMode, r, g, b);
        *pixel = static_cast<uint16_t>(r | g << 5 | b << 10 | maskBit);
    }
};

// Writes the pixels of one row at scale S through FastPixels. Positions are
// inside the clipped drawing area, so no wrapping; texture coordinates are
// texels at scale 1 and 1/256 sub-texel steps above.
template <uint32_t S, int Depth>
struct FastWriter {
    static constexpr bool kTextured = Depth != kUntextured;
    // Whether rows may need a TextureHold: above scale 1.
    static constexpr bool kHolds = S > 1;
    const FastPixels& pixels;
    uint16_t* target;
    uint16_t* row = nullptr;
    const int32_t* ditherRow = kNoDither;
    // The row's dither offsets by scaled column, one period of 4 * S columns
    // and four more, so four neighbours from any column are read at once.
    int32_t ditherRun[4 * S + RowInterp4::kLanes] = {};

    FastWriter(const FastPixels& p, DrawTarget t) : pixels(p), target(t.pixels) {}

    void startRow(int32_t y) {
        row = target + static_cast<size_t>(y) * kVramWidth * S;
        ditherRow = pixels.dither ? kDither[(static_cast<uint32_t>(y) / S) & 3] : kNoDither;
        if (pixels.dither) {
            for (uint32_t k = 0; k < 4 * S + RowInterp4::kLanes; ++k) ditherRun[k] = ditherRow[(k / S) & 3];
        }
    }
    // `count` scaled pixels from x on, inside one s-wide block, that sample
    // one texel (a rectangle's row): where nothing under them counts they
    // take one value, so the first is shaded and the rest copy it. False
    // when the mode needs the per-pixel path.
    bool texelRun(int64_t x, int64_t count, int32_t r, int32_t g, int32_t b, int32_t u, int32_t v) const {
        if constexpr (!kTextured || S == 1) {
            return false;
        } else {
            if (pixels.semi || pixels.maskCheck) return false;
            const uint32_t tu = (wrapScaled(u, S) >> 8) / S;
            const uint32_t tv = (wrapScaled(v, S) >> 8) / S;
            if (pixels.texel<Depth>(tu, tv) == 0) return true;  // fully transparent
            pixels.shade<Depth>(row + x, r, g, b, tu, tv, ditherRow[(static_cast<uint64_t>(x) / S) & 3]);
            std::fill_n(row + x + 1, count - 1, row[x]);
            return true;
        }
    }
    // Dither offsets of columns x .. x + 3.
    RowInterp4::Remainders ditherAt(int64_t x) const {
        RowInterp4::Remainders lanes{};
        if (pixels.dither) std::memcpy(&lanes, ditherRun + static_cast<uint64_t>(x) % (4 * S), sizeof lanes);
        return lanes;
    }
    void operator()(int32_t x, int32_t r, int32_t g, int32_t b, int32_t u, int32_t v) const {
        uint32_t tu = 0;
        uint32_t tv = 0;
        if constexpr (kTextured) {
            if constexpr (S == 1) {
                tu = static_cast<uint32_t>(u);
                tv = static_cast<uint32_t>(v);
            } else {
                tu = (wrapScaled(u, S) >> 8) / S;
                tv = (wrapScaled(v, S) >> 8) / S;
            }
        }
        pixels.shade<Depth>(row + x, r, g, b, tu, tv, ditherRow[(static_cast<uint32_t>(x) / S) & 3]);
    }
    // Up to four textured pixels from x on, texture coordinates and colours
    // per lane (quotients of the row steppers, or one value in every lane):
    // the texels are read one by one, the rest of the pipeline (modulation,
    // dithering, blending, mask bits) runs on all four side by side. Lanes
    // from n on are never read from VRAM or written.
    bool textured4(int64_t x, int n, RowInterp4::Quotients u, RowInterp4::Quotients v, RowInterp4::Quotients r,
                   RowInterp4::Quotients g, RowInterp4::Quotients b) const {
        if constexpr (!kTextured) {
            return false;
        } else {
            using Lanes = RowInterp4::Remainders;
            using Unsigned = RowInterp4::Quotients;
            constexpr int kLanes = RowInterp4::kLanes;
            Lanes texels{};
            Lanes under{};
            const Lanes dither = ditherAt(x);
            // Drawn one by one, a pixel may read a texel or CLUT entry that
            // an earlier pixel of the same four has just written: such a
            // group takes the per-pixel path. Scaled targets never hold texels.
            const uint16_t* const first = row + x;
            const uint16_t* const last = first + n;
            bool overlap = false;
            for (int j = 0; j < kLanes; ++j) {
                uint32_t tu = u[j];
                uint32_t tv = v[j];
                if constexpr (S != 1) {
                    tu = (wrapScaled(static_cast<int32_t>(tu), S) >> 8) / S;
                    tv = (wrapScaled(static_cast<int32_t>(tv), S) >> 8) / S;
                }
                const uint16_t* read[2];
                texels[j] = pixels.texel<Depth>(tu, tv, read);
                if constexpr (S == 1) {
                    overlap = overlap || (read[0] >= first && read[0] < last) || (read[1] >= first && read[1] < last);
                }
                under[j] = j < n ? row[x + j] : 0;
            }
            if (overlap) return false;
            // Unsigned products: lanes past the primitive's end may hold any
            // quotient, and wrap harmlessly.
            Unsigned mr = r;
            Unsigned mg = g;
            Unsigned mb = b;
            applyTexel(reinterpret_cast<const Unsigned&>(texels), pixels.raw, mr, mg, mb);
            const Lanes zero{};
            const Lanes top{255, 255, 255, 255};
            auto channel = [&](Unsigned c) {
                Lanes value = reinterpret_cast<const Lanes&>(c) + dither;
                value = value < zero ? zero : value;
                value = value > top ? top : value;
                return value >> 3;
            };
            Lanes cr = channel(mr);
            Lanes cg = channel(mg);
            Lanes cb = channel(mb);
            if (pixels.semi) {
                const Lanes blended = (texels & 0x8000) != 0;
                const Lanes br = under & 0x1F;
                const Lanes bg = (under >> 5) & 0x1F;
                const Lanes bb = (under >> 10) & 0x1F;
                const Lanes full{31, 31, 31, 31};
                auto mix = [&](Lanes f, Lanes back) {
                    Lanes out;
                    switch (pixels.blendMode) {
                    case 0:
                        out = (back + f) >> 1;
                        break;
                    case 1:
                        out = back + f;
                        out = out > full ? full : out;
                        break;
                    case 2:
                        out = back - f;
                        out = out < zero ? zero : out;
                        break;
                    default:
                        out = back + (f >> 2);
                        out = out > full ? full : out;
                        break;
                    }
                    return blended ? out : f;
                };
                cr = mix(cr, br);
                cg = mix(cg, bg);
                cb = mix(cb, bb);
            }
            const Lanes maskSet{pixels.maskSet, pixels.maskSet, pixels.maskSet, pixels.maskSet};
            const Lanes packed = cr | cg << 5 | cb << 10 | maskSet | (texels & 0x8000);
            for (int j = 0; j < n; ++j) {
                if (texels[j] == 0) continue;  // fully transparent
                if (pixels.maskCheck && (under[j] & 0x8000)) continue;
                row[x + j] = static_cast<uint16_t>(packed[j]);
            }
            return true;
        }
    }
    // Up to four gouraud pixels from x on, untextured, where no pixel depends
    // on what is under it; false when the mode needs the per-pixel path.
    bool shaded4(int64_t x, int n, const RowInterp4& r4, const RowInterp4& g4, const RowInterp4& b4) const {
        if (kTextured || pixels.semi || pixels.maskCheck) return false;
        using Lanes = RowInterp4::Remainders;
        const Lanes dither = ditherAt(x);
        const Lanes zero{};
        const Lanes top{255, 255, 255, 255};
        auto channel = [&](const RowInterp4& c) {
            Lanes v = reinterpret_cast<const Lanes&>(c.q) + dither;
            v = v < zero ? zero : v;
            v = v > top ? top : v;
            return v >> 3;
        };
        const Lanes mask{pixels.maskSet, pixels.maskSet, pixels.maskSet, pixels.maskSet};
        const Lanes packed = channel(r4) | channel(g4) << 5 | channel(b4) << 10 | mask;
        for (int j = 0; j < n; ++j) row[x + j] = static_cast<uint16_t>(packed[j]);
        return true;
    }
    // Row walks take eight pixels at a time; dither offsets repeat every 4 * S columns.
    static constexpr int kRowLanes = 8;
    static constexpr uint32_t kDitherPeriod = 4 * S;
    // The row's dither offsets by column from one period's start, a period
    // and eight more (zeros without dithering); returns the place of lo.
    uint32_t rowDither(int64_t lo, int16_t (&lanes)[kDitherPeriod + kRowLanes]) const {
        for (uint32_t k = 0; k < kDitherPeriod + kRowLanes; ++k) lanes[k] = static_cast<int16_t>(ditherRow[(k / S) & 3]);
        return static_cast<uint32_t>(static_cast<uint64_t>(lo) % kDitherPeriod);
    }
    // Whether texturedRow() can take textured rows of this primitive: above
    // scale 1, where no texel can be one the row itself draws.
    bool takesTexturedRows() const {
#if defined(__SSE2__)
        return kTextured && S > 1;
#else
        return false;
#endif
    }
    // Columns lo..hi of a textured triangle row above scale 1 from 64-bit
    // fixed-point texture coordinates (and colours when shaded; r, g, b
    // otherwise), eight pixels at a time: texels read one by one, the rest
    // of the pipeline (modulation, dither, blending, mask bits) in 16-bit
    // lanes. With `held` the coordinates are held to the row's TextureHold.
    template <bool Shaded>
    bool texturedRow(int64_t lo, int64_t hi, const uint64_t (&tex)[2], const uint64_t (&texStep)[2],
                     const uint64_t (&colour)[3], const uint64_t (&colourStep)[3], int32_t r, int32_t g, int32_t b,
                     bool held, const TextureHold& hold) const {
#if defined(__SSE2__)
        if constexpr (!kTextured || S == 1) {
            return false;
        } else {
            constexpr int kLanes = kRowLanes;
            alignas(16) int16_t ditherLanes[kDitherPeriod + kRowLanes];
            uint32_t phase = rowDither(lo, ditherLanes);
            WideLanes8 u(tex[0], texStep[0]);
            WideLanes8 v(tex[1], texStep[1]);
            WideLanes8 shades[3] = {{colour[0], colourStep[0]}, {colour[1], colourStep[1]}, {colour[2], colourStep[2]}};
            const __m128i flat[3] = {_mm_set1_epi16(static_cast<int16_t>(r)), _mm_set1_epi16(static_cast<int16_t>(g)),
                                     _mm_set1_epi16(static_cast<int16_t>(b))};
            const __m128i zero = _mm_setzero_si128();
            const __m128i top = _mm_set1_epi16(255);
            const __m128i full = _mm_set1_epi16(31);
            const __m128i field = _mm_set1_epi16(0x1F);
            const __m128i high = _mm_set1_epi16(static_cast<int16_t>(0x8000));
            const __m128i maskSet = _mm_set1_epi16(static_cast<int16_t>(pixels.maskSet));
            // A held row's places on the scaled texel grid (the whole values
            // over 256; the bounds over 256 hold the same texels, as they lie
            // at whole texels) in 16-bit lanes, where the hold is one min and
            // one max, then back as whole values in 32-bit lanes.
            const __m128i holdLow[2] = {_mm_set1_epi16(static_cast<int16_t>(hold.low[0] >> 8)),
                                        _mm_set1_epi16(static_cast<int16_t>(hold.low[1] >> 8))};
            const __m128i holdHigh[2] = {_mm_set1_epi16(static_cast<int16_t>(hold.high[0] >> 8)),
                                         _mm_set1_epi16(static_cast<int16_t>(hold.high[1] >> 8))};
            auto place = [&](const WideLanes8& c, int axis, uint32_t (&out)[kLanes]) {
                __m128i p = _mm_packs_epi32(_mm_srli_epi32(c.whole(0), 8), _mm_srli_epi32(c.whole(1), 8));
                p = _mm_min_epi16(_mm_max_epi16(p, holdLow[axis]), holdHigh[axis]);
                _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_slli_epi32(_mm_unpacklo_epi16(p, zero), 8));
                _mm_store_si128(reinterpret_cast<__m128i*>(out + 4), _mm_slli_epi32(_mm_unpackhi_epi16(p, zero), 8));
            };
            for (int64_t x = lo; x <= hi; x += kLanes) {
                const int n = static_cast<int>(std::min<int64_t>(kLanes, hi - x + 1));
                alignas(16) uint32_t us[kLanes];
                alignas(16) uint32_t vs[kLanes];
                if (held) {
                    place(u, 0, us);
                    place(v, 1, vs);
                } else {
                    _mm_store_si128(reinterpret_cast<__m128i*>(us), u.whole(0));
                    _mm_store_si128(reinterpret_cast<__m128i*>(us + 4), u.whole(1));
                    _mm_store_si128(reinterpret_cast<__m128i*>(vs), v.whole(0));
                    _mm_store_si128(reinterpret_cast<__m128i*>(vs + 4), v.whole(1));
                }
                u.step();
                v.step();
                // A row starts in S * 65536 .. 2 * S * 65536 - 1 and moves
                // by less than S * 65536 along it: coordinates stay positive.
                // Inserted lane by lane: eight small stores read back as one
                // vector would stall on store forwarding.
                __m128i t = zero;
                [&]<int... J>(std::integer_sequence<int, J...>) {
                    ((t = J < n ? _mm_insert_epi16(t, pixels.texel<Depth>((us[J] >> 8) / S, (vs[J] >> 8) / S), J) : t),
                     ...);
                }(std::make_integer_sequence<int, kLanes>{});
                const __m128i under = loadLanes(row + x, n);
                const __m128i dither = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ditherLanes + phase));
                phase = (phase + kLanes) % kDitherPeriod;
                const __m128i blended = _mm_srai_epi16(t, 15);  // all ones where the texel's bit 15 is set
                __m128i c[3];
                for (int k = 0; k < 3; ++k) {
                    const __m128i texel = _mm_and_si128(_mm_srli_epi16(t, 5 * k), field);
                    __m128i value;
                    if (pixels.raw) {
                        value = _mm_slli_epi16(texel, 3);
                    } else {
                        __m128i base = flat[k];
                        if constexpr (Shaded) base = _mm_packs_epi32(shades[k].whole(0), shades[k].whole(1));
                        value = _mm_srli_epi16(_mm_mullo_epi16(base, texel), 4);  // at most 255 * 31
                    }
                    value = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(_mm_add_epi16(value, dither), zero), top), 3);
                    if (pixels.semi) {
                        const __m128i back = _mm_and_si128(_mm_srli_epi16(under, 5 * k), field);
                        __m128i mixed;
                        switch (pixels.blendMode) {
                        case 0:
                            mixed = _mm_srli_epi16(_mm_add_epi16(back, value), 1);
                            break;
                        case 1:
                            mixed = _mm_min_epi16(_mm_add_epi16(back, value), full);
                            break;
                        case 2:
                            mixed = _mm_max_epi16(_mm_sub_epi16(back, value), zero);
                            break;
                        default:
                            mixed = _mm_min_epi16(_mm_add_epi16(back, _mm_srli_epi16(value, 2)), full);
                            break;
                        }
                        value = _mm_or_si128(_mm_and_si128(blended, mixed), _mm_andnot_si128(blended, value));
                    }
                    c[k] = value;
                }
                if constexpr (Shaded) {
                    for (WideLanes8& shade : shades) shade.step();
                }
                const __m128i packed =
                    _mm_or_si128(_mm_or_si128(c[0], _mm_slli_epi16(c[1], 5)),
                                 _mm_or_si128(_mm_or_si128(_mm_slli_epi16(c[2], 10), maskSet), _mm_and_si128(t, high)));
                // Fully transparent texels and, under a mask check, masked pixels keep what is there.
                __m128i keep = _mm_cmpeq_epi16(t, zero);
                if (pixels.maskCheck) keep = _mm_or_si128(keep, _mm_srai_epi16(under, 15));
                storeLanes(row + x, _mm_or_si128(_mm_and_si128(keep, under), _mm_andnot_si128(keep, packed)), n);
            }
            return true;
        }
#else
        (void)lo;
        (void)hi;
        (void)tex;
        (void)texStep;
        (void)colour;
        (void)colourStep;
        (void)r;
        (void)g;
        (void)b;
        (void)held;
        (void)hold;
        return false;
#endif
    }
    // Whether shadedRow() can take gouraud rows of this primitive.
    bool takesShadedRows() const {
#if defined(__SSE2__)
        return !kTextured && !pixels.semi && !pixels.maskCheck;
#else
        return false;
#endif
    }
    // Columns lo..hi of an untextured gouraud row from fixed-point colours
    // (FixedRow, in 32- or 64-bit lanes), eight pixels at a time: the
    // whole colour values, dither, clamp and packing in 16-bit lanes. Only
    // where takesShadedRows().
    bool shadedRow(int64_t lo, int64_t hi, FixedRow<3>::Lanes lanes, const uint64_t (&start)[3],
                   const uint64_t (&step)[3]) const {
#if defined(__SSE2__)
        constexpr int kLanes = kRowLanes;
        alignas(16) int16_t ditherLanes[kDitherPeriod + kRowLanes];
        uint32_t phase = rowDither(lo, ditherLanes);
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi16(255);
        const __m128i mask = _mm_set1_epi16(static_cast<int16_t>(pixels.maskSet));
        // Eight pixels from x on, whole colour values in 16-bit lanes (0..255
        // inside the row; lanes past its end are never stored).
        auto put = [&](int64_t x, const __m128i (&colour)[3]) {
            const __m128i dither = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ditherLanes + phase));
            phase = (phase + kLanes) % kDitherPeriod;
            __m128i c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(_mm_add_epi16(colour[k], dither), zero), top), 3);
            const __m128i packed =
                _mm_or_si128(_mm_or_si128(c[0], _mm_slli_epi16(c[1], 5)), _mm_or_si128(_mm_slli_epi16(c[2], 10), mask));
            storeLanes(row + x, packed, static_cast<int>(std::min<int64_t>(kLanes, hi - x + 1)));
        };
        auto lane32 = [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
        __m128i colour[3];
        if (lanes == FixedRow<3>::k32) {
            constexpr int F = FixedRow<3>::kNarrow;
            __m128i low[3], high[3], advance[3];  // pixels 0..3 and 4..7
            for (int k = 0; k < 3; ++k) {
                const uint64_t a = start[k], t = step[k];
                low[k] = _mm_set_epi32(lane32(a + 3 * t), lane32(a + 2 * t), lane32(a + t), lane32(a));
                high[k] = _mm_add_epi32(low[k], _mm_set1_epi32(lane32(4 * t)));
                advance[k] = _mm_set1_epi32(lane32(kLanes * t));
            }
            for (int64_t x = lo; x <= hi; x += kLanes) {
                for (int k = 0; k < 3; ++k) {
                    colour[k] = _mm_packs_epi32(_mm_srli_epi32(low[k], F), _mm_srli_epi32(high[k], F));
                    low[k] = _mm_add_epi32(low[k], advance[k]);
                    high[k] = _mm_add_epi32(high[k], advance[k]);
                }
                put(x, colour);
            }
        } else if (lanes == FixedRow<3>::kRebased) {
            constexpr int F = FixedRow<3>::kNarrow;
            constexpr int kDrop = FixedRow<3>::kWide - F;
            constexpr int64_t kRoundUp = (int64_t{1} << kDrop) - 1;
            int64_t wide[3];
            int64_t advance[3];
            __m128i offsetLow[3], offsetHigh[3];  // pixels 0..3 and 4..7 from the eight's first
            for (int k = 0; k < 3; ++k) {
                wide[k] = static_cast<int64_t>(start[k]);
                advance[k] = static_cast<int64_t>(kLanes * step[k]);
                const uint64_t t = static_cast<uint64_t>((static_cast<int64_t>(step[k]) + kRoundUp) >> kDrop);
                offsetLow[k] = _mm_set_epi32(lane32(3 * t), lane32(2 * t), lane32(t), 0);
                offsetHigh[k] = _mm_add_epi32(offsetLow[k], _mm_set1_epi32(lane32(4 * t)));
            }
            for (int64_t x = lo; x <= hi; x += kLanes) {
                for (int k = 0; k < 3; ++k) {
                    const __m128i base = _mm_set1_epi32(lane32(static_cast<uint64_t>((wide[k] + kRoundUp) >> kDrop)));
                    colour[k] = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(base, offsetLow[k]), F),
                                                _mm_srli_epi32(_mm_add_epi32(base, offsetHigh[k]), F));
                    wide[k] += advance[k];
                }
                put(x, colour);
            }
        } else {
            WideLanes8 wide[3] = {{start[0], step[0]}, {start[1], step[1]}, {start[2], step[2]}};
            for (int64_t x = lo; x <= hi; x += kLanes) {
                for (int k = 0; k < 3; ++k) {
                    colour[k] = _mm_packs_epi32(wide[k].whole(0), wide[k].whole(1));
                    wide[k].step();
                }
                put(x, colour);
            }
        }
        return true;
#else
        (void)lo;
        (void)hi;
        (void)lanes;
        (void)start;
        (void)step;
        return false;
#endif
    }
    // Columns lo..hi of the row in one colour, where no pixel depends on
    // what is under it or on its place; false when the mode needs the
    // per-pixel path. (Flat untextured primitives are never dithered.)
    bool fill(int64_t lo, int64_t hi, int32_t r, int32_t g, int32_t b) const {
        if (kTextured || pixels.semi || pixels.maskCheck || pixels.dither) return false;
        const auto colour = static_cast<uint16_t>((clampComponent(r) >> 3) | (clampComponent(g) >> 3) << 5 |
                                                  (clampComponent(b) >> 3) << 10 | pixels.maskSet);
        std::fill(row + lo, row + hi + 1, colour);
        return true;
    }
};

// The reference writer: every pixel through plot().
template <bool Textured>
struct PlotWriter {
    static constexpr bool kHolds = true;
    Gpu& gpu;
    DrawTarget target;
    const PixelState& state;
    int32_t y = 0;

    void startRow(int32_t row) { y = row; }
    void operator()(int32_t x, int32_t r, int32_t g, int32_t b, int32_t u, int32_t v) const {
        plot<Textured>(gpu, target, x, y, r, g, b, u, v, state);
    }
    bool fill(int64_t, int64_t, int32_t, int32_t, int32_t) const { return false; }
    bool takesShadedRows() const { return false; }
    bool takesTexturedRows() const { return false; }
    template <bool Shaded>
    bool texturedRow(int64_t, int64_t, const uint64_t (&)[2], const uint64_t (&)[2], const uint64_t (&)[3],
                     const uint64_t (&)[3], int32_t, int32_t, int32_t, bool, const TextureHold&) const {
        return false;
    }
    bool shadedRow(int64_t, int64_t, FixedRow<3>::Lanes, const uint64_t (&)[3], const uint64_t (&)[3]) const {
        return false;
    }
    bool shaded4(int64_t, int, const RowInterp4&, const RowInterp4&, const RowInterp4&) const { return false; }
    bool textured4(int64_t, int, RowInterp4::Quotients, RowInterp4::Quotients, RowInterp4::Quotients,
                   RowInterp4::Quotients, RowInterp4::Quotients) const {
        return false;
    }
    bool texelRun(int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t) const { return false; }
};

// Calls draw(writer) with the writer that suits the target and the primitive.
template <bool Textured, typename Draw>
void withWriter(Gpu& gpu, DrawTarget target, const PixelState& state, Draw&& draw) {
    if (gpu.textureHook) {
        draw(PlotWriter<Textured>{gpu, target, state});
        return;
    }
    const FastPixels pixels(gpu, state);
    auto atScale = [&](auto scale) {
        constexpr uint32_t S = decltype(scale)::value;
        if constexpr (!Textured) {
            draw(FastWriter<S, kUntextured>(pixels, target));
        } else {
            switch ((gpu.texpage >> 7) & 3) {
            case 0:
                draw(FastWriter<S, 0>(pixels, target));
                break;
            case 1:
                draw(FastWriter<S, 1>(pixels, target));
                break;
            default:
                draw(FastWriter<S, 2>(pixels, target));
                break;
            }
        }
    };
    switch (target.scale) {
    case 1:
        atScale(std::integral_constant<uint32_t, 1>{});
        break;
    case 2:
        atScale(std::integral_constant<uint32_t, 2>{});
        break;
    case 3:
        atScale(std::integral_constant<uint32_t, 3>{});
        break;
    default:
        atScale(std::integral_constant<uint32_t, Gpu::kMaxScale>{});
        break;
    }
}

// ---------------------------------------------------------------- triangles

template <bool Shaded, bool Textured, typename Writer>
void rasterizeTriangleT(Gpu& gpu, DrawTarget target, const GpuVertex& a, GpuVertex b, GpuVertex c, Writer write) {
    const int64_t s = target.scale;
    const int64_t minX = std::min({a.x, b.x, c.x});
    const int64_t maxX = std::max({a.x, b.x, c.x});
    const int64_t minY = std::min({a.y, b.y, c.y});
    const int64_t maxY = std::max({a.y, b.y, c.y});
    if (maxX - minX > 1023 * s || maxY - minY > 511 * s) return;

    int64_t area = (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{c.x} - a.x) * (int64_t{b.y} - a.y);
    if (area == 0) return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }

    const Edge edgeA(b, c);  // weight of vertex a
    const Edge edgeB(c, a);
    const Edge edgeC(a, b);

    const int64_t x0 = std::max(minX, s * gpu.drawX1);
    const int64_t x1 = std::min(maxX, s * (gpu.drawX2 + 1) - 1);
    const int64_t y0 = std::max(minY, s * gpu.drawY1);
    const int64_t y1 = std::min(maxY, s * (gpu.drawY2 + 1) - 1);
    if (x0 > x1 || y0 > y1) return;

    // Colours: value(x, y) = (2 * (va * wA + vb * wB + vc * wC) + area) / (2 * area), rounded.
    const int64_t denominator = 2 * area;
    auto numerator = [&](int64_t va, int64_t vb, int64_t vc, int64_t wa, int64_t wb, int64_t wc) {
        return 2 * (va * wa + vb * wb + vc * wc) + area;
    };
    auto stepOf = [&](int64_t va, int64_t vb, int64_t vc) {
        return 2 * (va * edgeA.stepX() + vb * edgeB.stepX() + vc * edgeC.stepX());
    };
    // Texture coordinates as the console steps them: per primitive, a step
    // per native pixel along x and along y in 12 fraction bits (truncated
    // toward zero), added up from vertex a with half a texel on top; a
    // pixel takes the whole part. A scaled pixel takes that mapping at its
    // own centre (Gpu::textureSample), so a one-to-one texture shows each
    // texel as an s x s block and a stretched one keeps the console's
    // rounding with its texel edges on the finer grid. The steps come from
    // the scaled triangle (s times the weighted sums over s * s times the
    // area: the native steps exactly). Pixels take the coordinates in
    // texels at scale 1 and in 1/256 steps of the scaled texel grid above:
    // texGrid times the sample over its unit at scale 1, 256 s per texel.
    const int64_t texGrid = s == 1 ? 1 : 256;
    constexpr int64_t texDenominator = Gpu::textureSampleUnit(1);
    auto texStep = [&](int64_t va, int64_t vb, int64_t vc, int64_t ka, int64_t kb, int64_t kc) {
        return Gpu::textureStep(s * (va * ka + vb * kb + vc * kc), area);
    };
    int64_t uStepX = 0, uStepY = 0, vStepX = 0, vStepY = 0;
    if constexpr (Textured) {
        uStepX = texStep(a.u, b.u, c.u, edgeA.stepX(), edgeB.stepX(), edgeC.stepX());
        uStepY = texStep(a.u, b.u, c.u, edgeA.ex, edgeB.ex, edgeC.ex);
        vStepX = texStep(a.v, b.v, c.v, edgeA.stepX(), edgeB.stepX(), edgeC.stepX());
        vStepY = texStep(a.v, b.v, c.v, edgeA.ex, edgeB.ex, edgeC.ex);
    }
    // Above scale 1 a row starts within its second period of 256 texels
    // (whole periods change no texel), so its coordinates stay positive
    // and small whatever the triangle; `periods` gets the periods taken off.
    const int64_t texPeriod = 256 * Gpu::textureSampleUnit(s);
    auto texAt = [&](int64_t value, int64_t stepX, int64_t stepY, int64_t x, int64_t y, int64_t& periods) {
        const int64_t at = Gpu::textureSample(value, stepX, stepY, x - a.x, y - a.y, s);
        if (s == 1) return at;
        periods = floorDiv(at, texPeriod) - 1;
        return texGrid * (at - periods * texPeriod);
    };
    // The triangle's own coordinates (TextureHold) in the pixels' units
    // above scale 1, before a row takes its periods off: from the first
    // sub-step of the smallest texel to the last of the largest.
    const int64_t texelSteps = texGrid * s;
    const int64_t periodSteps = 256 * texelSteps;
    const int64_t holdLow[2] = {std::min({a.u, b.u, c.u}) * texelSteps, std::min({a.v, b.v, c.v}) * texelSteps};
    const int64_t holdHigh[2] = {(std::max({a.u, b.u, c.u}) + 1) * texelSteps - 1,
                                 (std::max({a.v, b.v, c.v}) + 1) * texelSteps - 1};
    // The coordinate is affine in the pixel's position, so over the pixels
    // covered it lies between its least and largest value at the corners:
    // where those lie within the triangle's own coordinates (one-to-one and
    // stretched textures) no row needs the hold.
    bool mayHold = false;
    if constexpr (Textured && Writer::kHolds) {
        auto leaves = [&](int64_t value, int64_t stepX, int64_t stepY, int axis) {
            const int64_t at[3] = {Gpu::textureSample(value, stepX, stepY, 0, 0, s),
                                   Gpu::textureSample(value, stepX, stepY, b.x - a.x, b.y - a.y, s),
                                   Gpu::textureSample(value, stepX, stepY, c.x - a.x, c.y - a.y, s)};
            const int64_t unit = Gpu::textureSampleUnit(s) / texelSteps;  // samples per place
            return std::min({at[0], at[1], at[2]}) < holdLow[axis] * unit ||
                   std::max({at[0], at[1], at[2]}) > (holdHigh[axis] + 1) * unit - 1;
        };
        mayHold = s > 1 && (leaves(a.u, uStepX, uStepY, 0) || leaves(a.v, vStepX, vStepY, 1));
    }
    RowInterp ir, ig, ib, iu, iv;
    FixedRow<3> fixed;
    if constexpr (Shaded) {
        ir.setup(stepOf(a.r, b.r, c.r), denominator);
        ig.setup(stepOf(a.g, b.g, c.g), denominator);
        ib.setup(stepOf(a.b, b.b, c.b), denominator);
        fixed.setup(Textured ? write.takesTexturedRows() : write.takesShadedRows(), {&ir, &ig, &ib});
    }
    FixedRow<2> fixedTexture;
    if constexpr (Textured) {
        iu.setup(2 * texGrid * uStepX, texDenominator);
        iv.setup(2 * texGrid * vStepX, texDenominator);
        fixedTexture.setup(write.takesTexturedRows(), {&iu, &iv});
    }

    // A flat primitive's colour in every lane.
    const RowInterp4::Quotients flatR = splat(a.r);
    const RowInterp4::Quotients flatG = splat(a.g);
    const RowInterp4::Quotients flatB = splat(a.b);

    const Edge* edges[3] = {&edgeA, &edgeB, &edgeC};
    for (int64_t y = y0; y <= y1; ++y) {
        // The inside of each edge along this row is a half-line: intersect them.
        int64_t lo = x0;
        int64_t hi = x1;
        bool empty = false;
        for (const Edge* e : edges) {
            const int64_t value = e->at(x0, y) + e->bias;
            const int64_t k = e->stepX();
            if (k > 0) {
                if (value < 0) lo = std::max(lo, x0 + (-value + k - 1) / k);
            } else if (k < 0) {
                if (value < 0) {
                    empty = true;
                    break;
                }
                hi = std::min(hi, x0 + value / -k);
            } else if (value < 0) {
                empty = true;
                break;
            }
        }
        if (empty || lo > hi) continue;

        const int64_t wa = edgeA.at(lo, y);
        const int64_t wb = edgeB.at(lo, y);
        const int64_t wc = edgeC.at(lo, y);
        if constexpr (Shaded) {
            ir.start(numerator(a.r, b.r, c.r, wa, wb, wc));
            ig.start(numerator(a.g, b.g, c.g, wa, wb, wc));
            ib.start(numerator(a.b, b.b, c.b, wa, wb, wc));
        }
        TextureHold hold;
        bool held = false;
        if constexpr (Textured) {
            int64_t periods[2] = {};
            const int64_t startU = texAt(a.u, uStepX, uStepY, lo, y, periods[0]);
            const int64_t startV = texAt(a.v, vStepX, vStepY, lo, y, periods[1]);
            iu.start(startU);
            iv.start(startV);
            if (mayHold) {
                // The row's coordinates are linear along it: its ends tell
                // whether any pixel needs the hold.
                const int64_t pixels = hi - lo;
                const int64_t lastU = floorDiv(startU + pixels * 2 * texGrid * uStepX, texDenominator);
                const int64_t lastV = floorDiv(startV + pixels * 2 * texGrid * vStepX, texDenominator);
                held = holdRow(iu.q, lastU, holdLow[0] - periods[0] * periodSteps,
                               holdHigh[0] - periods[0] * periodSteps, periodSteps, hold.low[0], hold.high[0]);
                held = holdRow(iv.q, lastV, holdLow[1] - periods[1] * periodSteps,
                               holdHigh[1] - periods[1] * periodSteps, periodSteps, hold.low[1], hold.high[1]) ||
                       held;
            }
        }
        write.startRow(static_cast<int32_t>(y));
        if constexpr (Shaded && !Textured) {
            const FixedRow<3>::Lanes lanes = fixed.lanesFor(hi - lo + 1);
            if (lanes != FixedRow<3>::kNone) {
                uint64_t start[3];
                fixed.starts({&ir, &ig, &ib}, lanes, start);
                if (write.shadedRow(lo, hi, lanes, start, fixed.steps(lanes))) continue;
            }
        }
        if constexpr (Textured) {
            const int64_t length = hi - lo + 1;
            if (fixedTexture.fitsWide(length) && (!Shaded || fixed.fitsWide(length))) {
                uint64_t texture[2];
                fixedTexture.starts({&iu, &iv}, FixedRow<2>::k64, texture);
                uint64_t colour[3] = {};
                if constexpr (Shaded) fixed.starts({&ir, &ig, &ib}, FixedRow<3>::k64, colour);
                if (write.template texturedRow<Shaded>(lo, hi, texture, fixedTexture.steps(FixedRow<2>::k64), colour,
                                                       fixed.steps(FixedRow<3>::k64), a.r, a.g, a.b, held, hold))
                    continue;
            }
        }
        if constexpr (!Shaded && !Textured) {
            if (write.fill(lo, hi, a.r, a.g, a.b)) continue;
        }
        if constexpr (Shaded || Textured) {
            RowInterp4 r4, g4, b4, u4, v4;
            if constexpr (Shaded) {
                r4.start(ir);
                g4.start(ig);
                b4.start(ib);
            }
            if constexpr (Textured) {
                u4.start(iu);
                v4.start(iv);
            }
            // Four texture coordinates of one axis, held where the row needs it.
            auto lanes = [&](const RowInterp4::Quotients& q, int axis) {
                if constexpr (Textured && Writer::kHolds) {
                    if (held) {
                        const RowInterp4::Quotients low = splat(static_cast<int32_t>(hold.low[axis]));
                        const RowInterp4::Quotients high = splat(static_cast<int32_t>(hold.high[axis]));
                        return q < low ? low : (q > high ? high : q);
                    }
                }
                return q;
            };
            for (int64_t x = lo; x <= hi; x += RowInterp4::kLanes) {
                const int n = static_cast<int>(std::min<int64_t>(RowInterp4::kLanes, hi - x + 1));
                bool done;
                RowInterp4::Quotients u{};
                RowInterp4::Quotients v{};
                if constexpr (Textured) {
                    u = lanes(u4.q, 0);
                    v = lanes(v4.q, 1);
                    done = Shaded ? write.textured4(x, n, u, v, r4.q, g4.q, b4.q)
                                  : write.textured4(x, n, u, v, flatR, flatG, flatB);
                } else {
                    done = write.shaded4(x, n, r4, g4, b4);
                }
                if (!done) {
                    for (int j = 0; j < n; ++j) {
                        write(static_cast<int32_t>(x + j), Shaded ? r4.value(j) : a.r, Shaded ? g4.value(j) : a.g,
                              Shaded ? b4.value(j) : a.b, Textured ? static_cast<int32_t>(u[j]) : 0,
                              Textured ? static_cast<int32_t>(v[j]) : 0);
                    }
                }
                if constexpr (Shaded) {
                    r4.step();
                    g4.step();
                    b4.step();
                }
                if constexpr (Textured) {
                    u4.step();
                    v4.step();
                }
            }
        } else {
            for (int64_t x = lo; x <= hi; ++x) write(static_cast<int32_t>(x), a.r, a.g, a.b, 0, 0);
        }
    }
}

template <bool Textured>
void rasterizeTriangleWith(Gpu& gpu, DrawTarget target, const GpuVertex& a, const GpuVertex& b, const GpuVertex& c,
                           bool shaded, const PixelState& state) {
    withWriter<Textured>(gpu, target, state, [&](auto writer) {
        if (shaded)
            rasterizeTriangleT<true, Textured>(gpu, target, a, b, c, writer);
        else
            rasterizeTriangleT<false, Textured>(gpu, target, a, b, c, writer);
    });
}

void rasterizeTriangle(Gpu& gpu, DrawTarget target, const GpuVertex& a, const GpuVertex& b, const GpuVertex& c,
                       bool shaded, const PixelState& state) {
    if (state.textured)
        rasterizeTriangleWith<true>(gpu, target, a, b, c, shaded, state);
    else
        rasterizeTriangleWith<false>(gpu, target, a, b, c, shaded, state);
}

}  // namespace

void Gpu::plotPixel(DrawTarget target, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t u, int32_t v,
                    const PixelState& state) {
    if (state.textured)
        plot<true>(*this, target, x, y, r, g, b, u, v, state);
    else
        plot<false>(*this, target, x, y, r, g, b, u, v, state);
}

// ---------------------------------------------------------------- polygons

void Gpu::executePolygon(uint8_t command) {
    const bool textured = command & 0x04;
    const bool quad = command & 0x08;
    const bool gouraud = command & 0x10;
    const int count = quad ? 4 : 3;

    GpuVertex vertices[4];
    uint32_t vertexWords[4] = {};
    uint16_t clut = 0;
    size_t next = 1;
    for (int i = 0; i < count; ++i) {
        GpuVertex& vertex = vertices[i];
        setColour(vertex, (gouraud && i > 0) ? fifo[next++] : fifo[0]);
        const uint32_t position = fifo[next++];
        vertexWords[i] = position;
        vertex.x = signExtend11(position) + drawOffsetX;
        vertex.y = signExtend11(position >> 16) + drawOffsetY;
        if (textured) {
            const uint32_t texture = fifo[next++];
            vertex.u = static_cast<int32_t>(texture & 0xFF);
            vertex.v = static_cast<int32_t>((texture >> 8) & 0xFF);
            if (i == 0) clut = static_cast<uint16_t>(texture >> 16);
            if (i == 1) {
                texpage = (texpage & ~0x9FFu) | ((texture >> 16) & 0x9FF);
                rebuildStatus();
            }
        }
    }

    PixelState state;
    state.textured = textured;
    state.raw = textured && (command & 0x01);
    state.semiTransparent = (command & 0x02) != 0;
    state.dither = ((texpage >> 9) & 1) && (gouraud || (textured && !state.raw));
    state.clut = clut;

    int32_t xs[4];
    for (int i = 0; i < count; ++i) xs[i] = vertices[i].x;
    if (applyWidescreen(vertexWords, xs, count, textured) != kNoCentre) {
        for (int i = 0; i < count; ++i) vertices[i].x = xs[i];
        if (listener) listener->onWidescreenVertices(xs, count);
    }

    if (scale > 1 && !scaledVram.empty()) {
        const auto s = static_cast<int32_t>(scale);
        // Texture coordinates stay the vertices' own: the triangle walk
        // samples them at each scaled pixel's centre.
        GpuVertex scaled[4];
        for (int i = 0; i < count; ++i) {
            scaled[i] = vertices[i];
            scaled[i].x *= s;
            scaled[i].y *= s;
        }
        const DrawTarget target{scaledVram.data(), scale};
        rasterizeTriangle(*this, target, scaled[0], scaled[1], scaled[2], gouraud, state);
        if (quad) rasterizeTriangle(*this, target, scaled[1], scaled[2], scaled[3], gouraud, state);
    }
    const DrawTarget native{vram.data(), 1};
    rasterizeTriangle(*this, native, vertices[0], vertices[1], vertices[2], gouraud, state);
    if (quad) rasterizeTriangle(*this, native, vertices[1], vertices[2], vertices[3], gouraud, state);
}

// ---------------------------------------------------------------- rectangles

void Gpu::executeRect(uint8_t command) {
    const bool textured = command & 0x04;
    const uint32_t sizeCode = (command >> 3) & 3;
    size_t next = 1;
    const uint32_t position = fifo[next++];
    int32_t x = signExtend11(position) + drawOffsetX;
    const int32_t y = signExtend11(position >> 16) + drawOffsetY;
    int32_t tu = 0;
    int32_t tv = 0;
    uint16_t clut = 0;
    if (textured) {
        const uint32_t texture = fifo[next++];
        tu = static_cast<int32_t>(texture & 0xFF);
        tv = static_cast<int32_t>((texture >> 8) & 0xFF);
        clut = static_cast<uint16_t>(texture >> 16);
    }
    int32_t width;
    int32_t height;
    if (sizeCode == 0) {
        const uint32_t size = fifo[next++];
        width = static_cast<int32_t>(size & 0x3FF);
        height = static_cast<int32_t>((size >> 16) & 0x1FF);
    } else {
        static constexpr int32_t kSizes[4] = {0, 1, 8, 16};
        width = height = kSizes[sizeCode];
    }
    const int32_t width0 = width;

    int32_t edges[2] = {x, x + width};
    if (applyWidescreen(nullptr, edges, 2, textured) != kNoCentre) {
        x = edges[0];
        width = std::max(edges[1] - edges[0], 1);
        edges[1] = x + width;
        if (listener) listener->onWidescreenVertices(edges, 2);
    }
    if (width <= 0 || height <= 0) return;

    PixelState state;
    state.textured = textured;
    state.raw = textured && (command & 0x01);
    state.semiTransparent = (command & 0x02) != 0;
    state.clut = clut;
    const bool flipX = (texpage >> 12) & 1;
    const bool flipY = (texpage >> 13) & 1;
    const uint32_t colour = fifo[0];
    const auto r = static_cast<int32_t>(colour & 0xFF);
    const auto g = static_cast<int32_t>((colour >> 8) & 0xFF);
    const auto b = static_cast<int32_t>((colour >> 16) & 0xFF);

    if (scale > 1 && !scaledVram.empty())
        fillRectPixels({scaledVram.data(), scale}, x, y, width, height, width0, tu, tv, flipX, flipY, r, g, b, state);
    fillRectPixels({vram.data(), 1}, x, y, width, height, width0, tu, tv, flipX, flipY, r, g, b, state);
}

namespace {

template <bool Textured, typename Writer>
void fillRectT(Gpu& gpu, DrawTarget target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t width0,
               int32_t tu, int32_t tv, bool flipX, bool flipY, int32_t r, int32_t g, int32_t b, Writer write) {
    const int64_t s = target.scale;
    const int64_t left = s * x;
    const int64_t top = s * y;
    const int64_t iStart = std::max<int64_t>(0, s * gpu.drawY1 - top);
    const int64_t iEnd = std::min<int64_t>(s * height - 1, s * (gpu.drawY2 + 1) - 1 - top);
    const int64_t jStart = std::max<int64_t>(0, s * gpu.drawX1 - left);
    const int64_t jEnd = std::min<int64_t>(s * width - 1, s * (gpu.drawX2 + 1) - 1 - left);
    if (iStart > iEnd || jStart > jEnd) return;

    const bool narrowed = width != width0;
    // Texture start in texels at scale 1, in 1/256 sub-texel steps otherwise.
    const int64_t startU = s == 1 ? tu : (flipX ? 256 * (s * tu + s - 1) + 128 : 256 * s * tu + 128);
    const int64_t startV = s == 1 ? tv : (flipY ? 256 * (s * tv + s - 1) + 128 : 256 * s * tv + 128);
    const int64_t unit = s == 1 ? 1 : 256;
    const int64_t stepU = flipX ? -unit : unit;
    const int64_t stepV = flipY ? -unit : unit;

    for (int64_t i = iStart; i <= iEnd; ++i) {
        write.startRow(static_cast<int32_t>(top + i));
        if constexpr (!Textured) {
            if (write.fill(left + jStart, left + jEnd, r, g, b)) continue;
        }
        const auto v = static_cast<int32_t>(startV + stepV * i);
        int64_t j = jStart;
        if constexpr (Textured) {
            // Above scale 1 each texel covers s columns from the rectangle's
            // left edge on: one run per texel while the writer takes them.
            while (s > 1 && !narrowed && j <= jEnd) {
                const int64_t runEnd = std::min(jEnd, (j / s + 1) * s - 1);
                if (!write.texelRun(left + j, runEnd - j + 1, r, g, b, static_cast<int32_t>(startU + stepU * j), v))
                    break;
                j = runEnd + 1;
            }
            // Four texels at a time while the writer takes them.
            using Quotients = RowInterp4::Quotients;
            const Quotients vs = splat(v);
            const Quotients rs = splat(r);
            const Quotients gs = splat(g);
            const Quotients bs = splat(b);
            for (; !narrowed && j <= jEnd; j += RowInterp4::kLanes) {
                const int n = static_cast<int>(std::min<int64_t>(RowInterp4::kLanes, jEnd - j + 1));
                Quotients us;
                for (int k = 0; k < RowInterp4::kLanes; ++k)
                    us[k] = static_cast<uint32_t>(static_cast<int32_t>(startU + stepU * (j + k)));
                if (!write.textured4(left + j, n, us, vs, rs, gs, bs)) break;
            }
        }
        for (; j <= jEnd; ++j) {
            int32_t u = 0;
            if constexpr (Textured) {
                const int64_t m = narrowed ? j * width0 / width : j;
                u = static_cast<int32_t>(startU + stepU * m);
            }
            write(static_cast<int32_t>(left + j), r, g, b, u, Textured ? v : 0);
        }
    }
}

}  // namespace

void Gpu::fillRectPixels(DrawTarget target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t width0,
                         int32_t tu, int32_t tv, bool flipX, bool flipY, int32_t r, int32_t g, int32_t b,
                         const PixelState& state) {
    if (state.textured) {
        withWriter<true>(*this, target, state, [&](auto writer) {
            fillRectT<true>(*this, target, x, y, width, height, width0, tu, tv, flipX, flipY, r, g, b, writer);
        });
    } else {
        withWriter<false>(*this, target, state, [&](auto writer) {
            fillRectT<false>(*this, target, x, y, width, height, width0, tu, tv, flipX, flipY, r, g, b, writer);
        });
    }
}

// ---------------------------------------------------------------- lines

void Gpu::executeLine(uint8_t command) {
    const bool gouraud = command & 0x10;
    const bool semi = command & 0x02;
    GpuVertex a;
    GpuVertex b;
    setColour(a, fifo[0]);
    const uint32_t wordA = fifo[1];
    setColour(b, gouraud ? fifo[2] : fifo[0]);
    const uint32_t wordB = gouraud ? fifo[3] : fifo[2];
    a.x = signExtend11(wordA) + drawOffsetX;
    a.y = signExtend11(wordA >> 16) + drawOffsetY;
    b.x = signExtend11(wordB) + drawOffsetX;
    b.y = signExtend11(wordB >> 16) + drawOffsetY;

    const uint32_t words[2] = {wordA, wordB};
    int32_t xs[2] = {a.x, b.x};
    lineCentre = applyWidescreen(words, xs, 2, false);
    if (lineCentre != kNoCentre) {
        a.x = xs[0];
        b.x = xs[1];
    }
    drawLine(a, b, gouraud, semi);

    if (command & 0x08) {
        polylineActive = 1;
        polylineShaded = gouraud;
        polylineSemi = semi;
        polylineLast = b;
        polylineColour = fifo[0];
        polylineWantVertex = 0;
    }
}

void Gpu::polylineWord(uint32_t word) {
    const bool vertexExpected = !polylineShaded || polylineWantVertex;
    if ((word & 0xF000F000) == 0x50005000 && !(polylineShaded && polylineWantVertex)) {
        polylineActive = 0;
        return;
    }
    if (!vertexExpected) {
        polylineColour = word;
        polylineWantVertex = 1;
        return;
    }
    GpuVertex vertex;
    setColour(vertex, polylineColour);
    vertex.x = signExtend11(word) + drawOffsetX;
    vertex.y = signExtend11(word >> 16) + drawOffsetY;
    if (lineCentre != kNoCentre && ratioDen != 0)
        vertex.x = WidescreenState::narrow(vertex.x, lineCentre, ratioNum, ratioDen);
    drawLine(polylineLast, vertex, polylineShaded, polylineSemi);
    polylineLast = vertex;
    polylineWantVertex = 0;
}

void Gpu::drawLine(const GpuVertex& a, const GpuVertex& b, bool shaded, bool semiTransparent) {
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    if (dx >= 1024 || dx <= -1024 || dy >= 512 || dy <= -512) return;
    if (listener)
        listener->onLine(*this, a.x, a.y, packColour(a), b.x, b.y, packColour(b), shaded, semiTransparent);

    PixelState state;
    state.semiTransparent = semiTransparent;
    state.dither = ((texpage >> 9) & 1) && shaded;
    if (scale > 1 && !scaledVram.empty()) rasterizeLine({scaledVram.data(), scale}, a, b, shaded, state);
    rasterizeLine({vram.data(), 1}, a, b, shaded, state);
}

void Gpu::rasterizeLine(DrawTarget target, const GpuVertex& a, const GpuVertex& b, bool shaded,
                        const PixelState& state) {
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    const auto s = static_cast<int32_t>(target.scale);
    // Rounded i / n of a difference, halves away from zero.
    auto along = [n](int64_t i, int64_t d) { return (2 * i * d + (d < 0 ? -n : n)) / (2 * n); };
    const int64_t dr = int64_t{b.r} - a.r;
    const int64_t dg = int64_t{b.g} - a.g;
    const int64_t db = int64_t{b.b} - a.b;

    for (int64_t i = 0; i <= n; ++i) {
        int64_t x = a.x;
        int64_t y = a.y;
        int32_t r = a.r;
        int32_t g = a.g;
        int32_t bl = a.b;
        if (n > 0) {
            x += along(i, dx);
            y += along(i, dy);
            if (shaded) {
                r += static_cast<int32_t>(along(i, dr));
                g += static_cast<int32_t>(along(i, dg));
                bl += static_cast<int32_t>(along(i, db));
            }
        }
        if (x < drawX1 || x > drawX2 || y < drawY1 || y > drawY2) continue;
        if (s > 1 && !state.semiTransparent && !maskCheck) {
            // Nothing under the block matters and its dither cell is the
            // native pixel's: all s x s scaled pixels take one value.
            const int32_t d = state.dither ? kDither[y & 3][x & 3] : 0;
            const auto value = static_cast<uint16_t>((clampComponent(r + d) >> 3) | (clampComponent(g + d) >> 3) << 5 |
                                                     (clampComponent(bl + d) >> 3) << 10 | (maskSet ? 0x8000 : 0));
            uint16_t* block = target.pixels + static_cast<size_t>(y) * s * kVramWidth * s + static_cast<size_t>(x) * s;
            for (int32_t by = 0; by < s; ++by) std::fill_n(block + static_cast<size_t>(by) * kVramWidth * s, s, value);
            continue;
        }
        for (int32_t by = 0; by < s; ++by)
            for (int32_t bx = 0; bx < s; ++bx)
                plot<false>(*this, target, static_cast<int32_t>(x) * s + bx, static_cast<int32_t>(y) * s + by, r, g,
                            bl, 0, 0, state);
    }
}

}  // namespace zevrik
