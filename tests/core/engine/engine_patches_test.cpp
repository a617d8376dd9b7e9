// Gameplay patches and the RAM write watch: validation of the list, the
// stores, DMA words and kernel bulk writes that trigger a patch, and the
// checks a patch makes before it writes.
#include <gtest/gtest.h>

#include "core/bios/hle_bios.h"
#include "engine_fixture.h"

namespace zevrik::test {
namespace {

// All three lie in main RAM through KSEG0; kRamMask turns each into a RAM index.
constexpr uint32_t kWatched = 0x80100000;
constexpr uint32_t kFlag = 0x80100010;
constexpr uint32_t kExpected = 0x80100020;

// The patch writes 0x5A at kFlag when a write touches the RAM word of watch and every expected run
// matches; with no runs it applies on each such write.
GameplayPatch flagPatch(uint32_t watch = kWatched, std::vector<PatchBytes> expected = {}) {
    GameplayPatch patch;
    patch.name = "flag";
    patch.watchAddress = watch;
    patch.expected = std::move(expected);
    patch.writeAddress = kFlag;
    patch.writeBytes = {0x5A};
    return patch;
}

class EnginePatchTest : public EngineTest {
protected:
    // The patch list outlives reset, so it is emptied here.
    void TearDown() override {
        engine.setPatches({});
        EngineTest::TearDown();
    }
    // setPatches with its log lines captured.
    std::string setPatches(std::vector<GameplayPatch> list) {
        testing::internal::CaptureStdout();
        engine.setPatches(std::move(list));
        return testing::internal::GetCapturedStdout();
    }
    void clearFlag() { engine.ram[kFlag & Engine::kRamMask] = 0; }
    uint8_t flag() const { return engine.ram[kFlag & Engine::kRamMask]; }
};

TEST_F(EnginePatchTest, WithoutPatchesNothingIsWatched) {
    EXPECT_TRUE(engine.patchWatch.empty());
    EXPECT_TRUE(engine.codeWatch.empty());
    EXPECT_TRUE(engine.writeWatch.empty());
    setPatches({flagPatch()});
    // One patch sizes the write watch to kWatchWords; an empty list frees it again.
    EXPECT_EQ(engine.writeWatch.size(), Engine::kWatchWords);
    setPatches({});
    EXPECT_TRUE(engine.patchWatch.empty());
    EXPECT_TRUE(engine.writeWatch.empty());
    // With nothing watched, a DMA word and a bulk write over the old watched word leave
    // writeGeneration unchanged.
    const uint64_t generation = engine.writeGeneration;
    engine.ramDma->write32(kWatched, 1);
    engine.onRamRangeWritten(kWatched, 16);
    EXPECT_EQ(engine.writeGeneration, generation);
}

TEST_F(EnginePatchTest, ListIsValidatedPatchByPatch) {
    struct Case {
        const char* what;
        uint32_t watch;
        uint32_t write;
        size_t writeLength;
        uint32_t expectedAddress;
        size_t expectedLength;
        bool accepted;
    };
    // Each case sits between two valid patches, so a rejection drops only it and both count
    // vectors follow the list length; 0x801FFFFC is the last watch start accepted, 17 bytes from
    // 0x801FFFF0 end one past RAM, and a 0-byte run passes even in the scratchpad.
    const Case cases[] = {
        {"ordinary", kWatched, kFlag, 1, kExpected, 2, true},
        {"last word of RAM", 0x801FFFFC, kFlag, 1, kExpected, 0, true},
        {"watched word past the end", 0x801FFFFD, kFlag, 1, kExpected, 0, false},
        {"watch in the scratchpad", 0x1F800000, kFlag, 1, kExpected, 0, false},
        {"watch and write in a mirror", 0x00600000, 0xA0700000, 4, 0x00300000, 4, true},
        {"empty write", kWatched, kFlag, 0, kExpected, 0, false},
        {"write runs past the end", kWatched, 0x801FFFFF, 2, kExpected, 0, false},
        {"write outside RAM", kWatched, 0x80800000, 1, kExpected, 0, false},
        {"expected run past the end", kWatched, kFlag, 1, 0x801FFFF0, 17, false},
        {"expected run in the scratchpad", kWatched, kFlag, 1, 0x1F800000, 4, false},
        {"empty expected run anywhere", kWatched, kFlag, 1, 0x1F800000, 0, true},
    };
    for (const Case& c : cases) {
        GameplayPatch patch;
        patch.name = c.what;
        patch.watchAddress = c.watch;
        patch.writeAddress = c.write;
        patch.writeBytes.assign(c.writeLength, 1);
        patch.expected.push_back({c.expectedAddress, std::vector<uint8_t>(c.expectedLength, 0)});
        const std::string log = setPatches({flagPatch(), patch, flagPatch()});
        EXPECT_EQ(engine.patches.size(), c.accepted ? 3u : 2u) << c.what;
        EXPECT_EQ(engine.patchAppliedCounts.size(), engine.patches.size());
        EXPECT_EQ(engine.patchMismatchCounts.size(), engine.patches.size());
        const std::string warning = std::string("ignoring patch '") + c.what +
                                    "': address outside main RAM or empty write";
        EXPECT_EQ(countOf(log, warning), c.accepted ? 0u : 1u) << c.what << "\n" << log;
    }
}

TEST_F(EnginePatchTest, GuestStoresOfEveryWidthTriggerThePatch) {
    loadProgram("engine_patch_watch");
    // Watched through a KSEG1 address of an inner byte: the same RAM word.
    setPatches({flagPatch(0xA0100002, {{kExpected, {0x11, 0x22}}})});
    testing::internal::CaptureStdout();
    const bool done = runUntilDone(10);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    for (uint32_t i = 2; i <= 9; ++i) EXPECT_EQ(result(i), 0x5Au) << "store " << i;
    EXPECT_EQ(result(10), 0u);  // the next word
    EXPECT_EQ(result(11), 0u);  // the byte before
    EXPECT_EQ(result(12), 0u);  // expected bytes differ
    EXPECT_EQ(result(13), 0u);
    // Eight stores applied; two writes found the expected bytes different.
    EXPECT_EQ(engine.patchAppliedCounts[0], 8u);
    EXPECT_EQ(engine.patchMismatchCounts[0], 2u);
    // The mismatch is counted each time but logged once.
    EXPECT_EQ(countOf(log, "patch 'flag' skipped: expected bytes differ (other game version?)"), 1u);
}

TEST_F(EnginePatchTest, PatchesOfOneWordRunInListOrder) {
    // The second patch expects what the first writes; the third watches the
    // word only while it is not zero; the fourth writes over its own word.
    GameplayPatch first = flagPatch();
    // It expects 0x5A at kFlag, which only the first patch writes, so list order decides whether
    // it applies.
    GameplayPatch second = flagPatch(kWatched, {{kFlag, {0x5A}}});
    second.writeAddress = kFlag + 1;
    second.writeBytes = {0x77};
    GameplayPatch nonZero = flagPatch();
    nonZero.watchNonZero = 1;
    nonZero.writeAddress = kFlag + 2;
    GameplayPatch self = flagPatch();
    self.writeAddress = kWatched;
    self.writeBytes = {0xEE};
    setPatches({first, second, nonZero, self});

    engine.busWrite(kWatched, 0, 4);
    EXPECT_EQ(engine.ram[(kFlag & Engine::kRamMask) + 1], 0x77);
    EXPECT_EQ(engine.ram[(kFlag & Engine::kRamMask) + 2], 0);  // word was zero
    EXPECT_EQ(engine.ram[kWatched & Engine::kRamMask], 0xEE);
    // The self patch's 0xEE over the watched word does not run the list again, so every count that
    // applied is 1.
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 0, 1}), engine.patchAppliedCounts);

    // A byte store of 0x01 to the top byte makes the word non-zero, so the third patch now applies
    // too.
    engine.busWrite(kWatched + 3, 0x01, 1);  // only the top byte is non-zero
    EXPECT_EQ(engine.ram[(kFlag & Engine::kRamMask) + 2], 0x5A);
    EXPECT_EQ((std::vector<uint64_t>{2, 2, 1, 2}), engine.patchAppliedCounts);
}

