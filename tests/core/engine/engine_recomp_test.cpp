// Recompiled code: registration of module descriptors, activation and
// retirement, and native blocks run in place of the interpreter. The fixture
// module is the routine of the guest program recomp_overlay translated by
// hand into block functions, one instruction at a time, with the machine's
// cycle charges; the interpreter is the oracle it must match.
#include <gtest/gtest.h>

#include <array>

#include "core/bios/hle_bios.h"
#include "core/util/hash.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

constexpr uint32_t kOverlay = 0x80080000;
constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10, kV0 = 2, kA0 = 4, kRa = 31;

// recomp_overlay.S, routine_image.
constexpr std::array<uint32_t, 9> kRoutineWords = {
    0x3C08800F,  // 0  lui   t0, 0x800F
    0x00001021,  // 1  addu  v0, zero, zero
    0x8D090008,  // 2  lw    t1, 8(t0)
    0x24420001,  // 3  addiu v0, v0, 1
    0x0124502B,  // 4  sltu  t2, t1, a0
    0x1540FFFC,  // 5  bne   t2, zero, 2
    0xAD020010,  // 6  sw    v0, 16(t0)
    0x03E00008,  // 7  jr    ra
    0x00000000,  // 8  nop
};

uint64_t fnv(const uint32_t* words, size_t count) { return fnv1a64(words, count * 4); }

// --- Helpers of hand-translated blocks -------------------------------------

// Charges one instruction (and its memory cycles); true when the block must
// return before the next one.
bool retire(RecompContext* c, uint64_t cycles) {
    c->cycle += cycles;
    return c->cycle >= c->deadline && c->servicePoint(c);
}

uint32_t loadWord(RecompContext* c, uint32_t address, uint64_t& cycles) {
    if ((address & 0x1F800000) == 0) {
        uint32_t v;
        std::memcpy(&v, c->ram + (address & 0x1FFFFF), 4);
        cycles += c->dataReadCycles;
        return v;
    }
    return c->read(c->busUser, address, 4);
}

void storeWord(RecompContext* c, uint32_t address, uint32_t value) {
    if ((address & 0x1F800000) != 0) {
        c->write(c->busUser, address, value, 4);
        return;
    }
    const uint32_t offset = address & 0x1FFFFF;
    std::memcpy(c->ram + offset, &value, 4);
    if ((c->writeWatch[offset >> 7] >> ((offset >> 2) & 31)) & 1) c->notifyWrite(c, offset);
}

// Stops between a branch and its delay slot: the interpreter runs the slot,
// then goes on at `next` (the target, or the fall-through address).
void stopInDelaySlot(RecompContext* c, uint32_t slot, uint32_t next) {
    c->pc = slot;
    c->pendingBranchTarget = next;
}

// The routine from word `from` (0 or 2) on.
void routine(RecompContext* c, uint32_t from) {
    uint32_t* r = c->gpr;
    const uint32_t base = kOverlay;
    if (from == 0) {
        r[kT0] = 0x800F0000;
        if (retire(c, 1)) return void(c->pc = base + 4);
        r[kV0] = 0;
        if (retire(c, 1)) return void(c->pc = base + 8);
    }
    for (;;) {
        uint64_t cycles = 1;
        const uint32_t loaded = loadWord(c, r[kT0] + 8, cycles);  // lw t1 (lands after the next one)
        if (retire(c, cycles)) {
            c->pc = base + 12;
            c->pendingLoadReg = kT1;
            c->pendingLoadValue = loaded;
            return;
        }
        r[kV0] += 1;
        r[kT1] = loaded;
        if (retire(c, 1)) return void(c->pc = base + 16);
        r[kT2] = r[kT1] < r[kA0] ? 1 : 0;
        if (retire(c, 1)) return void(c->pc = base + 20);
        const bool taken = r[kT2] != 0;  // bne
        const uint32_t next = taken ? base + 8 : base + 28;
        if (retire(c, 1)) return stopInDelaySlot(c, base + 24, next);
        storeWord(c, r[kT0] + 16, r[kV0]);
        if (retire(c, 1)) return void(c->pc = next);
        if (!taken) break;
    }
    const uint32_t target = r[kRa];  // jr ra
    if (retire(c, 1)) return stopInDelaySlot(c, base + 32, target);
    const bool stop = retire(c, 1);  // nop
    c->pc = target;
    if (stop) return;
    ++c->dispatchMisses;  // main is not recompiled
    c->call(c);
}

