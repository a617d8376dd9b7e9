// The guest watch: steps of a made-up guest walked through the step hook.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/harness/boot_watch.h"
#include "core/engine/engine.h"
#include "core/hw/cpu.h"
#include "core/trace/trace_sink.h"
#include "support/test_support.h"

namespace zevrik {
namespace {

const GuestAddressTable& kTable = guestAddressTableFor("");

struct RecordingSink : trace::ITraceSink {
    std::vector<std::string> records;
    void call(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void loadFile(uint32_t id, uint32_t dest, uint32_t ra) override {
        records.push_back("load " + std::to_string(id) + " " + formatHex32(dest) + " " + formatHex32(ra));
    }
    void cdRead(uint32_t lba, uint32_t sectors, uint32_t dest) override {
        records.push_back("cd " + std::to_string(lba) + " " + std::to_string(sectors) + " " + formatHex32(dest));
    }
    void vsync(uint32_t, const std::string&, uint32_t) override {}
    void ckpt(const std::string&, uint32_t, const std::string&, const std::string&, const std::string&,
              const std::string&) override {}
    void irq(const std::string&, uint32_t) override {}
    void mmio(uint32_t, uint32_t, bool, uint32_t) override {}
    void end(const std::string&, uint32_t) override {}
};

struct Watch {
    explicit Watch(BootOptions opts = {}) : options(std::move(opts)), state(options, kTable, machine()) {}

    BootWatchMachine machine() {
        BootWatchMachine m;
        m.prefix = [] { return std::string("P "); };
        m.ram = &ram;
        m.traceSink = &sink;
        m.out = &out;
        return m;
    }
    // One instruction about to run at pc with these registers.
    bool step(uint32_t pc, std::initializer_list<std::pair<uint32_t, uint32_t>> regs = {}) {
        cpu.pc = pc;
        for (auto [n, v] : regs) cpu.setReg(n, v);
        return bootHarnessCpuHook(state, cpu);
    }
    std::string take() {
        std::string text = out.str();
        out.str("");
        return text;
    }