TEST_F(EnginePatchTest, EveryExpectedRunIsCheckedBeforeAnyWrite) {
    engine.ram[kExpected & Engine::kRamMask] = 0x11;
    // The first run matches the 0x11 in RAM; the second expects 0x22, which is not there.
    setPatches({flagPatch(kWatched, {{kExpected, {0x11}}, {kExpected + 1, {0x22}}})});
    testing::internal::CaptureStdout();
    engine.busWrite(kWatched, 1, 4);
    engine.busWrite(kWatched, 2, 4);
    // Both writes count a mismatch and log once, and nothing is written even though the first run
    // matched.
    EXPECT_EQ(countOf(testing::internal::GetCapturedStdout(), "skipped: expected bytes differ"), 1u);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(engine.patchMismatchCounts[0], 2u);
    engine.ram[(kExpected & Engine::kRamMask) + 1] = 0x22;
    engine.busWrite(kWatched, 3, 4);
    EXPECT_EQ(flag(), 0x5A);
    EXPECT_EQ(engine.patchAppliedCounts[0], 1u);
}

TEST_F(EnginePatchTest, DmaWordsAreWatched) {
    setPatches({flagPatch()});
    const uint64_t generation = engine.writeGeneration;
    // The word before the watched one does not trigger.
    engine.ramDma->write32(kWatched - 4, 1);
    EXPECT_EQ(flag(), 0);
    engine.ramDma->write32(kWatched + 2, 1);  // the DMA address is word-aligned
    EXPECT_EQ(flag(), 0x5A);
    EXPECT_EQ(engine.writeGeneration, generation + 3);  // two DMA words and the patch's own write
    EXPECT_EQ(engine.patchAppliedCounts[0], 1u);
}