void routineFromStart(RecompContext* c, uint64_t) { routine(c, 0); }
void routineFromLoop(RecompContext* c, uint64_t) { routine(c, 2); }

const RecompEntry kRoutineEntries[] = {{kOverlay, routineFromStart}};
const RecompEntry kRoutineExtra[] = {{kOverlay + 8, routineFromLoop}};
const RecompRange kRoutineRange[] = {{kOverlay, kOverlay + 4 * kRoutineWords.size()}};

RecompModule routineModule(const char* name = "overlay") {
    return RecompModule{name,          kOverlay,     4 * kRoutineWords.size(), 0, kRoutineEntries, 1,
                        kRoutineExtra, 1,            kRoutineRange,           1, kRoutineWords.data(),
                        fnv(kRoutineWords.data(), kRoutineWords.size())};
}

class EngineRecompTest : public EngineTest {
protected:
    void TearDown() override {
        engine.recompModules.clear();
        engine.recompQuantum = 1;
        engine.registerRecompModules();
        EngineTest::TearDown();
    }
    std::string registerModules(std::vector<const RecompModule*> list) {
        engine.recompModules = std::move(list);
        testing::internal::CaptureStdout();
        engine.registerRecompModules();
        return testing::internal::GetCapturedStdout();
    }
    void placeRoutine(uint32_t at = kOverlay) {
        std::memcpy(engine.ram.data() + (at & Engine::kRamMask), kRoutineWords.data(), 4 * kRoutineWords.size());
    }
    bool codeBit(uint32_t address) const {
        const uint32_t o = address & Engine::kRamMask;
        return (engine.codeWatch[o >> 7] >> ((o >> 2) & 31)) & 1;
    }
};

// Everything the guest can see, and the machine's clock.
struct Snapshot {
    std::vector<uint8_t> ram;
    std::array<uint32_t, 32> regs;
    uint32_t pc, hi, lo, sr, cause, epc, irqStatus;
    uint64_t cycle, frames;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Engine& e) {
    Snapshot s;
    s.ram = e.ram;
    std::copy(std::begin(e.cpu.regs), std::end(e.cpu.regs), s.regs.begin());
    s.pc = e.cpu.pc, s.hi = e.cpu.hi, s.lo = e.cpu.lo, s.sr = e.cpu.sr, s.cause = e.cpu.cause, s.epc = e.cpu.epc;
    s.irqStatus = e.irqStatus;
    s.cycle = e.cpu.instructionCount + e.baseCycles;
    s.frames = e.frameCounter;
    return s;
}

TEST_F(EngineRecompTest, EmptyListAllocatesNothing) {
    const std::string log = registerModules({});
    EXPECT_FALSE(engine.recompEnabled);
    EXPECT_TRUE(engine.recompDispatch.empty());
    EXPECT_TRUE(engine.recompWordIndex.empty());
    EXPECT_TRUE(engine.codeWatch.empty());
    EXPECT_TRUE(engine.writeWatch.empty());
    EXPECT_EQ(log.find("RECOMP"), std::string::npos);
    EXPECT_TRUE(builtInRecompModules().empty());
}

TEST_F(EngineRecompTest, ModuleWhoseCodeIsInRamIsLiveAtBoot) {
    placeRoutine();
    const RecompModule module = routineModule();
    const std::string log = registerModules({&module});
    EXPECT_TRUE(engine.recompEnabled);
    EXPECT_NE(log.find("1 module(s) live at boot, 0 waiting for their code"), std::string::npos) << log;
    EXPECT_EQ(engine.recompDispatch[(kOverlay - 0x80000000) / 4], &routineFromStart);
    EXPECT_EQ(engine.recompDispatch[(kOverlay - 0x80000000) / 4 + 1], nullptr);
    EXPECT_EQ(engine.recompDispatch[(kOverlay - 0x80000000) / 4 + 2], &routineFromLoop);
    for (uint32_t a = kOverlay; a < kOverlay + 36; a += 4) EXPECT_TRUE(codeBit(a));
    EXPECT_FALSE(codeBit(kOverlay + 36));
    EXPECT_EQ(engine.recompStats.liveAtBoot, std::vector<std::string>{"overlay"});
    ASSERT_EQ(engine.liveRecompRanges.size(), 1u);
    EXPECT_EQ(engine.liveRecompRanges[0].first, kOverlay & Engine::kRamMask);
}

