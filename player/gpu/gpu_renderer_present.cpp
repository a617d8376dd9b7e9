// Present: uploads the recorded vertices and staged pixels, replays the
// commands in render and copy passes, resolves the display area into the
// output texture and, when asked, reads it back.

#include <algorithm>
#include <cstring>

#include "player/gpu/gpu_renderer.h"

namespace zevrik {

namespace {

// Staged pixels start at the first multiple of 512 bytes at or after the end of the vertex bytes
// in the upload buffer, so the two never overlap. For example, 1000 vertex bytes put the pixel
// area at byte 1024.
constexpr uint32_t kPixelAreaAlign = 512;  // bytes

}  // namespace

// Chooses the render target that the resolve pass samples. kSourceOlder takes targets[3] when
// latestHistory is 2 and targets[2] otherwise. An unknown source, or a slot without a texture,
// falls back to targets[0].
SDL_GPUTexture* GpuRenderer::sourceTexture(int source) const {
    SDL_GPUTexture* chosen = nullptr;
    switch (source) {
    case kSourceInterp:
        chosen = targets[1];
        break;
    case kSourceOlder:
        chosen = latestHistory == 2 ? targets[3] : targets[2];
        break;
    case kSourceNewest:
        chosen = targets[latestHistory];
        break;
    default:
        break;
    }
    return chosen ? chosen : targets[0];
}

// Opens a render pass on passCommands_, so it only works while present has that command buffer
// set. On failure pass_ stays null, and each caller checks it before drawing.
void GpuRenderer::beginDrawPass(SDL_GPUTexture* target, SDL_GPUTexture* slot0, SDL_GPULoadOp load) {
    SDL_GPUColorTargetInfo info{};
    info.texture = target;
    info.load_op = load;
    info.store_op = SDL_GPU_STOREOP_STORE;
    pass_ = SDL_BeginGPURenderPass(passCommands_, &info, 1, nullptr);
    if (!pass_) return;
    if (vertexBuffer) {
        const SDL_GPUBufferBinding binding = {vertexBuffer, 0};
        SDL_BindGPUVertexBuffers(pass_, 0, &binding, 1);
    }
    const SDL_GPUTextureSamplerBinding bindings[3] = {
        {slot0, sampler}, {copyTexture, sampler}, {copyTexture, sampler}};
    // The resolve pass into outputTexture binds only slot 0. Passes into VRAM targets bind all
    // three slots, with copyTexture in slots 1 and 2 until replay rebinds slot 2 for an hd
    // texture.
    SDL_BindGPUFragmentSamplers(pass_, 0, bindings, target == outputTexture ? 1 : 3);
    SDL_SetGPUBlendConstants(pass_, SDL_FColor{0.5f, 0.5f, 0.5f, 0.5f});
    // Clearing the cached pipeline and hd index makes the first draw of each new pass bind both
    // again. The value -2 can never equal a recorded hdIndex, because those are -1 or a vector
    // index.
    boundPipeline_ = nullptr;
    boundHd_ = -2;
}

// Walks the recorded commands in order. Runs of draws to one target share a render pass, and runs
// of the other kinds share a copy pass; a pass is closed before one of the other type opens. The
// method returns false only when a pass cannot begin, and the caller then cancels the whole
// command buffer.
bool GpuRenderer::replay(SDL_GPUCommandBuffer* commandBuffer, uint32_t pixelArea) {
    // Copy commands hold native VRAM coordinates and are multiplied by s here. Draw commands
    // already carry scaled scissor rectangles from appendVertices.
    const auto s = static_cast<Uint32>(scale);
    SDL_GPUCopyPass* copy = nullptr;
    int passTarget = -1;
    drawCount = 0;
    auto endRender = [&] {
        if (pass_) SDL_EndGPURenderPass(pass_);
        pass_ = nullptr;
        passTarget = -1;
    };
    auto endCopy = [&] {
        if (copy) SDL_EndGPUCopyPass(copy);
        copy = nullptr;
    };

    for (const GpuDrawCommand& command : commands) {
        const int target = command.target ? 1 : 0;
        if (command.kind == static_cast<uint8_t>(GpuCommandKind::Draw)) {
            // A draw to the other target ends the current render pass, and any open copy pass must
            // end before a render pass can start.
            if (pass_ && passTarget != target) endRender();
            endCopy();
            // A target lacking its render texture or its VRAM texture skips the draw without
            // failing the present.
            if (!targets[target] || !vramTextures[target]) continue;
            if (!pass_) {
                beginDrawPass(targets[target], vramTextures[target], SDL_GPU_LOADOP_LOAD);
                if (!pass_) return false;
                passTarget = target;
            }
            // Clamping keeps an out-of-range pipeline byte on the last pipeline instead of reading
            // past the array.
            SDL_GPUGraphicsPipeline* pipeline = pipelines[std::min<int>(command.pipeline, kPipelineCount - 1)];
            if (pipeline != boundPipeline_) {
                SDL_BindGPUGraphicsPipeline(pass_, pipeline);
                boundPipeline_ = pipeline;
            }
            // Slot 2 is rebound only when the hd index changes. A negative or out-of-range index,
            // or an empty hdTextures entry, binds copyTexture instead.
            if (command.hdIndex != boundHd_) {
                SDL_GPUTexture* hd = copyTexture;
                if (command.hdIndex >= 0 && static_cast<size_t>(command.hdIndex) < hdTextures.size() &&
                    hdTextures[static_cast<size_t>(command.hdIndex)])
                    hd = hdTextures[static_cast<size_t>(command.hdIndex)];
                const SDL_GPUTextureSamplerBinding binding = {hd, sampler};
                SDL_BindGPUFragmentSamplers(pass_, 2, &binding, 1);
                boundHd_ = command.hdIndex;
            }
            // The scissor holds the clipped bounds that appendVertices already scaled, so pixels
            // outside the drawing area stay untouched.
            const SDL_Rect scissor = {command.x, command.y, command.w, command.h};
            SDL_SetGPUScissor(pass_, &scissor);
            SDL_DrawGPUPrimitives(pass_, command.count, 1, command.first, 0);
            ++drawCount;
            continue;
        }

        // Every non-draw command ends the render pass, then reuses the open copy pass or begins a
        // new one.
        endRender();
        if (!copy) copy = SDL_BeginGPUCopyPass(commandBuffer);
        if (!copy) return false;
        switch (static_cast<GpuCommandKind>(command.kind)) {
        case GpuCommandKind::Upload: {
            SDL_GPUTexture* destination = vramTextures[target];
            if (command.hdIndex >= 0) {
                const auto index = static_cast<size_t>(command.hdIndex);
                destination = index < hdTextures.size() ? hdTextures[index] : nullptr;
            }
            if (!destination) break;
            SDL_GPUTextureTransferInfo source{};
            source.transfer_buffer = uploadBuffer;
            // command.first counts 16-bit staged pixels, hence the factor of 2. For example,
            // pixelArea 1024 and first 300 read from byte 1624. Each staged row is count pixels
            // wide, which can differ from the region width.
            source.offset = pixelArea + command.first * 2;
            source.pixels_per_row = command.count;
            source.rows_per_layer = static_cast<Uint32>(command.h);
            SDL_GPUTextureRegion region{};
            region.texture = destination;
            region.x = static_cast<Uint32>(command.x);
            region.y = static_cast<Uint32>(command.y);
            region.w = static_cast<Uint32>(command.w);
            region.h = static_cast<Uint32>(command.h);
            region.d = 1;
            SDL_UploadToGPUTexture(copy, &source, &region, false);
            break;
        }
        // The copy bounces through copyTexture at the source coordinates, so no single copy reads
        // and writes the same texture. Overlapping source and destination rectangles therefore
        // still copy the pixels as they were before the copy.
        case GpuCommandKind::VramCopy: {
            if (!targets[target]) break;
            const SDL_GPUTextureLocation fromTarget = {targets[target], 0, 0, static_cast<Uint32>(command.srcX) * s,
                                                       static_cast<Uint32>(command.srcY) * s, 0};
            const SDL_GPUTextureLocation bounce = {copyTexture, 0, 0, static_cast<Uint32>(command.srcX) * s,
                                                   static_cast<Uint32>(command.srcY) * s, 0};
            const SDL_GPUTextureLocation toTarget = {targets[target], 0, 0, static_cast<Uint32>(command.x) * s,
                                                     static_cast<Uint32>(command.y) * s, 0};
            const auto w = static_cast<Uint32>(command.w) * s;
            const auto h = static_cast<Uint32>(command.h) * s;
            SDL_CopyGPUTextureToTexture(copy, &fromTarget, &bounce, w, h, 1, false);
            SDL_CopyGPUTextureToTexture(copy, &bounce, &toTarget, w, h, 1, false);
            break;
        }
        // Copies the clipped rectangle to the same place in copyTexture. appendSemiTransparent
        // records this just before an averaging draw, so that draw finds the pixels beneath it in
        // copyTexture, which is bound to sampler slot 1.
        case GpuCommandKind::Snapshot: {
            if (!targets[target]) break;
            const SDL_GPUTextureLocation fromTarget = {targets[target], 0, 0, static_cast<Uint32>(command.x) * s,
                                                       static_cast<Uint32>(command.y) * s, 0};
            const SDL_GPUTextureLocation bounce = {copyTexture, 0, 0, static_cast<Uint32>(command.x) * s,
                                                   static_cast<Uint32>(command.y) * s, 0};
            SDL_CopyGPUTextureToTexture(copy, &fromTarget, &bounce, static_cast<Uint32>(command.w) * s,
                                        static_cast<Uint32>(command.h) * s, 1, false);
            break;
        }
        // Copies a whole scaled VRAM-sized target. The source index travels in the pipeline byte
        // and the destination in the target byte, each masked to 0..3. A missing texture, or a
        // source equal to the destination, is skipped.
        case GpuCommandKind::TargetCopy: {
            SDL_GPUTexture* from = targets[command.pipeline & 3];
            SDL_GPUTexture* to = targets[command.target & 3];
            if (!from || !to || from == to) break;
            const SDL_GPUTextureLocation a = {from, 0, 0, 0, 0, 0};
            const SDL_GPUTextureLocation b = {to, 0, 0, 0, 0, 0};
            SDL_CopyGPUTextureToTexture(copy, &a, &b, Gpu::kVramWidth * s, Gpu::kVramHeight * s, 1, false);
            break;
        }
        default:
            break;
        }
    }
    // Closes whichever pass the last command left open.
    endRender();
    endCopy();
    return true;
}

// Uploads everything recorded this frame, replays it, optionally resolves the display area into
// outputTexture, and optionally reads that texture back into picture. Every failure path after the
// resolve quad is appended goes through fail, which removes that quad again.
bool GpuRenderer::present(const Display& display, bool outputWanted, std::vector<uint32_t>* picture, int source) {
    if (!device) return false;
    // The pending primitive must be emitted first so its vertices and commands join this frame. A
    // set flushFailed is cleared, and this present reports false without submitting.
    flushPolygon();
    if (flushFailed) {
        flushFailed = false;
        return false;
    }

    // A readback needs the resolved output texture even when outputWanted is false.
    const bool wanted = outputWanted || picture != nullptr;
    // A zero display size falls back to 320 by 240. For example, width 320 at scale 2 gives 640.
    const uint32_t width = (display.width ? display.width : 320u) * scale;
    const uint32_t height = (display.height ? display.height : 240u) * scale;
    // The output texture is recreated whenever the size changes. If creation fails, the stored
    // size drops to zero so the next present tries again.
    if (wanted && (!outputTexture || outputWidth != width || outputHeight != height)) {
        if (outputTexture) SDL_ReleaseGPUTexture(device, outputTexture);
        outputTexture = makeTexture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                    SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height);
        outputWidth = outputTexture ? width : 0;
        outputHeight = outputTexture ? height : 0;
        if (!outputTexture) return false;
    }

