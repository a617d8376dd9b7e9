// Single steps and the run loops (runUntil, runGuarded with and without a
// hook, called before every instruction or only at watched pcs), over the
// ports alone and with the RAM view, must leave the machine
// in the same state after the same instructions: guest programs that cover
// the ALU, loads and stores, exceptions and interrupts are run in chunks of
// uneven length, so that runs stop and resume at many points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/hw/pc_watch.h"
#include "core/hw/state_io.h"
#include "support/guest_runner.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

enum class Memory { Ports, RamView, RamViewWatched };
enum class Loop { Step, Until, Guarded, GuardedHook, GuardedWatchHook, GuardedSparseWatchHook };

struct Outcome {
    std::vector<uint8_t> cpuState;
    std::vector<uint8_t> ram;
    uint64_t readCycles = 0;
};

class RunMachine : public test::RamMachine {
public:
    uint64_t readCycles = 0;
    std::vector<uint32_t> watch;
    std::function<void()> betweenRuns;  // the owner's code between two runs

    void useView(Memory memory) {
        if (memory == Memory::Ports) return;
        if (memory == Memory::RamViewWatched) watch.assign(1, 0);
        RamView view;
        view.memory = &ram;
        view.mask = kRamMask;
        view.select = 0x1F800000;
        view.readCycles = &readCycles;
        view.readCost = 4;
        view.storeWatch = &watch;
        cpu.setRamView(view);
    }

    // Runs exactly `total` instructions (interrupt entries count as none, as
    // in the CPU) the way `run` says, in chunks of 1 to about 3000.
    void runTo(uint64_t total, Loop run) {
        uint32_t seed = 12345;
        uint64_t hookCalls = 0;
        // The hook says stop now and then; the watched one is called at a
        // third of the words only.
        CpuContext::StepHook hook;
        hook.function = [](void* calls, CpuContext&) { return ++*static_cast<uint64_t*>(calls) % 997 != 0; };
        hook.context = &hookCalls;
        PcWatch watch;
        for (uint32_t pc = 0; pc < 0x200000; pc += 12) watch.mark(pc);
        CpuContext::StepHook watchedHook = hook;
        watchedHook.watch = &watch;
        // Marks at a few words only, most runs of code see none; the trap
        // range takes in the exception vector.
        PcWatch sparseWatch;
        for (uint32_t pc = 0; pc < 0x200000; pc += 0x1F4) sparseWatch.mark(pc);
        CpuContext::StepHook sparseHook = hook;
        sparseHook.watch = &sparseWatch;
        constexpr uint32_t kTrapEnd = 0x100;
        uint64_t clock = 0;
        const uint64_t noDeadline = ~uint64_t{0};
        while (cpu.instructionCount < total) {
            seed = seed * 1103515245u + 12345u;
            const uint64_t stopAt = std::min(total, cpu.instructionCount + 1 + (seed >> 16) % 3000);
            // The extra cycles are the view's read charge, as in the Engine:
            // they only grow, so a run never passes stopAt.
            const uint64_t target = stopAt + readCycles;
            switch (run) {
            case Loop::Step:
                while (cpu.instructionCount < stopAt) cpu.step();
                break;
            case Loop::Until:
                cpu.runUntil(clock, readCycles, target, noDeadline);
                break;
            case Loop::Guarded:
                cpu.runGuarded(clock, readCycles, noDeadline, target, 0, nullptr);
                break;
            case Loop::GuardedHook:
                cpu.runGuarded(clock, readCycles, target, noDeadline, 0, &hook);
                break;
            case Loop::GuardedWatchHook:
                cpu.runGuarded(clock, readCycles, target, noDeadline, 0, &watchedHook);
                break;
            case Loop::GuardedSparseWatchHook:
                cpu.runGuarded(clock, readCycles, target, noDeadline, kTrapEnd, &sparseHook);
                break;
            }
            if (run != Loop::Step) {
                ASSERT_EQ(clock, cpu.instructionCount + readCycles);
            }
            if (betweenRuns) betweenRuns();
        }
        ASSERT_EQ(cpu.instructionCount, total);
    }

    Outcome outcome() {
        Outcome o;
        StateIO io = StateIO::forSave(o.cpuState);
        cpu.serialize(io);
        o.ram = ram;
        o.readCycles = readCycles;
        return o;
    }
};

