/*
 * Sets up the SDL_gpu side of the renderer, tears it down and brackets interpolated replays. init
 * compiles three shaders, builds ten blended pipelines and one resolve pipeline, and creates the
 * native VRAM texture, the enlarged copy texture and target 0. It then registers itself as the
 * emulated Gpu's listener, as its last step. createInterpTargets adds targets 1 to 3 and a second
 * VRAM texture. markFrame then alternates frame copies between targets 2 and 3, while beginInterp
 * and endInterp switch recording to target 1 for a private Gpu's replay. shutdown unhooks the
 * listeners before releasing anything, and it destroys the device only when init created it.
 */
#include "player/gpu/gpu_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zevrik {

namespace {

// The format of every target, the copy texture and each pipeline's colour target. A pipeline draws
// only into textures of the format it was built with, so these must stay equal.
constexpr SDL_GPUTextureFormat kColourFormat = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;

// The shader texts, embedded by the build from player/gpu/shaders.
#include "gpu_shader_sources.inc"

// Targets are both rendered into and sampled, so one target can serve as the source of a copy or
// resolve into another.
constexpr SDL_GPUTextureUsageFlags kTargetUsage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;

// One pipeline's colour and alpha blend factors and colour operation. makePipeline always sets the
// alpha operation to add.
struct BlendRow {
    bool on;
    SDL_GPUBlendFactor srcColour, dstColour;
    SDL_GPUBlendOp op;
    SDL_GPUBlendFactor srcAlpha, dstAlpha;
};

// Opaque, then the semi-transparency modes 0 to 3; the second five test the
// mask bit held in the destination's alpha.
constexpr BlendRow kBlends[GpuRenderer::kPipelineCount] = {
    {false, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDOP_ADD, SDL_GPU_BLENDFACTOR_ONE,
     SDL_GPU_BLENDFACTOR_ZERO},
    {true, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_CONSTANT_COLOR, SDL_GPU_BLENDOP_ADD, SDL_GPU_BLENDFACTOR_ONE,
     SDL_GPU_BLENDFACTOR_ZERO},
    {true, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_ADD, SDL_GPU_BLENDFACTOR_ONE,
     SDL_GPU_BLENDFACTOR_ZERO},
    {true, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_REVERSE_SUBTRACT,
     SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO},
    {true, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_ADD, SDL_GPU_BLENDFACTOR_ONE,
     SDL_GPU_BLENDFACTOR_ZERO},
    {true, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDOP_ADD,
     SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_DST_ALPHA},
    {true, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_ADD,
     SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_DST_ALPHA},
    {true, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_ADD,
     SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_DST_ALPHA},
    {true, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_REVERSE_SUBTRACT,
     SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_DST_ALPHA},
    {true, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_ADD,
     SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA, SDL_GPU_BLENDFACTOR_DST_ALPHA},
};

// Builds one triangle-list pipeline from a shader pair and a blend row, returning null on failure.
// init treats any null pipeline as a failed set-up.
SDL_GPUGraphicsPipeline* makePipeline(SDL_GPUDevice* device, SDL_GPUShader* vertexShader,
                                      SDL_GPUShader* fragmentShader, const BlendRow& blend) {
    using V = GpuRenderer::GpuVertex;
    // Slot 0, stepping one whole GpuVertex (56 bytes) per vertex.
    const SDL_GPUVertexBufferDescription buffer = {0, sizeof(V), SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
    // The locations follow GpuVertex's member order. texpage, clut, texWindow and flags are four
    // adjacent uint32 fields, so they are read as one UINT4, and hd0 and hd1 as one UINT2.
    const SDL_GPUVertexAttribute attributes[6] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, static_cast<Uint32>(offsetof(V, x))},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, static_cast<Uint32>(offsetof(V, r))},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, static_cast<Uint32>(offsetof(V, u))},
        {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT4, static_cast<Uint32>(offsetof(V, texpage))},
        {4, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT2, static_cast<Uint32>(offsetof(V, hd0))},
        {5, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT, static_cast<Uint32>(offsetof(V, hold))},
    };
    SDL_GPUColorTargetDescription colour{};
    colour.format = kColourFormat;
    colour.blend_state.enable_blend = blend.on;
    colour.blend_state.src_color_blendfactor = blend.srcColour;
    colour.blend_state.dst_color_blendfactor = blend.dstColour;
    colour.blend_state.color_blend_op = blend.op;
    colour.blend_state.src_alpha_blendfactor = blend.srcAlpha;
    colour.blend_state.dst_alpha_blendfactor = blend.dstAlpha;
    // In the mask rows the alpha result is src × (1 − dst alpha) + dst × dst alpha. A destination
    // alpha of 1 therefore stays 1, and one of 0 takes the source's alpha.
    colour.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_ADD;

    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vertexShader;
    info.fragment_shader = fragmentShader;
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = attributes;
    info.vertex_input_state.num_vertex_attributes = 6;
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    // No culling, so a triangle draws whichever way its vertices wind.
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
    info.target_info.color_target_descriptions = &colour;
    info.target_info.num_color_targets = 1;
    return SDL_CreateGPUGraphicsPipeline(device, &info);
}

}  // namespace

