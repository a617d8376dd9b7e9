// VRAM and texture uploads: CPU writes into VRAM are staged, uploaded into
// the VRAM texture and blitted, enlarged, into the current target; tiles that
// drawing changed are uploaded again before a primitive samples them; HD
// replacement pictures get textures of their own, bounded like the packs'
// picture cache.

#include <algorithm>
#include <cstring>

#include "player/gpu/gpu_renderer.h"

namespace zevrik {

namespace {

// Each upload's data starts at a staging index that is a multiple of this.
constexpr size_t kBlockAlign = 256;       // staging entries: 512 bytes
// Rows of a VRAM upload take a multiple of 128 pixels. At 2 bytes each, a row is a multiple of 256
// bytes, like the HD rows below.
constexpr uint32_t kVramRowAlign = 128;   // pixels
// HD pixels are RGBA (4 bytes, two staging entries), so 64 pixels also make rows a multiple of 256
// bytes.
constexpr uint32_t kHdRowAlign = 64;      // pixels

// Example: roundUp(130, 128) is 256 and roundUp(0, 256) is 0.
inline size_t roundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

}  // namespace

void GpuRenderer::onVramWrite(Gpu& from, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // The pending polygon is recorded before the upload, so draws made before the write don't see
    // the new VRAM.
    flushPolygon();
    boundRecording();
    // On target 1, a write of the whole VRAM queues no upload and no blit. Instead every tile is
    // flagged, so syncTiles uploads only the tiles a primitive later samples.
    if (currentTarget == 1 && x == 0 && y == 0 && width >= Gpu::kVramWidth && height >= Gpu::kVramHeight) {
        std::memset(dirty[1], 1, sizeof dirty[1]);
        return;
    }
    queueVramUpload(from, x, y, width, height, true);
}

void GpuRenderer::queueVramUpload(Gpu& from, uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool blit) {
    if (width == 0 || height == 0) return;
    // The start wraps into VRAM and the size is capped at VRAM's size, so each split below leaves
    // pieces that fit.
    x %= Gpu::kVramWidth;
    width = std::min(width, Gpu::kVramWidth);
    y %= Gpu::kVramHeight;
    height = std::min(height, Gpu::kVramHeight);
    // A rectangle crossing the right edge becomes two uploads. Example: x = kVramWidth-16 with
    // width 32 gives 16 columns at x and 16 at column 0. With the vertical split this can give
    // four pieces.
    if (x + width > Gpu::kVramWidth) {
        queueVramUpload(from, x, y, Gpu::kVramWidth - x, height, blit);
        queueVramUpload(from, 0, y, x + width - Gpu::kVramWidth, height, blit);
        return;
    }
    if (y + height > Gpu::kVramHeight) {
        queueVramUpload(from, x, y, width, Gpu::kVramHeight - y, blit);
        queueVramUpload(from, x, 0, width, y + height - Gpu::kVramHeight, blit);
        return;
    }

    // Example: width 200 gives pitch 256, so 10 rows take 2560 entries, starting at the next
    // multiple of 256.
    const size_t start = roundUp(staging.size(), kBlockAlign);
    const size_t pitch = roundUp(width, kVramRowAlign);
    staging.resize(start + height * pitch);
    for (uint32_t i = 0; i < height; ++i) {
        const uint16_t* row = from.vram.data() + static_cast<size_t>(y + i) * Gpu::kVramWidth + x;
        std::copy(row, row + width, staging.begin() + static_cast<std::ptrdiff_t>(start + i * pitch));
    }
    // first is the staging index, count is the row pitch in pixels, and x, y, w, h give the VRAM
    // rectangle.
    GpuDrawCommand upload;
    upload.kind = static_cast<uint8_t>(GpuCommandKind::Upload);
    upload.target = currentTarget;
    upload.first = static_cast<uint32_t>(start);
    upload.count = static_cast<uint32_t>(pitch);
    upload.x = static_cast<int32_t>(x);
    upload.y = static_cast<int32_t>(y);
    upload.w = static_cast<int32_t>(width);
    upload.h = static_cast<int32_t>(height);
    commands.push_back(upload);
    // syncTiles passes false: it only refreshes the VRAM texture and draws nothing into the
    // target.
    if (!blit) return;

    // The quad covers the rectangle enlarged by scale. Example: scale 2, x 16, width 32 gives left
    // 32 and right 96, as two triangles.
    const auto s = static_cast<float>(scale);
    const float left = static_cast<float>(x) * s;
    const float top = static_cast<float>(y) * s;
    const float right = static_cast<float>(x + width) * s;
    const float bottom = static_cast<float>(y + height) * s;
    const float corners[6][2] = {{left, top},     {right, top},    {left, bottom},
                                 {right, top},    {right, bottom}, {left, bottom}};
    GpuVertex quad[6];
    for (int i = 0; i < 6; ++i) {
        toNdc(quad[i], corners[i][0], corners[i][1]);
        // The scale is carried above the low 8 bits of flags.
        quad[i].flags = kFlagBlit + scale * 256;
    }
    // Bounds stay in unscaled VRAM pixels, with right and bottom inclusive.
    const Bounds bounds{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width) - 1,
                        static_cast<int32_t>(y + height) - 1};
    appendVertices(quad, 6, 0, bounds);
}

