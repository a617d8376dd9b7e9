/*
 * Passes the x coordinates of 2D primitives drawn after 3D geometry through narrow around a
 * centre, using the ratio num/den. Consecutive textured 2D primitives are grouped into spans that
 * share one centre. Each primitive goes through squeeze, and advanceFrame moves the frame stamp
 * on.
 */
#include "core/hw/widescreen_state.h"

#include <algorithm>
#include <numeric>

namespace zevrik {

namespace {

// Horizontal distance within which a 2D primitive still joins the span of its group.
constexpr int32_t kSpanSlack = 4;

}  // namespace

WidescreenState::WidescreenState(int32_t ratioNum, int32_t ratioDen)
    : num(ratioNum), den(ratioDen), stamps(size_t{kGridSize} * kGridSize, 0) {
    reduceRatio(num, den);
}

void WidescreenState::reduceRatio(int32_t& ratioNum, int32_t& ratioDen) {
    // Non-positive terms become 1, and then the ratio is reduced: 1920/1080 shares 120 and becomes
    // 16/9.
    int64_t n = std::max<int32_t>(ratioNum, 1);
    int64_t d = std::max<int32_t>(ratioDen, 1);
    int64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    const int64_t larger = std::max(n, d);
    if (larger > kMaxRatioTerm) {
        // Scale the larger term to the limit, rounding the smaller one.
        n = std::max<int64_t>((n * kMaxRatioTerm + larger / 2) / larger, 1);
        d = std::max<int64_t>((d * kMaxRatioTerm + larger / 2) / larger, 1);
        g = std::gcd(n, d);
        n /= g;
        d /= g;
    }
    ratioNum = static_cast<int32_t>(n);
    ratioDen = static_cast<int32_t>(d);
}

void WidescreenState::advanceFrame() {
    // When the 16-bit stamp would wrap, every stamp is cleared to 0 and counting restarts at 1.
    if (frameStamp == 0xFFFF) {
        std::fill(stamps.begin(), stamps.end(), uint16_t{0});
        frameStamp = 1;
        active3d = 0;
        return;
    }
    ++frameStamp;
}

int32_t WidescreenState::squeeze(const uint32_t* vertexWords, int32_t* xs, int count, int32_t drawX1,
                                 int32_t drawX2, bool textured) {
    int vertices3d = 0;
    if (vertexWords)
        for (int i = 0; i < count; ++i) vertices3d += is3dVertex(vertexWords[i]);
    if (vertices3d >= 2) {
        // Already narrowed by the GTE; the 2D primitives after it form a new group.
        seen3d = 1;
        groupActive = 1;
        spanValid = 0;
        return kNoCentre;
    }

    const int32_t minX = *std::min_element(xs, xs + count);
    const int32_t maxX = *std::max_element(xs, xs + count);
    const bool coversArea = minX <= drawX1 && maxX >= drawX2;
    // Nothing is narrowed before a 3D primitive has been seen, and neither is a primitive that
    // spans the whole draw area.
    if (!seen3d || coversArea) return kNoCentre;

    if (!textured) groupActive = 0;
    int32_t centre;
    if (groupActive) {
        // A primitive more than kSpanSlack beyond the span starts a new one. Example: span 100 to
        // 140 has centre 120; 143 to 160 joins, widening it to 160 and keeping centre 120, while
        // 150 to 170 would instead start a span centred on 160.
        if (!spanValid || minX > spanMax + kSpanSlack || maxX < spanMin - kSpanSlack) {
            spanValid = 1;
            spanMin = minX;
            spanMax = maxX;
            spanCentre = (minX + maxX + 1) / 2;
        }
        centre = spanCentre;
        spanMin = std::min(spanMin, minX);
        spanMax = std::max(spanMax, maxX);
    } else {
        centre = (drawX1 + drawX2 + 1) / 2;
    }
    for (int i = 0; i < count; ++i) xs[i] = narrow(xs[i], centre, num, den);
    return centre;
}

}  // namespace zevrik