// Built once, on the first call, from the embedded texts. init uses it whenever shaderSources is
// null.
const GpuShaderSources& builtInShaderSources() {
    static const GpuShaderSources sources{kCommonVertexHlsl, kMainFragmentHlsl, kResolveFragmentHlsl};
    return sources;
}

// shutdown unhooks this renderer from any Gpu still pointing at it before the device resources go.
GpuRenderer::~GpuRenderer() { shutdown(); }

// Single layer, single mip level and single sample. SDL returns null on failure, and callers check
// for it.
SDL_GPUTexture* GpuRenderer::makeTexture(SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage, uint32_t width,
                                         uint32_t height) const {
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = width;
    info.height = height;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    return SDL_CreateGPUTexture(device, &info);
}

// Static, so it needs no renderer state. When compileHlsl fails, error keeps whatever it wrote.
// When SDL rejects the code, error takes SDL's message. init passes 0 samplers for the vertex
// stage, 3 for the main fragment shader and 1 for the resolve shader.
SDL_GPUShader* GpuRenderer::compileShader(SDL_GPUDevice* onDevice, SDL_GPUShaderFormat format,
                                          const std::string& source, ShaderStage stage, uint32_t samplers,
                                          std::string& error) {
    const std::optional<std::vector<uint8_t>> code = compileHlsl(source, stage, format, error);
    if (!code) return nullptr;
    SDL_GPUShaderCreateInfo info{};
    info.code_size = code->size();
    info.code = code->data();
    info.entrypoint = "main";
    info.format = format;
    info.stage = stage == ShaderStage::Vertex ? SDL_GPU_SHADERSTAGE_VERTEX : SDL_GPU_SHADERSTAGE_FRAGMENT;
    info.num_samplers = samplers;
    SDL_GPUShader* shader = SDL_CreateGPUShader(onDevice, &info);
    if (!shader) error = SDL_GetError();
    return shader;
}

