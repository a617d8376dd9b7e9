#pragma once
// Fitting a picture of a given aspect into an output size (pillarbox or
// letterbox), and the process-wide scaler that keeps the viewport of the
// configured output.

#include <cstdint>

namespace zevrik {

struct Viewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Aspect modes of the renderer and the scaler.
constexpr uint32_t kAspect4x3 = 0;
constexpr uint32_t kAspect16x9 = 1;
constexpr uint32_t kAspect21x9 = 2;
constexpr uint32_t kAspectFill = 3;

constexpr float kRatio4x3 = 4.0f / 3.0f;
constexpr float kRatio16x9 = 16.0f / 9.0f;
constexpr float kRatio21x9 = 21.0f / 9.0f;

// The largest rectangle of ratio `aspect` centred in an output of W x H; all
// arithmetic in floats, sizes truncated.
Viewport fitViewport(uint32_t outputWidth, uint32_t outputHeight, float aspect);

struct VideoConfig {
    uint32_t outputWidth = 1920;
    uint32_t outputHeight = 1080;
    bool vsync = true;            // kept, not read
    uint32_t targetFps = 60;
    uint32_t aspectMode = kAspect16x9;
    uint32_t scaleFactor = 2;     // kept, not read
    bool integerScaling = false;  // kept, not read
};

class ViewportScaler {
public:
    static constexpr uint32_t kDefaultRate = 60;

    static ViewportScaler& instance();

    bool initialize(const VideoConfig& videoConfig);
    // Mode 3 fills the output, 0 is 4:3, 2 is 21:9 and any other mode 16:9;
    // a zero output size gives the default 1920 x 1080 rectangle.
    static Viewport computeViewport(uint32_t width, uint32_t height, int32_t aspectMode);

    VideoConfig config;
    Viewport viewport{0, 0, 1920, 1080};
    bool initialised = false;
    float framePeriod = 0.0166f;
    float targetRate = 60.0f;
    uint64_t frameCount = 0;
};

}  // namespace zevrik