TEST_F(EngineRecompTest, UnusableDescriptorsAreRejected) {
    auto with = [](auto change) {
        RecompModule m = routineModule("bad");
        change(m);
        return m;
    };
    static const RecompRange outside[] = {{kOverlay, kOverlay + 64}};
    static const RecompRange overlapping[] = {{kOverlay, kOverlay + 16}, {kOverlay + 8, kOverlay + 36}};
    static const RecompRange unaligned[] = {{kOverlay + 2, kOverlay + 36}};
    static const RecompEntry pastRam[] = {{0x80200000, routineFromStart}};
    static const RecompEntry offWord[] = {{kOverlay + 2, routineFromStart}};
    const RecompModule bad[] = {
        with([](RecompModule& m) { m.loadAddress = 0xA0080000; }),  // KSEG1
        with([](RecompModule& m) { m.loadAddress = 0x00080000; }),  // KUSEG
        with([](RecompModule& m) { m.loadAddress = 0x801FFFF0; }),  // image past RAM
        with([](RecompModule& m) { m.codeRangeCount = 0; }),
        with([](RecompModule& m) { m.codeRanges = outside; }),
        with([](RecompModule& m) { m.codeRanges = overlapping, m.codeRangeCount = 2; }),
        with([](RecompModule& m) { m.codeRanges = unaligned; }),
        with([](RecompModule& m) { m.entries = pastRam; }),
        with([](RecompModule& m) { m.extraEntries = offWord; }),
    };
    placeRoutine();
    const RecompModule good = routineModule();
    std::vector<const RecompModule*> list;
    for (const RecompModule& m : bad) list.push_back(&m);
    list.push_back(&good);
    const std::string log = registerModules(list);
    EXPECT_EQ(countOf(log, "module bad is not a KSEG0 RAM image; interpreter only"), std::size(bad)) << log;
    EXPECT_NE(log.find("1 module(s) live at boot, 0 waiting for their code"), std::string::npos);
    EXPECT_EQ(engine.recompRecords.size(), 1u);
    EXPECT_EQ(engine.recompStats.waitingAtBoot.size(), std::size(bad));
}

// The oracle: the same program interpreted, and with the routine as native
// blocks; the overlay is activated on its first call, retired when main
// copies it again, and reactivated on the second call, while timer and
// VBLANK interrupts arrive during the blocks.
TEST_F(EngineRecompTest, NativeRoutineMatchesTheInterpreter) {
    constexpr int kFrames = 8;
    loadProgram("recomp_overlay");
    registerModules({});
    for (int i = 0; i < kFrames; ++i) engine.runFrame();
    ASSERT_EQ(result(0), kResultDone);
    const Snapshot interpreted = snapshot(engine);
    EXPECT_GT(result(3), 1000u);  // the routine ran long enough to see interrupts
    EXPECT_GE(result(2), 60u);

    EngineTest::SetUp();
    loadProgram("recomp_overlay");
    const RecompModule module = routineModule();
    const std::string log = registerModules({&module});
    EXPECT_NE(log.find("0 module(s) live at boot, 1 waiting for their code"), std::string::npos);
    for (int i = 0; i < kFrames; ++i) engine.runFrame();
    EXPECT_TRUE(snapshot(engine) == interpreted);
    EXPECT_EQ(engine.cpu.instructionCount + engine.baseCycles, interpreted.cycle);
    const RecompStats& stats = engine.recompStats;
    EXPECT_EQ(stats.overlayLoads, 2u);
    EXPECT_EQ(stats.loadsByModule.at("overlay"), 2u);
    EXPECT_EQ(stats.retiredByWrites, 1u);
    EXPECT_GT(stats.nativeEntries, 10u);
    EXPECT_GT(stats.nativeInstructions, 100000u);
    EXPECT_GT(stats.interpretedOther, 0u);
    EXPECT_EQ(stats.dispatchMisses, 2u);  // the two returns to main
}

