// Frame rate of the headless Engine on a CPU-bound guest loop, without a
// step hook or the kernel: frames per second and the multiple of real time
// (60 frames per second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/engine/engine.h"

namespace {

// Loads a PS-X EXE by hand: the 2048-byte header gives the initial pc at 0x10, gp at 0x14, load
// address at 0x18 and size at 0x1C, and the body after the header is copied into RAM; it returns
// false on a short file, wrong magic or a body that would not fit.
bool loadIntoEngine(zevrik::Engine& engine, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (exe.size() < 2048 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) return false;
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, exe.data() + at, 4);
        return v;
    };
    const uint32_t entry = word(0x10), address = word(0x18), size = word(0x1C);
    // The uint64_t sum keeps address plus size from wrapping, and exe.size() - 2048 cannot
    // underflow after the length check above.
    if (size > exe.size() - 2048 || (address & zevrik::Engine::kRamMask) + uint64_t{size} > zevrik::Engine::kRamSize)
        return false;
    std::memcpy(engine.ram.data() + (address & zevrik::Engine::kRamMask), exe.data() + 2048, size);
    engine.cpu.pc = entry;
    engine.cpu.nextPc = entry + 4;
    // Register 28 takes the header's gp, while 29 and 30 share one fixed stack top.
    engine.cpu.regs[28] = word(0x14);
    engine.cpu.regs[29] = engine.cpu.regs[30] = 0x801FFF00;
    engine.state = zevrik::EngineState::Running;
    return true;
}

void BM_EngineFrames(benchmark::State& state) {
    zevrik::Engine& engine = zevrik::Engine::instance();
    zevrik::EngineConfig config;
    config.hleBios = false;
    engine.init(config);
    // An empty hook leaves the Engine with no per-step callback, so only the interpreter and
    // devices are timed.
    engine.setCpuHook({});
    if (!loadIntoEngine(engine, std::filesystem::path(ZEVRIK_GUEST_DIR) / "cpu_loop.exe")) {
        state.SkipWithError("cannot load cpu_loop.exe");
        return;
    }
    const uint64_t firstInstruction = engine.cpu.instructionCount;
    for (auto _ : state) {
        engine.runFrame();
        if (engine.state != zevrik::EngineState::Running) {
            state.SkipWithError("the guest stopped");
            break;
        }
    }
    state.counters["guest_ips"] = benchmark::Counter(
        static_cast<double>(engine.cpu.instructionCount - firstInstruction), benchmark::Counter::kIsRate);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Frames per second divided by 60: for example, 150 frames in one second reads as 2.5 times
    // real time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}
// MinTime(2.0) keeps running frames for at least two seconds.
BENCHMARK(BM_EngineFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
