#include "player/player_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/util/png.h"
#include "player/picture.h"

namespace zevrik {

namespace {

// The picture sits in its texture inside a frame one pixel wide that repeats
// its edge pixels. Linear filtering of the outermost rows and columns then
// mixes a pixel only with itself there, whatever the renderer does past the
// texture's edge (SDL's gpu render driver wraps to the opposite edge).
constexpr uint32_t kTextureBorder = 1;

void fillBorderedTexture(SDL_Texture* texture, const uint32_t* pixels, uint32_t width, uint32_t height) {
    void* mapped = nullptr;
    int pitch = 0;
    if (!SDL_LockTexture(texture, nullptr, &mapped, &pitch)) return;
    auto* base = static_cast<uint8_t*>(mapped);
    auto row = [&](uint32_t y) { return reinterpret_cast<uint32_t*>(base + size_t{y} * static_cast<size_t>(pitch)); };
    for (uint32_t y = 0; y < height + 2; ++y) {
        const uint32_t* from = pixels + size_t{std::clamp<uint32_t>(y, 1, height) - 1} * width;
        uint32_t* to = row(y);
        std::memcpy(to + 1, from, size_t{width} * 4);
        to[0] = from[0];
        to[width + 1] = from[width - 1];
    }
    SDL_UnlockTexture(texture);
}

}  // namespace

bool PlayerRun::wideAspect() const {
    const WidescreenState* ws = engine.widescreen.get();
    return ws && ws->active3d && static_cast<uint16_t>(ws->frameStamp - ws->last3dStamp) < 30 &&
           !engine.gpu.display24Bit;
}

void PlayerRun::presentPicture(size_t index, uint64_t frame, double phase, bool lastOfFrame) {
    const Gpu& g = engine.gpu;
    const std::vector<uint16_t>* source = &g.vram;
    uint32_t x = g.displayX;
    uint32_t y = g.displayY;
    uint32_t w = g.displayWidth ? g.displayWidth : 320;
    uint32_t h = g.displayHeight ? g.displayHeight : 240;
    bool rgb24 = g.display24Bit != 0;
    bool disabled = (g.readGpustat() & Gpu::kStatusDisplayOff) != 0;
    const bool dumped = !options.dumpDir.empty() && options.dumpFrom <= frame && frame <= options.dumpTo;

    // With frame interpolation the picture is a captured frame, one frame
    // late, or an in-between picture made from the last two; the GPU
    // renderer shows them from its history and interpolation targets.
    double t = -1;
    int gpuSource = GpuRenderer::kSourceMain;
    if (interpRate != 0 && interpolator.ready(frame)) {
        t = interpolator.fraction(static_cast<double>(frame) + phase);
        InterpPicture shown;
        if (t > 0 && t < 1 && interpolator.pairable) {
            const uint64_t start = SDL_GetTicksNS();
            if (gpu) gpuRenderer.beginInterp(interpolator.replayGpu);
            shown = interpolator.select(t);
            if (gpu) gpuRenderer.endInterp();
            synthesisNs += SDL_GetTicksNS() - start;
            ++synthesizedPictures;
            gpuSource = GpuRenderer::kSourceInterp;
        } else {
            shown = interpolator.select(t);
            gpuSource = t >= 1 ? GpuRenderer::kSourceNewest : GpuRenderer::kSourceOlder;
        }
        source = shown.vram;
        x = shown.displayX;
        y = shown.displayY;
        w = shown.displayWidth ? shown.displayWidth : 320;
        h = shown.displayHeight ? shown.displayHeight : 240;
        rgb24 = shown.rgb24();
        disabled = false;
    }

    const bool limitReached = options.frames != 0 && frame >= options.frames;
    const bool screenshotDue = lastOfFrame && !options.screenshot.empty() && (quit || limitReached);
    presentedDirect = false;
    bool gpuPath = gpu && !rgb24;
    if (gpu) {
        // Direct pictures never reach memory: dumps and the screenshot read back.
        const bool allowDirect = gpuPath && !disabled && !dumped && !screenshotDue;
        int outW = 0;
        int outH = 0;
        if (renderer) SDL_GetRenderOutputSize(renderer, &outW, &outH);
        const uint32_t pictureHeight = gpuRenderer.scale * h;
        const PictureRect r = destinationRect(outW, outH, run.aspect == "stretch", run.integer_scaling,
                                              static_cast<int32_t>(pictureHeight), frameWide ? aspectW : 4,
                                              frameWide ? aspectH : 3);
        const GpuRenderer::Display display{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                           static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
        if (!presentGpuPicture(display, gpuSource, gpuPath, disabled, allowDirect, r)) {
            // The picture is on screen; count it from the VRAM it shows.
            bool lit = false;
            for (uint32_t row = 0; row < h && !lit; ++row) {
                const uint16_t* line = source->data() + ((y + row) & 511) * Gpu::kVramWidth;
                for (uint32_t column = 0; column < w && !lit; ++column) lit = (line[(x + column) & 1023] & 0x7FFF) != 0;
            }
            if (lit) ++nonBlackPictures;
            return;
        }
        gpuPath = gpu && !rgb24;
    }

    // The scaled picture comes from the renderer's read-back, or from the
    // GPU's scaled VRAM when it keeps one (never for a captured frame).
    const uint32_t s = gpuPath ? gpuRenderer.scale
                               : (scale > 1 && !rgb24 && source == &g.vram && g.scale == static_cast<uint32_t>(scale)
                                      ? g.scale
                                      : 1);
    const uint32_t width = s * w;
    const uint32_t height = s * h;
    // The live picture again, with VRAM untouched since: nothing to convert.
    const ShownPicture current{source, g.vramVersion, x, y, w, h, s, rgb24, disabled};
    const bool live = !gpuPath && source == &g.vram;
    const bool unchanged = live && current == shownPicture;
    shownPicture = live ? current : ShownPicture{};
    if (unchanged) {
        // `picture` holds it already.
    } else if (disabled) {
        picture.assign(size_t{width} * height, 0xFF000000u);
    } else if (gpuPath) {
        // Filled by the renderer's read-back.
    } else if (s > 1) {
        vramToRgba(g.scaledVram, x, y, w, h, false, picture, s);
    } else {
        vramToRgba(*source, x, y, w, h, rgb24, picture, 1);
    }
    for (uint32_t p : picture) {
        if (p & 0x00FFFFFFu) {
            ++nonBlackPictures;
            break;
        }
    }

    if (dumped) {
        // The phase tag: 999 for the live picture, else t in hundredths (100
        // for a captured frame shown whole).
        const int tag = t < 0 ? 999 : static_cast<int>(std::min(t, 1.0) * 100 + 0.5);
        char name[64];
        std::snprintf(name, sizeof name, "/f%06llu_%d_t%03d.png", static_cast<unsigned long long>(frame),
                      static_cast<int>(index), tag);
        writePngFile(options.dumpDir + name, width, height, reinterpret_cast<const uint8_t*>(picture.data()));
    }

    if (!renderer) return;
    // The texture shown last holds an unchanged picture already.
    if (!unchanged || !texture) {
        std::swap(texture, spareTexture);
        std::swap(textureWidth, spareWidth);
        std::swap(textureHeight, spareHeight);
        if (!texture || textureWidth != static_cast<int>(width) || textureHeight != static_cast<int>(height)) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                        static_cast<int>(width + 2 * kTextureBorder),
                                        static_cast<int>(height + 2 * kTextureBorder));
            textureWidth = texture ? static_cast<int>(width) : 0;
            textureHeight = texture ? static_cast<int>(height) : 0;
            if (texture) {
                SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
                // Every pixel is opaque: drawing needs no blending.
                SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
            } else if (!textureFailed) {
                // For instance a picture larger than the renderer's largest texture:
                // the window stays black until a picture fits again.
                std::fprintf(stderr, "SDL_CreateTexture: %s\n", SDL_GetError());
                textureFailed = true;
            }
        }
        if (texture) fillBorderedTexture(texture, picture.data(), width, height);
    }

