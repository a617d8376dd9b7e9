#pragma once
// The renderer on the host GPU: listens to the emulated Gpu, records every
// primitive, VRAM copy and VRAM write as vertices and commands, and replays
// them through SDL_gpu into a copy of VRAM enlarged 1 to 9 times, once per
// presented picture. Texels always come from the Gpu's native VRAM, uploaded
// as it changes; HD replacement pictures get textures of their own.
//
// gpu_renderer.cpp          set-up, interpolation targets, direct present, shutdown
// gpu_renderer_record.cpp   listener operations and draw recording
// gpu_renderer_upload.cpp   VRAM uploads, dirty tiles, HD textures
// gpu_renderer_present.cpp  replay of the recorded work, resolve, read-back

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/hw/gpu.h"
#include "core/hw/gpu_draw_listener.h"
#include "core/mods/vram_texture_hook.h"
#include "player/gpu/shader_compiler.h"

namespace zevrik {

enum class GpuCommandKind : uint8_t { Draw = 0, Upload = 1, VramCopy = 2, Snapshot = 3, TargetCopy = 4 };

// One recorded command, replayed in order by present. Per kind:
//   Draw        pipeline 0-9, target, first vertex and count, scissor x/y/w/h
//               in target pixels, hdIndex (-1 none)
//   Upload      target, first staging entry and row pitch (count), region in
//               texture pixels; hdIndex -1 the target's VRAM texture, else
//               that HD texture
//   VramCopy    target, destination x/y/w/h and source srcX/srcY in VRAM pixels
//   Snapshot    target, region x/y/w/h in VRAM pixels copied to copyTexture
//   TargetCopy  pipeline = source target, target = destination target
struct GpuDrawCommand {
    uint8_t kind = 0;
    uint8_t pipeline = 0;
    uint8_t target = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t srcX = 0;
    int32_t srcY = 0;
    int32_t hdIndex = -1;
};

// The polygon or rectangle of the last packet, not yet turned into vertices.
struct PendingPrimitive {
    bool pending = false;
    bool isRectangle = false;
    bool semiTransparent = false;
    bool textured = false;
    bool checkMask = false;
    int32_t count = 0;
    int32_t x[4] = {};
    int32_t y[4] = {};
    float r[4] = {};
    float g[4] = {};
    float b[4] = {};
    float u[4] = {};
    float v[4] = {};
    uint32_t texpage = 0;
    uint32_t clut = 0;
    uint32_t texWindow = 0;
    uint32_t flags = 0;
    uint32_t hd0 = 0;
    uint32_t hd1 = 0;
    int32_t hdIndex = -1;
};

// The three HLSL programs, compiled at set-up.
struct GpuShaderSources {
    std::string vertex;
    std::string mainFragment;
    std::string resolveFragment;
};
const GpuShaderSources& builtInShaderSources();

class GpuRenderer : public GpuDrawListener {
public:
    // The host vertex format (the core's GpuVertex is the software
    // rasterizer's): 56 bytes, attribute locations 0 to 5 in member order.
    struct GpuVertex {
        float x = 0, y = 0;        // normalised device coordinates
        float r = 0, g = 0, b = 0;  // 0 to 255
        float u = 0, v = 0;         // texels
        uint32_t texpage = 0, clut = 0, texWindow = 0, flags = 0;
        uint32_t hd0 = 0, hd1 = 0;
        // With kFlagHold, the triangle's own texel coordinates: bits 0-7
        // the least u, 8-15 the largest, 16-23 and 24-31 the same for v.
        uint32_t hold = 0;
    };
    static_assert(sizeof(GpuVertex) == 56, "the vertex buffer layout");