// A block that spins forever, looking in whenever its deadline is due, and
// records how far ahead its deadlines lay.
constexpr uint32_t kSpin = 0x80090000;
uint64_t spinLookahead = 0;

void spin(RecompContext* c, uint64_t) {
    for (;;) {
        spinLookahead = std::max(spinLookahead, c->deadline - c->cycle);
        c->cycle += 1;
        if (c->cycle >= c->deadline && c->servicePoint(c)) return void(c->pc = kSpin);
    }
}

TEST_F(EngineRecompTest, BlocksStopAtTheFrameEndAndLookInEveryQuantum) {
    static const uint32_t words[] = {0x1000FFFF, 0};  // b . ; nop
    static const RecompEntry entry[] = {{kSpin, spin}};
    static const RecompRange range[] = {{kSpin, kSpin + 8}};
    const RecompModule module{"spin", kSpin, 8, 0, entry, 1, nullptr, 0, range, 1, words, fnv(words, 2)};
    std::memcpy(engine.ram.data() + (kSpin & Engine::kRamMask), words, 8);
    registerModules({&module});
    engine.cpu.pc = kSpin;
    engine.cpu.nextPc = kSpin + 4;
    engine.state = EngineState::Running;

    spinLookahead = 0;
    engine.runFrame();  // no device event: one block for the whole frame
    EXPECT_EQ(engine.cpu.instructionCount + engine.baseCycles, Engine::kCyclesPerFrame);
    EXPECT_EQ(engine.recompStats.nativeEntries, 1u);
    EXPECT_EQ(engine.recompStats.nativeInstructions, Engine::kCyclesPerFrame);
    EXPECT_EQ(spinLookahead, Engine::kCyclesPerFrame - 1);  // after the first catch-up, due at once after reset
    EXPECT_EQ(engine.frameCounter, 1u);

    engine.recompQuantum = 100;
    spinLookahead = 0;
    engine.runFrame();
    EXPECT_EQ(engine.cpu.instructionCount + engine.baseCycles, 2 * Engine::kCyclesPerFrame);
    EXPECT_EQ(spinLookahead, 100u);
}

TEST_F(EngineRecompTest, ModulesWithOneEntryAndOverlappingCode) {
    // Two images at the same address: A expects the routine, B the routine
    // with its last word changed. C covers A's second half only.
    std::array<uint32_t, 9> otherWords = kRoutineWords;
    otherWords[8] = 0x24000000;  // addiu zero, zero, 0
    static const RecompRange half[] = {{kOverlay + 16, kOverlay + 36}};
    static const RecompEntry halfEntry[] = {{kOverlay + 16, routineFromLoop}};
    RecompModule a = routineModule("A");
    RecompModule b = routineModule("B");
    b.codeWords = otherWords.data();
    b.codeHash = fnv(otherWords.data(), otherWords.size());
    RecompModule c{"C", kOverlay + 16, 20, 0, halfEntry, 1, nullptr, 0, half, 1, kRoutineWords.data() + 4,
                   fnv(kRoutineWords.data() + 4, 5)};
    registerModules({&a, &b, &c});
    const uint32_t word = (kOverlay & Engine::kRamMask) / 4;
    ASSERT_NE(engine.recompWordIndex[word], 0u);
    const RecompChainEntry* chain = &engine.recompChains[engine.recompWordIndex[word] - 1];
    EXPECT_EQ(chain[0].moduleIndex, 0u);
    EXPECT_EQ(chain[1].moduleIndex, 1u);
    EXPECT_EQ(chain[2].moduleIndex, kRecompChainEnd);

    // B's code in RAM: A fails its hash once, and is not hashed again until
    // something is written.
    std::memcpy(engine.ram.data() + (kOverlay & Engine::kRamMask), otherWords.data(), 36);
    EXPECT_TRUE(engine.findRecompModule(kOverlay));
    EXPECT_TRUE(engine.recompRecords[1].active);
    EXPECT_EQ(engine.recompStats.hashMismatches, 1u);

    // A DMA word over B's last word retires it; then A's code is in place.
    const uint64_t generation = engine.writeGeneration;
    engine.ramDma->write32(kOverlay + 32, 0);
    EXPECT_FALSE(engine.recompRecords[1].active);
    EXPECT_EQ(engine.recompDispatch[word], nullptr);
    EXPECT_TRUE(engine.recompCodeChanged);
    EXPECT_GT(engine.writeGeneration, generation);
    EXPECT_TRUE(engine.findRecompModule(kOverlay));
    EXPECT_TRUE(engine.recompRecords[0].active);
    EXPECT_FALSE(engine.recompRecords[1].active);

    // Activating C, whose code overlaps A's, retires A first.
    EXPECT_TRUE(engine.findRecompModule(kOverlay + 16));
    EXPECT_TRUE(engine.recompRecords[2].active);
    EXPECT_FALSE(engine.recompRecords[0].active);
    EXPECT_EQ(engine.recompDispatch[word], nullptr);
    EXPECT_FALSE(codeBit(kOverlay));
    EXPECT_TRUE(codeBit(kOverlay + 16));
    EXPECT_EQ(engine.recompStats.retiredByWrites, 2u);
}

