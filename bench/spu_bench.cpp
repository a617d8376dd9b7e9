// Cost of one second of SPU output: 24 looping voices at assorted pitches,
// reverb on over a typical work area, CD audio mixed in.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/hw/spu.h"

namespace {

using zevrik::Spu;

void setUpBusySpu(Spu& spu) {
    // 64 blocks of noisy ADPCM looping on themselves.
    std::vector<uint8_t> blocks(64 * 16);
    // A linear congruential generator fills the blocks, and its top byte becomes each data byte.
    uint32_t seed = 1;
    for (size_t i = 0; i < blocks.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        blocks[i] = static_cast<uint8_t>(seed >> 24);
    }
    // Each 16-byte block's header byte varies with b % 12, and only the first and last blocks get
    // flag bytes; the 62 blocks between them carry none.
    for (size_t b = 0; b < 64; ++b) {
        blocks[16 * b] = static_cast<uint8_t>(0x20 | (b % 12));
        blocks[16 * b + 1] = b == 0 ? 0x04 : b == 63 ? 0x03 : 0x00;
    }
    spu.transferAddress = 0x1000;
    // The data lands at sound RAM address 0x1000, and each voice's start register below gets
    // 0x1000 / 8 to match it.
    spu.dmaWrite(blocks.data(), blocks.size());

    for (uint32_t n = 0; n < zevrik::kSpuVoiceCount; ++n) {
        const uint32_t v = 0x1F801C00 + 0x10 * n;
        spu.writeRegister(v + 0, 0x2000);
        spu.writeRegister(v + 2, 0x1800);
        // Pitches step by 0x1A0 per voice, so voice 0 gets 0x0600 and voice 1 gets 0x07A0.
        spu.writeRegister(v + 4, static_cast<uint16_t>(0x0600 + 0x1A0 * n));
        spu.writeRegister(v + 6, 0x1000 / 8);
        spu.writeRegister(v + 8, 0x00FF);
        spu.writeRegister(v + 0xA, 0x1FC0);
    }
    const uint16_t preset[32] = {
        0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80, 0x5800, 0x5300,
        0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF, 0x0334, 0x01B5, 0x0000, 0x0000,
        0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C,
        0x8000, 0x8000};
    // The 32 preset words go to consecutive halfword registers starting at 0x1F801DC0.
    for (uint32_t i = 0; i < 32; ++i) spu.writeRegister(0x1F801DC0 + 2 * i, preset[i]);
    spu.writeRegister(0x1F801DA2, 0xF6F8);       // work area at the top of sound RAM
    spu.writeRegister(0x1F801D84, 0x3000);
    spu.writeRegister(0x1F801D86, 0x3000);
    spu.writeRegister(0x1F801D98, 0xFFFF);
    spu.writeRegister(0x1F801D9A, 0x00FF);
    spu.writeRegister(0x1F801DB0, 0x4000);
    spu.writeRegister(0x1F801DB2, 0x4000);
    spu.writeRegister(0x1F801DAA, 0xC085);
    spu.writeRegister(0x1F801D88, 0xFFFF);
    spu.writeRegister(0x1F801D8A, 0x00FF);
}

void BM_SpuOneSecond(benchmark::State& state) {
    Spu spu;
    setUpBusySpu(spu);
    // 2940 sample frames of two values each, pushed on every fourth of the 60 frames, make 15
    // pushes and 44,100 frames a second.
    std::vector<int16_t> cd(2 * 2940, 1000);
    std::vector<int16_t> samples;
    for (auto _ : state) {
        // One second: 60 frames, each with its XA batch and the player's take.
        for (int frame = 0; frame < 60; ++frame) {
            if (frame % 4 == 0) spu.pushCdAudio(cd.data(), 2940);
            // 564480 x 60 = 33,868,800, which is 768 x 44,100, the sample count reported below.
            spu.tick(564480);
            spu.takeSamples(samples);
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["voices playing"] = [&] {
        int playing = 0;
        for (const auto& v : spu.voices) playing += v.playing();
        return playing;
    }();
    state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_SpuOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
