#pragma once
// Outlet through which code outside the core follows what the GPU draws: every
// executed GP0 packet, every VRAM rectangle changed by a fill, an upload or a
// whole-VRAM refresh, every line segment, and the x positions of primitives
// that the widescreen step narrowed. The GPU holds a plain pointer and never
// owns or deletes the listener; calls arrive synchronously on the thread that
// writes GP0 or GP1.

#include <cstdint>

namespace zevrik {

class Gpu;

class GpuDrawListener {
public:
    virtual ~GpuDrawListener() = default;
    // An executed GP0 packet, before it takes effect.
    virtual void onPacket(Gpu& gpu, const uint32_t* words, uint64_t count) = 0;
    // A VRAM rectangle changed (fill, end of an upload, whole-VRAM refresh).
    virtual void onVramWrite(Gpu& gpu, uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
    // One line segment, before it is rasterized. Colours are b << 16 | g << 8 | r.
    virtual void onLine(Gpu& gpu, int32_t x0, int32_t y0, uint32_t colour0, int32_t x1, int32_t y1,
                        uint32_t colour1, bool shaded, bool semiTransparent) = 0;
    // The x positions of a polygon (3 or 4) or a rectangle's two edges after
    // the widescreen step changed them.
    virtual void onWidescreenVertices(const int32_t* xs, int32_t count) = 0;
};

}  // namespace zevrik
