/*
 * Tracks texture uploads into VRAM and swaps their texels for HD pack pictures. onUpload hashes
 * each uploaded rectangle and records one TextureUpload per hash. It also stamps the upload's
 * index plus one into indexMap over the rectangle. replaceTexel receives an upload index directly,
 * while lookupShared reads it from indexMap at a coordinate. Both resolve the upload against the
 * packs on first use, then read the chosen picture.
 */
#include "core/mods/vram_texture_hook.h"

#include <algorithm>

#include "core/util/hash.h"
#include "core/util/logger.h"

namespace zevrik {

namespace {

constexpr const char* kChannel = "TextureHook";
constexpr uint8_t kOpaqueAlpha = 128;  // HD points with less alpha are not drawn
// Bit 15 of a VRAM halfword; replaceTexel carries it over from the original colour.
constexpr uint16_t kMaskBit = 0x8000;

}  // namespace

// Hashes an 8-byte little-endian header of the rectangle, then each halfword low byte first, so
// the same pixels at another place or size hash differently. Only the low 16 bits of each header
// field enter the hash.
uint32_t hashVramRect(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint8_t header[8] = {
        static_cast<uint8_t>(x),     static_cast<uint8_t>(x >> 8),     static_cast<uint8_t>(y),
        static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
    uint32_t hash = fnv1a32(header, sizeof header);
    for (uint32_t i = 0; i < height; ++i) {
        // Masking wraps rows and columns across the VRAM edges, matching how uploads are marked.
        const uint16_t* line = vram + ((y + i) & (VramTextureHook::kVramHeight - 1)) * VramTextureHook::kVramWidth;
        for (uint32_t j = 0; j < width; ++j) {
            const uint16_t pixel = line[(x + j) & (VramTextureHook::kVramWidth - 1)];
            hash = (hash ^ (pixel & 0xFFu)) * kFnv32Prime;
            hash = (hash ^ (pixel >> 8)) * kFnv32Prime;
        }
    }
    return hash;
}

VramTextureHook::VramTextureHook() = default;

// Only the map is cleared. uploads and uploadByHash keep their entries, so a later onUpload of the
// same hash reuses the old record with its resolved texture and dumped flag.
void VramTextureHook::reset() { std::fill(indexMap.begin(), indexMap.end(), 0); }

void VramTextureHook::markRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t value) {
    // Rows and columns past one full turn of VRAM land on ones already set.
    const uint32_t rows = std::min(height, kVramHeight);
    const uint32_t columns = std::min(width, kVramWidth);
    const uint32_t x0 = x & (kVramWidth - 1);
    // Each row is written in at most two spans: from x0 to the right edge, then the rest from
    // column 0. Example: with x0 = kVramWidth - 2 and width 5, two columns go at the end and three
    // at the start.
    const uint32_t firstSpan = std::min(columns, kVramWidth - x0);
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t* line = indexMap.data() + ((y + i) & (kVramHeight - 1)) * kVramWidth;
        std::fill_n(line + x0, firstSpan, value);
        std::fill_n(line, columns - firstSpan, value);
    }
}

void VramTextureHook::onUpload(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // Empty rectangles never get a hash, a record or map stamps.
    if (width == 0 || height == 0) return;
    const uint32_t hash = hashVramRect(vram, x, y, width, height);
    // The rectangle is part of the hash, so an equal hash is the same upload
    // again and keeps its dump and replacement state.
    const auto [found, added] = uploadByHash.try_emplace(hash, static_cast<uint32_t>(uploads.size()));
    if (added) {
        TextureUpload upload;
        upload.x = x;
        upload.y = y;
        upload.w = width;
        upload.h = height;
        upload.hash = hash;
        uploads.push_back(std::move(upload));
    }
    // The index plus one is stored so that 0 in indexMap means no upload. A later upload that
    // overlaps this area overwrites these stamps.
    markRect(x, y, width, height, found->second + 1);
}

