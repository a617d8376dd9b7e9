#pragma once
// The texture hook: recognises the textures the game uploads into VRAM by a
// hash of their rectangle and pixels, remembers which VRAM halfwords came
// from which upload, dumps sampled textures to PNG files and answers the
// GPU's texel fetches with points of HD replacement pictures.
//
// vram_texture_hook.cpp  uploads, texel replacement, pack search
// texture_dump.cpp       dumps of sampled uploads
// texture_mods.cpp       texture packs of the mods folder
//
// The GPU sees it as its GpuTextureHook and passes its VRAM as a pointer to
// 1024 x 512 halfwords; upload rectangles are at most 1024 x 512 and every
// access wraps.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hw/gpu_texture_hook.h"
#include "core/mods/hd_texture_pack.h"

namespace zevrik {

// One distinct CPU-to-VRAM upload.
struct TextureUpload {
    uint32_t x = 0;  // VRAM halfword units, as the upload gave them
    uint32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t hash = 0;
    uint8_t dumped = 0;
    uint8_t resolved = 0;
    std::shared_ptr<HdTexture> texture;  // null: no replacement
};

// The texture pack of one mod.
struct ModTexturePack {
    std::string name;  // the mod folder's name
    int32_t priority = 0;
    HdTexturePack pack;
};

// A VRAM rectangle in halfword units.
struct VramRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;
};

// FNV-1a 32 over x, y, width and height (16-bit little-endian each), then the
// rectangle's halfwords row by row, wrapping at 1024 columns and 512 rows.
uint32_t hashVramRect(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Its answer to a texel of an upload (GpuTextureHook::Texel) is the matching
// point of the upload's HD picture, 0 for a transparent point, or the colour
// the GPU fetched when the upload has no picture.
class VramTextureHook final : public GpuTextureHook {
public:
    static constexpr uint16_t kTransparent = 0x0000;
    static constexpr uint16_t kVisibleBlack = 0x0421;  // black that the GPU still draws

    VramTextureHook();

    // Forgets which halfwords belong to which upload; uploads, their
    // textures and the counters stay.
    void reset() override;
    // A CPU-to-VRAM upload has received its last word.
    void onUpload(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;

    // For the renderer: the HD picture of the upload that (x, y) belongs to,
    // with the upload's rectangle; null when there is none. The picture
    // stays valid while the hook lives.
    const HdTexture* lookup(uint32_t x, uint32_t y, VramRect& rect) { return lookupShared(x, y, rect).get(); }
    // The same with a share of the picture, for holders that outlive uploads.
    std::shared_ptr<const HdTexture> lookupShared(uint32_t x, uint32_t y, VramRect& rect);

    // Searches the packs, highest priority first, for the upload's picture.
    void resolve(TextureUpload& upload);
    // Writes the upload as a PNG file into `dumpFolder`, its colours read
    // with the given depth and CLUT.
    void dumpTexture(const uint16_t* vram, const TextureUpload& upload, uint32_t depth, uint32_t clutX,
                     uint32_t clutY);
    // Replaces `packs` with the texture packs of the mods in `modsFolder`;
    // returns the number of indexed textures.
    uint64_t loadMods(const std::string& modsFolder);

    std::string dumpFolder;  // dumping is on when not empty
    std::string discSerial;  // filters texture mods by their "serial" when set
    std::vector<std::unique_ptr<ModTexturePack>> packs;  // highest priority first
    std::vector<TextureUpload> uploads;                  // every distinct upload, never shrinks
    uint64_t dumpedCount = 0;
    uint64_t replacedCount = 0;

private:
    void invalidateRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override {
        markRect(x, y, width, height, 0);
    }
    uint16_t replaceTexel(const uint16_t* vram, uint32_t index, uint32_t column, uint32_t row, uint32_t depth,
                          uint32_t place, uint32_t clutX, uint32_t clutY, uint16_t colour, uint32_t subX,
                          uint32_t subY, uint32_t scale) override;
    void markRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t value);

    // Position in `uploads` of the entry with each hash, so an upload finds
    // its earlier twin without a search through every upload ever seen.
    std::unordered_map<uint32_t, uint32_t> uploadByHash;
};

// Texels per VRAM halfword at a texture depth: 4, 2 or 1.
inline uint32_t texelsPerHalfword(uint32_t depth) { return depth == 0 ? 4 : depth == 1 ? 2 : 1; }

}  // namespace zevrik
