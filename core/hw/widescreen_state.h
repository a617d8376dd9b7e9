#pragma once
// State of the widescreen mode, shared by the Engine (owner), the GTE (which
// stamps every projected vertex into a grid of frame stamps) and the GPU
// (which reads the stamps to tell 3D geometry from 2D artwork and keeps its
// narrowing bookkeeping here). The record exists only while widescreen is on.

#include <cstdint>
#include <vector>

namespace zevrik {

struct WidescreenState {
    static constexpr uint32_t kGridSize = 2048;  // 11-bit screen coordinates
    static constexpr uint32_t kGridMask = kGridSize - 1;
    static constexpr uint16_t kRecentFrames = 2;  // stamp age still counted as 3D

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

    // A denominator below 1 is taken as 1.
    WidescreenState(int32_t ratioNum, int32_t ratioDen);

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
};

}  // namespace zevrik
