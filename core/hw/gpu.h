#pragma once
// The PlayStation GPU: 1024 x 512 halfwords of VRAM, the GP0 port (drawing and
// transfer commands), the GP1 port (display control), GPUREAD and GPUSTAT, and
// a software rasterizer. The GPU has no timing of its own: every command takes
// effect when its last word arrives.
//
// gpu.cpp           packet intake, command tables, GPUSTAT, reset, save state
// gpu_transfer.cpp  fills, VRAM copies, uploads, downloads, scaled VRAM
// gpu_raster.cpp    polygons, rectangles, lines and the pixel pipeline
// gpu_log.cpp       command log and widescreen narrowing of 2D primitives

#include <cstdint>
#include <vector>

#include "core/hw/state_io.h"
#include "core/hw/widescreen_state.h"

namespace zevrik {

class GpuDrawListener;
class GpuTextureHook;

// One vertex of a primitive: position after the drawing offset, colour 0..255,
// texture coordinates (0 for untextured primitives).
struct GpuVertex {
    int32_t x = 0;
    int32_t y = 0;
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    int32_t u = 0;
    int32_t v = 0;
};
static_assert(sizeof(GpuVertex) == 28, "saved as 28 raw bytes");

// Settings of one primitive that every pixel it draws sees.
struct PixelState {
    uint8_t textured = 0;
    uint8_t raw = 0;  // texels are not modulated by the vertex colour
    uint8_t semiTransparent = 0;
    uint8_t dither = 0;
    uint16_t clut = 0;
};

// A halfword picture to draw into: the native VRAM (scale 1, addressing wraps)
// or the scaled VRAM (scale s, positions stay inside the clipped drawing area).
struct DrawTarget {
    uint16_t* pixels = nullptr;
    uint32_t scale = 1;
};

class Gpu {
public:
    static constexpr uint32_t kVramWidth = 1024;
    static constexpr uint32_t kVramHeight = 512;
    static constexpr uint32_t kVramPixels = kVramWidth * kVramHeight;
    static constexpr uint32_t kMaxScale = 4;
    static constexpr uint32_t kMaxPacketWords = 12;
    // Textured polygons step u and v per pixel in this many fraction bits,
    // truncated toward zero, as the console does: the step of a coordinate
    // that changes by weightedSum / area per pixel.
    static constexpr int kTexStepFraction = 12;
    static constexpr int64_t textureStep(int64_t weightedSum, int64_t area) {
        return (weightedSum << kTexStepFraction) / area;
    }
    // A textured polygon's coordinate at a pixel of a picture drawn at scale
    // s, in 1 / textureSampleUnit(s) texels: the console's walk (the origin
    // vertex's value c0, the steps kx and ky per native pixel, half a texel
    // on top) taken at the pixel's centre, which lies (2 d + 1 - s) / (2 s)
    // native pixels from the origin when the pixel is d scaled pixels from
    // it (dx along x, dy along y). Its floor over the unit is the texel; at
    // s = 1 that is the console's own rounding. Exact in 64 bits, and it
    // grows by 2 kx per pixel along x.
    static constexpr int64_t textureSampleUnit(int64_t s) { return s << (kTexStepFraction + 1); }
    static constexpr int64_t textureSample(int64_t c0, int64_t kx, int64_t ky, int64_t dx, int64_t dy, int64_t s) {
        return (c0 * 2 + 1) * (s << kTexStepFraction) + kx * (2 * dx + 1 - s) + ky * (2 * dy + 1 - s);
    }
    static constexpr int32_t kNoCentre = WidescreenState::kNoCentre;  // 0x80000000
    static constexpr uint64_t kNoLogIndex = ~0ull;
    // Command log records: a count of 0 marks a display start, a widescreen
    // marker is a record of three one-word 00h commands.
    static constexpr uint32_t kMarkerWords = 3;
    static constexpr uint32_t kMarkerTag = 0x00AB0000;
    // The log is emptied by its owner every frame; a frame carries at most
    // about two million words (one per bus cycle), so this holds several.
    // Past it the Gpu records nothing until the owner empties the log.
    static constexpr size_t kMaxLogWords = size_t{1} << 23;
    static constexpr uint32_t kResetStatus = 0x14802000;
    static constexpr uint32_t kStatusReady = 0x14000000;       // ready for commands and DMA blocks
    static constexpr uint32_t kStatusReadySend = 0x08000000;   // VRAM-to-CPU data waiting
    static constexpr uint32_t kStatusIrq = 0x01000000;         // GP0(1Fh) interrupt flag
    static constexpr uint32_t kStatusDisplayOff = 0x00800000;  // bit 23
    static constexpr uint32_t kStatusDmaShift = 29;

    Gpu();

    // Engine reset: clear VRAM (and the scaled copy), then the GP1(00h) state.
    void reset();
    // GP1(00h): display, drawing and transfer state back to power-on values.
    void resetState();

    void writeGp0(uint32_t word);
    void writeGp1(uint32_t word);
    uint32_t readGpuread();
    uint32_t readGpustat() const;

    // Stores the pointer; null detaches. The hook is not consulted yet.
    void setTextureHook(GpuTextureHook* hook);
    // Internal resolution scale, 1..4 (0 counts as 1, more than 4 as 4). Above
    // 1 the scaled VRAM is rebuilt from the native VRAM; at 1 it is freed.
    void setScale(uint32_t n);
    // Replaces the whole VRAM with a snapshot (another Gpu's `vram`).
    void loadVram(const std::vector<uint16_t>& pixels);

    void serialize(StateIO& io);