TEST_F(EngineRecompTest, FailedHashIsNotRepeatedUntilRamChanges) {
    const RecompModule module = routineModule();
    registerModules({&module});
    std::memcpy(engine.ram.data() + (kOverlay & Engine::kRamMask), kRoutineWords.data(), 4);  // the first word matches,
    EXPECT_FALSE(engine.findRecompModule(kOverlay));  // the rest does not
    EXPECT_FALSE(engine.findRecompModule(kOverlay));
    EXPECT_EQ(engine.recompStats.hashMismatches, 1u);
    placeRoutine();
    engine.onRamRangeWritten(kOverlay, 36);  // what a kernel file read reports
    EXPECT_TRUE(engine.findRecompModule(kOverlay));
    EXPECT_EQ(engine.recompStats.hashMismatches, 1u);
    EXPECT_EQ(engine.recompStats.overlayLoads, 1u);
}

// A block that keeps jumping to an entry whose module it has just made
// inactive: each recompCall activates the other module and would nest one
// more native call. The nesting is bounded; the rest is handed back.
constexpr uint32_t kBounce = 0x80090000;
int bounceDepth = 0, bounceMaxDepth = 0, bounceCalls = 0;

void bounce(RecompContext* c, uint64_t) {
    ++bounceDepth;
    bounceMaxDepth = std::max(bounceMaxDepth, bounceDepth);
    c->cycle += 1;
    c->pc = kBounce;
    ++bounceCalls;
    if (!c->call(c)) c->pc = kBounce;
    --bounceDepth;
}

TEST_F(EngineRecompTest, NestedCallsAreBounded) {
    static const uint32_t words[] = {0x1000FFFF, 0};  // b . ; nop
    static const RecompEntry entry[] = {{kBounce, bounce}};
    static const RecompRange range[] = {{kBounce, kBounce + 8}};
    const RecompModule a{"A", kBounce, 8, 0, entry, 1, nullptr, 0, range, 1, words, fnv(words, 2)};
    const RecompModule b{"B", kBounce, 8, 0, entry, 1, nullptr, 0, range, 1, words, fnv(words, 2)};
    std::memcpy(engine.ram.data() + (kBounce & Engine::kRamMask), words, 8);
    registerModules({&a, &b});  // B is live, A retired by it
    engine.cpu.pc = kBounce;
    engine.cpu.nextPc = kBounce + 4;
    engine.state = EngineState::Running;
    bounceMaxDepth = bounceCalls = 0;
    ASSERT_TRUE(engine.runRecompBlock());
    EXPECT_EQ(bounceDepth, 0);
    EXPECT_EQ(bounceMaxDepth, 17);  // the Engine's call and 16 nested ones
    EXPECT_EQ(engine.cpu.pc, kBounce);
    EXPECT_EQ(engine.recompCallDepth, 0u);
}

