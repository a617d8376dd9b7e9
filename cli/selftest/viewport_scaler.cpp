/*
 * Fits a rectangle of a chosen aspect ratio, centred, inside an output size. It also holds the
 * single scaler that stores the configuration, its viewport and the frame timing.
 */
#include "cli/selftest/viewport_scaler.h"

namespace zevrik {

Viewport fitViewport(uint32_t outputWidth, uint32_t outputHeight, float aspect) {
    const float w = static_cast<float>(outputWidth);
    const float h = static_cast<float>(outputHeight);
    Viewport v;
    // An output wider than the aspect gets full height and side bars. For example, 2560x1080 at
    // 16:9 gives a width of 1920 at x = 320. Otherwise the output gets full width with bars above
    // and below: 1920x1200 gives a height of 1080 at y = 60.
    if (w / h > aspect) {
        const auto width = static_cast<uint32_t>(h * aspect);
        v.width = static_cast<int32_t>(width);
        v.height = static_cast<int32_t>(outputHeight);
        v.x = static_cast<int32_t>((outputWidth - width) / 2);
    } else {
        const auto height = static_cast<uint32_t>(w / aspect);
        v.width = static_cast<int32_t>(outputWidth);
        v.height = static_cast<int32_t>(height);
        v.y = static_cast<int32_t>((outputHeight - height) / 2);
    }
    return v;
}

ViewportScaler& ViewportScaler::instance() {
    static ViewportScaler scaler;
    return scaler;
}

Viewport ViewportScaler::computeViewport(uint32_t width, uint32_t height, int32_t aspectMode) {
    // A zero dimension returns early, before fitViewport would divide by it.
    if (width == 0 || height == 0) return {0, 0, 1920, 1080};
    if (aspectMode == static_cast<int32_t>(kAspectFill)) {
        return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    }
    float aspect = kRatio16x9;
    if (aspectMode == static_cast<int32_t>(kAspect4x3)) aspect = kRatio4x3;
    if (aspectMode == static_cast<int32_t>(kAspect21x9)) aspect = kRatio21x9;
    return fitViewport(width, height, aspect);
}

bool ViewportScaler::initialize(const VideoConfig& videoConfig) {
    config = videoConfig;
    viewport = computeViewport(config.outputWidth, config.outputHeight, static_cast<int32_t>(config.aspectMode));
    // A target of 0 frames per second falls back to 60, so framePeriod never divides by zero.
    const uint32_t rate = config.targetFps == 0 ? kDefaultRate : config.targetFps;
    targetRate = static_cast<float>(rate);
    framePeriod = 1.0f / targetRate;
    frameCount = 0;
    initialised = true;
    return true;
}

}  // namespace zevrik