    // Words of the packet that starts with this command byte.
    static uint32_t packetLength(uint8_t command);
    // Width and height of a copy, upload or download from its size word:
    // 1..1024 and 1..512, a 0 standing for the whole width or height.
    static uint32_t transferWidth(uint32_t size) { return ((size - 1) & (kVramWidth - 1)) + 1; }
    static uint32_t transferHeight(uint32_t size) { return (((size >> 16) - 1) & (kVramHeight - 1)) + 1; }

    // ---- command processing (gpu.cpp)
    void executeGp0();
    void executeGp1(uint32_t word);

    // ---- transfers (gpu_transfer.cpp)
    void fillVram(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t colour);
    void copyVram(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h);
    void startUpload();
    void uploadWord(uint32_t word);
    void startDownload();
    // Reports the rectangle to the listener and refreshes its scaled copy.
    void mirrorToScaled(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    // ---- rasterizer (gpu_raster.cpp)
    void executePolygon(uint8_t command);
    void executeRect(uint8_t command);
    void executeLine(uint8_t command);
    void polylineWord(uint32_t word);
    void drawLine(const GpuVertex& a, const GpuVertex& b, bool shaded, bool semiTransparent);
    void fillRectPixels(DrawTarget target, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t width0, int32_t tu, int32_t tv, bool flipX, bool flipY, int32_t r,
                        int32_t g, int32_t b, const PixelState& state);
    void rasterizeLine(DrawTarget target, const GpuVertex& a, const GpuVertex& b, bool shaded,
                       const PixelState& state);
    void plotPixel(DrawTarget target, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t u,
                   int32_t v, const PixelState& state);
    uint16_t fetchTexel(int32_t u, int32_t v, uint32_t subX, uint32_t subY, uint32_t scaleFactor,
                        uint16_t clut) const;

    // ---- command log and widescreen (gpu_log.cpp)
    // Appends the record count, words to the command log.
    void logPacket(const uint32_t* words, size_t count);
    // Widescreen narrowing of a primitive's x positions (in place): decided
    // from the shared state when there is one, else taken from a marker read
    // from the command stream. Returns the centre used or kNoCentre.
    int32_t applyWidescreen(const uint32_t* vertexWords, int32_t* xs, int count, bool textured);

    // GPUSTAT bits 0..12 and 15 from `texpage` and the mask flags.
    void rebuildStatus();

    // ---- state, in the declaration order of the hardware model
    uint32_t texpage = 0;
    uint32_t textureWindow = 0;
    uint8_t maskSet = 0;
    uint8_t maskCheck = 0;
    uint64_t primitiveCount = 0;
    std::vector<uint32_t>* commandLog = nullptr;
    GpuTextureHook* textureHook = nullptr;
    WidescreenState* widescreen = nullptr;
    GpuDrawListener* listener = nullptr;
    uint64_t uploadLogIndex = kNoLogIndex;
    uint8_t polylineActive = 0;
    uint8_t polylineShaded = 0;
    uint8_t polylineSemi = 0;
    GpuVertex polylineLast;
    uint32_t polylineColour = 0;
    uint8_t polylineWantVertex = 0;
    int32_t lineCentre = kNoCentre;
    int32_t ratioNum = 1;
    int32_t ratioDen = 1;
    int32_t markerOffset = 0;
    int32_t markerNum = 1;
    int32_t markerDen = 1;
    int32_t markerState = 0;
    uint8_t markerPending = 0;
    uint32_t downloadX = 0;
    uint32_t downloadY = 0;
    uint32_t downloadW = 0;
    uint32_t downloadH = 0;
    uint32_t downloadCol = 0;
    uint32_t downloadRow = 0;
    int32_t downloadWords = 0;
    uint32_t gpureadLatch = 0;
    std::vector<uint16_t> vram;
    uint32_t scale = 1;
    std::vector<uint16_t> scaledVram;
    // Counts the calls that may change `vram` or `scaledVram` (every GP0
    // word, fills, loads, resets, scale changes, state loads), so a viewer
    // can tell that a picture is still the one it showed. Not saved. Code
    // writing `vram` directly bumps it too.
    uint64_t vramVersion = 0;
    uint16_t displayX = 0;
    uint16_t displayY = 0;
    uint16_t displayWidth = 320;
    uint16_t displayHeight = 240;
    uint8_t display24Bit = 0;
    uint8_t displayPal = 0;
    uint8_t displayInterlace = 0;
    int32_t drawX1 = 0;
    int32_t drawY1 = 0;
    int32_t drawX2 = 319;
    int32_t drawY2 = 239;
    int32_t drawOffsetX = 0;
    int32_t drawOffsetY = 0;
    uint32_t gpustat = kResetStatus;
    uint8_t displayDisabled = 0;
    uint8_t dmaDirection = 0;
    std::vector<uint32_t> fifo;
    uint32_t fifoRemaining = 0;
    uint8_t uploadActive = 0;
    uint16_t uploadX = 0;
    uint16_t uploadY = 0;
    uint16_t uploadW = 0;
    uint16_t uploadH = 0;
    uint32_t uploadCol = 0;
    uint32_t uploadRow = 0;
    int32_t uploadWords = 0;

private:
    // Command log and widescreen steps of packet intake and GP1(05h).
    void logUploadWord(uint32_t word);
    void logDisplayStart(uint32_t x, uint32_t y);
    void trackWidescreenGroup(uint8_t command);
    void readMarker(uint32_t word);
    bool logHasRoom(size_t words) const { return commandLog->size() + words <= kMaxLogWords; }

    // Index of the executing packet's record in the command log, or kNoLogIndex.
    uint64_t packetLogIndex = kNoLogIndex;

    // Brings fields that a damaged state could hold out of range back into
    // the range the commands rely on; returns false when something was wrong.
    bool sanitizeLoaded();
};

}  // namespace zevrik
