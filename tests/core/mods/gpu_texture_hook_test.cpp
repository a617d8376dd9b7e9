// The texture hook behind a GPU driven by GP0 words: uploads are recognised,
// textured pixels take HD texels, drawing and fills over a texture give its
// VRAM colours back, and sampled textures are dumped.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/hw/gpu.h"
#include "core/mods/vram_texture_hook.h"
#include "core/util/png.h"
#include "mods_test_support.h"

namespace zevrik {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTexX = 640;  // texture page 10
constexpr uint32_t kTexW = 16;   // halfwords: 64 texels of 4 bits
constexpr uint32_t kTexH = 16;
constexpr uint32_t kClutY = 480;
constexpr uint32_t kClutId = kClutY << 6;

void upload(Gpu& gpu, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& data) {
    gpu.writeGp0(0xA0000000);
    gpu.writeGp0(y << 16 | x);
    gpu.writeGp0(h << 16 | w);
    for (size_t i = 0; i < data.size(); i += 2)
        gpu.writeGp0(static_cast<uint32_t>(i + 1 < data.size() ? data[i + 1] : 0) << 16 | data[i]);
}

// The whole 64 x 16 texel texture as a raw rectangle at (x, y).
void drawTexture(Gpu& gpu, uint32_t x, uint32_t y) {
    for (uint32_t word : {0x65000000u, y << 16 | x, kClutId << 16, kTexH << 16 | kTexW * 4}) gpu.writeGp0(word);
}

uint16_t at(const Gpu& gpu, uint32_t x, uint32_t y) { return gpu.vram[(y & 511) * 1024 + (x & 1023)]; }

struct Scene {
    std::vector<uint16_t> clut;
    std::vector<uint16_t> texture;
    Scene() {
        for (uint16_t i = 0; i < 16; ++i) clut.push_back(static_cast<uint16_t>(0x0400 + i * 0x0421));
        uint32_t state = 99;
        for (uint32_t i = 0; i < kTexW * kTexH; ++i) {
            state = state * 1664525u + 1013904223u;
            texture.push_back(static_cast<uint16_t>(state >> 16));
        }
    }
    // The texel colour the plain GPU shows for texel (u, v) of the texture.
    uint16_t plain(const Gpu& gpu, uint32_t u, uint32_t v) const {
        return clut[(at(gpu, kTexX + u / 4, v) >> ((u & 3) * 4)) & 0xF];
    }
    void setUp(Gpu& gpu) const {
        for (uint32_t word : {0xE100000Au, 0xE3000000u, 0xE407FFFFu, 0xE5000000u}) gpu.writeGp0(word);
        upload(gpu, 0, kClutY, 16, 1, clut);
        upload(gpu, kTexX, 0, kTexW, kTexH, texture);
    }
};

TEST(GpuTextureHookTest, TexturedRectangleTakesHdTexels) {
    test::TempDir dir;
    const Scene scene;
    // The HD picture: one texel per texel, a colour made from its position,
    // with texel (5, 2) transparent.
    std::vector<uint8_t> hd(64 * 16 * 4);
    for (uint32_t v = 0; v < 16; ++v)
        for (uint32_t u = 0; u < 64; ++u) {
            uint8_t* p = &hd[(v * 64 + u) * 4];
            p[0] = static_cast<uint8_t>(u % 32 * 8);
            p[1] = static_cast<uint8_t>(v * 8);
            p[2] = static_cast<uint8_t>(u / 32 * 8 + 8);
            p[3] = u == 5 && v == 2 ? 0 : 255;
        }
    {
        Gpu probe;
        scene.setUp(probe);
        const uint32_t hash = hashVramRect(probe.vram.data(), kTexX, 0, kTexW, kTexH);
        fs::create_directories(dir / "pack");
        ASSERT_TRUE(writePngFile((dir / "pack" / (formatHash(hash) + ".png")).string(), 64, 16, hd.data()));
    }

    VramTextureHook hook;
    hook.dumpFolder = (dir / "dumps").string();
    auto mod = std::make_unique<ModTexturePack>();
    mod->name = "hd";
    mod->pack.indexDirectory((dir / "pack").string());
    hook.packs.push_back(std::move(mod));

    Gpu gpu;
    gpu.setTextureHook(&hook);
    scene.setUp(gpu);
    ASSERT_EQ(hook.uploads.size(), 2u);  // the CLUT and the texture
    drawTexture(gpu, 0, 100);
    for (uint32_t v = 0; v < 16; ++v)
        for (uint32_t u = 0; u < 64; ++u) {
            const uint16_t expected = u == 5 && v == 2 ? 0 : static_cast<uint16_t>(u % 32 | v << 5 | (u / 32 + 1) << 10);
            ASSERT_EQ(at(gpu, u, 100 + v), expected) << u << "," << v;
        }
    EXPECT_EQ(hook.replacedCount, 1u);
    EXPECT_EQ(hook.dumpedCount, 1u);
    EXPECT_TRUE(fs::exists(dir / "dumps" / (formatHash(hook.uploads[1].hash) + "_4bit_64x16.png")));

    // A dot over halfword (645, 3) and a fill over rows 8..15 of the texture:
    // those texels show the plain VRAM colours again, the rest stays HD.
    for (uint32_t word : {0x68FFFFFFu, 3u << 16 | (kTexX + 5)}) gpu.writeGp0(word);
    for (uint32_t word : {0x02000000u, 8u << 16 | kTexX, 8u << 16 | 16u}) gpu.writeGp0(word);
    drawTexture(gpu, 0, 200);
    for (uint32_t v = 0; v < 16; ++v)
        for (uint32_t u = 0; u < 64; ++u) {
            const bool plain = v >= 8 || (v == 3 && u / 4 == 5);
            const uint16_t expected = plain                 ? scene.plain(gpu, u, v)
                                      : u == 5 && v == 2 ? 0
                                                         : static_cast<uint16_t>(u % 32 | v << 5 | (u / 32 + 1) << 10);
            ASSERT_EQ(at(gpu, u, 200 + v), expected) << u << "," << v;
        }

    // A new picture of the same rectangle is a new upload, with no HD picture.
    std::vector<uint16_t> other = scene.texture;
    other[0] ^= 0x1111;
    upload(gpu, kTexX, 0, kTexW, kTexH, other);
    drawTexture(gpu, 0, 300);
    EXPECT_EQ(hook.uploads.size(), 3u);
    for (uint32_t u = 0; u < 64; ++u) ASSERT_EQ(at(gpu, u, 300), scene.plain(gpu, u, 0)) << u;

    gpu.reset();
    EXPECT_EQ(std::count(hook.indexMap.begin(), hook.indexMap.end(), 0u), 1024 * 512);
    EXPECT_EQ(hook.uploads.size(), 3u);
    gpu.setTextureHook(nullptr);
}

TEST(GpuTextureHookTest, WithoutPacksTheGpuDrawsItsOwnTexels) {
    const Scene scene;
    VramTextureHook hook;
    Gpu gpu, reference;
    gpu.setTextureHook(&hook);
    scene.setUp(gpu);
    scene.setUp(reference);
    drawTexture(gpu, 0, 100);
    drawTexture(reference, 0, 100);
    EXPECT_EQ(gpu.vram, reference.vram);
    EXPECT_EQ(hook.uploads.size(), 2u);
    EXPECT_EQ(hook.dumpedCount, 0u);
}

}  // namespace
}  // namespace zevrik
