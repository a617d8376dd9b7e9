/*
 * Keeps a frame buffer and a viewport. initialize fills a 320x240 blank frame, uploadFrame
 * replaces it and records the source size, and updateViewport places that source in the output
 * according to the aspect mode.
 */
#include "cli/selftest/gl_renderer.h"

#include "core/util/logger.h"

namespace zevrik {

namespace {
constexpr const char* kChannel = "RENDERER";
}  // namespace

bool GlRenderer::initialize() {
    initialised = true;
    frame.resize(size_t{kInitialWidth} * kInitialHeight, kBlankPixel);
    logInfo(kChannel, "GL presentation pipeline initialized.");
    return true;
}

void GlRenderer::uploadFrame(const uint32_t* pixels, uint32_t width, uint32_t height) {
    if (pixels == nullptr || width == 0 || height == 0) return;
    sourceWidth = width;
    sourceHeight = height;
    // Copies width times height pixels, so the caller must supply at least that many.
    frame.assign(pixels, pixels + size_t{width} * height);
}

void GlRenderer::updateViewport(uint32_t outputWidth, uint32_t outputHeight) {
    // Does nothing before initialize, or before any upload has set the source size.
    if (!initialised || outputWidth == 0 || outputHeight == 0 || sourceWidth == 0 || sourceHeight == 0) return;
    if (aspectMode == kAspectFill) {
        viewport = {0, 0, static_cast<int32_t>(outputWidth), static_cast<int32_t>(outputHeight)};
        return;
    }
    float aspect = kRatio4x3;
    if (aspectMode == kAspect16x9) aspect = kRatio16x9;
    if (aspectMode == kAspect21x9) aspect = kRatio21x9;
    viewport = fitViewport(outputWidth, outputHeight, aspect);
}

void GlRenderer::shutdown() {
    initialised = false;
    // Clears the pixels but keeps the source size and viewport.
    frame.clear();
    logInfo(kChannel, "GL presentation pipeline shutdown.");
}

}  // namespace zevrik
