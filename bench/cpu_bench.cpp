// Interpreter speed: guest instructions per second of a CPU-bound guest loop
// with no step hook: one step() call per instruction on plain RAM ports (the
// first measure kept over time), the same with the direct RAM view that the
// Engine installs beside its ports, and runUntil over that view, which is how
// the Engine runs the interpreter.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "tests/support/guest_runner.h"

namespace {

enum class Memory { Ports, RamView };
enum class Loop { Step, RunUntil };

void runCpuLoop(benchmark::State& state, Memory memory, Loop loop) {
    zevrik::test::RamMachine machine;
    const std::filesystem::path exe = std::filesystem::path(ZEVRIK_GUEST_DIR) / "cpu_loop.exe";
    std::string error;
    if (!machine.loadExe(exe, &error)) {
        state.SkipWithError(("cannot load cpu_loop.exe: " + error).c_str());
        return;
    }
    uint64_t readCycles = 0;
    if (memory == Memory::RamView) {
        // Every segment mirrors the machine's RAM, as its ports do.
        zevrik::RamView view;
        view.memory = &machine.ram;
        view.mask = zevrik::test::RamMachine::kRamMask;
        view.select = 0;
        view.readCycles = &readCycles;
        view.readCost = 4;
        machine.cpu.setRamView(view);
    }
    constexpr int kStepsPerIteration = 1 << 20;
    uint64_t clock = 0;
    const uint64_t noExtraCycles = 0;
    for (auto _ : state) {
        if (loop == Loop::Step) {
            for (int i = 0; i < kStepsPerIteration; ++i) machine.cpu.step();
        } else {
            const uint64_t target = machine.cpu.instructionCount + kStepsPerIteration;
            machine.cpu.runUntil(clock, noExtraCycles, target, target);
        }
    }
    benchmark::DoNotOptimize(machine.result(2));
    benchmark::DoNotOptimize(readCycles);
    state.SetItemsProcessed(state.iterations() * kStepsPerIteration);
    state.counters["guest_ips"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kStepsPerIteration, benchmark::Counter::kIsRate);
}

void BM_CpuInterpreter(benchmark::State& state) { runCpuLoop(state, Memory::Ports, Loop::Step); }
BENCHMARK(BM_CpuInterpreter)->Unit(benchmark::kMillisecond);

void BM_CpuInterpreterRamView(benchmark::State& state) { runCpuLoop(state, Memory::RamView, Loop::Step); }
BENCHMARK(BM_CpuInterpreterRamView)->Unit(benchmark::kMillisecond);

void BM_CpuInterpreterRunUntil(benchmark::State& state) { runCpuLoop(state, Memory::RamView, Loop::RunUntil); }
BENCHMARK(BM_CpuInterpreterRunUntil)->Unit(benchmark::kMillisecond);

}  // namespace
