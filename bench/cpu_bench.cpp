// Interpreter speed: guest instructions per second of a CPU-bound guest loop
// on plain RAM ports, with no step hook.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "tests/support/guest_runner.h"

namespace {

void BM_CpuInterpreter(benchmark::State& state) {
    zevrik::test::RamMachine machine;
    const std::filesystem::path exe = std::filesystem::path(ZEVRIK_GUEST_DIR) / "cpu_loop.exe";
    std::string error;
    if (!machine.loadExe(exe, &error)) {
        state.SkipWithError(("cannot load cpu_loop.exe: " + error).c_str());
        return;
    }
    constexpr int kStepsPerIteration = 1 << 20;
    for (auto _ : state) {
        for (int i = 0; i < kStepsPerIteration; ++i) machine.cpu.step();
    }
    benchmark::DoNotOptimize(machine.result(2));
    state.SetItemsProcessed(state.iterations() * kStepsPerIteration);
    state.counters["guest_ips"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kStepsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuInterpreter)->Unit(benchmark::kMillisecond);

}  // namespace