void GpuRenderer::syncTiles(Gpu& from, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    uint8_t (&tiles)[kTileRows][kTileColumns] = dirty[currentTarget];
    const int32_t firstColumn = left / 32;
    const int32_t lastColumn = right / 32;
    // A span of 32 or more tile columns syncs columns 0 to 31 instead.
    const bool all = lastColumn - firstColumn >= 32;
    const int32_t from0 = all ? 0 : firstColumn;
    const int32_t to0 = all ? 31 : lastColumn;
    for (int32_t r = top / 32; r <= bottom / 32; ++r) {
        // Rows wrap, so a range past the bottom of VRAM syncs the top rows.
        const uint32_t row = static_cast<uint32_t>(r) % kTileRows;
        int32_t runStart = -1;
        int32_t runLength = 0;
        // Uploads a run of adjacent flagged tiles in one row as one rectangle, then clears their
        // flags. A tile stays clean until drawing flags it again.
        auto endRun = [&] {
            if (runLength == 0) return;
            const uint32_t column = static_cast<uint32_t>(runStart) % kTileColumns;
            queueVramUpload(from, column * kTileSize, row * kTileSize, static_cast<uint32_t>(runLength) * kTileSize,
                            kTileSize, false);
            for (int32_t i = 0; i < runLength; ++i) tiles[row][column + static_cast<uint32_t>(i)] = 0;
            runLength = 0;
        };
        for (int32_t c = from0; c <= to0; ++c) {
            if (tiles[row][static_cast<uint32_t>(c) % kTileColumns]) {
                if (runLength == 0) runStart = c;
                ++runLength;
            } else {
                endRun();
            }
            // A run is cut at each multiple of kTileColumns, so columns kTileColumns-1 and
            // kTileColumns become two uploads, the second at column 0, and never one that runs
            // past the edge.
            if ((c + 1) % static_cast<int32_t>(kTileColumns) == 0) endRun();
        }
        endRun();
    }
}

void GpuRenderer::syncTexturePage(Gpu& from, uint32_t page, uint32_t clutWord, uint32_t window, int32_t minU,
                                  int32_t maxU, int32_t minV, int32_t maxV) {
    // With a U window mask, or U outside 0 to 255, the sampled texels can't be bounded by minU and
    // maxU, so the whole 256-texel width is synced.
    if ((window & 31) != 0 || minU < 0 || maxU >= 256) {
        minU = 0;
        maxU = 255;
    }
    if (((window >> 5) & 31) != 0 || minV < 0 || maxV >= 256) {
        minV = 0;
        maxV = 255;
    }
    const uint32_t depth = (page >> 7) & 3;
    // The shift is log2 of the texels per halfword. Example: a 4-bit page with U 0 to 255 covers
    // halfword columns 0 to 63 of the page.
    const int shift = depth == 0 ? 2 : (depth == 1 ? 1 : 0);
    const auto pageX = static_cast<int32_t>((page & 15) * 64);
    const auto pageY = static_cast<int32_t>(((page >> 4) & 1) * 256);
    syncTiles(from, pageX + (minU >> shift), pageY + minV, pageX + (maxU >> shift), pageY + maxV);
    // Bit 8 is the high bit of depth, so only depths 0 and 1 read a CLUT.
    if (page & 0x100) return;
    const auto clutX = static_cast<int32_t>((clutWord & 63) * 16);
    const auto clutY = static_cast<int32_t>((clutWord >> 6) & 511);
    // A CLUT is one row: 16 entries for depth 0, 256 for depth 1.
    syncTiles(from, clutX, clutY, clutX + (depth == 1 ? 255 : 15), clutY);
}