struct Variant {
const char* name;
Memory memory;
Loop run;
};
const Variant kVariants[] = {
    {"ports, runUntil", Memory::Ports, Loop::Until},
    {"ports, runGuarded with a hook", Memory::Ports, Loop::GuardedHook},
    {"view, step", Memory::RamView, Loop::Step},
    {"view, runUntil", Memory::RamView, Loop::Until},
    {"view, runGuarded", Memory::RamView, Loop::Guarded},
    {"view, runGuarded with a hook", Memory::RamView, Loop::GuardedHook},
    {"view, runGuarded with a watched hook", Memory::RamView, Loop::GuardedWatchHook},
    {"view, runGuarded with a trap range and a few watched pcs", Memory::RamView, Loop::GuardedSparseWatchHook},
    {"watched view, runUntil", Memory::RamViewWatched, Loop::Until},
};

TEST(CpuRunTest, StepsAndRunLoopsAgree) {
    if (!test::guestProgramsAvailable()) GTEST_SKIP() << "guest programs not built";
    const struct {
        const char* program;
        uint64_t instructions;
    } programs[] = {{"cpu_alu", 400'000}, {"cpu_exceptions", 20'000}, {"cpu_loop", 300'000}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        std::string error;
        RunMachine reference;
        ASSERT_TRUE(reference.loadExe(test::guestProgram(p.program), &error)) << error;
        reference.runTo(p.instructions, Loop::Step);
        const Outcome expected = reference.outcome();

        uint64_t viewReadCycles = 0;
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(v.name);
            RunMachine m;
            ASSERT_TRUE(m.loadExe(test::guestProgram(p.program), &error)) << error;
            m.useView(v.memory);
            m.runTo(p.instructions, v.run);
            const Outcome got = m.outcome();
            EXPECT_EQ(got.cpuState, expected.cpuState);
            EXPECT_TRUE(got.ram == expected.ram);
            if (v.memory == Memory::Ports) continue;
            if (viewReadCycles == 0) viewReadCycles = got.readCycles;
            EXPECT_EQ(got.readCycles, viewReadCycles);
        }
        EXPECT_NE(viewReadCycles, 0u);
    }
}

// Code that rewrites an instruction it has run already, then runs it again:
// every way of running sees the new word. The store goes straight to RAM or,
// as a DMA transfer would, through the write port into RAM.
TEST(CpuRunTest, RewrittenCodeRunsAsWritten) {
    const struct {
        const char* name;
        uint32_t baseHigh;  // the store's base address, upper half
    } writers[] = {{"store to RAM", 0x8001}, {"write through the port", 0x1F81}};
    for (const auto& writer : writers) {
        // s1 = 1 on the first pass; the delay slot of the jump back stores
        // "addiu v0, zero, 7" over "addiu v0, zero, 1", so s1 = 1 + 7.
        const uint32_t program[] = {
            0x3C090000 | writer.baseHigh,  // 00 lui t1, base
            0x3C082402,                    // 04 lui t0, 0x2402
            0x35080007,                    // 08 ori t0, t0, 7: t0 = addiu v0, zero, 7
            0x24100000,                    // 0C addiu s0, zero, 0
            0x24020001,                    // 10 addiu v0, zero, 1 (rewritten)
            0x02228821,                    // 14 addu s1, s1, v0
            0x16000003,                    // 18 bne s0, zero, 28
            0x26100001,                    // 1C addiu s0, s0, 1
            0x08004004,                    // 20 j 80010010
            0xAD280010,                    // 24 sw t0, 0x10(t1)
            0x0800400A,                    // 28 j 80010028
            0x00000000,                    // 2C nop
        };
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(std::string(writer.name) + ", " + v.name);
            RunMachine m;
            std::memcpy(m.ram.data() + 0x10000, program, sizeof program);
            m.cpu.pc = 0x80010000;
            m.cpu.nextPc = m.cpu.pc + 4;
            m.useView(v.memory);
            m.runTo(200, v.run);
            EXPECT_EQ(m.cpu.regs[17], 8u);
            EXPECT_EQ(m.word(0x80010010), 0x24020007u);
        }
    }
}

