// Cost of XA audio: decoding and resampling one second of stereo 37800 Hz
// four-bit audio (37800 frames, 18.75 sectors) to 44100 Hz, as the Engine's
// hand-off does it, with reused buffers.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/disc/sector_source.h"
#include "core/hw/xa_decoder.h"

namespace {

using namespace zevrik;

constexpr int kSectors = 75;  // four seconds of stereo 37800 Hz audio
constexpr double kSectorsPerSecond = 37800.0 / 2016.0;

std::vector<std::vector<uint8_t>> makeSectors() {
    std::mt19937 rng(99);
    std::vector<std::vector<uint8_t>> sectors(kSectors, std::vector<uint8_t>(hw::kRawSectorSize));
    for (auto& s : sectors) {
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        s[18] = 0x64;
        s[19] = 0x01;
        // Plausible parameters: filters 0-3, shifts 0-12.
        for (int g = 0; g < 18; ++g)
            for (int u = 0; u < 8; ++u) s[24 + 128 * g + 4 + u] = static_cast<uint8_t>((rng() % 4) << 4 | rng() % 13);
    }
    return sectors;
}

void BM_XaDecodeResampleStereo37800(benchmark::State& state) {
    const auto sectors = makeSectors();
    XaDecoder decoder;
    XaResampler resampler;
    std::vector<int16_t> decoded, resampled;
    decoded.reserve(4032);
    resampled.reserve(4800);
    for (auto _ : state) {
        for (const auto& s : sectors) {
            decoded.clear();
            decodeXaSector(decoder, s.data(), decoded);
            resampled.clear();
            resampleTo44100(resampler, decoded.data(), decoded.size() / 2, 2, 37800, resampled);
            benchmark::DoNotOptimize(resampled.data());
        }
    }
    const double seconds = kSectors / kSectorsPerSecond;
    state.SetItemsProcessed(state.iterations() * kSectors);
    // Audio seconds handled per second of host time; its inverse is the cost per audio second.
    state.counters["audio_s"] = benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XaDecodeResampleStereo37800)->Unit(benchmark::kMicrosecond);

// The decoding share of the above.
void BM_XaDecodeOnly(benchmark::State& state) {
    const auto sectors = makeSectors();
    XaDecoder decoder;
    std::vector<int16_t> decoded;
    decoded.reserve(4032);
    for (auto _ : state)
        for (const auto& s : sectors) {
            decoded.clear();
            decodeXaSector(decoder, s.data(), decoded);
            benchmark::DoNotOptimize(decoded.data());
        }
}
BENCHMARK(BM_XaDecodeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