// shutdown comes first, so a repeated init starts from nothing. The scale is clamped to
// 1..kMaxScale: 0 becomes 1 and 12 becomes 9.
bool GpuRenderer::init(Gpu& emulated, uint32_t requestedScale, std::string& error, SDL_GPUDevice* rendererDevice) {
    shutdown();
    scale = std::clamp<uint32_t>(requestedScale, 1, kMaxScale);

    // The device takes whichever code format this build can make; its back
    // end decides which one the shaders are made in (on Windows SPIR-V for
    // Vulkan, DXBC for Direct3D 12).
    if (rendererDevice && chooseShaderFormat(SDL_GetGPUShaderFormats(rendererDevice))) {
        // The SDL renderer's device is borrowed only when a shader format can be chosen for it.
        // direct marks it as borrowed, so shutdown will not destroy it.
        device = rendererDevice;
        direct = true;
    } else {
        direct = false;
        // The renderer's own device, with debug mode off. It is presented by read-back.
        device = SDL_CreateGPUDevice(hostShaderFormats(), false, nullptr);
    }
    if (!device) {
        error = std::string("SDL_CreateGPUDevice: ") + SDL_GetError();
        return false;
    }
    const SDL_GPUShaderFormat format = chooseShaderFormat(SDL_GetGPUShaderFormats(device));

    const GpuShaderSources& sources = shaderSources ? *shaderSources : builtInShaderSources();
    // Each compile runs only if the one before it succeeded, so error holds the first failure.
    SDL_GPUShader* vertexShader = compileShader(device, format, sources.vertex, ShaderStage::Vertex, 0, error);
    SDL_GPUShader* mainShader =
        vertexShader ? compileShader(device, format, sources.mainFragment, ShaderStage::Fragment, 3, error) : nullptr;
    SDL_GPUShader* resolveShader =
        mainShader ? compileShader(device, format, sources.resolveFragment, ShaderStage::Fragment, 1, error) : nullptr;
    // Releases whichever shaders were made, then shutdown drops the device (destroying it when
    // owned).
    if (!resolveShader) {
        if (mainShader) SDL_ReleaseGPUShader(device, mainShader);
        if (vertexShader) SDL_ReleaseGPUShader(device, vertexShader);
        shutdown();
        return false;
    }
    // All ten drawing pipelines share the vertex and main shaders and differ only in blend row.
    // The resolve pipeline uses row 0, which has blending off. The shaders are released once every
    // pipeline has been built from them.
    for (int i = 0; i < kPipelineCount; ++i) pipelines[i] = makePipeline(device, vertexShader, mainShader, kBlends[i]);
    resolvePipeline = makePipeline(device, vertexShader, resolveShader, kBlends[0]);
    SDL_ReleaseGPUShader(device, vertexShader);
    SDL_ReleaseGPUShader(device, mainShader);
    SDL_ReleaseGPUShader(device, resolveShader);

    // Native size (1024×512 going by the header's tile counts), holding each 16-bit VRAM word in
    // one R16 channel. copyTexture and target 0 are scaled up: at scale 3 they are 3072×1536.
    vramTextures[0] = makeTexture(SDL_GPU_TEXTUREFORMAT_R16_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER, Gpu::kVramWidth,
                                  Gpu::kVramHeight);
    copyTexture = makeTexture(kColourFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER, Gpu::kVramWidth * scale,
                              Gpu::kVramHeight * scale);
    targets[0] = makeTexture(kColourFormat, kTargetUsage, Gpu::kVramWidth * scale, Gpu::kVramHeight * scale);
    // Nearest filtering and edge clamping make every sample read exactly one stored texel, never a
    // blend of neighbours.
    SDL_GPUSamplerCreateInfo samplerInfo{};
    samplerInfo.min_filter = SDL_GPU_FILTER_NEAREST;
    samplerInfo.mag_filter = SDL_GPU_FILTER_NEAREST;
    samplerInfo.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    samplerInfo.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    samplerInfo.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    samplerInfo.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    sampler = SDL_CreateGPUSampler(device, &samplerInfo);

    // Any missing resource fails the whole set-up, and shutdown then releases whatever was made.
    bool complete = vramTextures[0] && copyTexture && targets[0] && sampler && resolvePipeline;
    for (SDL_GPUGraphicsPipeline* pipeline : pipelines) complete = complete && pipeline;
    if (!complete) {
        error = std::string("SDL_gpu resources: ") + SDL_GetError();
        shutdown();
        return false;
    }

    std::printf("[gpu] renderer: SDL_gpu %s, %ux (%ux%u target), %s present\n", SDL_GetGPUDeviceDriver(device), scale,
                scale * Gpu::kVramWidth, scale * Gpu::kVramHeight, direct ? "direct" : "readback");
    std::fflush(stdout);

    // The listener is attached last, so no packet reaches the renderer before its resources exist.
    // The full VRAM upload queued first gives the texture its starting contents.
    gpu = &emulated;
    std::memset(dirty, 0, sizeof dirty);
    currentTarget = 0;
    pending = PendingPrimitive{};
    queueVramUpload(emulated, 0, 0, Gpu::kVramWidth, Gpu::kVramHeight, true);
    emulated.listener = this;
    return true;
}