// A jump to an unaligned pc in the last word of RAM: every way of running
// fetches that pc as a step does (through the port, not past the end of RAM).
TEST(CpuRunTest, UnalignedPcAtTheEndOfRamIsFetchedAsInAStep) {
    const uint32_t program[] = {
        0x3C08801F,  // lui t0, 0x801F
        0x3508FFFF,  // ori t0, t0, 0xFFFF
        0x01000008,  // jr t0
        0x00000000,  // nop
    };
    auto run = [&](Memory memory, Loop loop) {
        RunMachine m;
        std::memcpy(m.ram.data() + 0x1FFF00, program, sizeof program);
        m.ram[0x1FFFFC] = 0x11;  // the port reads the word the unaligned pc lies in
        m.cpu.pc = 0x801FFF00;
        m.cpu.nextPc = m.cpu.pc + 4;
        m.useView(memory);
        m.runTo(6, loop);
        return m.outcome();
    };
    const Outcome expected = run(Memory::Ports, Loop::Step);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Outcome got = run(v.memory, v.run);
        EXPECT_EQ(got.cpuState, expected.cpuState);
        EXPECT_TRUE(got.ram == expected.ram);
    }
}

// A hook with a pc watch is called before exactly the instructions at marked
// pcs, and a run with a trap range stops before exactly the instructions in
// it, whether the marks and the range lie near the code or far from it, and
// when the hook or the write port mark more pcs as the code runs:
// the calls and stops of runGuarded are those of a step loop that checks
// every pc.
TEST(CpuRunTest, WatchedHookAndTrapRangeSeeTheSamePcsAsAStepLoop) {
    if (!test::guestProgramsAvailable()) GTEST_SKIP() << "guest programs not built";
    constexpr uint32_t kTrapEnd = 0x100;  // takes in the exception vector
    struct Event {
        uint64_t count;
        uint32_t pc;
        bool trap;
        bool operator==(const Event&) const = default;
    };
    // The hook's record and its pc set, which it grows by the word after the
    // instruction that led to the pc it is called at (after a call, the
    // return address, in code that ran just before).
    struct Recorder {
        std::vector<Event> events;
        PcWatch watch;
        static bool hook(void* context, CpuContext& cpu) {
            auto& recorder = *static_cast<Recorder*>(context);
            recorder.events.push_back({cpu.instructionCount, cpu.pc, false});
            recorder.watch.mark(cpu.currentPc + 4);
            return true;
        }
    };
    const uint32_t spacings[] = {0x1F4, 0x44, 0x10004};
    for (const char* program : {"cpu_exceptions", "cpu_loop"}) {
        for (const uint32_t spacing : spacings) {
            for (const Memory memory : {Memory::RamView, Memory::RamViewWatched}) {
                SCOPED_TRACE(std::string(program) + ", marks every " + std::to_string(spacing) + " bytes" +
                             (memory == Memory::RamViewWatched ? ", stores through the port" : ""));
                PcWatch watch;
                for (uint32_t pc = spacing; pc < 0x200000; pc += spacing) watch.mark(pc);
                watch.mark(0x80010100);  // a word cpu_loop runs often
                constexpr uint64_t kInstructions = 200'000;
                std::string error;

                // Stores through the port mark the word after the next
                // instruction too, close to the code that runs.
                const auto prepare = [memory](RunMachine& machine, Recorder& recorder) {
                    machine.cpu.setBus(
                        [&machine](uint32_t address, uint32_t size) { return machine.read(address, size); },
                        [&machine, &recorder](uint32_t address, uint32_t value, uint32_t size) {
                            machine.write(address, value, size);
                            recorder.watch.mark(machine.cpu.pc + 4);
                        });
                    machine.useView(memory);
                };
                RunMachine reference;
                ASSERT_TRUE(reference.loadExe(test::guestProgram(program), &error)) << error;
                Recorder expected{{}, watch};
                prepare(reference, expected);
                while (reference.cpu.instructionCount < kInstructions) {
                    CpuContext& cpu = reference.cpu;
                    if ((cpu.pc & CpuContext::kPhysicalMask) < kTrapEnd)
                        expected.events.push_back({cpu.instructionCount, cpu.pc, true});
                    if (expected.watch.marks(cpu.pc)) Recorder::hook(&expected, cpu);
                    cpu.step();
                }

                RunMachine m;
                ASSERT_TRUE(m.loadExe(test::guestProgram(program), &error)) << error;
                Recorder got{{}, watch};
                prepare(m, got);
                CpuContext::StepHook hook;
                hook.function = &Recorder::hook;
                hook.context = &got;
                hook.watch = &got.watch;
                uint64_t clock = 0;
                bool trapped = false;
                while (m.cpu.instructionCount < kInstructions) {
                    // A run starts without the trap check of its first pc: the
                    // caller has made it, here once it stopped there.
                    if (!trapped && (m.cpu.pc & CpuContext::kPhysicalMask) < kTrapEnd)
                        got.events.push_back({m.cpu.instructionCount, m.cpu.pc, true});
                    const uint64_t target = kInstructions + m.readCycles;
                    trapped = m.cpu.runGuarded(clock, m.readCycles, target, target, kTrapEnd, &hook) ==
                              CpuContext::RunStop::Trap;
                    if (trapped) got.events.push_back({m.cpu.instructionCount, m.cpu.pc, true});
                }
                EXPECT_EQ(m.cpu.instructionCount, reference.cpu.instructionCount);
                EXPECT_TRUE(got.events == expected.events)
                    << got.events.size() << " events, " << expected.events.size() << " expected";
                EXPECT_FALSE(expected.events.empty());
                EXPECT_TRUE(m.ram == reference.ram);
            }
        }
    }
}

