#pragma once
// Picture geometry and conversion: how many pictures a frame presents and at
// which phase, where a picture lands in the window, and the display area of
// VRAM as RGBA.

#include <cstdint>
#include <vector>

namespace zevrik {

struct PictureRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const PictureRect&) const = default;
};

// Phases in [0, 1) of the presents of frame `frame` at `rate` pictures per
// second (60 when rate <= 0).
std::vector<double> presentSchedule(int32_t rate, uint64_t frame);
// The same into `phases`, keeping its storage.
void presentSchedule(int32_t rate, uint64_t frame, std::vector<double>& phases);

// The largest c:d rectangle centred in a x b; empty when any value is <= 0.
PictureRect fitAspect(int32_t a, int32_t b, int32_t c, int32_t d);

// The picture's place in an a x b output: everything when stretching, whole
// multiples of the picture with integer scaling where one fits, else fitAspect.
PictureRect destinationRect(int32_t a, int32_t b, bool stretch, bool integer, int32_t pictureHeight,
                            int32_t aspectW, int32_t aspectH);

// The w x h display area at (x, y) of a 1024 x 512 VRAM (times `scale` in each
// direction) as RGBA pixels (R in the low byte, A = 0xFF). 24-bit mode reads
// packed RGB bytes at scale 1. A VRAM vector too small gives a black picture.
void vramToRgba(const std::vector<uint16_t>& vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool rgb24,
                std::vector<uint32_t>& out, uint32_t scale);

}  // namespace zevrik