    BootOptions options;
    std::vector<uint8_t> ram = std::vector<uint8_t>(2097152);
    trace::ITraceSink* sink = nullptr;
    std::ostringstream out;
    CpuContext cpu;
    BootWatchState state;
};

TEST(BootWatch, SmallHelpers) {
    EXPECT_EQ(bootLogPrefix(12, 564480), "[BOOT f=12 cyc=564480] ");
    EXPECT_EQ(formatHex32(0xAB), "0x000000AB");
    EXPECT_EQ(joinModuleNames({}), "none");
    EXPECT_EQ(joinModuleNames({""}), "none");
    EXPECT_EQ(joinModuleNames({"a", "b"}), "a,b");
    std::vector<uint8_t> ram(2097152);
    ram[0x1FFFFC] = 0x78;
    ram[0x1FFFFD] = 0x56;
    ram[0x1FFFFE] = 0x34;
    ram[0x1FFFFF] = 0x12;
    EXPECT_EQ(readRamWord(ram, 0x801FFFFF), 0x12345678u);  // aligned down
    EXPECT_EQ(readRamWord(ram, 0xA07FFFFC), 0x12345678u);  // mirrored
    EXPECT_EQ(guestAddressTableFor("SLUS-09427").main, 0x80024A14u);
    EXPECT_EQ(guestAddressTableFor("SLPS-09563").main, 0x80022F10u);
    EXPECT_EQ(guestAddressTableFor("SLPS-09562").main, 0x80024760u);
}

TEST(BootWatch, MilestonesAreReportedOnce) {
    Watch w;
    EXPECT_TRUE(w.step(kTable.main));
    EXPECT_TRUE(w.step(kTable.main));
    EXPECT_TRUE(w.step(kTable.gameSceneLoop));
    EXPECT_TRUE(w.step(kTable.gameSceneLoop));
    EXPECT_EQ(w.take(), "P reached main 0x80024760\nP reached game_scene_loop 0x80023590\n");
    bootHarnessSpuKeyOnHook(w.state, 0x3);
    bootHarnessSpuKeyOnHook(w.state, 0x4);
    EXPECT_EQ(w.take(), "P first SPU key-on mask=0x00000003\n");
}

TEST(BootWatch, NestedLoadsReturnInReverseOrderWithTheirRamImages) {
    test::TempDir dir;
    BootOptions options;
    options.dumpRamAtLoads = dir.path().string();
    Watch w(options);
    RecordingSink sink;
    w.sink = &sink;
    // Outer load of file 412, called from 0x80030000 with sp 0x801FF000.
    w.step(kTable.loadFileById, {{4, 412}, {5, 0x80100000}, {31, 0x80030008}, {29, 0x801FF000}});
    // It loads file 7 itself.
    w.step(kTable.loadFileById, {{4, 7}, {5, 0x80110000}, {31, 0x80040010}, {29, 0x801FEF00}});
    // A recursive pass through the outer return address on a deeper stack is not the return.
    w.step(0x80030008, {{29, 0x801FEE00}});
    w.ram[0] = 1;
    w.step(0x80040010, {{29, 0x801FEF00}, {2, 0}});
    w.ram[0] = 2;
    w.step(0x80030008, {{29, 0x801FF000}, {2, 0x1234}});
    EXPECT_EQ(w.take(),
              "P load_file_by_id(id=412 / F412, dest=0x80100000) ra=0x80030008\n"
              "P load_file_by_id(id=7 / F7, dest=0x80110000) ra=0x80040010\n"
              "P load_file_by_id(7) returned v0=0x00000000\n"
              "P load_file_by_id(412) returned v0=0x00001234\n");
    EXPECT_EQ(w.state.loadCalls, 2u);
    EXPECT_TRUE(w.state.pendingLoads.empty());
    auto inner = test::readFile(dir / "load_2_F7.bin");
    auto outer = test::readFile(dir / "load_2_F412.bin");
    ASSERT_EQ(inner.size(), 2097152u);
    ASSERT_EQ(outer.size(), 2097152u);
    EXPECT_EQ(inner[0], 1);
    EXPECT_EQ(outer[0], 2);
    EXPECT_EQ(sink.records, (std::vector<std::string>{"load 412 0x80100000 0x80030008",
                                                      "load 7 0x80110000 0x80040010"}));
}

TEST(BootWatch, StopAtFirstLoadEndsTheRunAtTheReturn) {
    BootOptions options;
    options.stopAtFirstLoad = true;
    Watch w(options);
    EXPECT_TRUE(w.step(kTable.loadFileById, {{4, 3}, {31, 0x80030008}, {29, 0x801FF000}}));
    EXPECT_TRUE(w.step(0x80030000));
    EXPECT_FALSE(w.step(0x80030008));
    EXPECT_TRUE(w.state.firstLoadCompleted);
}

TEST(BootWatch, CdReadsCountWholeSectors) {
    Watch w;
    RecordingSink sink;
    w.sink = &sink;
    w.step(kTable.cdReadStart, {{4, 1000}, {5, 2049}, {6, 0x80120000}, {31, 0x80050000}});
    w.step(kTable.cdReadStart, {{4, 1}, {5, 0xFFFFFFFF}, {6, 0}, {31, 0}});
    EXPECT_EQ(w.take().substr(0, 67), "P cd_read_start(lba=1000, size=2049, dest=0x80120000) ra=0x80050000");
    EXPECT_EQ(sink.records, (std::vector<std::string>{"cd 1000 2 0x80120000", "cd 1 2097152 0x00000000"}));
    EXPECT_EQ(w.state.cdReadCalls, 2u);
}

TEST(BootWatch, WatchedPcsReportTheirFirstTwentyHits) {
    BootOptions options;
    options.watchPcs = {0x80010000, 0x80010000, 0x80010004};
    Watch w(options);
    for (int i = 0; i < 25; ++i) w.step(0x80010000, {{31, 0x80020000}, {4, 1}, {5, 2}, {2, 3}});
    const std::string text = w.take();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 40);  // 20 per entry
    EXPECT_EQ(text.substr(0, 75),
              "P watch 0x80010000 ra=0x80020000 a0=0x00000001 a1=0x00000002 v0=0x00000003\n");
    EXPECT_EQ(w.state.watchHits, (std::vector<uint32_t>{25, 25, 0}));
}

TEST(BootWatch, OverlayEntriesFromCallsOnlyOncePerLoad) {
    Watch w;
    const uint32_t entry = 0x80093100;
    // A call: jal at 0x80030000, its delay slot at 0x80030004, ra 0x80030008.
    w.step(0x80030004, {{31, 0x80030008}});
    w.step(entry);
    // The same entry again: not reported again.
    w.step(0x80030004);
    w.step(entry);
    EXPECT_EQ(w.take(), "P overlay entry 0x80093100 from 0x80030000\n");
    // A jump (ra does not follow the previous instruction) and a call from
    // inside an overlay area write nothing.
    w.step(0x80031000, {{31, 0x80030008}});
    w.step(0x80189000);
    w.step(0x80094004, {{31, 0x80094008}});
    w.step(0x80189100);
    EXPECT_EQ(w.take(), "");
    // After the next file load the entry counts again.
    w.step(kTable.loadFileById, {{4, 1}, {31, 0x80030008}, {29, 0x801FF000}});
    w.take();
    w.step(0x80030004, {{31, 0x80030008}});
    w.step(entry);
    EXPECT_EQ(w.take(), "P overlay entry 0x80093100 from 0x80030000\n");
}

// The harness calls the watch through a pc watch; the guest watch called
// before every step is the reference: both report the same lines at the same
// machine times on a guest that walks through every kind of report.
TEST(BootWatch, TheWatchedHookReportsWhatTheEveryStepHookReports) {
    if (!test::guestProgramsAvailable()) GTEST_SKIP() << "guest toolchain not available";
    const std::vector<uint8_t> exe = test::readFile(test::guestProgram("harness_watch"));
    BootOptions options;
    options.watchPcs = {0x80189000, 0x800272D0, 0x80010000};
    Engine& engine = Engine::instance();
    auto run = [&](bool watched) {
        engine.init(EngineConfig{});
        std::ostringstream out;
        BootWatchMachine machine;
        machine.prefix = [&engine] { return bootLogPrefix(engine.frameCounter, engine.cycleCount()); };
        machine.ram = &engine.ram;
        machine.traceSink = &engine.traceSink;
        machine.out = &out;
        BootWatchState state(options, kTable, std::move(machine));
        EXPECT_TRUE(engine.bootExecutable(exe.data(), exe.size()));
        if (watched)
            engine.setCpuWatchHook({bootHarnessWatchedHook, &state, &state.pcs});
        else
            engine.setCpuHook([&state](CpuContext& cpu) { return bootHarnessCpuHook(state, cpu); });
        for (int frame = 0; frame < 10 && readRamWord(engine.ram, 0x800F0000) != 0x454E4F44; ++frame)
            engine.runFrame();
        engine.setCpuHook({});
        EXPECT_EQ(readRamWord(engine.ram, 0x800F0008), 0x1234u + 7);
        EXPECT_EQ(readRamWord(engine.ram, 0x800F000C), 0x1234u + 9);
        return out.str();
    };
    const std::string everyStep = run(false);
    const std::string watched = run(true);
    engine.shutdown();
    EXPECT_EQ(watched, everyStep);
    // What the guest walks through, in this order.
    size_t at = 0;
    for (const char* report : {"watch 0x80010000 ", "reached main 0x80024760\n", "reached game_scene_loop 0x80023590\n",
                               "watch 0x800272D0 ", "load_file_by_id(id=7 / F7, dest=0x80100000)",
                               "cd_read_start(lba=7, size=2148532224, dest=0x00001000)",
                               "load_file_by_id(7) returned v0=0x0000123B\n", "overlay entry 0x80093100 from 0x8001",
                               "watch 0x80189000 ", "overlay entry 0x80189000 from 0x8001", "watch 0x800272D0 ",
                               "load_file_by_id(id=9 / F9, dest=0x80110000)",
                               "load_file_by_id(9) returned v0=0x0000123D\n", "overlay entry 0x80093100 from 0x8001"}) {
        const size_t found = everyStep.find(report, at);
        ASSERT_NE(found, std::string::npos) << report << " after " << at << " in\n" << everyStep;
        at = found;
    }
    EXPECT_EQ(everyStep.find("overlay entry", at + 1), std::string::npos) << everyStep;
}

}  // namespace
}  // namespace zevrik