    int outW = 0;
    int outH = 0;
    SDL_GetRenderOutputSize(renderer, &outW, &outH);
    const PictureRect r = destinationRect(outW, outH, run.aspect == "stretch", run.integer_scaling,
                                          static_cast<int32_t>(height), frameWide ? aspectW : 4,
                                          frameWide ? aspectH : 3);
    const SDL_FRect dst = {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
                           static_cast<float>(r.h)};
    // Black bars where the picture leaves some of the window.
    if (!texture || r.x != 0 || r.y != 0 || r.w != outW || r.h != outH) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    if (texture) {
        // Shown pixel for pixel, linear filtering samples every texel at its
        // centre and gives the texel itself: nearest is the same picture for
        // far less work on a software GL (one texel read a pixel, not four).
        const bool oneToOne = r.w == textureWidth && r.h == textureHeight;
        const SDL_ScaleMode mode = oneToOne ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR;
        SDL_ScaleMode filtering = SDL_SCALEMODE_LINEAR;
        if (SDL_GetTextureScaleMode(texture, &filtering) && filtering != mode) SDL_SetTextureScaleMode(texture, mode);
        const SDL_FRect src = {static_cast<float>(kTextureBorder), static_cast<float>(kTextureBorder),
                               static_cast<float>(textureWidth), static_cast<float>(textureHeight)};
        SDL_RenderTexture(renderer, texture, &src, &dst);
    }

