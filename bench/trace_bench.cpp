// Cost of tracing: kernel calls (a polling run that collapses, and distinct
// calls that each become a line) and one frame's checkpoint hashes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "core/trace/trace_writer.h"

namespace {

using namespace zevrik::trace;

void BM_TracePollingCalls(benchmark::State& state) {
    std::ostringstream out;
    TraceWriter writer(out, TraceHeader{});
    // Every call passes the same seven values, which is the repeated case.
    for (auto _ : state) writer.call(0xB0, 0x0B, 0xF0000001, 0, 0, 0, 0x80012000);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TracePollingCalls);

void BM_TraceDistinctCalls(benchmark::State& state) {
    std::ostringstream out;
    TraceWriter writer(out, TraceHeader{});
    uint32_t n = 0;
    for (auto _ : state) {
        // The ++n makes each call's argument differ from the one before.
        writer.call(0xA0, 0x2A, ++n, 0, 0, 0, 0x80012000);
        // Emptying the stream every 65,536 calls keeps its buffer from growing with the iteration
        // count.
        if ((n & 0xFFFF) == 0) out.str({});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceDistinctCalls);

void BM_TraceFrameCheckpointHashes(benchmark::State& state) {
    std::vector<uint8_t> ram(2 * 1024 * 1024, 0x5A);
    std::vector<uint8_t> scratch(1024, 0x11);
    std::vector<uint16_t> vram(1024 * 512, 0x7FFF);
    // The masks are fetched once, outside the timed loop.
    const auto masks = defaultRamMasks();
    for (auto _ : state) {
        benchmark::DoNotOptimize(hashRam(ram.data(), ram.size(), masks));
        benchmark::DoNotOptimize(hashBytes(scratch.data(), scratch.size()));
        benchmark::DoNotOptimize(hashBytes(vram.data(), vram.size() * sizeof vram[0]));
    }
    // Each iteration hashes 2,097,152 + 1,024 + 1,048,576 = 3,146,752 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(ram.size() + scratch.size() + vram.size() * 2));
}
BENCHMARK(BM_TraceFrameCheckpointHashes);

}  // namespace
