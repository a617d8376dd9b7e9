// Dumps of sampled uploads: the upload's halfwords read as texels of the
// depth and CLUT of its first fetch, written once as an RGBA PNG named by
// the upload's hash. These files are what HD packs are made from.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/mods/mods_folder.h"
#include "core/mods/vram_texture_hook.h"
#include "core/util/png.h"

namespace zevrik {

namespace {

// A 5-bit component widened to 8 bits by repeating its top three bits.
uint8_t widen5(uint32_t value) { return static_cast<uint8_t>(value << 3 | value >> 2); }

uint32_t dumpBitCount(uint32_t depth) { return depth == 0 ? 4 : depth == 1 ? 8 : 15; }

}  // namespace

void VramTextureHook::dumpTexture(const uint16_t* vram, const TextureUpload& upload, uint32_t depth,
                                  uint32_t clutX, uint32_t clutY) {
    const uint32_t p = texelsPerHalfword(depth);
    const uint32_t width = p * upload.w;
    const uint32_t height = upload.h;
    if (width == 0 || height == 0) return;
    const uint16_t* clut = vram + (clutY & (kVramHeight - 1)) * kVramWidth;

    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    uint8_t* out = rgba.data();
    for (uint32_t i = 0; i < height; ++i) {
        const uint16_t* line = vram + ((upload.y + i) & (kVramHeight - 1)) * kVramWidth;
        for (uint32_t k = 0; k < width; ++k, out += 4) {
            const uint16_t half = line[(upload.x + k / p) & (kVramWidth - 1)];
            uint16_t c = half;
            if (depth == 0) c = clut[(clutX + ((half >> ((k & 3) * 4)) & 0xF)) & (kVramWidth - 1)];
            else if (depth == 1) c = clut[(clutX + ((half >> ((k & 1) * 8)) & 0xFF)) & (kVramWidth - 1)];
            out[0] = widen5(c & 0x1F);
            out[1] = widen5((c >> 5) & 0x1F);
            out[2] = widen5((c >> 10) & 0x1F);
            out[3] = c == 0 ? 0 : 255;
        }
    }

    char name[64];
    std::snprintf(name, sizeof name, "%08X_%ubit_%ux%u.png", upload.hash, dumpBitCount(depth), width, height);
    const std::filesystem::path folder(dumpFolder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string path;
    if (!narrowPathText(folder / name, path)) return;
    if (writePngFile(path, width, height, rgba.data())) ++dumpedCount;
}

}  // namespace zevrik