    static constexpr uint32_t kMaxScale = 9;
    static constexpr int kPipelineCount = 10;
    static constexpr int kMaskPipelineBase = 5;
    static constexpr uint32_t kTileSize = 32;
    static constexpr uint32_t kTileRows = Gpu::kVramHeight / kTileSize;    // 16
    static constexpr uint32_t kTileColumns = Gpu::kVramWidth / kTileSize;  // 32
    // Shader flags (vertex attribute word 3).
    static constexpr uint32_t kFlagTextured = 1;
    static constexpr uint32_t kFlagRaw = 2;
    static constexpr uint32_t kFlagDither = 4;
    static constexpr uint32_t kFlagOpaqueTexels = 8;
    static constexpr uint32_t kFlagSemiTexels = 16;
    static constexpr uint32_t kFlagSetMask = 32;
    static constexpr uint32_t kFlagAverage = 64;
    static constexpr uint32_t kFlagHold = 128;
    static constexpr uint32_t kFlagBlend = 0x4000;
    static constexpr uint32_t kFlagBlit = 0x8000;
    // Present sources.
    static constexpr int kSourceMain = 0;
    static constexpr int kSourceInterp = 1;
    static constexpr int kSourceOlder = 2;
    static constexpr int kSourceNewest = 3;
    // What one picture may record before it is handed to the GPU anyway:
    // a guest that draws or uploads without end between two presents keeps
    // the host memory bounded.
    static constexpr size_t kFlushVertices = size_t{1} << 20;
    static constexpr size_t kFlushStagingEntries = size_t{1} << 23;
    static constexpr size_t kFlushCommands = size_t{1} << 17;

    // The display area handed to present; a width or height of 0 stands
    // for 320 and 240.
    struct Display {
        uint16_t x = 0;
        uint16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
    };

    GpuRenderer() = default;
    ~GpuRenderer() override;
    GpuRenderer(const GpuRenderer&) = delete;
    GpuRenderer& operator=(const GpuRenderer&) = delete;

    // ---- set-up (gpu_renderer.cpp)
    // rendererDevice: the SDL renderer's own GPU device, or null.
    bool init(Gpu& emulated, uint32_t requestedScale, std::string& error, SDL_GPUDevice* rendererDevice);
    // format: the code format the device takes (chooseShaderFormat).
    static SDL_GPUShader* compileShader(SDL_GPUDevice* onDevice, SDL_GPUShaderFormat format, const std::string& source,
                                        ShaderStage stage, uint32_t samplers, std::string& error);
    bool createInterpTargets(std::string& error);
    // Direct presentation: draws the output texture into the window's
    // swapchain at dst (window pixels), the rest black, and presents it.
    // Needs `direct` (the window belongs to the renderer's device). SDL 3.2
    // cannot wrap a GPU texture in a renderer texture, so the picture goes
    // to the swapchain of the device the SDL renderer claimed the window for.
    bool showDirect(SDL_Window* window, const SDL_FRect& dst);
    void shutdown();

    // ---- interpolation brackets (gpu_renderer.cpp)
    void markFrame();
    void beginInterp(Gpu& privateGpu);
    void endInterp();

    // ---- present (gpu_renderer_present.cpp)
    // picture: filled with the output's RGBA pixels when given. source: one
    // of kSource*.
    bool present(const Display& display, bool outputWanted, std::vector<uint32_t>* picture, int source);
    void beginDrawPass(SDL_GPUTexture* target, SDL_GPUTexture* slot0, SDL_GPULoadOp load);

