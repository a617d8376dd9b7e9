// The texture hook in the running machine: a guest program uploads a texture
// by DMA and draws it as a textured quad; without an HD pack the picture is
// the texture, with one (named by the upload's hash, worked out by python)
// the scaled picture shows the HD texels.
#include <gtest/gtest.h>

#include <array>
#include <iomanip>
#include <sstream>

#include "core/mods/mods_test_support.h"
#include "core/mods/vram_texture_hook.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

constexpr uint32_t kTexX = 640, kTexY = 0, kTexSize = 16;
constexpr uint32_t kQuadX = 32, kQuadY = 32;
constexpr uint32_t kScale = 2;
constexpr uint32_t kHdSize = kTexSize * kScale;

uint16_t texel(uint32_t u, uint32_t v) { return static_cast<uint16_t>(u | v << 5 | ((u + v) & 31) << 10 | 0x8000); }

// The HD picture's pixel (i, j), RGBA; every alpha opaque.
std::array<uint8_t, 4> hdPixel(uint32_t i, uint32_t j) {
    return {static_cast<uint8_t>(i * 8), static_cast<uint8_t>(j * 8), static_cast<uint8_t>(248 - i * 4), 255};
}
uint16_t hdColour(uint32_t i, uint32_t j) {
    const auto p = hdPixel(i, j);
    return static_cast<uint16_t>(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10 | 0x8000);
}

// FNV-1a 32 of the upload rectangle and its halfwords, and the HD picture
// named by it, written with python's zlib and struct.
constexpr const char* kMakePack = R"(
x, y, w, h = (int(a) for a in sys.argv[1:5])
halfwords = [int(t, 16) for t in sys.argv[5].split(',')]
h32 = 0x811C9DC5
for b in struct.pack('<4H', x, y, w, h) + struct.pack('<%dH' % len(halfwords), *halfwords):
    h32 = ((h32 ^ b) * 16777619) & 0xFFFFFFFF
size = int(sys.argv[6])
rgba = []
for j in range(size):
    for i in range(size):
        rgba += [i * 8, j * 8, 248 - i * 4, 255]
write_rgba(os.path.join(sys.argv[7], '%08X.png' % h32), size, size, rgba)
print('%08X' % h32)
)";

class EngineTextureHookTest : public EngineTest {
protected:
    void TearDown() override {
        engine.gpu.setTextureHook(nullptr);
        engine.gpu.setScale(1);
        EngineTest::TearDown();
    }
    // A fresh machine without the kernel, as the fixture makes it.
    void restart() {
        EngineConfig config;
        config.hleBios = false;
        engine.init(config);
    }
    uint16_t at(uint32_t x, uint32_t y) const { return engine.gpu.vram[y * 1024 + x]; }
    uint16_t scaledAt(uint32_t x, uint32_t y) const { return engine.gpu.scaledVram[y * 1024 * kScale + x]; }
    void expectPlainPicture() {
        for (uint32_t v = 0; v < kTexSize; ++v)
            for (uint32_t u = 0; u < kTexSize; ++u) {
                ASSERT_EQ(at(kTexX + u, kTexY + v), texel(u, v)) << "uploaded " << u << "," << v;
                ASSERT_EQ(at(kQuadX + u, kQuadY + v), texel(u, v)) << "drawn " << u << "," << v;
            }
        EXPECT_EQ(at(kQuadX + kTexSize, kQuadY), 0x0842) << "background right of the quad";
        EXPECT_EQ(at(kQuadX, kQuadY + kTexSize), 0x0842) << "background below the quad";
    }

    TempDir dir;
};

TEST_F(EngineTextureHookTest, QuadShowsTheTextureAndWithAnHdPackTheHdTexels) {
    // The plain machine and the hook without packs draw the same picture.
    loadProgram("gpu_texture");
    ASSERT_TRUE(runUntilDone(20));
    expectPlainPicture();

    VramTextureHook hook;
    restart();
    engine.gpu.setTextureHook(&hook);
    loadProgram("gpu_texture");
    ASSERT_TRUE(runUntilDone(20));
    expectPlainPicture();
    ASSERT_EQ(hook.uploads.size(), 1u);
    EXPECT_EQ(hook.replacedCount, 0u);

    // The pack: hash and picture from python, from the uploaded halfwords.
    std::ostringstream halfwords;
    for (uint32_t v = 0; v < kTexSize; ++v)
        for (uint32_t u = 0; u < kTexSize; ++u) halfwords << (u || v ? "," : "") << std::hex << at(kTexX + u, kTexY + v);
    const auto textures = dir / "mods" / "hd" / "textures";
    std::filesystem::create_directories(textures);
    std::string name;
    ASSERT_EQ(runPngPython(kMakePack,
                           {std::to_string(kTexX), std::to_string(kTexY), std::to_string(kTexSize),
                            std::to_string(kTexSize), halfwords.str(), std::to_string(kHdSize), textures.string()},
                           &name),
              0);
    name = name.substr(0, 8);
    std::ostringstream hookHash;
    hookHash << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << hook.uploads[0].hash;
    EXPECT_EQ(name, hookHash.str()) << "the hook hashes the upload as the pack names it";

    // Scale 2 and the pack: every scaled pixel of the quad is one HD pixel.
    // A scaled pixel samples the texture at its own centre, so scaled pixel
    // i shows HD pixel i, the last column and row as well.
    VramTextureHook hdHook;
    testing::internal::CaptureStdout();
    EXPECT_EQ(hdHook.loadMods((dir / "mods").string()), 1u);
    restart();
    engine.gpu.setScale(kScale);
    engine.gpu.setTextureHook(&hdHook);
    loadProgram("gpu_texture");
    const bool done = runUntilDone(20);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done) << log;
    EXPECT_EQ(hdHook.replacedCount, 1u) << log;
    for (uint32_t j = 0; j < kHdSize; ++j)
        for (uint32_t i = 0; i < kHdSize; ++i)
            ASSERT_EQ(scaledAt(kQuadX * kScale + i, kQuadY * kScale + j), hdColour(i, j)) << i << "," << j;
    EXPECT_EQ(scaledAt((kQuadX + kTexSize) * kScale, kQuadY * kScale), 0x0842) << "background right of the quad";
    EXPECT_EQ(scaledAt(kQuadX * kScale, (kQuadY + kTexSize) * kScale), 0x0842) << "background below the quad";
    // The native picture takes the HD point at the centre of each texel.
    for (uint32_t v = 0; v < kTexSize; ++v)
        for (uint32_t u = 0; u < kTexSize; ++u)
            ASSERT_EQ(at(kQuadX + u, kQuadY + v), hdColour(u * kScale + 1, v * kScale + 1)) << u << "," << v;
    // The texture itself stays as uploaded.
    EXPECT_EQ(at(kTexX + 3, kTexY + 5), texel(3, 5));
}

}  // namespace
}  // namespace zevrik::test