    if (screenshotDue) {
        if (SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr)) {
            if (!SDL_SaveBMP(shot, options.screenshot.c_str())) std::fprintf(stderr, "SDL_SaveBMP: %s\n", SDL_GetError());
            SDL_DestroySurface(shot);
        }
    }
}

bool PlayerRun::presentGpuPicture(const GpuRenderer::Display& display, int source, bool gpuPath, bool disabled,
                                  bool allowDirect, PictureRect destination) {
    const bool direct = directAllowed && allowDirect && gpuRenderer.direct;
    const uint64_t start = SDL_GetTicksNS();
    bool ok;
    if (direct) {
        ok = gpuRenderer.present(display, true, nullptr, source);
    } else if (gpuPath && !disabled) {
        ok = gpuRenderer.present(display, true, &picture, source);
    } else {
        ok = gpuRenderer.present(display, false, nullptr, source);
    }
    stats.gpuNs += SDL_GetTicksNS() - start;
    stats.maxDraws = std::max(stats.maxDraws, gpuRenderer.drawCount);
    if (!ok) {
        std::fprintf(stderr, "[gpu] present failed (%s): software renderer at 1x\n", SDL_GetError());
        gpuRenderer.shutdown();
        gpu = false;
        scale = 1;
        engine.gpu.setScale(1);
        return true;
    }
    if (!direct) return true;

    const SDL_FRect dst = {static_cast<float>(destination.x), static_cast<float>(destination.y),
                           static_cast<float>(destination.w), static_cast<float>(destination.h)};
    if (gpuRenderer.showDirect(window, dst)) {
        presentedDirect = true;
        return false;
    }
    std::fprintf(stderr, "[gpu] direct present unavailable (%s): reading pictures back\n", SDL_GetError());
    directAllowed = false;
    if (!gpuRenderer.present(display, true, &picture, source)) {
        std::fprintf(stderr, "[gpu] present failed (%s): software renderer at 1x\n", SDL_GetError());
        gpuRenderer.shutdown();
        gpu = false;
        scale = 1;
    }
    return true;
}

}  // namespace zevrik
