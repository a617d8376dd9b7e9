// Movie playback cost: 320x240 frames of 15-bit macroblocks through the MDEC,
// once by direct register writes and once fed and drained by DMA channels 0
// and 1 under a catch-up loop like the Engine's (devices caught up whenever
// the nearest DMA deadline passes, one instruction at a time).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/hw/dma.h"
#include "core/hw/mdec.h"

namespace zevrik {
namespace {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;
constexpr int kColumns = kFrameWidth / 16;
constexpr int kRows = kFrameHeight / 16;
constexpr uint32_t kWordsPer15BitMacroblock = 128;
constexpr uint32_t kDmaBlockWords = 32;

constexpr uint32_t kStreamAddress = 0x100000;
constexpr uint32_t kColumnAddress = 0x180000;
constexpr uint32_t kCyclesPerInstruction = 2;

constexpr uint32_t kDecode15Bit = 0x38000000;
constexpr uint16_t kEndCode = 0xFE00;

struct BenchRam final : hw::DmaMemory {
    std::vector<uint32_t> words = std::vector<uint32_t>(0x200000 / 4);
    uint32_t read32(uint32_t address) override { return words[address / 4]; }
    void write32(uint32_t address, uint32_t value) override { words[address / 4] = value; }
};

// One frame's run-length stream: a DC code and about ten AC codes per block,
// roughly what a movie at a moderate bit rate carries.
std::vector<uint32_t> movieFrameStream() {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> dc(-200, 200), ac(-20, 20), run(0, 5);
    std::vector<uint16_t> codes;
    for (int mb = 0; mb < kColumns * kRows; ++mb) {
        for (int block = 0; block < 6; ++block) {
            codes.push_back(static_cast<uint16_t>(4 << 10 | (dc(rng) & 0x3FF)));
            for (int i = 0; i < 10; ++i) codes.push_back(static_cast<uint16_t>(run(rng) << 10 | (ac(rng) & 0x3FF)));
            codes.push_back(kEndCode);
        }
    }
    std::vector<uint32_t> words;
    for (size_t i = 0; i < codes.size(); i += 2) {
        const uint16_t high = i + 1 < codes.size() ? codes[i + 1] : kEndCode;
        words.push_back(codes[i] | uint32_t(high) << 16);
    }
    while (words.size() % kDmaBlockWords) words.push_back(kEndCode | uint32_t(kEndCode) << 16);
    return words;
}

void loadTables(MdecDecoder& mdec) {
    mdec.write(0, 0x40000001);
    for (int i = 0; i < 32; ++i) mdec.write(0, 0x10101010);
    mdec.write(0, 0x60000000);
    for (int i = 0; i < 32; ++i) mdec.write(0, 0x5A825A82);
}

void BM_MdecDecodeFrameDirect(benchmark::State& state) {
    const std::vector<uint32_t> stream = movieFrameStream();
    MdecDecoder mdec;
    loadTables(mdec);
    uint64_t sink = 0;
    for (auto _ : state) {
        mdec.write(0, kDecode15Bit | static_cast<uint32_t>(stream.size()));
        for (uint32_t w : stream) mdec.write(0, w);
        mdec.tick(0xFFFFFFFF);
        while (!(mdec.readStatus() & 0x80000000)) sink += mdec.read(0);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MdecDecodeFrameDirect)->Unit(benchmark::kMillisecond);

// The guest's side: one DMA 0 transfer of the whole frame's codes, then one
// DMA 1 transfer per 16-pixel column, each waited for.
void BM_MdecMovieFrameThroughDma(benchmark::State& state) {
    const std::vector<uint32_t> stream = movieFrameStream();
    BenchRam ram;
    std::copy(stream.begin(), stream.end(), ram.words.begin() + kStreamAddress / 4);

    MdecDecoder mdec;
    loadTables(mdec);
    DmaController dma{&ram};
    dma.connect(0, DmaPorts{{}, [&](uint32_t w) { mdec.write(0, w); },
                            [&] { return (mdec.readStatus() & MdecDecoder::kStatusDataInRequest) != 0; }});
    dma.connect(1, DmaPorts{[&] { return mdec.read(0); }, {},
                            [&] { return (mdec.readStatus() & MdecDecoder::kStatusDataOutRequest) != 0; }});
    dma.write(0x70, 0x000000BB);
    mdec.write(4, 0x60000000);

    uint64_t cycle = 0, lastSync = 0, catchUps = 0, guestCycles = 0;
    const auto catchUp = [&] {
        const auto delta = static_cast<uint32_t>(cycle - lastSync);
        mdec.tick(delta);
        dma.tick(delta);
        lastSync = cycle;
        ++catchUps;
    };
    const auto deadline = [&] { return lastSync + std::min<uint64_t>(dma.cyclesToNextEvent(), 1u << 20); };

    for (auto _ : state) {
        const uint64_t frameStart = cycle;
        catchUp();
        mdec.write(0, kDecode15Bit | static_cast<uint32_t>(stream.size()));
        dma.write(0x00, kStreamAddress);
        dma.write(0x04, static_cast<uint32_t>(stream.size() / kDmaBlockWords) << 16 | kDmaBlockWords);
        dma.write(0x08, 0x01000201);
        for (int column = 0; column < kColumns; ++column) {
            catchUp();
            dma.write(0x10, kColumnAddress);
            dma.write(0x14, (kRows * kWordsPer15BitMacroblock / kDmaBlockWords) << 16 | kDmaBlockWords);
            dma.write(0x18, 0x01000200);
            // The guest runs code that touches no I/O until the channel's
            // completion interrupt; devices catch up only at deadlines.
            uint64_t next = deadline();
            bool busy = true;
            while (busy) {
                cycle += kCyclesPerInstruction;
                if (cycle >= next) {
                    catchUp();
                    next = deadline();
                    busy = dma.read(0x18) & 0x01000000;
                }
            }
        }
        guestCycles += cycle - frameStart;
    }
    benchmark::DoNotOptimize(ram.words[kColumnAddress / 4]);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["guest_cycles_per_frame"] = static_cast<double>(guestCycles) / state.iterations();
    state.counters["catch_ups_per_frame"] = static_cast<double>(catchUps) / state.iterations();
}
BENCHMARK(BM_MdecMovieFrameThroughDma)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zevrik