// A register polled in a loop, whose read port vouches for each value up to
// its next change (SteadyRead): every way of running reads the values a step
// loop reads, when the value changes with the clock, through the write port
// and by the owner between runs, and the run loops ask the port less often.
TEST(CpuRunTest, PolledRegisterReadsAsInAStepLoop) {
    constexpr uint32_t kRegister = 0x1F801070;
    constexpr uint32_t kSetter = 0x1F801074;
    constexpr uint64_t kPeriod = 500;  // the value changes every kPeriod cycles
    const uint32_t program[] = {
        0x3C041F80,  // 00 lui a0, 0x1F80
        0x8C881070,  // 04 lw t0, 0x1070(a0)
        0x26100001,  // 08 addiu s0, s0, 1
        0x02288821,  // 0C addu s1, s1, t0
        0x3209003F,  // 10 andi t1, s0, 63
        0x1520FFFB,  // 14 bne t1, zero, 04
        0x00000000,  // 18 nop
        0xAC901074,  // 1C sw s0, 0x1074(a0): sets the register
        0x08004001,  // 20 j 80010004
        0x8C8A1070,  // 24 lw t2, 0x1070(a0), in the delay slot
    };
    struct Polled {
        uint32_t base = 0;
        uint64_t portReads = 0;
    };
    const auto run = [&](Memory memory, Loop loop, Polled& device) {
        auto m = std::make_unique<RunMachine>();
        std::memcpy(m->ram.data() + 0x10000, program, sizeof program);
        m->cpu.pc = 0x80010000;
        m->cpu.nextPc = m->cpu.pc + 4;
        RunMachine& machine = *m;
        machine.cpu.setBus(
            [&machine, &device](uint32_t address, uint32_t size) {
                if (address != kRegister) return machine.read(address, size);
                ++device.portReads;
                // With no read charge the clock is the instruction count.
                const uint64_t clock = machine.cpu.instructionCount;
                const uint32_t value = device.base + static_cast<uint32_t>(clock / kPeriod);
                machine.cpu.steadyRead = {address, size, value, (clock / kPeriod + 1) * kPeriod};
                return value;
            },
            [&machine, &device](uint32_t address, uint32_t value, uint32_t size) {
                if (address != kSetter) return machine.write(address, value, size);
                // The owner's code reads the register through the same port
                // before it changes it: the port's word does not outlive that.
                machine.cpu.busRead(kRegister, 4);
                device.base = value;
            });
        machine.useView(memory);
        machine.betweenRuns = [&device] { device.base += 1000; };
        machine.runTo(40'000, loop);
        return m;
    };
    Polled expectedDevice;
    const auto expected = run(Memory::Ports, Loop::Step, expectedDevice);
    ASSERT_GT(expected->cpu.regs[16], 2000u);  // polls made
    for (const Variant& v : kVariants) {
        // These hooks end runs early now and then, so the owner's changes
        // between runs come at other points than in the step loop.
        if (v.run == Loop::GuardedHook || v.run == Loop::GuardedWatchHook) continue;
        SCOPED_TRACE(v.name);
        Polled device;
        const auto got = run(v.memory, v.run, device);
        EXPECT_EQ(got->outcome().cpuState, expected->outcome().cpuState);
        EXPECT_EQ(device.base, expectedDevice.base);
        if (v.memory != Memory::Ports && (v.run == Loop::Until || v.run == Loop::Guarded)) {
            EXPECT_LT(device.portReads * 4, expectedDevice.portReads);
        }
    }
}

}  // namespace
}  // namespace zevrik