    // ---- listener (gpu_renderer_record.cpp, gpu_renderer_upload.cpp)
    void onPacket(Gpu& from, const uint32_t* words, uint64_t count) override;
    void onVramWrite(Gpu& from, uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void onLine(Gpu& from, int32_t x0, int32_t y0, uint32_t colour0, int32_t x1, int32_t y1, uint32_t colour1,
                bool shaded, bool semiTransparent) override;
    void onWidescreenVertices(const int32_t* xs, int32_t count) override;

    // ---- recording (gpu_renderer_record.cpp)
    struct Bounds {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    void drawPolygon(Gpu& from, const uint32_t* words, uint64_t count);
    void drawRectangle(Gpu& from, const uint32_t* words, uint64_t count);
    void flushPolygon();
    void clipDraw(std::vector<GpuVertex>& batch, bool semiTransparent, bool textured, bool checkMask, Bounds bounds);
    void appendSemiTransparent(std::vector<GpuVertex>& batch, uint32_t extra, uint32_t mode, int base,
                               const Bounds& clipped);
    void appendDraw(std::vector<GpuVertex>& batch, uint32_t extra, int pipeline, const Bounds& clipped);
    void markDirty(const Bounds& rect);
    // Target pixels to normalised device coordinates.
    void toNdc(GpuVertex& vertex, float targetX, float targetY) const;

    // ---- uploads (gpu_renderer_upload.cpp)
    void queueVramUpload(Gpu& from, uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool blit);
    void appendVertices(const GpuVertex* batch, size_t count, int pipeline, const Bounds& bounds);
    void syncTiles(Gpu& from, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void syncTexturePage(Gpu& from, uint32_t page, uint32_t clutWord, uint32_t window, int32_t minU, int32_t maxU,
                         int32_t minV, int32_t maxV);
    void lookupHdTexture(uint32_t page, uint32_t window, int32_t minU, int32_t maxU, int32_t minV, int32_t maxV);
    // Releases HD textures, least recently used first, while their pixels
    // exceed the budget; only between presents (no command refers to them).
    void trimHdTextures();
    // Hands the recorded work to the GPU when a picture has recorded more
    // than the flush limits.
    void boundRecording();

    // ---- state
    Gpu* gpu = nullptr;
    uint32_t scale = 1;
    int32_t drawState[6] = {0, 0, 0, 0, 0, 0};  // area left, top, right, bottom; offset x, y
    SDL_GPUDevice* device = nullptr;
    bool direct = false;
    SDL_GPUTexture* targets[4] = {};
    SDL_GPUTexture* copyTexture = nullptr;
    SDL_GPUTexture* vramTextures[2] = {};
    SDL_GPUTexture* outputTexture = nullptr;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    SDL_GPUSampler* sampler = nullptr;
    SDL_GPUGraphicsPipeline* pipelines[kPipelineCount] = {};
    SDL_GPUGraphicsPipeline* resolvePipeline = nullptr;
    SDL_GPUBuffer* vertexBuffer = nullptr;
    uint32_t vertexCapacity = 0;
    SDL_GPUTransferBuffer* uploadBuffer = nullptr;
    uint32_t uploadCapacity = 0;
    SDL_GPUTransferBuffer* downloadBuffer = nullptr;
    uint32_t downloadCapacity = 0;
    std::vector<GpuVertex> vertices;
    std::vector<uint16_t> staging;
    std::vector<GpuDrawCommand> commands;
    PendingPrimitive pending;
    uint8_t currentTarget = 0;
    uint8_t latestHistory = 0;
    int32_t savedDrawState[6] = {0, 0, 0, 0, 0, 0};
    Gpu* interpGpu = nullptr;
    VramTextureHook* hook = nullptr;
    std::vector<std::shared_ptr<const HdTexture>> hdKeys;  // null: a released slot
    std::vector<SDL_GPUTexture*> hdTextures;
    int32_t commandHdIndex = -1;
    uint8_t dirty[2][kTileRows][kTileColumns] = {};
    uint32_t drawCount = 0;

    // HD textures on the GPU: their pixel bytes, and per entry the present
    // that last used it; bounded by the texture packs' cache budget.
    uint64_t hdBytes = 0;
    uint64_t hdBudgetBytes = HdTexturePack::kDefaultBudgetBytes;
    std::vector<uint64_t> hdLastUse;
    uint64_t presentCount = 0;
    // The limits boundRecording applies (tests lower them).
    size_t flushVertices = kFlushVertices;
    size_t flushStagingEntries = kFlushStagingEntries;
    size_t flushCommands = kFlushCommands;
    // A flush forced by boundRecording failed: the next present reports it.
    bool flushFailed = false;
    // The shader texts compiled by init (tests replace them).
    const GpuShaderSources* shaderSources = nullptr;

private:
    // A 2D texture of one layer and level on the renderer's device, or null.
    SDL_GPUTexture* makeTexture(SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage, uint32_t width,
                                uint32_t height) const;
    bool replay(SDL_GPUCommandBuffer* commandBuffer, uint32_t pixelArea);
    SDL_GPUTexture* sourceTexture(int source) const;
    // Scratch vertex batch of flushPolygon and onLine.
    std::vector<GpuVertex> batch_;
    // Render-pass state of beginDrawPass.
    SDL_GPURenderPass* pass_ = nullptr;
    SDL_GPUCommandBuffer* passCommands_ = nullptr;
    SDL_GPUGraphicsPipeline* boundPipeline_ = nullptr;
    int32_t boundHd_ = -2;
};

}  // namespace zevrik