// Needs init. It creates only missing textures, so repeated calls keep existing ones. It returns
// true only when targets 1 to 3 and the second VRAM texture all exist, each the same size as its
// counterpart from init.
bool GpuRenderer::createInterpTargets(std::string& error) {
    if (!device) return false;
    for (int i = 1; i < 4; ++i) {
        if (!targets[i])
            targets[i] = makeTexture(kColourFormat, kTargetUsage, Gpu::kVramWidth * scale, Gpu::kVramHeight * scale);
    }
    if (!vramTextures[1]) {
        vramTextures[1] = makeTexture(SDL_GPU_TEXTUREFORMAT_R16_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER, Gpu::kVramWidth,
                                      Gpu::kVramHeight);
    }
    if (targets[1] && targets[2] && targets[3] && vramTextures[1]) return true;
    error = std::string("SDL_gpu interpolation targets: ") + SDL_GetError();
    return false;
}

bool GpuRenderer::showDirect(SDL_Window* window, const SDL_FRect& dst) {
    // Returns false without touching the window unless the device is borrowed and an output
    // texture exists.
    if (!device || !direct || !outputTexture || !window) return false;
    SDL_GPUCommandBuffer* commandBuffer = SDL_AcquireGPUCommandBuffer(device);
    if (!commandBuffer) return false;
    SDL_GPUTexture* swapchain = nullptr;
    Uint32 width = 0;
    Uint32 height = 0;
    // On failure the command buffer is cancelled rather than submitted.
    if (!SDL_WaitAndAcquireGPUSwapchainTexture(commandBuffer, window, &swapchain, &width, &height)) {
        SDL_CancelGPUCommandBuffer(commandBuffer);
        return false;
    }
    // A null swapchain texture is not an error: the empty command buffer is still submitted.
    if (swapchain) {
        SDL_GPUColorTargetInfo clear{};
        clear.texture = swapchain;
        clear.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
        clear.load_op = SDL_GPU_LOADOP_CLEAR;
        clear.store_op = SDL_GPU_STOREOP_STORE;
        // An empty render pass, used only to clear the whole swapchain to black.
        SDL_EndGPURenderPass(SDL_BeginGPURenderPass(commandBuffer, &clear, 1, nullptr));

        // The destination rectangle is cut to the swapchain. For example, dst.x = −10 with w = 660
        // on a 640-wide swapchain gives left 0 and right min(640, 650) = 640.
        const auto left = static_cast<int64_t>(std::max(0.0f, dst.x));
        const auto top = static_cast<int64_t>(std::max(0.0f, dst.y));
        const int64_t right = std::min<int64_t>(width, static_cast<int64_t>(dst.x + dst.w));
        const int64_t bottom = std::min<int64_t>(height, static_cast<int64_t>(dst.y + dst.h));
        // Nothing is drawn when the cut rectangle is empty.
        if (right > left && bottom > top) {
            SDL_GPUBlitInfo blit{};
            blit.source.texture = outputTexture;
            blit.source.w = outputWidth;
            blit.source.h = outputHeight;
            blit.destination.texture = swapchain;
            blit.destination.x = static_cast<Uint32>(left);
            blit.destination.y = static_cast<Uint32>(top);
            blit.destination.w = static_cast<Uint32>(right - left);
            blit.destination.h = static_cast<Uint32>(bottom - top);
            // Load keeps the black clear around the picture; linear filtering smooths the scaling.
            blit.load_op = SDL_GPU_LOADOP_LOAD;
            blit.filter = SDL_GPU_FILTER_LINEAR;
            SDL_BlitGPUTexture(commandBuffer, &blit);
        }
    }
    return SDL_SubmitGPUCommandBuffer(commandBuffer);
}

