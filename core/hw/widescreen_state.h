#pragma once
// State of the widescreen mode, shared by the Engine (owner), the GTE (which
// stamps every projected vertex into a grid of frame stamps) and the GPU
// (which reads the stamps to tell 3D geometry from 2D artwork and keeps its
// narrowing bookkeeping here). The record exists only while widescreen is on.

#include <climits>
#include <cstdint>
#include <vector>

namespace zevrik {

struct WidescreenState {
    static constexpr uint32_t kGridSize = 2048;  // 11-bit screen coordinates
    static constexpr uint32_t kGridMask = kGridSize - 1;
    static constexpr uint16_t kRecentFrames = 2;  // stamp age still counted as 3D
    static constexpr uint16_t kIdleFrames = 30;   // frames without 3D after which 2D is left alone
    static constexpr int32_t kNoCentre = INT32_MIN;  // squeeze left the positions as they were
    // The GPU's command log carries the ratio in two 12-bit fields.
    static constexpr int32_t kMaxRatioTerm = 0xFFF;

    int32_t num = 1;
    int32_t den = 1;
    std::vector<uint16_t> stamps;  // (y, x) at y * kGridSize + x; 0 = never stamped
    uint16_t frameStamp = 1;
    uint16_t last3dStamp = 0;
    uint8_t active3d = 0;
    uint8_t seen3d = 0;
    uint8_t groupActive = 0;
    uint8_t spanValid = 0;
    int32_t spanCentre = 0;
    int32_t spanMin = 0;
    int32_t spanMax = 0;

    // A term below 1 is taken as 1; the ratio is kept in lowest terms, each
    // at most kMaxRatioTerm (see reduceRatio).
    WidescreenState(int32_t ratioNum, int32_t ratioDen);

    // num/den in lowest terms with both at least 1 and at most kMaxRatioTerm;
    // a ratio that does not fit is replaced by the nearest one that does.
    // The GTE is given the same reduced ratio, so 3D and 2D narrow alike and
    // a replayed frame (whose markers hold 12-bit terms) matches the live one.
    static void reduceRatio(int32_t& num, int32_t& den);

    // End of a frame: the next stamp; on wrap the grid is cleared.
    void advanceFrame();

    // A projected vertex landed on screen position (sx, sy).
    void stampVertex(int32_t sx, int32_t sy) {
        stamps[(static_cast<uint32_t>(sy) & kGridMask) * kGridSize + (static_cast<uint32_t>(sx) & kGridMask)] =
            frameStamp;
        last3dStamp = frameStamp;
        active3d = 1;
    }

    // Whether a GP0 vertex word (x in bits 0-10, y in bits 16-26) lies where a
    // 3D vertex was projected in this frame or the two before.
    bool is3dVertex(uint32_t vertexWord) const {
        const uint16_t stamp = stamps[((vertexWord >> 16) & kGridMask) * kGridSize + (vertexWord & kGridMask)];
        return stamp != 0 && static_cast<uint16_t>(frameStamp - stamp) <= kRecentFrames;
    }

    // x moved toward centre by num/den, the quotient truncated toward zero.
    static int32_t narrow(int32_t x, int32_t centre, int32_t ratioNum, int32_t ratioDen) {
        return centre + static_cast<int32_t>((int64_t{x} - centre) * ratioNum / ratioDen);
    }

    // The GPU's decision for one primitive drawn while 3D is on screen.
    // vertexWords holds the primitive's GP0 vertex words (null for
    // rectangles); xs its count x positions, narrowed in place around the
    // centre that is returned. A 3D primitive opens a new group of 2D
    // primitives; the textured 2D primitives of a group that lie side by side
    // share a centre, so a row of sprites keeps its spacing. Returns kNoCentre
    // when nothing changed.
    int32_t squeeze(const uint32_t* vertexWords, int32_t* xs, int count, int32_t drawX1, int32_t drawX2,
                    bool textured);
};

}  // namespace zevrik
