#pragma once
// A presentation pipeline without a GPU back end: it keeps the last uploaded
// picture in memory and computes where in the output it would be shown.

#include <cstdint>
#include <vector>

#include "cli/selftest/viewport_scaler.h"

namespace zevrik {

class GlRenderer {
public:
    static constexpr uint32_t kInitialWidth = 320;
    static constexpr uint32_t kInitialHeight = 240;
    static constexpr uint32_t kBlankPixel = 0xFF000000;

    bool initialize();
    void uploadFrame(const uint32_t* pixels, uint32_t width, uint32_t height);
    // Mode 3 fills the output, 1 is 16:9, 2 is 21:9 and any other mode 4:3.
    void updateViewport(uint32_t outputWidth, uint32_t outputHeight);
    void shutdown();

    bool initialised = false;
    uint32_t aspectMode = kAspect4x3;
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    Viewport viewport;
    std::vector<uint32_t> frame;
};

}  // namespace zevrik