void GpuRenderer::shutdown() {
    // A listener is cleared only if it still points here, so one set by someone else stays in
    // place.
    if (gpu) {
        if (gpu->listener == this) gpu->listener = nullptr;
        gpu = nullptr;
    }
    if (interpGpu) {
        if (interpGpu->listener == this) interpGpu->listener = nullptr;
        interpGpu = nullptr;
    }
    currentTarget = 0;
    latestHistory = 0;
    pending = PendingPrimitive{};
    // Every handle is nulled after release, so a second call finds nothing left to release.
    if (device) {
        for (SDL_GPUGraphicsPipeline*& pipeline : pipelines) {
            if (pipeline) SDL_ReleaseGPUGraphicsPipeline(device, pipeline);
            pipeline = nullptr;
        }
        if (resolvePipeline) SDL_ReleaseGPUGraphicsPipeline(device, resolvePipeline);
        resolvePipeline = nullptr;
        auto release = [this](SDL_GPUTexture*& texture) {
            if (texture) SDL_ReleaseGPUTexture(device, texture);
            texture = nullptr;
        };
        for (SDL_GPUTexture*& target : targets) release(target);
        release(copyTexture);
        release(vramTextures[0]);
        release(vramTextures[1]);
        release(outputTexture);
        outputWidth = outputHeight = 0;
        for (SDL_GPUTexture*& texture : hdTextures) release(texture);
        if (sampler) SDL_ReleaseGPUSampler(device, sampler);
        sampler = nullptr;
        if (vertexBuffer) SDL_ReleaseGPUBuffer(device, vertexBuffer);
        vertexBuffer = nullptr;
        vertexCapacity = 0;
        if (uploadBuffer) SDL_ReleaseGPUTransferBuffer(device, uploadBuffer);
        uploadBuffer = nullptr;
        uploadCapacity = 0;
        if (downloadBuffer) SDL_ReleaseGPUTransferBuffer(device, downloadBuffer);
        downloadBuffer = nullptr;
        downloadCapacity = 0;
        // Only a device this renderer created is destroyed. A borrowed one belongs to the SDL
        // renderer.
        if (!direct) SDL_DestroyGPUDevice(device);
        device = nullptr;
        direct = false;
    }
    hdKeys.clear();
    hdTextures.clear();
    hdLastUse.clear();
    hdBytes = 0;
    vertices.clear();
    staging.clear();
    commands.clear();
    flushFailed = false;
}

// Needs the interpolation targets. The pending primitive is flushed first, so it lands in target 0
// before the copy. latestHistory runs 0 → 2 → 3 → 2…, and each call queues a copy of target 0 into
// the next history target.
void GpuRenderer::markFrame() {
    if (!targets[2]) return;
    flushPolygon();
    latestHistory = latestHistory == 2 ? 3 : 2;
    GpuDrawCommand command;
    command.kind = static_cast<uint8_t>(GpuCommandKind::TargetCopy);
    command.pipeline = 0;
    command.target = latestHistory;
    commands.push_back(command);
}

// Ignored without the interpolation targets or while already interpolating. Target 1 starts as a
// copy of the latest history target, or of target 0 if markFrame never ran, and the replay draws
// over it. The draw state is saved because the private Gpu's packets overwrite it.
void GpuRenderer::beginInterp(Gpu& privateGpu) {
    if (!targets[1] || currentTarget != 0) return;
    flushPolygon();
    std::copy(std::begin(drawState), std::end(drawState), savedDrawState);
    GpuDrawCommand command;
    command.kind = static_cast<uint8_t>(GpuCommandKind::TargetCopy);
    command.pipeline = latestHistory;
    command.target = 1;
    commands.push_back(command);
    currentTarget = 1;
    // Flags every tile of dirty[1] for the replay that follows.
    std::memset(dirty[1], 1, sizeof dirty[1]);
    interpGpu = &privateGpu;
    privateGpu.listener = this;
}

// Only acts while recording into target 1. The pending primitive is flushed so its vertices still
// go to target 1. Then the private Gpu is unhooked, the saved draw state comes back and recording
// returns to target 0.
void GpuRenderer::endInterp() {
    if (currentTarget != 1) return;
    flushPolygon();
    if (interpGpu && interpGpu->listener == this) interpGpu->listener = nullptr;
    interpGpu = nullptr;
    std::copy(std::begin(savedDrawState), std::end(savedDrawState), drawState);
    currentTarget = 0;
}

}  // namespace zevrik