void GpuRenderer::lookupHdTexture(uint32_t page, uint32_t window, int32_t minU, int32_t maxU, int32_t minV,
                                  int32_t maxV) {
    if (!hook) return;
    const uint32_t depth = (page >> 7) & 3;
    const uint32_t n = texelsPerHalfword(depth);
    const uint32_t pageX = (page & 15) * 64;
    const uint32_t pageY = ((page >> 4) & 1) * 256;
    const uint32_t maskX = window & 31;
    const uint32_t maskY = (window >> 5) & 31;
    const uint32_t offsetX = (window >> 10) & 31;
    const uint32_t offsetY = (window >> 15) & 31;
    // The centre is probed first, then the four corners; the first hit wins.
    const int32_t probes[5][2] = {
        {(minU + maxU) / 2, (minV + maxV) / 2}, {minU, minV}, {maxU, minV}, {minU, maxV}, {maxU, maxV}};

    std::shared_ptr<const HdTexture> texture;
    VramRect rect;
    for (const auto& probe : probes) {
        // Each probe gets the texture window first: the masked bits (in 8-texel steps) are cleared
        // and the offset bits ORed in. u is then divided by the texels per halfword to find the
        // VRAM column.
        const uint32_t u = ((static_cast<uint32_t>(probe[0]) & ~(maskX * 8)) & 0xFF) | ((offsetX & maskX) * 8);
        const uint32_t v = ((static_cast<uint32_t>(probe[1]) & ~(maskY * 8)) & 0xFF) | ((offsetY & maskY) * 8);
        texture = hook->lookupShared(pageX + u / n, pageY + v, rect);
        if (texture) break;
    }
    if (!texture || texture->width == 0 || texture->height == 0) return;
    // A picture with fewer than width*height*4 bytes is ignored rather than read past its end.
    if (texture->pixels.size() < size_t{texture->width} * texture->height * 4) return;

    int32_t index = -1;
    // Textures are matched by pointer identity, so the same picture shared again reuses its slot.
    for (size_t i = 0; i < hdKeys.size(); ++i) {
        if (hdKeys[i] == texture) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index < 0) {
        if (!device) return;
        SDL_GPUTexture* made = makeTexture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                           texture->width, texture->height);
        if (!made) return;
        // A slot released by trimHdTextures is taken again first.
        const auto freeSlot = std::find(hdKeys.begin(), hdKeys.end(), nullptr);
        if (freeSlot != hdKeys.end()) {
            index = static_cast<int32_t>(freeSlot - hdKeys.begin());
            hdKeys[static_cast<size_t>(index)] = texture;
            hdTextures[static_cast<size_t>(index)] = made;
        } else {
            index = static_cast<int32_t>(hdKeys.size());
            hdKeys.push_back(texture);
            hdTextures.push_back(made);
            hdLastUse.push_back(0);
        }
        // hdBytes counts picture bytes, which trimHdTextures holds to hdBudgetBytes.
        hdBytes += texture->pixels.size();

        const size_t start = roundUp(staging.size(), kBlockAlign);
        const size_t pitch = roundUp(texture->width, kHdRowAlign);
        // Example: width 100 gives pitch 128, so each row takes 256 entries.
        staging.resize(start + texture->height * pitch * 2);
        for (uint32_t row = 0; row < texture->height; ++row) {
            std::memcpy(staging.data() + start + row * pitch * 2, texture->pixels.data() + size_t{row} * texture->width * 4,
                        size_t{texture->width} * 4);
        }
        GpuDrawCommand upload;
        upload.kind = static_cast<uint8_t>(GpuCommandKind::Upload);
        upload.target = 0;
        upload.first = static_cast<uint32_t>(start);
        upload.count = static_cast<uint32_t>(pitch);
        upload.w = static_cast<int32_t>(texture->width);
        upload.h = static_cast<int32_t>(texture->height);
        upload.hdIndex = index;
        commands.push_back(upload);
    }
    // presentCount stamps the last use; trimHdTextures evicts the smallest.
    hdLastUse[static_cast<size_t>(index)] = presentCount;
    pending.hdIndex = index;
    // hd0 sets bit 31 and packs the rectangle's wrapped VRAM position as y*1024+x. Example: x 64,
    // y 256 gives 0x80000000+262208. hd1 holds the height in the high 16 bits and the width in the
    // low 16.
    pending.hd0 = 0x80000000u + (rect.y % Gpu::kVramHeight) * 1024 + (rect.x % Gpu::kVramWidth);
    pending.hd1 = rect.h * 65536 + (rect.w & 0xFFFF);
}

void GpuRenderer::trimHdTextures() {
    // Evicts the least recently used live slot until under budget; ties go to the lowest index.
    while (hdBytes > hdBudgetBytes) {
        size_t oldest = hdKeys.size();
        for (size_t i = 0; i < hdKeys.size(); ++i) {
            if (hdKeys[i] && (oldest == hdKeys.size() || hdLastUse[i] < hdLastUse[oldest])) oldest = i;
        }
        // Only empty slots remain, so nothing more can be freed.
        if (oldest == hdKeys.size()) return;
        hdBytes -= hdKeys[oldest]->pixels.size();
        if (device && hdTextures[oldest]) SDL_ReleaseGPUTexture(device, hdTextures[oldest]);
        // The slot is emptied, not erased, so other indices stay the same and lookupHdTexture can
        // reuse it.
        hdTextures[oldest] = nullptr;
        hdKeys[oldest] = nullptr;
    }
}

void GpuRenderer::boundRecording() {
    if (!device) return;
    // Records are submitted early, once vertices, staging or commands reach their limit, so none
    // grows without bound.
    if (vertices.size() < flushVertices && staging.size() < flushStagingEntries && commands.size() < flushCommands)
        return;
    if (!present(Display{}, false, nullptr, kSourceMain)) {
        // Dropped: the next present reports the failure and the owner falls back.
        flushFailed = true;
        vertices.clear();
        staging.clear();
        commands.clear();
    }
}

}  // namespace zevrik