TEST_F(EngineRecompTest, BlocksStartOnlyAtCleanInstructionBoundaries) {
    static const uint32_t words[] = {0x1000FFFF, 0};
    static const RecompEntry entry[] = {{kSpin, spin}};
    static const RecompRange range[] = {{kSpin, kSpin + 8}};
    const RecompModule module{"spin", kSpin, 8, 0, entry, 1, nullptr, 0, range, 1, words, fnv(words, 2)};
    std::memcpy(engine.ram.data() + (kSpin & Engine::kRamMask), words, 8);
    registerModules({&module});
    struct Case {
        const char* what;
        void (*set)(CpuContext&);
    };
    const Case cases[] = {
        {"in a delay slot", [](CpuContext& cpu) { cpu.isBranch = true; }},
        {"after a taken branch", [](CpuContext& cpu) { cpu.nextPc = 0x80001000; }},
        {"load in flight", [](CpuContext& cpu) { cpu.pendingLoad = {8, 1}; }},
        {"interrupt pending", [](CpuContext& cpu) { cpu.sr = 0x401, cpu.cause = 0x400; }},
    };
    for (const Case& c : cases) {
        engine.cpu.reset();
        engine.cpu.pc = kSpin;
        engine.cpu.nextPc = kSpin + 4;
        c.set(engine.cpu);
        const uint64_t blocked = engine.recompStats.blockedEntries;
        EXPECT_FALSE(engine.runRecompBlock()) << c.what;
        EXPECT_EQ(engine.recompStats.blockedEntries, blocked + 1) << c.what;
    }
    EXPECT_EQ(engine.recompStats.nativeEntries, 0u);
}

// A block that calls memset through the kernel's A0h vector, then returns.
constexpr uint32_t kCaller = 0x80090000;
void callMemset(RecompContext* c, uint64_t) {
    c->gpr[9] = 0x2B;
    c->gpr[4] = 0x80100000;
    c->gpr[5] = 0xAB;
    c->gpr[6] = 16;
    c->gpr[kRa] = kCaller + 4;
    c->cycle += 6;
    c->pc = 0xA0;
    if (!c->call(c) || c->leave) return;
    c->cycle += 1;
    c->pc = kCaller;  // back to the top for the interpreter
}

TEST_F(EngineRecompTest, KernelCallsFromNativeCode) {
    testing::internal::CaptureStdout();
    engine.init(EngineConfig{});  // with the kernel
    engine.hleBios->installKernelRam(engine.ram.data(), engine.ram.size());
    testing::internal::GetCapturedStdout();
    static const uint32_t words[] = {0x1000FFFF, 0};
    static const RecompEntry entry[] = {{kCaller, callMemset}};
    static const RecompRange range[] = {{kCaller, kCaller + 8}};
    const RecompModule module{"caller", kCaller, 8, 0, entry, 1, nullptr, 0, range, 1, words, fnv(words, 2)};
    std::memcpy(engine.ram.data() + (kCaller & Engine::kRamMask), words, 8);
    registerModules({&module});
    GameplayPatch patch;
    patch.name = "p";
    patch.watchAddress = 0x80100008;
    patch.writeAddress = 0x80100100;
    patch.writeBytes = {1};
    testing::internal::CaptureStdout();
    engine.setPatches({patch});
    testing::internal::GetCapturedStdout();
    engine.cpu.pc = kCaller;
    engine.cpu.nextPc = kCaller + 4;
    engine.state = EngineState::Running;

    const uint64_t before = engine.cpu.instructionCount + engine.baseCycles;
    ASSERT_TRUE(engine.runRecompBlock());
    EXPECT_EQ(engine.ram[0x100000], 0xAB);
    EXPECT_EQ(engine.ram[0x10000F], 0xAB);
    EXPECT_EQ(engine.ram[0x100100], 1);  // the kernel's bulk write reached the watch
    EXPECT_EQ(engine.recompStats.hleCallsFromNative, 1u);
    EXPECT_EQ(engine.recompStats.nativeInstructions, 7u);
    EXPECT_EQ(engine.cpu.instructionCount + engine.baseCycles - before, 7 + engine.recompContext.extraCycles);
    EXPECT_EQ(engine.cpu.pc, kCaller);
    engine.setPatches({});
}

}  // namespace
}  // namespace zevrik::test