void VramTextureHook::resolve(TextureUpload& upload) {
    // The flag is set before the lookup, so an upload whose picture fails to load is not looked up
    // again.
    upload.resolved = 1;
    const ModTexturePack* winner = nullptr;
    // Packs are sorted highest priority first, so the first pack whose picture loads wins; later
    // packs holding the hash are only logged.
    for (const auto& mod : packs) {
        if (!mod->pack.holds(upload.hash)) continue;
        if (winner) {
            logWarn(kChannel, "Texture " + formatHash(upload.hash) + " in mod " + mod->name +
                                  " ignored (lower priority than " + winner->name + ")");
            continue;
        }
        // A pack that holds the hash but fails to load it does not become the winner, and the next
        // pack is tried.
        upload.texture = mod->pack.getTexture(upload.hash);
        if (upload.texture) {
            winner = mod.get();
            ++replacedCount;
        }
    }
}

uint16_t VramTextureHook::replaceTexel(const uint16_t* vram, uint32_t index, uint32_t column, uint32_t row,
                                       uint32_t depth, uint32_t place, uint32_t clutX, uint32_t clutY,
                                       uint16_t colour, uint32_t subX, uint32_t subY, uint32_t scale) {
    TextureUpload& upload = uploads[index];
    // The dump happens on the first sampled fetch, with that fetch's depth and CLUT, and only once
    // per upload.
    if (!upload.dumped && !dumpFolder.empty()) {
        upload.dumped = 1;
        dumpTexture(vram, upload, depth, clutX, clutY);
    }
    if (!upload.resolved) resolve(upload);
    const HdTexture* texture = upload.texture.get();
    if (!texture) return colour;

    // p texels share one halfword at this depth; a scale of 0 is treated as 1.
    const uint64_t p = texelsPerHalfword(depth);
    const uint64_t s = std::max<uint32_t>(scale, 1);
    // tx and ty are the texel's offset inside the upload in texel units, with `place` picking the
    // texel within its halfword. Offsets are wrapped around the VRAM edge like the upload itself.
    const uint64_t tx = place + p * ((column - upload.x) & (kVramWidth - 1));
    const uint64_t ty = (row - upload.y) & (kVramHeight - 1);
    if (tx >= p * upload.w || ty >= upload.h) return colour;

    // The centre of the sub-texel cell, in HD pixels.
    const uint64_t width = texture->width;
    const uint64_t height = texture->height;
    // Maps the centre of sub-cell subX of texel tx onto the HD width. Example: p=1, w=16, s=2, HD
    // width 64, tx=3, subX=1 gives 64*(12+2+1)/64 = 15. The min clamps sub-cells past the scale.
    const uint64_t hx = std::min(width * (2 * s * tx + 2 * subX + 1) / (2 * s * p * upload.w), width - 1);
    const uint64_t hy = std::min(height * (2 * s * ty + 2 * subY + 1) / (2 * s * upload.h), height - 1);
    const uint8_t* rgba = texture->pixels.data() + (hy * width + hx) * 4;
    if (rgba[3] < kOpaqueAlpha) return kTransparent;
    // Each component keeps its top 5 bits, and the mask bit comes from the original colour.
    const uint16_t result = static_cast<uint16_t>((rgba[0] >> 3) | (rgba[1] >> 3) << 5 | (rgba[2] >> 3) << 10 |
                                                  (colour & kMaskBit));
    // A zero word is swapped for kVisibleBlack, so an opaque black HD point is kept apart from the
    // value 0.
    return result == 0 ? kVisibleBlack : result;
}

std::shared_ptr<const HdTexture> VramTextureHook::lookupShared(uint32_t x, uint32_t y, VramRect& rect) {
    // A 0 entry means no recorded upload covers that point.
    const uint32_t k = indexMap[(y & (kVramHeight - 1)) * kVramWidth + (x & (kVramWidth - 1))];
    if (k == 0) return nullptr;
    TextureUpload& upload = uploads[k - 1];
    if (!upload.resolved) resolve(upload);
    if (!upload.texture) return nullptr;
    // rect is written only when a texture is returned; on a null result it keeps its prior value.
    rect = {upload.x, upload.y, upload.w, upload.h};
    return upload.texture;
}

}  // namespace zevrik
