// Throughput of the foundation codecs: inflate of a few megabytes of zlib
// data, and the PNG reader on a 1024 x 512 picture, both as zlib-compressed
// files (made by python3's zlib) and as the stored-block files we write.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/util/inflate.h"
#include "core/util/png.h"

namespace zevrik {
namespace {

constexpr uint32_t kPictureWidth = 1024;
constexpr uint32_t kPictureHeight = 512;
// 4 MiB of input, twice the 2 MiB of RGBA in one sample picture.
constexpr size_t kZlibDataBytes = 4 << 20;

// A picture with the texture of a game frame: flat areas, gradients and noise.
std::vector<uint8_t> samplePicture() {
    std::vector<uint8_t> rgba(size_t(kPictureWidth) * kPictureHeight * 4);
    uint32_t seed = 17;
    for (uint32_t y = 0; y < kPictureHeight; ++y) {
        for (uint32_t x = 0; x < kPictureWidth; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kPictureWidth + x) * 4];
            seed = seed * 1664525 + 1013904223;
            // Noise of 0 to 7 (the seed's top three bits) appears only in 64 x 64 tiles where x /
            // 64 + y / 64 is a multiple of 3.
            const uint8_t noise = (x / 64 + y / 64) % 3 == 0 ? uint8_t(seed >> 29) : 0;
            // Red grows with x and wraps through uint8_t, so x = 1023 with noise 3 gives 255 + 3 =
            // 2; green follows y / 2, blue keeps the top three bits of x ^ y, and alpha stays
            // opaque.
            p[0] = uint8_t(x / 4 + noise);
            p[1] = uint8_t(y / 2);
            p[2] = uint8_t((x ^ y) & 0xE0);
            p[3] = 255;
        }
    }
    return rgba;
}

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which the ready test below counts as a
    // failure.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Inputs {
    std::vector<uint8_t> raw;         // kZlibDataBytes of picture rows and text
    std::vector<uint8_t> zlibStream;  // raw, compressed by zlib at level 6
    std::vector<uint8_t> zlibPng;     // the sample picture, zlib level 6, filter None
    std::vector<uint8_t> storedPng;   // the sample picture as encodePng writes it
    bool ready = false;

    Inputs() {
        const std::vector<uint8_t> picture = samplePicture();
        // storedPng is made before the python step, so it exists even when ready stays false, and
        // BM_PngReadStored1024x512 runs without python3.
        storedPng = encodePng(kPictureWidth, kPictureHeight, picture.data());
        const std::string text = "frame 0001 vsync cd_read lba=1234 size=2048 irq=0x0004\n";
        // The first pass adds the 2,097,152 picture bytes and then 4096 copies of the 55-byte line
        // (225,280 bytes); the second pass overshoots, and resize cuts the total to 4,194,304,
        // which keeps 1,871,872 bytes of the second picture copy.
        while (raw.size() < kZlibDataBytes) {
            raw.insert(raw.end(), picture.begin(), picture.begin() + std::min(picture.size(), kZlibDataBytes / 2));
            for (int i = 0; i < 4096 && raw.size() < kZlibDataBytes; ++i) raw.insert(raw.end(), text.begin(), text.end());
        }
        raw.resize(kZlibDataBytes);

        const auto dir = std::filesystem::temp_directory_path() / "zevrik_util_bench";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "data.raw", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
        std::ofstream(dir / "picture.rgba", std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), picture.size());
        const std::string script =
            "import struct, sys, zlib\n"
            "d = sys.argv[1]\n"
            "open(d + '/data.z', 'wb').write(zlib.compress(open(d + '/data.raw', 'rb').read(), 6))\n"
            "px = open(d + '/picture.rgba', 'rb').read()\n"
            "w, h = 1024, 512\n"
            "raw = b''.join(b'\\x00' + px[y * w * 4:(y + 1) * w * 4] for y in range(h))\n"
            "def chunk(k, b): return struct.pack('>I', len(b)) + k + b + struct.pack('>I', zlib.crc32(k + b))\n"
            "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))\n"
            "png += chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b'')\n"
            "open(d + '/picture.png', 'wb').write(png)\n";
        std::ofstream(dir / "make.py") << script;
        // Both paths are single-quoted for the shell.
        const std::string command = "python3 '" + (dir / "make.py").string() + "' '" + dir.string() + "'";
        // A nonzero exit status leaves zlibStream and zlibPng empty and ready false.
        if (std::system(command.c_str()) != 0) return;
        zlibStream = readAll(dir / "data.z");
        zlibPng = readAll(dir / "picture.png");
        std::filesystem::remove_all(dir);
        // More than 6 bytes means room for at least the 2-byte header and the 4-byte Adler-32
        // trailer of a zlib stream.
        ready = zlibStream.size() > 6 && !zlibPng.empty();
    }
};

const Inputs& inputs() {
    // Built on the first call only, so the python step runs at most once per process.
    static const Inputs in;
    return in;
}

void BM_InflateZlibData(benchmark::State& state) {
    const Inputs& in = inputs();
    if (!in.ready) return state.SkipWithError("python3 zlib unavailable");
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        // After the first iteration, clear() keeps the capacity, so this reserve adds no further
        // allocation.
        out.reserve(in.raw.size());
        // Skips the 2-byte zlib header and passes the rest as the body, with the raw length handed
        // in beside it; the size check then rejects any short or long result.
        const bool ok = inflateZlibBody(in.zlibStream.data() + 2, in.zlibStream.size() - 2, out, in.raw.size(), nullptr);
        if (!ok || out.size() != in.raw.size()) return state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.raw.size()));
    // Compression ratio: raw bytes divided by compressed bytes.
    state.counters["ratio"] = double(in.raw.size()) / double(in.zlibStream.size());
}
BENCHMARK(BM_InflateZlibData)->Unit(benchmark::kMillisecond);

void decodeLoop(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        auto image = decodePng(file.data(), file.size(), nullptr);
        if (!image) return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image->pixels.data());
    }
    // Bytes are counted as decoded RGBA, 1024 x 512 x 4 = 2,097,152 per decode, not as file size.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPictureWidth * kPictureHeight * 4);
}

void BM_PngReadZlib1024x512(benchmark::State& state) {
    if (!inputs().ready) return state.SkipWithError("python3 zlib unavailable");
    decodeLoop(state, inputs().zlibPng);
}
BENCHMARK(BM_PngReadZlib1024x512)->Unit(benchmark::kMillisecond);

void BM_PngReadStored1024x512(benchmark::State& state) { decodeLoop(state, inputs().storedPng); }
BENCHMARK(BM_PngReadStored1024x512)->Unit(benchmark::kMillisecond);

void BM_PngWrite1024x512(benchmark::State& state) {
    const std::vector<uint8_t> picture = samplePicture();
    for (auto _ : state) {
        auto file = encodePng(kPictureWidth, kPictureHeight, picture.data());
        benchmark::DoNotOptimize(file.data());
    }
    // Counts the input RGBA bytes for each encode.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_PngWrite1024x512)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zevrik
