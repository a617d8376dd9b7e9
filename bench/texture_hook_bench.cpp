// The texture hook on the GPU's hot paths: texel fetches outside any upload
// and with HD replacement, upload hashing of movie frames (every frame a new
// upload), the pack cache serving pictures, and the GPU drawing and
// uploading with the hook attached.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/hw/gpu.h"
#include "core/mods/vram_texture_hook.h"
#include "core/util/png.h"

namespace zevrik {
namespace {

std::vector<uint16_t> noiseVram() {
    std::vector<uint16_t> vram(1024 * 512);
    uint32_t state = 1;
    for (uint16_t& p : vram) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<uint16_t>(state >> 16);
    }
    return vram;
}

void BM_TexelOutsideUploads(benchmark::State& state) {
    const std::vector<uint16_t> vram = noiseVram();
    VramTextureHook hook;
    uint32_t column = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hook.Texel(vram.data(), column & 1023, column >> 10 & 511, 0, column & 3, 0, 480,
                                            0x1234, 0, 0, 1));
        ++column;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TexelOutsideUploads);

// A 4-bit 64 x 256 halfword texture replaced by a 1024 x 1024 picture, sampled
// at scale 2 across the whole texture.
void BM_TexelReplaced(benchmark::State& state) {
    const std::vector<uint16_t> vram = noiseVram();
    const auto folder = std::filesystem::temp_directory_path() / "zevrik-bench-texture-pack";
    std::filesystem::create_directories(folder);
    const uint32_t hash = hashVramRect(vram.data(), 640, 0, 64, 256);
    std::vector<uint8_t> picture(1024 * 1024 * 4, 200);
    writePngFile((folder / (formatHash(hash) + ".png")).string(), 1024, 1024, picture.data());

    VramTextureHook hook;
    auto mod = std::make_unique<ModTexturePack>();
    mod->pack.indexDirectory(folder.string());
    hook.packs.push_back(std::move(mod));
    hook.onUpload(vram.data(), 640, 0, 64, 256);
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t u = i & 255, v = (i >> 8) & 255;
        benchmark::DoNotOptimize(
            hook.Texel(vram.data(), 640 + u / 4, v, 0, u & 3, 0, 480, 0x1234, i >> 16 & 1, i >> 17 & 1, 2));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TexelReplaced);

// A movie: each frame uploads new 16 x 240 strips, so the upload list grows
// by 20 entries a frame for the whole run.
void BM_MovieFrameUploads(benchmark::State& state) {
    std::vector<uint16_t> vram = noiseVram();
    VramTextureHook hook;
    uint16_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (uint32_t strip = 0; strip < 20; ++strip) {
            vram[strip * 16] = frame;
            hook.onUpload(vram.data(), strip * 16, 0, 16, 240);
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["uploads"] = static_cast<double>(hook.uploads.size());
}
BENCHMARK(BM_MovieFrameUploads);

constexpr uint32_t V(int32_t x, int32_t y) {
    return static_cast<uint32_t>(y & 0x7FF) << 16 | static_cast<uint32_t>(x & 0x7FF);
}

// The GPU with the hook attached: a 15-bit textured triangle whose texture
// lies outside any upload (argument 0) or inside one (1), so that every
// texel and every drawn pixel asks the hook, at scale 1.
void BM_GpuTexturedTriangleWithHook(benchmark::State& state) {
    Gpu gpu;
    gpu.loadVram(noiseVram());
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511 << 10 | 1023}) gpu.writeGp0(w);
    VramTextureHook hook;
    gpu.setTextureHook(&hook);
    if (state.range(0) != 0) hook.onUpload(gpu.vram.data(), 512, 0, 512, 256);
    constexpr uint32_t kPage15 = 8 | 2 << 7;
    const uint32_t words[] = {0x24808080, V(0, 0), 0, V(255, 10), kPage15 << 16 | 0xFF, V(20, 230), 0xE600};
    for (auto _ : state) {
        for (uint32_t w : words) gpu.writeGp0(w);
        benchmark::DoNotOptimize(gpu.vram.data());
    }
    state.SetItemsProcessed(state.iterations());
    gpu.setTextureHook(nullptr);
}
BENCHMARK(BM_GpuTexturedTriangleWithHook)->Arg(0)->Arg(1);

// The GPU with the hook attached: 64 x 64 uploads through GP0(A0h), each a
// new texture for the hook to hash and mark.
void BM_GpuUploadWithHook(benchmark::State& state) {
    Gpu gpu;
    VramTextureHook hook;
    gpu.setTextureHook(&hook);
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        gpu.writeGp0(0xA0000000);
        gpu.writeGp0(V(static_cast<int32_t>(frame & 15) * 64, 256));
        gpu.writeGp0(64u << 16 | 64);
        for (uint32_t i = 0; i < 64 * 64 / 2; ++i) gpu.writeGp0(frame * 2654435761u + i);
    }
    state.SetItemsProcessed(state.iterations());
    gpu.setTextureHook(nullptr);
}
BENCHMARK(BM_GpuUploadWithHook);

}  // namespace
}  // namespace zevrik