TEST_F(EnginePatchTest, BulkWritesTestEveryWordTheyCover) {
    GameplayPatch last = flagPatch(0x801FFFFC);
    last.writeAddress = kFlag + 1;
    GameplayPatch zero = flagPatch(0x80000000);
    zero.writeAddress = kFlag + 2;
    setPatches({flagPatch(), last, zero});
    auto applied = [&] { return engine.patchAppliedCounts; };

    // [kWatched+4, kWatched+68) and [kWatched-64, kWatched) both miss the word, while one byte at
    // kWatched+3 hits it.
    engine.onRamRangeWritten(kWatched + 4, 64);  // after the word
    engine.onRamRangeWritten(kWatched - 64, 64);  // before it
    EXPECT_EQ(applied(), (std::vector<uint64_t>{0, 0, 0}));
    engine.onRamRangeWritten(kWatched + 3, 1);  // its last byte
    EXPECT_EQ(applied(), (std::vector<uint64_t>{1, 0, 0}));
    // Cut at the end of RAM: no wrap to word 0.
    engine.onRamRangeWritten(0x801FFFF0, 256);
    EXPECT_EQ(applied(), (std::vector<uint64_t>{1, 1, 0}));
    // A length near 4 GiB still covers the rest of RAM.
    engine.onRamRangeWritten(kWatched - 8, 0xFFFFFF00);
    EXPECT_EQ(applied(), (std::vector<uint64_t>{2, 2, 0}));
    // Mirrors are not followed for bulk writes; outside RAM nothing happens.
    const uint64_t generation = engine.writeGeneration;
    engine.onRamRangeWritten(0x80300000, 0x100000);
    engine.onRamRangeWritten(0x1F800000, 16);
    engine.onRamRangeWritten(kWatched, 0);
    // Not even a write was counted for these three.
    EXPECT_EQ(engine.writeGeneration, generation);
    EXPECT_EQ(applied(), (std::vector<uint64_t>{2, 2, 0}));
}

TEST_F(EnginePatchTest, PatchListSurvivesAReset) {
    setPatches({flagPatch()});
    engine.busWrite(kWatched, 1, 4);
    engine.reset();
    EXPECT_EQ(engine.patchAppliedCounts[0], 1u);
    engine.busWrite(kWatched, 1, 4);
    EXPECT_EQ(flag(), 0x5A);
    EXPECT_EQ(engine.patchAppliedCounts[0], 2u);
}

class EnginePatchKernelTest : public EnginePatchTest {
protected:
    // Kernel is brought up with its RAM and a spin loop at 0x80010000 for each call to return to.
    void SetUp() override {
        EnginePatchTest::SetUp();
        testing::internal::CaptureStdout();
        engine.init(EngineConfig{});  // with the kernel
        engine.hleBios->installKernelRam(engine.ram.data(), engine.ram.size());
        testing::internal::GetCapturedStdout();
        const uint32_t spin[] = {0x1000FFFF, 0};
        std::memcpy(engine.ram.data() + 0x10000, spin, sizeof spin);
    }
    // Same call form as the kernel tests; the assert checks that the kernel came back.
    void kernelCall(uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2) {
        engine.cpu.pc = 0xA0;
        engine.cpu.nextPc = 0xA4;
        engine.cpu.regs[9] = function;
        engine.cpu.regs[4] = a0;
        engine.cpu.regs[5] = a1;
        engine.cpu.regs[6] = a2;
        engine.cpu.regs[31] = 0x80010000;
        engine.state = EngineState::Running;
        engine.runFrame();
        ASSERT_EQ(engine.state, EngineState::Running);
    }
};

TEST_F(EnginePatchKernelTest, MemsetAndMemcpyOverTheWordTriggerThePatch) {
    setPatches({flagPatch(kWatched, {{kExpected, {0xCC, 0xCC}}})});
    // 0x40 bytes from kWatched-8 cover the watched word and kExpected at +0x20, so the memset
    // itself makes the expected run match.
    kernelCall(0x2B, kWatched - 8, 0xCC, 0x40);  // memset, also fills the expected bytes
    EXPECT_EQ(flag(), 0x5A);
    EXPECT_EQ(engine.patchAppliedCounts[0], 1u);
    clearFlag();
    kernelCall(0x2A, kWatched, 0x80001000, 4);  // memcpy onto the word
    EXPECT_EQ(flag(), 0x5A);
    EXPECT_EQ(engine.patchAppliedCounts[0], 2u);
    clearFlag();
    // A copy onto the next word leaves the watched one untouched.
    kernelCall(0x2A, kWatched + 4, 0x80001000, 4);  // memcpy next to it
    EXPECT_EQ(flag(), 0);
}

}  // namespace
}  // namespace zevrik::test