    // The six resolve vertices go after every recorded vertex. resolveFirst marks their start so
    // fail can trim them off and leave the recorded vertices as they were.
    const size_t resolveFirst = vertices.size();
    if (wanted) {
        // The two triangles cover all of clip space. The vertex fields are reused for the resolve:
        // texpage and clut hold the display origin in scaled pixels, and texWindow and flags hold
        // the scaled VRAM size. For example, display x 1100 with a VRAM width of 1024 at scale 2
        // gives 76 * 2 = 152.
        static constexpr float kQuad[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
        for (const auto& corner : kQuad) {
            GpuVertex vertex;
            vertex.x = corner[0];
            vertex.y = corner[1];
            vertex.texpage = (display.x % Gpu::kVramWidth) * scale;
            vertex.clut = (display.y % Gpu::kVramHeight) * scale;
            vertex.texWindow = Gpu::kVramWidth * scale;
            vertex.flags = Gpu::kVramHeight * scale;
            vertices.push_back(vertex);
        }
    }
    auto fail = [&] {
        vertices.resize(resolveFirst);
        return false;
    };

    const uint64_t vertexBytes = vertices.size() * sizeof(GpuVertex);
    const uint64_t pixelArea = (vertexBytes + kPixelAreaAlign - 1) / kPixelAreaAlign * kPixelAreaAlign;
    // No upload buffer is needed when there are neither vertices nor staged pixels.
    const uint64_t uploadBytes = vertexBytes == 0 && staging.empty() ? 0 : pixelArea + staging.size() * 2;
    // The output is RGBA8, so each pixel takes 4 bytes.
    const uint64_t downloadBytes = picture ? uint64_t{width} * height * 4 : 0;
    // The sizes are passed to SDL as 32-bit values, so frames needing more fail here.
    if (uploadBytes > UINT32_MAX || downloadBytes > UINT32_MAX) return fail();

    // Grows to the larger of the need and double the old capacity, capped at UINT32_MAX. For
    // example, capacity 4096 and need 5000 give 8192, while capacity 0 and need 5000 give 5000.
    auto grow = [](uint32_t capacity, uint64_t needed) {
        return static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, std::max<uint64_t>(needed, uint64_t{capacity} * 2)));
    };
    // The old buffer is released before the new one is made. If creation fails, capacity becomes
    // zero so a later present retries.
    if (uploadBytes > uploadCapacity) {
        if (uploadBuffer) SDL_ReleaseGPUTransferBuffer(device, uploadBuffer);
        const SDL_GPUTransferBufferCreateInfo info = {SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, grow(uploadCapacity, uploadBytes), 0};
        uploadBuffer = SDL_CreateGPUTransferBuffer(device, &info);
        uploadCapacity = uploadBuffer ? info.size : 0;
        if (!uploadBuffer) return fail();
    }
    if (downloadBytes > downloadCapacity) {
        if (downloadBuffer) SDL_ReleaseGPUTransferBuffer(device, downloadBuffer);
        const SDL_GPUTransferBufferCreateInfo info = {SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                                                      grow(downloadCapacity, downloadBytes), 0};
        downloadBuffer = SDL_CreateGPUTransferBuffer(device, &info);
        downloadCapacity = downloadBuffer ? info.size : 0;
        if (!downloadBuffer) return fail();
    }
    if (vertexBytes > vertexCapacity) {
        if (vertexBuffer) SDL_ReleaseGPUBuffer(device, vertexBuffer);
        const SDL_GPUBufferCreateInfo info = {SDL_GPU_BUFFERUSAGE_VERTEX, grow(vertexCapacity, vertexBytes), 0};
        vertexBuffer = SDL_CreateGPUBuffer(device, &info);
        vertexCapacity = vertexBuffer ? info.size : 0;
        if (!vertexBuffer) return fail();
    }

    if (uploadBytes > 0) {
        // Cycling lets SDL hand back different memory if an earlier submission still uses this
        // buffer.
        auto* mapped = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(device, uploadBuffer, true));
        if (!mapped) return fail();
        if (vertexBytes > 0) std::memcpy(mapped, vertices.data(), vertexBytes);
        // The pixels go at pixelArea, the same base that replay adds to each Upload command's
        // offset.
        if (!staging.empty()) std::memcpy(mapped + pixelArea, staging.data(), staging.size() * 2);
        SDL_UnmapGPUTransferBuffer(device, uploadBuffer);
    }

    SDL_GPUCommandBuffer* commandBuffer = SDL_AcquireGPUCommandBuffer(device);
    if (!commandBuffer) return fail();
    passCommands_ = commandBuffer;
    // The vertices are copied into the vertex buffer in their own copy pass before replay, so
    // every draw in this command buffer reads this frame's vertices.
    if (vertexBytes > 0) {
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commandBuffer);
        const SDL_GPUTransferBufferLocation from = {uploadBuffer, 0};
        const SDL_GPUBufferRegion to = {vertexBuffer, 0, static_cast<Uint32>(vertexBytes)};
        SDL_UploadToGPUBuffer(copy, &from, &to, true);
        SDL_EndGPUCopyPass(copy);
    }
    // A failed replay cancels the command buffer, so nothing recorded in it runs.
    if (!replay(commandBuffer, static_cast<uint32_t>(pixelArea))) {
        SDL_CancelGPUCommandBuffer(commandBuffer);
        passCommands_ = nullptr;
        return fail();
    }
    // The frame's draw count comes from replay alone, so the resolve draw is not counted.
    const uint32_t draws = drawCount;

    if (wanted) {
        // DONT_CARE is enough because the full-screen quad writes every output pixel. The chosen
        // source is read through sampler slot 0.
        beginDrawPass(outputTexture, sourceTexture(source), SDL_GPU_LOADOP_DONT_CARE);
        if (pass_) {
            SDL_BindGPUGraphicsPipeline(pass_, resolvePipeline);
            SDL_DrawGPUPrimitives(pass_, 6, 1, static_cast<Uint32>(resolveFirst), 0);
            SDL_EndGPURenderPass(pass_);
            pass_ = nullptr;
        }
    }
    // Once everything is encoded, the recording is cleared, because the upload buffer already
    // holds copies of the vertices and pixels.
    passCommands_ = nullptr;
    vertices.clear();
    staging.clear();
    commands.clear();
    drawCount = draws;
    ++presentCount;

    if (!picture) {
        const bool submitted = SDL_SubmitGPUCommandBuffer(commandBuffer);
        trimHdTextures();  // after the submission that may still use them
        return submitted;
    }

    // For a readback, the output texture is copied into the download buffer in the same command
    // buffer. The fence wait blocks the CPU until the GPU has finished before the buffer is
    // mapped.
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commandBuffer);
    SDL_GPUTextureRegion region{};
    region.texture = outputTexture;
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_GPUTextureTransferInfo into{};
    into.transfer_buffer = downloadBuffer;
    into.pixels_per_row = width;
    into.rows_per_layer = height;
    SDL_DownloadFromGPUTexture(copy, &region, &into);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commandBuffer);
    trimHdTextures();
    if (!fence) return false;
    SDL_WaitForGPUFences(device, true, &fence, 1);
    SDL_ReleaseGPUFence(device, fence);
    const auto* mapped = static_cast<const uint8_t*>(SDL_MapGPUTransferBuffer(device, downloadBuffer, false));
    if (!mapped) return false;
    // One 32-bit word per pixel matches the downloadBytes that were copied.
    picture->resize(size_t{width} * height);
    std::memcpy(picture->data(), mapped, downloadBytes);
    SDL_UnmapGPUTransferBuffer(device, downloadBuffer);
    return true;
}

}  // namespace zevrik
